// Byte texts for tests: hex dumps to compare and to name bytes in failure messages, and the line
// ends as the window gives them back.
#pragma once

#include <cstddef>
#include <string>

namespace mavelo::test {

// "1B 24 42" for those three bytes; "(empty)" for none, so that an empty text shows.
inline std::string hex_dump(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "(empty)" : out;
}

// "U+4E9C U+000A" for UTF-16 code units; "(empty)" for none.
inline std::string hex_dump(const std::u16string& units) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t c : units) {
        if (!out.empty()) out += ' ';
        out += "U+";
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
    }
    return out.empty() ? "(empty)" : out;
}

// The bytes with every CR LF, lone CR and lone LF written as CR LF, as the edit control holds
// its lines.
inline std::string crlf_line_ends(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\r' || s[k] == '\n') {
            if (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++k;
            out += "\r\n";
        } else {
            out += s[k];
        }
    }
    return out;
}

}  // namespace mavelo::test
