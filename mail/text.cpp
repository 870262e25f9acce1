// Charset decisions from the bytes, and conversion through the engine and the codec.
#include "text.h"

#include <glib.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/cp932.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"

namespace mavelo::mail {
namespace {

constexpr unsigned char kESC = 0x1B;

// True when the label is one of the names, in any case.
bool label_is(std::string_view label, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (label.size() == std::strlen(n) &&
            g_ascii_strncasecmp(label.data(), n, label.size()) == 0)
            return true;
    return false;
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

// The name iconv knows a charset by: glibc lacks a few labels that mail clients write, such as
// Outlook's ks_c_5601-1987 for Korean (Windows code page 949).
std::string iconv_name(std::string_view label) {
    if (label_is(label, {"ks_c_5601-1987", "ks_c_5601_1987", "ks_c_5601", "ksc5601", "ksc_5601",
                         "ks_x_1001", "ksx1001"}))
        return "CP949";
    return std::string(label);
}

// True when iconv can read text in the charset the label names.
bool iconv_knows(std::string_view label) {
    const iconv_t cd = iconv_open("UTF-8", iconv_name(label).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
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
        if (c >= codec::kPlaceholderBase && c < codec::kPlaceholderBase + 0x100) return false;
    return true;
}

std::size_t count_placeholders(std::string_view utf8) {
    // U+EF00..U+EFFF in UTF-8: EE BC 80 .. EE BF BF.
    std::size_t n = 0;
    for (std::size_t k = 0; k + 2 < utf8.size(); ++k)
        if (static_cast<unsigned char>(utf8[k]) == 0xEE &&
            (static_cast<unsigned char>(utf8[k + 1]) & 0xFC) == 0xBC)
            ++n;
    return n;
}

// Escape sequences in front of which the prefix stands, when the prefix is not ESC.
std::size_t count_substituted(std::string_view b, const std::string& prefix) {
    if (prefix == "\x1b") return 0;
    std::size_t n = 0;
    const std::size_t len = prefix.size();
    for (std::size_t k = 0; k + len + 2 <= b.size();) {
        if (b.compare(k, len, prefix) == 0) {
            const char a = b[k + len], c = b[k + len + 1];
            if ((a == '$' && (c == 'B' || c == '@')) ||
                (a == '(' && (c == 'B' || c == 'J' || c == 'H' || c == 'I'))) {
                ++n;
                k += len + 2;
                continue;
            }
        }
        ++k;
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
        if (is("$B") || is("$@") || is("(B") || is("(J") || is("(H") || is("(I")) continue;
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

// Converts the bytes from the charset iconv knows as `from` to UTF-8; false when iconv does not
// know it or cannot read every byte.
bool iconv_utf8(std::string_view bytes, const std::string& from, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* o = out.data();
    std::size_t o_left = out.size();
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    if (r != static_cast<std::size_t>(-1)) r = iconv(cd, nullptr, nullptr, &o, &o_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || in_left != 0) {
        out.clear();
        return false;
    }
    out.resize(out.size() - o_left);
    return true;
}

// Runs the engine's detection over the bytes. Detection reads up to a NUL: it looks at a copy
// whose NUL bytes end lines instead.
Decision detect_jis(std::string_view bytes) {
    Decision d;
    std::string text(bytes);
    std::replace(text.begin(), text.end(), '\0', '\n');
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(text.c_str());
    d.detection = detect_escape(&t);
    if (!detect_found(d.detection)) {
        d.charset = Charset::Ascii;
        return d;
    }
    d.charset = Charset::Jis;
    d.prefix = reinterpret_cast<const char*>(t.escstr);
    d.escapes_repaired = count_substituted(text, d.prefix);
    return d;
}

}  // namespace

bool is_japanese_label(std::string_view label) {
    return is_jis_label(label) || is_sjis_label(label) || is_euc_label(label);
}

std::string charset_name(Charset c, std::string_view label) {
    switch (c) {
        case Charset::Ascii:
            return "US-ASCII";
        case Charset::Jis:
            return "ISO-2022-JP";
        case Charset::Sjis:
            return "Shift_JIS";
        case Charset::EucJp:
            return "EUC-JP";
        case Charset::Utf8:
            return "UTF-8";
        case Charset::Labelled:
            return std::string(label);
        case Charset::Unknown:
            break;
    }
    return "unknown";
}

Decision decide(std::string_view bytes, std::string_view label) {
    // A label of another charset that iconv knows (or knows by another name) is believed unless
    // the bytes are JIS: Korean EUC-KR bytes are valid EUC-JP too. A name that names no charset
    // tells nothing.
    const bool other_label = !is_japanese_label(label) && !is_ascii_label(label) &&
                             !is_utf8_label(label) && iconv_knows(label);
    Decision d;
    if (all_7bit(bytes)) {
        d = detect_jis(bytes);
        if (d.charset == Charset::Ascii) {
            // Runs of ISO-2022-JP's extensions alone, with no JIS X 0208 run to detect.
            std::string extended = extended_jis(bytes);
            if (!extended.empty()) {
                d.charset = Charset::Jis;
                d.detection = DET_FOUND;
                d.prefix = "\x1b";
            }
        }
        if (d.charset == Charset::Ascii && other_label) d.charset = Charset::Labelled;
    } else if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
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

std::string to_sjis(std::string_view bytes, const Decision& d, std::size_t* unconvertible) {
    if (unconvertible) *unconvertible = 0;
    if (d.charset == Charset::Jis) {
        // Detection that found nothing leaves the prefix empty; decoding then uses ESC.
        const std::string prefix = detect_found(d.detection) ? d.prefix : std::string("\x1b");
        // The engine's texts end at NUL: the pieces between NUL bytes are decoded one by one
        // and the NUL bytes kept between them.
        std::string out;
        for (std::size_t from = 0;;) {
            const std::size_t nul = std::min(bytes.find('\0', from), bytes.size());
            const std::string piece(bytes.substr(from, nul - from));
            std::string room(jis2sjis_output_room(piece.size()), '\0');
            LargeText t{};
            std::memcpy(t.escstr, prefix.data(), prefix.size());
            t.ist = reinterpret_cast<const unsigned char*>(piece.c_str());
            t.ost = reinterpret_cast<unsigned char*>(room.data());
            ConvertJIS2SJIS(&t);
            if (from == 0 && nul >= bytes.size()) {
                room.resize(t.j);  // one piece: its room is the result
                return room;
            }
            out.append(room.data(), t.j);
            if (nul >= bytes.size()) break;
            out.push_back('\0');
            from = nul + 1;
        }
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

std::string sjis_to_utf8(std::string_view sjis, std::size_t* unconvertible) {
    std::string out = codec::to_utf8(sjis);
    if (unconvertible) *unconvertible = count_placeholders(out);
    return out;
}

bool to_utf8(std::string_view bytes, const Decision& d, std::string_view label, std::string& out,
             std::size_t* unconvertible) {
    out.clear();
    if (unconvertible) *unconvertible = 0;
    switch (d.charset) {
        case Charset::Ascii:
        case Charset::Utf8:
            out.assign(bytes);
            return true;
        case Charset::Jis:
            if (!d.extended.empty()) return iconv_utf8(bytes, d.extended, out);
            [[fallthrough]];
        case Charset::Sjis:
        case Charset::EucJp: {
            std::size_t euc_lost = 0, placeholders = 0;
            out = sjis_to_utf8(to_sjis(bytes, d, &euc_lost), &placeholders);
            if (unconvertible) *unconvertible = euc_lost + placeholders;
            return true;
        }
        case Charset::Labelled:
        case Charset::Unknown:
            break;
    }
    if (label.empty()) return false;
    return iconv_utf8(bytes, iconv_name(label), out);
}

std::string decided_name(const Decision& d, std::string_view label) {
    return d.extended.empty() || d.extended == "?" ? charset_name(d.charset, label) : d.extended;
}

std::string valid_utf8(std::string_view bytes) {
    gchar* v = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string r(v);
    g_free(v);
    return r;
}

std::string detection_report(const Decision& d) {
    char msg[kReportSize];
    unsigned char esc[kEscMax + 1] = {};
    std::memcpy(esc, d.prefix.data(), std::min<std::size_t>(d.prefix.size(), kEscMax));
    // One line: the second look's line is the window's and the filter's.
    report_text(detect_found(d.detection) ? DET_FOUND : DET_EOF, esc, msg);
    return msg;
}

}  // namespace mavelo::mail
