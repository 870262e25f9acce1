// Frame menu and accelerator table as data the frame is built from.
#include "resources/resources.h"

#include "app/mavelo.h"
#include "platform/winapi.h"

namespace mavelo::resources {

using namespace platform;

const char kIconPath[] = ":/mavelo/mavelo.png";

const TMenuRes& FrameMenu() {
    static const TMenuRes menu{
        IDM_MAVELO,
        {
            {"&File",
             {{CM_LOADFILE, "&Load text file...", ""},
              {CM_FILELOADTRANS, "Load and &translate file...", ""},
              {0, nullptr, nullptr},
              {CM_SAVEFILE, "&Save to a file...", ""},
              {0, nullptr, nullptr},
              {CM_JISCOPY, "&JIS copy to the clipboard", ""},
              {CM_SJISCOPY, "SJIS &copy to the clipboard", ""},
              {0, nullptr, nullptr},
              {CM_EXIT, "&Exit", ""}}},
            {"&Edit",
             {{CM_DELCRLF, "D&elete CR/LF", ""},
              {CM_DELSPACE, "Delete leading &spaces", ""},
              {0, nullptr, nullptr},
              {CM_EDITUNDO, "&Undo", "Ctrl+Z"},
              {0, nullptr, nullptr},
              // Cut copies the selection to the clipboard before deleting it.
              {CM_EDITCUT, "&Cut", "Ctrl+X"},
              {CM_EDITCOPY, "C&opy", "Ctrl+C"},
              {CM_EDITPASTE, "&Paste", "Ctrl+V"},
              {CM_EDITDELETE, "&Delete", "Del"},
              {CM_EDITCLEAR, "C&lear All", "Ctrl+Del"},
              {CM_SELECTALL, "Select &All", "Ctrl+A"}}},
            {"&Search",
             {{CM_EDITFIND, "&Find...", ""},
              {CM_EDITREPLACE, "&Replace...", ""},
              {CM_EDITFINDNEXT, "&Next", "F3"}}},
            {"&Translate",
             {{CM_AUTOMODE, "&Configure automatically", ""},
              {CM_MANUALMODE, "Configure &manually...", ""},
              {0, nullptr, nullptr},
              {CM_REPORTESC, "&Report on ESC", ""},
              {0, nullptr, nullptr},
              {CM_TRANSCLIP, "&Translate clipboard", "Alt-T"},
              {CM_TRANSONCLIP, "Translate &on clipboard", "Alt-O"},
              {CM_TRANSWINDOW, "Translate &window", "Alt-W"},
              {CM_TRANSMAIL, "Translate &mail", ""}}},
            {"&Quote",
             {{CM_QUOTESTRSET, "&Set quotation string...", ""},
              {0, nullptr, nullptr},
              {CM_QUOTE, "&Quote", "Alt-["},
              {CM_UNQUOTE, "&Unquote", "Alt-]"}}},
            {"Text &attributes", {}, CM_TEXTATTR},
            {"&Help", {{CM_ABOUT, "&About Mavelo...", ""}}, 0, true},
        }};
    return menu;
}

const TAccelTableRes& Accelerators() {
    static const TAccelTableRes table{
        IDA_MAVELO,
        {
            {FVIRTKEY | FSHIFT, VK_DELETE, CM_EDITCUT},  // Shift+Delete cuts, as "&Cut" does
            {0, 0x01, CM_SELECTALL},                     // Ctrl+A
            {FVIRTKEY | FCONTROL, VK_INSERT, CM_EDITCOPY},
            {FVIRTKEY | FSHIFT, VK_INSERT, CM_EDITPASTE},
            {FVIRTKEY | FCONTROL, VK_DELETE, CM_EDITCLEAR},
            {FVIRTKEY | FALT, VK_BACK, CM_EDITUNDO},
            {FVIRTKEY, VK_F3, CM_EDITFINDNEXT},
            {FALT, '[', CM_QUOTE},
            {FALT, ']', CM_UNQUOTE},
            {FALT, 't', CM_TRANSCLIP},
            {FALT, 'o', CM_TRANSONCLIP},
            {FALT | FLAST, 'w', CM_TRANSWINDOW},
        }};
    return table;
}

}  // namespace mavelo::resources
