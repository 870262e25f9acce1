// Translate mail and load-and-translate of a MIME message: the raw message's main header
// fields and text parts shown decoded, beyond the 9,999 bytes of the workspace.
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDOK;

// 日本語 in JIS and in Shift-JIS; the Subject is 日本語 in one B word.
const std::string kJis = "\x1b$BF|K\\8l\x1b(B";
const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea";

class MailTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Start();
        dialogs.shown.clear();
    }
    // A multipart message whose JIS text part, with ESC replaced by '?', holds `lines` lines.
    static std::string Message(int lines) {
        std::string body;
        for (int k = 0; k < lines; ++k) body += "?$BF|K\\8l?(B line " + std::to_string(k) + "\r\n";
        return "From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <taro@example.jp>\r\n"
               "To: hanako@example.jp\r\n"
               "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
               "X-Other: not shown\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=b\r\n"
               "\r\n"
               "--b\r\n"
               "Content-Type: text/plain; charset=iso-2022-jp\r\n"
               "\r\n" +
               body +
               "--b\r\n"
               "Content-Type: text/html; charset=iso-2022-jp\r\n"
               "\r\n<p>" +
               kJis +
               "</p>\r\n"
               "--b\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "\r\n"
               "AAEC\r\n"
               "--b--\r\n";
    }
    static std::string Decoded(int lines) {
        std::string body;
        for (int k = 0; k < lines; ++k) body += kSjis + " line " + std::to_string(k) + "\r\n";
        return "From: " + kSjis +
               " <taro@example.jp>\r\nTo: hanako@example.jp\r\nSubject: " + kSjis + "\r\n\r\n" +
               body + "--- part 2: text/html ---\r\n<p>" + kSjis + "</p>\r\n" +
               "--- attachment: (no name) (application/octet-stream, 3 bytes) ---\r\n";
    }
};

TEST_F(MailTest, TranslateMailShowsTheClipboardsMessageDecodedWhateverItsLength) {
    const std::string raw = Message(1000);
    ASSERT_GT(raw.size(), 20000u);
    set_clipboard_bytes(raw);
    set_text("earlier text");
    frame()->RouteCommand(CM_TRANSMAIL);
    EXPECT_EQ(text(), Decoded(1000));
    EXPECT_EQ(clipboard_bytes(), raw) << "the clipboard keeps the source";
    EXPECT_TRUE(dialogs.shown.empty()) << "no size warning, no report";
}

TEST_F(MailTest, TranslateMailWithAnEmptyClipboardChangesNothing) {
    set_clipboard_bytes("");
    set_text("earlier text");
    frame()->RouteCommand(CM_TRANSMAIL);
    EXPECT_EQ(text(), "earlier text");
}

TEST_F(MailTest, LoadAndTranslateShowsAMimeMessageAsMailAndOtherTextAsBefore) {
    write_bytes(path("message.eml"), Message(800));
    dialogs.Answer(IDOK, path("message.eml"));
    frame()->RouteCommand(CM_FILELOADTRANS);
    EXPECT_EQ(text(), Decoded(800));
    for (const auto& s : dialogs.shown) EXPECT_NE(s.kind, Shown::Message) << s.text;

    // A plain JIS text (here with header-like first lines but no MIME) decodes as before.
    write_bytes(path("plain.txt"), "Subject: x\r\n\r\n?$BF|K\\8l?(B\r\n");
    dialogs.shown.clear();
    dialogs.Answer(IDOK, path("plain.txt"));
    frame()->RouteCommand(CM_FILELOADTRANS);
    EXPECT_EQ(text(), "Subject: x\r\n\r\n" + kSjis + "\r\n");
}

}  // namespace
}  // namespace mavelo::test
