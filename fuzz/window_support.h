// What the fuzz targets that drive the window share: one QApplication on the offscreen
// platform, a dialog seam that answers every dialog at once, a scratch folder as the current
// directory, and the line ends as the edit control holds them.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/bytes.h"
#include "engine_support.h"
#include "platform/dialogs.h"
#include "platform/winapi.h"

namespace mavelo::fuzz {

// Message boxes are answered with their default button and recorded; every other dialog is
// cancelled.
class AnsweringDialogs : public platform::TDialogSeam {
  public:
    std::vector<std::string> messages;
    int MessageBox(platform::TWindow*, const std::string& text, const std::string&,
                   unsigned style) override {
        messages.push_back(text);
        return (style & 0x0F) == platform::MB_YESNO ? platform::IDYES : platform::IDOK;
    }
    int InputDialog(platform::TWindow*, const std::string&, const std::string&, std::string&,
                    int) override {
        return platform::IDCANCEL;
    }
    int OpenFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData&) override {
        return platform::IDCANCEL;
    }
    int SaveFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData&) override {
        return platform::IDCANCEL;
    }
    int ChooseFontDialog(platform::TWindow*, platform::TChooseFontDialog::TData&) override {
        return platform::IDCANCEL;
    }
};

inline AnsweringDialogs& dialogs() {
    static AnsweringDialogs seam;
    return seam;
}

// Starts Qt once, on the offscreen platform, with the dialog seam in place. Qt's warnings
// (the offscreen platform's notes on every window) are dropped; its errors still show.
inline void start_qt() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    });
    static int argc = 1;
    static char name[] = "mavelo-fuzz";
    static char* argv[] = {name, nullptr};
    // Never the user's own files: the window keeps its placement and switches in the user
    // settings, under a home of the run's, removed at exit.
    static std::string home;
    char templ[] = "/tmp/mavelo-fuzz-home-XXXXXX";
    if (!mkdtemp(templ)) fail("cannot make a scratch home");
    home = templ;
    std::atexit([] { std::system(("rm -rf '" + home + "'").c_str()); });
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Never destroyed: Qt's own objects must not be torn down by the exit handlers.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    platform::SetDialogs(&dialogs());
}

// Makes a fresh folder under /tmp the current directory; it is removed at exit.
inline std::string enter_scratch_folder() {
    static std::string dir;
    char templ[] = "/tmp/mavelo-fuzz-XXXXXX";
    if (!mkdtemp(templ)) fail("cannot make a scratch folder");
    dir = templ;
    if (chdir(dir.c_str()) != 0) fail("cannot enter the scratch folder");
    std::atexit([] {
        if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
    });
    return dir;
}

// The line ends as the edit control gives them back, as the tests write them.
using test::crlf_line_ends;

}  // namespace mavelo::fuzz
