// Parsing of mavelo-conv's command line.
#include "options.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/global_vars.h"

namespace mavelo::cli {

const char kUsage[] =
    "Usage:\n"
    "  mavelo-conv decode [--prefix TEXT | --prefix-hex HEX] [--to sjis|utf8] [--report] [FILE]\n"
    "  mavelo-conv encode [--from sjis|utf8] [--strict [--fallback]] [FILE]\n"
    "  mavelo-conv encode [--from sjis|utf8] --header [TEXT] [--fallback] [FILE]\n"
    "  mavelo-conv detect [FILE]\n"
    "  mavelo-conv mail [--to utf8|sjis] [--text] [--report FILE] [--jobs N] [FILE...]\n"
    "  mavelo-conv mail --in-place [--dry-run] [--to utf8|sjis] [--report FILE] [--jobs N]\n"
    "                   FILE...\n"
    "  mavelo-conv --help | --version\n"
    "  mavelo-conv COMMAND --help\n"
    "\n"
    "decode  JIS to Shift-JIS. Without a prefix option the bytes that stand in place of ESC\n"
    "        are detected first. --prefix TEXT or --prefix-hex HEX (e.g. 1B, 3F, 5E5B, or\n"
    "        empty) sets that prefix by hand, at most 9 bytes. --report writes what\n"
    "        detection found to standard error. --to sjis or --to utf8 chooses the output's\n"
    "        encoding; without it a terminal under a UTF-8 locale gets UTF-8, and pipes and\n"
    "        files get Shift-JIS (into a pipe, with a hint on standard error when that is a\n"
    "        terminal).\n"
    "encode  Shift-JIS to JIS. --from utf8 reads UTF-8 instead of Shift-JIS; characters\n"
    "        that Shift-JIS (CP932) cannot carry become '?' and are counted on standard error,\n"
    "        and the conversion stops at the first byte that is not UTF-8, with its offset.\n"
    "        Without --from, a header TEXT and a terminal on standard input are read as\n"
    "        UTF-8 under a UTF-8 locale; files and pipes as Shift-JIS.\n"
    "        --strict writes ISO-2022-JP for sending (RFC 1468): ASCII and JIS X 0208 only,\n"
    "        half-width katakana as full-width; each character it cannot carry is reported\n"
    "        on standard error and sent as '?' (exit status 1), or with --fallback as its\n"
    "        stand-in where one is agreed (a circled 1 as (1), a Roman II as II, ...).\n"
    "        --header TEXT (or the text of FILE) writes a header field value as RFC 2047\n"
    "        encoded words in strict ISO-2022-JP, folded at 76 columns.\n"
    "detect  Prints what stands in place of ESC; exit status 0 when found, 1 when not.\n"
    "mail    Mail archives (mbox, .eml, Maildir) repaired message by message, to standard\n"
    "        output or (--in-place) where they are; see 'mavelo-conv mail --help'.\n"
    "\n"
    "FILE is read, or standard input when it is missing or '-'; the result goes to standard\n"
    "output. Bad input or usage gives a message on standard error and exit status 2.\n";

const char kTryHelp[] = "Try 'mavelo-conv --help' for more information.\n";

namespace {

const char kDecodeUsage[] =
    "Usage: mavelo-conv decode [--prefix TEXT | --prefix-hex HEX] [--to sjis|utf8] [--report]\n"
    "                          [FILE]\n"
    "\n"
    "Decodes JIS (ISO-2022-JP) mail into Shift-JIS, repairing escape sequences whose ESC\n"
    "was replaced or deleted.\n"
    "\n"
    "  --prefix TEXT      the bytes that stand in place of ESC (at most 9; may be empty),\n"
    "                     instead of detecting them\n"
    "  --prefix-hex HEX   the same as pairs of hex digits: 1B, 3F for '?', 5E5B for '^[',\n"
    "                     or empty\n"
    "  --to sjis|utf8     the output's encoding; without it UTF-8 when standard output is a\n"
    "                     terminal under a UTF-8 locale, else Shift-JIS (pipes and files;\n"
    "                     into a pipe under a UTF-8 locale with a one-line hint on standard\n"
    "                     error when that is a terminal)\n"
    "  --report           write what detection found to standard error\n"
    "\n"
    "FILE is read, or standard input when it is missing or '-'.\n";

const char kEncodeUsage[] =
    "Usage: mavelo-conv encode [--from sjis|utf8] [--strict [--fallback]] [FILE]\n"
    "       mavelo-conv encode [--from sjis|utf8] --header [TEXT] [--fallback] [FILE]\n"
    "\n"
    "Encodes Shift-JIS into JIS for sending: each run of two-byte characters between ESC $ B\n"
    "and ESC ( J.\n"
    "\n"
    "  --from sjis|utf8   the input's encoding; without it UTF-8 under a UTF-8 locale for a\n"
    "                     header TEXT and a terminal on standard input, else Shift-JIS (files\n"
    "                     and pipes); from UTF-8, a character Shift-JIS (CP932) cannot carry\n"
    "                     becomes '?' and is counted on standard error, and the conversion\n"
    "                     stops at the first byte that is not UTF-8, with its offset\n"
    "  --strict           strict ISO-2022-JP (RFC 1468): ASCII and JIS X 0208 only, runs\n"
    "                     closed by ESC ( B, half-width katakana as full-width; a character it\n"
    "                     cannot carry is reported with its line and column and sent as '?'\n"
    "                     (exit status 1)\n"
    "  --fallback         with --strict or --header: such a character is sent as its agreed\n"
    "                     stand-in where it has one (a circled 1 as (1), a Roman II as II)\n"
    "  --header [TEXT]    TEXT, or the text of FILE, as a mail header field value: RFC 2047\n"
    "                     encoded words of strict ISO-2022-JP, no line over 76 columns\n"
    "\n"
    "FILE is read, or standard input when it is missing or '-'.\n";

const char kDetectUsage[] =
    "Usage: mavelo-conv detect [FILE]\n"
    "\n"
    "Prints what stands in place of ESC in JIS mail: \"ESC is in tact.\", \"ESC has been\n"
    "changed to: \" and the bytes, or \"Couldn't detect ESC.\". Exit status 0 when a prefix\n"
    "was found, 1 when not.\n"
    "\n"
    "FILE is read, or standard input when it is missing or '-'.\n";

}  // namespace

const char* command_usage(Command c) {
    switch (c) {
        case Command::Decode:
            return kDecodeUsage;
        case Command::Encode:
            return kEncodeUsage;
        case Command::Detect:
            return kDetectUsage;
        default:
            return kUsage;
    }
}

bool locale_is_utf8() {
    std::string charset;
    // The charset of the user's locale, without changing the program's own.
    if (const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        charset = nl_langinfo_l(CODESET, user);
        freelocale(user);
    }
    return charset == "UTF-8";
}

Desktop decode_output(const Options& o) {
    if (o.desktop_given) return o.desktop;
    if (isatty(STDOUT_FILENO) != 1) return Desktop::Sjis;
    return locale_is_utf8() ? Desktop::Utf8 : Desktop::Sjis;
}

Desktop encode_input(const Options& o) {
    if (o.desktop_given) return o.desktop;
    const bool typed = o.header_text || (o.file == "-" && isatty(STDIN_FILENO) == 1);
    return typed && locale_is_utf8() ? Desktop::Utf8 : Desktop::Sjis;
}

bool hint_utf8_for_pipe(const Options& o) {
    if (o.desktop_given || isatty(STDERR_FILENO) != 1) return false;
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode) && locale_is_utf8();
}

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

bool option_value(const std::optional<std::string>& inline_value, const std::string& name, int argc,
                  const char* const* argv, int& k, std::string& out, std::string& error) {
    if (inline_value) {
        out = *inline_value;
        return true;
    }
    if (k + 1 >= argc) {
        error = "option '" + name + "' needs a value";
        return false;
    }
    out = argv[++k];
    return true;
}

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
        auto value = [&](std::string& out) {
            return option_value(inline_value, arg, argc, argv, k, out, error);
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

        if (!options_done && (arg == "--help" || arg == "-h")) {
            o.help = true;
            return o;
        }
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
            o.desktop_given = true;
        } else if (arg == "--strict" || arg == "--fallback") {
            if (!only_for(Command::Encode) || !takes_no_value()) return std::nullopt;
            (arg == "--strict" ? o.strict : o.fallback) = true;
        } else if (arg == "--header") {
            if (!only_for(Command::Encode)) return std::nullopt;
            o.header = true;
            // The text is the option's value, or the next argument unless that is an option.
            if (inline_value)
                o.header_text = *inline_value;
            else if (k + 1 < argc && argv[k + 1][0] != '-')
                o.header_text = argv[++k];
        } else if (arg == "--report") {
            if (!only_for(Command::Decode) || !takes_no_value()) return std::nullopt;
            o.report = true;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (o.fallback && !o.strict && !o.header) {
        error = "--fallback goes with --strict or --header";
        return std::nullopt;
    }
    if (o.header && o.header_text && have_file) {
        error = "--header takes its text from TEXT or from FILE, not both";
        return std::nullopt;
    }
    if (o.report && o.prefix) {
        error =
            "--report tells what detection found; it cannot be combined with a prefix set by hand";
        return std::nullopt;
    }
    return o;
}

}  // namespace mavelo::cli
