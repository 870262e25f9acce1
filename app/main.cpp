// mavelo: the window. Starts Qt, then the application.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/mavelo.h"
#include "platform/preload.h"

int main(int argc, char* argv[]) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!platform || !*platform) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fputs(
            "mavelo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
            "is set); start it from a desktop session\n",
            stderr);
        return 1;
    }
    // Qt's own dialogs on every desktop, so that they behave alike and can be driven in tests.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The fonts are prepared while Qt connects to the display and the window is built.
    mavelo::platform::TFontPreload fonts;
    QApplication qt(argc, argv);
    fonts.ApplicationReady();
    const int status = mavelo::OwlMain(argc, argv);
    fonts.Wait();
    return status;
}
