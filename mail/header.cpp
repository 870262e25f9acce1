// Header decoding: GMime unfolds the value and decodes the B and Q payloads; the words are
// joined by charset and every charset decision goes through decide().
#include "header.h"

#include <gmime/gmime.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "text.h"

namespace mavelo::mail {
namespace {

struct Segment {
    bool word = false;
    std::string charset;  // encoded words: the label, lower case, without a language
    std::string bytes;    // encoded words: the decoded payload; text: the raw bytes
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string decode_payload(char encoding, std::string_view payload) {
    std::string out(payload.size() + 4, '\0');
    int state = 0;
    guint32 save = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n;
    if (encoding == 'B' || encoding == 'b') {
        n = g_mime_encoding_base64_decode_step(
            reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), o, &state,
            &save);
    } else {
        // Q is quoted-printable with '_' for a space.
        std::string q(payload);
        for (char& c : q)
            if (c == '_') c = ' ';
        n = g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(q.data()),
                                               q.size(), o, &state, &save);
    }
    out.resize(n);
    return out;
}

// The first place at or after a position where a pattern stands, for positions that never go
// back: each search goes on from where the last one ended, so a header of many unterminated
// words is searched once, not once per word.
class Ahead {
  public:
    Ahead(std::string_view text, bool (*at)(std::string_view, std::size_t))
        : text_(text), at_(at) {}
    std::size_t From(std::size_t pos) {
        if (!started_ || pos > found_) searched_ = found_ = Search(std::max(pos, searched_));
        started_ = true;
        return found_;
    }

  private:
    std::size_t Search(std::size_t k) const {
        for (; k < text_.size(); ++k)
            if (at_(text_, k)) return k;
        return std::string_view::npos;
    }
    std::string_view text_;
    bool (*at_)(std::string_view, std::size_t);
    bool started_ = false;
    std::size_t searched_ = 0;
    std::size_t found_ = 0;
};

bool close_at(std::string_view t, std::size_t k) {
    return t[k] == '?' && k + 1 < t.size() && t[k + 1] == '=';
}
bool space_at(std::string_view t, std::size_t k) {
    return is_space(t[k]);
}

// Parses "=?charset?E?payload?=" at text[at]; on success sets the segment and end. `close` and
// `space` find the next "?=" and the next blank; the positions asked of them only grow.
bool parse_word(std::string_view text, std::size_t at, Ahead& close_ahead, Ahead& space_ahead,
                Segment& seg, std::size_t& end) {
    if (text.compare(at, 2, "=?") != 0) return false;
    const std::size_t q1 = text.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 2 >= text.size()) return false;
    const char enc = text[q1 + 1];
    if (text[q1 + 2] != '?' || !(enc == 'B' || enc == 'b' || enc == 'Q' || enc == 'q'))
        return false;
    const std::size_t close = close_ahead.From(q1 + 3);
    if (close == std::string_view::npos) return false;
    const std::string_view charset = text.substr(at + 2, q1 - at - 2);
    const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
    for (char c : charset)
        if (is_space(c)) return false;
    if (space_ahead.From(q1 + 3) < close) return false;
    seg.word = true;
    seg.charset = lower(std::string(charset.substr(0, charset.find('*'))));
    seg.bytes = decode_payload(enc, payload);
    end = close + 2;
    return true;
}

std::vector<Segment> split(std::string_view text) {
    std::vector<Segment> out;
    std::size_t raw = 0;  // where the text since the last word starts
    std::size_t k = 0;
    Ahead close(text, close_at), space(text, space_at);
    while (k < text.size()) {
        Segment w;
        std::size_t end;
        if (text[k] == '=' && parse_word(text, k, close, space, w, end)) {
            // White space between two encoded words is not part of the text.
            const std::string_view between = text.substr(raw, k - raw);
            bool only_space = !out.empty() && out.back().word;
            for (char c : between) only_space = only_space && is_space(c);
            if (!between.empty() && !only_space) out.push_back({false, {}, std::string(between)});
            out.push_back(std::move(w));
            k = raw = end;
        } else {
            ++k;
        }
    }
    if (raw < text.size()) out.push_back({false, {}, std::string(text.substr(raw))});
    return out;
}

// True when one of the words segs[k..e-2] ends in a two-byte run of the JIS bytes the words
// make together (`joined`): the next word must continue it. One walk over the joined bytes,
// stopping at each word's end; an escape sequence counts once it is whole before that end.
bool state_spans_words(const std::vector<Segment>& segs, std::size_t k, std::size_t e,
                       std::string_view joined, const std::string& esc) {
    bool shifted = false;
    const auto* p = reinterpret_cast<const unsigned char*>(joined.data());
    const auto* prefix = reinterpret_cast<const unsigned char*>(esc.data());
    std::size_t at = 0, end = 0;
    for (std::size_t w = k; w + 1 < e; ++w) {
        end += segs[w].bytes.size();
        for (; at + esc.size() + 2 <= end; ++at) {
            // Only shift-ins and shift-outs move the state; (I is passed over.
            const Designation d = designation_at(p + at, end - at, prefix, esc.size(), false);
            if (d == Designation::TwoByte) shifted = true;
            if (d == Designation::OneByte) shifted = false;
        }
        if (shifted) return true;
    }
    return false;
}

void add_charset(HeaderText& h, const std::string& name) {
    if (("," + h.charsets + ",").find("," + name + ",") != std::string::npos) return;
    if (!h.charsets.empty()) h.charsets += ",";
    h.charsets += name;
}

void add_why(HeaderText& h, const std::string& why) {
    if (h.why.find(why) != std::string::npos) return;
    if (!h.why.empty()) h.why += "; ";
    h.why += why;
}

// Fields with more encoded-word starts than this are tamed: below it GMime's decoding takes
// no time worth the copy.
constexpr std::size_t kTameAbove = 64;

}  // namespace

std::string tame_header_words(std::string_view text, bool mbox) {
    std::string out;
    if (text.find("=?") == std::string_view::npos) return out;
    bool header = !mbox;
    std::size_t field = std::string_view::npos;  // where the field being read starts
    bool content = false;
    // Tames the field that runs from `field` to `end` when it holds many "=?".
    auto finish = [&](std::size_t end) {
        if (field == std::string_view::npos || content) return;
        const std::string_view f = text.substr(field, end - field);
        std::size_t n = 0;
        for (std::size_t k = f.find("=?"); k != std::string_view::npos; k = f.find("=?", k + 2))
            ++n;
        if (n <= kTameAbove) return;
        if (out.empty()) out.assign(text);
        for (std::size_t k = f.find("=?"); k != std::string_view::npos; k = f.find("=?", k + 2))
            out[field + k + 1] = '_';
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        if (!header) {
            header = mbox && line.compare(0, 5, "From ") == 0;
        } else if (line == "\n" || line == "\r\n") {
            finish(at);
            field = std::string_view::npos;
            header = false;
        } else if (line[0] != ' ' && line[0] != '\t') {
            finish(at);
            field = at;
            content = line.size() >= 8 && g_ascii_strncasecmp(line.data(), "Content-", 8) == 0;
        }
        at = end;
    }
    if (header) finish(text.size());
    return out;
}

std::size_t longest_field(std::string_view bytes, std::size_t at) {
    std::size_t longest = 0, field = 0;
    while (at < bytes.size()) {
        const std::size_t eol = bytes.find('\n', at);
        const std::size_t end = eol == std::string_view::npos ? bytes.size() : eol + 1;
        const std::string_view line = bytes.substr(at, end - at);
        if (line == "\n" || line == "\r\n") break;
        field = line[0] == ' ' || line[0] == '\t' ? field + line.size() : line.size();
        longest = std::max(longest, field);
        at = end;
    }
    return longest;
}

HeaderText decode_header(std::string_view raw) {
    HeaderText h;
    // GMime's unfolding reads up to a NUL; a copy only when the value holds one.
    std::string value;
    if (raw.find('\0') != std::string_view::npos) value.assign(raw.substr(0, raw.find('\0')));
    std::unique_ptr<char, decltype(&g_free)> unfolded(
        g_mime_utils_header_unfold(value.empty() ? std::string(raw).c_str() : value.c_str()),
        &g_free);
    std::string().swap(value);
    const std::vector<Segment> segs = split(unfolded ? unfolded.get() : "");
    unfolded.reset();

    for (std::size_t k = 0; k < segs.size();) {
        const Segment& s = segs[k];
        if (!s.word) {
            // Plain ASCII with no '$' and no ESC holds no JIS: taken as it is, without a look.
            bool plain = true;
            for (unsigned char c : s.bytes) plain = plain && c < 0x80 && c != '$' && c != 0x1B;
            if (plain) {
                h.utf8 += s.bytes;
                ++k;
                continue;
            }
            // Raw text: detection looks at each blank-separated piece as a line of its own.
            std::string probe = s.bytes;
            for (char& c : probe)
                if (c == ' ' || c == '\t') c = '\n';
            Decision d = decide(probe, "");
            if (d.charset == Charset::Ascii) {
                h.utf8 += s.bytes;
            } else if (d.charset == Charset::Utf8) {
                h.utf8 += s.bytes;  // UTF-8 headers are valid as they are
                add_charset(h, "UTF-8");
            } else if (is_japanese(d.charset)) {
                std::string text;
                std::size_t lost = 0;
                if (!to_utf8(s.bytes, d, "", text, &lost)) {
                    // Extensions of ISO-2022-JP that no one charset reads.
                    h.utf8 += valid_utf8(s.bytes);
                    h.left = "escape sequences that one decoding cannot read";
                    ++k;
                    continue;
                }
                h.utf8 += text;
                h.japanese = h.repair = true;
                h.escapes_repaired += d.escapes_repaired;
                h.unconvertible += lost;
                add_charset(h, charset_name(d.charset, ""));
                add_why(h, d.charset == Charset::Jis && d.escapes_repaired
                               ? "raw JIS with damaged escapes"
                               : "raw " + charset_name(d.charset, "") + " bytes");
            } else {
                h.utf8 += valid_utf8(s.bytes);
            }
            ++k;
            continue;
        }
        // A run of encoded words of one charset, joined.
        std::size_t e = k;
        std::string bytes;
        while (e < segs.size() && segs[e].word && segs[e].charset == s.charset) {
            bytes += segs[e].bytes;
            ++e;
        }
        Decision d = decide(bytes, s.charset);
        const bool spans =
            d.charset == Charset::Jis && state_spans_words(segs, k, e, bytes, d.prefix);
        std::string text;
        std::size_t lost = 0;
        if (!to_utf8(bytes, d, s.charset, text, &lost)) {
            // A charset iconv does not know: the words stay as they were.
            h.utf8 += valid_utf8(bytes);
            add_charset(h, s.charset);
            k = e;
            continue;
        }
        h.utf8 += text;
        h.unconvertible += lost;
        add_charset(h, charset_name(d.charset, s.charset));
        if (is_japanese(d.charset)) {
            h.japanese = true;
            h.escapes_repaired += d.escapes_repaired;
            if (d.escapes_repaired) add_why(h, "damaged escapes in encoded words");
            if (spans) add_why(h, "JIS state spans encoded words");
        }
        if (!d.label_agrees && d.charset != Charset::Ascii)
            add_why(h, "encoded words labelled " + s.charset + " hold " +
                           charset_name(d.charset, s.charset));
        if (d.escapes_repaired || spans || (!d.label_agrees && d.charset != Charset::Ascii))
            h.repair = true;
        k = e;
    }
    // Escape sequences that the decoding did not read (an intact ESC beside '?'-damaged ones, a
    // charset the engine has no table for) would go into the rewritten field as they are.
    // Nor may the decoded value still read as JIS (intact escapes decoded, '?'-damaged ones
    // beside them not): a second run would decode it again.
    auto reads_as_jis = [](std::string text) {
        // The ASCII stretches between blanks and decoded characters, as GMime leaves them raw.
        for (char& c : text)
            if (c == ' ' || c == '\t' || (c & 0x80)) c = '\n';
        return decide(text, "").charset == Charset::Jis;
    };
    if (!h.left.empty() || (h.repair && h.utf8.find('\x1b') != std::string::npos) ||
        (h.repair && h.japanese && reads_as_jis(h.utf8))) {
        h.repair = false;
        h.left = "escape sequences that one decoding cannot read";
    } else if (h.repair && h.utf8.find('\0') != std::string::npos) {
        // A NUL (decoded, or made from bytes in a JIS run) cannot stand in a header field.
        h.repair = false;
        h.left = "a NUL byte once decoded";
    }
    return h;
}

}  // namespace mavelo::mail
