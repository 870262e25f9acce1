// Fuzz target: strict ISO-2022-JP for sending, whole and in blocks, and decoding its result.
//
// Input: one byte whose lowest bit asks for the stand-ins, four bytes that choose the block
// sizes, then the text (cut at its first NUL).
//
// Checked: the output is 7-bit, within the promised room, its only escape sequences are
// ESC $ B and ESC ( B, no line and not the text ends inside a run; fed in blocks of random
// sizes it gives the same output and the same reports (bytes, line, column); decoding it with
// the prefix ESC gives the text with each character in its sendable form: ASCII as it is,
// JIS X 0208 pairs and half-width katakana as the Shift-JIS pairs of their JIS X 0208 forms,
// the others as their stand-ins or '?', as reported.
#include "engine/iso2022jp.h"
#include "engine/jis2sjis.h"
#include "engine_support.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

struct Report {
    std::string bytes;
    std::size_t line, column;
    bool stood_in;
    bool operator==(const Report& o) const {
        return bytes == o.bytes && line == o.line && column == o.column && stood_in == o.stood_in;
    }
};

void collect(void* ctx, const unsigned char* bytes, const SendChar& c, std::size_t line,
             std::size_t column, bool stood_in) {
    static_cast<std::vector<Report>*>(ctx)->push_back(
        {std::string(reinterpret_cast<const char*>(bytes), c.length), line, column, stood_in});
}

// The Shift-JIS form of what the receiver reads for each character.
std::string sendable_form(const std::string& text, bool fallback) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t n = text.size(); n > 0;) {
        SendChar c;
        FUZZ_CHECK(read_send_char(p, n, false, c));
        FUZZ_CHECK(c.length >= 1 && c.length <= n);
        if (c.kind == SendKind::Ascii) {
            out += static_cast<char>(c.jis[0]);
        } else if (c.kind == SendKind::Unsendable) {
            out += fallback && c.stand_in ? c.stand_in : "?";
        } else {
            auto p1 = static_cast<std::int16_t>(c.jis[0]), p2 = static_cast<std::int16_t>(c.jis[1]);
            FUZZ_CHECK(jis0208_assigned(c.jis[0], c.jis[1]));
            jis2sjis(&p1, &p2);
            out += static_cast<char>(p1);
            out += static_cast<char>(p2);
        }
        p += c.length;
        n -= c.length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const bool fallback = in.byte() & 1;
    BlockSizes sizes(in.u32());
    const std::string text = until_nul(in.rest());

    std::vector<Report> whole_reports, fed_reports;
    StrictOptions o;
    o.fallback = fallback;
    o.sink = collect;

    // Whole, in a buffer of exactly the promised room.
    o.ctx = &whole_reports;
    StrictState st;
    std::vector<unsigned char> out(strict_output_room(text.size()));
    std::size_t written = 0;
    const std::size_t used = sjis2jis_strict_block(
        st, o, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true, out.data(),
        written);
    FUZZ_CHECK(used == text.size());
    FUZZ_CHECK(written <= out.size());
    const std::string whole(reinterpret_cast<const char*>(out.data()), written);

    bool in_jis = false;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        const auto b = static_cast<unsigned char>(whole[k]);
        FUZZ_CHECK(b < 0x80 && b != 0);
        if (b == 0x1B) {
            const std::string seq = whole.substr(k, 3);
            FUZZ_CHECK(seq == "\x1b$B" || seq == "\x1b(B");
            in_jis = seq == "\x1b$B";
            k += 2;
        } else if (b == '\r' || b == '\n') {
            FUZZ_CHECK(!in_jis);
        }
    }
    FUZZ_CHECK(!in_jis);

    o.ctx = &fed_reports;
    StrictState fst;
    const std::string fed = feed_blocks(
        text, sizes, 8, 3, 1,
        [&](const unsigned char* p, std::size_t n, bool last, unsigned char* o_out,
            std::size_t& o_written) {
            return sjis2jis_strict_block(fst, o, p, n, last, o_out, o_written);
        });
    FUZZ_CHECK(fed == whole);
    FUZZ_CHECK(fed_reports == whole_reports);

    const unsigned char esc[kEscMax + 1] = {0x1B, 0};
    const std::string back =
        run_large(esc, whole, jis2sjis_output_room(whole.size()),
                  [](LargeText* t) { ConvertJIS2SJIS(t); });
    FUZZ_CHECK(back == sendable_form(text, fallback));
    return 0;
}
