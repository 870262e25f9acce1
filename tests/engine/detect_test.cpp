// ESC substitute detection: the line table, the read position and the report texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine_test_util.h"

namespace mavelo::test {
namespace {

struct DetectCase {
    const char* name;
    const char* input;  // tokens: ESC CR LF blank k, or single characters
    int result;
    const char* prefix;  // tokens
    int i;               // expected read index afterwards, or -1 when not checked
};

void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

const DetectCase kDetectCases[] = {
    {"Intact", "ESC $ B k k k k ESC ( B CR LF", DET_FOUND, "ESC", -1},
    {"IntactShiftOutJ", "ESC $ B k k k k ESC ( J x y z CR LF", DET_FOUND, "ESC", -1},
    {"IntactShiftOutH", "ESC $ B k k k k ESC ( H CR LF", DET_FOUND, "ESC", -1},
    {"ReplacedByOneByte", "? $ B k k k k ? ( B CR LF", DET_FOUND, "?", -1},
    {"ReplacedByTwoBytes", "^ [ $ B k k k k ^ [ ( J CR LF", DET_FOUND, "^ [", -1},
    {"Deleted", "$ B k k k k ( B CR LF", DET_FOUND, "", -1},
    {"ShiftInAt", "? $ @ k k k k ? ( J CR LF", DET_FOUND, "?", -1},
    {"FourBytePrefix", "A B C D $ B k k k k A B C D ( B CR LF", DET_FOUND, "A B C D", -1},
    // The first look cannot take five bytes; the second reads the text in pairs from the shift-in
    // and finds the three in front of it that stand in front of a pair-aligned shift-out.
    {"FiveBytePrefixTooLong", "A B C D E $ B k k k k A B C D E ( B CR LF", DET_SECOND_LOOK, "C D E",
     -1},
    {"NoKanji", "H e l l o CR LF w o r l d CR LF", DET_EOF, "", 15},
    {"EmptyText", "", DET_EOF, "", 1},
    // Intact shift-ins that no line confirms still give the prefix ESC.
    {"KanjiMidLineIntact", "H e l l o blank ESC $ B k k k k ESC ( B CR LF", DET_FOUND, "ESC", -1},
    {"QuotedLineIntact", "> blank ESC $ B k k k k ESC ( B CR LF", DET_FOUND, "ESC", -1},
    {"ShiftOutOnNextLineIntact", "ESC $ B k k k k CR LF k k ESC ( B CR LF", DET_FOUND, "ESC", -1},
    // The second '$' resets the first look; the second look finds the deleted ESC.
    {"DoubleDollarResets", "$ $ B k k k k ( B CR LF", DET_SECOND_LOOK, "", -1},
    {"DollarInPrefix", "$ x $ B k k k k $ x ( B CR LF", DET_FOUND, "$ x", -1},
    {"SecondLineConfirms", "? $ B k k k k ! ( B CR LF ? $ B k k k k ? ( B CR LF", DET_FOUND, "?",
     -1},
    {"SecondShiftOutConfirms", "? $ B k k k k ! ( B k k k k ? ( B CR LF", DET_FOUND, "?", -1},
    {"OnlyUnconfirmedCandidates", "? $ B k k k k ! ( B CR LF H e l l o CR LF", DET_EOF, "", -1},
    // The first look resets at the second '('; the second reads "?(" as a pair and stops at the
    // bare shift-out.
    {"DoubleParenResets", "? $ B k k k k ? ( ( B CR LF", DET_SECOND_LOOK, "", -1},
    {"WrongShiftOutLetter", "? $ B k k k k ? ( X CR LF", DET_EOF, "", -1},
    {"EmptyPrefixFirstShiftOutConfirms", "$ B k ( B k k k k CR LF", DET_FOUND, "", 5},
    {"EscFollowedByByte", "ESC ? $ B k k k k ESC ? ( B CR LF", DET_FOUND, "ESC ?", -1},
    {"LfLineEnds", "? $ B k k k k ? ( B LF", DET_FOUND, "?", -1},
    // A lone CR ends a line too, and the shift-in window counts from the new line.
    {"CrLineEnds", "x x x x x x CR ? $ B k k ? ( J CR", DET_FOUND, "?", -1},
    // The '$' may stand at offset 4 but not at offset 5.
    {"DollarAtOffsetFour", "1 2 3 4 $ B k k 1 2 3 4 ( J", DET_FOUND, "1 2 3 4", -1},
    // Bytes above the ASCII range are bytes, never the end of the text (0xFD is -3 as a
    // signed char, the value of DET_EOF).
    {"EightBitBytesAreNoStatus", "0xFD 0xFF CR LF ? $ B k k k k ? ( B CR LF", DET_FOUND, "?", -1},
    // An intact shift-out alone, with no shift-in, is no evidence.
    {"IntactShiftOutOnly", "H i ESC ( B CR LF", DET_EOF, "", -1},
};

class DetectTable : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTable, ResultPrefixAndReadPosition) {
    const DetectCase& c = GetParam();
    auto gs = make_workspace();
    set_prefix(*gs, hex("41 42 43 44 45 46 47 48 49"));  // replaced by every result
    const Bytes input = tokens(c.input);
    set_input(*gs, input);
    gs->ost[0] = 0x77;
    gs->j = 123;

    const int result = detect_escape(gs.get());

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(show(prefix_of(*gs)), show(tokens(c.prefix)));
    if (c.i >= 0) {
        EXPECT_EQ(gs->i, c.i);
    }
    if (result == DET_EOF) {
        EXPECT_EQ(gs->i, static_cast<int>(input.size()) + 1);
    }
    EXPECT_EQ(gs->ost[0], 0x77) << "ost is not touched";
    EXPECT_EQ(gs->j, 123) << "j is not touched";

    LargeText t{};
    std::memcpy(t.escstr, "junk", 5);
    t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
    EXPECT_EQ(detect_escape(&t), c.result);
    EXPECT_EQ(show(Bytes(reinterpret_cast<const char*>(t.escstr))), show(tokens(c.prefix)));
}

INSTANTIATE_TEST_SUITE_P(Lines, DetectTable, ::testing::ValuesIn(kDetectCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The second look: damaged replies quoted or indented, which the first look misses, and ASCII
// on which it must not fire.
const DetectCase kSecondLookCases[] = {
    {"Quoted", "> blank ? $ B k k k k ? ( B CR LF", DET_SECOND_LOOK, "?", -1},
    {"ReplySubject", "R e : blank ? $ B k k ? ( B CR LF", DET_SECOND_LOOK, "?", -1},
    {"Indented", "blank blank blank blank blank blank ^ [ $ B k k ^ [ ( J LF", DET_SECOND_LOOK,
     "^ [", -1},
    {"ListMarkerShiftInAt", "- blank ? $ @ k k ? ( H", DET_SECOND_LOOK, "?", -1},
    {"QuotedTwiceEscDeleted", "> blank > blank $ B k k ( B CR LF", DET_SECOND_LOOK, "", -1},
    {"LongestPrefixFirst", "> blank ? ? $ B k k ? ? ( B", DET_SECOND_LOOK, "? ?", -1},
    {"AfterAPlainLine", "H e l l o CR LF > blank ? $ B k k ? ( B CR LF", DET_SECOND_LOOK, "?", -1},
    {"FirstConfirmingLine", "> blank ! $ B k k ! ( B CR LF > blank ? $ B k k ? ( B",
     DET_SECOND_LOOK, "!", -1},
    {"SecondShiftInOfTheLine", "a $ B blank ( B blank > ? $ B k k ? ( J", DET_SECOND_LOOK, "?", -1},
    // Where the first look succeeds, or an intact shift-in stands, the second is not taken.
    {"FirstLookWins", "> blank ! $ B k k ! ( B CR LF ? $ B k k ? ( B", DET_FOUND, "?", -1},
    {"IntactShiftInWins", "> blank ? $ B k k ? ( B CR LF ESC $ B k k", DET_FOUND, "ESC", -1},
    // ASCII that holds $B ... (B.
    {"BlankBetween", "c o s t s blank $ B 1 0 blank ( B ) CR LF", DET_EOF, "", -1},
    {"OddBytesBetween", "x blank $ B a b c ( B CR LF", DET_EOF, "", -1},
    {"NothingBetween", "a blank $ B ( B CR LF", DET_EOF, "", -1},
    {"UnassignedPairBetween", "a blank $ B ~ ~ ( B", DET_EOF, "", -1},
    {"ShiftOutOnTheNextLine", "> blank ? $ B k k CR LF ? ( B CR LF", DET_EOF, "", -1},
    {"OtherPrefixAtTheShiftOut", "> blank ? $ B k k ! ( B", DET_EOF, "", -1},
};

INSTANTIATE_TEST_SUITE_P(SecondLook, DetectTable, ::testing::ValuesIn(kSecondLookCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DetectSecondLook, TriesTheFirstSixteenShiftInsOfALine) {
    // Sixteen shift-ins that confirm nothing, then one that would.
    // (The first look takes no shift-in this far into a line.)
    std::string line = "text: ";
    for (int k = 0; k < kSecondLookTries; ++k) line += "$B ";
    const std::string tail = "> ?$B00?(B";
    for (const auto& [text, found] :
         {std::pair{line + tail, false}, std::pair{line.substr(0, line.size() - 3) + tail, true}}) {
        LargeText t{};
        t.ist = reinterpret_cast<const unsigned char*>(text.c_str());
        EXPECT_EQ(detect_escape(&t), found ? DET_SECOND_LOOK : DET_EOF) << text;
        // Every line gets its own tries.
        const std::string two = text + "\r\n" + tail;
        t.ist = reinterpret_cast<const unsigned char*>(two.c_str());
        EXPECT_EQ(detect_escape(&t), DET_SECOND_LOOK);
        EXPECT_STREQ(reinterpret_cast<const char*>(t.escstr), "?");
    }
}

TEST(DetectSecondLook, ReadsTheFirstBytesOfEachLine) {
    // The line's last byte, the 'B' of its shift-out, is its byte kSecondLookLine or one past.
    for (const auto& [lead, found] : {std::pair{kSecondLookLine - 9, true},
                                      std::pair{kSecondLookLine - 8, false}}) {
        const std::string text = std::string(lead, 'x') + " ?$B00?(B\n> ?$B00?(B";
        LargeText t{};
        t.ist = reinterpret_cast<const unsigned char*>(text.c_str());
        // Past the bytes looked at, a line gives nothing; the next line is looked at anew.
        EXPECT_EQ(detect_escape(&t), DET_SECOND_LOOK);
        EXPECT_STREQ(reinterpret_cast<const char*>(t.escstr), "?");
        const std::string alone = text.substr(0, text.find('\n'));
        t.ist = reinterpret_cast<const unsigned char*>(alone.c_str());
        EXPECT_EQ(detect_escape(&t), found ? DET_SECOND_LOOK : DET_EOF) << lead;
    }
}

// Fed in blocks cut anywhere, lines spanning them, the second look finds what it finds in the
// whole text, the first look still winning over it.
TEST(DetectSecondLook, BlocksCutAnywhereAgreeWithTheWholeText) {
    const std::string texts[] = {
        "Hi\r\n> ?$B0!0\"?(B\r\nRe: !$B0!!(B",
        "> ^[$B0!^[(J\n?$B0!?(B\n",
        std::string(5000, 'y') + "\n  $B0!(B",
        "costs $B10 (B)\r\nno (B here",
    };
    for (const std::string& text : texts) {
        LargeText whole{};
        whole.ist = reinterpret_cast<const unsigned char*>(text.c_str());
        const int expected = detect_escape(&whole);
        for (std::size_t block = 1; block <= 9; ++block) {
            DetectState st;
            unsigned char esc[kEscMax + 1] = {'x', 0};
            int result = DET_EOF;
            for (std::size_t at = 0; at < text.size() && result != DET_FOUND; at += block) {
                const std::string part = text.substr(at, block);
                result = detect_block(st, esc, reinterpret_cast<const unsigned char*>(part.c_str()),
                                      part.size());
            }
            if (result != DET_FOUND) result = detect_finish(st, esc);
            EXPECT_EQ(result, expected) << text.substr(0, 20) << " block " << block;
            EXPECT_STREQ(reinterpret_cast<const char*>(esc),
                         reinterpret_cast<const char*>(whole.escstr));
        }
    }
}

// A NUL of the text ends a line for detection, over the whole text and over blocks cut
// anywhere: a line that opens after a NUL confirms its prefix, and a shift-in and shift-out
// with a NUL between them are on two lines.
TEST(DetectText, NulEndsALineWholeAndInBlocks) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        int result;
        const char* prefix;
    } cases[] = {
        {"abcdef\0?$B0!?(B"s, DET_FOUND, "?"},
        {"x\0\0^[$B0!0\"^[(J\r\n"s, DET_FOUND, "^["},
        {"\0\x1b$B0!\x1b(B"s, DET_FOUND, "\x1b"},
        {"?$B0!\0?(B\n"s, DET_EOF, ""},
    };
    for (const auto& c : cases) {
        std::string whole = c.text;
        unsigned char esc[kEscMax + 1] = {'x', 0};
        EXPECT_EQ(detect_text(reinterpret_cast<unsigned char*>(whole.data()), whole.size(), esc),
                  c.result)
            << c.text;
        EXPECT_STREQ(reinterpret_cast<const char*>(esc), c.prefix) << c.text;
        for (std::size_t block = 1; block <= 9; ++block) {
            DetectState st;
            unsigned char besc[kEscMax + 1] = {'x', 0};
            int result = DET_EOF;
            for (std::size_t at = 0; at < c.text.size() && result != DET_FOUND; at += block) {
                std::string part = c.text.substr(at, block);
                result = detect_text_block(st, besc, reinterpret_cast<unsigned char*>(part.data()),
                                           part.size());
            }
            if (result != DET_FOUND) result = detect_finish(st, besc);
            EXPECT_EQ(result, c.result) << c.text << " block " << block;
            EXPECT_STREQ(reinterpret_cast<const char*>(besc), c.prefix) << c.text;
        }
    }
}

// Detection, then decoding with what it found or else ESC; escstr keeps detection's result.
TEST(DetectAndDecode, DecodesWithTheFoundPrefixOrElseEsc) {
    struct Case {
        const char* input;  // hex
        int result;
        const char* prefix;  // hex: escstr afterwards
        const char* output;  // hex
    };
    const Case cases[] = {
        // Confirmed on a line: intact, and damaged.
        {"1B 24 42 30 21 1B 28 42 0D 0A", DET_FOUND, "1B", "88 9F 0D 0A"},
        {"3F 24 42 30 21 3F 28 42 41", DET_FOUND, "3F", "88 9F 41"},
        // Found by the second look, inside a quoted line.
        {"3E 20 3F 24 42 30 21 3F 28 42", DET_SECOND_LOOK, "3F", "3E 20 88 9F"},
        // Nothing found: an intact kana designation is still read, with ESC.
        {"41 1B 28 49 31 1B 28 42", DET_EOF, "", "41 B1"},
        {"48 69", DET_EOF, "", "48 69"},
    };
    for (const Case& c : cases) {
        const Bytes input = hex(c.input);
        auto gs = make_workspace();
        set_prefix(*gs, hex("21"));
        set_input(*gs, input);
        EXPECT_EQ(detect_and_decode(gs.get()), c.result) << c.input;
        EXPECT_EQ(show(prefix_of(*gs)), show(hex(c.prefix))) << c.input;
        EXPECT_EQ(show(output_of(*gs)), show(hex(c.output))) << c.input;

        std::string out(jis2sjis_output_room(input.size()), '\xA5');
        LargeText t{};
        t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
        t.ost = reinterpret_cast<unsigned char*>(out.data());
        EXPECT_EQ(detect_and_decode(&t), c.result) << c.input;
        EXPECT_EQ(show(Bytes(reinterpret_cast<const char*>(t.escstr))), show(hex(c.prefix)));
        EXPECT_EQ(show(out.substr(0, t.j)), show(hex(c.output))) << c.input;

        // The streaming filter's choice: the found prefix, else ESC.
        unsigned char esc[kEscMax + 1] = {};
        std::memcpy(esc, t.escstr, sizeof esc);
        decoding_prefix(c.result, esc);
        EXPECT_EQ(show(Bytes(reinterpret_cast<const char*>(esc))),
                  show(detect_found(c.result) ? hex(c.prefix) : hex("1B")));
    }
}

struct ReportCase {
    const char* name;
    int status;
    const char* prefix;  // hex
    const char* text;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

const ReportCase kReportCases[] = {
    {"Intact", DET_FOUND, "1B", "ESC is in tact."},
    {"EscThenMore", DET_FOUND, "1B 3F", "ESC is in tact."},
    {"QuestionMark", DET_FOUND, "3F", "ESC has been changed to: ?"},
    {"Empty", DET_FOUND, "", "ESC has been changed to: "},
    {"NinePrefixBytes", DET_FOUND, "31 32 33 34 35 36 37 38 39",
     "ESC has been changed to: 123456789"},
    {"NotFound", DET_EOF, "3F", "Couldn't detect ESC."},
    {"SecondLook", DET_SECOND_LOOK, "3F",
     "ESC has been changed to: ?\nFound by the second look, inside a line (a quoted or indented "
     "reply)."},
    {"SecondLookNinePrefixBytes", DET_SECOND_LOOK, "31 32 33 34 35 36 37 38 39",
     "ESC has been changed to: 123456789\nFound by the second look, inside a line (a quoted or "
     "indented reply)."},
};

class ReportTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTable, Text) {
    const ReportCase& c = GetParam();
    const Bytes prefix = hex(c.prefix);
    unsigned char escstr[kEscMax + 1] = {};
    std::memcpy(escstr, prefix.data(), prefix.size());
    char msg[kReportSize];
    std::memset(msg, 'X', sizeof msg);
    report_text(c.status, escstr, msg);
    EXPECT_STREQ(msg, c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReportTable, ::testing::ValuesIn(kReportCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mavelo::test
