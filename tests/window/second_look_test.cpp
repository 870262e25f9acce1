// Detection's second look in the window: a quoted damaged reply decodes, and the report says
// which look found the prefix.
#include "window_fixture.h"

namespace mavelo::test {
namespace {

TEST_F(WindowTest, TranslateWindowDecodesAQuotedReplyAndReportsTheSecondLook) {
    Start();
    dialogs.shown.clear();
    set_text("Re: ?$B0!?(B\r\n> ?$B0\"?(B\r\n");
    frame()->RouteCommand(CM_TRANSWINDOW);
    EXPECT_EQ(text(), "Re: \x88\x9f\r\n> \x88\xa0\r\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "ESC Detection Report");
    EXPECT_EQ(dialogs.shown[0].text,
              "ESC has been changed to: ?\n"
              "Found by the second look, inside a line (a quoted or indented reply).");
    EXPECT_STREQ(reinterpret_cast<const char*>(win()->Workspace().escstr), "?");
}

TEST_F(WindowTest, FirstLookReportStaysOneLine) {
    Start();
    dialogs.shown.clear();
    set_text("?$B0!?(B\r\n> !$B0\"!(B\r\n");
    frame()->RouteCommand(CM_TRANSWINDOW);
    EXPECT_EQ(text(), "\x88\x9f\r\n> !$B0\"!(B\r\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "ESC has been changed to: ?");
}

}  // namespace
}  // namespace mavelo::test
