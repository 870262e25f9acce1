// The engine's fast paths against the plain algorithms, over every class of input, whole and
// fed in blocks of many sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "engine_test_util.h"
#include "reference/reference.h"
#include "stream_support.h"

namespace mavelo::test {
namespace {

const char* const kPrefixes[] = {"\x1b", "?", "^[", "", "\x1b?", "123456789", "$", "(", " "};

// Texts of one class each, built from pieces that matter to the decoder: prefixes, '$' and '('
// with and without their letters, pairs, line ends, 8-bit bytes.
std::string random_text(std::mt19937& rng, int cls, const std::string& prefix, std::size_t size) {
    // The first six follow the prefix as sequences; SO and SI stand alone.
    static const char* const kPieces[] = {"$B", "$@",  "(B",  "(J", "(H",   "(I", "$",    "(",
                                          "B",  "$$B", "((B", "0!", "\r\n", "\n", "\r",   "\x0e",
                                          "\x0f", "12",  "I"};
    std::uniform_int_distribution<int> byte(1, 255), piece(0, 18), coin(0, 9);
    std::string t;
    while (t.size() < size) {
        switch (cls) {
            case 0:
                t += static_cast<char>(byte(rng));
                break;  // any bytes
            case 1:     // JIS-like: sequences with the prefix, kanji runs, line ends
                if (coin(rng) < 3)
                    t += prefix + kPieces[piece(rng) % 6];
                else if (coin(rng) < 2)
                    t += kPieces[piece(rng)];
                else
                    t += static_cast<char>(0x21 + byte(rng) % 94);
                break;
            case 2: {  // Shift-JIS-like: pairs, katakana, ASCII
                const int c = byte(rng);
                if (is_sjis_lead(c)) {
                    t += static_cast<char>(c);
                    t += static_cast<char>(0x40 + byte(rng) % 0xBD);
                } else {
                    t += static_cast<char>(c);
                }
                break;
            }
            default:  // prefix bytes everywhere, as in damaged mail
                t += coin(rng) < 5
                         ? prefix.substr(0, 1 + byte(rng) % std::max<std::size_t>(prefix.size(), 1))
                         : std::string(kPieces[piece(rng)]);
        }
    }
    t.resize(size);
    return t;
}

std::string reference_decode(const std::string& prefix, const std::string& in) {
    return convert_large(prefix, in, in.size() + 1, [](LargeText* t) { reference::decode(t); });
}
std::string reference_encode(const std::string& in) {
    return convert_large("", in, 3 * in.size() + 1, [](LargeText* t) { reference::encode(t); });
}

TEST(EngineAgainstReference, DecodeEncodeAndDetectAgreeOnEveryInputClass) {
    std::mt19937 rng(1234);
    auto gs = make_workspace();
    for (int round = 0; round < 1200; ++round) {
        const std::string prefix = kPrefixes[round % std::size(kPrefixes)];
        const int cls = round % 4;
        const std::size_t size =
            std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 9999 : 300)(rng);
        const std::string text = random_text(rng, cls, prefix, size);
        SCOPED_TRACE("round " + std::to_string(round) + " class " + std::to_string(cls) +
                     " prefix " + show(prefix));

        const std::string expected = reference_decode(prefix, text);
        set_prefix(*gs, prefix);
        set_input(*gs, text);
        ConvertJIS2SJIS(gs.get());
        ASSERT_EQ(show(output_of(*gs)), show(expected.substr(0, kTextMax)));
        ASSERT_EQ(gs->i, static_cast<int>(text.size()) + 1);
        ASSERT_EQ(
            convert_large(prefix, text, text.size() + 1, [](LargeText* t) { ConvertJIS2SJIS(t); }),
            expected);

        const std::string jis = reference_encode(text);
        ConvertSJIS2JIS(gs.get());
        ASSERT_EQ(show(output_of(*gs)), show(jis.substr(0, kTextMax)));
        ASSERT_EQ(
            convert_large("", text, 3 * text.size() + 1, [](LargeText* t) { ConvertSJIS2JIS(t); }),
            jis);

        LargeText a{}, b{};
        a.ist = b.ist = reinterpret_cast<const unsigned char*>(text.c_str());
        const int ra = reference::detect(&a);
        ASSERT_EQ(detect_escape(&b), ra);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(b.escstr)),
                  std::string(reinterpret_cast<const char*>(a.escstr)));
    }
}

// Fed in blocks of any size, the converters give the bytes of the whole-text conversion.
TEST(EngineBlocks, DecodeAndEncodeInBlocksEqualWholeText) {
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        const std::string prefix = kPrefixes[round % std::size(kPrefixes)];
        const std::string text = random_text(rng, round % 4, prefix, 1 + round * 37 % 6000);
        unsigned char esc[kEscMax + 1] = {};
        std::memcpy(esc, prefix.data(), prefix.size());
        const std::string decoded = reference_decode(prefix, text);
        const std::string encoded = reference_encode(text);
        for (std::size_t block : {1, 2, 3, 7, 11, 12, 4096}) {
            SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block));
            ASSERT_EQ(show(decode_in_blocks(esc, text, block)), show(decoded));
            ASSERT_EQ(show(encode_in_blocks(text, block)), show(encoded));
        }
    }
}

TEST(EngineBlocks, CarryIsBoundedByTheLongestSequence) {
    // A sequence cut at every point of a block boundary, with the longest prefix.
    const std::string prefix = "123456789";
    const std::string text = "ab" + prefix + "$B0!" + prefix + "(Bcd";
    unsigned char esc[kEscMax + 1] = {};
    std::memcpy(esc, prefix.data(), prefix.size());
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Jis2SjisState st;
        std::string first = text.substr(0, cut);
        std::string out(first.size() + 1, '\0');
        std::size_t written = 0;
        const std::size_t used = jis2sjis_block(
            st, esc, reinterpret_cast<const unsigned char*>(first.c_str()), first.size(), false,
            reinterpret_cast<unsigned char*>(out.data()), written);
        EXPECT_LE(first.size() - used, static_cast<std::size_t>(kEscMax + 2)) << cut;
    }
}

struct Detected {
    int status;
    std::string prefix;
};

// Detection over text cut into blocks of the given sizes (the last repeated), lines spanning
// them, each block copied alone so that nothing before it can be read through its pointer.
Detected detect_in_blocks(const std::string& text, const std::vector<std::size_t>& sizes) {
    DetectState st;
    unsigned char esc[kEscMax + 1] = {'o', 'l', 'd', 0};
    std::size_t at = 0;
    for (std::size_t k = 0; at < text.size(); ++k) {
        const std::size_t take = std::min(sizes[std::min(k, sizes.size() - 1)], text.size() - at);
        const std::string part = text.substr(at, take);
        at += take;
        if (detect_block(st, esc, reinterpret_cast<const unsigned char*>(part.c_str()),
                         part.size()) == DET_FOUND)
            return {DET_FOUND, reinterpret_cast<const char*>(esc)};
    }
    const int status = detect_finish(st, esc);
    return {status, reinterpret_cast<const char*>(esc)};
}

Detected detect_plain(const std::string& text) {
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(text.c_str());
    const int status = reference::detect(&t);
    return {status, reinterpret_cast<const char*>(t.escstr)};
}

// Lines cut by a block end wherever the search keeps state: inside the shift-in window, after
// a '$' or '(' (whose letter comes in the next block), in a run of '(' whose length decides,
// with the prefix to compare in the block before, and ESC $ B cut in two.
const char* const kSpanningTexts[] = {
    "?$B0!0!?(B\r\n",
    "^[$B0!^[(J x\r\n",
    "1234$B0!1234(J",
    "12345$B0!12345(J\r\n?$B0!?(B",
    "?$$B0!?(B\n?$B0!?((B\n?$B0!?(((B",
    "?$B0!!(B0!?(B",
    "$B0!(B",
    "x\r?$@0!?(H",
    "> \x1b$B0!\x1b(B\r\n",
    "\x1b$@",
    "?$B0!\r\n?(B ?$B ?(B",
    "abcd$Babcd(Babc$Bab",
};

TEST(EngineBlocks, DetectionWithLinesCutAtEveryPointEqualsWholeText) {
    for (const char* spanning : kSpanningTexts) {
        const std::string text = spanning;
        const Detected expected = detect_plain(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(show(text) + " cut at " + std::to_string(cut));
            const Detected two = detect_in_blocks(text, {cut, text.size()});
            EXPECT_EQ(two.status, expected.status);
            EXPECT_EQ(show(two.prefix), show(expected.prefix));
        }
        const Detected bytes = detect_in_blocks(text, {1});
        EXPECT_EQ(bytes.status, expected.status) << show(text) << " byte by byte";
        EXPECT_EQ(show(bytes.prefix), show(expected.prefix)) << show(text) << " byte by byte";
    }
}

// Random texts in random blocks, lines spanning them, against the plain detection of the
// whole text.
TEST(EngineBlocks, DetectionInBlocksCutAnywhereEqualsWholeText) {
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        const std::string prefix = kPrefixes[round % 6];
        const std::string text = random_text(rng, round % 2 ? 1 : 3, prefix, 50 + round % 700);
        const Detected expected = detect_plain(text);
        std::vector<std::size_t> sizes;
        for (int k = 0; k < 64; ++k)
            sizes.push_back(
                std::uniform_int_distribution<std::size_t>(0, round % 3 ? 9 : 200)(rng));
        sizes.push_back(1);
        const Detected got = detect_in_blocks(text, sizes);
        ASSERT_EQ(got.status, expected.status) << round;
        ASSERT_EQ(show(got.prefix), show(expected.prefix)) << round;
    }
}

}  // namespace
}  // namespace mavelo::test
