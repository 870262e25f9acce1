// The plain ESC detection, step by step, to check the engine against.
#include "engine/detect.h"
#include "reference.h"

#include <algorithm>
#include <cstring>

#include "engine/iso2022jp.h"

namespace mavelo::reference {
// Written once over the workspace type W; calls are qualified so that the GV overloads below
// are never picked up by argument-dependent lookup.
namespace detail {

constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr unsigned char kESC = 0x1B;

template <class W>
inline int getch(W* Gs) {
    const int c = Gs->ist[Gs->i++];
    return c ? c : DET_EOF;
}

template <class I>
inline void saveESC(I linebgn, I i, unsigned char* escstr, const unsigned char* Gst) {
    I j = linebgn;
    int k = 0;
    while (j < i - 2) escstr[k++] = Gst[j++];
    escstr[k] = 0;
}

template <class I>
inline int verifyESC(I i, const unsigned char* escstr, const unsigned char* Gst) {
    const auto len = static_cast<I>(std::strlen(reinterpret_cast<const char*>(escstr)));
    const I startpos = i - 2 - len;
    for (I k = 0; k < len; ++k)
        if (escstr[k] != Gst[startpos + k]) return DET_MISMATCH;
    return DET_FOUND;
}

template <class W>
int find_shiftin_per_line(W* Gs) {
    enum { txt, shift_in } flg = txt;
    const auto linebgn = Gs->i;
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (flg == shift_in) {
            // The '$' must stand at offset 0 to 4 of the line.
            if ((ch == 'B' || ch == '@') && Gs->i - linebgn < 7) {
                detail::saveESC<typename text_limit<W>::index>(linebgn, Gs->i, Gs->escstr, Gs->ist);
                return DET_SHIFTIN;
            }
            flg = txt;
        } else if (ch == '$') {
            flg = shift_in;
        }
    }
}

template <class W>
int find_shiftout_per_line(W* Gs) {
    enum { txt, shift_out } flg = txt;
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (flg == shift_out) {
            if ((ch == 'J' || ch == 'B' || ch == 'H') &&
                detail::verifyESC<typename text_limit<W>::index>(Gs->i, Gs->escstr, Gs->ist) ==
                    DET_FOUND)
                return DET_FOUND;
            flg = txt;
        } else if (ch == '(') {
            flg = shift_out;
        }
    }
}

// True when the first `length` bytes of text hold ESC $ B or ESC $ @.
inline bool holds_intact_shiftin(const unsigned char* text, std::size_t length) {
    const unsigned char* p = text;
    const unsigned char* end = text + length;
    while (end - p >= 3) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, kESC, static_cast<std::size_t>(end - p - 2)));
        if (!p) return false;
        if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) return true;
        ++p;
    }
    return false;
}

// The second look at one line, plainly: each '$' 'B' or '$' '@' of the line up to the first
// sixteen, each prefix length from four (or as many bytes as stand in front, up to a blank)
// down to none; the
// bytes after the letter are read as pairs until a shift-out with the same prefix in front.
inline bool second_look_line(const unsigned char* line, std::size_t n, unsigned char* escstr) {
    int tries = 0;
    for (std::size_t q = 0; q + 1 < n; ++q) {
        if (line[q] != '$' || (line[q + 1] != 'B' && line[q + 1] != '@')) continue;
        if (++tries > kSecondLookTries) return false;
        // Blanks are no prefix bytes: the longest length is the one up to the last blank.
        int longest = 0;
        while (longest < 4 && static_cast<std::size_t>(longest) < q &&
               line[q - 1 - longest] != ' ' && line[q - 1 - longest] != '\t')
            ++longest;
        for (int len = longest; len >= 0; --len) {
            const unsigned char* prefix = line + q - static_cast<std::size_t>(len);
            std::size_t k = q + 2;
            int pairs = 0;
            bool confirmed = false;
            for (;;) {
                bool shift_out = k + static_cast<std::size_t>(len) + 2 <= n;
                for (int m = 0; shift_out && m < len; ++m) shift_out = line[k + m] == prefix[m];
                if (shift_out) {
                    const unsigned char paren = line[k + len], letter = line[k + len + 1];
                    shift_out = paren == '(' && (letter == 'B' || letter == 'H' || letter == 'J');
                }
                if (shift_out) {
                    confirmed = pairs > 0;
                    break;
                }
                if (k + 1 >= n || !jis0208_assigned(line[k], line[k + 1])) break;
                k += 2;
                ++pairs;
            }
            if (confirmed) {
                for (int m = 0; m < len; ++m) escstr[m] = prefix[m];
                escstr[len] = 0;
                return true;
            }
        }
    }
    return false;
}

template <class W>
int detect_escape(W* Gs) {
    Gs->i = 0;
    int status;
    for (;;) {
        status = DET_START;
        while (status != DET_EOF) {
            status = detail::find_shiftin_per_line(Gs);
            if (status == DET_SHIFTIN) break;
        }
        if (status == DET_EOF) break;
        status = detail::find_shiftout_per_line(Gs);
        if (status == DET_FOUND || status == DET_EOF) break;
    }
    if (status != DET_FOUND) {
        // Every failed search has read the whole text, so i is one past its NUL. Intact JIS
        // whose kanji never open a line (a quoted reply) still decodes with ESC.
        if (detail::holds_intact_shiftin(Gs->ist, static_cast<std::size_t>(Gs->i - 1))) {
            Gs->escstr[0] = kESC;
            Gs->escstr[1] = 0;
            return DET_FOUND;
        }
        Gs->escstr[0] = 0;
        // The second look, line after line.
        const unsigned char* t = Gs->ist;
        std::size_t start = 0;
        for (std::size_t k = 0;; ++k) {
            if (t[k] == 0 || t[k] == kCR || t[k] == kLF) {
                // Only the first bytes of a line are looked at.
                const std::size_t n = std::min(k - start, kSecondLookLine);
                if (detail::second_look_line(t + start, n, Gs->escstr))
                    return DET_SECOND_LOOK;
                if (t[k] == 0) break;
                start = k + 1;
            }
        }
    }
    return status;
}

}  // namespace detail

int detect(LargeText* Gs) {
    return detail::detect_escape(Gs);
}

}  // namespace mavelo::reference
