// The application object, the frame and the edit window's life cycle and command table.
#include "app/mavelo.h"

#include <QApplication>

#include "platform/settings.h"
#include "platform/winapi.h"
#include "resources/resources.h"

namespace mavelo {

const char kAppName[] = "Mavelo/WIN Version 1.0";
const char kSaveChangesText[] =
    QT_TRANSLATE_NOOP("Messages", "The text has been changed.\n\nDo you want to save it?");

namespace {

struct CommandEntry {
    int id;
    TMaveloWin::Handler handler;
};

// The window's command table, in its order; ids not in it go on to the edit control's own
// commands, then the frame's.
const CommandEntry kCommands[] = {
    {CM_LOADFILE, &TMaveloWin::CmLoadFile},
    {CM_FILELOADTRANS, &TMaveloWin::CmFileLoadTrans},
    {CM_SAVEFILE, &TMaveloWin::CmSaveFile},
    {CM_JISCOPY, &TMaveloWin::CmJisCopy},
    {CM_SJISCOPY, &TMaveloWin::CmSjisCopy},
    {CM_DELCRLF, &TMaveloWin::CmDelCRLF},
    {CM_DELSPACE, &TMaveloWin::CmDelSpace},
    {CM_SELECTALL, &TMaveloWin::CmSelectAll},
    {CM_AUTOMODE, &TMaveloWin::CmAutoMode},
    {CM_MANUALMODE, &TMaveloWin::CmManualMode},
    {CM_REPORTESC, &TMaveloWin::CmReportESC},
    {CM_TRANSONCLIP, &TMaveloWin::CmTransOnClip},
    {CM_TRANSCLIP, &TMaveloWin::CmTransClip},
    {CM_TRANSWINDOW, &TMaveloWin::CmTransWindow},
    {CM_QUOTESTRSET, &TMaveloWin::CmQuoteStrSet},
    {CM_QUOTE, &TMaveloWin::CmQuote},
    {CM_UNQUOTE, &TMaveloWin::CmUnquote},
    {CM_ABOUT, &TMaveloWin::CmAbout},
    {CM_TEXTATTR, &TMaveloWin::CmTextAttr},
    {CM_TRANSMAIL, &TMaveloWin::CmTransMail},
    {CM_CHECKSENDING, &TMaveloWin::CmCheckSending},
    {CM_SAVE, &TMaveloWin::CmSave},
    {CM_STRICTJIS, &TMaveloWin::CmStrictJis},
};

}  // namespace

TMaveloWin::Handler TMaveloWin::Find(int id) {
    for (const CommandEntry& e : kCommands)
        if (e.id == id) return e.handler;
    return nullptr;
}

TMaveloWin::TMaveloWin() {
    Prefs.FontData.Color = 0;
    FontSet = 0;
}

TMaveloWin::~TMaveloWin() {
    delete Font;
    delete Gs;
}

void TMaveloWin::SetupWindow() {
    TEditSearch::SetupWindow();
    // A default font object, not given to the control: it shows its own default font, the
    // desktop's fixed-pitch font with Japanese glyphs, until the user picks one, unless the
    // settings hold one.
    Font = new platform::TFont(nullptr, 0, 0, 0, 0, 400, 0, 0, 0, platform::DEFAULT_CHARSET, 0, 0,
                               0, 0);
    Gs = new Global_Vars{};
    Gs->ist[0] = 0;
    Gs->ost[0] = 0;
    Gs->j = 0;
    Gs->i = 0;
    Gs->escstr[0] = 0;
    LoadPrefs();
    // A font stored by an earlier run is shown at once; without one the control keeps its
    // default font.
    const platform::LOGFONT& stored = Prefs.FontData.LogFont;
    if (Prefs.IsOpen() && (stored.lfFaceName[0] != 0 || stored.lfHeight != 0)) {
        delete Font;
        Font = new platform::TFont(stored);
        SetFont(Font->qfont());
    }
    if (Prefs.ReportFlag) CheckReportESC(1);
    UpdateAutoMode();
    UpdateRecentMenu();
    UpdateTitle();
    UpdateStatus();
    // A file named on the command line (or handed over by the desktop's Open With) is opened:
    // a JIS mail shows decoded, with the report.
    LoadStrictJis();
    if (!StartFile.empty()) LoadTextFile(StartFile.c_str(), LoadMode::Open);
    if (MoreStartFiles > 0)
        MessageBox(QT_TRANSLATE_NOOP("Messages",
                                     "One file is opened at a time: only the first one named "
                                     "was loaded."),
                   QT_TRANSLATE_NOOP("Messages", "WARNING"), platform::MB_ICONSTOP);
}

void TMaveloWin::SetStartFiles(const std::string& file, int more_files) {
    StartFile = file;
    MoreStartFiles = more_files;
}

bool TMaveloWin::AskToKeepChanges() {
    // Text typed or edited since it was last loaded, saved, translated into the window or
    // copied to the clipboard is not dropped without asking.
    if (!IsModified()) return true;
    const int answer = MessageBox(kSaveChangesText, kAppName,
                                  platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    if (answer == platform::IDCANCEL) return false;
    if (answer == platform::IDYES) {
        CmSave();
        // A save that was cancelled, refused or failed leaves the text marked as changed.
        return !IsModified();
    }
    // Dropping the text was agreed: a second request does not ask again.
    SetModified(false);
    return true;
}

bool TMaveloWin::CanClose() {
    if (!AskToKeepChanges()) return false;
    SavePrefs();
    return true;
}

bool TMaveloWin::Command(int id) {
    if (Handler h = Find(id)) {
        (this->*h)();
        return true;
    }
    if (id >= CM_RECENTFILE && id < CM_RECENTFILE + kRecentFiles) {
        LoadRecentFile(id - CM_RECENTFILE);
        return true;
    }
    return TEditSearch::Command(id);
}

void TMaveloWin::CommandEnable(TCommandEnabler& ce) {
    if (ce.Id == CM_MANUALMODE)
        CeTransManu(ce);
    else
        TEditSearch::CommandEnable(ce);
}

void TMaveloApp::InitMainWindow() {
    auto* client = new TMaveloWin;
    client->SetStartFiles(StartFile, MoreStartFiles);
    auto* frame = new platform::TFrameWindow(kAppName, client);
    SetMainWindow(frame);
    frame->AssignMenu(resources::FrameMenu());
    frame->Attr.AccelTable = &resources::Accelerators();
    frame->SetIconFile(QString::fromLatin1(resources::kIconPath));
    platform::SetUserSettingsName(QStringLiteral("mavelo"));
}

int OwlMain(int, char*[], const std::string& file, int more_files) {
    TMaveloApp app(file, more_files);
    return app.Run();
}

}  // namespace mavelo
