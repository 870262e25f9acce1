// Encoding Shift-JIS into JIS: the byte table, the 9999-byte writer and the round trip.
#include <gtest/gtest.h>

#include <random>

#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "engine_test_util.h"

namespace mavelo::test {
namespace {

// One row of the encoder table. Both byte strings are written as hex and parsed with hex() in the
// test, and the name becomes the suffix of the generated test.
struct EncodeCase {
    const char* name;
    const char* input;   // hex
    const char* output;  // hex
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EncodeCase. Failures then show the row's name.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

// A run opens with 1B 24 42 and closes with 1B 28 4A just before the next single byte, CR
// included; at the end of the text it stays open. Pairs are mapped by arithmetic even when the
// second byte is no valid trail: for 82 0D, 0D less 1F is negative and its low byte EE is stored.
const EncodeCase kEncodeCases[] = {
    {"KanjiThenSingleByte", "88 9F 41", "1B 24 42 30 21 1B 28 4A 41"},
    {"NoShiftOutAtEnd", "88 9F", "1B 24 42 30 21"},
    {"OneShiftInPerRun", "88 9F 88 A0", "1B 24 42 30 21 30 22"},
    {"LineEndClosesRun", "88 9F 0D 0A 88 A0", "1B 24 42 30 21 1B 28 4A 0D 0A 1B 24 42 30 22"},
    {"RowOneAndHiragana", "81 40 82 A0", "1B 24 42 21 21 24 22"},
    {"LeadRangeEdges", "81 40 9F FC E0 40 EF FC", "1B 24 42 21 21 5E 7E 5F 21 7E 7E"},
    {"HalfWidthKatakanaCopied", "B1 DF A1", "B1 DF A1"},
    {"F0IsNoLeadByte", "F0 40", "F0 40"},
    {"OtherEightBitBytesCopied", "80 A0 FD FF", "80 A0 FD FF"},
    {"TrailByteIsWhateverFollows", "82 0D 41", "1B 24 42 23 EE 1B 28 4A 41"},
    {"EscInInputCopied", "1B 24 42", "1B 24 42"},
    {"Empty", "", ""},
    // A lead byte at the very end stores nothing more; the shift-in already written stays.
    {"LoneLeadAtEnd", "41 88", "41 1B 24 42"},
    {"LoneLeadAtEndOfRun", "88 9F 88", "1B 24 42 30 21"},
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WorkspaceAndLargeTextGiveTheTableBytes) {
    const EncodeCase& c = GetParam();
    auto gs = make_workspace();
    // A prefix other than ESC shows two things: the output still carries 1B, and escstr comes back
    // unchanged.
    set_prefix(*gs, hex("3F"));
    const Bytes input = hex(c.input);
    set_input(*gs, input);

    ConvertSJIS2JIS(gs.get());

    EXPECT_EQ(show(output_of(*gs)), show(hex(c.output)));
    EXPECT_EQ(gs->ost[gs->j], 0);
    // The index ends one past the NUL even when a lone lead byte takes that NUL as its trail: for
    // 41 88 it must be 3, not further.
    EXPECT_EQ(gs->i, static_cast<int>(input.size()) + 1);
    EXPECT_EQ(prefix_of(*gs), hex("3F")) << "the encoder does not touch escstr";

    const Bytes large = convert_large("", input, sjis2jis_output_room(input.size()),
                                      [](LargeText* t) { ConvertSJIS2JIS(t); });
    EXPECT_EQ(show(large), show(hex(c.output)));
}

// GoogleTest needs the row names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bytes, EncodeTable, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// 9995 letters and the three-byte shift-in make 9998, so one byte of the pair 30 21 still fits and
// 21 is dropped.
TEST(Sjis2JisLimits, PairCutAfterItsFirstByteAt9999) {
    auto gs = make_workspace();
    Bytes input(9995, 'A');
    input += hex("88 9F");
    set_input(*gs, input);
    ConvertSJIS2JIS(gs.get());
    ASSERT_EQ(gs->j, kTextMax);
    EXPECT_EQ(output_of(*gs), Bytes(9995, 'A') + hex("1B 24 42 30"));
    EXPECT_EQ(gs->ost[kTextMax], 0);
}

TEST(Sjis2JisLimits, ShiftInCutAfterItsSecondByte) {
    // 9997 single bytes, then a kanji: only ESC and '$' of the shift-in fit.
    auto gs = make_workspace();
    Bytes input(9997, 'A');
    input += hex("88 9F");
    set_input(*gs, input);
    ConvertSJIS2JIS(gs.get());
    ASSERT_EQ(gs->j, kTextMax);
    // Offsets 9995 and 9996 hold the last two letters, 9997 and 9998 the start of the shift-in.
    EXPECT_EQ(output_of(*gs).substr(9995), hex("41 41 1B 24"));
}

// Each three-byte group becomes nine bytes because its single byte forces a shift-out: 1111 groups
// turn 3333 bytes into exactly 9999.
TEST(Sjis2JisLimits, AlternatingTextTriplesAndFillsExactly) {
    auto gs = make_workspace();
    Bytes input;
    for (int n = 0; n < 1111; ++n) input += hex("88 9F 41");
    set_input(*gs, input);
    ConvertSJIS2JIS(gs.get());
    EXPECT_EQ(gs->j, kTextMax);
    EXPECT_EQ(gs->ost[kTextMax], 0);
    Bytes expected;
    for (int n = 0; n < 1111; ++n) expected += hex("1B 24 42 30 21 1B 28 4A 41");
    EXPECT_EQ(output_of(*gs), expected);
    // Beyond the workspace the large text keeps growing: one more triple is not cut.
    input += hex("88 9F 41");
    expected += hex("1B 24 42 30 21 1B 28 4A 41");
    EXPECT_EQ(convert_large("", input, sjis2jis_output_room(input.size()),
                            [](LargeText* t) { ConvertSJIS2JIS(t); }),
              expected);
}

// Encoding every valid pair and decoding it with the prefix ESC gives the pair back.
TEST(Sjis2JisRoundTrip, EveryValidPairComesBack) {
    auto gs = make_workspace();
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        // The loop bounds span both lead ranges, so the single-byte values between them are
        // skipped here.
        if (!is_sjis_lead(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::int16_t p1 = static_cast<std::int16_t>(lead),
                         p2 = static_cast<std::int16_t>(trail);
            sjis2jis(&p1, &p2);
            // Both functions work in place, so the JIS pair has to be checked before the next call
            // overwrites it.
            ASSERT_TRUE(p1 >= 0x21 && p1 <= 0x7E && p2 >= 0x21 && p2 <= 0x7E)
                << lead << "," << trail;
            jis2sjis(&p1, &p2);
            ASSERT_EQ(p1, lead);
            ASSERT_EQ(p2, trail);
        }
    }
}

// Random texts of valid pairs, single bytes and line ends, without ESC: decode(encode(t)) == t.
TEST(Sjis2JisRoundTrip, RandomTextsThroughBothDrivers) {
    // The fixed seed repeats the same texts on each run, so a reported round can be reproduced.
    std::mt19937 rng(20261222);
    auto gs = make_workspace();
    for (int round = 0; round < 300; ++round) {
        Bytes text;
        // At most 1500 items keep the encoding within the workspace: the costliest mix, a pair
        // then CR LF, takes 10 bytes per two items, or 7500.
        const int chars = std::uniform_int_distribution<int>(0, 1500)(rng);
        for (int n = 0; n < chars; ++n) {
            switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
                case 0: {
                    int lead;
                    do lead = std::uniform_int_distribution<int>(0x81, 0xEF)(rng);
                    while (!is_sjis_lead(lead));
                    int trail;
                    do trail = std::uniform_int_distribution<int>(0x40, 0xFC)(rng);
                    while (trail == 0x7F);
                    text += static_cast<char>(lead);
                    text += static_cast<char>(trail);
                    break;
                }
                case 1:
                    text += "\r\n";
                    break;
                case 2:
                    // These values are not lead bytes, so both directions copy them singly.
                    text += static_cast<char>(std::uniform_int_distribution<int>(0xA0, 0xDF)(rng));
                    break;
                default:
                    // Starting at 0x20 also keeps out SO and SI, which the decoder would take as
                    // kana shifts.
                    text += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
            }
        }
        set_input(*gs, text);
        ConvertSJIS2JIS(gs.get());
        ASSERT_LT(gs->j, kTextMax) << "round " << round << ": the encoding must fit";
        // The extra byte carries the NUL along, since the decoder reads up to it.
        std::memcpy(gs->ist, gs->ost, static_cast<std::size_t>(gs->j) + 1);
        set_prefix(*gs, hex("1B"));
        ConvertJIS2SJIS(gs.get());
        ASSERT_EQ(show(output_of(*gs)), show(text)) << "round " << round;
    }
}

}  // namespace
}  // namespace mavelo::test
