// Attachments' names: parameters parsed with the bytes Japanese mail puts in them in mind, their
// values decoded by the header decoding, and written as RFC 2231 or RFC 2047 UTF-8.
#include "filename.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace mavelo::mail {
namespace {

bool lws(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool sjis_lead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

// Steps over an escape sequence at v[k], noting whether it opens or closes a two-byte run.
bool escape_at(std::string_view v, std::size_t k, bool& jis) {
    if (static_cast<unsigned char>(v[k]) != 0x1B || k + 2 >= v.size()) return false;
    if (v[k + 1] == '$' && (v[k + 2] == 'B' || v[k + 2] == '@')) jis = true;
    if (v[k + 1] == '(') jis = false;
    return true;
}

// A quoted value from just past its opening quote; returns where it ends (past the quote).
std::size_t read_quoted(std::string_view v, std::size_t k, std::string& value) {
    const std::size_t n = v.size();
    bool jis = false;
    while (k < n) {
        const auto c = static_cast<unsigned char>(v[k]);
        if (escape_at(v, k, jis)) {
            value.append(v.substr(k, 3));
            k += 3;
        } else if (c == '\r' || c == '\n') {
            ++k;  // a fold: the line end goes, the blank after it stays
        } else if (jis) {
            value.push_back(static_cast<char>(c));
            ++k;
        } else if (sjis_lead(c) && k + 1 < n) {
            value.append(v.substr(k, 2));
            k += 2;
        } else if (c == '\\' && k + 1 < n && (v[k + 1] == '"' || v[k + 1] == '\\')) {
            // A quoted pair; other backslashes stay, as writers of raw names leave them (a
            // JIS pair whose escapes were damaged, a Windows path).
            value.push_back(v[k + 1]);
            k += 2;
        } else {
            if (c == '"') {
                std::size_t p = k + 1;
                while (p < n && lws(v[p])) ++p;
                if (p >= n || v[p] == ';') return k + 1;
            }
            value.push_back(static_cast<char>(c));  // a quote inside the name, unescaped
            ++k;
        }
    }
    return n;
}

// An unquoted value: up to a ';' outside a JIS two-byte run, without the blanks after it;
// returns where it ends.
std::size_t read_token(std::string_view v, std::size_t k, std::string& value) {
    bool jis = false;
    const std::size_t start = k;
    std::size_t end = k;
    while (k < v.size() && (jis || v[k] != ';')) {
        k += escape_at(v, k, jis) ? 3 : 1;
        if (jis || !lws(v[k - 1])) end = k;
    }
    for (char c : v.substr(start, end - start))
        if (c != '\r' && c != '\n') value.push_back(c);
    return end;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '%' && k + 2 < s.size() && g_ascii_isxdigit(s[k + 1]) &&
            g_ascii_isxdigit(s[k + 2])) {
            out.push_back(static_cast<char>(g_ascii_xdigit_value(s[k + 1]) * 16 +
                                            g_ascii_xdigit_value(s[k + 2])));
            k += 2;
        } else {
            out.push_back(s[k]);
        }
    }
    return out;
}

// Bytes in a charset as the one encoded word the header decoding reads them from.
std::string as_word(const std::string& charset, const std::string& bytes) {
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string word = "=?" + charset + "?B?" + b64 + "?=";
    g_free(b64);
    return word;
}

bool has_8bit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

// The pieces of a UTF-8 text, cut between characters, each costing at most `most` (the cost of
// a byte as `cost` gives it).
std::vector<std::string> pieces(const std::string& utf8, std::size_t most,
                                std::size_t (*cost)(unsigned char)) {
    std::vector<std::string> out(1);
    std::size_t used = 0;
    for (std::size_t k = 0; k < utf8.size();) {
        std::size_t len = 1;
        while (k + len < utf8.size() && (static_cast<unsigned char>(utf8[k + len]) & 0xC0) == 0x80)
            ++len;
        std::size_t c = 0;
        for (std::size_t p = k; p < k + len; ++p) c += cost(static_cast<unsigned char>(utf8[p]));
        if (used + c > most && !out.back().empty()) {
            out.emplace_back();
            used = 0;
        }
        out.back().append(utf8, k, len);
        used += c;
        k += len;
    }
    return out;
}

bool attribute_char(unsigned char c) {
    return g_ascii_isalnum(c) ||
           (c != 0 && std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos);
}

std::string percent_encode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (attribute_char(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The parameter's text after its ';', in GMime's folded form (each line after a tab).
std::string format_parameter(std::string_view attribute, const std::string& utf8, bool as_rfc2047) {
    const std::string attr(attribute);
    if (as_rfc2047) {
        // Words of at most 75 characters, the first line with the attribute within 76 columns:
        // 42 bytes make 56 base64 characters.
        std::string out = attr + "=\"";
        const auto parts = pieces(utf8, 42, [](unsigned char) -> std::size_t { return 1; });
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k) out += "\n\t";
            gchar* b64 =
                g_base64_encode(reinterpret_cast<const guchar*>(parts[k].data()), parts[k].size());
            out += std::string("=?UTF-8?B?") + b64 + "?=";
            g_free(b64);
        }
        return out + "\"";
    }
    auto cost = [](unsigned char c) -> std::size_t { return attribute_char(c) ? 1 : 3; };
    const std::string whole = percent_encode(utf8);
    if (attr.size() + whole.size() + 10 <= 76) return attr + "*=UTF-8''" + whole;
    const auto parts = pieces(utf8, 54, cost);
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += ";\n\t";
        out +=
            attr + "*" + std::to_string(k) + "*=" + (k ? "" : "UTF-8''") + percent_encode(parts[k]);
    }
    return out;
}

// The index of a continuation ("filename*2" or "filename*2*" of "filename"), -1 for the
// parameter itself ("filename*"), -2 for another parameter.
int piece_index(const std::string& a, std::string_view attribute, bool& extended) {
    extended = false;
    if (a.compare(0, attribute.size(), attribute) != 0 || a.size() <= attribute.size() ||
        a[attribute.size()] != '*')
        return -2;
    std::string rest = a.substr(attribute.size() + 1);
    if (rest.empty()) {
        extended = true;
        return -1;
    }
    if (rest.back() == '*') {
        extended = true;
        rest.pop_back();
    }
    if (rest.empty() || rest.size() > 4 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return g_ascii_isdigit(c); }))
        return -2;
    return std::atoi(rest.c_str());
}

}  // namespace

std::vector<Parameter> parse_parameters(std::string_view v) {
    std::vector<Parameter> out;
    const std::size_t n = v.size();
    std::size_t k = v.find(';');
    while (k < n) {
        Parameter p;
        p.from = k++;
        while (k < n && lws(v[k])) ++k;
        const std::size_t name_at = k;
        while (k < n && v[k] != '=' && v[k] != ';' && !lws(v[k])) ++k;
        p.attribute = lower(v.substr(name_at, k - name_at));
        while (k < n && lws(v[k])) ++k;
        if (k >= n || v[k] != '=') {
            k = std::min(v.find(';', k), n);  // no value: not a parameter to read
            continue;
        }
        ++k;
        while (k < n && lws(v[k])) ++k;
        k = k < n && v[k] == '"' ? read_quoted(v, k + 1, p.value) : read_token(v, k, p.value);
        p.to = k;
        out.push_back(std::move(p));
        while (k < n && v[k] != ';') ++k;
    }
    return out;
}

namespace {

// A name that holds a NUL byte is no name a file system takes, and one the header decoding
// cannot repair (it leaves such a field as it was) is no better: each is kept as it stands.
FileName checked(FileName f) {
    if (!f.decoded.left.empty()) {
        f.rewrite = false;
        f.left = true;
        f.why = f.decoded.left;
        return f;
    }
    if (f.rewrite && f.utf8.find('\0') != std::string::npos) {
        f.rewrite = false;
        f.left = true;
        f.why = "the name holds a NUL byte";
    }
    return f;
}

FileName decode(std::string_view raw, std::string_view attribute, bool as_rfc2047) {
    FileName f;
    const std::vector<Parameter> params = parse_parameters(raw);
    const Parameter* plain = nullptr;
    const Parameter* whole = nullptr;  // attribute*
    std::map<int, std::pair<const Parameter*, bool>> continued;
    for (const Parameter& p : params) {
        bool extended;
        const int index = piece_index(p.attribute, attribute, extended);
        if (p.attribute == attribute && !plain) plain = &p;
        if (index == -1 && !whole) whole = &p;
        if (index >= 0 && !continued.count(index)) continued[index] = {&p, extended};
    }
    if (!plain && !whole && continued.empty()) return f;
    f.present = true;
    if (whole || continued.count(0)) {
        // RFC 2231: charset'language'value, percent-encoded; continuations in order from 0.
        std::string bytes, charset;
        bool extended = whole != nullptr;
        std::string first = whole ? whole->value : continued[0].first->value;
        if (!whole) extended = continued[0].second;
        if (extended) {
            const auto q1 = first.find('\''),
                       q2 = q1 == std::string::npos ? std::string::npos : first.find('\'', q1 + 1);
            if (q2 != std::string::npos) {
                charset = first.substr(0, q1);
                first = first.substr(q2 + 1);
            }
            bytes = percent_decode(first);
        } else {
            bytes = first;
        }
        // Readers that decode each piece on its own (Python's) lose a JIS two-byte run that
        // runs on from one piece into the next.
        const bool jis_charset = g_ascii_strncasecmp(charset.c_str(), "iso-2022-jp", 11) == 0;
        bool spans = false, jis = false;
        auto track = [&](std::size_t from) {
            for (std::size_t k = from; k < bytes.size(); ++k) escape_at(bytes, k, jis);
        };
        track(0);
        if (!whole)
            for (int k = 1; continued.count(k); ++k) {
                const auto& [p, ext] = continued[k];
                spans = spans || (jis && jis_charset);
                const std::size_t from = bytes.size() >= 2 ? bytes.size() - 2 : 0;
                bytes += ext ? percent_decode(p->value) : p->value;
                track(from);
            }
        const bool labelled =
            !charset.empty() && std::all_of(charset.begin(), charset.end(), [](char c) {
                return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
            });
        f.decoded = decode_header(labelled ? as_word(charset, bytes) : bytes);
        f.utf8 = f.decoded.utf8;
        f.rewrite = f.decoded.repair || spans;
        f.why = f.decoded.why;
        if (spans)
            f.why = (f.why.empty() ? "" : f.why + "; ") + "JIS state spans RFC 2231 continuations";
        return f;
    }
    if (!plain) return f;  // continuations without their first piece: nothing to read, kept
    f.decoded = decode_header(plain->value);
    f.utf8 = f.decoded.utf8;
    f.why = f.decoded.why;
    const bool words = plain->value.find("=?") != std::string::npos && f.utf8 != plain->value &&
                       !has_8bit(plain->value);
    if (f.decoded.repair) {
        f.rewrite = true;
    } else if (words && !as_rfc2047) {
        f.rewrite = true;
        f.why = "RFC 2047 words in a parameter, which RFC 2231 readers do not decode";
    }
    return f;
}

}  // namespace

FileName decode_file_name(std::string_view raw, std::string_view attribute, bool as_rfc2047) {
    return checked(decode(raw, attribute, as_rfc2047));
}

std::string with_file_name(std::string_view raw, std::string_view attribute,
                           const std::string& utf8, bool as_rfc2047) {
    std::vector<Parameter> params = parse_parameters(raw);
    std::string out;
    std::size_t at = 0;
    bool written = false;
    for (const Parameter& p : params) {
        bool extended;
        if (p.attribute != attribute && piece_index(p.attribute, attribute, extended) == -2)
            continue;
        out.append(raw.substr(at, p.from - at));
        if (!written) out += ";\n\t" + format_parameter(attribute, utf8, as_rfc2047);
        written = true;
        at = p.to;
    }
    out.append(raw.substr(at));
    return out;
}

}  // namespace mavelo::mail
