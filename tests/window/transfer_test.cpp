// Clipboard transfer and the translation commands: every source to every destination, with
// detection on and off, the report and the size limits. A clipboard that fails is among the
// fault tests.
#include <cstring>
#include <memory>

#include "engine/detect.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDOK;

const std::string kJis = "\x1b$B0!\x1b(BA\r\n";  // one kanji, 'A', a line break
const std::string kSjis =
    "\x88\x9f"
    "A\r\n";
const std::string kBrokenJis = "?$B0!?(BA\r\n";  // ESC replaced by '?'

class TransferTest : public StartedWindowTest {
  protected:
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const Shown& s : dialogs.shown)
            if (s.caption == "ESC Detection Report") out.push_back(s.text);
        return out;
    }
};

struct DecodeRow {
    const char* name;
    int command;
    bool from_clipboard;  // else from the window
    bool to_clipboard;    // else into the window
};

void PrintTo(const DecodeRow& r, std::ostream* os) {
    *os << r.name;
}

class DecodeCommand : public TransferTest, public ::testing::WithParamInterface<DecodeRow> {
  protected:
    void Run(const std::string& jis) {
        const DecodeRow& r = GetParam();
        if (r.from_clipboard) {
            set_clipboard_bytes(jis);
            set_text("window text");
        } else {
            set_text(jis);
            set_clipboard_bytes("clipboard text");
        }
        frame()->RouteCommand(r.command);
    }
    std::string result() const { return GetParam().to_clipboard ? clipboard_bytes() : text(); }
    std::string untouched() const { return GetParam().to_clipboard ? text() : clipboard_bytes(); }
};

TEST_P(DecodeCommand, DetectsDecodesAndReports) {
    Run(kBrokenJis);
    EXPECT_EQ(result(), kSjis);
    const std::string other = GetParam().to_clipboard
                                  ? "window text"
                                  : (GetParam().from_clipboard ? kBrokenJis : "clipboard text");
    EXPECT_EQ(untouched(), other);
    EXPECT_EQ(reports(), std::vector<std::string>{"ESC has been changed to: ?"});
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "?");
}

TEST_P(DecodeCommand, WithoutDetectionDecodesWithThePrefixInForceAndDoesNotReport) {
    frame()->RouteCommand(CM_AUTOMODE);  // off
    std::strcpy(reinterpret_cast<char*>(win()->Workspace().escstr), "\x1b");
    Run(kJis);
    EXPECT_EQ(result(), kSjis);
    EXPECT_TRUE(reports().empty());
    // The prefix in force is used as it is, even where detection would find another.
    Run(kBrokenJis);
    EXPECT_EQ(result(), kBrokenJis);
}

// Text in which detection finds nothing passes unchanged, though it holds what an empty prefix
// would read as escape sequences; the report and the prefix left behind are as detection says.
TEST_P(DecodeCommand, TextWithoutEscapeSequencesPassesUnchanged) {
    for (const std::string plain :
         {"price $@12 (B) end\r\n", "Total: $B 5 (J)\r\n\x88\x9f (H\r\n", "Hello"}) {
        dialogs.shown.clear();
        Run(plain);
        EXPECT_EQ(result(), plain);
        EXPECT_EQ(reports(), std::vector<std::string>{"Couldn't detect ESC."});
        EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "");
    }
    // An empty prefix set by hand is still used as given.
    frame()->RouteCommand(CM_AUTOMODE);  // off
    win()->Workspace().escstr[0] = 0;
    Run("price $@0!(B end");
    EXPECT_EQ(result(), "price \x88\x9f end");
}

// English after a deleted or blank ESC keeps its "(I": no katakana designation there.
TEST_P(DecodeCommand, EnglishAfterADeletedOrBlankEscKeepsItsParenI) {
    for (const std::string prefix : {"", " "}) {
        dialogs.shown.clear();
        Run(prefix + "$B$3$l" + prefix + "(B (ISO 646-IRV, (It)\r\n");
        EXPECT_EQ(result(), "\x82\xb1\x82\xea (ISO 646-IRV, (It)\r\n") << "'" << prefix << "'";
        EXPECT_EQ(reports(), std::vector<std::string>{"ESC has been changed to: " + prefix});
    }
}

TEST_P(DecodeCommand, ReportOffShowsNothing) {
    frame()->RouteCommand(CM_REPORTESC);  // off
    Run(kJis);
    EXPECT_EQ(result(), kSjis);
    EXPECT_TRUE(dialogs.shown.empty());
}

const DecodeRow kDecodeRows[] = {
    {"TranslateClipboard", CM_TRANSCLIP, true, false},
    {"TranslateOnClipboard", CM_TRANSONCLIP, true, true},
    {"TranslateWindow", CM_TRANSWINDOW, false, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, DecodeCommand, ::testing::ValuesIn(kDecodeRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TransferTest, CopyCommandsPutTheWindowOnTheClipboardWithoutDetection) {
    set_text(kSjis);
    frame()->RouteCommand(CM_JISCOPY);
    EXPECT_EQ(clipboard_bytes(), "\x1b$B0!\x1b(JA\r\n");
    frame()->RouteCommand(CM_SJISCOPY);
    EXPECT_EQ(clipboard_bytes(), kSjis);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(text(), kSjis);
    // An empty window puts an empty text on the clipboard.
    set_text("");
    frame()->RouteCommand(CM_SJISCOPY);
    EXPECT_EQ(clipboard_bytes(), "");
}

TEST_F(TransferTest, DesktopClipboardHoldsUnicodeWithLfLineBreaks) {
    set_text(kSjis);
    frame()->RouteCommand(CM_SJISCOPY);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\xe4\xba\x9c"
                                                                   "A\n"));
}

// Translate clipboard takes the whole text, through the engine's unbounded forms: a JIS text
// past the workspace's 9,999 bytes decodes whole and without a warning, and one within it
// decodes to the bytes the workspace gives.
TEST_F(TransferTest, TranslateClipboardTakesTheWholeText) {
    const auto [sjis, jis] = long_reply("the end of the reply");
    set_clipboard_bytes(jis);
    frame()->RouteCommand(CM_TRANSCLIP);
    EXPECT_EQ(text(), sjis);
    for (const Shown& s : dialogs.shown) EXPECT_NE(s.caption, "WARNING") << s.text;

    const std::string short_jis = jis.substr(0, 9000);  // ends inside a kanji run
    set_clipboard_bytes(short_jis);
    frame()->RouteCommand(CM_TRANSCLIP);
    auto gs = std::make_unique<GV>();
    std::memcpy(gs->ist, short_jis.c_str(), short_jis.size() + 1);
    detect_and_decode(gs.get());
    EXPECT_EQ(text(), std::string(reinterpret_cast<const char*>(gs->ost), gs->j));
}

// The commands whose source is the window, and Translate on clipboard, take the whole text:
// a 10,888-byte reply keeps its end on the clipboard, in the window and in its translation.
TEST_F(TransferTest, WindowCommandsAndTranslateOnClipboardTakeTheWholeText) {
    const auto [sjis, jis] = long_reply("the typed reply at the end");
    ASSERT_EQ(sjis.size(), 10888u);
    set_text(sjis);
    frame()->RouteCommand(CM_SJISCOPY);
    EXPECT_EQ(clipboard_bytes(), sjis);
    // The JIS form is over 47,000 bytes: none of it is cut at the workspace's 9999.
    frame()->RouteCommand(CM_JISCOPY);
    EXPECT_EQ(clipboard_bytes(), jis);

    set_text(jis);
    frame()->RouteCommand(CM_TRANSWINDOW);
    EXPECT_EQ(text(), sjis);

    // Alt+O replaces the clipboard with the translation of all of it, without a warning.
    dialogs.shown.clear();
    set_clipboard_bytes(jis);
    frame()->RouteCommand(CM_TRANSONCLIP);
    EXPECT_EQ(clipboard_bytes(), sjis);
    for (const Shown& s : dialogs.shown) EXPECT_NE(s.caption, "WARNING");
}

TEST_F(TransferTest, TranslationIsOneEditThatUndoTakesBack) {
    set_text("before");
    set_clipboard_bytes(kJis);
    frame()->RouteCommand(CM_TRANSCLIP);
    EXPECT_EQ(text(), kSjis);
    frame()->RouteCommand(platform::CM_EDITUNDO);
    EXPECT_EQ(text(), "before");
}

TEST_F(TransferTest, RightAfterStartAnEmptyClipboardChangesNothing) {
    QApplication::clipboard()->clear();
    set_text("typed");
    frame()->RouteCommand(CM_TRANSCLIP);
    EXPECT_EQ(text(), "typed");
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace mavelo::test

namespace mavelo::test {
namespace {

// Malformed pairs can make the converters store a 0x00 byte: the rest of the text still
// reaches the window, the clipboard and the file, with '?' in its place.
TEST_F(TransferTest, ZeroByteFromAMalformedPairDoesNotCutTheText) {
    // In a kanji run, 9F 41 converts to 00 60 ((0x9F + 1) / 2 + 176 = 0x100).
    set_text(
        "\x1b$B\x9f"
        "A0!\x1b(Bend");
    frame()->RouteCommand(CM_TRANSWINDOW);
    EXPECT_EQ(text(), std::string("?`\x88\x9f"
                                  "end"));
    // A lead byte followed by 0x1F encodes to a pair whose second byte is 0x00.
    set_text(
        std::string("\x88\x1f"
                    "after",
                    7));
    frame()->RouteCommand(CM_JISCOPY);
    EXPECT_EQ(clipboard_bytes(), "\x1b$B/?\x1b(Jafter");  // 88 1F -> 2F 00
}

}  // namespace
}  // namespace mavelo::test
