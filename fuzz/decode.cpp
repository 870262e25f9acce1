// Fuzz target: JIS to Shift-JIS decoding with any escape prefix of 0 to 9 bytes.
//
// Input: one byte whose value modulo 10 is the prefix length, the prefix (cut at a NUL), four
// bytes that choose the block sizes, then the text: the workspace and large forms read it up
// to its first NUL, the block form whole, its NUL bytes as bytes of the text.
//
// Checked: on the workspace, j <= 9999, ost NUL-terminated there, i one past the text, ist
// and escstr unchanged; on a large text, no access outside buffers of exactly the promised
// size; the workspace's result is the first 9999 bytes of the large text's; the large text's
// result equals the plain reference decoder's; the block form's fed the whole text in blocks
// of random sizes equals the reference's over the whole text, on every path of the block
// converters (scalar, SSE2, AVX2 as the processor has them); the output is never longer than
// the input.
#include "engine/jis2sjis.h"
#include "engine_support.h"
#include "reference/reference.h"

using namespace mavelo;
using namespace mavelo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    unsigned char escstr[kEscMax + 1] = {};
    const std::string prefix = until_nul(in.bytes(in.byte() % (kEscMax + 1)));
    std::memcpy(escstr, prefix.data(), prefix.size());
    const std::uint32_t seed = in.u32();
    const std::string whole = in.rest();
    const std::string text = until_nul(whole);

    const std::size_t room = jis2sjis_output_room(text.size());
    const std::string plain =
        run_large(escstr, text, room, [](LargeText* t) { reference::decode(t); });
    FUZZ_CHECK(plain.size() <= text.size());

    if (text.size() <= static_cast<std::size_t>(kTextMax)) {
        const std::string work = run_workspace(escstr, text, [](GVP gs) { ConvertJIS2SJIS(gs); });
        FUZZ_CHECK(work == plain.substr(0, kTextMax));
    }

    const std::string plain_whole =
        run_large(escstr, whole, jis2sjis_output_room(whole.size()),
                  [&](LargeText* t) { reference::decode(t, whole.size()); });
    for (const vector::Level level : engine_levels()) {
        vector::use(level);
        const std::string large =
            run_large(escstr, text, room, [](LargeText* t) { ConvertJIS2SJIS(t); });
        FUZZ_CHECK(large == plain);

        BlockSizes sizes(seed);
        Jis2SjisState st;
        const std::string fed =
            feed_blocks(whole, sizes, 1, 1, kEscMax + 2,
                        [&](const unsigned char* p, std::size_t n, bool last, unsigned char* out,
                            std::size_t& written) {
                            return jis2sjis_block(st, escstr, p, n, last, out, written);
                        });
        FUZZ_CHECK(fed == plain_whole);
    }
    return 0;
}
