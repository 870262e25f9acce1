// The display font command, the font record's mapping onto Qt fonts, and the About box.
#include <QFontInfo>
#include <QPlainTextEdit>

#include "platform/font.h"
#include "platform/text.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::LOGFONT;

// The fixture adds nothing of its own; it gives the window tests their own suite name. They queue
// an answer in dialogs, route a menu command through the frame, then check what the window and
// dialogs.shown hold. The record and mapping tests need no window and use plain TEST.
class FontTest : public StartedWindowTest {};

// Plays the user's choice by filling the dialog's record. LogFont is cleared first so that nothing
// from an earlier choice remains in it. Flags is left alone, so whatever bits a test finds there
// were not put in by this answer. PointSize in tenths of a point gives 23 pt, which at 96 dpi is
// 30.67 pixels and agrees with the height of 31.
void choose_big_underlined(platform::TChooseFontDialog::TData& d) {
    d.LogFont = LOGFONT{};
    d.LogFont.lfHeight = -31;
    d.LogFont.lfWeight = 700;
    d.LogFont.lfUnderline = 1;
    d.LogFont.lfStrikeOut = 1;
    std::strcpy(d.LogFont.lfFaceName, "DejaVu Sans");
    d.PointSize = 230;
    d.Color = 0x000000FF;
}

TEST_F(FontTest, ChosenFontIsAppliedAtOnceAndTheSecondDialogStartsFromIt) {
    const QFont before = win()->Editor()->font();
    dialogs.AnswerFont(choose_big_underlined);
    frame()->RouteCommand(CM_TEXTATTR);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Shown::Font);
    EXPECT_EQ(dialogs.shown[0].flags & platform::CF_INITTOLOGFONTSTRUCT, 0u)
        << "first dialog: nothing preselected";
    const QFont now = win()->Editor()->font();
    // A negative lfHeight is the character height in pixels, so -31 becomes a pixel size of 31.
    EXPECT_EQ(now.pixelSize(), 31);
    EXPECT_TRUE(now.underline());
    EXPECT_TRUE(now.strikeOut());
    EXPECT_EQ(now.weight(), QFont::Bold);
    EXPECT_NE(now, before);
    EXPECT_EQ(win()->FontSetValue(), 1);
    // The colour is kept in the record but the text keeps the window's text colour.
    EXPECT_EQ(win()->Settings().FontData.Color, 0x000000FFu);
    EXPECT_EQ(win()->Editor()->palette().color(QPalette::Text), QPalette().color(QPalette::Text));

    // Cancelling the second dialog keeps the font; the bit 0x40 was set all the same.
    dialogs.AnswerFailure(0);
    frame()->RouteCommand(CM_TEXTATTR);
    // The list is not cleared between the two commands, so index 1 is the second dialog.
    EXPECT_NE(dialogs.shown[1].flags & platform::CF_INITTOLOGFONTSTRUCT, 0u);
    EXPECT_EQ(win()->Editor()->font(), now);
    EXPECT_EQ(win()->Settings().FontData.Error, 0u);
}

TEST_F(FontTest, ChosenFontRecordReachesTheSettingsFile) {
    dialogs.AnswerFont(choose_big_underlined);
    frame()->RouteCommand(CM_TEXTATTR);
    dialogs.AnswerFailure(0);
    frame()->RouteCommand(CM_TEXTATTR);
    // Keep the settings this time: give the run a file to write into.
    write_bytes(prefs_path(), std::string(110, '\0'));
    // Loads the all-zero file just written, so the choice made next is the one the checks below
    // look for in the file.
    win()->LoadPrefs();
    dialogs.AnswerFont(choose_big_underlined);
    frame()->RouteCommand(CM_TEXTATTR);
    EXPECT_TRUE(Close());
    const std::string rec = read_bytes(prefs_path());
    ASSERT_EQ(rec.size(), 110u);
    platform::TChooseFontDialog::TData stored;
    // The font record is read from the very start of the 110 bytes.
    stored.Read(reinterpret_cast<const unsigned char*>(rec.data()));
    EXPECT_EQ(stored.LogFont.lfHeight, -31);
    EXPECT_STREQ(stored.LogFont.lfFaceName, "DejaVu Sans");
    EXPECT_EQ(stored.PointSize, 230);
    // choose_big_underlined never sets this bit, so finding it shows that the program's own flags
    // are stored with the choice.
    EXPECT_NE(stored.Flags & platform::CF_ENABLEHOOK, 0u);
}

TEST(FontRecord, SeventySixBytesReadAndWrittenUnchanged) {
    unsigned char bytes[76];
    // The values wrap at 256 yet all 76 differ, so a shifted or swapped field shows up. None is
    // zero either: the face name has no terminator here, and the round trip holds only if its
    // whole array is copied.
    for (int k = 0; k < 76; ++k) bytes[k] = static_cast<unsigned char>(k * 7 + 3);
    platform::TChooseFontDialog::TData d;
    d.Read(bytes);
    // Bytes 0 to 3 are 03 0A 11 18, read little-endian.
    EXPECT_EQ(d.Flags, 0x18110A03u);
    EXPECT_EQ(d.LogFont.lfHeight, 0x5049);  // bytes 10 and 11, little-endian
    EXPECT_EQ(d.LogFont.lfFaceName[0], static_cast<char>(28 * 7 + 3));
    EXPECT_EQ(d.SizeMax, 0x1009);  // bytes 74 and 75
    unsigned char back[76];
    d.Write(back);
    EXPECT_EQ(std::memcmp(bytes, back, 76), 0);
}

TEST(FontMapping, QtFontToRecordAndBack) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(17);
    f.setItalic(true);
    f.setWeight(QFont::DemiBold);
    const LOGFONT lf = platform::logfont_from_qfont(f, 96);
    EXPECT_EQ(lf.lfHeight, -17);
    EXPECT_EQ(lf.lfWeight, 600);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans Mono");
    const QFont back = platform::qfont_from_logfont(lf);
    EXPECT_EQ(back.family(), f.family());
    EXPECT_EQ(back.pixelSize(), 17);
    EXPECT_TRUE(back.italic());
    EXPECT_EQ(back.weight(), QFont::DemiBold);
    // A point size becomes pixels at the screen's resolution.
    QFont pt(QStringLiteral("DejaVu Sans"));
    pt.setPointSize(12);
    // 12 pt * 96 / 72 = 16 pixels, negative as a character height.
    EXPECT_EQ(platform::logfont_from_qfont(pt, 96).lfHeight, -16);
}

TEST(FontMapping, LongFaceNameIsCutAtACharacterBoundaryWithin31Bytes) {
    // 16 kanji = 32 bytes in Shift-JIS: only 15 whole ones fit before the NUL.
    QString name;
    for (int k = 0; k < 16; ++k) name += QChar(0x4E9C);
    // A cut at 31 bytes would keep the lead byte of the sixteenth character without its second
    // byte, so the name has to stop at 30.
    const LOGFONT lf = platform::logfont_from_qfont(QFont(name), 96);
    const std::string face(lf.lfFaceName);
    EXPECT_EQ(face.size(), 30u);
    EXPECT_EQ(platform::to_qstring(face), name.left(15));
}

TEST_F(FontTest, AboutShowsFourLinesUnderTheProgramsTitle) {
    frame()->RouteCommand(CM_ABOUT);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Mavelo/WIN Version 1.0");
    EXPECT_EQ(dialogs.shown[0].style, 0x40u);
    const std::string& t = dialogs.shown[0].text;
    std::vector<std::string> lines;
    std::size_t at = 0;
    // An empty line gives nl == at and is kept as an empty string, which the check of lines[2]
    // relies on.
    for (std::size_t nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(t.substr(at, nl - at));
    // The last line ends without a newline, so the loop leaves it to be added here.
    lines.push_back(t.substr(at));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Author: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("E-mail: ", 0), 0u);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Comments welcome.");
}

}  // namespace
}  // namespace mavelo::test
