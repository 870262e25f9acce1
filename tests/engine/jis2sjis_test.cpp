// Decoding JIS with an escape prefix: the byte table, the mode rules and the workspace limits.
#include <gtest/gtest.h>

#include "engine/jis2sjis.h"
#include "engine_test_util.h"
#include "stream_support.h"

namespace mavelo::test {
namespace {

struct DecodeCase {
    const char* name;
    const char* prefix;  // hex
    const char* input;   // hex
    const char* output;  // hex
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

const DecodeCase kDecodeCases[] = {
    {"OneKanji", "1B", "1B 24 42 30 21 1B 28 42 41", "88 9F 41"},
    {"TwoCharsShiftOutJ", "1B", "1B 24 42 30 21 30 22 1B 28 4A 0D 0A", "88 9F 88 A0 0D 0A"},
    {"ShiftInAtShiftOutH", "1B", "1B 24 40 30 21 1B 28 48 41", "88 9F 41"},
    {"RowOneAndHiragana", "1B", "1B 24 42 21 21 24 22 1B 28 4A", "81 40 82 A0"},
    {"LeadRangeEdges", "1B", "1B 24 42 5F 21 5E 7E 7E 7E 1B 28 42", "E0 40 9F FC EF FC"},
    {"OneRunPerLine", "1B", "1B 24 42 30 21 1B 28 42 0D 0A 1B 24 42 30 22 1B 28 42",
     "88 9F 0D 0A 88 A0"},
    {"QuestionMarkPrefix", "3F", "3F 24 42 30 21 3F 28 42 41", "88 9F 41"},
    {"TwoBytePrefixLoneByteIsText", "61 62", "61 62 24 42 30 21 61 62 28 42 41 20 61",
     "88 9F 41 20 61"},
    {"EmptyPrefixBareSequences", "", "24 42 30 21 28 42 41", "88 9F 41"},
    {"EmptyPrefixEscIsText", "", "1B 24 42 30 21 1B 28 42 41", "1B 88 9F 1B 41"},
    {"ShiftOutInOneByteModeIsText", "1B", "1B 28 42 41", "1B 28 42 41"},
    {"ShiftOutMidTextThenShiftIn", "1B", "41 1B 28 4A 1B 24 42 30 21", "41 1B 28 4A 88 9F"},
    {"SecondShiftInInsideRunIsPaired", "1B", "1B 24 42 30 21 1B 24 42 30 22 1B 28 42 41",
     "88 9F 7E 43 91 AE 22 41"},
    {"CrLfInsideRunFormAPair", "1B", "1B 24 42 30 21 0D 0A 1B 28 42 41", "88 9F 77 29 41"},
    {"CrLfInsideRunSubstitutePrefix", "3F", "3F 24 42 30 21 0D 0A 3F 28 42", "88 9F 77 29"},
    {"OddByteBeforeShiftOut", "1B", "1B 24 42 30 1B 28 42 41", "30 41"},
    {"OddByteBeforeShiftOutAtEnd", "1B", "1B 24 42 30 1B 28 42", "30"},
    // Sequences back to back are all consumed before the next text byte.
    {"ChainedSequences", "1B", "1B 24 42 1B 28 42 1B 24 40 30 21", "88 9F"},
    {"ShiftOutShiftInBetweenPairBytes", "1B", "1B 24 42 30 1B 28 42 1B 24 42 21 1B 28 42 41",
     "88 9F 41"},
    {"SecondShiftOutInARowIsText", "1B", "1B 24 42 30 21 1B 28 42 1B 28 42 41",
     "88 9F 1B 28 42 41"},
    {"EmptyRunLeavesNoTrace", "1B", "1B 24 42 1B 28 42 41", "41"},
    {"NoShiftInBytesAreText", "1B", "30 21", "30 21"},
    {"EightBitBytesPass", "1B", "88 9F 41", "88 9F 41"},
    {"PrefixWithoutSequence", "1B", "1B 78", "1B 78"},
    {"PrefixDollarWrongLetter", "1B", "1B 24 78", "1B 24 78"},
    {"PrefixAsLastByte", "1B", "41 1B", "41 1B"},
    {"Empty", "1B", "", ""},
    // The text ends inside a pair while still in two-byte mode: the lone byte is kept.
    {"LoneByteAtEndInsideRun", "1B", "1B 24 42 30 21 30", "88 9F 30"},
    {"LoneByteAfterShiftInAtEnd", "1B", "1B 24 42 30", "30"},
    // A prefix that matches only in part gives back its first byte and rescans the rest.
    {"PartialPrefixRescanned", "61 62", "61 61 62 24 42 30 21", "61 88 9F"},
    {"NinePrefixBytes", "31 32 33 34 35 36 37 38 39",
     "31 32 33 34 35 36 37 38 39 24 42 30 21 31 32 33 34 35 36 37 38 39 28 4A 41", "88 9F 41"},
    // The mode is not reset at a line end: the run goes on into the next line.
    {"RunCarriesOverLineEnd", "1B", "1B 24 42 30 21 0D 0A 30 22 1B 28 42", "88 9F 77 29 88 A0"},

    // Half-width katakana: ESC ( I, and SO/SI in one-byte mode.
    {"KanaEscParenI", "1B", "1B 28 49 31 32 1B 28 42 41", "B1 B2 41"},
    {"KanaRangeEdgesOthersCopied", "1B", "1B 28 49 21 5F 20 60 7E 0D 0A 88 1B 28 4A",
     "A1 DF 20 60 7E 0D 0A 88"},
    {"KanaThenKanjiShiftIn", "1B", "1B 28 49 31 1B 24 42 30 21 1B 28 42 41", "B1 88 9F 41"},
    {"KanjiThenKanaDirectly", "1B", "1B 24 42 30 21 1B 28 49 31 1B 28 48", "88 9F B1"},
    {"KanaDesignationInKanaModeIsText", "1B", "1B 28 49 31 1B 28 49", "B1 1B A8 C9"},
    {"KanaToTheEndOfTheText", "1B", "1B 28 49 36 5E", "B6 DE"},
    {"KanaQuestionMarkPrefix", "3F", "3F 28 49 31 3F 28 42 31", "B1 31"},
    // A prefix of blanks or none designates no kana: English holds "(I".
    {"EmptyPrefixParenIIsText", "", "28 49 31 32 28 42 41", "28 49 31 32 28 42 41"},
    {"BlankPrefixParenIIsText", "20", "20 28 49 31 32 20 24 42 30 21 20 28 42",
     "20 28 49 31 32 88 9F"},
    {"BlankThenOtherPrefixDesignatesKana", "20 3F", "20 3F 28 49 31", "B1"},
    {"KanaCaretBracketPrefix", "5E 5B", "5E 5B 28 49 31 5E 5B 28 4A", "B1"},
    // A damaged prefix introduces nothing: its bytes and what follows are text.
    {"KanaPrefixDamaged", "5E 5B", "5E 28 49 31", "5E 28 49 31"},
    {"KanaPrefixWithoutLetter", "1B", "1B 28 31", "1B 28 31"},
    {"OddByteBeforeKana", "1B", "1B 24 42 30 1B 28 49 31", "30 B1"},
    {"ShiftOutShiftIn", "1B", "0E 31 32 0F 31", "B1 B2 31"},
    {"ShiftInInOneByteModeIsText", "1B", "0F 41 0E", "0F 41"},
    {"ShiftOutInTwoByteModeIsPaired", "1B", "1B 24 42 0E 31 1B 28 42", "77 AF"},
    {"ShiftOutInKanaModeIsText", "1B", "1B 28 49 0E 31", "0E B1"},
    {"ShiftOutEndedByKanjiShiftIn", "1B", "0E 31 1B 24 42 30 21 1B 28 42 0F 41", "B1 88 9F 0F 41"},
    {"ShiftOutEndedByShiftOutSequence", "3F", "0E 31 3F 28 42 31", "B1 31"},
    {"ShiftOutThenEscParenIIsText", "1B", "0E 1B 28 49", "1B A8 C9"},
    // The prefixed sequences are tried first: SO as the prefix is a prefix.
    {"ShiftOutAsThePrefix", "0E", "0E 24 42 30 21 0E 28 42 0E 31", "88 9F B1"},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, WorkspaceAndLargeTextGiveTheTableBytes) {
    const DecodeCase& c = GetParam();
    auto gs = make_workspace();
    set_prefix(*gs, hex(c.prefix));
    const Bytes input = hex(c.input);
    set_input(*gs, input);
    const Bytes prefix_before = prefix_of(*gs);

    ConvertJIS2SJIS(gs.get());

    EXPECT_EQ(show(output_of(*gs)), show(hex(c.output)));
    EXPECT_EQ(gs->ost[gs->j], 0);
    EXPECT_EQ(gs->i, static_cast<int>(input.size()) + 1) << "i stands one past the NUL";
    EXPECT_EQ(show(Bytes(reinterpret_cast<const char*>(gs->ist), input.size())), show(input));
    EXPECT_EQ(prefix_of(*gs), prefix_before) << "escstr is read only";

    const Bytes large = convert_large(hex(c.prefix), input, jis2sjis_output_room(input.size()),
                                      [](LargeText* t) { ConvertJIS2SJIS(t); });
    EXPECT_EQ(show(large), show(hex(c.output)));

    // Fed in blocks, each sequence cut at every place.
    unsigned char esc[kEscMax + 1] = {};
    std::memcpy(esc, hex(c.prefix).data(), hex(c.prefix).size());
    for (std::size_t block = 1; block <= 4; ++block)
        EXPECT_EQ(show(decode_in_blocks(esc, input, block)), show(hex(c.output))) << block;
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every JIS X 0208 code point maps onto the standard Shift-JIS pair, and the map is one to one.
TEST(Jis2SjisPair, CoversTheShiftJisRangesOneToOne) {
    bool seen[256][256] = {};
    for (int c1 = 0x21; c1 <= 0x7E; ++c1) {
        for (int c2 = 0x21; c2 <= 0x7E; ++c2) {
            std::int16_t p1 = static_cast<std::int16_t>(c1), p2 = static_cast<std::int16_t>(c2);
            jis2sjis(&p1, &p2);
            ASSERT_TRUE((p1 >= 0x81 && p1 <= 0x9F) || (p1 >= 0xE0 && p1 <= 0xEF))
                << c1 << "," << c2;
            ASSERT_TRUE((p2 >= 0x40 && p2 <= 0x7E) || (p2 >= 0x80 && p2 <= 0xFC))
                << c1 << "," << c2;
            ASSERT_FALSE(seen[p1][p2]);
            seen[p1][p2] = true;
        }
    }
}

// What counts as an escape sequence after a prefix, as the codec and the mail layer ask it.
TEST(Jis2SjisDesignation, PrefixThenTwoBytes) {
    struct Case {
        const char* prefix;  // hex
        const char* bytes;   // hex
        Designation d;
    };
    const Case cases[] = {
        {"1B", "1B 24 42", Designation::TwoByte},    {"1B", "1B 24 40", Designation::TwoByte},
        {"1B", "1B 28 42", Designation::OneByte},    {"1B", "1B 28 48", Designation::OneByte},
        {"1B", "1B 28 4A", Designation::OneByte},    {"1B", "1B 28 49", Designation::Kana},
        {"1B", "1B 24 41", Designation::None},       {"1B", "1B 29 42", Designation::None},
        {"1B", "1B 24", Designation::None},          {"1B", "3F 24 42", Designation::None},
        {"5E 5B", "5E 5B 28 49", Designation::Kana}, {"5E 5B", "5E 24 42", Designation::None},
        {"", "24 42", Designation::TwoByte},         {"", "28 49", Designation::None},
        {"20", "20 28 49", Designation::None},       {"09 20", "09 20 28 49", Designation::None},
        {"20 3F", "20 3F 28 49", Designation::Kana},
    };
    for (const Case& c : cases) {
        const Bytes prefix = hex(c.prefix), bytes = hex(c.bytes);
        const auto* esc = reinterpret_cast<const unsigned char*>(prefix.c_str());
        EXPECT_EQ(prefix_designates_kana(esc, prefix.size()), prefix_designates_kana(esc));
        const bool kana = prefix_designates_kana(esc);
        EXPECT_EQ(designation_at(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 esc, prefix.size(), kana),
                  c.d)
            << c.prefix << " / " << c.bytes;
    }
}

// A text of 9999 single bytes fills the output exactly, with the NUL at ost[9999].
TEST(Jis2SjisLimits, FullInputFillsTheWorkspace) {
    auto gs = make_workspace();
    set_prefix(*gs, hex("1B"));
    Bytes input(kTextMax, 'a');
    set_input(*gs, input);
    ConvertJIS2SJIS(gs.get());
    EXPECT_EQ(gs->j, kTextMax);
    EXPECT_EQ(gs->ost[kTextMax], 0);
    EXPECT_EQ(output_of(*gs), input);
}

}  // namespace
}  // namespace mavelo::test
