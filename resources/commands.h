// The command ids of the window's menu and accelerators.
#pragma once

namespace mavelo {

enum : int {
    CM_LOADFILE = 101,
    CM_FILELOADTRANS = 102,
    CM_SAVEFILE = 103,
    CM_JISCOPY = 104,
    CM_SJISCOPY = 105,
    CM_DELCRLF = 106,
    CM_DELSPACE = 107,
    CM_AUTOMODE = 108,
    CM_MANUALMODE = 109,
    CM_TRANSCLIP = 110,
    CM_QUOTE = 111,
    CM_QUOTESTRSET = 112,
    CM_UNQUOTE = 113,
    CM_TEXTATTR = 114,
    CM_ABOUT = 115,
    CM_TRANSWINDOW = 116,
    CM_REPORTESC = 117,
    CM_TRANSONCLIP = 118,
    CM_TRANSMAIL = 119,
    CM_CHECKSENDING = 120,
    CM_SAVE = 130,
    // The File menu's last files, the most recent first.
    CM_RECENTFILE = 131,
    CM_STRICTJIS = 125,
    CM_SELECTALL = 24327,
};

}  // namespace mavelo
