// Strict ISO-2022-JP for sending: the JIS X 0208 cells, the byte table of the encoder, what is
// reported where, and the block form.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <vector>

#include "engine/iso2022jp.h"
#include "engine_test_util.h"

namespace mavelo::test {
namespace {

struct Reported {
    std::string bytes;
    std::size_t line, column;
    bool stood_in;
};

void collect(void* ctx, const unsigned char* bytes, const SendChar& c, std::size_t line,
             std::size_t column, bool stood_in) {
    static_cast<std::vector<Reported>*>(ctx)->push_back(
        {std::string(reinterpret_cast<const char*>(bytes), c.length), line, column, stood_in});
}

// Encodes text whole; the reported characters go to *found.
std::string strict(const std::string& text, bool fallback, std::vector<Reported>* found = nullptr) {
    std::vector<Reported> ignored;
    StrictOptions o;
    o.fallback = fallback;
    o.sink = collect;
    o.ctx = found ? found : &ignored;
    StrictState st;
    std::string out(strict_output_room(text.size()), '\0');
    std::size_t written = 0;
    const std::size_t used = sjis2jis_strict_block(
        st, o, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true,
        reinterpret_cast<unsigned char*>(out.data()), written);
    EXPECT_EQ(used, text.size());
    out.resize(written);
    return out;
}

// Glibc's EUC-JP holds JIS X 0208 as its two-byte set: an independent list of the cells.
TEST(Jis0208, AssignedCellsAreThoseOfIconvsEucJp) {
    iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int assigned = 0;
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
        for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
            char in[2] = {static_cast<char>(c1 | 0x80), static_cast<char>(c2 | 0x80)};
            char out[8];
            char* ip = in;
            char* op = out;
            std::size_t il = 2, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool decodes = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
            EXPECT_EQ(jis0208_assigned(c1, c2), decodes) << std::hex << c1 << " " << c2;
            assigned += jis0208_assigned(c1, c2);
        }
    }
    iconv_close(cd);
    EXPECT_EQ(assigned, 6879);
    EXPECT_FALSE(jis0208_assigned(0x20, 0x21));
    EXPECT_FALSE(jis0208_assigned(0x30, 0x7F));
}

struct StrictCase {
    const char* name;
    const char* input;     // hex, CP932
    const char* output;    // hex, without --fallback
    const char* fallback;  // hex, with --fallback
    int reported;          // characters reported
};

void PrintTo(const StrictCase& c, std::ostream* os) {
    *os << c.name;
}

// ESC $ B is 1B 24 42 and ESC ( B 1B 28 42.
const StrictCase kStrictCases[] = {
    {"AsciiUnchanged", "41 5C 7E 09 0D 0A", "41 5C 7E 09 0D 0A", "41 5C 7E 09 0D 0A", 0},
    {"Empty", "", "", "", 0},
    {"RunClosedByEscParenBAtTheEnd", "88 9F", "1B 24 42 30 21 1B 28 42", "1B 24 42 30 21 1B 28 42",
     0},
    {"RunClosedBeforeTheLineEnd", "88 9F 0D 0A 88 A0",
     "1B 24 42 30 21 1B 28 42 0D 0A 1B 24 42 30 22 1B 28 42",
     "1B 24 42 30 21 1B 28 42 0D 0A 1B 24 42 30 22 1B 28 42", 0},
    {"HalfWidthKatakanaFullWidth", "B6 C0 B6 C5", "1B 24 42 25 2B 25 3F 25 2B 25 4A 1B 28 42",
     "1B 24 42 25 2B 25 3F 25 2B 25 4A 1B 28 42", 0},
    {"VoicedMarksJoined", "B6 DE CA DF B3 DE", "1B 24 42 25 2C 25 51 25 74 1B 28 42",
     "1B 24 42 25 2C 25 51 25 74 1B 28 42", 0},
    // ﾜﾞ has no JIS X 0208 form: the mark is sent on its own, as ゛.
    {"VoicedMarkThatCannotJoin", "DC DE", "1B 24 42 25 6F 21 2B 1B 28 42",
     "1B 24 42 25 6F 21 2B 1B 28 42", 0},
    {"LoneMarksAndPunctuation", "DE DF A1 A4 B0", "1B 24 42 21 2B 21 2C 21 23 21 22 21 3C 1B 28 42",
     "1B 24 42 21 2B 21 2C 21 23 21 22 21 3C 1B 28 42", 0},
    {"CircledDigitNecRow13", "87 40 41", "3F 41", "28 31 29 41", 1},
    {"CircledTwentyInARun", "88 9F 87 53 88 9F",
     "1B 24 42 30 21 1B 28 42 3F 1B 24 42 30 21 1B 28 42",
     "1B 24 42 30 21 1B 28 42 28 32 30 29 1B 24 42 30 21 1B 28 42", 1},
    {"RomanTwoNecAndIbm", "87 55 FA 4B", "3F 3F", "49 49 49 49", 2},
    {"SquaredKabushikiGaisha", "87 8A", "3F", "28 1B 24 42 33 74 1B 28 42 29", 1},
    {"IbmKanjiHasNoStandIn", "FB FC", "3F", "3F", 1},
    {"UserDefinedArea", "F0 40", "3F", "3F", 1},
    // A CP932 duplicate of a JIS X 0208 character is sent under its JIS X 0208 code.
    {"NecDuplicateOfRowTwo", "87 90 FA 54", "1B 24 42 22 62 22 4C 1B 28 42",
     "1B 24 42 22 62 22 4C 1B 28 42", 0},
    {"UnassignedCellOfRowTwo", "81 AD", "3F", "3F", 1},
    {"BytesThatAreNoCharacter", "80 A0 FD", "3F 3F 3F", "3F 3F 3F", 3},
    {"LeadWithoutTrailThenAscii", "88 0D 0A", "3F 0D 0A", "3F 0D 0A", 1},
    {"LoneLeadAtTheEnd", "41 88", "41 3F", "41 3F", 1},
    {"EscSoSiWouldBeShiftFunctions", "1B 24 42 0E 0F", "3F 24 42 3F 3F", "3F 24 42 3F 3F", 3},
};

class StrictTable : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictTable, BytesWithAndWithoutFallback) {
    const StrictCase& c = GetParam();
    std::vector<Reported> found, found_fb;
    EXPECT_EQ(show(strict(hex(c.input), false, &found)), show(hex(c.output)));
    EXPECT_EQ(show(strict(hex(c.input), true, &found_fb)), show(hex(c.fallback)));
    EXPECT_EQ(found.size(), static_cast<std::size_t>(c.reported));
    EXPECT_EQ(found_fb.size(), static_cast<std::size_t>(c.reported));
    for (const Reported& r : found) EXPECT_FALSE(r.stood_in);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StrictTable, ::testing::ValuesIn(kStrictCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StrictReport, LineAndColumnCountCharactersAndEveryLineEnd) {
    // ① at line 1 column 3 (after a kanji and an 'a'); the IBM kanji on line 3 after CR LF and
    // a lone LF; ㈱ on line 4 after a lone CR and ｶﾞ, which are two characters of the text.
    const std::string text = hex("88 9F 61 87 40 0D 0A 0A FB FC 0D B6 DE 87 8A");
    std::vector<Reported> found;
    strict(text, true, &found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(show(found[0].bytes), "87 40");
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_EQ(found[0].column, 3u);
    EXPECT_TRUE(found[0].stood_in);
    EXPECT_EQ(show(found[1].bytes), "FB FC");
    EXPECT_EQ(found[1].line, 3u);
    EXPECT_EQ(found[1].column, 1u);
    EXPECT_FALSE(found[1].stood_in) << "no agreed stand-in";
    EXPECT_EQ(show(found[2].bytes), "87 8A");
    EXPECT_EQ(found[2].line, 4u);
    EXPECT_EQ(found[2].column, 3u);
}

// Every CP932 pair: what is sendable comes out as a pair of JIS X 0208, every stand-in is made
// of sendable characters and fits the room the encoder promises.
TEST(StrictChars, EveryPairIsSendableOrReportedAndStandInsAreSendable) {
    int stand_ins = 0;
    for (unsigned c1 = 0x81; c1 <= 0xFC; ++c1) {
        for (unsigned c2 = 0x40; c2 <= 0xFC; ++c2) {
            if (c2 == 0x7F) continue;
            const unsigned char p[2] = {static_cast<unsigned char>(c1),
                                        static_cast<unsigned char>(c2)};
            SendChar c;
            if (c1 >= 0xA0 && c1 <= 0xDF) continue;  // no lead bytes
            ASSERT_TRUE(read_send_char(p, 2, false, c));
            ASSERT_EQ(c.length, 2);
            if (c.kind == SendKind::Pair) {
                ASSERT_TRUE(jis0208_assigned(c.jis[0], c.jis[1])) << std::hex << c1 << c2;
                continue;
            }
            ASSERT_EQ(c.kind, SendKind::Unsendable);
            if (!c.stand_in) continue;
            ++stand_ins;
            const std::string s = c.stand_in;
            for (std::size_t k = 0; k < s.size();) {
                SendChar part;
                read_send_char(reinterpret_cast<const unsigned char*>(s.data()) + k, s.size() - k,
                               false, part);
                ASSERT_NE(part.kind, SendKind::Unsendable) << show(s);
                k += part.length;
            }
            // From within a run of pairs and back into one: the dearest place it can stand.
            const std::string around = hex("88 9F") + std::string(p, p + 2) + hex("88 9F");
            const std::size_t cost =
                strict(around, true).size() - strict(hex("88 9F 88 9F"), true).size();
            EXPECT_LE(cost, 16u) << show(s);
        }
    }
    EXPECT_GT(stand_ins, 100);
}

// Fed in blocks of any size, the strict encoder gives the bytes and reports of the whole text;
// its output is 7-bit, ends in ASCII and stays within the room.
TEST(StrictBlocks, BlocksEqualWholeTextAndOutputIsSevenBit) {
    std::mt19937 rng(7);
    const char* const pieces[] = {"\x88\x9f", "\xb6\xde", "\xb6", "\xde", "\x87\x40", "\xfb\xfc",
                                  "\r\n",     "\n",       "A",    "\x1b", "\x88",     "\xf0\x40"};
    std::uniform_int_distribution<int> piece(0, 11), byte(1, 255), coin(0, 3);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int n = round % 50;
        for (int k = 0; k < n; ++k)
            text += coin(rng) ? std::string(pieces[piece(rng)]) : std::string(1, char(byte(rng)));
        const bool fallback = round % 2 == 0;
        std::vector<Reported> whole_found;
        const std::string whole = strict(text, fallback, &whole_found);
        ASSERT_LE(whole.size(), strict_output_room(text.size()));
        for (unsigned char b : whole) ASSERT_LT(b, 0x80) << show(text);
        if (whole.find('\x1b') != std::string::npos) {
            ASSERT_EQ(whole.substr(whole.rfind('\x1b'), 3), "\x1b(B") << show(text);
        }

        for (std::size_t block : {1, 2, 3, 5}) {
            std::vector<Reported> found;
            StrictOptions o;
            o.fallback = fallback;
            o.sink = collect;
            o.ctx = &found;
            StrictState st;
            std::string fed, carried;
            for (std::size_t at = 0;;) {
                const std::size_t take = std::min(block, text.size() - at);
                std::string buf = carried + text.substr(at, take);
                at += take;
                const bool last = at == text.size();
                std::string out(strict_output_room(buf.size()), '\0');
                std::size_t written = 0;
                const std::size_t used = sjis2jis_strict_block(
                    st, o, reinterpret_cast<const unsigned char*>(buf.data()), buf.size(), last,
                    reinterpret_cast<unsigned char*>(out.data()), written);
                ASSERT_LE(buf.size() - used, last ? 0u : 1u);
                fed.append(out, 0, written);
                carried = buf.substr(used);
                if (last) break;
            }
            ASSERT_EQ(show(fed), show(whole)) << "block " << block;
            ASSERT_EQ(found.size(), whole_found.size());
            for (std::size_t k = 0; k < found.size(); ++k) {
                EXPECT_EQ(found[k].bytes, whole_found[k].bytes);
                EXPECT_EQ(found[k].line, whole_found[k].line);
                EXPECT_EQ(found[k].column, whole_found[k].column);
            }
        }
    }
}

}  // namespace
}  // namespace mavelo::test
