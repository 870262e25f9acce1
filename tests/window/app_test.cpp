// The application shell: start-up with and without settings, the settings record, the
// Translate menu's switches, the detection report, the manual prefix, the menu and the
// accelerators.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "engine/detect.h"
#include "platform/translations.h"
#include "resources/resources.h"

#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDCANCEL;
using platform::IDOK;

// A stored settings record with recognisable values in every field.
std::string sample_prefs() {
    std::string rec(110, '\0');
    auto put = [&](std::size_t at, std::initializer_list<int> bytes) {
        for (int b : bytes) rec[at++] = static_cast<char>(b);
    };
    put(0, {0x41, 0x01, 0x01, 0x00});   // Flags: screen fonts, effects, existing, init-to-logfont
    put(4, {0x02, 0x00, 0x00, 0x00});   // Error
    put(8, {0x34, 0x12});               // DC
    put(10, {0xF2, 0xFF});              // lfHeight -14
    put(18, {0x90, 0x01});              // lfWeight 400
    put(23, {0x80});                    // lfCharSet
    put(28, {'M', 'o', 'n', 'o'});      // lfFaceName
    put(60, {0x64, 0x00});              // PointSize 10.0
    put(62, {0x00, 0x00, 0xFF, 0x00});  // Color
    put(66, {0x78, 0x56, 0x34, 0x12});  // Style
    put(70, {0x00, 0x20});              // FontType
    put(76, {0x00, 0x00});              // AutoDetect off
    put(78, {0x01, 0x00});              // ReportFlag on
    put(80, {'|', ' '});                // QuoteStr
    put(100, {'?'});                    // escstr
    return rec;
}

TEST_F(WindowTest, StartWithoutSettingsWarnsAndUsesDefaults) {
    Start();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Couldn't open Mavelo1.prf.  Default settings will be used.");
    EXPECT_EQ(dialogs.shown[0].caption, "WARNING");
    EXPECT_EQ(dialogs.shown[0].style, 0x10u);
    EXPECT_STREQ(win()->Settings().QuoteStr, "> ");
    EXPECT_EQ(win()->Workspace().escstr[0], 0);
    EXPECT_EQ(win()->Settings().AutoDetect, 1);
    EXPECT_EQ(win()->Settings().ReportFlag, 1);
    EXPECT_EQ(win()->Settings().FontData.Flags, 0x00010101u);
    EXPECT_EQ(win()->Settings().FontData.FontType, 0x2000);
    EXPECT_TRUE(frame()->IsMenuItemChecked(CM_AUTOMODE));
    EXPECT_TRUE(frame()->IsMenuItemChecked(CM_REPORTESC));
    EXPECT_FALSE(frame()->IsCommandEnabled(CM_MANUALMODE));
    EXPECT_EQ(text(), "");
    // The program never creates the file.
    EXPECT_TRUE(Close());
    EXPECT_FALSE(exists(prefs_path()));
}

TEST_F(WindowTest, StartWithSettingsReadsEveryFieldAndWritesTheRecordBack) {
    const std::string rec = sample_prefs();
    write_bytes(prefs_path(), rec);
    Start();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_STREQ(win()->Settings().QuoteStr, "| ");
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "?");
    EXPECT_EQ(win()->Settings().AutoDetect, 0);
    EXPECT_EQ(win()->Settings().ReportFlag, 1);
    EXPECT_EQ(win()->Settings().FontData.Flags, 0x00010141u);
    EXPECT_EQ(win()->Settings().FontData.DC, 0x1234);
    EXPECT_EQ(win()->Settings().FontData.LogFont.lfHeight, -14);
    EXPECT_STREQ(win()->Settings().FontData.LogFont.lfFaceName, "Mono");
    EXPECT_EQ(win()->Settings().FontData.PointSize, 100);
    EXPECT_EQ(win()->Settings().FontData.Color, 0x00FF0000u);
    EXPECT_EQ(win()->Settings().FontData.Style, 0x12345678u);
    EXPECT_FALSE(frame()->IsMenuItemChecked(CM_AUTOMODE));
    EXPECT_TRUE(frame()->IsMenuItemChecked(CM_REPORTESC));
    EXPECT_TRUE(frame()->IsCommandEnabled(CM_MANUALMODE));
    // Settings are written only at close, byte for byte when nothing changed.
    EXPECT_EQ(read_bytes(prefs_path()), rec);
    EXPECT_TRUE(Close());
    EXPECT_EQ(read_bytes(prefs_path()), rec);
}

TEST_F(WindowTest, ChangedSettingsReachTheFileAtCloseOnlyAndTrailingBytesStay) {
    std::string rec = sample_prefs() + "TRAILING";
    write_bytes(prefs_path(), rec);
    Start();
    frame()->RouteCommand(CM_AUTOMODE);   // on
    frame()->RouteCommand(CM_REPORTESC);  // off
    std::strcpy(win()->Settings().QuoteStr, ">> ");
    EXPECT_EQ(read_bytes(prefs_path()), rec);
    EXPECT_TRUE(Close());
    rec[76] = 1;
    rec[78] = 0;
    rec.replace(80, 4, std::string(">> \0", 4));
    EXPECT_EQ(read_bytes(prefs_path()), rec);
    // A second close request writes nothing more.
    write_bytes(prefs_path(), "changed");
    win()->CanClose();
    EXPECT_EQ(read_bytes(prefs_path()), "changed");
}

// Two windows started in the same folder read the same record. Each writes back at close only
// the fields it changed, so the one that closes last keeps what the other wrote; a field both
// changed holds the last one's value.
TEST_F(WindowTest, TwoWindowsInOneFolderKeepEachOthersChangedSettings) {
    const std::string rec = sample_prefs() + "TRAILING";
    write_bytes(prefs_path(), rec);
    Start();
    TestApp second;
    second.Start();
    ASSERT_NE(second.GetMainWindow(), nullptr);
    auto* other = static_cast<TMaveloWin*>(second.GetMainWindow()->GetClientWindow());
    EXPECT_TRUE(dialogs.shown.empty());

    // This window: automatic configuration on, a quotation string.
    frame()->RouteCommand(CM_AUTOMODE);
    std::strcpy(win()->Settings().QuoteStr, ">> ");
    // The other: a font, reporting off, a prefix, and a quotation string of its own.
    dialogs.AnswerFont([](platform::TChooseFontDialog::TData& d) {
        d.LogFont = platform::LOGFONT{};
        d.LogFont.lfHeight = -25;
        std::strcpy(d.LogFont.lfFaceName, "DejaVu Serif");
        d.PointSize = 190;
    });
    second.GetMainWindow()->RouteCommand(CM_TEXTATTR);
    second.GetMainWindow()->RouteCommand(CM_REPORTESC);
    std::strcpy(reinterpret_cast<char*>(other->Workspace().escstr), "^[");
    std::strcpy(other->Settings().QuoteStr, "# ");

    EXPECT_TRUE(second.GetMainWindow()->Frame()->close());
    QApplication::processEvents();
    std::string expected = rec;
    other->Settings().FontData.Write(reinterpret_cast<unsigned char*>(expected.data()));
    expected[78] = 0;
    expected.replace(80, 3, std::string("# \0", 3));
    expected.replace(100, 3, std::string("^[\0", 3));
    EXPECT_EQ(read_bytes(prefs_path()), expected);

    EXPECT_TRUE(Close());
    expected[76] = 1;
    expected.replace(80, 4, std::string(">> \0", 4));
    EXPECT_EQ(read_bytes(prefs_path()), expected);
}

// Whether the thread tid of this process is waiting in the system call nr.
bool waiting_in(long tid, long nr) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return f >> number && number == nr;
}

// Windows that close at the same moment, as at the end of a session, take turns: a close waits
// while another window writes the record, then writes its own changes over that one's.
TEST_F(WindowTest, ClosingWindowWaitsForAnotherWritingTheRecord) {
    std::string rec = sample_prefs();
    write_bytes(prefs_path(), rec);
    Start();
    frame()->RouteCommand(CM_AUTOMODE);  // on
    // The other window, half way through its close, holds the file.
    const int other = open(prefs_path().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    const long tid = syscall(SYS_gettid);
    bool waited = false;
    std::thread finish([&] {
        // Once this window's close waits, the other writes its change (reporting off) and lets
        // go; after ten seconds without a wait it does so all the same, and the test fails.
        for (int k = 0; k < 10000 && !waiting_in(tid, SYS_flock); ++k) usleep(1000);
        waited = waiting_in(tid, SYS_flock);
        const char off[2] = {0, 0};
        if (pwrite(other, off, 2, 78) != 2) ADD_FAILURE() << "the other window's write failed";
        close(other);
    });
    EXPECT_TRUE(Close());
    finish.join();
    EXPECT_TRUE(waited) << "the close did not wait for the other window";
    rec[76] = 1;
    rec[78] = 0;
    EXPECT_EQ(read_bytes(prefs_path()), rec);
}

TEST_F(WindowTest, ShortSettingsFileKeepsDefaultsBeyondItsEndAndGrowsTo110Bytes) {
    std::string rec = sample_prefs().substr(0, 90);  // ends inside QuoteStr
    rec[80] = 'x';
    for (std::size_t k = 81; k < 90; ++k) rec[k] = 'y';
    write_bytes(prefs_path(), rec);
    Start();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(win()->Settings().AutoDetect, 0);
    EXPECT_EQ(std::string(win()->Settings().QuoteStr), "xyyyyyyyyy");
    EXPECT_EQ(win()->Workspace().escstr[0], 0) << "escstr beyond the end keeps its default";
    EXPECT_TRUE(Close());
    const std::string written = read_bytes(prefs_path());
    ASSERT_EQ(written.size(), 110u);
    EXPECT_EQ(written.substr(0, 90), rec);
}

TEST_F(WindowTest, UnterminatedStringsInTheFileAreCutWithinTheirWidths) {
    std::string rec = sample_prefs();
    for (std::size_t k = 80; k < 110; ++k) rec[k] = 'q';
    write_bytes(prefs_path(), rec);
    Start();
    EXPECT_EQ(std::strlen(win()->Settings().QuoteStr), 19u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(win()->Workspace().escstr)), 9u);
}

TEST_F(WindowTest, BytesAfterTheStringsNulsAreWrittenBackAsTheyWere) {
    std::string rec = sample_prefs();
    rec.replace(80, 20, std::string("> \0leftover bytes!!!", 20));  // byte 99 is '!'
    rec.replace(100, 10, std::string("?\0oldprefx", 10));           // byte 109 is 'x'
    write_bytes(prefs_path(), rec);
    Start();
    EXPECT_STREQ(win()->Settings().QuoteStr, "> ");
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "?");
    EXPECT_TRUE(Close());
    EXPECT_EQ(read_bytes(prefs_path()), rec);
}

// While it lives the process acts as the user nobody, whom file permissions stop, when it runs
// as root, whom they do not; the scratch folder may then be searched by other users.
class AsNobody {
  public:
    explicit AsNobody(const std::string& folder) {
        if (geteuid() != 0) return;
        const passwd* pw = getpwnam("nobody");
        const uid_t nobody = pw ? pw->pw_uid : 65534;
        chmod(folder.c_str(), 0711);
        dropped_ = seteuid(nobody) == 0;
        if (!dropped_) ADD_FAILURE() << "cannot act as the user nobody: " << std::strerror(errno);
    }
    ~AsNobody() {
        if (dropped_ && seteuid(0) != 0) {
            std::perror("cannot act as root again");
            std::abort();
        }
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

  private:
    bool dropped_ = false;
};

class SettingsFileDenied : public WindowTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(SettingsFileDenied, IsTreatedAsMissingAndKeptAsItWas) {
    const std::string rec = sample_prefs();
    write_bytes(prefs_path(), rec);
    chmod(prefs_path().c_str(), GetParam());
    {
        AsNobody user(path(""));
        ASSERT_NE(faccessat(AT_FDCWD, prefs_path().c_str(), R_OK | W_OK, AT_EACCESS), 0)
            << "the file may be opened for reading and writing all the same";
        Start();
    }
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Couldn't open Mavelo1.prf.  Default settings will be used.");
    EXPECT_EQ(dialogs.shown[0].caption, "WARNING");
    EXPECT_STREQ(win()->Settings().QuoteStr, "> ");
    EXPECT_EQ(win()->Settings().AutoDetect, 1);
    frame()->RouteCommand(CM_REPORTESC);  // a change that has nowhere to go
    EXPECT_TRUE(Close());
    chmod(prefs_path().c_str(), 0644);  // readable to the test whoever runs it
    EXPECT_EQ(read_bytes(prefs_path()), rec);
}

// Read-only, and writable but not readable: the file must be opened for both.
INSTANTIATE_TEST_SUITE_P(Modes, SettingsFileDenied, ::testing::Values(0444, 0222),
                         [](const auto& mode) {
                             return mode.param == 0444 ? "ReadOnly" : "WriteOnly";
                         });

// What is not a regular file is treated as missing: a folder cannot be opened, and a FIFO,
// which would hang the start before the window appears, is not waited on.
TEST_F(WindowTest, SettingsPathThatIsNoRegularFileIsTreatedAsMissing) {
    for (const char* kind : {"folder", "fifo"}) {
        if (std::string(kind) == "folder")
            ASSERT_EQ(mkdir(prefs_path().c_str(), 0755), 0);
        else
            ASSERT_EQ(mkfifo(prefs_path().c_str(), 0600), 0);
        dialogs.shown.clear();
        Start();
        ASSERT_EQ(dialogs.shown.size(), 1u) << kind;
        EXPECT_EQ(dialogs.shown[0].text,
                  "Couldn't open Mavelo1.prf.  Default settings will be used.");
        EXPECT_EQ(win()->Settings().AutoDetect, 1);
        EXPECT_TRUE(Close());
        std::system(("rm -rf '" + prefs_path() + "'").c_str());
    }
}

TEST_F(WindowTest, TranslateMenuSwitchesTwiceReturnToWhereTheyWere) {
    Start();
    struct Row {
        int id;
        std::int16_t TPrefs::*field;
    } rows[] = {{CM_AUTOMODE, &TPrefs::AutoDetect}, {CM_REPORTESC, &TPrefs::ReportFlag}};
    for (const Row& r : rows) {
        const std::int16_t before = win()->Settings().*r.field;
        frame()->RouteCommand(r.id);
        EXPECT_EQ(win()->Settings().*r.field, before ? 0 : 1);
        EXPECT_EQ(frame()->IsMenuItemChecked(r.id), !before);
        frame()->RouteCommand(r.id);
        EXPECT_EQ(win()->Settings().*r.field, before);
        EXPECT_EQ(frame()->IsMenuItemChecked(r.id), before != 0);
    }
    // Configure manually is enabled exactly while automatic configuration is off.
    frame()->RouteCommand(CM_AUTOMODE);
    EXPECT_TRUE(frame()->IsCommandEnabled(CM_MANUALMODE));
    frame()->RouteCommand(CM_AUTOMODE);
    EXPECT_FALSE(frame()->IsCommandEnabled(CM_MANUALMODE));
}

struct ReportRow {
    const char* name;
    const char* jis;     // the window's text before Translate window
    const char* report;  // the report box's text
};

void PrintTo(const ReportRow& r, std::ostream* os) {
    *os << r.name;
}

class ReportTest : public StartedWindowTest, public ::testing::WithParamInterface<ReportRow> {};

TEST_P(ReportTest, TranslateWindowReportsWhatDetectionFound) {
    set_text(GetParam().jis);
    frame()->RouteCommand(CM_TRANSWINDOW);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, GetParam().report);
    EXPECT_EQ(dialogs.shown[0].caption, "ESC Detection Report");
    EXPECT_EQ(dialogs.shown[0].style, 0x40u);
}

const ReportRow kReportRows[] = {
    {"Intact", "\x1b$B0!\x1b(B", "ESC is in tact."},
    {"QuestionMark", "?$B0!?(B", "ESC has been changed to: ?"},
    {"Deleted", "$B0!(B", "ESC has been changed to: "},
    {"EscThenByte", "\x1b?$B0!\x1b?(B", "ESC is in tact."},
    {"NothingFound", "Hello", "Couldn't detect ESC."},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, ReportTest, ::testing::ValuesIn(kReportRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WindowTest, NoReportWhenReportingOrAutomaticConfigurationIsOff) {
    Start();
    for (int off : {CM_REPORTESC, CM_AUTOMODE}) {
        dialogs.shown.clear();
        frame()->RouteCommand(off);
        set_text("\x1b$B0!\x1b(B");
        frame()->RouteCommand(CM_TRANSWINDOW);
        EXPECT_TRUE(dialogs.shown.empty()) << off;
        frame()->RouteCommand(off);
    }
}

TEST_F(WindowTest, ManualPrefixDialogShowsThePrefixAndKeepsItOnCancel) {
    write_bytes(prefs_path(), sample_prefs());  // automatic configuration off, prefix "?"
    Start();
    dialogs.Answer(IDCANCEL);
    frame()->RouteCommand(CM_MANUALMODE);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Shown::Input);
    EXPECT_EQ(dialogs.shown[0].caption, "ESC String");
    EXPECT_EQ(dialogs.shown[0].text, "Input ESC string:");
    EXPECT_EQ(dialogs.shown[0].initial, "?");
    EXPECT_EQ(dialogs.shown[0].max_bytes, 9);
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "?");

    dialogs.Answer(IDOK, "^[");
    frame()->RouteCommand(CM_MANUALMODE);
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "^[");
    // The typed prefix decodes while automatic configuration stays off.
    set_text("^[$B0!^[(B");
    frame()->RouteCommand(CM_TRANSWINDOW);
    EXPECT_EQ(text(), "\x88\x9f");

    dialogs.Answer(IDOK, "");
    frame()->RouteCommand(CM_MANUALMODE);
    EXPECT_EQ(win()->Workspace().escstr[0], 0) << "an empty entry sets the empty prefix";
    // The field is given the prefix's whole room, 9 bytes: an entry that fills it is taken
    // whole, its NUL in the last byte.
    dialogs.Answer(IDOK, "01234567\x1b");
    frame()->RouteCommand(CM_MANUALMODE);
    EXPECT_EQ(dialogs.shown.back().max_bytes, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(win()->Workspace().escstr),
                          sizeof win()->Workspace().escstr),
              std::string("01234567\x1b\0", 10));
}

// The labels of a popup, in order, with separators as "-".
std::vector<std::string> labels(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

TEST_F(WindowTest, MenuBarHoldsThePopupsInOrderWithHelpAtTheRightEnd) {
    Start();
    QMenuBar* bar = frame()->Frame()->menuBar();
    std::vector<std::string> titles;
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Search", "&Translate", "&Quote",
                                                "Text &attributes"}));
    auto* right = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(right->actions().size(), 1);
    EXPECT_EQ(right->actions()[0]->text().toStdString(), "&Help");

    const auto popups = frame()->Popups();
    ASSERT_EQ(popups.size(), 6u);
    using L = std::vector<std::string>;
    EXPECT_EQ(labels(popups[0]),
              (L{"&Load text file...\tCtrl+O", "Load and &translate file...", "-", "Sa&ve\tCtrl+S",
                 "&Save to a file...\tCtrl+Shift+S", "-", "&JIS copy to the clipboard",
                 "SJIS &copy to the clipboard", "-", "&Exit\tCtrl+Q"}));
    EXPECT_EQ(labels(popups[1]),
              (L{"D&elete CR/LF", "Delete leading &spaces", "-", "&Undo\tCtrl+Z", "-",
                 "&Cut\tCtrl+X", "C&opy\tCtrl+C", "&Paste\tCtrl+V", "&Delete\tDel",
                 "C&lear All\tCtrl+Del", "Select &All\tCtrl+A"}));
    EXPECT_EQ(labels(popups[2]), (L{"&Find...\tCtrl+F", "&Replace...\tCtrl+H", "&Next\tF3"}));
    EXPECT_EQ(labels(popups[3]),
              (L{"&Configure automatically", "Configure &manually...", "-", "&Report on ESC", "-",
                 "&Translate clipboard\tAlt-T", "Translate &on clipboard\tAlt-O",
                 "Translate &window\tAlt-W", "Translate m&ail", "-", "Chec&k before sending",
                 "&Strict ISO-2022-JP"}));
    EXPECT_EQ(labels(popups[4]),
              (L{"&Set quotation string...", "-", "&Quote\tAlt-[", "&Unquote\tAlt-]"}));
    EXPECT_EQ(labels(popups[5]), (L{"&About Mavelo..."}));
    EXPECT_EQ(frame()->Frame()->windowTitle().toStdString(), "Mavelo/WIN Version 1.0");
    // The icon renders, not merely names a file.
    EXPECT_FALSE(frame()->Frame()->windowIcon().pixmap(48, 48).isNull());
}

// The menu letters of a popup's items, small, in order ('&&' is no letter).
std::string menu_letters(QMenu* menu) {
    std::string out;
    for (QAction* a : menu->actions()) {
        const QString t = a->text();
        for (qsizetype k = t.indexOf(QLatin1Char('&')); k >= 0 && k + 1 < t.size();
             k = t.indexOf(QLatin1Char('&'), k + 2)) {
            if (t[k + 1] == QLatin1Char('&')) continue;
            out += static_cast<char>(t[k + 1].toLower().toLatin1());
            break;
        }
    }
    return out;
}

// A letter that two items of a popup share moves between them instead of running one: every
// item has a letter of its own, in English and in Japanese.
TEST_F(WindowTest, EachItemOfAPopupHasAMenuLetterOfItsOwn) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        if (japanese) {
            ASSERT_TRUE(platform::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan),
                                                      QStringLiteral("mavelo"),
                                                      {QStringLiteral(MAVELO_BUILD_TRANSLATIONS)}));
        }
        Start();
        for (QMenu* popup : frame()->Popups()) {
            const std::string letters = menu_letters(popup);
            std::string seen;
            for (char c : letters) {
                EXPECT_EQ(seen.find(c), std::string::npos)
                    << "'" << c << "' twice in " << popup->title().toStdString();
                seen += c;
            }
            int items = 0;
            for (QAction* a : popup->actions()) items += a->isSeparator() ? 0 : 1;
            EXPECT_EQ(static_cast<int>(letters.size()), items) << popup->title().toStdString();
        }
        EXPECT_TRUE(Close());
    }
    platform::RemoveTranslations();
}

TEST_F(WindowTest, OpeningThePopupAsksTheEnablers) {
    Start();
    QMenu* translate = frame()->Popups()[3];
    QAction* manual = frame()->MenuItems(CM_MANUALMODE).at(0);
    emit translate->aboutToShow();
    EXPECT_FALSE(manual->isEnabled());
    frame()->RouteCommand(CM_AUTOMODE);
    emit translate->aboutToShow();
    EXPECT_TRUE(manual->isEnabled());
    // The edit commands follow the control's state.
    QMenu* edit = frame()->Popups()[1];
    emit edit->aboutToShow();
    EXPECT_FALSE(frame()->MenuItems(platform::CM_EDITCUT).at(0)->isEnabled());
    set_text("abc");
    win()->SetSelection(0, 2);
    emit edit->aboutToShow();
    EXPECT_TRUE(frame()->MenuItems(platform::CM_EDITCUT).at(0)->isEnabled());
    EXPECT_TRUE(frame()->MenuItems(platform::CM_EDITCLEAR).at(0)->isEnabled());
}

}  // namespace
}  // namespace mavelo::test
