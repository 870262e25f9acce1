// mavelo: the window. Reads its command line, starts Qt, then the application.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "platform/preload.h"
#include "platform/translations.h"

namespace {

const char kUsage[] =
    "Usage: mavelo [FILE]\n"
    "       mavelo --help | --version\n"
    "\n"
    "Opens Mavelo's window, which decodes, repairs and edits Japanese JIS mail. FILE, when\n"
    "given, is loaded into the window in its own encoding (UTF-8, Shift-JIS, EUC-JP or JIS,\n"
    "which is decoded); of several, the first.\n"
    "\n"
    "The settings file Mavelo1.prf is read from the current folder and written back when\n"
    "the window closes; the desktop menu's mavelo-launch starts the program in\n"
    "~/.local/share/mavelo, where it keeps that file. The window needs a display (DISPLAY\n"
    "or WAYLAND_DISPLAY).\n";

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt ends the process with abort() when its platform plugin cannot reach the display; until
// the application exists that becomes this message and exit status 1.
bool g_starting = true;
QtMessageHandler g_qt_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && g_starting) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "mavelo: cannot open the window: the display%s%s could not be reached\n",
                     display && *display ? " " : "", display && *display ? display : "");
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_qt_handler) g_qt_handler(type, context, message);
}

}  // namespace

int main(int argc, char* argv[]) {
    // --help and --version need no display; they are looked for before Qt reads its own
    // options.
    for (int k = 1; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
        if (!std::strcmp(argv[k], "--help") || !std::strcmp(argv[k], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[k], "--version")) {
            std::printf("mavelo %s\n", MAVELO_VERSION);
            return 0;
        }
    }
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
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
    g_qt_handler = qInstallMessageHandler(on_qt_message);
    QApplication qt(argc, argv);
    g_starting = false;
    // The interface in the user's language: installed under the data folder, or in the build
    // tree beside the program.
    const QString here = QCoreApplication::applicationDirPath();
    mavelo::platform::InstallTranslations(QLocale(), QStringLiteral("mavelo"),
                                          {here + QStringLiteral("/" MAVELO_TRANSLATIONS_FROM_BIN),
                                           here + QStringLiteral("/translations")});

    // What Qt left of the command line: the FILEs ("--" ends the options). The window opens
    // the first; it says so when there were more (a desktop may hand over several).
    std::string file;
    int more_files = 0;
    bool options_done = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr,
                         "mavelo: unknown option '%s'\nTry 'mavelo --help' for more information.\n",
                         arg.c_str());
            // The preload was never let on to Qt's font database: it is released unused.
            return 2;
        }
        if (file.empty())
            file = arg;
        else
            ++more_files;
    }
    fonts.ApplicationReady();
    const int status = mavelo::OwlMain(argc, argv, file, more_files);
    fonts.Wait();
    return status;
}
