// Sending from mavelo-conv: the strict encoder's reports and the header's encoded words.
#include "cli/sending.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "codec/cp932.h"

namespace mavelo::cli {
namespace {

// The first code point of a UTF-8 text (the codec's output, so well formed).
char32_t first_code_point(const std::string& s) {
    // Empty text gives 0, the same as a NUL byte, so ShowUtf8 takes it for a control character.
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    const int n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The lead byte keeps 6 - n payload bits, then each following byte adds six. For E3 81 82, n
    // is 2 and the mask 0x0F: 3, then 0xC1, then 0x3042.
    char32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n && k < static_cast<int>(s.size()); ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[static_cast<std::size_t>(k)]) & 0x3F);
    return cp;
}

std::string hex_bytes(const unsigned char* p, std::size_t n) {
    std::string s;
    // Room for a blank, two digits and the final NUL.
    char buf[4];
    for (std::size_t k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%s%02X", k ? " " : "", p[k]);
        s += buf;
    }
    return s;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& data) {
    std::string out;
    std::size_t k = 0;
    for (; k + 3 <= data.size(); k += 3) {
        const unsigned v = static_cast<unsigned char>(data[k]) << 16 |
                           static_cast<unsigned char>(data[k + 1]) << 8 |
                           static_cast<unsigned char>(data[k + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kBase64[v >> s & 63];
    }
    if (k < data.size()) {
        // One or two bytes are left over, padded with zero bits to whole six-bit groups. The
        // single byte 0x41 gives "QQ==", two bytes give three characters and one "=".
        unsigned v = static_cast<unsigned char>(data[k]) << 16;
        if (k + 1 < data.size()) v |= static_cast<unsigned char>(data[k + 1]) << 8;
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += k + 1 < data.size() ? kBase64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// "=?ISO-2022-JP?B?" and "?=" around at most kPayloadMax bytes, whose base64 form has 56
// characters: the word stays within kWordMax.
constexpr char kWordOpen[] = "=?ISO-2022-JP?B?";
constexpr char kWordClose[] = "?=";
// sizeof counts the final NUL, hence the - 1. The room is 75 - 16 - 2 = 57; dividing first rounds
// it down to 14 whole groups of four, so 42 bytes, and a full word has 74 characters.
constexpr std::size_t kPayloadMax =
    (kWordMax - (sizeof kWordOpen - 1) - (sizeof kWordClose - 1)) / 4 * 3;

// Builds encoded words from sendable characters, each word self-contained.
class WordBuilder {
  public:
    void Add(const SendChar& c) {
        const bool pair = c.kind != SendKind::Ascii;
        // The cost is the character, the escape that switches to its set, and for a pair three
        // more bytes held back for the escape with which Flush closes the word. The first pair
        // costs 8 and later ones 5, so 18 pairs fit: 3 + 36 + 3 = 42.
        const std::size_t cost = (pair ? 2 : 1) + (pair != in_jis_ ? 3 : 0) + (pair ? 3 : 0);
        if (payload_.size() + cost > kPayloadMax) Flush();
        if (pair) {
            // in_jis_ is read again here because Flush may just have cleared it: a new word starts
            // in ASCII and needs its own escape.
            if (!in_jis_) payload_ += "\x1b$B";
            payload_.append(reinterpret_cast<const char*>(c.jis), 2);
        } else {
            if (in_jis_) payload_ += "\x1b(B";
            payload_ += static_cast<char>(c.jis[0]);
        }
        in_jis_ = pair;
    }
    void AddText(const char* s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        for (std::size_t n = std::strlen(s); n > 0;) {
            SendChar c;
            read_send_char(p, n, false, c);
            Add(c);
            p += c.length;
            // n is unsigned, so the loop relies on a length of at least 1 and at most n.
            n -= c.length;
        }
    }
    void Flush() {
        if (payload_.empty()) return;
        // A word is decoded by itself, so it has to end in ASCII; the room for this escape was
        // reserved in Add.
        if (in_jis_) payload_ += "\x1b(B";
        // The blank after the line break marks a continuation line; without it the next word would
        // start a new header field. With it a line has at most 75 characters.
        if (!words_.empty()) words_ += "\n ";
        words_ += kWordOpen + base64(payload_) + kWordClose;
        payload_.clear();
        in_jis_ = false;
    }
    const std::string& words() const { return words_; }

  private:
    std::string payload_, words_;
    bool in_jis_ = false;
};

// Folds printable ASCII at blanks: a line break goes in front of the blank that would make a
// line longer than kLineMax.
std::string fold_ascii(const std::string& text) {
    std::string out;
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Starting one past `at` keeps a blank with the word after it: "ab cd" splits into "ab"
        // and " cd". In a run of blanks each one but the last is a piece of its own.
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const std::size_t n = end - at;
        // The test for line > 0 avoids an empty first line. With 70 characters on the line, a
        // piece of 8 would make 78, so it opens the next line.
        if (line > 0 && line + n > kLineMax) {
            out += '\n';
            line = 0;
        }
        out.append(text, at, n);
        line += n;
        at = end;
    }
    return out;
}

}  // namespace

SendReport::SendReport() : to_locale_(nullptr) {}

SendReport::~SendReport() {
    // iconv_open reports failure as -1, which is no descriptor and must not be closed.
    if (to_locale_ && to_locale_ != reinterpret_cast<void*>(-1))
        iconv_close(static_cast<iconv_t>(to_locale_));
}

std::string SendReport::Show(const unsigned char* bytes, std::size_t n) {
    const std::string utf8 = codec::to_utf8(std::string(reinterpret_cast<const char*>(bytes), n));
    const char32_t cp = first_code_point(utf8);
    // The codec maps bytes without a character to a placeholder; the bytes themselves tell the
    // user more than that code point would.
    if (codec::is_placeholder(cp))
        return (n == 1 ? "byte " : "bytes ") + hex_bytes(bytes, n) + " (no character)";
    return ShowUtf8(utf8);
}

// One character of UTF-8 as the terminal shows it, with its code point.
std::string SendReport::ShowUtf8(const std::string& utf8) {
    const char32_t cp = first_code_point(utf8);
    // Printed raw, a control character would act on the terminal instead of showing, so its bytes
    // are given in hex.
    if (cp < 0x20)
        return "control character " +
               hex_bytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    if (!to_locale_) {
        // Opened at the first report: the locale's charset, as the terminal shows it.
        std::setlocale(LC_CTYPE, "");
        // nl_langinfo answers for the locale set just before; without setlocale it would describe
        // the "C" locale. A failure is kept as -1, so the opening is not tried again for each
        // character.
        to_locale_ = iconv_open(nl_langinfo(CODESET), "UTF-8");
    }
    if (to_locale_ != reinterpret_cast<void*>(-1)) {
        iconv_t cd = static_cast<iconv_t>(to_locale_);
        // The descriptor is shared by all reports; this puts it back in its initial state after an
        // earlier conversion that may have stopped halfway.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string in = utf8;
        char out[32];
        char* ip = in.data();
        char* op = out;
        std::size_t il = in.size(), ol = sizeof out;
        // The second call, without input, writes the sequence that returns a stateful charset to
        // its initial state. If either call fails, as for a character the locale lacks, the code
        // point alone is shown.
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1))
            return std::string(out, static_cast<std::size_t>(op - out)) + " (" + code + ")";
    }
    return code;
}

void SendReport::Sink(void* ctx, const unsigned char* bytes, const SendChar& c, std::size_t line,
                      std::size_t column, bool stood_in) {
    auto* self = static_cast<SendReport*>(ctx);
    if (stood_in) {
        // A stood-in character gets no line of its own, only a place in the total that Finish
        // writes.
        ++self->stood_in_;
        return;
    }
    self->Hold(line, column, self->Show(bytes, c.length), c.stand_in != nullptr);
}

void SendReport::Utf8Char(const unsigned char* utf8, std::size_t n, std::size_t line,
                          std::size_t column) {
    Hold(line, column, ShowUtf8(std::string(reinterpret_cast<const char*>(utf8), n)), false);
}

void SendReport::Hold(std::size_t line, std::size_t column, const std::string& shown,
                      bool stand_in) {
    // Both ways of reporting, Sink and Utf8Char, pass here, so this count covers them both and
    // decides the exit status.
    ++as_question_;
    char where[64];
    std::snprintf(where, sizeof where, "mavelo-conv: line %zu, column %zu: ", line, column);
    held_.push_back({line, column,
                     where + shown + " cannot be sent in ISO-2022-JP" +
                         (stand_in ? "" : " and has no agreed stand-in") + "; sent as '?'\n"});
}

void SendReport::Flush() {
    // The sort is stable, so reports for the same position stay in the order they came.
    std::stable_sort(held_.begin(), held_.end(), [](const Line& a, const Line& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (const Line& l : held_) std::fputs(l.text.c_str(), stderr);
    // Only the lines are dropped; the counts go on, so Finish still gives totals for the whole
    // text after earlier flushes.
    held_.clear();
}

void Utf8Unsendable::Feed(const unsigned char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char b = p[k];
        if (have_ > 0 && (b & 0xC0) == 0x80) {
            // seq_, have_ and need_ outlive the call, so a character split between two blocks is
            // completed by the next Feed.
            seq_[have_++] = b;
            if (have_ < need_) continue;
            // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four.
            char32_t cp = seq_[0] & (0x7F >> need_);
            for (std::size_t j = 1; j < need_; ++j) cp = cp << 6 | (seq_[j] & 0x3F);
            Char(cp);
            have_ = 0;
            continue;
        }
        have_ = 0;  // the text is checked as UTF-8 elsewhere: a broken sequence is dropped here
        if (b < 0x80) {
            seq_[0] = b;
            // Char reports need_ bytes of seq_, so a single byte has to set both as well.
            need_ = 1;
            Char(b);
        } else if (b >= 0xC2 && b <= 0xF4) {
            seq_[0] = b;
            have_ = 1;
            need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
    }
}

void Utf8Unsendable::Char(char32_t cp) {
    if (cp == '\n' || cp == '\r') {
        if (!(cp == '\n' && after_cr_)) ++line_;
        column_ = 1;
    } else {
        if (codec::encoded_length(cp) == 0) report_.Utf8Char(seq_, need_, line_, column_);
        ++column_;
    }
    after_cr_ = cp == '\r';
}

int SendReport::Finish() {
    Flush();
    if (as_question_)
        std::fprintf(stderr, "mavelo-conv: %s that ISO-2022-JP cannot carry sent as '?'\n",
                     plural(as_question_, "character", "characters").c_str());
    if (stood_in_)
        std::fprintf(stderr, "mavelo-conv: %s sent as %s\n",
                     plural(stood_in_, "character", "characters").c_str(),
                     stood_in_ == 1 ? "its stand-in" : "their stand-ins");
    return as_question_ ? 1 : 0;
}

StrictSend::StrictSend(bool fallback) {
    options_.fallback = fallback;
    options_.sink = SendReport::Sink;
    // The pointer leads into this object. It stays good because SendReport cannot be copied, and
    // so neither can StrictSend.
    options_.ctx = &report_;
}

std::string header_words(const std::string& sjis, const StrictOptions& o) {
    // An unfolded header: line breaks are blanks, those at the end go.
    std::string text;
    std::size_t end = sjis.size();
    while (end > 0 && (sjis[end - 1] == '\r' || sjis[end - 1] == '\n')) --end;
    for (std::size_t k = 0; k < end; ++k) {
        // Dropping the CR of a CR LF makes the pair one blank: "a\r\nb" becomes "a b".
        if (sjis[k] == '\r' && k + 1 < end && sjis[k + 1] == '\n') continue;
        text += sjis[k] == '\r' || sjis[k] == '\n' ? ' ' : sjis[k];
    }

    // Plain: printable ASCII whose words each fit on a folded line (a blank and the word).
    bool plain = text.find("=?") == std::string::npos;
    std::size_t word = 0;
    for (unsigned char b : text) {
        plain = plain && ((b >= 0x20 && b < 0x7F) || b == '\t');
        // The length since the last blank may reach 75, which with its blank fills a line of 76;
        // one more character makes the whole text go out encoded.
        word = b == ' ' || b == '\t' ? 0 : word + 1;
        plain = plain && word < kLineMax;
    }
    if (plain) return fold_ascii(text);

    WordBuilder words;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t column = 1;
    for (std::size_t n = text.size(); n > 0;) {
        SendChar c;
        read_send_char(p, n, false, c);
        if (c.kind != SendKind::Unsendable) {
            words.Add(c);
        } else {
            const bool stood_in = o.fallback && c.stand_in;
            // The line is 1 throughout, as the breaks were turned into blanks above.
            if (o.sink) o.sink(o.ctx, p, c, 1, column, stood_in);
            words.AddText(stood_in ? c.stand_in : "?");
        }
        // Kana advances by its bytes, so an item of two bytes counts as two columns; a two-byte
        // kanji counts as one.
        column += c.kind == SendKind::Kana ? c.length : 1;
        p += c.length;
        n -= c.length;
    }
    // The last word is still in the builder's payload and would be missing from the result without
    // this.
    words.Flush();
    return words.words();
}

int send_header(const std::string& sjis, StrictSend& send) {
    const std::string value = header_words(sjis, send.options()) + "\n";
    // fwrite may only fill the buffer, so an error such as a full disk can show up first in
    // fflush.
    if (std::fwrite(value.data(), 1, value.size(), stdout) != value.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "mavelo-conv: cannot write the result: %s\n", std::strerror(errno));
        return 2;
    }
    return send.Finish();
}

}  // namespace mavelo::cli
