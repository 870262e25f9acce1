// The one parser of both programs' command lines: what each command takes, the errors it
// tells, and the usage it points to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace mavelo::cli {
namespace {

using Args = std::vector<std::string>;

// Puts the program's name in front, as main would get it, so the rows list only what follows it;
// an empty row gives argc 1. The pointers are into the strings of args, which must stay alive and
// unchanged during the call.
bool parse(const Args& args, Options& o, std::string& error) {
    std::vector<const char*> argv{"mavelo-conv"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parse_options(static_cast<int>(argv.size()), argv.data(), o, error);
}

// What a parse set, in a few words, for comparing whole results.
std::string summary(const Options& o) {
    // The command's enum value is the index, so the names must stand in the order of Command's
    // values, and a new command needs its name here.
    const char* const kNames[] = {"decode", "encode", "detect", "mail", "help", "version"};
    std::string s = kNames[static_cast<int>(o.command)];
    // The parts come in the order of these lines, not of the command line: "encode --header 件名
    // --fallback" reads "encode fallback header=件名".
    if (o.help) s += " help";
    // A prefix that was given but is empty still shows, as "prefix=", which tells --prefix "" from
    // no option at all.
    if (o.prefix) s += " prefix=" + *o.prefix;
    // Shown only when the option was given, so a default encoding never appears in a row.
    if (o.desktop_given) s += o.desktop == Desktop::Utf8 ? " utf8" : " sjis";
    // The flag of decode. Mail's --report sets report_file instead, and its row expects only
    // "report=r.jsonl", so the flag must stay off there.
    if (o.report) s += " report";
    if (o.strict) s += " strict";
    if (o.fallback) s += " fallback";
    // Three states: no header, a header without text of its own ("header"), and one with text,
    // which may be empty ("header=").
    if (o.header) s += " header" + (o.header_text ? "=" + *o.header_text : std::string());
    if (o.text) s += " text";
    if (!o.report_file.empty()) s += " report=" + o.report_file;
    // Zero stands for no --jobs. The parser refuses 0 as a value, so the two cannot be confused.
    if (o.jobs) s += " jobs=" + std::to_string(o.jobs);
    if (o.in_place) s += " in-place";
    if (o.dry_run) s += " dry-run";
    if (o.command == Command::Mail) {
        // Each argument has its own brackets, so an empty one stays visible: a, "" and b read "[a]
        // [] [b]". A list left empty adds nothing, which is what the "mail help" rows expect.
        for (const std::string& f : o.files) s += " [" + f + "]";
    } else if (!o.help && o.command != Command::Help && o.command != Command::Version) {
        // The other commands hold a single file, which is "-" when none is named. After --help the
        // file does not count, so it is left out.
        s += " [" + o.file + "]";
    }
    return s;
}

// Comparing the whole summary also catches an option that sets something beside its own field.
TEST(ParseOptions, EveryCommandTakesItsOwnOptions) {
    const struct {
        Args args;
        const char* parsed;
    } rows[] = {
        {{"--help"}, "help"},
        {{"--version", "x"}, "version"},
        {{"decode"}, "decode [-]"},
        {{"decode", "--prefix-hex", "5e5b", "--to=utf8", "m.txt"}, "decode prefix=^[ utf8 [m.txt]"},
        {{"decode", "--prefix", ""}, "decode prefix= [-]"},
        {{"decode", "--report", "-"}, "decode report [-]"},
        // "--" ends the options, for every command.
        {{"detect", "--", "--help"}, "detect [--help]"},
        {{"mail", "--", "--help", "-x"}, "mail [--help] [-x]"},
        // The header's text: its value, the next argument unless that is an option, or none.
        {{"encode", "--header", "件名", "--fallback"}, "encode fallback header=件名 [-]"},
        {{"encode", "--header=", "--from", "sjis"}, "encode sjis header= [-]"},
        {{"encode", "--header", "-", "--fallback"}, "encode fallback header [-]"},
        {{"encode", "--strict", "--fallback", "a"}, "encode strict fallback [a]"},
        {{"mail"}, "mail [-]"},
        {{"mail", "a", "--to=sjis", "", "--jobs", "3", "b"}, "mail sjis jobs=3 [a] [] [b]"},
        {{"mail", "--to", "utf8", "--report=r.jsonl", "--text"},
         "mail utf8 text report=r.jsonl [-]"},
        {{"mail", "--in-place", "--dry-run", "box", "--jobs=1024"},
         "mail jobs=1024 in-place dry-run [box]"},
        // --help stops the reading: what comes after it is not looked at.
        {{"decode", "--prefix", "?", "-h", "--fast"}, "decode help prefix=?"},
        {{"mail", "--help", "--dry-run"}, "mail help"},
        {{"mail", "--jobs", "2", "-h"}, "mail help jobs=2"},
    };
    for (const auto& row : rows) {
        // New for each row, so that nothing set by one command line reaches the next.
        Options o;
        std::string error;
        EXPECT_TRUE(parse(row.args, o, error)) << row.parsed << ": " << error;
        EXPECT_EQ(summary(o), row.parsed);
    }
}

// The texts are compared in full, down to the order of the choices: decode says "sjis or utf8" and
// mail "utf8 or sjis", as their usages do.
TEST(ParseOptions, UsageErrorsSayWhatIsWrongAndWhichUsageToRead) {
    const struct {
        Args args;
        const char* error;
    } rows[] = {
        {{}, "no command given"},
        {{"translate"}, "unknown command 'translate'"},
        // An empty option name is no option, and never the end of the options.
        {{"mail", "--=x", "a"}, "unknown option '--=x'"},
        {{"detect", "--=x"}, "unknown option '--=x'"},
        {{"mail", "--fast"}, "unknown option '--fast'"},
        {{"decode", "-x"}, "unknown option '-x'"},
        // An option of another command.
        {{"decode", "--jobs", "2"}, "unknown option '--jobs' for decode"},
        {{"mail", "--prefix", "?"}, "unknown option '--prefix' for mail"},
        {{"encode", "--text"}, "unknown option '--text' for encode"},
        // Options without a value, --help among them, take none.
        {{"mail", "--help=x"}, "option '--help' takes no value"},
        {{"decode", "--help=1"}, "option '--help' takes no value"},
        {{"mail", "--text=1"}, "option '--text' takes no value"},
        {{"encode", "--strict=yes"}, "option '--strict' takes no value"},
        {{"decode", "--report=x"}, "option '--report' takes no value"},
        {{"mail", "--report"}, "option '--report' needs a value"},
        {{"mail", "--report="}, "option '--report' needs a file name"},
        {{"decode", "--to=latin1"}, "option '--to' takes sjis or utf8, not 'latin1'"},
        {{"mail", "--to", "latin1"}, "option '--to' takes utf8 or sjis, not 'latin1'"},
        {{"mail", "--jobs", "0"}, "option '--jobs' takes a number from 1 to 1024, not '0'"},
        {{"mail", "--jobs=1025"}, "option '--jobs' takes a number from 1 to 1024, not '1025'"},
        {{"mail", "--jobs", "-1"}, "option '--jobs' takes a number from 1 to 1024, not '-1'"},
        {{"mail", "--jobs", "2x"}, "option '--jobs' takes a number from 1 to 1024, not '2x'"},
        {{"mail", "--jobs="}, "option '--jobs' takes a number from 1 to 1024, not ''"},
        // Arguments are read in order: the first fault is the one told.
        {{"mail", "--bad", "--help"}, "unknown option '--bad'"},
        {{"encode", "a", "b", "--fast"}, "more than one FILE given"},
        {{"mail", "--dry-run", "a"}, "--dry-run goes with --in-place"},
        {{"mail", "--in-place", "--text", "a"},
         "--in-place writes the archive back; --text goes without it"},
        {{"mail", "--in-place"}, "--in-place needs FILE or Maildir arguments, not standard input"},
        {{"mail", "--in-place", "a", "-"},
         "--in-place needs FILE or Maildir arguments, not standard input"},
        {{"encode", "--fallback"}, "--fallback goes with --strict or --header"},
        {{"encode", "--header", "x", "a"},
         "--header takes its text from TEXT or from FILE, not both"},
    };
    for (const auto& row : rows) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse(row.args, o, error)) << row.error;
        EXPECT_EQ(error, row.error);
        // The hint is chosen by o.command after a failed parse, so the parser must have set the
        // command before it meets the fault. An empty command line and an unknown command get the
        // general hint.
        const bool mail = !row.args.empty() && row.args[0] == "mail";
        EXPECT_EQ(std::string(try_help(o.command)),
                  mail ? "Try 'mavelo-conv mail --help' for more information.\n"
                       : "Try 'mavelo-conv --help' for more information.\n")
            << row.error;
    }
}

// Each command's usage is made from the same table: its command lines, and the options the
// command takes, none of another's.
TEST(CommandUsage, ListsTheCommandsOwnOptionsOnly) {
    const struct {
        Command command;
        const char* first_line;
        // The strings in both lists begin with a line end and two spaces, so they match only where
        // an option's own line starts. The spaces behind tell forms apart: decode has "--report  "
        // without a value, mail has "--report FILE ".
        std::vector<const char*> own, others;
    } rows[] = {
        {Command::Decode,
         "Usage: mavelo-conv decode [--prefix TEXT | --prefix-hex HEX]",
         {"\n  --prefix TEXT ", "\n  --report  "},
         {"\n  --jobs", "\n  --strict", "\n  --report FILE"}},
        {Command::Encode,
         "Usage: mavelo-conv encode [--from sjis|utf8]",
         {"\n  --header [TEXT] ", "\n  --fallback "},
         {"\n  --to", "\n  --text"}},
        {Command::Detect, "Usage: mavelo-conv detect [FILE]\n", {}, {"\n  --"}},
        {Command::Mail,
         "Usage: mavelo-conv mail [--to utf8|sjis]",
         {"\n  --to utf8|sjis ", "\n  --report FILE ", "\n  --dry-run "},
         {"\n  --prefix", "\n  --report  ", "\n  --to sjis|utf8"}},
    };
    for (const auto& row : rows) {
        const std::string usage = command_usage(row.command);
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest.
        EXPECT_EQ(usage.rfind(row.first_line, 0), 0u) << usage;
        for (const char* o : row.own) EXPECT_NE(usage.find(o), std::string::npos) << o;
        for (const char* o : row.others) EXPECT_EQ(usage.find(o), std::string::npos) << o;
        // No line of a usage is wider than a terminal of 92 columns.
        std::size_t start = 0;
        // Each turn measures one line without its line end, in bytes, and goes on behind the line
        // end found.
        for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 92u) << usage.substr(start, end - start);
    }
}

}  // namespace
}  // namespace mavelo::cli
