// Check before sending: the report, the selection of the first character ISO-2022-JP cannot
// carry, the offer to convert what has a sendable form; and Strict ISO-2022-JP, which JIS copy
// and saving in JIS follow.
#include <iconv.h>

#include "platform/settings.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/winapi.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::MB_ICONINFORMATION;

// The report's sentences.
const std::string kNone = "Every character can be sent in ISO-2022-JP.";
const std::string kFirst = "The first is selected.";
const std::string kStops =
    "Strict ISO-2022-JP is on: JIS copy and saving in JIS stop while the text holds such a "
    "character.";
const std::string kAsCodes =
    "Strict ISO-2022-JP is off: JIS copy and saving in JIS write such characters as codes that "
    "ISO-2022-JP does not have, which the receiver may not read.";
const std::string kKanaOff =
    " half-width katakana will be written as 8-bit bytes, which many mail programs cannot "
    "read; with Strict ISO-2022-JP on they are sent as full-width katakana.";
const std::string kKanaOn = " half-width katakana will be sent as full-width katakana.";
const std::string kOfferKana =
    "\n\nConvert the half-width katakana to full-width katakana in the window?";
const std::string kOfferStandIns =
    "\n\nReplace the characters that have an agreed stand-in (a circled 1 by (1), a Roman II by "
    "II, ...) by it in the window?";
const std::string kOfferBoth =
    "\n\nConvert the half-width katakana to full-width katakana, and replace the characters that "
    "have an agreed stand-in (a circled 1 by (1), a Roman II by II, ...) by it, in the window?";

struct CheckRow {
    const char* name;
    std::string text;      // Shift-JIS
    bool strict;           // Strict ISO-2022-JP on
    int answer;            // to the offer to convert: IDYES or IDNO; 0: no offer, only a report
    std::string message;   // Shift-JIS
    int sel_from, sel_to;  // the selection afterwards, or -1 when it is left as it was
    std::string after;     // the text afterwards
};

void PrintTo(const CheckRow& r, std::ostream* os) {
    *os << r.name;
}

// ① is 87 40 (stand-in "(1)"), ㈱ 87 8A (stand-in "(株)", 28 8A 94 29), 髙 FB FC (none),
// ｶ B6, ﾞ DE, カ 83 4A, ガ 83 4B.
const std::string kMixed = "ab\r\n\x87\x40x\x87\x8a\x87\x40\xfb\xfc\xb6";
const CheckRow kCheckRows[] = {
    {"NothingToReport", "\x88\x9f\x82\xa0 mail\r\n", false, 0, kNone, -1, -1,
     "\x88\x9f\x82\xa0 mail\r\n"},
    {"EmptyText", "", true, 0, kNone, -1, -1, ""},
    {"KatakanaKeptWhenOff", "\xb6\xde\xb6 \xb6", false, platform::IDNO,
     kNone + "\n3" + kKanaOff + kOfferKana, -1, -1, "\xb6\xde\xb6 \xb6"},
    {"KatakanaConvertedWhenOn", "\xb6\xde\xb6 \xb6", true, platform::IDYES,
     kNone + "\n3" + kKanaOn + kOfferKana, -1, -1, "\x83\x4b\x83\x4a \x83\x4a"},
    {"FirstSelectedAndEachNamedOnce", kMixed, false, platform::IDNO,
     "4 characters cannot be sent in ISO-2022-JP: \x87\x40, \x87\x8a, \xfb\xfc.\n" + kFirst + "\n" +
         kAsCodes + "\n1" + kKanaOff + kOfferBoth,
     4, 6, kMixed},
    // What has no stand-in stays, and is selected.
    {"StandInsAndKatakanaConverted", kMixed, true, platform::IDYES,
     "4 characters cannot be sent in ISO-2022-JP: \x87\x40, \x87\x8a, \xfb\xfc.\n" + kFirst + "\n" +
         kStops + "\n1" + kKanaOn + kOfferBoth,
     15, 17, "ab\r\n(1)x(\x8a\x94)(1)\xfb\xfc\x83\x4a"},
    {"StandInOnly", "\x87\x40", true, platform::IDYES,
     "1 character cannot be sent in ISO-2022-JP: \x87\x40.\n" + kFirst + "\n" + kStops +
         kOfferStandIns,
     -1, -1, "(1)"},
    {"BytesThatAreNoCharacter", "a\x80\x1b", false, 0,
     "2 characters cannot be sent in ISO-2022-JP: byte 80, ESC.\n" + kFirst + "\n" + kAsCodes, 1, 2,
     "a\x80\x1b"},
};

class CheckBeforeSending : public WindowTest, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(CheckBeforeSending, ReportsWhatSendingWillDoAndOffersToConvert) {
    const CheckRow& r = GetParam();
    Start();
    if (r.strict) frame()->RouteCommand(CM_STRICTJIS);
    dialogs.shown.clear();
    set_text(r.text);
    win()->SetSelection(0, 0);
    if (r.answer) dialogs.Answer(r.answer);
    frame()->RouteCommand(CM_CHECKSENDING);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, r.message);
    EXPECT_EQ(dialogs.shown[0].caption, "Check before sending");
    EXPECT_EQ(dialogs.shown[0].style,
              r.answer ? platform::MB_YESNO | platform::MB_ICONQUESTION : MB_ICONINFORMATION);
    EXPECT_TRUE(dialogs.AllAnswered());
    const auto [sel_start, sel_end] = win()->GetSelection();
    if (r.sel_from >= 0) {
        EXPECT_EQ(static_cast<int>(sel_start), r.sel_from);
        EXPECT_EQ(static_cast<int>(sel_end), r.sel_to);
    } else if (r.after == r.text) {
        EXPECT_EQ(sel_start, 0u) << "the selection is left as it was";
        EXPECT_EQ(sel_end, 0u) << "the selection is left as it was";
    }
    EXPECT_EQ(text(), r.after);
    if (r.after != r.text) {
        frame()->RouteCommand(platform::CM_EDITUNDO);
        EXPECT_EQ(text(), r.text) << "one Undo takes the conversion back";
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, CheckBeforeSending, ::testing::ValuesIn(kCheckRows),
                         [](const auto& row) { return std::string(row.param.name); });

// iconv's ISO-2022-JP, which takes only what RFC 1468 allows: the JIS text in UTF-8, or false
// when iconv refuses it.
bool iconv_iso2022jp(const std::string& jis, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = jis;
    std::string out(4 * jis.size() + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0;
    iconv_close(cd);
    utf8.assign(out.data(), static_cast<std::size_t>(op - out.data()));
    return ok;
}

struct StrictRow {
    const char* name;
    std::string text;  // Shift-JIS
    bool strict;
    std::string jis;   // what JIS copy and saving in JIS write; empty: they stop
    const char* utf8;  // what iconv reads of it; null: iconv refuses it
};

void PrintTo(const StrictRow& r, std::ostream* os) {
    *os << r.name;
}

// ｶﾞ B6 DE (ガ, JIS 25 2C), ① 87 40 (NEC row 13, 2D 21), 亜 88 9F (30 21).
const StrictRow kStrictRows[] = {
    // Off: the encoder's own bytes, 8-bit katakana and row 13 as they are.
    {"OffWritesTheEncodersForm", "\xb6\xde\x87\x40\x88\x9f\r\n", false,
     "\xb6\xde\x1b$B-!0!\x1b(J\r\n", nullptr},
    {"OnSendsKatakanaAsFullWidth", "\xb6\xde\x88\x9f\r\nA", true, "\x1b$B%,0!\x1b(B\r\nA",
     "\xe3\x82\xac\xe4\xba\x9c\r\nA"},
    {"OnClosesEveryRunWithAscii", "(1)\x88\x9f abc", true, "(1)\x1b$B0!\x1b(B abc",
     "(1)\xe4\xba\x9c abc"},
    {"OnStopsAtWhatCannotBeSent", "\xb6\xde\x87\x40\x88\x9f", true, "", nullptr},
};

class StrictSending : public WindowTest, public ::testing::WithParamInterface<StrictRow> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Start();
        if (GetParam().strict) frame()->RouteCommand(CM_STRICTJIS);
        dialogs.shown.clear();
        set_text(GetParam().text);
    }
    // When the text holds what cannot be sent, the command shows the check, which selects ①
    // and offers to convert; the offer is declined.
    void ExpectStoppedWithTheCheck() {
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].caption, "Check before sending");
        EXPECT_EQ(dialogs.shown[0].text, "1 character cannot be sent in ISO-2022-JP: \x87\x40.\n" +
                                             kFirst + "\n" + kStops + "\n1" + kKanaOn + kOfferBoth);
        EXPECT_EQ(win()->GetSelection(), (std::pair<std::size_t, std::size_t>(2, 4)));
        EXPECT_EQ(text(), GetParam().text);
        EXPECT_TRUE(dialogs.AllAnswered());
    }
};

TEST_P(StrictSending, JisCopyWritesTheFormOfTheSetting) {
    const StrictRow& r = GetParam();
    set_clipboard_bytes("before");
    if (r.jis.empty()) dialogs.Answer(platform::IDNO);
    frame()->RouteCommand(CM_JISCOPY);
    if (r.jis.empty()) {
        ExpectStoppedWithTheCheck();
        EXPECT_EQ(clipboard_bytes(), "before") << "nothing is copied";
        return;
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(clipboard_bytes(), r.jis);
    std::string utf8;
    EXPECT_EQ(iconv_iso2022jp(r.jis, utf8), r.utf8 != nullptr);
    if (r.utf8) {
        EXPECT_EQ(utf8, r.utf8);
    }
}

TEST_P(StrictSending, SavingInJisWritesTheFormOfTheSetting) {
    const StrictRow& r = GetParam();
    dialogs.Answer(platform::IDOK, path("out.txt"));
    dialogs.Answer(platform::IDNO);  // JIS
    if (r.jis.empty()) dialogs.Answer(platform::IDNO);
    frame()->RouteCommand(CM_SAVEFILE);
    if (r.jis.empty()) {
        dialogs.shown.erase(dialogs.shown.begin(), dialogs.shown.begin() + 2);
        ExpectStoppedWithTheCheck();
        EXPECT_FALSE(exists(path("out.txt"))) << "nothing is written";
        EXPECT_TRUE(win()->IsModified()) << "the text is not saved";
        return;
    }
    // A text from no file is saved with LF line ends: the copy's form with each CR LF as LF.
    std::string lf = r.jis;
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    EXPECT_EQ(read_bytes(path("out.txt")), lf);
}

INSTANTIATE_TEST_SUITE_P(Texts, StrictSending, ::testing::ValuesIn(kStrictRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The switch is off at first, kept in the user settings (not in the settings record) and
// checked in the menu while it is on.
TEST_F(WindowTest, StrictIso2022JpIsKeptInTheUserSettings) {
    const std::string record = read_bytes(MAVELO_DEFAULT_PREFS);
    write_bytes(prefs_path(), record);
    Start();
    EXPECT_FALSE(frame()->IsMenuItemChecked(CM_STRICTJIS));
    EXPECT_FALSE(win()->IsStrictJis());
    frame()->RouteCommand(CM_STRICTJIS);
    EXPECT_TRUE(frame()->IsMenuItemChecked(CM_STRICTJIS));
    EXPECT_TRUE(Close());
    EXPECT_EQ(read_bytes(prefs_path()), record) << "the settings record is unchanged";
    EXPECT_TRUE(
        platform::UserSettings()->value(QStringLiteral("sending/strictIso2022jp")).toBool());

    Start();
    EXPECT_TRUE(win()->IsStrictJis());
    EXPECT_TRUE(frame()->IsMenuItemChecked(CM_STRICTJIS));
    frame()->RouteCommand(CM_STRICTJIS);
    EXPECT_FALSE(frame()->IsMenuItemChecked(CM_STRICTJIS));
    EXPECT_TRUE(Close());
    Start();
    EXPECT_FALSE(win()->IsStrictJis());
    EXPECT_TRUE(Close());
}

TEST_F(WindowTest, CheckBeforeSendingNamesTenCharactersAtMost) {
    Start();
    dialogs.shown.clear();
    std::string text;
    for (int k = 0; k < 12; ++k) text += std::string("\x87") + static_cast<char>(0x40 + k);
    set_text(text);
    dialogs.Answer(platform::IDNO);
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
    dialogs.Answer(platform::IDNO);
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
    EXPECT_EQ(frame()->MenuItems(CM_STRICTJIS).at(0)->text(),
              QString::fromUtf8("厳密な ISO-2022-JP(&S)"));
    dialogs.shown.clear();
    set_text("\x87\x40\x87\x40\xb6");
    dialogs.Answer(platform::IDNO);
    frame()->RouteCommand(CM_CHECKSENDING);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, sjis("送信前の確認"));
    // (The message's line breaks are LF; to_bytes would give CR LF.)
    EXPECT_EQ(
        dialogs.shown[0].text,
        sjis("ISO-2022-JP で送信できない文字が 2 文字あります: ①。") + "\n" +
            sjis("最初の文字を選択しました。") + "\n" +
            sjis("厳密な ISO-2022-JP がオフです: JIS コピーと JIS での保存は、このような文字を "
                 "ISO-2022-JP にない符号で書き出します。受信者が読めないことがあります。") +
            "\n" +
            sjis("半角カタカナ 1 文字は 8 ビットのバイトで書き出されます。多くのメールソフトでは"
                 "読めません。厳密な ISO-2022-JP をオンにすると全角カタカナで送信されます。") +
            "\n\n" +
            sjis("ウィンドウ内の半角カタカナを全角カタカナに変換し、取り決められた代替表記のある"
                 "文字 (丸数字の 1 は (1)、ローマ数字の II は II など) を代替表記に置き換えま"
                 "すか?"));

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
