// Text files to and from the window's Shift-JIS: UTF-8 through the CP932 tables, EUC-JP pair by
// pair through the engine's JIS pair conversion, Shift-JIS as it is.
#include "codec/textfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "codec/cp932.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo::codec {
namespace {

// The JIS X 0208 standard forms that CP932 reads back as another character: each maps one way
// onto the bytes of its CP932 form.
constexpr std::array<char32_t, 9> kStandardForms = {0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3,
                                                    0x00AC, 0x2014, 0x00A5, 0x203E};

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character CP932 reads back from the bytes a standard form becomes.
const std::array<char32_t, kStandardForms.size()>& cp932_forms() {
    static const auto forms = [] {
        std::array<char32_t, kStandardForms.size()> f{};
        for (std::size_t k = 0; k < kStandardForms.size(); ++k) {
            std::string u8;
            append_utf8(u8, kStandardForms[k]);
            const std::u16string back = to_utf16(from_utf8(u8), LineEnds::Keep);
            f[k] = back.size() == 1 ? back[0] : kStandardForms[k];
        }
        return f;
    }();
    return forms;
}

// The next code point of valid UTF-8 at p[k], advancing k.
char32_t next_utf8(std::string_view s, std::size_t& k) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned c = b(k);
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (k + static_cast<std::size_t>(n) >= s.size()) n = static_cast<int>(s.size() - k - 1);
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int i = 1; i <= n; ++i) cp = cp << 6 | (b(k + static_cast<std::size_t>(i)) & 0x3F);
    k += static_cast<std::size_t>(n) + 1;
    return cp;
}

// Line and character of the text read so far, as the window counts them: CR LF, CR and LF
// each end a line.
class Place {
  public:
    // Called with each character in turn; returns its place before moving on.
    std::pair<std::size_t, std::size_t> step(char32_t c) {
        const auto here = std::make_pair(line_, column_);
        if (c == '\r' || (c == '\n' && !after_cr_)) {
            ++line_;
            column_ = 1;
        } else if (c != '\n') {
            ++column_;
        }
        after_cr_ = c == '\r';
        return here;
    }

  private:
    std::size_t line_ = 1, column_ = 1;
    bool after_cr_ = false;
};

void note_lost(WindowText& t, std::pair<std::size_t, std::size_t> at) {
    if (t.lost++ == 0) {
        t.line = at.first;
        t.column = at.second;
    }
}

// NUL bytes as '?', counted.
void nuls_to_question_marks(WindowText& t) {
    for (char& c : t.bytes)
        if (c == '\0') {
            c = '?';
            ++t.nuls;
        }
}

WindowText from_utf8_file(std::string_view bytes) {
    WindowText t;
    const auto& cp932 = cp932_forms();
    std::array<std::size_t, kStandardForms.size()> standard{}, own{};
    std::array<std::pair<std::size_t, std::size_t>, kStandardForms.size()> first_standard{};
    std::string kept;  // the text with '?' for what CP932 cannot carry, when there is any
    bool replaced = false;
    Place place;
    std::vector<std::pair<std::size_t, std::size_t>> lost_at;
    for (std::size_t k = 0; k < bytes.size();) {
        const std::size_t from = k;
        const char32_t cp = next_utf8(bytes, k);
        const auto at = place.step(cp);
        for (std::size_t f = 0; f < kStandardForms.size(); ++f) {
            if (cp == kStandardForms[f] && standard[f]++ == 0) first_standard[f] = at;
            if (cp == cp932[f]) ++own[f];
        }
        // A placeholder's code point would come back as the byte it stands for.
        const bool carried =
            cp != 0 && !is_placeholder(cp) && (cp < 0x80 || encoded_length(cp) != 0);
        if (!carried) {
            if (!replaced) kept.assign(bytes.substr(0, from));
            replaced = true;
            kept.push_back('?');
            if (cp == 0)
                ++t.nuls;
            else
                lost_at.push_back(at);
        } else if (replaced) {
            kept.append(bytes.substr(from, k - from));
        }
    }
    // A standard form the file uses beside its CP932 form cannot come back as it was.
    for (std::size_t f = 0; f < kStandardForms.size(); ++f) {
        if (standard[f] == 0 || cp932[f] == kStandardForms[f]) continue;
        if (own[f] == 0) {
            t.forms |= 1u << f;
        } else {
            lost_at.push_back(first_standard[f]);
            t.lost += standard[f] - 1;
        }
    }
    if (!lost_at.empty()) {
        const auto first = *std::min_element(lost_at.begin(), lost_at.end());
        t.line = first.first;
        t.column = first.second;
        t.lost += lost_at.size();
    }
    std::size_t more = 0;
    t.bytes = from_utf8(replaced ? std::string_view(kept) : bytes, LineEnds::Keep, &more);
    t.lost += more;
    return t;
}

WindowText from_euc_file(std::string_view bytes, const Decision& d) {
    WindowText t;
    std::size_t unconvertible = 0;
    t.bytes = to_sjis(bytes, d, &unconvertible);
    nuls_to_question_marks(t);
    // Where the characters outside JIS X 0208 (three bytes from 0x8F) were.
    Place place;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t k = 0; k < bytes.size();) {
        const unsigned c = p[k];
        const auto at = place.step(c < 0x80 ? c : 0x3000);
        if (c == 0x8F && k + 2 < bytes.size()) {
            note_lost(t, at);
            k += 3;
        } else if (c >= 0x80 && k + 1 < bytes.size()) {
            k += 2;
        } else {
            ++k;
        }
    }
    return t;
}

}  // namespace

WindowText file_text(std::string_view bytes, const FileDecision& d) {
    if (d.bom) bytes.remove_prefix(3);
    switch (d.decision.charset) {
        case Charset::Utf8:
            return from_utf8_file(bytes);
        case Charset::EucJp:
            return from_euc_file(bytes, d.decision);
        default: {
            WindowText t;
            t.bytes.assign(bytes);
            nuls_to_question_marks(t);
            return t;
        }
    }
}

std::string with_line_ends(std::string_view text, LineEnd le) {
    if (le == LineEnd::CrLf) return std::string(text);
    const char end = le == LineEnd::Lf ? '\n' : '\r';
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
            out.push_back(end);
            ++k;
        } else {
            out.push_back(text[k]);
        }
    }
    return out;
}

bool file_bytes(std::string_view window, Charset charset, bool bom, LineEnd le, unsigned forms,
                std::string& out, std::size_t* bad) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(window.data());
    const std::size_t n = window.size();
    const auto refuse = [&](std::size_t at) {
        out.clear();
        if (bad) *bad = at;
        return false;
    };
    if (charset == Charset::EucJp) {
        std::string euc;
        euc.reserve(n);
        for (std::size_t k = 0; k < n;) {
            const unsigned c = p[k];
            if (c < 0x80) {
                euc.push_back(static_cast<char>(c));
                ++k;
            } else if (c >= 0xA1 && c <= 0xDF) {
                euc.push_back('\x8E');
                euc.push_back(static_cast<char>(c));
                ++k;
            } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && k + 1 < n &&
                       p[k + 1] >= 0x40 && p[k + 1] <= 0xFC && p[k + 1] != 0x7F) {
                auto p1 = static_cast<std::int16_t>(c);
                auto p2 = static_cast<std::int16_t>(p[k + 1]);
                sjis2jis(&p1, &p2);
                if (p1 < 0x21 || p1 > 0x7E || p2 < 0x21 || p2 > 0x7E) return refuse(k);
                // Only pairs that read back as the same bytes: EUC-JP holds no duplicates.
                auto b1 = p1, b2 = p2;
                jis2sjis(&b1, &b2);
                if (b1 != static_cast<std::int16_t>(c) || b2 != p[k + 1]) return refuse(k);
                euc.push_back(static_cast<char>(p1 | 0x80));
                euc.push_back(static_cast<char>(p2 | 0x80));
                k += 2;
            } else {
                return refuse(k);
            }
        }
        out = with_line_ends(euc, le);
        return true;
    }
    if (charset != Charset::Utf8) {
        out = with_line_ends(window, le);
        return true;
    }
    // UTF-8: a byte that is no character has no UTF-8 form of its own.
    const std::u16string u = to_utf16(window, LineEnds::Keep);
    std::size_t offset = 0;
    for (char16_t c : u) {
        if (is_placeholder(c)) return refuse(offset);
        offset += c < 0x80 ? 1 : static_cast<std::size_t>(std::max(1, encoded_length(c)));
    }
    std::string utf8 = to_utf8(window, LineEnds::Keep);
    if (forms != 0) {
        const auto& cp932 = cp932_forms();
        std::string mapped;
        mapped.reserve(utf8.size());
        for (std::size_t k = 0; k < utf8.size();) {
            const std::size_t from = k;
            const char32_t cp = next_utf8(utf8, k);
            bool done = false;
            for (std::size_t f = 0; f < kStandardForms.size() && !done; ++f)
                if ((forms >> f & 1u) && cp == cp932[f]) {
                    append_utf8(mapped, kStandardForms[f]);
                    done = true;
                }
            if (!done) mapped.append(utf8, from, k - from);
        }
        utf8.swap(mapped);
    }
    if (bom) out = "\xEF\xBB\xBF";
    out += with_line_ends(utf8, le);
    return true;
}

}  // namespace mavelo::codec
