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
    bool report = false;
    bool strict = false;                     // encode: strict ISO-2022-JP for sending
    bool fallback = false;                   // encode: agreed stand-ins for what it cannot carry
    bool header = false;                     // encode: a header field value as encoded words
    std::optional<std::string> header_text;  // its text; else read from FILE or standard input
    std::string file = "-";                  // "-" is standard input
};

// Parses argv; on a usage error returns nothing and puts the reason in `error`.
std::optional<Options> parse_options(int argc, const char* const* argv, std::string& error);

// Decodes "1B", "5e5b" or "" into bytes; false for anything that is not pairs of hex digits.
bool parse_hex(const std::string& text, std::string& bytes);

extern const char kUsage[];

}  // namespace mavelo::cli
