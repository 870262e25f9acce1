// Check before sending: the report, the selection of the first character ISO-2022-JP cannot
// carry, and what it leaves alone.
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/winapi.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::EM_GETSEL;
using platform::HIWORD;
using platform::LOWORD;
using platform::MB_ICONINFORMATION;

struct CheckRow {
    const char* name;
    const char* text;      // Shift-JIS
    const char* message;   // Shift-JIS
    int sel_from, sel_to;  // the selection afterwards, or -1 when it is left as it was
};

void PrintTo(const CheckRow& r, std::ostream* os) {
    *os << r.name;
}

// ① is 87 40, ㈱ 87 8A, 髙 FB FC, ｶ B6, ﾞ DE.
const CheckRow kCheckRows[] = {
    {"NothingToReport", "\x88\x9f\x82\xa0 mail\r\n", "Every character can be sent in ISO-2022-JP.",
     -1, -1},
    {"EmptyText", "", "Every character can be sent in ISO-2022-JP.", -1, -1},
    {"KatakanaOnly", "\xb6\xde\xb6 \xb6",
     "Every character can be sent in ISO-2022-JP.\n"
     "3 half-width katakana will be sent as full-width katakana.",
     -1, -1},
    {"FirstSelectedAndEachNamedOnce", "ab\r\n\x87\x40x\x87\x8a\x87\x40\xfb\xfc\xb6",
     "4 characters cannot be sent in ISO-2022-JP: \x87\x40, \x87\x8a, \xfb\xfc.\n"
     "The first is selected.\n"
     "1 half-width katakana will be sent as full-width katakana.",
     4, 6},
    {"BytesThatAreNoCharacter", "a\x80\x1b",
     "2 characters cannot be sent in ISO-2022-JP: byte 80, ESC.\nThe first is selected.", 1, 2},
};

class CheckBeforeSending : public WindowTest, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(CheckBeforeSending, ReportsAndSelects) {
    const CheckRow& r = GetParam();
    Start();
    dialogs.shown.clear();
    set_text(r.text);
    win()->HandleMessage(platform::EM_SETSEL, 0, platform::MAKELONG(0, 0));
    frame()->RouteCommand(CM_CHECKSENDING);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, r.message);
    EXPECT_EQ(dialogs.shown[0].caption, "Check before sending");
    EXPECT_EQ(dialogs.shown[0].style, MB_ICONINFORMATION);
    const auto sel = static_cast<std::uint32_t>(win()->HandleMessage(EM_GETSEL));
    const int from = r.sel_from < 0 ? 0 : r.sel_from, to = r.sel_to < 0 ? 0 : r.sel_to;
    EXPECT_EQ(static_cast<int>(LOWORD(sel)), from);
    EXPECT_EQ(static_cast<int>(HIWORD(sel)), to);
    EXPECT_EQ(text(), r.text) << "the text is not changed";
}

INSTANTIATE_TEST_SUITE_P(Texts, CheckBeforeSending, ::testing::ValuesIn(kCheckRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WindowTest, CheckBeforeSendingNamesTenCharactersAtMost) {
    Start();
    dialogs.shown.clear();
    std::string text;
    for (int k = 0; k < 12; ++k) text += std::string("\x87") + static_cast<char>(0x40 + k);
    set_text(text);
    frame()->RouteCommand(CM_CHECKSENDING);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& msg = dialogs.shown[0].text;
    EXPECT_EQ(msg.rfind("12 characters cannot be sent in ISO-2022-JP: \x87\x40, ", 0), 0u) << msg;
    EXPECT_NE(msg.find("\x87\x49, ...."), std::string::npos) << msg;
    EXPECT_EQ(msg.find("\x87\x4a"), std::string::npos) << "the eleventh is not named";
}

// Past the 16-bit offsets of the edit messages the first one is still selected.
TEST_F(WindowTest, CheckBeforeSendingSelectsFarIntoALongText) {
    Start();
    dialogs.shown.clear();
    set_text((std::string(70000, 'a') + "\x87\x40").c_str());
    frame()->RouteCommand(CM_CHECKSENDING);
    const QTextCursor c = win()->Editor()->textCursor();
    EXPECT_EQ(c.selectionStart(), win()->PositionOfByte(70000));
    EXPECT_EQ(c.selectionEnd(), win()->PositionOfByte(70002));
    EXPECT_EQ(c.selectedText().toStdU16String(), u"\u2460");
}

// Under a Japanese locale the menu item, the report and the second look's line are Japanese.
TEST_F(WindowTest, CheckBeforeSendingAndSecondLookInJapanese) {
    ASSERT_TRUE(platform::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan),
                                              QStringLiteral("mavelo"),
                                              {QStringLiteral(MAVELO_BUILD_TRANSLATIONS)}));
    const auto sjis = [](const char* utf8) { return platform::to_bytes(QString::fromUtf8(utf8)); };
    Start();
    EXPECT_EQ(frame()->MenuItems(CM_CHECKSENDING).at(0)->text(),
              QString::fromUtf8("送信前に確認(&K)"));
    dialogs.shown.clear();
    set_text("\x87\x40\x87\x40\xb6");
    frame()->RouteCommand(CM_CHECKSENDING);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, sjis("送信前の確認"));
    // (The message's line breaks are LF; to_bytes would give CR LF.)
    EXPECT_EQ(dialogs.shown[0].text, sjis("ISO-2022-JP で送信できない文字が 2 文字あります: ①。") +
                                         "\n" + sjis("最初の文字を選択しました。") + "\n" +
                                         sjis("半角カタカナ 1 文字は全角カタカナで送信されます。"));

    dialogs.shown.clear();
    set_text("> ?$B0!?(B\r\n");
    frame()->RouteCommand(CM_TRANSWINDOW);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              sjis("ESC は次の文字列に置き換えられています: ?") + "\n" +
                  sjis("行の途中 (引用や字下げされた返信) から見つけました。"));
    platform::RemoveTranslations();
}

}  // namespace
}  // namespace mavelo::test
