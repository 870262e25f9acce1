// Loading files into the window, as they are or decoded from JIS, and saving the window.
#include <sys/stat.h>
#include <sys/types.h>

#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

class FileTest : public StartedWindowTest {
  protected:
    // Loads name with the command; the open dialog answers with the file's path.
    void Load(int command, const std::string& name) {
        dialogs.Answer(IDOK, path(name));
        frame()->RouteCommand(command);
    }
    // Saves to name with the command, answering the question of the encoding with answer
    // (IDYES Shift-JIS, IDNO JIS).
    void Save(const std::string& name, int answer) {
        dialogs.Answer(IDOK, path(name));
        dialogs.Answer(answer);
        frame()->RouteCommand(CM_SAVEFILE);
    }
};

TEST_F(FileTest, OpenDialogStartsWithThePatternAndAcceptsOnlyExistingFiles) {
    dialogs.Answer(IDCANCEL);
    set_text("unchanged");
    frame()->RouteCommand(CM_LOADFILE);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Shown::Open);
    EXPECT_EQ(dialogs.shown[0].initial, "*.*");
    EXPECT_EQ(dialogs.shown[0].flags, 0x1804u);
    EXPECT_EQ(text(), "unchanged");
}

TEST_F(FileTest, LoadKeepsBytesAndLineEndsAsTheyAre) {
    write_bytes(path("mail.txt"), "a\nb\r\n\x88\x9f");
    set_text("edited text, replaced without a question");
    Load(CM_LOADFILE, "mail.txt");
    EXPECT_EQ(text(), "a\r\nb\r\n\x88\x9f")
        << "the window shows each line break; the bytes read are kept";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(win()->Workspace().ist)),
              "a\nb\r\n\x88\x9f");
    EXPECT_TRUE(dialogs.Messages().empty());
}

struct SizeRow {
    const char* name;
    std::size_t size;
};

void PrintTo(const SizeRow& r, std::ostream* os) {
    *os << r.name;
}

class FileSizeTest : public FileTest, public ::testing::WithParamInterface<SizeRow> {};

// No load is cut: what lay past a cut was lost at the next save over the file.
TEST_P(FileSizeTest, LoadsTakeTheWholeFileWithoutAWarning) {
    const SizeRow& r = GetParam();
    std::string data;
    for (std::size_t k = 0; k < r.size; ++k) data.push_back(k % 50 == 49 ? '\n' : 'z');
    write_bytes(path("big.txt"), data);
    Load(CM_LOADFILE, "big.txt");
    EXPECT_EQ(text().size(), r.size + std::count(data.begin(), data.end(), '\n'));
    EXPECT_TRUE(dialogs.Messages().empty());
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(read_bytes(path("big.txt")), data);
}

const SizeRow kSizeRows[] = {
    {"Empty", 0},
    {"Exactly9999", 9999},
    {"Of10000", 10000},
    {"Of112000", 112000},
};

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest, ::testing::ValuesIn(kSizeRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A JIS mail past the workspace's 9,999 bytes decodes whole, and Save writes it all back.
TEST_F(FileTest, LoadAndTranslateOfALongMailKeepsItsEnd) {
    const auto [sjis, jis] = long_reply("the end of the mail");
    ASSERT_GT(jis.size(), 30000u);
    write_bytes(path("long.jis"), jis);
    Load(CM_FILELOADTRANS, "long.jis");
    EXPECT_EQ(text(), sjis);
    const auto m = dialogs.Messages();
    ASSERT_EQ(m.size(), 1u) << "only the report";
    EXPECT_EQ(m[0].caption, "ESC Detection Report");
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(read_bytes(path("long.jis")), jis);
}

// A NUL does not end the text: each becomes '?', with one warning, and a later save keeps all.
TEST_F(FileTest, FileWithNulBytesShowsEachAsAQuestionMarkWithOneWarning) {
    for (int command : {CM_LOADFILE, CM_FILELOADTRANS}) {
        dialogs.shown.clear();
        write_bytes(path("nul.txt"), std::string("abc\0def\0\0g", 10));
        Load(command, "nul.txt");
        EXPECT_EQ(text(), "abc?def??g") << command;
        std::vector<Shown> warnings;
        for (const Shown& m : dialogs.Messages())
            if (m.caption == "WARNING") warnings.push_back(m);
        ASSERT_EQ(warnings.size(), 1u) << command;
        EXPECT_EQ(warnings[0].text, "The file holds NUL bytes.  Each is shown as '?'.");
        EXPECT_EQ(warnings[0].style, 0x10u);
    }
    // Save does not put the '?' over the file's NUL bytes; another name takes the text.
    dialogs.shown.clear();
    frame()->RouteCommand(CM_SAVE);
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text,
              "Save does not write over this file: 3 of its characters are shown as '?' or in "
              "another form and would be lost.  Save to a file can keep the text under another "
              "name.");
    EXPECT_EQ(read_bytes(path("nul.txt")), std::string("abc\0def\0\0g", 10));
    dialogs.Answer(IDOK, path("saved.txt"));
    dialogs.Answer(1);  // Shift-JIS; the file's own is UTF-8, as plain ASCII is
    frame()->RouteCommand(CM_SAVEFILE);
    EXPECT_EQ(read_bytes(path("saved.txt")), "abc?def??g");
}

// What is not a regular file is not read: a FIFO would hang the window, a folder has no text.
TEST_F(FileTest, LoadOfAFifoOrAFolderIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    mkdir(path("folder").c_str(), 0755);
    for (const char* name : {"fifo", "folder"}) {
        dialogs.shown.clear();
        set_text("kept");
        Load(CM_LOADFILE, name);
        const auto m = dialogs.Messages();
        ASSERT_EQ(m.size(), 1u) << name;
        EXPECT_EQ(m[0].text, "Can't open this file.");
        EXPECT_EQ(m[0].caption, "fopen error");
        EXPECT_EQ(text(), "kept");
    }
}

TEST_F(FileTest, LoadAndTranslateDetectsDecodesAndReports) {
    write_bytes(path("jis.txt"), "?$B0!?(B\r\n");
    Load(CM_FILELOADTRANS, "jis.txt");
    EXPECT_EQ(text(), "\x88\x9f\r\n");
    const auto m = dialogs.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "ESC has been changed to: ?");
    EXPECT_EQ(m[0].caption, "ESC Detection Report");
    // Without automatic configuration: the prefix in force, no report.
    frame()->RouteCommand(CM_AUTOMODE);
    dialogs.shown.clear();
    write_bytes(path("jis2.txt"), "?$B0\"?(B");
    Load(CM_FILELOADTRANS, "jis2.txt");
    EXPECT_EQ(text(), "\x88\xa0");
    EXPECT_TRUE(dialogs.Messages().empty());
    // An empty file empties the window with translation too.
    write_bytes(path("empty.txt"), "");
    Load(CM_FILELOADTRANS, "empty.txt");
    EXPECT_EQ(text(), "");
    // With detection on again, a file in which it finds nothing loads unchanged.
    frame()->RouteCommand(CM_AUTOMODE);
    dialogs.shown.clear();
    write_bytes(path("plain.txt"), "price $@12 (B) end\r\n");
    Load(CM_FILELOADTRANS, "plain.txt");
    EXPECT_EQ(text(), "price $@12 (B) end\r\n");
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "Couldn't detect ESC.");
}

TEST_F(FileTest, FileThatCannotBeOpenedLeavesTheWindow) {
    set_text("unchanged");
    Load(CM_LOADFILE, "missing.txt");
    mkdir(path("folder").c_str(), 0755);
    Load(CM_FILELOADTRANS, "folder/..");  // a folder is no file to read
    EXPECT_EQ(text(), "unchanged");
    const auto m = dialogs.Messages();
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Can't open this file.");
    EXPECT_EQ(m[0].caption, "fopen error");
    EXPECT_EQ(m[0].style, 0x10u);
}

struct SaveRow {
    const char* name;
    const char* window;
    int answer;
    const char* file;
};

void PrintTo(const SaveRow& r, std::ostream* os) {
    *os << r.name;
}

class SaveTest : public FileTest, public ::testing::WithParamInterface<SaveRow> {};

// A text that came from no file is saved with LF line ends.
TEST_P(SaveTest, WritesTheWindowsTextWithLfLineEnds) {
    const SaveRow& r = GetParam();
    set_text(r.window);
    Save("out.txt", r.answer);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, Shown::Save);
    EXPECT_EQ(dialogs.shown[0].initial, "");
    EXPECT_EQ(dialogs.shown[0].flags, 0x0006u);
    EXPECT_EQ(dialogs.shown[1].text, "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)");
    EXPECT_EQ(dialogs.shown[1].caption, "Question");
    EXPECT_EQ(dialogs.shown[1].style, 0x23u) << "Yes, No and Cancel";
    EXPECT_EQ(read_bytes(path("out.txt")), r.file);
    // Loading the file back gives the same window text: no save-and-load cycle adds a CR.
    Load(CM_LOADFILE, "out.txt");
    if (r.answer == IDYES) {
        EXPECT_EQ(text(), r.window);
    }
}

const SaveRow kSaveRows[] = {
    {"AsciiShiftJis", "ab\r\ncd", IDYES, "ab\ncd"},
    {"AsciiJis", "ab\r\ncd", IDNO, "ab\ncd"},
    {"KanjiShiftJis", "\x88\x9f\r\na", IDYES, "\x88\x9f\na"},
    {"KanjiJis", "\x88\x9f\r\na", IDNO, "\x1b$B0!\x1b(J\na"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, SaveTest, ::testing::ValuesIn(kSaveRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileTest, CancelledSaveTouchesNothing) {
    write_bytes(path("old.txt"), "old");
    dialogs.AnswerFailure(0);
    frame()->RouteCommand(CM_SAVEFILE);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(read_bytes(path("old.txt")), "old");
}

TEST_F(FileTest, SaveToAFolderThatCannotBeWrittenIsReportedAndChangesNothing) {
    mkdir(path("ro").c_str(), 0755);
    write_bytes(path("ro/old.txt"), "");
    chmod(path("ro").c_str(), 0555);
    if (access(path("ro").c_str(), W_OK) == 0) {
        // Running as root: a path under a regular file can never be created instead.
        write_bytes(path("plain"), "x");
        dialogs.Answer(IDOK, path("plain/new.txt"));
    } else {
        dialogs.Answer(IDOK, path("ro/new.txt"));
    }
    set_text("text");
    frame()->RouteCommand(CM_SAVEFILE);
    const auto m = dialogs.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Can't create this file.");
    EXPECT_EQ(m[0].caption, "fopen error");
    EXPECT_EQ(m[0].style, 0x10u);
    EXPECT_EQ(text(), "text");
}

TEST_F(FileTest, SavingOverAnExistingFileReplacesItOnlyOnceWritten) {
    write_bytes(path("mail.txt"), "old content");
    set_text("new");
    Save("mail.txt", IDYES);
    EXPECT_EQ(read_bytes(path("mail.txt")), "new");
}

// Saving never replaces what is not a regular file, and says why before asking anything.
TEST_F(FileTest, SaveRefusesTargetsThatAreNotWritableRegularFiles) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    mkdir(path("folder").c_str(), 0755);
    write_bytes(path("readonly.txt"), "old");
    chmod(path("readonly.txt").c_str(), 0444);
    const struct {
        const char* name;
        const char* message;
    } rows[] = {
        {"fifo", "Can't save to this file: it is not a regular file."},
        {"folder", "Can't save to this file: it is not a regular file."},
        {"readonly.txt", "Can't save to this file: it is read-only."},
    };
    set_text("new text");
    for (const auto& r : rows) {
        dialogs.shown.clear();
        dialogs.Answer(IDOK, path(r.name));
        frame()->RouteCommand(CM_SAVEFILE);
        const auto m = dialogs.Messages();
        ASSERT_EQ(m.size(), 1u) << r.name << ": no question is asked";
        EXPECT_EQ(m[0].text, r.message) << r.name;
        EXPECT_EQ(m[0].caption, "WARNING");
        EXPECT_EQ(m[0].style, 0x10u);
    }
    struct stat st {};
    ASSERT_EQ(stat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(read_bytes(path("readonly.txt")), "old");
}

// A window text of any length is saved whole, in either encoding.
TEST_F(FileTest, SaveWritesTheWholeTextOfALongWindow) {
    const auto [sjis, jis] = long_reply("the typed reply");
    const auto lf = [](std::string s) { return s.replace(s.find("\r\n"), 2, "\n"); };
    for (int answer : {IDYES, IDNO}) {
        ASSERT_NO_FATAL_FAILURE(Start());  // a fresh window: a text from no file
        ASSERT_TRUE(win()->LoadedFile().Name.empty());
        set_text(sjis);
        Save("long.txt", answer);
        EXPECT_EQ(read_bytes(path("long.txt")), lf(answer == IDYES ? sjis : jis));
    }
}

// A link that another user planted in a shared folder is not followed: the save says why
// before asking anything, and the file it points to is left alone.
TEST_F(FileTest, SaveRefusesAnotherUsersLinkInASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    write_bytes(path("secret"), "root's own text");
    mkdir(path("shared").c_str(), 01777);
    chmod(path("shared").c_str(), 01777);
    ASSERT_EQ(symlink(path("secret").c_str(), path("shared/notes.txt").c_str()), 0);
    ASSERT_EQ(lchown(path("shared/notes.txt").c_str(), 65534, 65534), 0);
    set_text("new text");
    dialogs.Answer(IDOK, path("shared/notes.txt"));
    frame()->RouteCommand(CM_SAVEFILE);
    const auto m = dialogs.Messages();
    ASSERT_EQ(m.size(), 1u) << "no question is asked";
    EXPECT_EQ(m[0].text,
              "Can't save to this file: it is reached through another user's symbolic link in a "
              "shared folder such as /tmp.");
    EXPECT_EQ(m[0].style, 0x10u);
    EXPECT_EQ(read_bytes(path("secret")), "root's own text");
}

}  // namespace
}  // namespace mavelo::test
