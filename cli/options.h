// Command line of mavelo-conv: what to do, on which input, with which prefix and encodings.
#pragma once

#include <optional>
#include <string>

namespace mavelo::cli {

enum class Command { Decode, Encode, Detect, Help, Version };
enum class Desktop { Sjis, Utf8 };  // the encoding on the desktop side

struct Options {
    Command command = Command::Help;
    std::optional<std::string> prefix;  // set by hand: no detection
    Desktop desktop = Desktop::Sjis;
    bool desktop_given = false;  // --to or --from was given
    bool report = false;
    bool strict = false;                     // encode: strict ISO-2022-JP for sending
    bool fallback = false;                   // encode: agreed stand-ins for what it cannot carry
    bool header = false;                     // encode: a header field value as encoded words
    std::optional<std::string> header_text;  // its text; else read from FILE or standard input
    bool help = false;                       // "<command> --help": that command's usage
    std::string file = "-";                  // "-" is standard input
};

// Parses argv; on a usage error returns nothing and puts the reason in `error`.
std::optional<Options> parse_options(int argc, const char* const* argv, std::string& error);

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

// The usage of one command (Decode, Encode, Detect), or the whole usage (Help).
const char* command_usage(Command c);
// The line after a usage error's message.
extern const char kTryHelp[];

// The value of the option `name` standing at argv[k]: inline_value when it was given as
// "--name=value", else the next argument (k then moves on to it). False, with the reason in
// `error`, when there is none.
bool option_value(const std::optional<std::string>& inline_value, const std::string& name, int argc,
                  const char* const* argv, int& k, std::string& out, std::string& error);

// Decodes "1B", "5e5b" or "" into bytes; false for anything that is not pairs of hex digits.
bool parse_hex(const std::string& text, std::string& bytes);

extern const char kUsage[];

}  // namespace mavelo::cli
