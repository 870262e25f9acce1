// The block converters' vector paths against the plain reference algorithms: every path this
// processor has is forced in turn, on the pair tables, on mail-like and damaged texts, whole
// and in blocks whose sizes and buffer alignments cut every construct.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "engine/vector.h"
#include "engine_test_util.h"
#include "reference/reference.h"

namespace mavelo::test {
namespace {

using vector::Level;

const char* name_of(Level l) {
    return l == Level::Scalar ? "scalar" : l == Level::Sse2 ? "sse2" : "avx2";
}

}  // namespace
}  // namespace mavelo::test

namespace mavelo::vector {
void PrintTo(Level l, std::ostream* os) {
    *os << mavelo::test::name_of(l);
}
}  // namespace mavelo::vector

namespace mavelo::test {
namespace {

// Every level up to the best one, the converters switched to each for the test's duration.
class EveryPath : public ::testing::TestWithParam<Level> {
  protected:
    void SetUp() override {
        if (static_cast<int>(GetParam()) > static_cast<int>(vector::best()))
            GTEST_SKIP() << "this processor has no " << name_of(GetParam());
        ASSERT_TRUE(vector::use(GetParam()));
    }
    void TearDown() override { vector::use(vector::best()); }
};

std::string reference_decode(const std::string& prefix, const std::string& in) {
    return convert_large(prefix, in, in.size() + 1, [](LargeText* t) { reference::decode(t); });
}
std::string reference_encode(const std::string& in) {
    return convert_large("", in, 3 * in.size() + 1, [](LargeText* t) { reference::encode(t); });
}
std::string large_decode(const std::string& prefix, const std::string& in) {
    return convert_large(prefix, in, jis2sjis_output_room(in.size()),
                         [](LargeText* t) { ConvertJIS2SJIS(t); });
}
std::string large_encode(const std::string& in) {
    return convert_large("", in, sjis2jis_output_room(in.size()),
                         [](LargeText* t) { ConvertSJIS2JIS(t); });
}

// Input and output buffers that start `offset` bytes past a 64-byte boundary, of exactly the
// size a block is promised, each call's bytes carried over as the filter carries them.
class Feeder {
  public:
    Feeder(std::size_t block, std::size_t offset) : block_(block), offset_(offset) {}

    template <class Step>
    std::string run(const std::string& text, std::size_t growth, std::size_t extra, Step step) {
        std::string out, carried;
        std::size_t at = 0;
        for (;;) {
            const std::size_t take = std::min(block_, text.size() - at);
            const std::string blk = carried + text.substr(at, take);
            at += take;
            const bool last = at == text.size();
            unsigned char* in = place(in_, blk.size() + 1);
            std::memcpy(in, blk.data(), blk.size());
            in[blk.size()] = 0;
            unsigned char* o = place(out_, growth * blk.size() + extra);
            std::size_t written = 0;
            const std::size_t used = step(in, blk.size(), last, o, written);
            EXPECT_LE(used, blk.size());
            out.append(reinterpret_cast<const char*>(o), written);
            carried = blk.substr(used);
            if (last) return out;
        }
    }

  private:
    unsigned char* place(std::vector<unsigned char>& buf, std::size_t n) {
        buf.assign(n + offset_ + 64, 0xA5);
        auto* p = buf.data();
        p += (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64 + offset_;
        return p;
    }
    std::size_t block_, offset_;
    std::vector<unsigned char> in_, out_;
};

std::string decode_blocks(const std::string& prefix, const std::string& text, std::size_t block,
                          std::size_t offset) {
    unsigned char esc[kEscMax + 1] = {};
    std::memcpy(esc, prefix.data(), prefix.size());
    Jis2SjisState st;
    return Feeder(block, offset)
        .run(text, 1, 1,
             [&](const unsigned char* in, std::size_t n, bool last, unsigned char* out,
                 std::size_t& w) { return jis2sjis_block(st, esc, in, n, last, out, w); });
}
std::string encode_blocks(const std::string& text, std::size_t block, std::size_t offset) {
    int mode = 0;
    return Feeder(block, offset)
        .run(text, 3, 3,
             [&](const unsigned char* in, std::size_t n, bool last, unsigned char* out,
                 std::size_t& w) { return sjis2jis_block(mode, in, n, last, out, w); });
}

// JIS mail as gateways leave it: ASCII lines, runs of pairs between shift-in and shift-out,
// and now and then damage (an odd run, a lone or partial prefix, SO or SI, another
// designation, a sequence without its prefix, a shift-in inside a run, 8-bit bytes).
std::string jis_mail(std::mt19937& rng, const std::string& prefix, std::size_t size) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string t;
    while (t.size() < size) {
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: {
                t += prefix + (pick(4) ? "$B" : "$@");
                const int pairs = 1 + pick(pick(3) ? 20 : 80);
                for (int k = 0; k < 2 * pairs; ++k) t += static_cast<char>(0x21 + pick(94));
                t += prefix + "(" + "BJH"[pick(3)];
                break;
            }
            case 3:
            case 4:
            case 5: {
                const int n = pick(60);
                for (int k = 0; k < n; ++k) t += static_cast<char>(0x20 + pick(95));
                t += pick(2) ? "\r\n" : "\n";
                break;
            }
            case 6:  // an odd run
                t += prefix + "$B" + std::string(1 + 2 * pick(5), '\x30') + prefix + "(B";
                break;
            case 7:
                t += prefix.substr(0, pick(static_cast<int>(prefix.size()) + 1));
                break;
            case 8:
                t += pick(2) ? "\x0e" : "\x0f";
                break;
            case 9:
                t += prefix + (pick(2) ? "(I" : "$(D") + "12";
                break;
            case 10:
                t += pick(2) ? "$B" : "(B";
                break;
            case 11:  // a shift-in inside a run, and a shift-out cutting a pair
                t += prefix + "$B00" + prefix + "$B0" + prefix + "(B0" + prefix + "(J";
                break;
            case 12:
                t += static_cast<char>(0x80 + pick(128));
                break;
            default:
                t += "?^[(";
        }
    }
    t.resize(size);
    return t;
}

// Shift-JIS text: ASCII, runs of pairs (any trail byte, lead-range ones too), half-width
// katakana, lone lead bytes, other 8-bit bytes.
std::string sjis_text(std::mt19937& rng, std::size_t size) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto lead = [&] { return static_cast<char>(pick(4) ? 0x81 + pick(31) : 0xE0 + pick(16)); };
    std::string t;
    while (t.size() < size) {
        switch (pick(6)) {
            case 0:
            case 1: {
                const int pairs = 1 + pick(pick(3) ? 16 : 70);
                for (int k = 0; k < pairs; ++k) {
                    t += lead();
                    t += static_cast<char>(pick(8) ? 0x40 + pick(0xBD) : 1 + pick(255));
                }
                break;
            }
            case 2: {
                const int n = pick(50);
                for (int k = 0; k < n; ++k) t += static_cast<char>(0x20 + pick(95));
                t += "\r\n";
                break;
            }
            case 3:
                t += static_cast<char>(0xA1 + pick(63));
                break;
            case 4:
                t += lead();
                break;
            default:
                t += static_cast<char>(1 + pick(255));
        }
    }
    t.resize(size);
    return t;
}

// A prefix byte with its top bit set is among them: a byte shuffle cannot look such a byte up.
const char* const kPrefixes[] = {"\x1b", "?", "^[", "",     "\x1b?", "123456789",
                                 "$",    "(", " ",  "\xc8", "\x80?"};
const std::size_t kBlocks[] = {1,   7,   128, 129, 130,  191,  192,  193,
                               200, 255, 256, 257, 1000, 4097, 65536};

TEST_P(EveryPath, DecodesEveryPairAsTheReference) {
    std::string text = "\x1b$B";
    for (int c1 = 1; c1 < 256; ++c1) {
        for (int c2 = 1; c2 < 256; ++c2) {
            text += static_cast<char>(c1);
            text += static_cast<char>(c2);
        }
    }
    const std::string expected = reference_decode("\x1b", text);
    ASSERT_EQ(large_decode("\x1b", text), expected);
    ASSERT_EQ(decode_blocks("\x1b", text, 65536, 3), expected);
}

TEST_P(EveryPath, EncodesEveryPairAsTheReference) {
    std::string text;
    for (int c1 = 0x80; c1 < 0xF0; ++c1) {
        if (!is_sjis_lead(c1)) continue;
        for (int c2 = 1; c2 < 256; ++c2) {
            text += static_cast<char>(c1);
            text += static_cast<char>(c2);
            if (c2 % 50 == 0) text += "ab";  // runs end and begin again
        }
    }
    const std::string expected = reference_encode(text);
    ASSERT_EQ(large_encode(text), expected);
    ASSERT_EQ(encode_blocks(text, 65536, 5), expected);
}

TEST_P(EveryPath, RandomTextsWholeAndInBlocksEqualTheReference) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 48; ++round) {
        const std::string prefix = kPrefixes[round % std::size(kPrefixes)];
        const std::size_t size = std::uniform_int_distribution<std::size_t>(100, 7000)(rng);
        const std::string jis = jis_mail(rng, prefix, size);
        const std::string sjis = sjis_text(rng, size);
        SCOPED_TRACE("round " + std::to_string(round) + " prefix " + show(prefix));
        const std::string decoded = reference_decode(prefix, jis);
        const std::string encoded = reference_encode(sjis);
        ASSERT_EQ(large_decode(prefix, jis), decoded);
        ASSERT_EQ(large_encode(sjis), encoded);
        for (std::size_t block : kBlocks) {
            const std::size_t offset = (round * 7 + block) % 64;
            SCOPED_TRACE("block " + std::to_string(block) + " offset " + std::to_string(offset));
            ASSERT_EQ(decode_blocks(prefix, jis, block, offset), decoded);
            ASSERT_EQ(encode_blocks(sjis, block, offset), encoded);
        }
    }
}

// One construct at every offset of a long run, so that it falls on each side of every word,
// vector and block boundary.
TEST_P(EveryPath, EveryConstructAtEveryOffset) {
    struct Case {
        const char* prefix;
        const char* construct;
    };
    const Case cases[] = {
        {"\x1b", "\x1b(B"},
        {"\x1b", "\x1b$B"},
        {"\x1b", "0"},
        {"\x1b", "\x1b"},
        {"\x1b", "\x0e"},
        {"\x1b", "\x1b(I"},
        // Half-width katakana: a run by ESC ( I, one between SO and SI, each ended.
        {"\x1b", "\x1b(I12\x1b(B"},
        {"\x1b",
         "\x0e"
         "12\x0f"},
        {"?", "?(I12?$B"},
        {"?", "?(J"},
        {"?", "?"},
        {"?", "?$"},
        {"", "(B"},
        {"", "$B"},
        {"", "(I"},
        {" ", " (I12 $B"},
        {"123456789", "123456789(B"},
        {"123456789", "12345678"},
        {"^[", "^[(H^[$@"},
    };
    for (const Case& c : cases) {
        const std::string prefix = c.prefix;
        for (const bool kanji : {true, false}) {
            for (std::size_t at = 0; at < 300; ++at) {
                std::string text = kanji ? prefix + "$B" : std::string();
                while (text.size() < 420) text += kanji ? "0!" : "ab";
                text.insert((kanji ? prefix.size() + 2 : 0) + at, c.construct);
                SCOPED_TRACE(show(prefix) + " " + show(c.construct) + " at " + std::to_string(at));
                const std::string expected = reference_decode(prefix, text);
                ASSERT_EQ(large_decode(prefix, text), expected);
                ASSERT_EQ(decode_blocks(prefix, text, 200, at % 64), expected);
            }
        }
    }
    for (const char* construct : {"\x88", "A", "\x88\x88",
                                  "\x88\x9f"
                                  "A"}) {
        for (std::size_t at = 0; at < 300; ++at) {
            std::string text;
            while (text.size() < 420) text += "\x88\x9f";
            text.insert(at, construct);
            SCOPED_TRACE(show(construct) + " at " + std::to_string(at));
            const std::string expected = reference_encode(text);
            ASSERT_EQ(large_encode(text), expected);
            ASSERT_EQ(encode_blocks(text, 200, at % 64), expected);
        }
    }
}

// English in Japanese mail whose ESC was lost or became blanks: "(I" opens no katakana there,
// while the kanji shifts keep working around it. Each text stands in one-byte mode between
// runs of kanji, often enough to reach the vector walk; after ESC, "(I" still opens kana.
TEST_P(EveryPath, EnglishParenIUnderBlankPrefixesDecodesUnchanged) {
    const char* const texts[] = {"(ISO", "(It)", "(I think)", "(ISO 646-IRV", "see (I", "(I"};
    const std::string kore = "\x82\xb1\x82\xea";  // これ in Shift-JIS
    for (const std::string prefix : {"", " ", "  ", "\t"}) {
        for (const std::string english : texts) {
            std::string jis, expected;
            for (int k = 0; k < 40; ++k) {
                jis += prefix + "$B$3$l" + prefix + "(B " + english + " " + prefix + "$B$3$l" +
                       prefix + "(B\r\n";
                expected += kore + " " + english + " " + kore + "\r\n";
            }
            SCOPED_TRACE(show(prefix) + " " + english);
            EXPECT_EQ(show(large_decode(prefix, jis)), show(expected));
            EXPECT_EQ(show(decode_blocks(prefix, jis, 200, 3)), show(expected));
            EXPECT_EQ(show(reference_decode(prefix, jis)), show(expected));
        }
    }
    // With ESC, '?' or a blank before another byte the designation stands.
    for (const std::string prefix : {"\x1b", "?", " ?"}) {
        std::string jis, expected;
        for (int k = 0; k < 40; ++k) {
            jis += prefix + "(I12" + prefix + "(B (It)\r\n";
            expected += "\xb1\xb2 (It)\r\n";
        }
        SCOPED_TRACE(show(prefix));
        EXPECT_EQ(show(large_decode(prefix, jis)), show(expected));
        EXPECT_EQ(show(decode_blocks(prefix, jis, 200, 3)), show(expected));
    }
}

// The reference over a text that holds NUL bytes, read to its length as the block forms read it.
std::string reference_decode_nul(const std::string& prefix, const std::string& in) {
    std::string out(in.size() + 1, '\xA5');
    LargeText t{};
    std::memcpy(t.escstr, prefix.data(), prefix.size());
    t.ist = reinterpret_cast<const unsigned char*>(in.c_str());
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    reference::decode(&t, in.size());
    return out.substr(0, t.j);
}
std::string reference_encode_nul(const std::string& in) {
    std::string out(3 * in.size() + 1, '\xA5');
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(in.c_str());
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    reference::encode(&t, in.size());
    return out.substr(0, t.j);
}

// A NUL is a byte of its own: it comes out as it came in, in every mode, and the mode around
// it stays; it is never half of a pair, decoding or encoding.
TEST_P(EveryPath, NulComesOutAsItCameInAndKeepsTheMode) {
    const struct {
        const char* what;
        bool decode;
        const char* prefix;  // hex
        const char* input;   // hex
        const char* output;  // hex
    } cases[] = {
        {"between pairs", true, "1B", "1B 24 42 30 21 00 30 22 1B 28 42", "88 9F 00 88 A0"},
        {"after a pair's first byte", true, "1B", "1B 24 42 30 00 21 22 1B 28 42", "30 00 81 41"},
        {"first and last, one-byte mode", true, "1B", "00 41 1B 24 42 30 21 1B 28 42 00",
         "00 41 88 9F 00"},
        {"in an empty run", true, "1B", "1B 24 42 00 1B 28 42 41", "00 41"},
        {"kana by ( I", true, "1B", "1B 28 49 31 00 32 1B 28 42 32", "B1 00 B2 32"},
        {"kana by SO", true, "1B", "0E 31 00 32 0F 32", "B1 00 B2 32"},
        {"inside a sequence: none", true, "1B", "1B 00 24 42 30 21", "1B 00 24 42 30 21"},
        {"empty prefix", true, "", "24 42 30 21 00 28 42 00", "88 9F 00 00"},
        {"only NUL", true, "1B", "00 00", "00 00"},
        {"closes a run", false, "", "88 9F 00 88 A0", "1B 24 42 30 21 1B 28 4A 00 1B 24 42 30 22"},
        {"no trail byte", false, "", "88 00 41", "88 00 41"},
        {"no trail byte after a pair", false, "", "88 9F 88 00", "1B 24 42 30 21 1B 28 4A 88 00"},
        {"a trail byte before it", false, "", "88 88 00", "1B 24 42 2F 68 1B 28 4A 00"},
        {"only NUL, encoding", false, "", "00", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = hex(c.prefix), in = hex(c.input), want = hex(c.output);
        ASSERT_EQ(show(c.decode ? reference_decode_nul(prefix, in) : reference_encode_nul(in)),
                  show(want));
        for (std::size_t block : {1, 2, 3, 5, 64}) {
            EXPECT_EQ(show(c.decode ? decode_blocks(prefix, in, block, block % 7)
                                    : encode_blocks(in, block, block % 7)),
                      show(want))
                << block;
        }
    }
}

// Texts of every kind with NUL bytes here and there equal the reference, whole and in blocks.
TEST_P(EveryPath, RandomTextsWithNulEqualTheReference) {
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const std::string prefix = kPrefixes[round % std::size(kPrefixes)];
        std::string jis = jis_mail(rng, prefix, 3000);
        std::string sjis = sjis_text(rng, 3000);
        for (int k = 0; k < 1 + round % 9; ++k) {
            jis[std::uniform_int_distribution<std::size_t>(0, jis.size() - 1)(rng)] = 0;
            sjis[std::uniform_int_distribution<std::size_t>(0, sjis.size() - 1)(rng)] = 0;
        }
        const std::string decoded = reference_decode_nul(prefix, jis);
        const std::string encoded = reference_encode_nul(sjis);
        for (std::size_t block : {std::size_t{3000}, kBlocks[round % std::size(kBlocks)]}) {
            SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block));
            ASSERT_EQ(decode_blocks(prefix, jis, block, round % 64), decoded);
            ASSERT_EQ(encode_blocks(sjis, block, round % 64), encoded);
        }
    }
}

// A file of several MiB fed in the filter's blocks with a NUL at its first, a middle and its
// last byte, the middle one inside a run of kanji: each comes out where it stood, and nothing
// else changes (the texts are clean: no other NUL comes out).
TEST_P(EveryPath, NulAtTheFirstAMiddleAndTheLastByteOfSeveralMebibytes) {
    std::mt19937 rng(5);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::string jis, sjis;
    while (jis.size() < (5u << 20)) {
        const std::string ascii = "a line of text " + std::to_string(pick(1000)) + " ";
        jis += ascii + "\x1b$B";
        sjis += ascii;
        for (int k = pick(60); k >= 0; --k) {
            const int c1 = 0x30 + pick(0x20), c2 = 0x21 + pick(94);
            std::int16_t p1 = static_cast<std::int16_t>(c1), p2 = static_cast<std::int16_t>(c2);
            jis2sjis(&p1, &p2);
            jis += {static_cast<char>(c1), static_cast<char>(c2)};
            sjis += {static_cast<char>(p1), static_cast<char>(p2)};
        }
        jis += "\x1b(B\r\n";
        sjis += "\r\n";
    }
    // In the middle: in place of a pair's second byte, and in Shift-JIS of a trail byte.
    const std::size_t jis_middle = jis.find("\x1b$B", jis.size() / 2) + 4;
    std::size_t s_middle = sjis.size() / 2;
    while (!is_sjis_lead(static_cast<unsigned char>(sjis[s_middle]))) ++s_middle;
    ++s_middle;
    for (std::string* t : {&jis, &sjis}) {
        (*t)[0] = 0;
        (*t)[t == &jis ? jis_middle : s_middle] = 0;
        t->back() = 0;
    }
    const std::string decoded = decode_blocks("\x1b", jis, 65536, 0);
    const std::string encoded = encode_blocks(sjis, 65536, 0);
    EXPECT_EQ(decoded, reference_decode_nul("\x1b", jis));
    EXPECT_EQ(encoded, reference_encode_nul(sjis));
    for (const std::string* out : {&decoded, &encoded}) {
        EXPECT_EQ(std::count(out->begin(), out->end(), '\0'), 3);
        EXPECT_EQ(out->front(), '\0');
        EXPECT_EQ(out->back(), '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryPath,
                         ::testing::Values(Level::Scalar, Level::Sse2, Level::Avx2),
                         [](const auto& row) { return std::string(name_of(row.param)); });

TEST(VectorLevels, BestIsChosenAndNothingAboveItIsAccepted) {
    EXPECT_EQ(vector::current(), vector::best());
    EXPECT_TRUE(vector::use(Level::Scalar));
    EXPECT_EQ(vector::current(), Level::Scalar);
    if (vector::best() != Level::Avx2) {
        EXPECT_FALSE(vector::use(Level::Avx2));
    }
    EXPECT_TRUE(vector::use(vector::best()));
}

}  // namespace
}  // namespace mavelo::test
