// What a desktop user expects of the window beside its commands: the opening size and the
// placement kept between runs, the stored font shown at start.
#include <QPlainTextEdit>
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

TEST_F(DesktopTest, FirstWindowShowsEightyColumnsAndThirtyLinesOfTheEditorsFont) {
    struct Case {
        int height;  // the stored font's pixel height; 0: the platform's default font
        bool fits;   // whether 80 columns and 30 lines fit the screen
    } const cases[] = {{0, true}, {9, true}, {60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // Each a first run: no placement kept from the one before.
        if (auto settings = platform::UserSettings()) settings->clear();
        write_bytes(prefs_path(), prefs_with_font(c.height));
        Start();
        const QFontMetrics fm(editor()->font());
        if (c.height) {
            EXPECT_EQ(editor()->font().pixelSize(), c.height);
        }
        const QSize view = editor()->viewport()->size();
        const QRect room = frame()->Frame()->screen()->availableGeometry();
        const QSize outer = frame()->Frame()->size();
        EXPECT_LE(outer.width(), room.width());
        EXPECT_LE(outer.height(), room.height());
        if (c.fits) {
            EXPECT_GE(view.width(), 80 * fm.averageCharWidth());
            EXPECT_GE(view.height(), 30 * fm.lineSpacing());
            // Not much more than that either.
            EXPECT_LT(view.width(), 84 * fm.averageCharWidth());
            EXPECT_LT(view.height(), 32 * fm.lineSpacing());
        } else {
            EXPECT_LT(view.height(), 30 * fm.lineSpacing());
            EXPECT_GE(outer.height(), room.height() * 8 / 10) << "the screen's room is used";
        }
        EXPECT_TRUE(Close());
    }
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
    EXPECT_EQ(win()->FontSet, 0) << "no font was chosen in this run";
    EXPECT_TRUE(Close());

    write_bytes(prefs_path(), prefs_with_font(0));
    Start();
    EXPECT_EQ(editor()->font(), QApplication::font(editor()));
    EXPECT_TRUE(Close());
}

}  // namespace
}  // namespace mavelo::test
