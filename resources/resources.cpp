// Frame menu and accelerator table as data the frame is built from.
#include "resources/resources.h"

#include <QtGlobal>

#include "platform/winapi.h"
#include "resources/commands.h"

namespace mavelo::resources {

using namespace platform;

// The ":/" at the start makes Qt look the path up in the resources built into the program, not on
// disk. The extern declaration in resources.h gives this constant external linkage; a const array
// at namespace scope would otherwise be visible in this file alone.
const char kIconPath[] = ":/mavelo/mavelo.png";

// QT_TRANSLATE_NOOP only marks a text for Qt's extraction tool and leaves the English literal in
// the table, so the translation has to be looked up later, by context "Menu" and the exact text;
// rewording an entry loses its translation until the .qm file follows. The rows with id 0 and null
// texts stand between groups of commands. Within a menu no two entries share the letter after '&',
// so each letter picks one entry. "Text attributes" has no entries and carries its command id
// itself.
const TMenuRes& FrameMenu() {
    static const TMenuRes menu{{
        {QT_TRANSLATE_NOOP("Menu", "&File"),
         {{CM_LOADFILE, QT_TRANSLATE_NOOP("Menu", "&Load text file..."), "", "Ctrl+O"},
          {CM_FILELOADTRANS, QT_TRANSLATE_NOOP("Menu", "Load and &translate file..."), ""},
          {0, nullptr, nullptr},
          {CM_SAVE, QT_TRANSLATE_NOOP("Menu", "Sa&ve"), "", "Ctrl+S"},
          {CM_SAVEFILE, QT_TRANSLATE_NOOP("Menu", "&Save to a file..."), "", "Ctrl+Shift+S"},
          {0, nullptr, nullptr},
          {CM_JISCOPY, QT_TRANSLATE_NOOP("Menu", "&JIS copy to the clipboard"), ""},
          {CM_SJISCOPY, QT_TRANSLATE_NOOP("Menu", "SJIS &copy to the clipboard"), ""},
          {0, nullptr, nullptr},
          {CM_EXIT, QT_TRANSLATE_NOOP("Menu", "&Exit"), "", "Ctrl+Q"}}},
        {QT_TRANSLATE_NOOP("Menu", "&Edit"),
         {{CM_DELCRLF, QT_TRANSLATE_NOOP("Menu", "D&elete CR/LF"), ""},
          {CM_DELSPACE, QT_TRANSLATE_NOOP("Menu", "Delete leading &spaces"), ""},
          {0, nullptr, nullptr},
          {CM_EDITUNDO, QT_TRANSLATE_NOOP("Menu", "&Undo"), "Ctrl+Z"},
          {0, nullptr, nullptr},
          // Cut copies the selection to the clipboard before deleting it.
          {CM_EDITCUT, QT_TRANSLATE_NOOP("Menu", "&Cut"), "Ctrl+X"},
          {CM_EDITCOPY, QT_TRANSLATE_NOOP("Menu", "C&opy"), "Ctrl+C"},
          {CM_EDITPASTE, QT_TRANSLATE_NOOP("Menu", "&Paste"), "Ctrl+V"},
          {CM_EDITDELETE, QT_TRANSLATE_NOOP("Menu", "&Delete"), "Del"},
          {CM_EDITCLEAR, QT_TRANSLATE_NOOP("Menu", "C&lear All"), "Ctrl+Del"},
          {CM_SELECTALL, QT_TRANSLATE_NOOP("Menu", "Select &All"), "Ctrl+A"}}},
        {QT_TRANSLATE_NOOP("Menu", "&Search"),
         {{CM_EDITFIND, QT_TRANSLATE_NOOP("Menu", "&Find..."), "", "Ctrl+F"},
          {CM_EDITREPLACE, QT_TRANSLATE_NOOP("Menu", "&Replace..."), "", "Ctrl+H"},
          {CM_EDITFINDNEXT, QT_TRANSLATE_NOOP("Menu", "&Next"), "F3"}}},
        {QT_TRANSLATE_NOOP("Menu", "&Translate"),
         {{CM_AUTOMODE, QT_TRANSLATE_NOOP("Menu", "&Configure automatically"), ""},
          {CM_MANUALMODE, QT_TRANSLATE_NOOP("Menu", "Configure &manually..."), ""},
          {0, nullptr, nullptr},
          {CM_REPORTESC, QT_TRANSLATE_NOOP("Menu", "&Report on ESC"), ""},
          {0, nullptr, nullptr},
          {CM_TRANSCLIP, QT_TRANSLATE_NOOP("Menu", "&Translate clipboard"), "Alt-T"},
          {CM_TRANSONCLIP, QT_TRANSLATE_NOOP("Menu", "Translate &on clipboard"), "Alt-O"},
          {CM_TRANSWINDOW, QT_TRANSLATE_NOOP("Menu", "Translate &window"), "Alt-W"},
          {CM_TRANSMAIL, QT_TRANSLATE_NOOP("Menu", "Translate m&ail"), ""},
          {0, nullptr, nullptr},
          {CM_CHECKSENDING, QT_TRANSLATE_NOOP("Menu", "Chec&k before sending"), ""},
          {CM_STRICTJIS, QT_TRANSLATE_NOOP("Menu", "&Strict ISO-2022-JP"), ""}}},
        {QT_TRANSLATE_NOOP("Menu", "&Quote"),
         {{CM_QUOTESTRSET, QT_TRANSLATE_NOOP("Menu", "&Set quotation string..."), ""},
          {0, nullptr, nullptr},
          {CM_QUOTE, QT_TRANSLATE_NOOP("Menu", "&Quote"), "Alt-["},
          {CM_UNQUOTE, QT_TRANSLATE_NOOP("Menu", "&Unquote"), "Alt-]"}}},
        {QT_TRANSLATE_NOOP("Menu", "Text &attributes"), {}, CM_TEXTATTR},
        {QT_TRANSLATE_NOOP("Menu", "&Help"),
         {{CM_ABOUT, QT_TRANSLATE_NOOP("Menu", "&About Mavelo..."), ""}},
         0,
         true},
    }};
    // The menu is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    return menu;
}

// By the Windows convention, a row with FVIRTKEY names a key and a row without it names a
// character code: Ctrl+A arrives as 'A' & 0x1F, 0x41 & 0x1F = 0x01. The modifiers belong to the
// match, as Delete cuts with Shift but clears all with Ctrl. Each id here is also in FrameMenu(),
// so both ways lead to one command. Menu keys such as Ctrl+O, Ctrl+X and Del have no row here.
const TAccelTableRes& Accelerators() {
    static const TAccelTableRes table{{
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
        {FALT, 'w', CM_TRANSWINDOW},
    }};
    // Without static on the table this reference would dangle as soon as the function returned.
    return table;
}

}  // namespace mavelo::resources
