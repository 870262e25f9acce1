// Parsing of mavelo-conv's command line.
#include "options.h"

#include <cstring>

#include "engine/global_vars.h"

namespace mavelo::cli {

const char kUsage[] =
    "Usage:\n"
    "  mavelo-conv decode [--prefix TEXT | --prefix-hex HEX] [--to sjis|utf8] [--report] [FILE]\n"
    "  mavelo-conv encode [--from sjis|utf8] [FILE]\n"
    "  mavelo-conv detect [FILE]\n"
    "  mavelo-conv mail [--to utf8|sjis] [--text] [--report FILE] [--jobs N] [FILE...]\n"
    "  mavelo-conv --help | --version\n"
    "\n"
    "decode  JIS to Shift-JIS. Without a prefix option the bytes that stand in place of ESC\n"
    "        are detected first. --prefix TEXT or --prefix-hex HEX (e.g. 1B, 3F, 5E5B, or\n"
    "        empty) sets that prefix by hand, at most 9 bytes. --report writes what\n"
    "        detection found to standard error. --to utf8 writes UTF-8 instead of Shift-JIS.\n"
    "encode  Shift-JIS to JIS. --from utf8 reads UTF-8 instead of Shift-JIS; characters\n"
    "        that Shift-JIS (CP932) cannot carry become '?' and are counted on standard error.\n"
    "detect  Prints what stands in place of ESC; exit status 0 when found, 1 when not.\n"
    "mail    Mail archives (mbox, .eml, Maildir) repaired message by message; see\n"
    "        'mavelo-conv mail --help'.\n"
    "\n"
    "FILE is read, or standard input when it is missing or '-'; the result goes to standard\n"
    "output. Bad input or usage gives a message on standard error and exit status 2.\n";

bool parse_hex(const std::string& text, std::string& bytes) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t k = 0; k < text.size(); k += 2) {
        const int hi = digit(text[k]);
        const int lo = digit(text[k + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

namespace {

bool set_prefix(Options& o, const std::string& bytes, std::string& error) {
    if (o.prefix) {
        error = "give the prefix only once (--prefix or --prefix-hex)";
        return false;
    }
    if (bytes.find('\0') != std::string::npos) {
        error = "the prefix cannot hold a NUL byte";
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(kEscMax)) {
        error = "the prefix is " + std::to_string(bytes.size()) + " bytes long; at most " +
                std::to_string(kEscMax) + " are allowed";
        return false;
    }
    o.prefix = bytes;
    return true;
}

bool parse_desktop(const std::string& value, Desktop& d) {
    if (value == "sjis")
        d = Desktop::Sjis;
    else if (value == "utf8")
        d = Desktop::Utf8;
    else
        return false;
    return true;
}

}  // namespace

std::optional<Options> parse_options(int argc, const char* const* argv, std::string& error) {
    Options o;
    if (argc < 2) {
        error = "no command given";
        return std::nullopt;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        o.command = Command::Help;
        return o;
    }
    if (command == "--version") {
        o.command = Command::Version;
        return o;
    }
    if (command == "decode")
        o.command = Command::Decode;
    else if (command == "encode")
        o.command = Command::Encode;
    else if (command == "detect")
        o.command = Command::Detect;
    else {
        error = "unknown command '" + command + "'";
        return std::nullopt;
    }

    bool have_file = false;
    bool options_done = false;
    for (int k = 2; k < argc; ++k) {
        std::string arg = argv[k];
        std::optional<std::string> inline_value;
        if (!options_done && arg.rfind("--", 0) == 0 && arg.size() > 2) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Takes the option's value from "--opt=value" or from the next argument.
        auto value = [&](std::string& out) {
            if (inline_value) {
                out = *inline_value;
                return true;
            }
            if (k + 1 >= argc) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            out = argv[++k];
            return true;
        };
        auto only_for = [&](Command c) {
            if (o.command == c) return true;
            error = "unknown option '" + arg + "' for " + command;
            return false;
        };
        auto takes_no_value = [&] {
            if (!inline_value) return true;
            error = "option '" + arg + "' takes no value";
            return false;
        };

        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            if (have_file) {
                error = "more than one FILE given";
                return std::nullopt;
            }
            o.file = arg;
            have_file = true;
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--prefix") {
            std::string v;
            if (!only_for(Command::Decode) || !value(v) || !set_prefix(o, v, error))
                return std::nullopt;
        } else if (arg == "--prefix-hex") {
            std::string v, bytes;
            if (!only_for(Command::Decode) || !value(v)) return std::nullopt;
            if (!parse_hex(v, bytes)) {
                error = "invalid hex for --prefix-hex: '" + v +
                        "' (pairs of hex digits, e.g. 1B or 5E5B)";
                return std::nullopt;
            }
            if (!set_prefix(o, bytes, error)) return std::nullopt;
        } else if (arg == "--to" || arg == "--from") {
            std::string v;
            if (!only_for(arg == "--to" ? Command::Decode : Command::Encode) || !value(v))
                return std::nullopt;
            if (!parse_desktop(v, o.desktop)) {
                error = "option '" + arg + "' takes sjis or utf8, not '" + v + "'";
                return std::nullopt;
            }
        } else if (arg == "--report") {
            if (!only_for(Command::Decode) || !takes_no_value()) return std::nullopt;
            o.report = true;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (o.report && o.prefix) {
        error =
            "--report tells what detection found; it cannot be combined with a prefix set by hand";
        return std::nullopt;
    }
    return o;
}

}  // namespace mavelo::cli
