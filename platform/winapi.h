// Numbers the window code speaks in: message-box styles and results, check marks, command ids.
#pragma once

namespace mavelo::platform {

// Message-box styles and results.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Menu check states.
constexpr unsigned MF_UNCHECKED = 0;
constexpr unsigned MF_CHECKED = 8;

// Commands the platform's windows handle themselves.
constexpr int CM_EXIT = 24310;
constexpr int CM_EDITUNDO = 24321;
constexpr int CM_EDITCUT = 24322;
constexpr int CM_EDITCOPY = 24323;
constexpr int CM_EDITPASTE = 24324;
constexpr int CM_EDITDELETE = 24325;
constexpr int CM_EDITCLEAR = 24326;
constexpr int CM_EDITFIND = 24351;
constexpr int CM_EDITREPLACE = 24352;
constexpr int CM_EDITFINDNEXT = 24353;

}  // namespace mavelo::platform
