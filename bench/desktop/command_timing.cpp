// Times each text command of the window on a full 9,998-byte text, in the real TMaveloWin on
// Qt's offscreen platform, against decoding the same bytes with ConvertJIS2SJIS on the
// workspace. Prints medians; nothing here passes or fails.
//
//   command_timing <default Mavelo1.prf> [repetitions]
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mavelo.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "platform/dialogs.h"
#include "platform/winapi.h"

namespace {

using namespace mavelo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFull = 9998;  // the most a command takes from the window

// Every dialog (the detection report after Translate window) is answered at once.
class SilentDialogs : public platform::TDialogSeam {
  public:
    int shown = 0;
    int MessageBox(platform::TWindow*, const std::string&, const std::string&, unsigned) override {
        ++shown;
        return platform::IDOK;
    }
    int InputDialog(platform::TWindow*, const std::string&, const std::string&, std::string&,
                    int) override {
        ++shown;
        return platform::IDCANCEL;
    }
    int OpenFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData&) override {
        ++shown;
        return platform::IDCANCEL;
    }
    int SaveFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData&) override {
        ++shown;
        return platform::IDCANCEL;
    }
    int ChooseFontDialog(platform::TWindow*, platform::TChooseFontDialog::TData&) override {
        ++shown;
        return platform::IDCANCEL;
    }
};

// Lines of `line` and CR LF, then `line` once more if it fits, then dots: exactly kFull bytes.
std::string fill(const std::string& line) {
    std::string text;
    while (text.size() + line.size() + 2 <= kFull) text += line + "\r\n";
    if (text.size() + line.size() <= kFull) text += line;
    text.resize(kFull, '.');
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double time_once(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Median time of ConvertJIS2SJIS on the workspace holding text (prefix ESC, as detection
// sets it for intact JIS); long enough runs that the clock's resolution does not matter.
double decode_time(const std::string& text, int reps) {
    auto gs = std::make_unique<Global_Vars>();
    std::memcpy(gs->ist, text.data(), text.size());
    gs->ist[text.size()] = 0;
    gs->escstr[0] = 0x1B;
    gs->escstr[1] = 0;
    std::vector<double> per_call;
    constexpr int kInner = 200;
    for (int r = 0; r < reps; ++r) {
        const double t = time_once([&] {
            for (int k = 0; k < kInner; ++k) ConvertJIS2SJIS(gs.get());
        });
        per_call.push_back(t / kInner);
    }
    return median(per_call);
}

double detect_time(const std::string& text, int reps) {
    auto gs = std::make_unique<Global_Vars>();
    std::memcpy(gs->ist, text.data(), text.size());
    gs->ist[text.size()] = 0;
    std::vector<double> per_call;
    constexpr int kInner = 200;
    for (int r = 0; r < reps; ++r) {
        const double t = time_once([&] {
            for (int k = 0; k < kInner; ++k) detect_escape(gs.get());
        });
        per_call.push_back(t / kInner);
    }
    return median(per_call);
}

struct Window {
    TMaveloWin* win;

    std::string text() const {
        std::string buf(200000, '\0');
        buf.resize(static_cast<std::size_t>(win->GetWindowText(buf.data(), int(buf.size()))));
        return buf;
    }
    // The window holds text, all of it selected, with no undo history and nothing pending.
    void prepare(const std::string& text) {
        win->SetWindowText(text.c_str());
        win->Command(CM_SELECTALL);
        win->Editor()->document()->clearUndoRedoStacks();
        QApplication::processEvents();
    }
};

struct Row {
    const char* command;
    const char* text_name;
    double command_s;  // the handler
    double read_s;     // GetWindowText of the command's input
    double write_s;    // SetWindowText of the command's output
    double repaint_s;  // the event processing after the handler
    double decode_s;   // ConvertJIS2SJIS on the JIS text of the same lines
    std::size_t out_bytes;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: command_timing <Mavelo1.prf> [repetitions]\n");
        return 2;
    }
    const int reps = argc > 2 ? std::max(3, std::atoi(argv[2])) : 21;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qt(argc, argv);

    // The window starts in a scratch folder with the default settings file.
    char scratch[] = "/tmp/mavelo-command-timing-XXXXXX";
    if (!mkdtemp(scratch)) return 2;
    {
        std::ifstream in(argv[1], std::ios::binary);
        std::ofstream out(std::string(scratch) + "/Mavelo1.prf", std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) {
            std::fprintf(stderr, "command_timing: cannot copy %s\n", argv[1]);
            return 2;
        }
    }
    if (chdir(scratch) != 0) return 2;
    SilentDialogs dialogs;
    platform::SetDialogs(&dialogs);

    TMaveloApp app;
    app.Start();
    Window w{static_cast<TMaveloWin*>(app.GetMainWindow()->GetClientWindow())};
    QApplication::processEvents();
    if (dialogs.shown) {
        std::fprintf(stderr, "command_timing: a box came up at start (settings file?)\n");
        return 2;
    }

    const std::string kanji = "\x88\x9f";  // one two-byte character (U+4E9C)
    std::string kanji36;
    for (int k = 0; k < 36; ++k) kanji36 += kanji;
    struct Text {
        const char* name;
        std::string bytes;
    };
    const Text one{"2-byte lines", fill(kanji)};
    const Text one_quoted{"quoted 2-byte lines", fill(std::string(w.win->QuoteStr) + kanji)};
    const Text one_blank{"blank-led 2-byte lines", fill(" " + kanji)};
    const Text wide{"72-byte lines", fill(kanji36)};
    const Text wide_quoted{"quoted 72-byte lines", fill(std::string(w.win->QuoteStr) + kanji36)};
    const Text wide_blank{"blank-led 72-byte lines", fill(" " + kanji36)};
    // JIS for Translate window: each line one shift-in, the characters, one shift-out.
    const Text jis_one{"JIS 2-byte lines", fill("\x1b$B0!\x1b(B")};
    std::string jis36;
    for (int k = 0; k < 36; ++k) jis36 += "0!";  // the JIS form of the same character
    const Text jis_wide{"JIS 72-byte lines", fill("\x1b$B" + jis36 + "\x1b(B")};

    struct Case {
        const char* command;
        int id;
        const Text* text;
        const Text* jis;  // the same lines in JIS, for the decoding it is compared with
    };
    const Case cases[] = {
        {"Quote", CM_QUOTE, &one, &jis_one},
        {"Unquote", CM_UNQUOTE, &one_quoted, &jis_one},
        {"Delete CR/LF", CM_DELCRLF, &one, &jis_one},
        {"Delete leading spaces", CM_DELSPACE, &one, &jis_one},
        {"Delete leading spaces", CM_DELSPACE, &one_blank, &jis_one},
        {"Translate window", CM_TRANSWINDOW, &jis_one, &jis_one},
        {"Quote", CM_QUOTE, &wide, &jis_wide},
        {"Unquote", CM_UNQUOTE, &wide_quoted, &jis_wide},
        {"Delete CR/LF", CM_DELCRLF, &wide, &jis_wide},
        {"Delete leading spaces", CM_DELSPACE, &wide_blank, &jis_wide},
        {"Translate window", CM_TRANSWINDOW, &jis_wide, &jis_wide},
    };

    std::vector<Row> rows;
    std::string buf(kFull + 2, '\0');
    for (const Case& c : cases) {
        std::vector<double> command_t, repaint_t, read_t, write_t;
        std::string output;
        for (int r = 0; r < reps; ++r) {
            w.prepare(c.text->bytes);
            command_t.push_back(time_once([&] { w.win->Command(c.id); }));
            repaint_t.push_back(time_once([] { QApplication::processEvents(); }));
            output = w.text();
        }
        // The two window calls every command makes, alone, on the same texts.
        for (int r = 0; r < reps; ++r) {
            w.prepare(c.text->bytes);
            read_t.push_back(time_once([&] { w.win->GetWindowText(buf.data(), int(kFull + 1)); }));
            w.prepare(c.text->bytes);
            write_t.push_back(time_once([&] { w.win->SetWindowText(output.c_str()); }));
            QApplication::processEvents();
        }
        rows.push_back({c.command, c.text->name, median(command_t), median(read_t), median(write_t),
                        median(repaint_t), decode_time(c.jis->bytes, reps), output.size()});
    }

    std::printf("Text commands on a full %zu-byte text, %d runs each, medians (Qt offscreen)\n",
                kFull, reps);
    std::printf("  %-22s %-24s %9s %9s %9s %9s %9s %9s %7s %7s %6s\n", "command", "text", "command",
                "read", "write", "own", "repaint", "decode", "ratio", "own/dec", "bytes");
    for (const Row& row : rows) {
        const double own = row.command_s - row.read_s - row.write_s;
        std::printf(
            "  %-22s %-24s %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.0fx "
            "%6.1fx %6zu\n",
            row.command, row.text_name, row.command_s * 1e3, row.read_s * 1e3, row.write_s * 1e3,
            own * 1e3, row.repaint_s * 1e3, row.decode_s * 1e3, row.command_s / row.decode_s,
            own / row.decode_s, row.out_bytes);
    }
    std::printf(
        "  command: the handler (Command(id)), from reading the window's text to writing it\n"
        "  back; read: GetWindowText of its input alone; write: SetWindowText of its output\n"
        "  alone; own: command - read - write, the command's work on the bytes; repaint: the\n"
        "  event processing after the handler; decode: ConvertJIS2SJIS on the workspace holding\n"
        "  the same lines as 9,998 bytes of JIS; ratio: command / decode (target: at most 5x);\n"
        "  own/dec: own / decode; bytes: the window's text after the command.\n");
    std::printf("  Detection (detect_escape) on %s: %.2f us (its first line confirms ESC)\n",
                jis_one.name, detect_time(jis_one.bytes, reps) * 1e6);

    // What Qt itself takes to replace a plain-text editor's text with as many lines.
    QPlainTextEdit bare;
    bare.show();
    const QString one_text = QString::fromUtf8("\u4e9c\n").repeated(int(kFull / 4));
    std::vector<double> bare_t;
    for (int r = 0; r < reps; ++r) {
        bare.setPlainText(QStringLiteral("x"));
        QApplication::processEvents();
        bare_t.push_back(time_once([&] { bare.setPlainText(one_text); }));
    }
    std::printf("  A bare QPlainTextEdit's setPlainText of %lld lines of one character: %.3f ms\n",
                static_cast<long long>(one_text.count('\n')), median(bare_t) * 1e3);

    platform::SetDialogs(nullptr);
    std::system((std::string("rm -rf '") + scratch + "'").c_str());
    return 0;
}
