// Fuzz target: the window commands that scan the text: Quote, Unquote, Delete CR/LF and Delete
// leading spaces, on any text of up to 9,998 bytes with any selection and quotation string.
//
// Input: one byte that picks the command, four bytes that give the selection (two byte
// offsets), one byte whose value modulo 20 is the length of the quotation string, the
// quotation string (cut at a NUL), then the text (NUL bytes dropped).
//
// Checked, on the text as the window holds it (line ends CR LF) and the selection as the
// window reports it: the bytes in front of the first touched line stay as they were; with a
// quotation string without CR or LF, Quote puts it in front of exactly the touched lines
// (Quote also keeps every byte after the last touched line), and Unquote takes one copy from
// the start of each touched line that begins with it; Delete CR/LF turns every run of k line
// breaks into k - 1 and changes nothing else; Delete leading spaces removes the spaces and
// tabs at the start of each line and nothing else. No command changes the quotation string or
// the escape prefix.
#include <QTextDocument>

#include "app/mavelo.h"
#include "window_support.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

TMaveloApp* app = nullptr;

TMaveloWin* win() {
    return static_cast<TMaveloWin*>(app->GetMainWindow()->GetClientWindow());
}

std::string window_text() {
    std::vector<char> buf(static_cast<std::size_t>(win()->GetWindowTextLength()) + 1);
    const int n = win()->GetWindowText(buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The offsets at which the lines begin: 0, and after each CR LF.
std::vector<std::size_t> line_starts(const std::string& s) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0; k + 1 < s.size(); ++k)
        if (s[k] == '\r' && s[k + 1] == '\n') starts.push_back(k + 2);
    return starts;
}

// The 1-based number of the line that holds the byte at offset.
int line_of(const std::vector<std::size_t>& starts, std::size_t offset) {
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) -
                            starts.begin());
}

bool starts_with(const std::string& s, std::size_t at, const std::string& p) {
    return s.compare(at, p.size(), p) == 0;
}

// The text with lines first..last (1-based) changed by edit(line) -> new line.
template <class Edit>
std::string edit_lines(const std::string& text, const std::vector<std::size_t>& starts, int first,
                       int last, Edit edit) {
    std::string out;
    for (std::size_t l = 0; l < starts.size(); ++l) {
        const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : text.size();
        const std::string line = text.substr(starts[l], end - starts[l]);
        const int number = static_cast<int>(l) + 1;
        out += first <= number && number <= last ? edit(line) : line;
    }
    return out;
}

std::string without_line_breaks(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size();) {
        std::size_t run = 0;
        while (starts_with(text, k + 2 * run, "\r\n")) ++run;
        if (run > 0) {
            for (std::size_t r = 1; r < run; ++r) out += "\r\n";
            k += 2 * run;
        } else {
            out += text[k++];
        }
    }
    return out;
}

std::string without_leading_blanks(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == ' ' || c == '\t')) continue;
        line_start = c == '\n';
        out += c;
    }
    return out;
}

const int kCommands[] = {CM_QUOTE, CM_UNQUOTE, CM_DELCRLF, CM_DELSPACE};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_qt();
    enter_scratch_folder();
    app = new TMaveloApp;  // without a settings file: the defaults, after one warning
    app->Start();
    QApplication::processEvents();
    // Without an undo history: QTextDocument would keep every text ever set, for Undo.
    win()->Editor()->document()->setUndoRedoEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const int command = kCommands[in.byte() % 4];
    const unsigned sel_a = in.byte() | in.byte() << 8;
    const unsigned sel_b = in.byte() | in.byte() << 8;
    const std::string quote = until_nul(in.bytes(in.byte() % 20));
    std::string raw = in.rest();
    raw.erase(std::remove(raw.begin(), raw.end(), '\0'), raw.end());

    std::strcpy(win()->Settings().QuoteStr, quote.c_str());
    win()->SetWindowText(raw.c_str());
    std::string before = window_text();
    if (before.size() > static_cast<std::size_t>(kTextMax - 1)) {
        // The commands take at most 9998 bytes; keep the text within them, no lone CR at its end.
        before.resize(kTextMax - 1);
        if (before.back() == '\r') before.pop_back();
        win()->SetWindowText(before.c_str());
        FUZZ_CHECK(window_text() == before);
    }
    win()->SetSelection(sel_a, sel_b);
    const auto [start, end] = win()->GetSelection();
    FUZZ_CHECK(start <= end && end <= before.size());
    unsigned char escstr[sizeof win()->Workspace().escstr];
    std::memcpy(escstr, win()->Workspace().escstr, sizeof escstr);

    app->GetMainWindow()->RouteCommand(command);
    const std::string after = window_text();

    FUZZ_CHECK(std::string(win()->Settings().QuoteStr) == quote);
    FUZZ_CHECK(std::memcmp(escstr, win()->Workspace().escstr, sizeof escstr) == 0);
    const auto starts = line_starts(before);
    const int first = line_of(starts, start), last = line_of(starts, end);
    const std::size_t untouched_front = starts[static_cast<std::size_t>(first) - 1];
    const std::size_t untouched_back = static_cast<std::size_t>(last) < starts.size()
                                           ? starts[static_cast<std::size_t>(last)]
                                           : before.size();
    const bool plain_quote = quote.find_first_of("\r\n") == std::string::npos;
    switch (command) {
        case CM_QUOTE:
            FUZZ_CHECK(after.compare(0, untouched_front, before, 0, untouched_front) == 0);
            FUZZ_CHECK(after.size() >= before.size() - untouched_back);
            FUZZ_CHECK(after.compare(after.size() - (before.size() - untouched_back),
                                     std::string::npos, before, untouched_back) == 0);
            if (plain_quote)
                FUZZ_CHECK(after ==
                           edit_lines(before, starts, first, last,
                                      [&](const std::string& line) { return quote + line; }));
            break;
        case CM_UNQUOTE:
            FUZZ_CHECK(after.compare(0, untouched_front, before, 0, untouched_front) == 0);
            if (plain_quote)
                FUZZ_CHECK(
                    after == edit_lines(before, starts, first, last, [&](const std::string& line) {
                        return starts_with(line, 0, quote) ? line.substr(quote.size()) : line;
                    }));
            break;
        case CM_DELCRLF:
            FUZZ_CHECK(after == without_line_breaks(before));
            break;
        case CM_DELSPACE:
            FUZZ_CHECK(after == without_leading_blanks(before));
            break;
    }
    return 0;
}
