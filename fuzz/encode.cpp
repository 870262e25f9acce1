// Fuzz target: Shift-JIS to JIS encoding, and decoding its result again.
//
// Input: four bytes that choose the block sizes, then the text: the workspace and large forms
// read it up to its first NUL, the block form whole, its NUL bytes as bytes of the text.
//
// Checked: on the workspace, j <= 9999, ost NUL-terminated there, i one past the text, ist
// and escstr unchanged; on a large text, no access outside buffers of exactly the promised
// size; the workspace's result is the first 9999 bytes of the large text's; the large text's
// result equals the plain reference encoder's; the block form's fed the whole text in blocks
// of random sizes equals the reference's over the whole text, on every path of the block
// converters; a text without ESC and SO (which the decoder
// reads as a shift to kana) whose lead bytes all have a valid trail byte decodes back from its
// encoding with the prefix ESC, on a large text always and on the workspace when the encoding
// fits in 9999 bytes.
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "engine_support.h"
#include "reference/reference.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

bool is_trail(unsigned c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// No ESC and no SO, and every lead byte followed by a valid trail byte.
bool round_trips(const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == 0x1B || c == 0x0E) return false;
        if (is_sjis_lead(c)) {
            if (k + 1 == text.size() || !is_trail(static_cast<unsigned char>(text[k + 1])))
                return false;
            ++k;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t seed = in.u32();
    const std::string whole = in.rest();
    const std::string text = until_nul(whole);
    // escstr is no input of the encoder; it must stay as it is.
    const unsigned char escstr[kEscMax + 1] = {'?', '(', 0};
    const unsigned char esc[kEscMax + 1] = {0x1B, 0};

    const std::size_t room = sjis2jis_output_room(text.size());
    const std::string plain =
        run_large(escstr, text, room, [](LargeText* t) { reference::encode(t); });

    const bool valid = round_trips(text);
    if (valid) {
        const std::string back = run_large(esc, plain, jis2sjis_output_room(plain.size()),
                                           [](LargeText* t) { ConvertJIS2SJIS(t); });
        FUZZ_CHECK(back == text);
    }

    if (text.size() <= static_cast<std::size_t>(kTextMax)) {
        const std::string work = run_workspace(escstr, text, [](GVP gs) { ConvertSJIS2JIS(gs); });
        FUZZ_CHECK(work == plain.substr(0, kTextMax));
        if (valid && plain.size() <= static_cast<std::size_t>(kTextMax)) {
            const std::string back = run_workspace(esc, work, [](GVP gs) { ConvertJIS2SJIS(gs); });
            FUZZ_CHECK(back == text);
        }
    }

    const std::string plain_whole =
        run_large(escstr, whole, sjis2jis_output_room(whole.size()),
                  [&](LargeText* t) { reference::encode(t, whole.size()); });
    for (const vector::Level level : engine_levels()) {
        vector::use(level);
        const std::string large =
            run_large(escstr, text, room, [](LargeText* t) { ConvertSJIS2JIS(t); });
        FUZZ_CHECK(large == plain);

        BlockSizes sizes(seed);
        int mode = 0;
        const std::string fed = feed_blocks(
            whole, sizes, 3, 3, 1,
            [&](const unsigned char* p, std::size_t n, bool last, unsigned char* out,
                std::size_t& written) { return sjis2jis_block(mode, p, n, last, out, written); });
        FUZZ_CHECK(fed == plain_whole);
    }
    return 0;
}
