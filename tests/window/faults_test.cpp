// Faults from outside the program, injected through the platform layer and the system: a
// clipboard that cannot be opened or emptied, holds no text or has no memory; a file that vanishes
// before it is opened or whose read fails half way; a save that runs out of room or cannot replace
// the old file; a settings file that cannot be written at close. Whatever fails, the window's text
// and the files on disk stay as they were.
#include <QPlainTextEdit>
#include <QTextDocument>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>

#include "fake_clipboard.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

const std::string kJis = "\x1b$B0!\x1b(B\r\n";

// The names in a folder.
std::set<std::string> folder(const std::string& path) {
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Lets the test act at two moments inside a command: when the open dialog has answered, and
// when the save question is asked. Everything else goes to the fixture's scripted dialogs.
class HookedDialogs : public platform::TDialogSeam {
  public:
    explicit HookedDialogs(ScriptedDialogs& inner) : inner_(inner) { platform::SetDialogs(this); }
    ~HookedDialogs() override { platform::SetDialogs(&inner_); }
    std::function<void()> after_open_dialog, on_question;

    int MessageBox(platform::TWindow* w, const std::string& text, const std::string& caption,
                   unsigned style) override {
        if (caption == "Question" && on_question) on_question();
        return inner_.MessageBox(w, text, caption, style);
    }
    int InputDialog(platform::TWindow* w, const std::string& title, const std::string& prompt,
                    std::string& text, int max_bytes) override {
        return inner_.InputDialog(w, title, prompt, text, max_bytes);
    }
    int OpenFileDialog(platform::TWindow* w, platform::TOpenSaveDialog::TData& data) override {
        const int r = inner_.OpenFileDialog(w, data);
        if (after_open_dialog) after_open_dialog();
        return r;
    }
    int SaveFileDialog(platform::TWindow* w, platform::TOpenSaveDialog::TData& data) override {
        return inner_.SaveFileDialog(w, data);
    }
    int ChooseFontDialog(platform::TWindow* w, platform::TChooseFontDialog::TData& data) override {
        return inner_.ChooseFontDialog(w, data);
    }

  private:
    ScriptedDialogs& inner_;
};

// Files of this process may not grow past `bytes` while it lives: writes beyond fail as on a
// full disk (EFBIG, with SIGXFSZ ignored).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

class FaultTest : public StartedWindowTest {
  protected:
    int undo_steps() const { return win()->Editor()->document()->availableUndoSteps(); }
    // The message boxes shown, the save question aside.
    std::vector<Shown> messages() const { return dialogs.Messages("Question"); }
    void ExpectOneMessage(const char* text, const char* caption) const {
        const auto m = messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, text);
        EXPECT_EQ(m[0].caption, caption);
        EXPECT_EQ(m[0].style, 0x10u);
    }
};

// ---- The clipboard ----

struct ClipboardRow {
    const char* name;
    FaultyClipboard::Fault fault;
    int command;
    const char* window_after;     // the window's text afterwards
    const char* clipboard_after;  // the clipboard's text afterwards
    bool report;                  // the detection report is shown
};

void PrintTo(const ClipboardRow& r, std::ostream* os) {
    *os << r.name;
}

// The window holds kTyped, the clipboard kJis (when it holds text at all); kJis translates
// to kSjis.
const char kTyped[] = "typed text\r\n";
const ClipboardRow kClipboardRows[] = {
    // Nothing taken from a clipboard that cannot be opened or holds no text: nothing changes.
    {"TranslateClipboardCannotOpen", FaultyClipboard::CannotOpen, CM_TRANSCLIP, kTyped,
     "\x1b$B0!\x1b(B\r\n", false},
    {"TranslateOnClipboardCannotOpen", FaultyClipboard::CannotOpen, CM_TRANSONCLIP, kTyped,
     "\x1b$B0!\x1b(B\r\n", false},
    {"TranslateClipboardNoText", FaultyClipboard::HoldsNoText, CM_TRANSCLIP, kTyped,
     "\x1b$B0!\x1b(B\r\n", false},
    {"TranslateOnClipboardNoText", FaultyClipboard::HoldsNoText, CM_TRANSONCLIP, kTyped,
     "\x1b$B0!\x1b(B\r\n", false},
    // Writing to a clipboard that cannot be opened places nothing and keeps what it held.
    {"JisCopyCannotOpen", FaultyClipboard::CannotOpen, CM_JISCOPY, kTyped, "\x1b$B0!\x1b(B\r\n",
     false},
    {"SjisCopyCannotOpen", FaultyClipboard::CannotOpen, CM_SJISCOPY, kTyped, "\x1b$B0!\x1b(B\r\n",
     false},
    // A clipboard that opens but cannot be emptied gets nothing placed on it and keeps what it
    // held; Translate on clipboard still reports what it found.
    {"JisCopyCannotEmpty", FaultyClipboard::CannotEmpty, CM_JISCOPY, kTyped, "\x1b$B0!\x1b(B\r\n",
     false},
    {"SjisCopyCannotEmpty", FaultyClipboard::CannotEmpty, CM_SJISCOPY, kTyped, "\x1b$B0!\x1b(B\r\n",
     false},
    {"TranslateOnClipboardCannotEmpty", FaultyClipboard::CannotEmpty, CM_TRANSONCLIP, kTyped,
     "\x1b$B0!\x1b(B\r\n", true},
    // Without memory for the text the clipboard is left empty; the window keeps its text.
    {"JisCopyNoMemory", FaultyClipboard::NoMemory, CM_JISCOPY, kTyped, "", false},
    {"SjisCopyNoMemory", FaultyClipboard::NoMemory, CM_SJISCOPY, kTyped, "", false},
    {"TranslateOnClipboardNoMemory", FaultyClipboard::NoMemory, CM_TRANSONCLIP, kTyped, "", true},
    // Reading needs no memory of the program's: the translation reaches the window.
    {"TranslateClipboardNoMemory", FaultyClipboard::NoMemory, CM_TRANSCLIP, "\x88\x9f\r\n",
     "\x1b$B0!\x1b(B\r\n", true},
};

class ClipboardFault : public FaultTest, public ::testing::WithParamInterface<ClipboardRow> {};

TEST_P(ClipboardFault, LosesNothingShowsNoErrorAndClosesTheClipboardAgain) {
    const ClipboardRow& r = GetParam();
    // An earlier command leaves a different text in the workspace, which must not come back.
    set_text("\x1b$B0\"\x1b(B");
    frame()->RouteCommand(CM_TRANSWINDOW);
    set_text(kTyped);
    dialogs.shown.clear();
    const int undo_before = undo_steps();
    {
        FaultyClipboard cb(r.fault, kJis);
        frame()->RouteCommand(r.command);
        EXPECT_EQ(cb.content, r.clipboard_after);
        EXPECT_FALSE(cb.written) << "no text is placed on a clipboard that fails";
        EXPECT_EQ(cb.opened, cb.closed) << "the clipboard is closed again on every path";
    }
    EXPECT_EQ(text(), r.window_after);
    // No dialog at all, but for the detection report where a text was translated.
    ASSERT_EQ(dialogs.shown.size(), r.report ? 1u : 0u);
    if (r.report) {
        EXPECT_EQ(dialogs.shown[0].kind, Shown::Message);
        EXPECT_EQ(dialogs.shown[0].caption, "ESC Detection Report");
    }
    // The text the user had can still be brought back by Undo, step for step.
    if (text() == kTyped) {
        EXPECT_EQ(undo_steps(), undo_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ClipboardFault, ::testing::ValuesIn(kClipboardRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Loading a file ----

// A terminal that holds some bytes and never more: once the program has read them and waits
// for the rest, its read is interrupted by a signal with no restart (EINTR), so that the read
// delivers the bytes so far and then fails, as on a failing device. (Hanging the terminal up
// instead races in the kernel: the waiting read may end with EIO or as a plain end of file.)
class InterruptedTerminal {
  public:
    explicit InterruptedTerminal(const std::string& bytes) {
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = 0;  // no SA_RESTART: the read returns EINTR
        sigaction(SIGUSR1, &quiet, &old_usr1_);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        // Raw mode, so that the bytes arrive as they are written. This side stays open: the
        // kernel finishes a last close of it later, which could mark the terminal as failed
        // under the program's open.
        held_ = open(slave_.c_str(), O_RDWR | O_NOCTTY);
        if (held_ < 0) return;
        termios t{};
        tcgetattr(held_, &t);
        cfmakeraw(&t);
        tcsetattr(held_, TCSANOW, &t);
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return;
        ready_ = true;
    }
    ~InterruptedTerminal() {
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
        if (held_ >= 0) close(held_);
        if (master_ >= 0) close(master_);
        sigaction(SIGUSR1, &old_usr1_, nullptr);
    }
    bool ready() const { return ready_; }
    const std::string& path() const { return slave_; }
    bool interrupted_while_reading() const { return interrupted_; }

    // Watches this thread: whenever it is blocked reading the terminal, interrupts the read.
    // A signal that comes as the read returns bytes is just handled; the next one ends the
    // wait. Stops when the terminal goes, or after a minute, so that a failure cannot hang.
    void InterruptWhenReadAgain() {
        const pid_t pid = getpid();
        const long tid = syscall(SYS_gettid);
        watcher_ = std::thread([this, pid, tid] {
            const std::string probe = "/proc/self/task/" + std::to_string(tid) + "/syscall";
            for (int k = 0; k < 60000 && !done_; ++k) {
                if (blocked_reading(probe)) {
                    syscall(SYS_tgkill, pid, tid, SIGUSR1);
                    interrupted_ = true;
                }
                usleep(1000);
            }
        });
    }

  private:
    bool blocked_reading(const std::string& probe) const {
        char line[256] = {};
        if (std::FILE* f = std::fopen(probe.c_str(), "r")) {
            if (!std::fgets(line, sizeof line, f)) line[0] = 0;
            std::fclose(f);
        }
        long number = -1;
        unsigned long fd = 0;
        if (std::sscanf(line, "%ld %lx", &number, &fd) != 2 || number != SYS_read) return false;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        return n > 0 && slave_ == std::string(target, static_cast<std::size_t>(n));
    }

    int master_ = -1;
    int held_ = -1;
    std::string slave_;
    bool ready_ = false;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> done_{false};
    std::thread watcher_;
    struct sigaction old_usr1_ {};
};

struct LoadRow {
    const char* name;
    int command;
};

void PrintTo(const LoadRow& r, std::ostream* os) {
    *os << r.name;
}

const LoadRow kLoadRows[] = {
    {"Load", CM_LOADFILE},
    {"LoadAndTranslate", CM_FILELOADTRANS},
};

class LoadFault : public FaultTest, public ::testing::WithParamInterface<LoadRow> {
  protected:
    // The window holds a text with a history, the workspace a prefix and an earlier input.
    void Prepare() {
        set_text("edited mail");
        std::strcpy(reinterpret_cast<char*>(win()->Workspace().escstr), "^[");
        std::strcpy(reinterpret_cast<char*>(win()->Workspace().ist), "earlier input");
        undo_before_ = undo_steps();
    }
    void ExpectNothingChanged() const {
        ExpectOneMessage("Can't open this file.", "fopen error");
        EXPECT_EQ(text(), "edited mail");
        EXPECT_EQ(undo_steps(), undo_before_);
        EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "^[");
        EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().ist), "earlier input");
    }
    int undo_before_ = 0;
};

TEST_P(LoadFault, FileGoneBetweenTheDialogAndTheOpen) {
    Prepare();
    write_bytes(path("mail.txt"), kJis);
    HookedDialogs hooks(dialogs);
    hooks.after_open_dialog = [&] { std::remove(path("mail.txt").c_str()); };
    dialogs.Answer(IDOK, path("mail.txt"));
    frame()->RouteCommand(GetParam().command);
    ExpectNothingChanged();
}

TEST_P(LoadFault, ReadFailingHalfWayShowsNoPartOfTheFile) {
    Prepare();
    InterruptedTerminal terminal(std::string(3000, 'x') + kJis);
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to read from";
    dialogs.Answer(IDOK, terminal.path());
    terminal.InterruptWhenReadAgain();
    frame()->RouteCommand(GetParam().command);
    // Now and then, under load, the kernel fails the terminal's read by itself (EIO) before it
    // waits; that is a failing read too, and must show no more of the file than this one.
    ASSERT_TRUE(terminal.interrupted_while_reading() || !messages().empty())
        << "the read never waited for more bytes, and did not fail";
    ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(Faults, LoadFault, ::testing::ValuesIn(kLoadRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Saving ----

struct SaveRow {
    const char* name;
    int answer;        // Shift-JIS or JIS
    bool file_exists;  // an old file is to be replaced
};

void PrintTo(const SaveRow& r, std::ostream* os) {
    *os << r.name;
}

const SaveRow kSaveRows[] = {
    {"NewFileShiftJis", IDYES, false},
    {"OldFileShiftJis", IDYES, true},
    {"OldFileJis", IDNO, true},
};

class SaveFault : public FaultTest, public ::testing::WithParamInterface<SaveRow> {
  protected:
    void SetUp() override {
        FaultTest::SetUp();
        mkdir(path("mail").c_str(), 0755);
        if (GetParam().file_exists) write_bytes(target(), "the old mail, kept whole");
        before_ = folder(path("mail"));
        set_text("\x88\x9f new text that does not fit\r\n");
        undo_before_ = undo_steps();
        dialogs.Answer(IDOK, target());
        dialogs.Answer(GetParam().answer);
    }
    std::string target() const { return path("mail/out.txt"); }
    void ExpectReportedAndNothingChanged(const char* message) const {
        ExpectOneMessage(message, "WARNING");
        EXPECT_EQ(text(), "\x88\x9f new text that does not fit\r\n");
        EXPECT_EQ(undo_steps(), undo_before_);
    }
    std::set<std::string> before_;
    int undo_before_ = 0;
};

TEST_P(SaveFault, DiskFullWhileWritingKeepsTheOldFile) {
    HookedDialogs hooks(dialogs);
    std::optional<FileSizeLimit> full;
    // The room runs out once the file is open: only 4 bytes of it can be written.
    hooks.on_question = [&] { full.emplace(4); };
    frame()->RouteCommand(CM_SAVEFILE);
    full.reset();
    // A write that fails once the file is open says so, not that the file could not be made.
    ExpectReportedAndNothingChanged("Saving failed: File too large.  The file is as it was.");
    if (GetParam().file_exists) {
        EXPECT_EQ(read_bytes(target()), "the old mail, kept whole");
    }
    EXPECT_EQ(folder(path("mail")), before_) << "no new file and no temporary file is left";
}

TEST_P(SaveFault, OldFileThatCannotBeReplacedStays) {
    HookedDialogs hooks(dialogs);
    // While the question is asked, a folder with a file in it takes the name: the finished
    // file cannot replace it.
    hooks.on_question = [&] {
        std::remove(target().c_str());
        mkdir(target().c_str(), 0755);
        write_bytes(target() + "/inside", "kept");
    };
    frame()->RouteCommand(CM_SAVEFILE);
    ExpectReportedAndNothingChanged("Can't save to this file: it is not a regular file.");
    EXPECT_EQ(read_bytes(target() + "/inside"), "kept");
    EXPECT_EQ(folder(target()), std::set<std::string>{"inside"});
    auto expected = before_;
    expected.insert("out.txt");
    EXPECT_EQ(folder(path("mail")), expected) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFault, ::testing::ValuesIn(kSaveRows),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The settings file at close ----

class SettingsFault : public WindowTest {
  protected:
    // A stored record: defaults with automatic configuration off.
    static std::string record() {
        std::string rec(110, '\0');
        rec[0] = 0x01;
        rec[1] = 0x01;
        rec[2] = 0x01;
        rec[71] = 0x20;
        rec[78] = 0x01;
        rec[80] = '>';
        rec[81] = ' ';
        rec[100] = '?';
        return rec;
    }
};

// A file-size limit that stops the write at close after `limit` bytes of the record: before
// it, inside each of its fields, at its last byte, and where it lets the whole record through.
// The file holds the old record whole or the new one whole, never a mix of the two.
struct CutRow {
    const char* name;
    rlim_t limit;
    std::size_t file_size;  // the stored record's length: whole, or ending inside QuoteStr
};

void PrintTo(const CutRow& r, std::ostream* os) {
    *os << r.name;
}

const CutRow kCutRows[] = {
    {"NothingWritten", 0, 110},         {"FirstByteOnly", 1, 110},
    {"InsideTheFontRecord", 40, 110},   {"InsideAutoDetect", 77, 110},
    {"InsideReportFlag", 79, 110},      {"InsideQuoteStr", 90, 110},
    {"InsideEscstr", 105, 110},         {"AllButTheLastByte", 109, 110},
    {"ShortFileCutAsItGrows", 100, 90}, {"WholeRecordFits", 110, 110},
    {"ShortFileGrowsWhole", 110, 90},
};

class SettingsWriteCut : public SettingsFault, public ::testing::WithParamInterface<CutRow> {};

TEST_P(SettingsWriteCut, FileHoldsTheOldRecordOrTheNewOneAndTheWindowCloses) {
    const CutRow& r = GetParam();
    const std::string old = record().substr(0, r.file_size);
    write_bytes(prefs_path(), old);
    Start();
    // Every field changes, so that a cut anywhere would leave new bytes before old ones.
    dialogs.AnswerFont([](platform::TChooseFontDialog::TData& d) {
        d.LogFont = platform::LOGFONT{};
        d.LogFont.lfHeight = -20;
        d.LogFont.lfWeight = 700;
        std::strcpy(d.LogFont.lfFaceName, "DejaVu Sans Mono");
        d.PointSize = 150;
    });
    frame()->RouteCommand(CM_TEXTATTR);
    frame()->RouteCommand(CM_AUTOMODE);   // on
    frame()->RouteCommand(CM_REPORTESC);  // off
    std::strcpy(win()->Settings().QuoteStr, "|| ");
    std::strcpy(reinterpret_cast<char*>(win()->Workspace().escstr), "^[");
    std::string fresh(110, '\0');
    win()->Settings().FontData.Write(reinterpret_cast<unsigned char*>(fresh.data()));
    fresh[76] = 1;
    fresh.replace(80, 3, "|| ");
    fresh.replace(100, 2, "^[");
    dialogs.shown.clear();
    {
        FileSizeLimit full(r.limit);
        EXPECT_TRUE(Close());
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(read_bytes(prefs_path()), r.limit >= 110 ? fresh : old);
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsWriteCut, ::testing::ValuesIn(kCutRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsFault, FileRemovedDuringTheRunIsNotCreatedAtClose) {
    write_bytes(prefs_path(), record());
    Start();
    std::remove(prefs_path().c_str());
    EXPECT_TRUE(Close());
    EXPECT_FALSE(exists(prefs_path()));
}

}  // namespace
}  // namespace mavelo::test
