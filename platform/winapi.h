// Numbers the window code speaks in: messages, message-box styles and results, command ids.
#pragma once

#include <cstdint>

namespace mavelo::platform {

// Edit-control messages.
constexpr unsigned WM_SETFONT = 48;
constexpr unsigned EM_GETSEL = 1024;
constexpr unsigned EM_SETSEL = 1025;
constexpr unsigned EM_GETMODIFY = 1032;
constexpr unsigned EM_SETMODIFY = 1033;
constexpr unsigned EM_LINEFROMCHAR = 1049;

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
constexpr int CM_EDITSELECTALL = 24327;
constexpr int CM_EDITFIND = 24351;
constexpr int CM_EDITREPLACE = 24352;
constexpr int CM_EDITFINDNEXT = 24353;

// A 32-bit message result or argument made of two 16-bit halves.
constexpr std::uint32_t MAKELONG(unsigned lo, unsigned hi) {
    return (lo & 0xFFFFu) | (hi & 0xFFFFu) << 16;
}
constexpr unsigned LOWORD(std::uint32_t v) {
    return v & 0xFFFFu;
}
constexpr unsigned HIWORD(std::uint32_t v) {
    return v >> 16;
}

}  // namespace mavelo::platform
