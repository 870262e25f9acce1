// TWindow: widget ownership, the default command route and the message box.
#include "platform/window.h"

#include "platform/dialogs.h"
#include "platform/translations.h"

namespace mavelo::platform {

TWindow::~TWindow() {
    delete HWindow.data();
}

void TWindow::Create() {
    if (!HWindow) HWindow = CreateWidget();
    SetupWindow();
}

bool TWindow::Command(int) {
    return false;
}

void TWindow::CommandEnable(TCommandEnabler&) {}

int TWindow::MessageBox(const char* text, const char* caption, unsigned style) {
    return Dialogs().MessageBox(this, translated(kMessagesContext, text),
                                translated(kMessagesContext, caption), style);
}

}  // namespace mavelo::platform
