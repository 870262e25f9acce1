// The codec's vector paths against its plain path: every path this processor has is forced in
// turn, on long texts of every kind of character, whole and in blocks whose sizes and buffer
// offsets cut every construct, each block written into a buffer of exactly the room the
// converter asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "codec/cp932.h"
#include "common/bytes.h"
#include "engine/vector.h"

namespace mavelo::vector {
void PrintTo(Level l, std::ostream* os) {
    *os << (l == Level::Scalar ? "scalar" : l == Level::Sse2 ? "sse2" : "avx2");
}
}  // namespace mavelo::vector

namespace {

using mavelo::codec::Invalid;
using mavelo::codec::LineEnds;
using mavelo::codec::SjisToUtf8;
using mavelo::codec::Utf8Check;
using mavelo::codec::Utf8ToSjis;
using mavelo::test::hex_dump;
using mavelo::vector::Level;

// n bytes at a given distance past a 64-byte boundary, in an allocation that ends with them,
// so that the sanitizer build sees any access past them.
class Placed {
  public:
    Placed(std::size_t n, std::size_t offset) {
        void* p = nullptr;
        if (posix_memalign(&p, 64, offset + n + (offset + n == 0)) != 0) throw std::bad_alloc();
        base_.reset(static_cast<unsigned char*>(p));
        p_ = base_.get() + offset;
    }
    unsigned char* data() { return p_; }

  private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> base_;
    unsigned char* p_;
};

// What a converter makes of a text fed in blocks of `block` bytes, each copied to a buffer of
// its own at `offset` past a 64-byte boundary, with an output buffer of exactly room().
struct Result {
    std::string out;
    std::size_t replaced = 0;
    bool stopped = false;
    std::size_t bad = 0;
    bool operator==(const Result& o) const {
        return out == o.out && replaced == o.replaced && stopped == o.stopped && bad == o.bad;
    }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << r.out.size() << " bytes, " << r.replaced << " replaced, stopped " << r.stopped
              << " at " << r.bad;
}

template <class Conv>
Result convert(Conv conv, const std::string& text, std::size_t block, std::size_t offset) {
    Result r;
    for (std::size_t at = 0; at <= text.size(); at += block) {
        const std::size_t n = std::min(block, text.size() - at);
        Placed in(n, offset);
        std::memcpy(in.data(), text.data() + at, n);
        Placed out(conv.room(n), (offset * 7) % 64);
        std::size_t w = n ? conv.feed(in.data(), n, out.data()) : conv.finish(out.data());
        EXPECT_LE(w + mavelo::codec::kRoomSlack, conv.room(n));
        r.out.append(reinterpret_cast<const char*>(out.data()), w);
        if (n == 0) break;
        if (at + n == text.size()) {
            Placed last(conv.room(0), 0);
            w = conv.finish(last.data());
            r.out.append(reinterpret_cast<const char*>(last.data()), w);
            break;
        }
    }
    if constexpr (!std::is_same_v<Conv, SjisToUtf8>) {
        r.replaced = conv.replaced();
        r.stopped = conv.stopped();
        r.bad = conv.bad_offset();
    }
    return r;
}

Result check(const std::string& text, std::size_t block, std::size_t offset) {
    Utf8Check c;
    Result r;
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size(); at += block) {
        const std::size_t n = std::min(block, text.size() - at);
        Placed in(n, offset);
        std::memcpy(in.data(), text.data() + at, n);
        ok = c.feed(in.data(), n);
    }
    r.stopped = !(ok && c.finish());
    r.bad = r.stopped ? c.bad_offset() : 0;
    return r;
}

// Shift-JIS of every kind: ASCII lines, runs of pairs (any trail byte, lead-range ones too),
// half-width katakana, lone lead bytes before any byte, other 8-bit bytes, NUL.
std::string sjis_text(std::mt19937& rng, std::size_t size) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto lead = [&] { return static_cast<char>(pick(4) ? 0x81 + pick(31) : 0xE0 + pick(29)); };
    std::string t;
    while (t.size() < size) {
        switch (pick(8)) {
            case 0:
            case 1:
            case 2: {
                const int pairs = 1 + pick(pick(3) ? 12 : 70);
                for (int k = 0; k < pairs; ++k) {
                    t += lead();
                    t += static_cast<char>(pick(8) ? 0x40 + pick(0xBD) : pick(256));
                }
                break;
            }
            case 3:
            case 4: {
                const int n = pick(pick(4) ? 12 : 120);
                for (int k = 0; k < n; ++k) t += static_cast<char>(0x20 + pick(95));
                t += pick(2) ? "\r\n" : " ";
                break;
            }
            case 5:
                t += static_cast<char>(0xA1 + pick(63));
                break;
            case 6:
                t += lead();
                break;
            default:
                t += static_cast<char>(pick(256));
        }
    }
    t.resize(size);
    return t;
}

// UTF-8 of every kind, well-formed and not: ASCII, two, three and four bytes (the leads the
// walks leave to the plain converter among them), placeholders, the one-way standard forms,
// NUL, and broken pieces (stray, overlong, surrogate, too high, cut short).
const std::string kUtf8Pieces[] = {
    "a", "Abc def ", "\r\n", "\xc3\xa9", "\xce\xb1", "\xe3\x81\x82", "\xe4\xba\x9c",
    "\xef\xbd\xb1", "\xe3\x80\x9c", "\xe2\x88\x92", "\xc2\xa5", "\xe2\x80\xbe",
    "\xee\xbc\x80", "\xee\xbe\x81", "\xee\xbf\xbf", "\xef\xbc\x9e", "\xe0\xa4\x85",
    "\xed\x9f\xbf", "\xea\xb0\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
    std::string(1, '\0'),
    // broken
    "\x80", "\xbf", "\xff", "\xc0\xaf", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80",
    "\xf4\x90\x80\x80", "\xf5\x80", "\xe3\x81", "\xf0\x9f\x98", "\xc2", "\xe3"};
// kUtf8Pieces up to here are well-formed.
constexpr std::size_t kWellFormed = 22;

// Mostly kana, kanji and ASCII; any well-formed piece now and then, and a broken one in about
// one of `broken_in` pieces (never when 0).
std::string utf8_text(std::mt19937& rng, std::size_t size, int broken_in) {
    std::string t;
    while (t.size() < size) {
        const unsigned r = rng() % 8;
        const std::size_t k = broken_in && rng() % broken_in == 0 ? rng() % std::size(kUtf8Pieces)
                              : r < 4                            ? 5 + rng() % 3
                              : r < 6                            ? rng() % 3
                                                                 : rng() % kWellFormed;
        t += kUtf8Pieces[k];
    }
    return t;
}

const std::size_t kBlocks[] = {1, 7, 64, 191, 192, 193, 255, 256, 257, 1000, 4097, 65536};

class EveryPath : public ::testing::TestWithParam<Level> {
  protected:
    void SetUp() override {
        if (static_cast<int>(GetParam()) > static_cast<int>(mavelo::vector::best()))
            GTEST_SKIP() << "this processor has no such path";
        ASSERT_TRUE(mavelo::vector::use(GetParam()));
    }
    void TearDown() override { mavelo::vector::use(mavelo::vector::best()); }

    // The plain path's result of f, then back on the path under test.
    template <class F>
    auto plain(F f) {
        EXPECT_TRUE(mavelo::vector::use(Level::Scalar));
        auto r = f();
        EXPECT_TRUE(mavelo::vector::use(GetParam()));
        return r;
    }
};

TEST_P(EveryPath, DecodesEveryPairAsThePlainPath) {
    std::string text;
    for (int c1 = 0; c1 < 256; ++c1) {
        for (int c2 = 0; c2 < 256; ++c2) {
            text += static_cast<char>(c1);
            text += static_cast<char>(c2);
            if (c2 % 37 == 0) text += "ab";  // ASCII runs end and begin again
        }
    }
    const Result expected = plain([&] { return convert(SjisToUtf8(), text, 65536, 0); });
    EXPECT_EQ(convert(SjisToUtf8(), text, text.size(), 3), expected);
    EXPECT_EQ(convert(SjisToUtf8(), text, 65536, 5), expected);
}

TEST_P(EveryPath, RandomShiftJisDecodesAsThePlainPath) {
    std::mt19937 rng(932);
    for (int round = 0; round < 24; ++round) {
        const std::string text =
            sjis_text(rng, std::uniform_int_distribution<std::size_t>(300, 9000)(rng));
        SCOPED_TRACE("round " + std::to_string(round));
        const Result expected = plain([&] { return convert(SjisToUtf8(), text, text.size(), 0); });
        for (std::size_t block : kBlocks) {
            SCOPED_TRACE("block " + std::to_string(block));
            ASSERT_EQ(convert(SjisToUtf8(), text, block, (round + block) % 64), expected);
        }
    }
}

// One construct at every offset of a long run, so that it falls on each side of every word
// and vector boundary: a lone lead byte, a lead byte before ASCII or a line end, a pair that
// keeps no character, a half-width katakana, odd and even runs of lead-range bytes.
TEST_P(EveryPath, EveryShiftJisConstructAtEveryOffset) {
    const char* const constructs[] = {"\x88", "A", "\x88\x88", "\x81\r\n", "\x85\x40",
                                      "\xb1", "\x81\x81\x81", "\xfd", "\x81\xfc\x81"};
    for (const char* fill : {"\x88\x9f", "ab", "\x82\xa0z"}) {
        for (const char* construct : constructs) {
            for (std::size_t at = 0; at < 200; ++at) {
                std::string text;
                while (text.size() < 600) text += fill;
                text.insert(at, construct);
                SCOPED_TRACE(hex_dump(std::string(construct)) + " at " + std::to_string(at));
                const Result expected =
                    plain([&] { return convert(SjisToUtf8(), text, text.size(), 0); });
                ASSERT_EQ(convert(SjisToUtf8(), text, text.size(), at % 64), expected);
                ASSERT_EQ(convert(SjisToUtf8(), text, 300, 0), expected);
            }
        }
    }
}

TEST_P(EveryPath, RandomUtf8EncodesAndStopsAsThePlainPath) {
    std::mt19937 rng(8);
    for (int round = 0; round < 30; ++round) {
        // Well-formed texts, texts with a bad piece now and then, and ones full of them.
        const int broken_in = round % 3 == 0 ? 0 : round % 3 == 1 ? 400 : 9;
        const std::string text = utf8_text(
            rng, std::uniform_int_distribution<std::size_t>(300, 9000)(rng), broken_in);
        SCOPED_TRACE("round " + std::to_string(round));
        for (const Invalid invalid : {Invalid::Replace, Invalid::Stop}) {
            const Result expected = plain([&] {
                return convert(Utf8ToSjis(LineEnds::Keep, invalid), text, text.size(), 0);
            });
            for (std::size_t block : kBlocks) {
                SCOPED_TRACE("block " + std::to_string(block));
                ASSERT_EQ(convert(Utf8ToSjis(LineEnds::Keep, invalid), text, block,
                                  (round + block) % 64),
                          expected);
            }
        }
        const Result verdict = plain([&] { return check(text, text.size(), 0); });
        // The check and the stopping encoder agree on where the text goes bad.
        EXPECT_EQ(verdict.stopped,
                  convert(Utf8ToSjis(LineEnds::Keep, Invalid::Stop), text, text.size(), 0).stopped);
        for (std::size_t block : kBlocks) {
            SCOPED_TRACE("check, block " + std::to_string(block));
            ASSERT_EQ(check(text, block, (round + block) % 64), verdict);
        }
    }
}

// A broken or special sequence at every offset of long well-formed text, on each side of
// every word boundary: the encoder, the stopping encoder and the check see it where the
// plain path does.
TEST_P(EveryPath, EveryUtf8ConstructAtEveryOffset) {
    const std::string constructs[] = {"\x80",         "\xe3\x81",      "\xe3\x81\xe3\x81\x82",
                                      "\xed\xa0\x80", "\xe0\xa4\x85",  "\xf0\x9f\x98\x80",
                                      "\xc3\xa9",     std::string(1, '\0'), "\xe3\x81\x82\x82",
                                      "\xc0\xaf"};
    for (const char* fill : {"\xe4\xba\x9c", "ab", "\xe3\x81\x82z"}) {
        for (const std::string& construct : constructs) {
            for (std::size_t at = 0; at < 200; ++at) {
                std::string text;
                while (text.size() < 600) text += fill;
                text.insert(at, construct);
                SCOPED_TRACE(hex_dump(construct) + " at " + std::to_string(at));
                for (const Invalid invalid : {Invalid::Replace, Invalid::Stop}) {
                    const Result expected = plain([&] {
                        return convert(Utf8ToSjis(LineEnds::Keep, invalid), text, text.size(), 0);
                    });
                    ASSERT_EQ(convert(Utf8ToSjis(LineEnds::Keep, invalid), text, text.size(),
                                      at % 64),
                              expected);
                    ASSERT_EQ(convert(Utf8ToSjis(LineEnds::Keep, invalid), text, 300, 0), expected);
                }
                const Result verdict = plain([&] { return check(text, text.size(), 0); });
                ASSERT_EQ(check(text, text.size(), at % 64), verdict);
                ASSERT_EQ(check(text, 300, 0), verdict);
            }
        }
    }
}

// U+0000 at every offset of long text, the last byte too: as '?' counted as replaced, or with
// Nul::Keep as the byte 0x00, not counted, in either handling of ill-formed input.
TEST_P(EveryPath, NulReplacedOrKeptAtEveryOffset) {
    using mavelo::codec::Nul;
    for (const char* fill : {"\xe4\xba\x9c", "ab", "\xe3\x81\x82z"}) {
        std::string text;
        while (text.size() < 600) text += fill;
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < 200; ++at) places.push_back(at);
        places.push_back(text.size());
        for (const std::size_t at : places) {
            // Where a character begins.
            std::size_t cut = at;
            while (cut < text.size() && (text[cut] & 0xC0) == 0x80) ++cut;
            const std::string before = text.substr(0, cut), after = text.substr(cut);
            SCOPED_TRACE(std::string(fill) + ", NUL at " + std::to_string(cut));
            for (const Nul nul : {Nul::Replace, Nul::Keep}) {
                const bool keep = nul == Nul::Keep;
                const Result expected{mavelo::codec::from_utf8(before) + (keep ? '\0' : '?') +
                                          mavelo::codec::from_utf8(after),
                                      keep ? 0u : 1u, false, 0};
                for (const Invalid invalid : {Invalid::Replace, Invalid::Stop}) {
                    const std::string with = before + '\0' + after;
                    ASSERT_EQ(convert(Utf8ToSjis(LineEnds::Keep, invalid, nul), with, with.size(),
                                      at % 64),
                              expected);
                    ASSERT_EQ(convert(Utf8ToSjis(LineEnds::Keep, invalid, nul), with, 300, 0),
                              expected);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryPath,
                         ::testing::Values(Level::Scalar, Level::Sse2, Level::Avx2),
                         [](const auto& row) {
                             return std::string(row.param == Level::Scalar ? "scalar"
                                                : row.param == Level::Sse2 ? "sse2"
                                                                           : "avx2");
                         });

// The stopping encoder: what comes before the first bad sequence is converted, nothing from it
// on, and its offset is the one the check gives, across blocks too.
TEST(CodecStop, ConvertsUpToTheFirstBadSequence) {
    struct Case {
        const char* name;
        std::string text;
        std::string before;
        bool stops;
        std::size_t bad;
    };
    const Case cases[] = {
        {"stray byte first", "\x80z", "", true, 0},
        {"stray byte", "ab\x80z", "ab", true, 2},
        {"cut short before ASCII", "\xe3\x81\x82\xe3\x81x", "\x82\xa0", true, 3},
        {"cut short at the end", "a\xf0\x9f\x98", "a", true, 1},
        {"overlong", "\xe3\x81\x82\xc0\xaf", "\x82\xa0", true, 3},
        {"surrogate", "x\xed\xa0\x80", "x", true, 1},
        {"well-formed", "a\xe3\x81\x82\xf0\x9f\x98\x80", "a\x82\xa0?", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t block : {std::size_t{1}, std::size_t{2}, c.text.size()}) {
            const Result r = convert(Utf8ToSjis(LineEnds::Keep, Invalid::Stop), c.text, block, 0);
            EXPECT_EQ(hex_dump(r.out), hex_dump(c.before));
            EXPECT_EQ(r.stopped, c.stops);
            EXPECT_EQ(r.bad, c.bad);
            EXPECT_EQ(check(c.text, block, 0), (Result{"", 0, c.stops, c.bad}));
        }
    }
}

}  // namespace
