// Fuzz target: detection of the bytes that stand in place of ESC.
//
// Input: four bytes that choose where the text is cut into blocks, then the text (cut at its
// first NUL).
//
// Checked: the result is DET_FOUND or DET_EOF; escstr holds at most 4 bytes and its NUL, and
// is empty after DET_EOF, with i one past the text; ist, ost and j are unchanged (ost of the
// large text is a null pointer); the workspace, the large text and the plain reference
// detection agree; detection over the text in blocks of whole lines and in blocks cut
// anywhere (empty ones too, lines spanning them, as the filter reads) gives the same result
// and prefix as over the whole text.
#include "engine/detect.h"
#include "engine_support.h"
#include "reference/reference.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

struct Found {
    int status;
    std::string prefix;
    bool operator==(const Found& o) const { return status == o.status && prefix == o.prefix; }
};

Found check_result(int status, const unsigned char* escstr, std::size_t i, std::size_t length) {
    FUZZ_CHECK(status == DET_FOUND || status == DET_EOF);
    const std::size_t n = strnlen(reinterpret_cast<const char*>(escstr), kEscMax + 1);
    FUZZ_CHECK(n <= 4);
    if (status == DET_EOF) {
        FUZZ_CHECK(n == 0);
        FUZZ_CHECK(i == length + 1);
    } else {
        FUZZ_CHECK(i <= length + 1);
    }
    return {status, std::string(reinterpret_cast<const char*>(escstr), n)};
}

// A prefix left over from an earlier run, which detection must replace.
const unsigned char kOld[kEscMax + 1] = {'o', 'l', 'd', 'p', 'r', 'e', 'f', 'i', 'x', 0};

template <class Detect>
Found detect_large(const std::string& text, Detect detect) {
    std::vector<unsigned char> in(text.begin(), text.end());
    in.push_back(0);
    LargeText t{};
    std::memcpy(t.escstr, kOld, sizeof t.escstr);
    t.ist = in.data();
    t.ost = nullptr;
    t.j = 12345;
    const int status = detect(&t);
    FUZZ_CHECK(t.j == 12345);
    FUZZ_CHECK(std::memcmp(text.data(), in.data(), text.size()) == 0);
    return check_result(status, t.escstr, t.i, text.size());
}

Found detect_workspace(const std::string& text) {
    auto gs = make_workspace(kOld, text);
    gs->j = 4321;
    const auto before = std::make_unique<GV>(*gs);
    const int status = detect_escape(gs.get());
    FUZZ_CHECK(gs->j == 4321);
    FUZZ_CHECK(std::memcmp(gs->ist, before->ist, sizeof gs->ist) == 0);
    FUZZ_CHECK(std::memcmp(gs->ost, before->ost, sizeof gs->ost) == 0);
    FUZZ_CHECK(gs->i >= 0);
    return check_result(status, gs->escstr, static_cast<std::size_t>(gs->i), text.size());
}

// Detection block after block, the blocks cut where the sizes say, lines spanning them. Each
// block lies alone in a buffer of its own size, so that a look behind its start shows.
Found detect_in_blocks(const std::string& text, BlockSizes& sizes, bool at_line_ends) {
    DetectState st;
    unsigned char escstr[kEscMax + 1];
    std::memcpy(escstr, kOld, sizeof escstr);
    std::size_t from = 0;
    std::size_t skip = sizes.next() % 4;
    while (from < text.size()) {
        std::size_t to = from;
        if (at_line_ends) {
            while (to < text.size()) {
                const char c = text[to++];
                if ((c == '\r' || c == '\n') && skip-- == 0) {
                    skip = sizes.next() % 4;
                    break;
                }
            }
        } else {
            to = std::min(text.size(), from + sizes.next() - 1);
        }
        std::vector<unsigned char> in(text.begin() + static_cast<std::ptrdiff_t>(from),
                                      text.begin() + static_cast<std::ptrdiff_t>(to));
        in.push_back(0);
        if (detect_block(st, escstr, in.data(), to - from) == DET_FOUND)
            return check_result(DET_FOUND, escstr, 0, text.size());
        from = to;
    }
    return check_result(detect_finish(st, escstr), escstr, text.size() + 1, text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    BlockSizes sizes(in.u32());
    const std::string text = until_nul(in.rest());

    const Found large = detect_large(text, [](LargeText* t) { return detect_escape(t); });
    const Found plain = detect_large(text, [](LargeText* t) { return reference::detect(t); });
    FUZZ_CHECK(large == plain);
    if (text.size() <= static_cast<std::size_t>(kTextMax))
        FUZZ_CHECK(detect_workspace(text) == large);
    FUZZ_CHECK(detect_in_blocks(text, sizes, true) == large);
    FUZZ_CHECK(detect_in_blocks(text, sizes, false) == large);
    return 0;
}
