// What a desktop user expects of the window beside its commands: the opening size and the
// placement kept between runs, the stored font shown at start, the question before edited
// text is dropped at close.
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "platform/font.h"
#include "platform/settings.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

// A settings record (the default file's) with a font of this pixel height stored in it, or
// none when height is 0.
std::string prefs_with_font(int height, const char* face = "DejaVu Sans") {
    std::string rec = read_bytes(MAVELO_DEFAULT_PREFS);
    if (height != 0) {
        const auto h = static_cast<std::uint16_t>(-height);
        rec[10] = static_cast<char>(h & 0xFF);
        rec[11] = static_cast<char>(h >> 8);
        rec.replace(28, std::strlen(face), face);
    }
    return rec;
}

class DesktopTest : public WindowTest {
  public:
    // For the table of changes below.
    using WindowTest::dialogs;
    using WindowTest::frame;
    using WindowTest::path;
    using WindowTest::set_clipboard_bytes;
    using WindowTest::set_text;

    QPlainTextEdit* editor() const { return win()->Editor(); }
    // Types text into the editor as the keyboard would.
    void type(const char* text) {
        QTest::keyClicks(editor(), QString::fromLatin1(text));
        QApplication::processEvents();
    }
};

// A column is a digit's width: a line of 80 digits fits the first window without scrolling.
TEST_F(DesktopTest, FirstWindowShowsEightyColumnsAndThirtyLinesOfTheEditorsFont) {
    struct Case {
        int height;  // the stored font's pixel height; 0: none stored
        bool fits;   // whether 80 columns and 30 lines fit the screen
    } const cases[] = {{0, true}, {9, true}, {60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Each a first run: no placement kept from the one before.
        if (auto settings = platform::UserSettings()) settings->clear();
        write_bytes(prefs_path(), prefs_with_font(c.height));
        Start();
        const QFontMetrics fm(editor()->font());
        const qreal column = QFontMetricsF(editor()->font()).horizontalAdvance(QLatin1Char('0'));
        if (c.height) {
            EXPECT_EQ(editor()->font().pixelSize(), c.height);
        }
        const QSize view = editor()->viewport()->size();
        const QRect room = frame()->Frame()->screen()->availableGeometry();
        const QSize outer = frame()->Frame()->size();
        EXPECT_LE(outer.width(), room.width());
        EXPECT_LE(outer.height(), room.height());
        if (c.fits) {
            EXPECT_GE(view.width(), 80 * column);
            EXPECT_GE(view.height(), 30 * fm.lineSpacing());
            // Not much more than that either.
            EXPECT_LT(view.width(), 84 * column);
            EXPECT_LT(view.height(), 32 * fm.lineSpacing());
            set_text(std::string(80, '0') + "\r\n" + std::string(80, '8'));
            QApplication::processEvents();
            EXPECT_EQ(editor()->horizontalScrollBar()->maximum(), 0) << "80 digits fit";
            set_text(std::string(84, '0'));
            QApplication::processEvents();
            EXPECT_GT(editor()->horizontalScrollBar()->maximum(), 0) << "84 do not";
            set_text("");
            win()->SetModified(false);
        } else {
            EXPECT_LT(view.height(), 30 * fm.lineSpacing());
            EXPECT_GE(outer.height(), room.height() * 8 / 10) << "the screen's room is used";
        }
        EXPECT_TRUE(Close());
    }
}

// Without a stored font the editor shows the desktop's fixed-pitch font with Japanese glyphs
// of its own: every half-width character one column, every full-width character two, so that
// the columns of a Japanese mail line up (a Latin fixed-pitch font would take its kanji from a
// proportional fallback).
TEST_F(DesktopTest, WithoutAStoredFontTheEditorShowsAFixedPitchFontWithJapaneseGlyphs) {
    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    const QFont font = editor()->font();
    const QFontMetricsF fm(font);
    const qreal column = fm.horizontalAdvance(QLatin1Char('0'));
    const struct {
        const char16_t* text;
        int columns;
    } rows[] = {
        {u"0", 1},
        {u"i", 1},
        {u"W", 1},
        {u"\uFF71", 1},               // ｱ
        {u"\u3042", 2},               // あ
        {u"\u6F22\u5B57", 4},         // 漢字
        {u"\u4F1A\u8B70 at 10", 10},  // 会議 at 10
    };
    for (const auto& r : rows) {
        const QString text = QString::fromStdU16String(r.text);
        EXPECT_NEAR(fm.horizontalAdvance(text), r.columns * column, 0.01 * r.columns * column)
            << text.toStdString();
    }
    const QRawFont raw = QRawFont::fromFont(font);
    EXPECT_TRUE(raw.supportsCharacter(0x6F22u)) << "kanji are the font's own, not a fallback's";
    EXPECT_TRUE(raw.supportsCharacter(0x3042u));
    EXPECT_EQ(win()->FontSetValue(), 0);
    EXPECT_TRUE(Close());
}

TEST_F(DesktopTest, SizeAndPlaceAreKeptBetweenRunsOutsideTheSettingsRecord) {
    const std::string rec = prefs_with_font(0);
    write_bytes(prefs_path(), rec);
    Start();
    QWidget* w = frame()->Frame();
    w->resize(431, 287);
    w->move(37, 29);
    QApplication::processEvents();
    const QRect placed = w->geometry();
    EXPECT_TRUE(Close());
    EXPECT_EQ(read_bytes(prefs_path()), rec) << "the 110-byte record is unchanged";

    Start();
    EXPECT_EQ(frame()->Frame()->geometry(), placed);
    EXPECT_TRUE(Close());
}

TEST_F(DesktopTest, StoredFontIsAppliedAtStartAndAFileWithoutOneKeepsTheDefault) {
    write_bytes(prefs_path(), prefs_with_font(23, "DejaVu Serif"));
    Start();
    EXPECT_EQ(editor()->font().pixelSize(), 23);
    EXPECT_EQ(QFontInfo(editor()->font()).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(win()->FontSetValue(), 0) << "no font was chosen in this run";
    EXPECT_TRUE(Close());

    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    EXPECT_EQ(editor()->font(), platform::JapaneseFixedFont());
    EXPECT_TRUE(Close());
}

TEST_F(DesktopTest, UnchangedTextClosesWithoutAQuestion) {
    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    EXPECT_TRUE(Close());
    EXPECT_TRUE(dialogs.shown.empty());
}

// How the text last changed, and whether a close asks about it.
struct ChangeRow {
    const char* name;
    std::function<void(DesktopTest&)> change;
    bool asks;
};

void PrintTo(const ChangeRow& r, std::ostream* os) {
    *os << r.name;
}

class CloseQuestion : public DesktopTest, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(CloseQuestion, AsksOnlyAboutTextChangedSinceItWasLastKept) {
    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    GetParam().change(*this);
    dialogs.shown.clear();
    if (!GetParam().asks) {
        EXPECT_TRUE(Close());
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
        return;
    }
    dialogs.Answer(IDCANCEL);
    EXPECT_FALSE(Close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, kSaveChangesText);
    EXPECT_EQ(dialogs.shown[0].caption, kAppName);
    EXPECT_EQ(dialogs.shown[0].style, platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    EXPECT_TRUE(frame()->Frame()->isVisible());
    dialogs.Answer(IDNO);
    EXPECT_TRUE(Close());
}

const ChangeRow kChanges[] = {
    {"Typed", [](DesktopTest& t) { t.type("hello"); }, true},
    {"TypedAfterALoad",
     [](DesktopTest& t) {
         write_bytes(t.path("in.txt"), "loaded\r\n");
         t.dialogs.Answer(IDOK, t.path("in.txt"));
         t.frame()->RouteCommand(CM_LOADFILE);
         t.type("x");
     },
     true},
    {"Quoted",
     [](DesktopTest& t) {
         t.set_text("line");
         t.frame()->RouteCommand(CM_SJISCOPY);
         t.frame()->RouteCommand(CM_QUOTE);
     },
     true},
    {"Loaded",
     [](DesktopTest& t) {
         t.type("typed first");
         write_bytes(t.path("in.txt"), "loaded\r\n");
         t.dialogs.Answer(IDOK, t.path("in.txt"));
         t.frame()->RouteCommand(CM_LOADFILE);
     },
     false},
    {"TranslatedFromTheClipboard",
     [](DesktopTest& t) {
         t.type("typed first");
         t.set_clipboard_bytes("\x1b$B0!\x1b(B");
         t.frame()->RouteCommand(CM_TRANSCLIP);
     },
     false},
    {"TranslatedInTheWindow",
     [](DesktopTest& t) {
         t.type("typed first");
         t.frame()->RouteCommand(CM_TRANSWINDOW);
     },
     false},
    {"CopiedAsShiftJis",
     [](DesktopTest& t) {
         t.type("typed");
         t.frame()->RouteCommand(CM_SJISCOPY);
     },
     false},
    {"CopiedAsJis",
     [](DesktopTest& t) {
         t.type("typed");
         t.frame()->RouteCommand(CM_JISCOPY);
     },
     false},
    {"Saved",
     [](DesktopTest& t) {
         t.type("typed");
         t.dialogs.Answer(IDOK, t.path("out.txt"));
         t.dialogs.Answer(IDYES);  // Shift-JIS
         t.frame()->RouteCommand(CM_SAVEFILE);
     },
     false},
    {"UndoneBackToTheLoadedText",
     [](DesktopTest& t) {
         write_bytes(t.path("in.txt"), "loaded\r\n");
         t.dialogs.Answer(IDOK, t.path("in.txt"));
         t.frame()->RouteCommand(CM_LOADFILE);
         t.type("x");
         t.frame()->RouteCommand(platform::CM_EDITUNDO);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, CloseQuestion, ::testing::ValuesIn(kChanges),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DesktopTest, YesSavesBeforeClosingAndAFailedOrCancelledSaveKeepsTheWindowOpen) {
    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    type("keep me");

    // Yes, then the save dialog is cancelled: the window stays, nothing is written.
    dialogs.Answer(IDYES);
    dialogs.Answer(IDCANCEL);
    EXPECT_FALSE(Close());
    // Yes, then a save into a folder that does not exist fails with its message.
    dialogs.Answer(IDYES);
    dialogs.Answer(IDOK, path("no/such/folder/out.txt"));
    EXPECT_FALSE(Close());
    EXPECT_EQ(dialogs.shown.back().text, "Can't create this file.");
    EXPECT_TRUE(frame()->Frame()->isVisible());
    const std::string before_close = read_bytes(prefs_path());

    // Yes and a save that works: the file holds the text and the window closes.
    dialogs.Answer(IDYES);
    dialogs.Answer(IDOK, path("out.txt"));
    dialogs.Answer(IDYES);  // Shift-JIS
    EXPECT_TRUE(Close());
    EXPECT_EQ(read_bytes(path("out.txt")), "keep me");
    EXPECT_TRUE(dialogs.AllAnswered());
    EXPECT_EQ(read_bytes(prefs_path()), before_close) << "settings written once, at the close";
}

}  // namespace
}  // namespace mavelo::test
