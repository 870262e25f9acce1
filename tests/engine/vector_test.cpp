// The block converters' vector paths against the plain reference algorithms: every path this
// processor has is forced in turn, on the pair tables, on mail-like and damaged texts, whole
// and in blocks whose sizes and buffer alignments cut every construct.
#include <gtest/gtest.h>

#include <cstdlib>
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

// A NUL inside a block (which the filter never passes on) gives what the plain form gives.
TEST_P(EveryPath, NulInsideABlockGivesThePlainResult) {
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const std::string prefix = kPrefixes[round % 4];
        std::string jis = jis_mail(rng, prefix, 3000);
        std::string sjis = sjis_text(rng, 3000);
        for (int k = 0; k < 3; ++k) {
            jis[std::uniform_int_distribution<std::size_t>(0, jis.size() - 1)(rng)] = 0;
            sjis[std::uniform_int_distribution<std::size_t>(0, sjis.size() - 1)(rng)] = 0;
        }
        const std::size_t block = kBlocks[round % std::size(kBlocks)];
        const std::string decoded = decode_blocks(prefix, jis, block, 0);
        const std::string encoded = encode_blocks(sjis, block, 0);
        ASSERT_TRUE(vector::use(Level::Scalar));
        EXPECT_EQ(decode_blocks(prefix, jis, block, 0), decoded) << round;
        EXPECT_EQ(encode_blocks(sjis, block, 0), encoded) << round;
        ASSERT_TRUE(vector::use(GetParam()));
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
