// MAVELO: the application, its frame and the edit window with one method per command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/prefs.h"
#include "codec/charset.h"
#include "engine/global_vars.h"
#include "platform/dialogs.h"
#include "platform/edit.h"
#include "platform/font.h"
#include "platform/frame.h"
#include "resources/commands.h"

namespace mavelo {

using platform::TCommandEnabler;

// The name of the application and the title of its frame.
extern const char kAppName[];
// The question a close asks when the text was changed.
extern const char kSaveChangesText[];

// How a load shows its file: SubLoadFile's mode.
enum class LoadMode : int {
    // Load and translate file: decoded from JIS, or a MIME message shown as Translate mail
    // shows one.
    Translate = 1,
    // Load text file: in the file's own encoding, as it is.
    AsIs = 2,
    // A file named on the command line or in the File menu's last files: decoded with the
    // report when it is JIS (or shown as Translate mail shows a MIME message), else as it is.
    Open = 3,
};

// How many files the File menu lists.
constexpr int kRecentFiles = 5;

// The file the window's text came from, as a save writes it back.
struct TTextFile {
    std::string Name;  // the path (the system's bytes); empty for a text that came from no file
    codec::Charset Charset = codec::Charset::Sjis;  // Sjis, Jis, Utf8 or EucJp
    bool Bom = false;                               // UTF-8 with a byte order mark
    codec::LineEnd LineEnds = codec::LineEnd::Lf;
    unsigned Forms = 0;  // UTF-8: the one-way standard forms the file uses (codec::WindowText)
    // Characters of the file that the window shows as '?' or in another form: Save does not
    // write over the file while there are any.
    std::size_t Lost = 0;
    // The window shows a decoded message, not the file's text: Save does not write over it.
    bool View = false;
};

class TMaveloWin : public platform::TEditSearch {
  public:
    TMaveloWin();
    ~TMaveloWin() override;

    void SetupWindow() override;
    bool CanClose() override;
    bool Command(int id) override;
    void CommandEnable(TCommandEnabler& ce) override;

    // Settings file.
    void LoadPrefs();
    void SavePrefs();

    // ESC configuration and report.
    void CeTransManu(TCommandEnabler& ce);
    void UpdateAutoMode();
    void ReportESC(int status);
    void CmAutoMode();
    void CmManualMode();
    void CheckReportESC(int mode);
    void CmReportESC();

    // File load and save.
    void SubLoadFile(LoadMode mode);
    // Loads the named file as the load commands do once their dialog has named it.
    void LoadTextFile(const char* name, LoadMode mode);
    void CmLoadFile();
    void CmFileLoadTrans();
    void CmSaveFile();
    // Save: the text back to its file, in the file's encoding, byte order mark and line ends,
    // without a question; a text from no file is saved with Save to a file.
    void CmSave();
    // The File menu's k-th last file (from 0), loaded as the command line loads one.
    void LoadRecentFile(int k);
    void FileDropped(const std::string& name) override;
    // The close question, when the text has unsaved edits: true when the text may go (saved,
    // or the user let it go), false when it stays.
    bool AskToKeepChanges();
    // The files the File menu lists, the most recent first, from the user settings.
    std::vector<std::string> RecentFiles() const;
    void AddRecentFile(const std::string& name);
    void UpdateRecentMenu();
    // The title (the file's name, a mark for unsaved edits) and the status bar.
    void UpdateTitle();
    void UpdateStatus();
    void EditStateChanged() override;

    // Clipboard transfer and translation. CopyToClipboard returns whether it placed the text.
    bool CopyToClipboard(char* st);
    void CmJisCopy();
    void CmSjisCopy();
    void CmTransClip();
    void CmTransOnClip();
    void CmTransWindow();
    // Translate mail: a raw message shown with its main header fields and text parts decoded.
    void CmTransMail();
    void ShowMail(const std::string& raw);
    // Shows the file that way when it is a MIME message; false when it is not (or unreadable).
    bool LoadMail(const std::string& file);

    // Check before sending: selects the first character strict ISO-2022-JP cannot carry, says
    // what JIS copy and saving in JIS will do under the Strict ISO-2022-JP setting, and offers
    // to convert what has a sendable form. CheckSending returns whether, in the end, every
    // character can be sent.
    void CmCheckSending();
    bool CheckSending();
    // Strict ISO-2022-JP: a check mark kept in the user settings; LoadStrictJis reads it.
    void CmStrictJis();
    void LoadStrictJis();
    // The JIS form JIS copy and saving in JIS write: the encoder's, or with Strict ISO-2022-JP
    // the strict form; false, after the check's message, when the text holds a character the
    // strict form cannot carry.
    bool JisText(const std::string& text, std::string& jis);

    // Quoting and line clean-up.
    void CmDelCRLF();
    void CmDelSpace();
    void CmSelectAll();
    void CmQuoteStrSet();
    void CmQuote();
    void CmUnquote();

    // Display font and About box.
    void CmAbout();
    void CmTextAttr();

    // Decodes a text of any length (the window's, the whole clipboard's, a file's) into out,
    // detecting the escape prefix first in auto mode; returns what detection found (DET_EOF when
    // it did not run), for ReportESC. When detection finds nothing the text is read with ESC, so
    // a text without escape sequences stays as it is; escstr keeps what detection left in it. A
    // 0x00 byte that malformed input can make the pair formulas store becomes '?', so the text
    // does not end there and lose the rest.
    int DecodeText(const std::string& in, std::string& out);
    // The JIS form of a text of any length.
    static std::string EncodeText(const std::string& in);
    // The clipboard's whole text, uncut; false when there is none.
    bool ClipboardText(std::string& text);

    // Looks id up in the command table; null when the window has no handler of its own.
    using Handler = void (TMaveloWin::*)();
    static Handler Find(int id);

    // The settings the settings file keeps (the font dialog's record, the two switches, the
    // quotation string), read by LoadPrefs and written back by SavePrefs.
    TPrefs& Settings() { return Prefs; }
    const TPrefs& Settings() const { return Prefs; }
    // The conversion workspace, which the window owns from SetupWindow on.
    GV& Workspace() { return *Gs; }
    const GV& Workspace() const { return *Gs; }
    // FontSet: 1 once the user has chosen a font with the font dialog in this run, else 0.
    std::int16_t FontSetValue() const { return FontSet; }
    // The Strict ISO-2022-JP setting.
    bool IsStrictJis() const { return StrictJis; }
    // The file the window's text came from, as a save writes it back.
    const TTextFile& LoadedFile() const { return File; }
    // A file named on the command line, loaded as "Load text file" would once the window is
    // set up; and how many more were named, which the window says it did not open.
    void SetStartFiles(const std::string& file, int more_files);

  private:
    // Writes the window's text to path in charset with the byte order mark and line ends;
    // says why when it cannot. True when the file was written.
    bool WriteTextFile(const std::string& path, codec::Charset charset, bool bom, codec::LineEnd le,
                       unsigned forms);
    // Says why a save to path cannot be made; true when it can.
    bool CheckTarget(const std::string& path);
    // Why Save does not write over the window's file, or null when it may.
    std::string SaveBackRefusal() const;
    // The frame this window is the client of.
    platform::TFrameWindow* Frame() const { return Parent; }

    TPrefs Prefs;
    // The display font and the workspace, owned from SetupWindow until the window goes.
    platform::TFont* Font = nullptr;
    std::int16_t FontSet = 0;
    GVP Gs = nullptr;
    bool StrictJis = false;
    std::string StartFile;
    int MoreStartFiles = 0;
    TTextFile File;
};

class TMaveloApp : public platform::TApplication {
  public:
    // The file to load at start, if any, and how many more were named.
    explicit TMaveloApp(std::string start_file = {}, int more_start_files = 0)
        : TApplication(kAppName),
          StartFile(std::move(start_file)),
          MoreStartFiles(more_start_files) {}

  protected:
    void InitMainWindow() override;

  private:
    std::string StartFile;
    int MoreStartFiles = 0;
};

// The Quote menu's edits of the window's text (Shift-JIS, CR LF line ends), as the commands
// make them: each reads text up to len or its first NUL and returns the whole edited text.
// Lines are counted from 1; first and last are the lines the selection touches.
std::string QuoteLines(const char* text, std::size_t len, int first, int last, const char* qstr);
std::string UnquoteLines(const char* text, std::size_t len, int first, int last, const char* qstr);
// The line (from 1) of the byte at index of text: one more after each CR LF whose LF lies
// before index, as the edit control counts lines.
int LineOfByte(const std::string& text, std::size_t index);
// Delete CR/LF: joins each line with the next, except before an empty line.
std::string JoinLines(const char* text, std::size_t len);
// Delete leading spaces: removes the blanks (spaces and tabs) at the start of every line.
std::string DeleteLeadingBlanks(const char* text, std::size_t len);

// Runs the window; file, when not empty, is loaded at start (more_files more were named).
int OwlMain(int argc, char* argv[], const std::string& file = {}, int more_files = 0);

}  // namespace mavelo
