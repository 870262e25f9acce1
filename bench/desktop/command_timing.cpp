// Times each text command of the window on a full 9,998-byte text, in the real TMaveloWin on
// Qt's offscreen platform, against decoding the same bytes with ConvertJIS2SJIS on the
// workspace. Each part of a command is also timed alone: reading the window's text, asking it
// for the selected lines, the edit of the bytes, writing the text back. Then the commands on
// 1 MB and 10 MB texts and a 50 MB paste, against a bare QPlainTextEdit. Prints medians;
// nothing here passes or fails.
//
//   command_timing <default Mavelo1.prf> [repetitions]
#include <QApplication>
#include <QClipboard>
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
#include "platform/text.h"
#include "platform/winapi.h"

namespace {

using namespace mavelo;
using namespace mavelo::platform;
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
    // Where Save writes, when set; else the save dialog is cancelled.
    std::string save_path;
    int SaveFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData& data) override {
        ++shown;
        if (save_path.empty()) return platform::IDCANCEL;
        data.FileName = save_path;
        return platform::IDOK;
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

struct Window {
    TMaveloWin* win;

    std::string text() const { return win->GetText(); }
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
    double read_s;     // GetText of the command's input
    double select_s;   // GetSelection and the lines of its ends, for the commands that ask them
    double edit_s;     // the command's work on the bytes alone
    double write_s;    // SetWindowText of the command's output
    double repaint_s;  // the event processing after the handler
    double decode_s;   // ConvertJIS2SJIS on the JIS text of the same lines
    std::size_t out_bytes;
};

// Median time of f, run often enough per sample that the clock's resolution does not matter.
template <class F>
double median_time(F&& f, int reps) {
    constexpr int kInner = 50;
    std::vector<double> per_call;
    for (int r = 0; r < reps; ++r)
        per_call.push_back(time_once([&] {
                               for (int k = 0; k < kInner; ++k) f();
                           }) /
                           kInner);
    return median(per_call);
}

// A workspace whose input is text.
std::unique_ptr<Global_Vars> workspace_holding(const std::string& text) {
    auto gs = std::make_unique<Global_Vars>();
    std::memcpy(gs->ist, text.data(), text.size());
    gs->ist[text.size()] = 0;
    return gs;
}

// Median time of ConvertJIS2SJIS on the workspace holding text (prefix ESC, as detection
// sets it for intact JIS).
double decode_time(const std::string& text, int reps) {
    auto gs = workspace_holding(text);
    gs->escstr[0] = 0x1B;
    gs->escstr[1] = 0;
    return median_time([&] { ConvertJIS2SJIS(gs.get()); }, reps);
}

double detect_time(const std::string& text, int reps) {
    auto gs = workspace_holding(text);
    return median_time([&] { detect_escape(gs.get()); }, reps);
}

// Lines of `line` and CR LF up to about `size` bytes.
std::string lines_of(const std::string& line, std::size_t size) {
    std::string text;
    text.reserve(size + line.size() + 2);
    while (text.size() < size) text += line + "\r\n";
    return text;
}

// The commands on long window texts (1 MB and 10 MB), and a paste of 50 MB, each against a bare
// QPlainTextEdit's setPlainText of the same text. Each time includes the event processing
// that follows (layout and painting of what shows).
// With `small`, texts of 64 and 128 KiB and a paste of 256 KiB, for a run that only checks that
// everything runs.
void long_texts(Window& w, SilentDialogs& dialogs, const std::string& scratch, bool small) {
    std::string jis_line, sjis_line;
    for (int k = 0; k < 30; ++k) {
        sjis_line += "\x88\x9f";
        jis_line += "0!";
    }
    sjis_line += " reply text";
    jis_line = "\x1b$B" + jis_line + "\x1b(B reply text";
    const auto bare_time = [](const std::string& bytes, int reps) {
        QPlainTextEdit bare;
        bare.show();
        const QString text = platform::to_qstring(bytes);  // the text the window shows
        std::vector<double> t;
        for (int r = 0; r < reps; ++r) {
            bare.setPlainText(QStringLiteral("x"));
            QApplication::processEvents();
            t.push_back(time_once([&] {
                bare.setPlainText(text);
                QApplication::processEvents();
            }));
        }
        return median(t);
    };
    struct Long {
        const char* command;
        int id;
        bool jis;  // the window holds JIS (for Translate window)
    };
    const Long commands[] = {
        {"Translate window", CM_TRANSWINDOW, true},
        {"Quote (all lines)", CM_QUOTE, false},
        {"Delete CR/LF", CM_DELCRLF, false},
        {"Save", CM_SAVEFILE, false},
        {"JIS copy", CM_JISCOPY, false},
    };
    dialogs.save_path = scratch + "/saved.txt";
    std::printf(
        "\nCommands on long window texts (Qt offscreen), medians of 3, each with the event\n"
        "processing after it; base: a bare QPlainTextEdit::setPlainText of the text the\n"
        "window shows afterwards (for Delete CR/LF one long line)\n");
    std::printf("  %-20s %7s %11s %10s %11s %8s  %s\n", "command", "text", "command", "per MB",
                "base", "ratio", "target");
    const std::size_t sizes[] = {small ? std::size_t(64) << 10 : std::size_t(1) << 20,
                                 small ? std::size_t(128) << 10 : std::size_t(10) << 20};
    for (const std::size_t size : sizes) {
        const std::string sjis = lines_of(sjis_line, size);
        const std::string jis = lines_of(jis_line, size);
        for (const Long& c : commands) {
            std::vector<double> t;
            for (int r = 0; r < 3; ++r) {
                w.prepare(c.jis ? jis : sjis);
                t.push_back(time_once([&] {
                    w.win->Command(c.id);
                    QApplication::processEvents();
                }));
            }
            const double base = bare_time(w.win->GetText(), 3);
            const double mb = double(size) / (1 << 20);
            const double m = median(t);
            std::printf("  %-20s %5.*f MB %8.1f ms %7.1f ms %8.1f ms %7.2fx  at most 3x: %s\n",
                        c.command, small ? 2 : 0, mb, m * 1e3, m * 1e3 / mb, base * 1e3, m / base,
                        m / base <= 3 ? "met" : "NOT met");
        }
    }
    dialogs.save_path.clear();

    // A paste of 50 MB into an empty window.
    const std::size_t big_size = small ? std::size_t(256) << 10 : std::size_t(50) << 20;
    const std::string big = lines_of(sjis_line, big_size);
    const double base = bare_time(big, 1);
    w.prepare("");
    w.win->SetWindowText(big.c_str());
    w.win->Command(CM_SJISCOPY);
    w.prepare("");
    const double paste = time_once([&] {
        w.win->Command(CM_EDITPASTE);
        QApplication::processEvents();
    });
    const double big_mb = double(big_size) / (1 << 20);
    std::printf("  %-20s %5.*f MB %8.1f ms %7.1f ms %8.1f ms %7.2fx  at most 3x: %s\n", "Paste",
                small ? 2 : 0, big_mb, paste * 1e3, paste * 1e3 / big_mb, base * 1e3, paste / base,
                paste / base <= 3 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: command_timing <Mavelo1.prf> [repetitions [small]]\n");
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
    const Text one_quoted{"quoted 2-byte lines",
                          fill(std::string(w.win->Settings().QuoteStr) + kanji)};
    const Text one_blank{"blank-led 2-byte lines", fill(" " + kanji)};
    const Text wide{"72-byte lines", fill(kanji36)};
    const Text wide_quoted{"quoted 72-byte lines",
                           fill(std::string(w.win->Settings().QuoteStr) + kanji36)};
    const Text wide_blank{"blank-led 72-byte lines", fill(" " + kanji36)};
    // JIS for Translate window: each line one shift-in, the characters, one shift-out.
    const Text jis_one{"JIS 2-byte lines", fill("\x1b$B0!\x1b(B")};
    std::string jis36;
    for (int k = 0; k < 36; ++k) jis36 += "0!";  // the JIS form of the same character
    const Text jis_wide{"JIS 72-byte lines", fill("\x1b$B" + jis36 + "\x1b(B")};

    enum class Edit { Quote, Unquote, Join, Blanks, Translate };
    struct Case {
        const char* command;
        int id;
        Edit edit;
        const Text* text;
        const Text* jis;  // the same lines in JIS, for the decoding it is compared with
    };
    const Case cases[] = {
        {"Quote", CM_QUOTE, Edit::Quote, &one, &jis_one},
        {"Unquote", CM_UNQUOTE, Edit::Unquote, &one_quoted, &jis_one},
        {"Delete CR/LF", CM_DELCRLF, Edit::Join, &one, &jis_one},
        {"Delete leading spaces", CM_DELSPACE, Edit::Blanks, &one, &jis_one},
        {"Delete leading spaces", CM_DELSPACE, Edit::Blanks, &one_blank, &jis_one},
        {"Translate window", CM_TRANSWINDOW, Edit::Translate, &jis_one, &jis_one},
        {"Quote", CM_QUOTE, Edit::Quote, &wide, &jis_wide},
        {"Unquote", CM_UNQUOTE, Edit::Unquote, &wide_quoted, &jis_wide},
        {"Delete CR/LF", CM_DELCRLF, Edit::Join, &wide, &jis_wide},
        {"Delete leading spaces", CM_DELSPACE, Edit::Blanks, &wide_blank, &jis_wide},
        {"Translate window", CM_TRANSWINDOW, Edit::Translate, &jis_wide, &jis_wide},
    };

    std::vector<Row> rows;
    std::string input;  // the command's input, as read
    for (const Case& c : cases) {
        std::vector<double> command_t, repaint_t, read_t, write_t;
        std::string output;
        for (int r = 0; r < reps; ++r) {
            w.prepare(c.text->bytes);
            command_t.push_back(time_once([&] { w.win->Command(c.id); }));
            repaint_t.push_back(time_once([] { QApplication::processEvents(); }));
            output = w.text();
        }
        // The window calls the command makes, alone, on the same texts.
        for (int r = 0; r < reps; ++r) {
            w.prepare(c.text->bytes);
            read_t.push_back(time_once([&] { input = w.win->GetText(); }));
            w.prepare(c.text->bytes);
            write_t.push_back(time_once([&] { w.win->SetWindowText(output.c_str()); }));
            QApplication::processEvents();
        }
        w.prepare(c.text->bytes);
        const bool asks_lines = c.edit == Edit::Quote || c.edit == Edit::Unquote;
        int first = 0, last = 0;
        const double select_s = !asks_lines ? 0
                                            : median_time(
                                                  [&] {
                                                      const auto [st, fini] = w.win->GetSelection();
                                                      first = LineOfByte(input, st);
                                                      last = LineOfByte(input, fini);
                                                  },
                                                  reps);
        // The edit on the bytes, as the handler makes it, without the window.
        const std::string& in = c.text->bytes;
        std::string edited;
        const double edit_s = median_time(
            [&] {
                switch (c.edit) {
                    case Edit::Quote:
                        edited = QuoteLines(in.data(), in.size(), first, last,
                                            w.win->Settings().QuoteStr);
                        break;
                    case Edit::Unquote:
                        edited = UnquoteLines(in.data(), in.size(), first, last,
                                              w.win->Settings().QuoteStr);
                        break;
                    case Edit::Join:
                        edited = JoinLines(in.data(), in.size());
                        break;
                    case Edit::Blanks:
                        edited = DeleteLeadingBlanks(in.data(), in.size());
                        break;
                    case Edit::Translate:
                        w.win->DecodeText(in, edited);
                        break;
                }
            },
            reps);
        if (c.edit != Edit::Translate && edited != output) {
            std::fprintf(stderr, "command_timing: %s: the edit alone differs from the window's\n",
                         c.command);
            return 2;
        }
        rows.push_back({c.command, c.text->name, median(command_t), median(read_t), select_s,
                        edit_s, median(write_t), median(repaint_t), decode_time(c.jis->bytes, reps),
                        output.size()});
    }

    std::printf("Text commands on a full %zu-byte text, %d runs each, medians (Qt offscreen)\n",
                kFull, reps);
    std::printf("  %-22s %-24s %9s %9s %9s %9s %9s %9s %9s %7s %7s %6s\n", "command", "text",
                "command", "read", "lines", "edit", "write", "repaint", "decode", "cmd/dec",
                "own/dec", "bytes");
    for (const Row& row : rows) {
        const double own = row.select_s + row.edit_s;
        std::printf(
            "  %-22s %-24s %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.3f ms %6.0fx "
            "%6.1fx %6zu\n",
            row.command, row.text_name, row.command_s * 1e3, row.read_s * 1e3, row.select_s * 1e3,
            row.edit_s * 1e3, row.write_s * 1e3, row.repaint_s * 1e3, row.decode_s * 1e3,
            row.command_s / row.decode_s, own / row.decode_s, row.out_bytes);
    }
    std::printf(
        "  command: the handler (Command(id)), from reading the window's text to writing it\n"
        "  back; read: GetText of its input alone; lines: GetSelection and the lines of its\n"
        "  two ends, for the commands that work on the selected lines; edit: the\n"
        "  command's work on the bytes alone (for Translate window detection and decoding);\n"
        "  write: SetWindowText of its output alone; repaint: the event processing after the\n"
        "  handler; decode: ConvertJIS2SJIS on the workspace holding the same lines as 9,998\n"
        "  bytes of JIS; cmd/dec: command / decode; own/dec: (lines + edit) / decode (target:\n"
        "  at most 5x); bytes: the window's text after the command.\n");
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

    long_texts(w, dialogs, scratch, argc > 3 && std::strcmp(argv[3], "small") == 0);

    platform::SetDialogs(nullptr);
    std::system((std::string("rm -rf '") + scratch + "'").c_str());
    return 0;
}
