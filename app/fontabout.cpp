// The display font command and the About box.
#include "app/mavelo.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

// Lets the user pick the window's display font, and shows the About text. The choice stays in
// Prefs.FontData, and once one is made FontSet has the dialog start from it.
void TMaveloWin::CmTextAttr() {
    if (FontSet) Prefs.FontData.Flags |= CF_INITTOLOGFONTSTRUCT;
    if (TChooseFontDialog(this, Prefs.FontData).Execute() != IDOK) return;
    // The window owns Font, so the old object is freed before its replacement.
    delete Font;
    Font = new TFont(Prefs.FontData.LogFont);
    SetFont(Font->qfont());
    FontSet = 1;
    if (HWindow) HWindow->update();
}

void TMaveloWin::CmAbout() {
    MessageBox(QT_TRANSLATE_NOOP("Messages",
                                 "Author: the Mavelo project\n"
                                 "E-mail: see the Contact section of Mavelo's README\n"
                                 "\n"
                                 "Comments welcome."),
               kAppName, MB_ICONINFORMATION);
}

}  // namespace mavelo
