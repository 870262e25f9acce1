// Parsing of the command line and the usage texts, both from one table of options.
#include "options.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/global_vars.h"

namespace mavelo::cli {
namespace {

// The commands, as bits of an option's set of commands.
constexpr unsigned bit(Command c) {
    // The enumerator's number is the shift distance, so each Command must stay below the bit width
    // of unsigned. An option shared by several commands can or their bits together.
    return 1u << static_cast<unsigned>(c);
}
// Detect has no constant here because no row of kOptions belongs to it; its usage therefore shows
// no option list.
constexpr unsigned kDecode = bit(Command::Decode), kEncode = bit(Command::Encode),
                   kMail = bit(Command::Mail);

// apply() switches on these ids, so a new one needs a case there as well as a row in kOptions. Two
// rows may share an id when the same name serves two commands, as --to and --report do.
enum class Opt {
    Prefix,
    PrefixHex,
    To,
    From,
    Strict,
    Fallback,
    Header,
    Report,
    Text,
    InPlace,
    DryRun,
    Jobs
};

// What follows an option's name: nothing, a value ("--name VALUE" or "--name=VALUE"), or a
// value that may be left out ("--name=VALUE", or the next argument unless that is an option).
enum class Takes { Nothing, Value, MaybeValue };

// One row drives both sides: parse_options() matches name and commands and reads takes to find the
// value, while usage_of() prints name, value and help. A null value prints nothing after the name.
struct OptionEntry {
    const char* name;
    unsigned commands;
    Opt id;
    Takes takes;
    // The value as the usage shows it; for a choice, the choices between '|'.
    const char* value;
    // Its lines in the command's usage, the first beside the name.
    const char* help;
};

// Rows print in this order. A name may appear twice if the command sets do not overlap: --report
// is a plain flag for decode but needs a FILE for mail. With overlapping sets parse_options()
// would use the later row. Help texts need no final newline, since append_lines() ends each line
// itself.
const OptionEntry kOptions[] = {
    {"--prefix", kDecode, Opt::Prefix, Takes::Value, "TEXT",
     "the bytes that stand in place of ESC (at most 9; may be empty),\n"
     "instead of detecting them"},
    {"--prefix-hex", kDecode, Opt::PrefixHex, Takes::Value, "HEX",
     "the same as pairs of hex digits: 1B, 3F for '?', 5E5B for '^[',\n"
     "or empty"},
    {"--to", kDecode, Opt::To, Takes::Value, "sjis|utf8",
     "the output's encoding; without it UTF-8 when standard output is a\n"
     "terminal under a UTF-8 locale, else Shift-JIS (pipes and files;\n"
     "into a pipe under a UTF-8 locale with a one-line hint on standard\n"
     "error when that is a terminal)"},
    {"--report", kDecode, Opt::Report, Takes::Nothing, nullptr,
     "write what detection found to standard error"},
    {"--from", kEncode, Opt::From, Takes::Value, "sjis|utf8",
     "the input's encoding; without it UTF-8 under a UTF-8 locale for a\n"
     "header TEXT and a terminal on standard input, else Shift-JIS (files\n"
     "and pipes); from UTF-8, a character Shift-JIS (CP932) cannot carry\n"
     "becomes '?' and is counted on standard error, and the conversion\n"
     "stops at the first byte that is not UTF-8, with its offset"},
    {"--strict", kEncode, Opt::Strict, Takes::Nothing, nullptr,
     "strict ISO-2022-JP (RFC 1468): ASCII and JIS X 0208 only, runs\n"
     "closed by ESC ( B, half-width katakana as full-width; a character it\n"
     "cannot carry is reported with its line and column and sent as '?'\n"
     "(exit status 1)"},
    {"--fallback", kEncode, Opt::Fallback, Takes::Nothing, nullptr,
     "with --strict or --header: such a character is sent as its agreed\n"
     "stand-in where it has one (a circled 1 as (1), a Roman II as II)"},
    {"--header", kEncode, Opt::Header, Takes::MaybeValue, "TEXT",
     "TEXT, or the text of FILE, as a mail header field value: RFC 2047\n"
     "encoded words of strict ISO-2022-JP, no line over 76 columns"},
    {"--to", kMail, Opt::To, Takes::Value, "utf8|sjis",
     "the encoding of the text parts and headers written: UTF-8 (the\n"
     "default) or Shift-JIS"},
    {"--text", kMail, Opt::Text, Takes::Nothing, nullptr,
     "write each message's main headers, its text parts and a line per\n"
     "attachment (name, type, size) for reading"},
    {"--report", kMail, Opt::Report, Takes::Value, "FILE",
     "write a JSON line per message to FILE, and a summary on standard\n"
     "error"},
    {"--jobs", kMail, Opt::Jobs, Takes::Value, "N",
     "convert N messages at a time (default: the cores)"},
    {"--in-place", kMail, Opt::InPlace, Takes::Nothing, nullptr,
     "write each mbox, message file or Maildir back where it is: a file is\n"
     "replaced whole, keeping its mode and owner, under the dot-lock\n"
     "(FILE.lock) and fcntl lock mail programs take, and a failed run\n"
     "leaves it as it was; in a Maildir each changed message is written\n"
     "to tmp/ and renamed over its own name, keeping its flags and\n"
     "modification time"},
    {"--dry-run", kMail, Opt::DryRun, Takes::Nothing, nullptr,
     "with --in-place: list on standard output the messages that would\n"
     "change, and write nothing"},
};

// The strings follow rules the usage code relies on: every line of forms must end in a newline,
// because append_forms() searches for it without a null check, and name may be at most 8
// characters, the column width whole_usage() pads to.
struct CommandEntry {
    Command command;
    const char* name;
    // The forms of its command line, after "mavelo-conv NAME ", one a line.
    const char* forms;
    // Its lines in the whole usage, beside its name.
    const char* summary;
    // What its own usage says before the options and after them.
    const char* about;
    // Appended as it stands, so it has to bring its own final newline.
    const char* closing;
};

const char kFileClosing[] = "FILE is read, or standard input when it is missing or '-'.\n";

// Both usage texts and the command lookup in parse_options() walk this table. Command::Version has
// no row, so find_command() gives null for it.
const CommandEntry kCommands[] = {
    {Command::Decode, "decode",
     "[--prefix TEXT | --prefix-hex HEX] [--to sjis|utf8] [--report] [FILE]\n",
     "JIS to Shift-JIS. Without a prefix option the bytes that stand in place of ESC\n"
     "are detected first. --prefix TEXT or --prefix-hex HEX (e.g. 1B, 3F, 5E5B, or\n"
     "empty) sets that prefix by hand, at most 9 bytes. --report writes what\n"
     "detection found to standard error. --to sjis or --to utf8 chooses the output's\n"
     "encoding; without it a terminal under a UTF-8 locale gets UTF-8, and pipes and\n"
     "files get Shift-JIS (into a pipe, with a hint on standard error when that is a\n"
     "terminal).\n",
     "Decodes JIS (ISO-2022-JP) mail into Shift-JIS, repairing escape sequences whose ESC\n"
     "was replaced or deleted.\n",
     kFileClosing},
    {Command::Encode, "encode",
     "[--from sjis|utf8] [--strict [--fallback]] [FILE]\n"
     "[--from sjis|utf8] --header [TEXT] [--fallback] [FILE]\n",
     "Shift-JIS to JIS. --from utf8 reads UTF-8 instead of Shift-JIS; characters\n"
     "that Shift-JIS (CP932) cannot carry become '?' and are counted on standard error,\n"
     "and the conversion stops at the first byte that is not UTF-8, with its offset.\n"
     "Without --from, a header TEXT and a terminal on standard input are read as\n"
     "UTF-8 under a UTF-8 locale; files and pipes as Shift-JIS.\n"
     "--strict writes ISO-2022-JP for sending (RFC 1468): ASCII and JIS X 0208 only,\n"
     "half-width katakana as full-width; each character it cannot carry is reported\n"
     "on standard error and sent as '?' (exit status 1), or with --fallback as its\n"
     "stand-in where one is agreed (a circled 1 as (1), a Roman II as II, ...).\n"
     "--header TEXT (or the text of FILE) writes a header field value as RFC 2047\n"
     "encoded words in strict ISO-2022-JP, folded at 76 columns.\n",
     "Encodes Shift-JIS into JIS for sending: each run of two-byte characters between ESC $ B\n"
     "and ESC ( J.\n",
     kFileClosing},
    {Command::Detect, "detect", "[FILE]\n",
     "Prints what stands in place of ESC; exit status 0 when found, 1 when not.\n",
     "Prints what stands in place of ESC in JIS mail: \"ESC is in tact.\", \"ESC has been\n"
     "changed to: \" and the bytes, or \"Couldn't detect ESC.\". Exit status 0 when a prefix\n"
     "was found, 1 when not.\n",
     kFileClosing},
    {Command::Mail, "mail",
     "[--to utf8|sjis] [--text] [--report FILE] [--jobs N] [FILE...]\n"
     "--in-place [--dry-run] [--to utf8|sjis] [--report FILE] [--jobs N] FILE...\n",
     "Mail archives (mbox, .eml, Maildir) repaired message by message, to standard\n"
     "output or (--in-place) where they are; see 'mavelo-conv mail --help'.\n",
     "Reads mbox files, single messages (.eml) and Maildir folders (standard input when no FILE\n"
     "or '-') and writes them again with each Japanese text part and damaged header decoded\n"
     "and re-encoded as UTF-8 (--to sjis: Shift-JIS), damaged attachment names as RFC 2231\n"
     "UTF-8.\n",
     "Exit status 0 when every message was handled, 1 when some were left as they were, 2 on\n"
     "usage or read/write errors.\n"},
};

// The column an option's description starts in, and the longest line of a command's forms.
constexpr std::size_t kHelpColumn = 21;
// The width counts the lead too, not just the bracketed groups after it.
constexpr std::size_t kFormWidth = 92;

// The pointer refers to the static table, so it stays valid and nobody frees it. Null means the
// command has no row, which command_usage() answers with the whole usage.
const CommandEntry* find_command(Command c) {
    for (const CommandEntry& s : kCommands)
        if (s.command == c) return &s;
    return nullptr;
}

// Each line of `lines` after `lead`; the lines after the first indented to its width.
void append_lines(std::string& out, const std::string& lead, const char* lines) {
    // The padding has the lead's exact length, so later lines start in the same column as the
    // first line's text.
    std::string pad(lead.size(), ' ');
    bool first = true;
    for (const char* p = lines; *p;) {
        // The last line may lack a newline; its length then comes from strlen. "a\nb" and "a\nb\n"
        // thus give the same output, and an empty text writes nothing, not even the lead.
        const char* end = std::strchr(p, '\n');
        const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        out += first ? lead : pad;
        out.append(p, n);
        out += '\n';
        first = false;
        // The newline is skipped only if there was one; otherwise p would step past the
        // terminating zero and the loop would read beyond the string.
        p += n + (end ? 1 : 0);
    }
}

// One form of a command line after `lead` ("Usage: mavelo-conv decode "), broken between its
// bracketed groups where it would pass kFormWidth, the rest under its first group.
void append_form(std::string& out, const std::string& lead, const std::string& form) {
    // Starts with one empty group so that groups.back() is valid for the first character.
    std::vector<std::string> groups(1);
    int depth = 0;
    for (char c : form) {
        // Depth counts open brackets, so only spaces outside all of them split. "[--strict
        // [--fallback]] [FILE]" reaches depth 2, returns to 0 at the second ']' and gives two
        // groups, "[--strict [--fallback]]" and "[FILE]".
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == ' ' && depth == 0)
            groups.emplace_back();
        else
            groups.back() += c;
    }
    std::string line = lead;
    // True while the line holds only its lead. A group too wide for any line is then still placed
    // rather than causing a break that leaves a blank line.
    bool empty = true;
    for (const std::string& g : groups) {
        // The 1 is the joining space. In decode's own usage the lead is 26 columns and the groups
        // before [FILE] bring the line to 88; 88 + 1 + 6 = 95 passes 92, so [FILE] moves down. In
        // the whole usage the lead is 21, the total is 90, and it stays on one line.
        if (!empty && line.size() + 1 + g.size() > kFormWidth) {
            out += line + "\n";
            line.assign(lead.size(), ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + g;
        empty = false;
    }
    out += line + "\n";
}

// The forms of a command, each after `lead` and the command's name, `lead` giving way to
// `next` after the first.
void append_forms(std::string& out, const CommandEntry& c, std::string lead,
                  const std::string& next) {
    // Each pass takes one newline-terminated form; the loop ends at the terminating zero, right
    // after the last newline.
    for (const char* p = c.forms; *p;) {
        const char* end = std::strchr(p, '\n');
        append_form(out, lead + c.name + " ", std::string(p, end));
        lead = next;
        p = end + 1;
    }
}

std::string whole_usage() {
    std::string out = "Usage:\n";
    for (const CommandEntry& c : kCommands)
        append_forms(out, c, "  mavelo-conv ", "  mavelo-conv ");
    out +=
        "  mavelo-conv --help | --version\n"
        "  mavelo-conv COMMAND --help\n"
        "\n";
    // The padding is 8 minus the name's length, so "mail" gets four spaces. The subtraction is
    // unsigned: a name over 8 characters would wrap to a huge count and make the string
    // constructor throw.
    for (const CommandEntry& c : kCommands)
        append_lines(out, std::string(c.name) + std::string(8 - std::strlen(c.name), ' '),
                     c.summary);
    out +=
        "\n"
        "FILE is read, or standard input when it is missing or '-'; the result goes to standard\n"
        "output. Bad input or usage gives a message on standard error and exit status 2.\n";
    return out;
}

std::string usage_of(const CommandEntry& c) {
    std::string out;
    // Both leads are 19 characters wide, so the second form lines up under the first.
    append_forms(out, c, "Usage: mavelo-conv ", "       mavelo-conv ");
    out += "\n";
    out += c.about;
    // Collected apart from the output so that the blank line before the options appears only when
    // the command has some.
    std::string options;
    for (const OptionEntry& s : kOptions) {
        if (!(s.commands & bit(c.command))) continue;
        std::string lead = std::string("  ") + s.name;
        if (s.value)
            lead += s.takes == Takes::MaybeValue ? std::string(" [") + s.value + "]"
                                                 : std::string(" ") + s.value;
        // Short names are padded to column 21: "  --header [TEXT]" is 17 characters and gets four
        // spaces. A lead of 21 or more still gets one space, and its help lines then all start
        // further right.
        lead.resize(std::max(kHelpColumn, lead.size() + 1), ' ');
        append_lines(options, lead, s.help);
    }
    if (!options.empty()) out += "\n" + options;
    return out + "\n" + c.closing;
}

}  // namespace

// Falls back to the whole usage for a command without a table row.
std::string command_usage(Command c) {
    const CommandEntry* entry = find_command(c);
    return entry ? usage_of(*entry) : whole_usage();
}

// Mail has its own hint because the whole usage gives it only a short summary and refers to its
// own help.
const char* try_help(Command c) {
    return c == Command::Mail ? "Try 'mavelo-conv mail --help' for more information.\n"
                              : "Try 'mavelo-conv --help' for more information.\n";
}

bool locale_is_utf8() {
    // Stays empty when the user's locale cannot be loaded, so the answer is then false and the
    // callers fall back to Shift-JIS.
    std::string charset;
    // The charset of the user's locale, without changing the program's own.
    if (const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        // The name is copied into the string before freelocale(), since the pointer
        // nl_langinfo_l() returns may not outlive the locale object.
        charset = nl_langinfo_l(CODESET, user);
        freelocale(user);
    }
    return charset == "UTF-8";
}

// An explicit --to wins over everything. Otherwise the terminal test comes before the locale, so
// what goes into files and pipes does not vary with the user's locale.
Desktop decode_output(const Options& o) {
    if (o.desktop_given) return o.desktop;
    if (isatty(STDOUT_FILENO) != 1) return Desktop::Sjis;
    return locale_is_utf8() ? Desktop::Utf8 : Desktop::Sjis;
}

Desktop encode_input(const Options& o) {
    if (o.desktop_given) return o.desktop;
    // header_text counts by being present, even when empty. With --header and a FILE it is unset,
    // so the text is treated like any other file and read as Shift-JIS.
    const bool typed = o.header_text || (o.file == "-" && isatty(STDIN_FILENO) == 1);
    return typed && locale_is_utf8() ? Desktop::Utf8 : Desktop::Sjis;
}

// True only when the encoding was left to the default, standard error is a terminal, standard
// output is a pipe and the locale is UTF-8.
bool hint_utf8_for_pipe(const Options& o) {
    if (o.desktop_given || isatty(STDERR_FILENO) != 1) return false;
    struct stat st {};
    // S_ISFIFO is what separates a pipe from a redirect into a regular file, which gets no hint. A
    // failing fstat also means no hint.
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode) && locale_is_utf8();
}

// On an odd length `bytes` is left untouched, but a bad digit leaves the pairs converted so far in
// it, so callers should use it only after true.
bool parse_hex(const std::string& text, std::string& bytes) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Zero is even, so empty text passes and yields empty bytes: that is how --prefix-hex sets an
    // empty prefix.
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t k = 0; k < text.size(); k += 2) {
        const int hi = digit(text[k]);
        const int lo = digit(text[k + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "1B" gives 1 * 16 + 11 = 27, the ESC byte.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

namespace {

// Shared by --prefix and --prefix-hex, so both obey the same limits and giving one after the other
// is refused.
bool set_prefix(Options& o, const std::string& bytes, std::string& error) {
    // Tests whether a prefix was set, not whether it has bytes; an empty one given earlier also
    // counts.
    if (o.prefix) {
        error = "give the prefix only once (--prefix or --prefix-hex)";
        return false;
    }
    // Only the hex form can bring one in, as "00", because a command-line argument ends at its
    // first zero byte.
    if (bytes.find('\0') != std::string::npos) {
        error = "the prefix cannot hold a NUL byte";
        return false;
    }
    // The length is in bytes, not characters. The usage texts spell the limit out as 9, so they
    // must change together with kEscMax.
    if (bytes.size() > static_cast<std::size_t>(kEscMax)) {
        error = "the prefix is " + std::to_string(bytes.size()) + " bytes long; at most " +
                std::to_string(kEscMax) + " are allowed";
        return false;
    }
    o.prefix = bytes;
    return true;
}

// The choice `value` names among the choices of `s` ("sjis|utf8"); false, with the reason in
// `error`, for another.
bool set_desktop(const OptionEntry& s, const std::string& value, Desktop& d, std::string& error) {
    // The accepted words are fixed here; the table's value text only shapes the message below. A
    // new choice must be added in both places.
    if (value == "sjis" || value == "utf8") {
        d = value == "sjis" ? Desktop::Sjis : Desktop::Utf8;
        return true;
    }
    const std::string choices = s.value;
    // Splits at the first bar, so the text must hold exactly two choices. Their order carries into
    // the message: decode says "sjis or utf8", mail "utf8 or sjis".
    const std::size_t bar = choices.find('|');
    error = std::string("option '") + s.name + "' takes " + choices.substr(0, bar) + " or " +
            choices.substr(bar + 1) + ", not '" + value + "'";
    return false;
}

// Takes the option's value into the options; false, with the reason in `error`, when it is
// not one the option takes.
bool apply(const OptionEntry& s, const std::optional<std::string>& value, Options& o,
           std::string& error) {
    // Here a missing value and an empty one look alike; a case that must tell them apart has to
    // read `value` itself, as Header does.
    const std::string v = value.value_or("");
    switch (s.id) {
        case Opt::Prefix:
            return set_prefix(o, v, error);
        case Opt::PrefixHex: {
            std::string bytes;
            if (!parse_hex(v, bytes)) {
                error = "invalid hex for --prefix-hex: '" + v +
                        "' (pairs of hex digits, e.g. 1B or 5E5B)";
                return false;
            }
            return set_prefix(o, bytes, error);
        }
        case Opt::To:
        case Opt::From:
            // Marks the encoding as chosen, which switches off the terminal and locale guesses in
            // decode_output() and encode_input(). If the option is repeated, the last one counts.
            o.desktop_given = true;
            return set_desktop(s, v, o.desktop, error);
        case Opt::Strict:
            o.strict = true;
            return true;
        case Opt::Fallback:
            o.fallback = true;
            return true;
        case Opt::Header:
            o.header = true;
            // Copies the optional as it is: unset means the text comes from FILE, while
            // "--header=" gives an empty text.
            o.header_text = value;
            return true;
        case Opt::Report:
            // The one id has two meanings: for decode it sets a flag, for mail it stores a file
            // name.
            if (o.command != Command::Mail) {
                o.report = true;
                return true;
            }
            // parse_options() guarantees that a value is present, but "--report=" still delivers
            // an empty one.
            if (v.empty()) {
                error = "option '--report' needs a file name";
                return false;
            }
            o.report_file = v;
            return true;
        case Opt::Text:
            o.text = true;
            return true;
        case Opt::InPlace:
            o.in_place = true;
            return true;
        case Opt::DryRun:
            o.dry_run = true;
            return true;
        case Opt::Jobs: {
            char* end = nullptr;
            // strtoul sets errno on overflow but does not clear it on success, so an older error
            // would otherwise reject a good number.
            errno = 0;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            // An empty string leaves *end at zero and needs its own test; *end catches trailing
            // text as in "4x", errno an overflow. A leading '-' is refused because strtoul accepts
            // it and negates in unsigned arithmetic, which can turn a large negative number into a
            // small positive one.
            if (v.empty() || *end || errno || n < 1 || n > 1024 || v[0] == '-') {
                error = "option '--jobs' takes a number from 1 to 1024, not '" + v + "'";
                return false;
            }
            o.jobs = static_cast<unsigned>(n);
            return true;
        }
    }
    // Every case above returns, so only an id without a case gets here, and `error` is then not
    // set.
    return false;
}

// What goes together and what does not, once every argument is read.
bool combine(Options& o, std::string& error) {
    // Returns false so that each rule can set its message and leave in one statement.
    auto fail = [&](const char* why) {
        error = why;
        return false;
    };
    // Mail works from the list o.files; the other commands use the single o.file, and their rules
    // follow this block.
    if (o.command == Command::Mail) {
        if (o.dry_run && !o.in_place) return fail("--dry-run goes with --in-place");
        if (o.in_place && o.text)
            return fail("--in-place writes the archive back; --text goes without it");
        // Has to run before "-" is added for an empty list below, and it also refuses a "-" given
        // among real files.
        if (o.in_place &&
            (o.files.empty() || std::find(o.files.begin(), o.files.end(), "-") != o.files.end()))
            return fail("--in-place needs FILE or Maildir arguments, not standard input");
        if (o.files.empty()) o.files.push_back("-");
        return true;
    }
    // At most one entry is here, since parse_options() refuses a second FILE for these commands.
    if (!o.files.empty()) o.file = o.files.front();
    if (o.fallback && !o.strict && !o.header)
        return fail("--fallback goes with --strict or --header");
    // "--header a.txt" takes a.txt as the TEXT. To read the file instead, write "--header --
    // a.txt": the "--" is not taken as a value and ends the options.
    if (o.header && o.header_text && !o.files.empty())
        return fail("--header takes its text from TEXT or from FILE, not both");
    // With a prefix set by hand no detection runs, so there would be nothing to report. An empty
    // prefix counts as set too.
    if (o.report && o.prefix)
        return fail(
            "--report tells what detection found; it cannot be combined with a prefix set by "
            "hand");
    return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, Options& o, std::string& error) {
    // Clears what an earlier call left. After a false return `o` may be partly filled and only
    // `error` is meaningful.
    o = Options{};
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    const std::string command = argv[1];
    // Succeeds with the default Options and does not set o.help; that flag is only for help asked
    // for after a command.
    if (command == "--help" || command == "-h") return true;
    if (command == "--version") {
        o.command = Command::Version;
        return true;
    }
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& c : kCommands)
        if (command == c.name) entry = &c;
    if (!entry) {
        error = "unknown command '" + command + "'";
        return false;
    }
    o.command = entry->command;

    bool options_done = false;
    for (int k = 2; k < argc; ++k) {
        std::string arg = argv[k];
        // After "--" everything is a FILE, even a name starting with '-'. A lone "-" and an empty
        // argument are FILEs at any point.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            // Only mail accepts several FILEs.
            if (o.command != Command::Mail && !o.files.empty()) {
                error = "more than one FILE given";
                return false;
            }
            o.files.push_back(arg);
            continue;
        }
        // Only the first "--" is dropped; a second one is taken as a FILE by the test above.
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // "--name=value"; a name is never empty, so "--=x" is no option of any command.
        std::optional<std::string> inline_value;
        // Only names starting with "--" are split, and at the first '=', so "--prefix==?" gives
        // the value "=?".
        const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        if (eq != std::string::npos && eq > 2) {
            // "--prefix=" yields a value that is present but empty, which differs from no value:
            // the next argument is not consumed.
            inline_value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Reads `arg` after the value was cut off, so the message shows the bare option name.
        auto no_value = [&] {
            if (!inline_value) return true;
            error = "option '" + arg + "' takes no value";
            return false;
        };
        // Returns at once, so later arguments and the combination rules are not checked; an error
        // in an earlier argument has already ended the parse.
        if (arg == "--help" || arg == "-h") {
            if (!no_value()) return false;
            o.help = true;
            return true;
        }
        const OptionEntry* s = nullptr;
        bool elsewhere = false;  // an option of another command
        // Goes through the whole table instead of stopping at the first match, because a name can
        // have one row per command. A match for other commands only is remembered for the message,
        // as in "unknown option '--jobs' for decode".
        for (const OptionEntry& each : kOptions) {
            if (arg != each.name) continue;
            if (each.commands & bit(o.command))
                s = &each;
            else
                elsewhere = true;
        }
        if (!s) {
            error = "unknown option '" + arg + "'" + (elsewhere ? " for " + command : "");
            return false;
        }
        std::optional<std::string> value = inline_value;
        if (s->takes == Takes::Nothing && !no_value()) return false;
        // The next argument is taken whatever it starts with, so "--prefix --" sets the two bytes
        // "--" as the prefix. An optional value, by contrast, stops at a leading '-'.
        if (s->takes == Takes::Value && !value) {
            if (k + 1 >= argc) {
                error = "option '" + arg + "' needs a value";
                return false;
            }
            // Moving k forward keeps the value from being read again as an option or a FILE.
            value = argv[++k];
        }
        // The text is the option's value, or the next argument unless that is an option.
        if (s->takes == Takes::MaybeValue && !value && k + 1 < argc && argv[k + 1][0] != '-')
            value = argv[++k];
        if (!apply(*s, value, o, error)) return false;
    }
    // Runs only after the last argument, so the rules do not depend on the order in which options
    // were given.
    return combine(o, error);
}

}  // namespace mavelo::cli
