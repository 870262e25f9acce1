// mavelo-conv's interface: commands, options, detection report, encodings and errors.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "cli/utf8_check.h"
#include "codec/cp932.h"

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
    {"ReportSecondLook",
     {"decode", "--report"},
     "48 69 0D 0A 52 65 3A 20 3F 24 42 30 21 3F 28 42 0D 0A 3E 20 3F 24 42 30 22 3F 28 42",
     "48 69 0D 0A 52 65 3A 20 88 9F 0D 0A 3E 20 88 A0",
     "ESC has been changed to: ?\nFound by the second look, inside a line (a quoted or indented "
     "reply).\n"},
    // Nothing found: ESC is the prefix, so a text without escape sequences stays as it is,
    // '$@' and '(B' included ("price $@12 (B) end").
    {"ReportNothingFound",
     {"decode", "--report"},
     "70 72 69 63 65 20 24 40 31 32 20 28 42 29 20 65 6E 64 0A",
     "70 72 69 63 65 20 24 40 31 32 20 28 42 29 20 65 6E 64 0A",
     "Couldn't detect ESC.\n"},
    {"NothingFoundLeavesTheTextAsItIs",
     {"decode"},
     "24 42 30 21 20 69 73 20 6E 6F 74 20 4A 49 53 0D 0A",
     "24 42 30 21 20 69 73 20 6E 6F 74 20 4A 49 53 0D 0A",
     ""},
    {"NothingFoundToUtf8",
     {"decode", "--to", "utf8"},
     "70 72 69 63 65 20 24 40 31 32 20 28 42",
     "70 72 69 63 65 20 24 40 31 32 20 28 42",
     ""},
    // The empty prefix set by hand is used as given, on the same text.
    {"EmptyPrefixByHandOnPlainText",
     {"decode", "--prefix-hex", ""},
     "70 72 69 63 65 20 24 40 31 32 20 28 42 29 20 65 6E 64 0A",
     "70 72 69 63 65 20 89 51 20 29 20 65 6E 64 0A",
     ""},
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
    // Half-width katakana (ESC ( I, SO/SI) show as U+FF61 to U+FF9F.
    {"DecodeKanaToUtf8",
     {"decode", "--prefix-hex", "1B", "--to", "utf8"},
     "1B 28 49 21 31 5F 1B 28 42 0E 36 0F",
     "EF BD A1 EF BD B1 EF BE 9F EF BD B6",
     ""},
    {"DecodeKanaDetectedPrefix",
     {"decode", "--to", "utf8"},
     "3F 24 42 30 21 3F 28 49 31 3F 28 42",
     "E4 BA 9C EF BD B1",
     ""},
    // English after a deleted or blank ESC: "(I" opens no katakana ("$B$3$l(B (ISO 646)").
    {"DecodeEnglishParenIAfterDeletedEsc",
     {"decode"},
     "24 42 24 33 24 6C 28 42 20 28 49 53 4F 20 36 34 36 29 0A",
     "82 B1 82 EA 20 28 49 53 4F 20 36 34 36 29 0A",
     ""},
    {"DecodeEnglishParenIAfterBlankEsc",
     {"decode"},
     "20 24 42 24 33 24 6C 20 28 42 20 28 49 74 29 0A",
     "82 B1 82 EA 20 28 49 74 29 0A",
     ""},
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

// Each standard-input case runs through a real pipe and from a regular file (seekable).
template <class Case>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Case, Stdin>>& row) {
    return std::string(std::get<0>(row.param).name) + "_" + stdin_name(std::get<1>(row.param));
}

class ConvertTable : public ::testing::TestWithParam<std::tuple<ConvertCase, Stdin>> {};

TEST_P(ConvertTable, StdoutAndStderr) {
    const ConvertCase& c = std::get<0>(GetParam());
    const FilterResult r = run_filter(c.args, hex(c.input), std::get<1>(GetParam()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(show(r.out), show(hex(c.output)));
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Filter, ConvertTable,
                         ::testing::Combine(::testing::ValuesIn(kConvertCases),
                                            ::testing::Values(Stdin::Pipe, Stdin::File)),
                         case_name<ConvertCase>);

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
    // "> ?$B0!?(B": a quoted damaged line, found by the second look.
    {"QuotedSubstitute", "3E 20 3F 24 42 30 21 3F 28 42 0D 0A",
     "ESC has been changed to: ?\nFound by the second look, inside a line (a quoted or indented "
     "reply).\n",
     0},
    {"AsciiDollarBNotFound", "63 6F 73 74 73 20 24 42 31 30 20 28 42 29 0D 0A",
     "Couldn't detect ESC.\n", 1},
};

class DetectTable : public ::testing::TestWithParam<std::tuple<DetectCase, Stdin>> {};

TEST_P(DetectTable, PrintsTheReportLineAndExitStatus) {
    const DetectCase& c = std::get<0>(GetParam());
    const FilterResult r = run_filter({"detect"}, hex(c.input), std::get<1>(GetParam()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Filter, DetectTable,
                         ::testing::Combine(::testing::ValuesIn(kDetectCases),
                                            ::testing::Values(Stdin::Pipe, Stdin::File)),
                         case_name<DetectCase>);

struct ErrorCase {
    const char* name;
    Args args;
    std::string input;
    const char* message;  // a part of standard error
    bool usage_error;     // one line, then the hint to --help (never the whole usage)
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
};

class ErrorTable : public ::testing::TestWithParam<std::tuple<ErrorCase, Stdin>> {};

TEST_P(ErrorTable, ExitTwoWithMessageAndNothingOnStdout) {
    const ErrorCase& c = std::get<0>(GetParam());
    const FilterResult r = run_filter(c.args, c.input, std::get<1>(GetParam()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
    const std::string hint = "\nTry 'mavelo-conv --help' for more information.\n";
    if (c.usage_error) {
        ASSERT_GT(r.err.size(), hint.size());
        EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - hint.size()) << "one line before the hint";
        EXPECT_EQ(r.err.rfind("mavelo-conv: ", 0), 0u) << r.err;
    } else {
        EXPECT_EQ(r.err.find("Try 'mavelo-conv"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, ErrorTable,
                         ::testing::Combine(::testing::ValuesIn(kErrorCases),
                                            ::testing::Values(Stdin::Pipe, Stdin::File)),
                         case_name<ErrorCase>);

// Each command's --help (or -h) prints that command's usage, wherever it stands among the
// command's options.
TEST(FilterInfo, EachCommandsHelpPrintsItsUsage) {
    const struct {
        Args args;
        const char* first_line;
    } rows[] = {
        {{"decode", "--help"}, "Usage: mavelo-conv decode [--prefix TEXT"},
        {{"decode", "--prefix", "?", "-h"}, "Usage: mavelo-conv decode [--prefix TEXT"},
        {{"encode", "--help"}, "Usage: mavelo-conv encode [--from sjis|utf8] [--strict"},
        {{"detect", "--help", "mail.txt"}, "Usage: mavelo-conv detect [FILE]"},
        {{"mail", "--jobs", "2", "-h"}, "Usage: mavelo-conv mail [--to utf8|sjis] [--text]"},
    };
    for (const auto& row : rows) {
        const FilterResult r = run_filter(row.args);
        EXPECT_EQ(r.status, 0) << row.args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(row.first_line, 0), 0u) << r.out;
        // Another command's options are not described.
        for (const char* other : {"decode", "encode", "detect", "mail"})
            if (row.args[0] != other) {
                EXPECT_EQ(r.out.find(std::string("mavelo-conv ") + other), std::string::npos)
                    << r.out;
            }
    }
    // "--" ends the options: a FILE named --help is no request for help.
    const FilterResult file = run_filter({"detect", "--", "--help"});
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("cannot open '--help'"), std::string::npos) << file.err;
}

TEST(FilterInfo, HelpAndVersionGoToStdout) {
    const FilterResult help = run_filter({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("mavelo-conv decode [--prefix TEXT | --prefix-hex HEX]"),
              std::string::npos);
    // The output's encoding without --to is described.
    EXPECT_NE(help.out.find("a terminal under a UTF-8 locale gets UTF-8"), std::string::npos);
    const FilterResult version = run_filter({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mavelo-conv ", 0), 0u);
}

// Every write is checked, the help and version texts' too.
TEST(FilterInfo, AFullDiskForStdoutFailsEveryCommand) {
    for (const Args& args : {Args{"--help"}, Args{"--version"}, Args{"detect"}, Args{"encode"}}) {
        FilterSetup setup;
        setup.stdout_path = "/dev/full";
        const FilterResult r = run_filter(
            args, feed_string("x\r\n"), [](const char*, std::size_t) {}, setup);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("cannot write the result: No space left on device"), std::string::npos)
            << args[0] << ": " << r.err;
    }
}

// A write that fails far into a large result (written by the filter's writing thread) ends the
// run with one message and exit status 2; what was written before it stays written.
TEST(FilterOutput, AWriteFailingFarIntoTheResultEndsTheRun) {
    const std::string text = std::string(8u << 20, 'a');
    ScratchDir dir;
    write_bytes(dir.file("in"), text);
    const struct {
        const char* what;
        std::string path;
        rlim_t limit;
        const char* reason;
    } rows[] = {
        {"full disk", "/dev/full", RLIM_INFINITY, "No space left on device"},
        {"file-size limit", dir.file("out"), 3u << 20, "File too large"},
    };
    for (const auto& row : rows) {
        for (const Args& args : {Args{"decode", "--prefix-hex", "1B"}, Args{"encode"}}) {
            for (const bool from_file : {true, false}) {
                SCOPED_TRACE(std::string(row.what) + " " + args[0] + (from_file ? " file" : ""));
                FilterSetup setup;
                setup.stdout_path = row.path;
                setup.file_size_limit = row.limit;
                if (row.limit != RLIM_INFINITY) write_bytes(row.path, "");
                Args with_file = args;
                if (from_file) with_file.push_back(dir.file("in"));
                const FilterResult r = run_filter(
                    with_file, feed_string(from_file ? "" : text), [](const char*, std::size_t) {},
                    setup);
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, std::string("mavelo-conv: cannot write the result: ") +
                                     row.reason + "\n");
                if (row.limit != RLIM_INFINITY) {
                    const std::string written = read_bytes(row.path);
                    EXPECT_EQ(written.size(), row.limit);
                    EXPECT_TRUE(written == text.substr(0, written.size()));
                }
            }
        }
    }
}

// Standard output appended to the input (`decode f >> f`) would read its own output until the
// disk is full: refused before anything is read or written.
TEST(FilterInfo, StandardOutputThatIsTheInputIsRefused) {
    for (const Args& args : {Args{"decode"}, Args{"encode"}, Args{"detect"}}) {
        ScratchDir dir;
        const std::string file = dir.file("mail.txt"), text = "\x1b$B0!\x1b(B\n";
        write_bytes(file, text);
        FilterSetup setup;
        setup.stdout_path = file;
        Args a = args;
        a.push_back(file);
        const FilterResult r = run_filter(a, "", setup);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("'" + file + "': input file is output file"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_bytes(file), text) << args[0];
    }
}

// Decoding writes UTF-8 to a terminal under a UTF-8 locale unless --to says otherwise; pipes
// and files keep Shift-JIS, as do terminals under other locales.
TEST(FilterOutput, TerminalUnderAUtf8LocaleGetsUtf8) {
    const std::string jis = "\x1b$B0!\x1b(BA\n";  // one kanji, 'A'
    const std::string sjis =
        "\x88\x9f"
        "A\n";
    const std::string utf8 =
        "\xe4\xba\x9c"
        "A\n";
    const struct {
        const char* name;
        bool terminal;  // standard output a terminal, else a pipe
        const char* locale;
        Args args;
        std::string out;
    } rows[] = {
        {"TerminalUtf8", true, "C.UTF-8", {"decode"}, utf8},
        {"TerminalUtf8ToSjis", true, "C.UTF-8", {"decode", "--to", "sjis"}, sjis},
        {"TerminalC", true, "C", {"decode"}, sjis},
        {"TerminalCToUtf8", true, "C", {"decode", "--to=utf8"}, utf8},
        {"PipeUtf8", false, "C.UTF-8", {"decode"}, sjis},
    };
    for (const auto& row : rows) {
        FilterSetup setup;
        setup.stdin_from = row.terminal ? Stdin::File : Stdin::Pipe;
        setup.stdout_terminal = row.terminal;
        setup.env = {std::string("LC_ALL=") + row.locale};
        const FilterResult r = run_filter(row.args, jis, setup);
        EXPECT_EQ(r.status, 0) << row.name << r.err;
        EXPECT_EQ(r.out, row.out) << row.name;
    }
    // A file as standard output, under a UTF-8 locale: Shift-JIS.
    ScratchDir dir;
    FilterSetup to_file;
    to_file.env = {"LC_ALL=C.UTF-8"};
    to_file.stdout_path = dir.file("out");
    write_bytes(to_file.stdout_path, "");
    const FilterResult r = run_filter({"decode"}, jis, to_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(to_file.stdout_path), sjis);
}

// Input that is not UTF-8 given to --from utf8 stops the conversion at its first bad sequence,
// as iconv's: what came before it is written, and the sequence's offset is reported.
TEST(FilterInput, InvalidUtf8StopsTheConversionAtItsOffset) {
    const std::string big(70000, 'a');  // past the first 64 KiB block
    const struct {
        const char* name;
        std::string input;
        std::size_t offset;
    } rows[] = {
        {"StrayByte", "abc\xff", 3},
        {"ContinuationAlone", "\x80", 0},
        {"CutShortAtTheEnd", "ok\xe3\x81", 2},
        {"CutShortByAnAsciiByte",
         "\xe3\x81"
         "A",
         0},
        {"Overlong", "ab\xc0\xaf", 2},
        {"OverlongThreeBytes", "\xe0\x80\xaf", 0},
        {"Surrogate", "x\xed\xa0\x80", 1},
        {"AboveU10FFFF", "\xf4\x90\x80\x80", 0},
        {"InTheSecondBlock", big + "\xfe", 70000},
        {"AcrossTheBlockEdge", std::string(65535, 'a') + "\xe4\xba" + "A", 65535},
    };
    for (const auto& row : rows) {
        const std::string message = "is not valid UTF-8: a bad byte sequence at offset " +
                                    std::to_string(row.offset) + "\n";
        // The text before the bad sequence is ASCII, which encodes as itself.
        const std::string before = row.input.substr(0, row.offset);
        for (const Stdin from : {Stdin::File, Stdin::Pipe}) {
            const FilterResult r = run_filter({"encode", "--from", "utf8"}, row.input, from);
            EXPECT_EQ(r.status, 2) << row.name;
            EXPECT_TRUE(r.out == before) << row.name << " " << r.out.size();
            EXPECT_EQ(r.err, "mavelo-conv: standard input " + message) << row.name;
        }
    }
    // A character before the bad sequence is converted and written, the run of pairs it opens
    // left as the end of a text leaves it.
    const FilterResult kanji = run_filter({"encode", "--from", "utf8"}, "\xe4\xba\x9c\xff\x41");
    EXPECT_EQ(kanji.status, 2);
    EXPECT_EQ(show(kanji.out), show("\x1b$B0!"));
    EXPECT_NE(kanji.err.find("at offset 3"), std::string::npos) << kanji.err;
    // Well-formed text, a character across the block edge included, is no error; what CP932
    // cannot carry is still counted.
    const std::string good = std::string(65535, 'a') + "\xe4\xba\x9c\xf0\x9f\x98\x80";
    const FilterResult ok = run_filter({"encode", "--from", "utf8"}, good);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, std::string(65535, 'a') + "\x1b$B0!\x1b(J?");
    EXPECT_NE(ok.err.find("1 character that Shift-JIS (CP932) cannot carry"), std::string::npos)
        << ok.err;
}

// The same in files of several MiB, which the filter reads in large blocks and converts each
// as two halves at once: a bad sequence at a block's first and last bytes, cut by a block's
// end, and around each half's start is found at its offset, and all before it is converted as
// the whole well-formed prefix is.
TEST(FilterInput, InvalidUtf8InALargeFileStopsAtItsOffset) {
    // Kana, kanji, ASCII and a character outside CP932; `starts` holds where each begins.
    const char* const pieces[] = {"\xe3\x81\x82", "\xe4\xba\x9c",     "ab ",         "\r\n",
                                  "\xc3\xa9",     "\xf0\x9f\x98\x80", "\xef\xbd\xb1"};
    std::mt19937 rng(21);
    std::string text;
    std::vector<std::size_t> starts;
    while (text.size() < (3u << 20)) {
        starts.push_back(text.size());
        text += pieces[rng() % 4 ? rng() % 2 : rng() % std::size(pieces)];
    }
    // The first character start at or after `at`.
    const auto start_from = [&](std::size_t at) {
        return *std::lower_bound(starts.begin(), starts.end(), at);
    };
    const std::size_t block = (256 << 10) - 4096, half = block / 2;
    const std::string bad[] = {"\xff", "\x80", "\xed\xa0\x80",
                               "\xe4\xba"
                               "A",
                               "\xf0\x9f\x98"};
    std::vector<std::size_t> offsets = {0,     1,         block - 3, block - 2,    block - 1,
                                        block, block + 1, 2 * block, 5 * block + 7};
    for (std::size_t k = half - 4; k <= half + 4; ++k) offsets.push_back(k);
    for (std::size_t k = block + half - 2; k <= block + half + 2; ++k) offsets.push_back(k);
    ScratchDir dir;
    std::size_t row = 0;
    for (const std::size_t want : offsets) {
        const std::size_t at = start_from(want);
        const std::string& seq = bad[row++ % std::size(bad)];
        const std::string input = text.substr(0, at) + seq + text.substr(at);
        write_bytes(dir.file("in"), input);
        // The prefix's Shift-JIS, encoded by the Shift-JIS path.
        const std::string before = run_filter({"encode"}, codec::from_utf8(text.substr(0, at))).out;
        const FilterResult r = run_filter({"encode", "--from", "utf8", dir.file("in")});
        SCOPED_TRACE("bad sequence at " + std::to_string(at) + ": " + show(seq));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "mavelo-conv: '" + dir.file("in") +
                             "' is not valid UTF-8: a bad byte sequence at offset " +
                             std::to_string(at) + "\n");
        EXPECT_EQ(r.out.size(), before.size());
        EXPECT_TRUE(r.out == before);
    }
    // Well-formed, the whole file converts as its Shift-JIS does, with the count of what CP932
    // cannot carry.
    std::size_t replaced = 0;
    const std::string sjis = codec::from_utf8(text, codec::LineEnds::Keep, &replaced);
    write_bytes(dir.file("in"), text);
    const FilterResult ok = run_filter({"encode", "--from", "utf8", dir.file("in")});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(replaced, 0u);
    EXPECT_EQ(ok.err, "mavelo-conv: " + std::to_string(replaced) +
                          " characters that Shift-JIS (CP932) cannot carry replaced by '?'\n");
    EXPECT_TRUE(ok.out == run_filter({"encode"}, sjis).out);
}

// decode --to utf8 of a large text converts what the decoder writes, in every full buffer as
// two halves at once, as the codec converts the whole: lone lead bytes and runs of lead-range
// bytes of every length (longer than a buffer too, where no half can start) fall on every
// place of the halves and buffers.
TEST(FilterOutput, Utf8OfALargeTextEqualsTheWholeTextConversion) {
    std::mt19937 rng(6);
    const char leads[] = {'\x81', '\x82', '\x88', '\x9f', '\xe0', '\xea', '\xfc'};
    std::string text;
    while (text.size() < (4u << 20)) {
        const auto r = rng() % 10;
        const std::size_t n = r < 6 ? 1 + rng() % 9 : r < 9 ? rng() % 5000 : rng() % 300000;
        for (std::size_t k = 0; k < n; ++k) text += leads[rng() % std::size(leads)];
        text += r % 2 ? "\x88\x9f text " : "\xb1";
    }
    text += '\x82';  // and a lead byte at the very end
    ScratchDir dir;
    write_bytes(dir.file("in"), text);
    const FilterResult sjis = run_filter({"decode", "--prefix-hex", "1B", dir.file("in")});
    ASSERT_EQ(sjis.status, 0);
    const std::string expected = codec::to_utf8(sjis.out);
    for (const FilterResult& r :
         {run_filter({"decode", "--prefix-hex", "1B", "--to", "utf8", dir.file("in")}),
          run_filter({"decode", "--prefix-hex", "1B", "--to", "utf8"}, text)}) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), expected.size());
        EXPECT_TRUE(r.out == expected);
    }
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

// `{ read the header; mavelo-conv ...; } < mail`: the filter's input is what is left of the
// file, also where it reads the file twice (detection, then decoding; the NUL check).
TEST(FilterInput, StandardInputFileReadFromWhereItStands) {
    const std::string header = "Subject: \x1b$B0!\x1b(B\r\n\r\n";
    const std::string body = "?$B0!?(B\r\n";
    for (const Args& args : {Args{"decode"}, Args{"encode"}, Args{"detect"}}) {
        FilterSetup setup;
        setup.stdin_from = Stdin::File;
        setup.stdin_offset = static_cast<off_t>(header.size());
        std::string out;
        const FilterResult r = run_filter(
            args, feed_string(header + body),
            [&](const char* p, std::size_t n) { out.append(p, n); }, setup);
        const FilterResult alone = run_filter(args, body, Stdin::File);
        EXPECT_EQ(r.status, alone.status) << args[0];
        EXPECT_EQ(show(out), show(alone.out)) << args[0];
    }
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

TEST(FilterStreaming, TextWithoutConfirmationPassesUnchanged) {
    // 6 MB without a confirming line: detection reads to the end; the file is read again, and
    // standard input is kept, past 2 MB in a temporary file.
    std::string text;
    while (text.size() < (6u << 20)) text += "no kanji here, $@12 (B\n";
    ScratchDir dir;
    write_bytes(dir.file("plain"), text);
    const FilterResult r = run_filter({"decode", "--report", dir.file("plain")});
    EXPECT_EQ(r.err, "Couldn't detect ESC.\n");
    EXPECT_TRUE(r.out == text);
    const FilterResult piped = run_filter({"decode", "--report"}, text);
    EXPECT_EQ(piped.err, "Couldn't detect ESC.\n");
    EXPECT_TRUE(piped.out == text);
}

// A NUL is a byte like any other: at the first, a middle and the last byte of a file of
// several MiB it comes out where it stood, in every command and from files and pipes alike;
// in the middle it stands between two kanji of a run, which the encoder closes and opens
// again around it.
TEST(FilterStreaming, NulAtTheFirstAMiddleAndTheLastByteOfALargeFilePassesThrough) {
    const std::string nul(1, '\0');
    struct Form {
        std::string unit, middle;  // one line of the text; the middle line with its NUL
    };
    const Form jis{"\x1b$B4A;z\x1b(B text\r\n", "\x1b$B4A" + nul + ";z\x1b(B text\r\n"};
    const Form sjis{"\x8a\xbf\x8e\x9a text\r\n", "\x8a\xbf" + nul + "\x8e\x9a text\r\n"};
    const Form sjis_encoded{"\x1b$B4A;z\x1b(J text\r\n",
                            "\x1b$B4A\x1b(J" + nul + "\x1b$B;z\x1b(J text\r\n"};
    const Form utf8{"漢字 text\r\n", "漢" + nul + "字 text\r\n"};
    const std::size_t lines = (5u << 20) / jis.unit.size();
    const auto text = [&](const Form& f) {
        std::string t = nul;
        for (std::size_t k = 0; k < lines; ++k) t += k == lines / 2 ? f.middle : f.unit;
        return t + nul;
    };
    const struct {
        Args args;
        const Form& in;
        const Form& out;
    } rows[] = {
        {{"decode"}, jis, sjis},
        {{"decode", "--prefix-hex", "1B"}, jis, sjis},
        {{"decode", "--to", "utf8"}, jis, utf8},
        {{"encode"}, sjis, sjis_encoded},
        {{"encode", "--from", "utf8"}, utf8, sjis_encoded},
        {{"encode", "--strict"},
         sjis,
         Form{"\x1b$B4A;z\x1b(B text\r\n", "\x1b$B4A\x1b(B" + nul + "\x1b$B;z\x1b(B text\r\n"}},
    };
    ScratchDir dir;
    for (const auto& row : rows) {
        const std::string input = text(row.in), expected = text(row.out);
        write_bytes(dir.file("in"), input);
        Args with_file = row.args;
        with_file.push_back(dir.file("in"));
        for (const FilterResult& r : {run_filter(with_file), run_filter(row.args, input)}) {
            EXPECT_EQ(r.status, 0) << row.args[0] << " " << r.err;
            EXPECT_EQ(r.err, "") << row.args[0];
            EXPECT_EQ(r.out.size(), expected.size()) << row.args.back();
            EXPECT_TRUE(r.out == expected) << row.args.back();
        }
    }
    // Detection reads a NUL as the end of a line.
    write_bytes(dir.file("in"), text(jis));
    const FilterResult found = run_filter({"detect", dir.file("in")});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, "ESC is in tact.\n");
}

}  // namespace
}  // namespace mavelo::test

namespace mavelo::test {
namespace {

// A text too large to hold in the test: head, then body `times` times, then tail.
struct Repeated {
    std::string head, body;
    std::size_t times;
    std::string tail;

    std::size_t size() const { return head.size() + body.size() * times + tail.size(); }
    // Copies n bytes from offset `at` (within the text) into p.
    void copy(std::size_t at, char* p, std::size_t n) const {
        while (n > 0) {
            std::size_t take;
            if (at < head.size()) {
                take = std::min(n, head.size() - at);
                std::memcpy(p, head.data() + at, take);
            } else if (at < head.size() + body.size() * times) {
                const std::size_t in_body = (at - head.size()) % body.size();
                take = std::min(n, body.size() - in_body);
                std::memcpy(p, body.data() + in_body, take);
            } else {
                const std::size_t in_tail = at - head.size() - body.size() * times;
                take = std::min(n, tail.size() - in_tail);
                std::memcpy(p, tail.data() + in_tail, take);
            }
            at += take;
            p += take;
            n -= take;
        }
    }
};

Feed feed_repeated(const Repeated& text) {
    return [&text, at = std::size_t{0}](std::string& chunk) mutable {
        if (at == text.size()) return false;
        chunk.resize(std::min<std::size_t>(1 << 20, text.size() - at));
        text.copy(at, chunk.data(), chunk.size());
        at += chunk.size();
        return true;
    };
}

// Compares standard output with the expected text as it comes.
struct Matcher {
    explicit Matcher(const Repeated& text) : expected(text) {}
    const Repeated& expected;
    std::size_t at = 0;
    std::size_t first_difference = std::string::npos;
    std::string scratch;

    void take(const char* p, std::size_t n) {
        if (first_difference != std::string::npos) return;
        const std::size_t can = std::min(n, expected.size() - at);
        scratch.resize(can);
        expected.copy(at, scratch.data(), can);
        const auto diff = std::mismatch(p, p + can, scratch.data());
        if (diff.first != p + can || can < n)
            first_difference = at + static_cast<std::size_t>(diff.first - p);
        at += n;
    }
    bool whole() const { return first_difference == std::string::npos && at == expected.size(); }
};

constexpr std::size_t kBig = std::size_t{128} << 20;
// The filter's peak memory on any input (its blocks, a few megabytes kept by detection and the
// program itself), with room for the sanitizers' own.
constexpr long kPeakBoundKib = 48 << 10;

const std::string kPlainLine = "no kanji in this line, price $@12 (B) end\r\n";
const Repeated kManyPlainLines{"", kPlainLine, kBig / kPlainLine.size(), ""};
// One line of kanji whose shift-out comes 128 MB after its shift-in.
const Repeated kOneLongLine{"?$B", "0!", kBig / 2, "?(B"};
const Repeated kOneLongLineDecoded{"", "\x88\x9F", kBig / 2, ""};
const Repeated kDetectedNothing{"Couldn't detect ESC.\n", "", 0, ""};
const Repeated kDetectedQuestionMark{"ESC has been changed to: ?\n", "", 0, ""};

struct BoundedCase {
    const char* name;
    Args args;
    const Repeated& input;
    const Repeated& output;
    int status;
};

void PrintTo(const BoundedCase& c, std::ostream* os) {
    *os << c.name;
}

const BoundedCase kBoundedCases[] = {
    {"DetectManyLinesNoConfirmation", {"detect"}, kManyPlainLines, kDetectedNothing, 1},
    {"DecodeManyLinesNoConfirmation", {"decode"}, kManyPlainLines, kManyPlainLines, 0},
    {"DetectOneLongLine", {"detect"}, kOneLongLine, kDetectedQuestionMark, 0},
    {"DecodeOneLongLine", {"decode"}, kOneLongLine, kOneLongLineDecoded, 0},
};

class BoundedMemory : public ::testing::TestWithParam<BoundedCase> {};

// 128 MB through a real pipe, waiting for a confirmation to the end: what detection keeps goes
// to a temporary file, and one line is never held whole.
TEST_P(BoundedMemory, LargePipeInputsInAFewMegabytes) {
    const BoundedCase& c = GetParam();
    ScratchDir tmp;
    FilterSetup setup;
    setup.env = {"TMPDIR=" + tmp.path()};
    setup.measure_peak = true;
    Matcher match(c.output);
    const FilterResult r = run_filter(
        c.args, feed_repeated(c.input), [&](const char* p, std::size_t n) { match.take(p, n); },
        setup);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(match.whole()) << "output differs from byte " << match.first_difference << " of "
                               << match.at;
    EXPECT_GT(r.peak_kib, 0);
    EXPECT_LT(r.peak_kib, kPeakBoundKib);
}

INSTANTIATE_TEST_SUITE_P(Filter, BoundedMemory, ::testing::ValuesIn(kBoundedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The temporary file has no name in $TMPDIR while the filter runs, so none is left behind
// however the run ends.
TEST(FilterSpill, TemporaryFileLeavesNoName) {
    ScratchDir tmp;
    FilterSetup setup;
    setup.env = {"TMPDIR=" + tmp.path()};
    const Repeated text{"", kPlainLine, (16u << 20) / kPlainLine.size(), ""};
    Feed inner = feed_repeated(text);
    std::size_t fed = 0;
    int names_seen = -1;
    Feed feed = [&](std::string& chunk) {
        if (fed > (12u << 20) && names_seen < 0)
            names_seen = std::system(("test -z \"$(ls -A '" + tmp.path() + "')\"").c_str());
        if (!inner(chunk)) return false;
        fed += chunk.size();
        return true;
    };
    Matcher match(text);
    const FilterResult r = run_filter(
        {"decode"}, feed, [&](const char* p, std::size_t n) { match.take(p, n); }, setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(match.whole());
    EXPECT_EQ(names_seen, 0) << "a name in $TMPDIR while the filter ran";
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + tmp.path() + "')\"").c_str()), 0);
}

struct SpillFailureCase {
    const char* name;
    const char* tmpdir;      // relative to a scratch folder
    rlim_t file_size_limit;  // on the filter's files
    const char* message;
};

void PrintTo(const SpillFailureCase& c, std::ostream* os) {
    *os << c.name;
}

const SpillFailureCase kSpillFailures[] = {
    {"NoSuchFolder", "missing", RLIM_INFINITY,
     "cannot make a temporary file in '@/missing' for what detection read of standard input: "
     "No such file or directory"},
    // The file-size limit stands for a full disk: the write fails part way.
    {"WriteFails", ".", 1 << 20,
     "cannot write to a temporary file in '@/.' for what detection read of standard input: "
     "File too large"},
    // Above 4 MiB: the first 4 MB, kept in memory until then, go into the file, and a later
    // block's write fails.
    {"WriteFailsAfterTheFirst4MB", ".", 6 << 20,
     "cannot write to a temporary file in '@/.' for what detection read of standard input: "
     "File too large"},
};

class SpillFailures : public ::testing::TestWithParam<SpillFailureCase> {};

TEST_P(SpillFailures, ExitTwoWithMessageAndNothingOnStdout) {
    const SpillFailureCase& c = GetParam();
    ScratchDir tmp;
    FilterSetup setup;
    setup.env = {"TMPDIR=" + tmp.file(c.tmpdir)};
    setup.file_size_limit = c.file_size_limit;
    const Repeated text{"", kPlainLine, (16u << 20) / kPlainLine.size(), ""};
    std::size_t written = 0;
    const FilterResult r = run_filter(
        {"decode"}, feed_repeated(text), [&](const char*, std::size_t n) { written += n; }, setup);
    std::string message = c.message;
    message.replace(message.find('@'), 1, tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(r.err, "mavelo-conv: " + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Filter, SpillFailures, ::testing::ValuesIn(kSpillFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// Lines longer than the filter's 64 KiB blocks, confirmed across block ends: from a file and
// through a pipe the result is that of detection and decoding over the whole text.
TEST(FilterStreaming, LinesSpanningBlocksEqualTheWholeTextConversion) {
    ScratchDir dir;
    std::vector<std::string> texts;
    // The shift-out's prefix, '(' and letter cut by the first block end, one by one.
    for (std::size_t shift_out_at : {65532u, 65533u, 65534u, 65535u, 65536u}) {
        std::string t = "^[$B";
        while (t.size() + 2 <= shift_out_at) t += "0!";
        if (t.size() < shift_out_at) t += " ";
        texts.push_back(t + "^[(J end\r\n");
    }
    // A line of 300 KB of text before the first confirmation, and one with a candidate at its
    // start that only its end, five blocks later, confirms.
    texts.push_back(std::string(300000, 'x') + "\r\n?$B0!?(B\r\n");
    texts.push_back("?$B" + std::string(330000, 'x') + "?(B\r\n");
    for (const std::string& text : texts) {
        LargeText t{};
        t.ist = reinterpret_cast<const unsigned char*>(text.c_str());
        ASSERT_EQ(detect_escape(&t), DET_FOUND);
        const std::string prefix = reinterpret_cast<const char*>(t.escstr);
        const std::string expected =
            convert_large(prefix, text, text.size() + 1, [](LargeText* x) { ConvertJIS2SJIS(x); });
        write_bytes(dir.file("mail"), text);
        const FilterResult from_file = run_filter({"decode", "--report", dir.file("mail")});
        const FilterResult from_pipe = run_filter({"decode", "--report"}, text);
        const std::string report = "ESC has been changed to: " + prefix + "\n";
        EXPECT_EQ(from_file.err, report);
        EXPECT_EQ(from_pipe.err, report);
        EXPECT_TRUE(from_file.out == expected) << text.size() << " bytes, file";
        EXPECT_TRUE(from_pipe.out == expected) << text.size() << " bytes, pipe";
    }
}

// The UTF-8 check against the system's iconv on random texts made of well-formed and broken
// pieces, fed whole and in blocks of random sizes: the same verdict and the same offset.
TEST(Utf8Check, AgreesWithIconvWholeAndInBlocks) {
    std::mt19937 rng(20261222);
    const std::vector<std::string> pieces = {
        "a", "Abc ", "\r\n", "\xc3\xa9", "\xe3\x81\x82", "\xe4\xba\x9c", "\xef\xbd\xb1",
        "\xf0\x9f\x98\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xf4\x8f\xbf\xbf",
        // broken: stray, overlong, surrogate, too high, cut short
        "\x80", "\xff", "\xc0\xaf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe3\x81",
        "\xf0\x9f\x98", "\xc2"};
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 40);
        // Mostly well-formed pieces, so that the bad one comes at varying depths.
        for (int k = 0; k < count; ++k)
            text += pieces[rng() % 8 == 0 ? rng() % pieces.size() : rng() % 11];
        // iconv's verdict: where it stopped, if it did.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string out(text.size() * 4 + 4, '\0');
        char* in = text.data();
        std::size_t in_left = text.size();
        char* o = out.data();
        std::size_t o_left = out.size();
        const bool iconv_ok = iconv(cd, &in, &in_left, &o, &o_left) != static_cast<std::size_t>(-1);
        const std::size_t iconv_at = static_cast<std::size_t>(in - text.data());

        cli::Utf8Check whole;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const bool whole_ok = whole.Feed(p, text.size()) && whole.Finish();
        cli::Utf8Check blocks;
        bool blocks_ok = true;
        for (std::size_t at = 0; blocks_ok && at < text.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 7, text.size() - at);
            blocks_ok = blocks.Feed(p + at, n);
            at += n;
        }
        blocks_ok = blocks_ok && blocks.Finish();
        ASSERT_EQ(whole_ok, iconv_ok) << ::testing::PrintToString(text);
        ASSERT_EQ(blocks_ok, iconv_ok) << ::testing::PrintToString(text);
        if (!iconv_ok) {
            ASSERT_EQ(whole.BadOffset(), iconv_at) << ::testing::PrintToString(text);
            ASSERT_EQ(blocks.BadOffset(), iconv_at) << ::testing::PrintToString(text);
        }
    }
    iconv_close(cd);
}

}  // namespace
}  // namespace mavelo::test
