// Fuzz target: the Shift-JIS text boundary of the edit control.
//
// Input: two bytes that give a buffer size for a short read, four bytes that give a selection
// (two byte offsets), then the text; its NUL bytes are dropped.
//
// Checked: the text put in with SetWindowText reads back with GetWindowText as the same bytes,
// with every line end as CR LF; a read into a smaller buffer gives the first size - 1 of those
// bytes and a NUL, within the buffer; a selection set in byte offsets reads back on the next
// character boundary at or after each offset (at most one byte later, within the text), and
// the line of its start is the number of CR LF in front of it.
#include <QPlainTextEdit>
#include <QTextDocument>

#include "platform/edit.h"
#include "window_support.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

platform::TEditSearch* edit = nullptr;

std::string read_back(int size) {
    std::vector<char> buf(static_cast<std::size_t>(size), '\x5A');
    const int n = edit->GetWindowText(buf.data(), size);
    FUZZ_CHECK(n >= 0 && n < size);
    FUZZ_CHECK(buf[static_cast<std::size_t>(n)] == 0);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_qt();
    edit = new platform::TEditSearch;
    edit->Create();
    // Without an undo history: QTextDocument would keep every text ever set, for Undo.
    edit->Editor()->document()->setUndoRedoEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const unsigned short_size = in.byte() | in.byte() << 8;
    const unsigned sel_a = in.byte() | in.byte() << 8;
    const unsigned sel_b = in.byte() | in.byte() << 8;
    std::string text = in.rest();
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const std::string expected = crlf_line_ends(text);

    edit->SetWindowText(text.c_str());
    const int whole = static_cast<int>(expected.size()) + 1;
    FUZZ_CHECK(read_back(whole) == expected);
    FUZZ_CHECK(edit->GetWindowTextLength() == static_cast<int>(expected.size()));
    const int cut = 1 + static_cast<int>(short_size % static_cast<unsigned>(whole));
    FUZZ_CHECK(read_back(cut) == expected.substr(0, static_cast<std::size_t>(cut - 1)));

    edit->SetSelection(sel_a, sel_b);
    const auto [sel_start, sel_end] = edit->GetSelection();
    const auto start = static_cast<unsigned>(sel_start), end = static_cast<unsigned>(sel_end);
    const unsigned length = static_cast<unsigned>(expected.size());
    const unsigned lo = std::min({sel_a, sel_b, length}),
                   hi = std::min(std::max(sel_a, sel_b), length);
    FUZZ_CHECK(start >= lo && start <= lo + 1 && start <= length);
    FUZZ_CHECK(end >= hi && end <= hi + 1 && end <= length);
    int lines = 0;
    for (unsigned k = 0; k + 1 < start; ++k)
        if (expected[k] == '\r' && expected[k + 1] == '\n') ++lines;
    FUZZ_CHECK(edit->LineFromChar(start) == static_cast<std::size_t>(lines));
    return 0;
}
