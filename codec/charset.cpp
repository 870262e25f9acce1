// What a text's bytes are (ISO-2022-JP, Shift-JIS, EUC-JP, UTF-8), decided from the bytes with
// a label as a hint, for the mail layer and the window alike; and the conversion to Shift-JIS.
#include "codec/charset.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cp932.h"
#include "codec/iconv.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"

namespace mavelo::codec {
namespace {

constexpr unsigned char kESC = 0x1B;

// True when the label is one of the names, in any case (ASCII only, whatever the locale).
bool label_is(std::string_view label, std::initializer_list<std::string_view> names) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::string_view n : names)
        if (std::equal(label.begin(), label.end(), n.begin(), n.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return true;
    return false;
}

bool valid_utf8(std::string_view b) {
    Utf8Check check;
    return check.feed(reinterpret_cast<const unsigned char*>(b.data()), b.size()) &&
           check.finish();
}

bool is_jis_label(std::string_view l) {
    return label_is(l, {"iso-2022-jp", "iso-2022-jp-1", "iso-2022-jp-2", "iso-2022-jp-3",
                        "csiso2022jp", "jis", "x-jis"});
}
bool is_sjis_label(std::string_view l) {
    return label_is(l,
                    {"shift_jis", "shift-jis", "sjis", "x-sjis", "cp932", "windows-31j", "ms_kanji",
                     "csshiftjis", "x-ms-cp932", "ms932", "ibm932", "ibm-932", "csibm932"});
}
bool is_euc_label(std::string_view l) {
    return label_is(l, {"euc-jp", "x-euc-jp", "eucjp", "cseucpkdfmtjapanese", "ujis"});
}
bool is_utf8_label(std::string_view l) {
    return label_is(l, {"utf-8", "utf8"});
}
bool is_ascii_label(std::string_view l) {
    return l.empty() || label_is(l, {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us"});
}


bool all_7bit(std::string_view b) {
    for (unsigned char c : b)
        if (c & 0x80) return false;
    return true;
}

// Every byte is ASCII or part of a valid EUC-JP character (JIS X 0208, half-width katakana,
// JIS X 0212); at least one two-byte character.
bool valid_euc(std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = b.size();
    bool pairs = false;
    for (std::size_t k = 0; k < n;) {
        const unsigned c = p[k];
        if (c < 0x80) {
            ++k;
        } else if (c >= 0xA1 && c <= 0xFE) {
            if (k + 1 >= n || p[k + 1] < 0xA1 || p[k + 1] > 0xFE) return false;
            pairs = true;
            k += 2;
        } else if (c == 0x8E) {
            if (k + 1 >= n || p[k + 1] < 0xA1 || p[k + 1] > 0xDF) return false;
            k += 2;
        } else if (c == 0x8F) {
            if (k + 2 >= n || p[k + 1] < 0xA1 || p[k + 1] > 0xFE || p[k + 2] < 0xA1 ||
                p[k + 2] > 0xFE)
                return false;
            k += 3;
        } else {
            return false;
        }
    }
    return pairs;
}

// Pairs that tell of Shift-JIS: none in the user-defined area (lead bytes 0xF0 to 0xF9, no
// standard character), and more than one pair, or half-width katakana beside it (a lone pair is
// as likely a Latin-1 letter and the byte after it: "Fr\xf6sche", "caf\xe9s").
bool sjis_evidence(std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t pairs = 0, kana = 0;
    for (std::size_t k = 0; k < b.size();) {
        const unsigned c = p[k];
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            if (c >= 0xF0 && c <= 0xF9) return false;
            ++pairs;
            k += 2;
        } else {
            kana += c >= 0xA1 && c <= 0xDF;
            ++k;
        }
    }
    return pairs != 1 || kana > 0;
}

// Every byte decodes to a CP932 character (no placeholder), and the pairs are evidence.
bool valid_sjis(std::string_view b) {
    if (!sjis_evidence(b)) return false;
    const std::u16string u = codec::to_utf16(b, codec::LineEnds::Keep);
    for (char16_t c : u)
        if (is_placeholder(c)) return false;
    return true;
}

// Escape sequences in front of which the prefix stands, when the prefix is not ESC.
std::size_t count_substituted(std::string_view b, const std::string& prefix) {
    if (prefix == "\x1b") return 0;
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data());
    const auto* esc = reinterpret_cast<const unsigned char*>(prefix.data());
    const std::size_t len = prefix.size();
    const bool kana = prefix_designates_kana(esc, len);
    for (std::size_t k = 0; k + len + 2 <= b.size();) {
        if (designation_at(p + k, b.size() - k, esc, len, kana) != Designation::None) {
            ++n;
            k += len + 2;
        } else {
            ++k;
        }
    }
    return n;
}

// The iconv name for JIS text with intact ESC whose designations go past the engine's
// (ESC $ B, $ @, ( B, ( J, ( H, ( I); "" when there are none, "?" when no one name reads them
// all.
std::string extended_jis(std::string_view b) {
    bool jp2 = false, jp3 = false, other = false;
    for (std::size_t k = b.find('\x1b'); k != std::string_view::npos; k = b.find('\x1b', k + 1)) {
        const std::string_view seq = b.substr(k + 1, 3);
        auto is = [&](std::string_view s) { return seq.compare(0, s.size(), s) == 0; };
        // The engine's own designations, (I among them after ESC.
        if (seq.size() >= 2 &&
            designation(static_cast<unsigned char>(seq[0]), static_cast<unsigned char>(seq[1]),
                        true) != Designation::None)
            continue;
        if (is("$A") || is("$(C") || is("$(D") || is(".A") || is(".F") || is("N"))
            jp2 = true;
        else if (is("$(O") || is("$(P") || is("$(Q"))
            jp3 = true;
        else
            other = true;
    }
    if (!jp2 && !jp3) return "";  // other escape sequences are no extension's
    if (other || (jp2 && jp3)) return "?";
    return jp2 ? "ISO-2022-JP-2" : "ISO-2022-JP-3";
}

// Runs the engine's detection over the bytes, block after block through a buffer that holds the
// NUL the detection wants after each (it reads the text's own NUL bytes as line ends).
Decision detect_jis(std::string_view bytes) {
    Decision d;
    // Blocks of 64 KiB, or the whole of a shorter text.
    const std::size_t step = std::min<std::size_t>(1 << 16, bytes.size());
    std::vector<unsigned char> block(step + 1);
    unsigned char escstr[kEscMax + 1] = {};
    DetectState st;
    int status = DET_EOF;
    for (std::size_t at = 0; at < bytes.size() && status != DET_FOUND; at += step) {
        const std::size_t n = std::min(step, bytes.size() - at);
        std::memcpy(block.data(), bytes.data() + at, n);
        block[n] = 0;
        status = detect_text_block(st, escstr, block.data(), n);
    }
    if (status != DET_FOUND) status = detect_finish(st, escstr);
    d.detection = status;
    if (!detect_found(d.detection)) {
        d.charset = Charset::Ascii;
        return d;
    }
    d.charset = Charset::Jis;
    d.prefix = reinterpret_cast<const char*>(escstr);
    d.escapes_repaired = count_substituted(bytes, d.prefix);
    return d;
}

}  // namespace

bool is_japanese_label(std::string_view label) {
    return is_jis_label(label) || is_sjis_label(label) || is_euc_label(label);
}

std::string iconv_name(std::string_view label) {
    if (label_is(label, {"ks_c_5601-1987", "ks_c_5601_1987", "ks_c_5601", "ksc5601", "ksc_5601",
                         "ks_x_1001", "ksx1001"}))
        return "CP949";
    return std::string(label);
}

Decision decide(std::string_view bytes, std::string_view label) {
    // A label of another charset that iconv knows (or knows by another name) is believed unless
    // the bytes are JIS: Korean EUC-KR bytes are valid EUC-JP too. A name that names no charset
    // tells nothing.
    const bool other_label = !is_japanese_label(label) && !is_ascii_label(label) &&
                             !is_utf8_label(label) && iconv_knows(iconv_name(label));
    Decision d;
    if (all_7bit(bytes)) {
        d = detect_jis(bytes);
        if (d.charset == Charset::Ascii && !extended_jis(bytes).empty()) {
            // Runs of ISO-2022-JP's extensions alone, with no JIS X 0208 run to detect.
            d.charset = Charset::Jis;
            d.detection = DET_FOUND;
            d.prefix = "\x1b";
        }
        if (d.charset == Charset::Ascii && other_label) d.charset = Charset::Labelled;
    } else if (valid_utf8(bytes)) {
        d.charset = Charset::Utf8;
    } else if (Decision jis = detect_jis(bytes); jis.charset == Charset::Jis) {
        // JIS, intact or damaged, with 8-bit bytes among it: detection confirms escape
        // sequences, which no Shift-JIS or EUC-JP text holds. The decoder keeps the 8-bit bytes
        // outside its two-byte runs as they are.
        d = std::move(jis);
    } else if (other_label) {
        d.charset = Charset::Labelled;
    } else {
        const bool euc = valid_euc(bytes);
        const bool sjis = valid_sjis(bytes);
        if (euc && sjis)
            d.charset = is_sjis_label(label) ? Charset::Sjis : Charset::EucJp;
        else if (euc)
            d.charset = Charset::EucJp;
        else if (sjis)
            d.charset = Charset::Sjis;
        else if (is_sjis_label(label))
            d.charset = Charset::Sjis;  // damaged Shift-JIS: stray bytes become placeholders
        else if (is_euc_label(label))
            d.charset = Charset::EucJp;
        else
            d.charset = Charset::Unknown;
    }
    d.has_nul = bytes.find('\0') != std::string_view::npos;
    if (d.charset == Charset::Jis && d.prefix == "\x1b") d.extended = extended_jis(bytes);
    switch (d.charset) {
        case Charset::Ascii:
            d.label_agrees =
                is_ascii_label(label) || is_utf8_label(label) || is_japanese_label(label);
            break;
        case Charset::Jis:
            d.label_agrees = is_jis_label(label);
            break;
        case Charset::Sjis:
            d.label_agrees = is_sjis_label(label);
            break;
        case Charset::EucJp:
            d.label_agrees = is_euc_label(label);
            break;
        case Charset::Utf8:
            d.label_agrees = is_utf8_label(label);
            break;
        case Charset::Labelled:
            d.label_agrees = true;
            break;
        case Charset::Unknown:
            d.label_agrees = false;
            break;
    }
    return d;
}

namespace {

// Decodes ISO-2022-JP block after block through a buffer that holds the NUL the block form wants
// after each (the text's own NUL bytes are bytes of it); the bytes a block leaves unread go in
// front of the next. Each block's Shift-JIS goes to put(bytes, n).
template <class Put>
void jis_blocks(std::string_view bytes, const Decision& d, Put put) {
    unsigned char escstr[kEscMax + 1] = {};
    std::memcpy(escstr, d.prefix.data(), std::min<std::size_t>(d.prefix.size(), kEscMax));
    decoding_prefix(d.detection, escstr);
    // Blocks of 64 KiB, or the whole of a shorter text.
    const std::size_t step = std::min<std::size_t>(1 << 16, bytes.size());
    std::vector<unsigned char> block(step + kEscMax + 3);
    std::vector<unsigned char> out(step + kEscMax + 3);
    Jis2SjisState st;
    std::size_t carry = 0;
    for (std::size_t at = 0;;) {
        const std::size_t take = std::min(step, bytes.size() - at);
        if (take) std::memcpy(block.data() + carry, bytes.data() + at, take);
        at += take;
        const std::size_t n = carry + take;
        const bool last = at == bytes.size();
        block[n] = 0;
        std::size_t written = 0;
        const std::size_t used =
            jis2sjis_block(st, escstr, block.data(), n, last, out.data(), written);
        put(out.data(), written);
        if (last) return;
        carry = n - used;
        std::memmove(block.data(), block.data() + used, carry);
    }
}

}  // namespace

std::string jis_to_utf8(std::string_view bytes, const Decision& d) {
    SjisToUtf8 c;
    std::string out;
    out.reserve(SjisToUtf8::room(bytes.size()) + SjisToUtf8::room(0));  // touches no page
    jis_blocks(bytes, d, [&](const unsigned char* p, std::size_t n) { c.feed(p, n, out); });
    c.finish(out);
    return out;
}

std::string to_sjis(std::string_view bytes, const Decision& d, std::size_t* unconvertible) {
    if (unconvertible) *unconvertible = 0;
    if (d.charset == Charset::Jis) {
        std::string out;
        out.reserve(jis2sjis_output_room(bytes.size()));  // touches no page
        jis_blocks(bytes, d, [&](const unsigned char* p, std::size_t n) {
            out.append(reinterpret_cast<const char*>(p), n);
        });
        return out;
    }
    if (d.charset != Charset::EucJp) return std::string(bytes);
    // EUC-JP: each JIS X 0208 pair is the JIS pair with its high bits set.
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t k = 0; k < n;) {
        const unsigned c = p[k];
        if (c >= 0xA1 && c <= 0xFE && k + 1 < n && p[k + 1] >= 0xA1 && p[k + 1] <= 0xFE) {
            auto p1 = static_cast<std::int16_t>(c & 0x7F);
            auto p2 = static_cast<std::int16_t>(p[k + 1] & 0x7F);
            jis2sjis(&p1, &p2);
            out.push_back(static_cast<char>(p1));
            out.push_back(static_cast<char>(p2));
            k += 2;
        } else if (c == 0x8E && k + 1 < n && p[k + 1] >= 0xA1 && p[k + 1] <= 0xDF) {
            out.push_back(static_cast<char>(p[k + 1]));  // half-width katakana: the same byte
            k += 2;
        } else if (c == 0x8F && k + 2 < n) {
            out.push_back('?');  // JIS X 0212: not in CP932
            if (unconvertible) ++*unconvertible;
            k += 3;
        } else {
            out.push_back(static_cast<char>(c));
            ++k;
        }
    }
    return out;
}

FileDecision decide_file(std::string_view bytes) {
    FileDecision f;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        const std::string_view rest = bytes.substr(3);
        Decision d = decide(rest, "Shift_JIS");
        if (d.charset == Charset::Utf8 || d.charset == Charset::Ascii) {
            d.charset = Charset::Utf8;
            f.decision = std::move(d);
            f.bom = true;
        }
    }
    if (!f.bom) f.decision = decide(bytes, "Shift_JIS");
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end != std::string_view::npos)
        f.line_ends = bytes[end] == '\n'                                 ? LineEnd::Lf
                      : end + 1 < bytes.size() && bytes[end + 1] == '\n' ? LineEnd::CrLf
                                                                         : LineEnd::Cr;
    return f;
}

}  // namespace mavelo::codec
