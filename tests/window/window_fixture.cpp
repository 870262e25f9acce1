// Clipboard access for window tests, through the same text boundary the window uses.
#include "window_fixture.h"

#include "platform/text.h"

namespace mavelo::test {

std::string WindowTest::clipboard_bytes() {
    return platform::to_bytes(QApplication::clipboard()->text());
}

void WindowTest::set_clipboard_bytes(const std::string& bytes) {
    QApplication::clipboard()->setText(platform::to_qstring(bytes));
}

}  // namespace mavelo::test
