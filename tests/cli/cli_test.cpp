// mavelo-conv's interface: commands, options, detection report, encodings and errors.
#include <gtest/gtest.h>

#include <random>

#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "engine_test_util.h"
#include "run_filter.h"

namespace mavelo::test {
namespace {

using Args = std::vector<std::string>;

struct ConvertCase {
    const char* name;
    Args args;
    const char* input;   // hex
    const char* output;  // hex
    const char* err;     // standard error, exactly
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << c.name;
}

const ConvertCase kConvertCases[] = {
    {"DecodeDetectsIntactEsc", {"decode"}, "1B 24 42 30 21 1B 28 42 41", "88 9F 41", ""},
    {"DecodeDetectsSubstitute", {"decode"}, "3F 24 42 30 21 3F 28 42 41", "88 9F 41", ""},
    {"DecodeDetectsDeletedEsc", {"decode"}, "24 42 30 21 28 42 41", "88 9F 41", ""},
    {"DecodeQuotedReplyIntact",
     {"decode"},
     "3E 20 1B 24 42 30 21 1B 28 42 0D 0A",
     "3E 20 88 9F 0D 0A",
     ""},
    {"ReportIntact",
     {"decode", "--report"},
     "1B 24 42 30 21 1B 28 42",
     "88 9F",
     "ESC is in tact.\n"},
    {"ReportSubstitute",
     {"decode", "--report"},
     "5E 5B 24 42 30 21 5E 5B 28 4A",
     "88 9F",
     "ESC has been changed to: ^[\n"},
    {"ReportDeleted",
     {"decode", "--report"},
     "24 42 30 21 28 42",
     "88 9F",
     "ESC has been changed to: \n"},
    {"ReportNothingFound",
     {"decode", "--report"},
     "48 69 0D 0A",
     "48 69 0D 0A",
     "Couldn't detect ESC.\n"},
    {"PrefixByHand", {"decode", "--prefix", "?"}, "3F 24 42 30 21 3F 28 42 41", "88 9F 41", ""},
    {"PrefixByHandEquals", {"decode", "--prefix=ab"}, "61 62 24 42 30 21", "88 9F", ""},
    {"EmptyPrefixByHand", {"decode", "--prefix", ""}, "1B 24 42 30 21 1B 28 42", "1B 88 9F 1B", ""},
    {"PrefixHex", {"decode", "--prefix-hex", "5e5B"}, "5E 5B 24 42 30 21", "88 9F", ""},
    {"PrefixHexEmpty", {"decode", "--prefix-hex", ""}, "24 42 30 21", "88 9F", ""},
    {"PrefixHexNineBytes",
     {"decode", "--prefix-hex", "313233343536373839"},
     "31 32 33 34 35 36 37 38 39 24 42 30 21",
     "88 9F",
     ""},
    // A hand-set prefix is used as given, even where detection would find another.
    {"PrefixByHandOverridesDetection",
     {"decode", "--prefix-hex", "3F"},
     "1B 24 42 30 21 1B 28 42",
     "1B 24 42 30 21 1B 28 42",
     ""},
    {"DecodeToUtf8",
     {"decode", "--to", "utf8"},
     "1B 24 42 30 21 24 22 1B 28 42 0D 0A 5C 7E",
     "E4 BA 9C E3 81 82 0D 0A 5C 7E",
     ""},
    {"DecodeToSjisExplicit", {"decode", "--to", "sjis"}, "1B 24 42 30 21", "88 9F", ""},
    {"Encode", {"encode"}, "88 9F 41 0D 0A", "1B 24 42 30 21 1B 28 4A 41 0D 0A", ""},
    {"EncodeLeavesLineEnds", {"encode"}, "41 0A 42 0D 43", "41 0A 42 0D 43", ""},
    // U+301C WAVE DASH takes the bytes of the CP932 form 81 60 (JIS 21 41).
    {"EncodeFromUtf8",
     {"encode", "--from", "utf8"},
     "E4 BA 9C E3 80 9C 41",
     "1B 24 42 30 21 21 41 1B 28 4A 41",
     ""},
    {"EncodeFromUtf8Replaced",
     {"encode", "--from", "utf8"},
     "F0 9F 98 80 41 EA B0 80",
     "3F 41 3F",
     "mavelo-conv: 2 characters that Shift-JIS (CP932) cannot carry replaced by '?'\n"},
    {"EmptyInput", {"decode"}, "", "", ""},
};

class ConvertTable : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTable, StdoutAndStderr) {
    const ConvertCase& c = GetParam();
    const FilterResult r = run_filter(c.args, hex(c.input));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(show(r.out), show(hex(c.output)));
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Filter, ConvertTable, ::testing::ValuesIn(kConvertCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct DetectCase {
    const char* name;
    const char* input;  // hex
    const char* out;
    int status;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

const DetectCase kDetectCases[] = {
    {"Intact", "1B 24 42 30 21 1B 28 42 0D 0A", "ESC is in tact.\n", 0},
    {"Substitute", "3F 24 42 30 21 3F 28 42 0D 0A", "ESC has been changed to: ?\n", 0},
    {"NotFound", "48 65 6C 6C 6F 0D 0A", "Couldn't detect ESC.\n", 1},
    {"Empty", "", "Couldn't detect ESC.\n", 1},
};

class DetectTable : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTable, PrintsTheReportLineAndExitStatus) {
    const DetectCase& c = GetParam();
    const FilterResult r = run_filter({"detect"}, hex(c.input));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Filter, DetectTable, ::testing::ValuesIn(kDetectCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct ErrorCase {
    const char* name;
    Args args;
    std::string input;
    const char* message;  // a part of standard error
    bool usage;           // standard error also shows the usage
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

const ErrorCase kErrorCases[] = {
    {"NoCommand", {}, "", "no command given", true},
    {"UnknownCommand", {"translate"}, "", "unknown command 'translate'", true},
    {"UnknownOption", {"decode", "--fast"}, "", "unknown option '--fast'", true},
    {"OptionOfAnotherCommand",
     {"encode", "--prefix", "?"},
     "",
     "unknown option '--prefix' for encode",
     true},
    {"MissingValue", {"decode", "--prefix"}, "", "option '--prefix' needs a value", true},
    {"PrefixTooLong", {"decode", "--prefix", "0123456789"}, "", "at most 9 are allowed", true},
    {"PrefixHexTooLong",
     {"decode", "--prefix-hex", "31323334353637383930"},
     "",
     "at most 9 are allowed",
     true},
    {"InvalidHex",
     {"decode", "--prefix-hex", "1G"},
     "",
     "invalid hex for --prefix-hex: '1G'",
     true},
    {"OddHex", {"decode", "--prefix-hex", "1B3"}, "", "invalid hex", true},
    {"NulInHexPrefix", {"decode", "--prefix-hex", "00"}, "", "cannot hold a NUL byte", true},
    {"TwoPrefixes", {"decode", "--prefix", "?", "--prefix-hex", "3F"}, "", "only once", true},
    {"BadEncodingName", {"decode", "--to", "latin1"}, "", "takes sjis or utf8, not 'latin1'", true},
    {"ReportWithHandPrefix",
     {"decode", "--report", "--prefix", "?"},
     "",
     "cannot be combined",
     true},
    {"TwoFiles", {"encode", "a", "b"}, "", "more than one FILE given", true},
    {"MissingFile",
     {"decode", "/nonexistent/mail.txt"},
     "",
     "cannot open '/nonexistent/mail.txt': No such file or directory",
     false},
    {"FolderAsFile", {"encode", "/"}, "", "cannot read '/': Is a directory", false},
    {"NulInInput",
     {"decode"},
     std::string("ab\0cd", 5),
     "standard input holds a NUL byte at offset 2",
     false},
    {"NulInUtf8Input",
     {"encode", "--from", "utf8"},
     std::string("\0", 1),
     "holds a NUL byte at offset 0",
     false},
};

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTable, ExitTwoWithMessageAndNothingOnStdout) {
    const ErrorCase& c = GetParam();
    const FilterResult r = run_filter(c.args, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.usage) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Filter, ErrorTable, ::testing::ValuesIn(kErrorCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FilterInfo, HelpAndVersionGoToStdout) {
    const FilterResult help = run_filter({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("mavelo-conv decode [--prefix TEXT | --prefix-hex HEX]"),
              std::string::npos);
    const FilterResult version = run_filter({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mavelo-conv ", 0), 0u);
}

TEST(FilterInput, ReadsAFileOrStandardInputAlike) {
    ScratchDir dir;
    const Bytes jis = hex("1B 24 42 30 21 1B 28 42 41");
    write_bytes(dir.file("mail.txt"), jis);
    const FilterResult from_file = run_filter({"decode", dir.file("mail.txt")});
    const FilterResult from_dash = run_filter({"decode", "-"}, jis);
    const FilterResult after_dashes = run_filter({"decode", "--", dir.file("mail.txt")});
    EXPECT_EQ(show(from_file.out), "88 9F 41");
    EXPECT_EQ(from_dash.out, from_file.out);
    EXPECT_EQ(after_dashes.out, from_file.out);
}

// A random Shift-JIS text of `bytes` bytes: pairs, half-width katakana, ASCII and CR LF.
Bytes random_sjis(std::mt19937& rng, std::size_t bytes) {
    Bytes t;
    while (t.size() < bytes) {
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
            case 0:
            case 1: {
                int lead;
                do lead = std::uniform_int_distribution<int>(0x81, 0xEF)(rng);
                while (!is_sjis_lead(lead));
                t += static_cast<char>(lead);
                t += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFC)(rng));
                break;
            }
            case 2:
                t += "\r\n";
                break;
            case 3:
                t += static_cast<char>(std::uniform_int_distribution<int>(0xA1, 0xDF)(rng));
                break;
            default:
                t += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        }
    }
    return t;
}

// The filter never cuts: what fits the workspace is the first 9999 bytes of the filter's result.
TEST(FilterSize, WorkspaceResultIsThePrefixOfTheFiltersResult) {
    std::mt19937 rng(7);
    const Bytes sjis = random_sjis(rng, 9000);

    auto gs = make_workspace();
    set_input(*gs, sjis);
    ConvertSJIS2JIS(gs.get());
    const FilterResult encoded = run_filter({"encode"}, sjis);
    ASSERT_EQ(encoded.status, 0);
    ASSERT_GT(encoded.out.size(), static_cast<std::size_t>(kTextMax));
    EXPECT_EQ(output_of(*gs), encoded.out.substr(0, kTextMax));

    // Large texts in both directions come back whole.
    const Bytes big = random_sjis(rng, 300000);
    const FilterResult big_jis = run_filter({"encode"}, big);
    ASSERT_EQ(big_jis.status, 0);
    const FilterResult back = run_filter({"decode", "--prefix-hex", "1B"}, big_jis.out);
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.out == big) << "round trip of " << big.size() << " bytes differs";
    const FilterResult detected = run_filter({"decode", "--report"}, big_jis.out);
    EXPECT_TRUE(detected.out == big);
    EXPECT_EQ(detected.err, "ESC is in tact.\n");
}

}  // namespace
}  // namespace mavelo::test

namespace mavelo::test {
namespace {

// A mail of `lines` lines of plain text, then JIS lines with ESC replaced by '?'.
std::string late_confirmation_mail(std::size_t plain_lines) {
    std::string t;
    for (std::size_t k = 0; k < plain_lines; ++k)
        t += "plain line number " + std::to_string(k) + " without kanji\r\n";
    for (int k = 0; k < 50; ++k) t += "?$B0!0\"?(B ok\r\n";
    return t;
}

// Texts larger than the filter's blocks come out as the whole-text conversion gives them, from
// a file and from standard input, however late detection confirms.
TEST(FilterStreaming, LargeInputsEqualTheWholeTextConversion) {
    ScratchDir dir;
    for (std::size_t plain : {std::size_t{0}, std::size_t{60000}, std::size_t{200000}}) {
        const std::string mail = late_confirmation_mail(plain);
        write_bytes(dir.file("mail"), mail);
        LargeText t{};
        t.ist = reinterpret_cast<const unsigned char*>(mail.c_str());
        ASSERT_EQ(detect_escape(&t), DET_FOUND);
        const std::string expected =
            convert_large("?", mail, mail.size() + 1, [](LargeText* x) { ConvertJIS2SJIS(x); });
        const FilterResult from_file = run_filter({"decode", "--report", dir.file("mail")});
        const FilterResult from_pipe = run_filter({"decode", "--report"}, mail);
        EXPECT_EQ(from_file.status, 0);
        EXPECT_TRUE(from_file.out == expected) << plain << " plain lines, file";
        EXPECT_TRUE(from_pipe.out == expected) << plain << " plain lines, standard input";
        EXPECT_EQ(from_file.err, "ESC has been changed to: ?\n");
        EXPECT_EQ(from_pipe.err, from_file.err);
    }
}

TEST(FilterStreaming, TextWithoutConfirmationIsDecodedWholeWithTheEmptyPrefix) {
    // 6 MB without a single shift-in: detection reads to the end, the file is read again.
    std::string text;
    while (text.size() < (6u << 20)) text += "$x (B no kanji here\n";
    ScratchDir dir;
    write_bytes(dir.file("plain"), text);
    const FilterResult r = run_filter({"decode", "--report", dir.file("plain")});
    EXPECT_EQ(r.err, "Couldn't detect ESC.\n");
    EXPECT_TRUE(r.out ==
                convert_large("", text, text.size() + 1, [](LargeText* x) { ConvertJIS2SJIS(x); }));
}

TEST(FilterStreaming, NulFarIntoAFileGivesNoOutputAtAll) {
    std::string text(3u << 20, 'a');
    text[(3u << 20) - 5] = '\0';
    ScratchDir dir;
    write_bytes(dir.file("bad"), text);
    for (const char* command : {"decode", "encode", "detect"}) {
        const FilterResult r = run_filter({command, dir.file("bad")});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out.size(), 0u) << command;
        EXPECT_NE(r.err.find("NUL byte at offset " + std::to_string((3u << 20) - 5)),
                  std::string::npos)
            << r.err;
    }
    // From standard input the check goes block by block: the error still ends the run.
    const FilterResult piped = run_filter({"encode"}, text);
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("NUL byte"), std::string::npos);
}

// A large file is checked in parts side by side: a NUL in any part, or on either side of a
// boundary between parts, is found at its offset before anything is written.
TEST(FilterStreaming, NulAnywhereInALargeFileIsFoundFirst) {
    const std::size_t size = (9u << 20) + 3;
    ScratchDir dir;
    std::string text(size, 'a');
    write_bytes(dir.file("clean"), text);
    const FilterResult clean = run_filter({"encode", dir.file("clean")});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out.size(), size);
    for (const std::size_t at :
         {std::size_t{0}, size / 4 - 1, size / 4, size / 2 + 1, 3 * (size / 4), size - 1}) {
        text.assign(size, 'a');
        text[at] = '\0';
        text[size - 1 - at / 2] = '\0';  // a later NUL does not hide the first
        write_bytes(dir.file("bad"), text);
        const FilterResult r = run_filter({"decode", "--prefix-hex", "1B", dir.file("bad")});
        EXPECT_EQ(r.status, 2) << at;
        EXPECT_EQ(r.out.size(), 0u) << at;
        EXPECT_NE(r.err.find("NUL byte at offset " +
                             std::to_string(std::min(at, size - 1 - at / 2)) + ";"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
}  // namespace mavelo::test
