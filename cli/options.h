// Command lines of mavelo-conv and mavelo-conv-mail: what to do, on which input, with which
// prefix and encodings. One table of options serves every command: the parser and each
// command's usage text are made from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mavelo::cli {

enum class Command { Decode, Encode, Detect, Mail, Help, Version };
enum class Desktop { Sjis, Utf8 };  // the encoding on the desktop side

struct Options {
    Command command = Command::Help;
    std::optional<std::string> prefix;  // set by hand: no detection
    Desktop desktop = Desktop::Sjis;
    bool desktop_given = false;              // --to or --from was given
    bool report = false;                     // decode: what detection found, on standard error
    bool strict = false;                     // encode: strict ISO-2022-JP for sending
    bool fallback = false;                   // encode: agreed stand-ins for what it cannot carry
    bool header = false;                     // encode: a header field value as encoded words
    std::optional<std::string> header_text;  // its text; else read from FILE or standard input
    bool text = false;                       // mail: the readable form
    std::string report_file;                 // mail: where the JSON report goes, "" for none
    unsigned jobs = 0;                       // mail: messages at a time, 0 for the cores
    bool in_place = false;                   // mail: each archive written back where it is
    bool dry_run = false;                    // mail: with in_place, only list what would change
    bool help = false;                       // "<command> --help": that command's usage
    std::string file = "-";                  // decode, encode, detect: "-" is standard input
    std::vector<std::string> files;          // mail: every FILE, {"-"} when none was given
};

// Parses argv, the command in argv[1]; on a usage error returns false with the reason in
// `error`, o.command telling which command's usage the user is pointed to.
bool parse_options(int argc, const char* const* argv, Options& o, std::string& error);

// The encoding decode writes: the one given with --to; else UTF-8 when standard output is a
// terminal whose locale's charset is UTF-8, Shift-JIS for pipes and files.
Desktop decode_output(const Options& o);
// The encoding encode reads: the one given with --from; else what the user types is in the
// locale's charset: UTF-8 under a UTF-8 locale for a header TEXT from the command line and for
// a terminal on standard input; Shift-JIS for files and pipes.
Desktop encode_input(const Options& o);
// True when decode, without --to, writes Shift-JIS into a pipe under a UTF-8 locale while
// standard error is a terminal: the user is told of --to utf8 there, scripts see nothing.
bool hint_utf8_for_pipe(const Options& o);

// The usage of one command (Decode, Encode, Detect, Mail), or the whole usage (Help).
std::string command_usage(Command c);
// The line after a usage error's message, pointing to the usage of the command it was in.
const char* try_help(Command c);

// Decodes "1B", "5e5b" or "" into bytes; false for anything that is not pairs of hex digits.
bool parse_hex(const std::string& text, std::string& bytes);

}  // namespace mavelo::cli
