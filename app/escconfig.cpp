// ESC configuration: automatic or manual prefix, the report switch, the check marks and the
// detection report.
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "engine/detect.h"
#include "platform/translations.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

// The report lines, for the translations; the prefix found follows the second as it is.
[[maybe_unused]] const char kIntact[] = QT_TRANSLATE_NOOP("Messages", "ESC is in tact.");
const char kChanged[] = QT_TRANSLATE_NOOP("Messages", "ESC has been changed to: ");
[[maybe_unused]] const char kNotFound[] = QT_TRANSLATE_NOOP("Messages", "Couldn't detect ESC.");
// The second line of a report after detection's second look.
[[maybe_unused]] const char kSecondLook[] = QT_TRANSLATE_NOOP(
    "Messages", "Found by the second look, inside a line (a quoted or indented reply).");

}  // namespace

void TMaveloWin::ReportESC(int status) {
    if (!Prefs.ReportFlag || !Prefs.AutoDetect) return;
    char msg[kReportSize];
    report_text(status, Gs->escstr, msg);
    std::string text = msg, second;
    if (const auto nl = text.find('\n'); nl != std::string::npos) {
        second = "\n" + translated(kMessagesContext, text.c_str() + nl + 1);
        text.resize(nl);
    }
    if (text.rfind(kChanged, 0) == 0)
        text = translated(kMessagesContext, kChanged) + text.substr(sizeof kChanged - 1);
    else
        text = translated(kMessagesContext, text.c_str());
    text += second;
    MessageBox(text.c_str(), QT_TRANSLATE_NOOP("Messages", "ESC Detection Report"),
               MB_ICONINFORMATION);
}

void TMaveloWin::CheckReportESC(int mode) {
    TMenu menu(Frame());
    const unsigned flg = mode == 2 ? MF_UNCHECKED : MF_CHECKED;
    menu.CheckMenuItem(CM_REPORTESC, flg);
}

void TMaveloWin::CmReportESC() {
    if (Prefs.ReportFlag) {
        CheckReportESC(2);
        Prefs.ReportFlag = 0;
    } else {
        CheckReportESC(1);
        Prefs.ReportFlag = 1;
    }
}

void TMaveloWin::CmAutoMode() {
    Prefs.AutoDetect = Prefs.AutoDetect ? 0 : 1;
    UpdateAutoMode();
}

void TMaveloWin::UpdateAutoMode() {
    TMenu menu(Frame());
    menu.CheckMenuItem(CM_AUTOMODE, Prefs.AutoDetect ? MF_CHECKED : MF_UNCHECKED);
}

void TMaveloWin::CeTransManu(TCommandEnabler& ce) {
    ce.Enable(Prefs.AutoDetect == 0);
}

void TMaveloWin::CmManualMode() {
    char inpstr[20];
    std::strcpy(inpstr, reinterpret_cast<const char*>(Gs->escstr));
    // The field takes at most 9 bytes, so the prefix always fits escstr.
    if (TInputDialog(this, QT_TRANSLATE_NOOP("Messages", "ESC String"),
                     QT_TRANSLATE_NOOP("Messages", "Input ESC string:"), inpstr, kEscMax + 1)
            .Execute() == IDOK)
        std::strcpy(reinterpret_cast<char*>(Gs->escstr), inpstr);
}

}  // namespace mavelo
