// ESC substitute detection: one algorithm for the workspace and for large texts.
#include "detect.h"

#include <algorithm>
#include <cstring>

#include "iso2022jp.h"

namespace mavelo {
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

// Searches line after line from i (a line start) until a line confirms a prefix (DET_FOUND)
// or the text ends (DET_EOF, with i one past the NUL).
template <class W>
int detect_lines(W* Gs) {
    int status;
    for (;;) {
        status = DET_START;
        while (status != DET_EOF) {
            status = detail::find_shiftin_per_line(Gs);
            if (status == DET_SHIFTIN) break;
        }
        if (status == DET_EOF) return DET_EOF;
        status = detail::find_shiftout_per_line(Gs);
        if (status == DET_FOUND || status == DET_EOF) return status;
    }
}

// Without a confirming line, intact JIS whose kanji never open a line (a quoted reply) still
// decodes with ESC: the prefix is ESC when the text held ESC $ B or ESC $ @.
inline int settle(int status, bool intact_shiftin, unsigned char* escstr) {
    if (status == DET_FOUND) return status;
    if (intact_shiftin) {
        escstr[0] = kESC;
        escstr[1] = 0;
        return DET_FOUND;
    }
    escstr[0] = 0;
    return status;
}

template <class W>
int detect_escape(W* Gs) {
    Gs->i = 0;
    const int status = detail::detect_lines(Gs);
    // Every failed search has read the whole text, so i is one past its NUL.
    const auto length = static_cast<std::size_t>(Gs->i - 1);
    const bool intact = status != DET_FOUND && detail::holds_intact_shiftin(Gs->ist, length);
    const int result = detail::settle(status, intact, Gs->escstr);
    if (result == DET_EOF && second_look(Gs->ist, length, Gs->escstr)) return DET_SECOND_LOOK;
    return result;
}

// Whether the run from s confirms the prefix p (len bytes) before the line ends at e: pairs of
// assigned JIS X 0208 characters, at least one, up to a shift-out preceded by p. A shift-out
// is looked for before each pair, as the decoder would read the run.
inline bool confirms_run(const unsigned char* t, std::size_t s, std::size_t e,
                         const unsigned char* p, std::size_t len) {
    for (std::size_t k = s;; k += 2) {
        if (k + len + 2 <= e && std::memcmp(t + k, p, len) == 0 && t[k + len] == '(') {
            const unsigned char letter = t[k + len + 1];
            if (letter == 'B' || letter == 'J' || letter == 'H') return k > s;
        }
        if (k + 2 > e || !jis0208_assigned(t[k], t[k + 1])) return false;
    }
}

// The second look over one line [b, e).
inline bool second_look_line(const unsigned char* t, std::size_t b, std::size_t e,
                             unsigned char* escstr) {
    int tries = 0;
    for (std::size_t q = b; q + 1 < e && tries < kSecondLookTries; ++q) {
        if (t[q] != '$' || (t[q + 1] != 'B' && t[q + 1] != '@')) continue;
        ++tries;
        for (std::size_t len = std::min<std::size_t>(4, q - b) + 1; len-- > 0;) {
            // Blanks part the quotation or indent from the text; they are no prefix.
            const unsigned char* p = t + q - len;
            if (std::memchr(p, ' ', len) || std::memchr(p, '\t', len)) continue;
            if (detail::confirms_run(t, q + 2, e, p, len)) {
                std::memcpy(escstr, p, len);
                escstr[len] = 0;
                return true;
            }
        }
    }
    return false;
}

}  // namespace detail

bool second_look(const unsigned char* text, std::size_t n, unsigned char* escstr) {
    for (std::size_t b = 0; b < n;) {
        std::size_t e = b;
        while (e < n && text[e] != detail::kCR && text[e] != detail::kLF) ++e;
        if (detail::second_look_line(text, b, e, escstr)) return true;
        b = e + 1;
    }
    return false;
}

int detect_escape(GVP Gs) {
    return detail::detect_escape(Gs);
}
int detect_escape(LargeText* Gs) {
    return detail::detect_escape(Gs);
}
int detect_block(DetectState& st, unsigned char* escstr, const unsigned char* in, std::size_t n) {
    LargeText t{};
    std::memcpy(t.escstr, escstr, sizeof t.escstr);
    t.ist = in;
    const int status = detail::detect_lines(&t);
    if (status == DET_FOUND) {
        std::memcpy(escstr, t.escstr, sizeof t.escstr);
        return DET_FOUND;
    }
    st.intact_shiftin = st.intact_shiftin || detail::holds_intact_shiftin(in, n);
    if (!st.second_found) st.second_found = second_look(in, n, st.second_prefix);
    return DET_EOF;
}

int detect_finish(const DetectState& st, unsigned char* escstr) {
    const int result = detail::settle(DET_EOF, st.intact_shiftin, escstr);
    if (result == DET_EOF && st.second_found) {
        std::memcpy(escstr, st.second_prefix, sizeof st.second_prefix);
        return DET_SECOND_LOOK;
    }
    return result;
}

int find_shiftin_per_line(GVP Gs) {
    return detail::find_shiftin_per_line(Gs);
}
int find_shiftout_per_line(GVP Gs) {
    return detail::find_shiftout_per_line(Gs);
}
void saveESC(int linebgn, int i, unsigned char* escstr, const unsigned char* Gst) {
    detail::saveESC(linebgn, i, escstr, Gst);
}
int verifyESC(int i, const unsigned char* escstr, const unsigned char* Gst) {
    return detail::verifyESC(i, escstr, Gst);
}
int getch(GVP Gs) {
    return detail::getch(Gs);
}

void report_text(int status, const unsigned char* escstr, char* msg) {
    if (detect_found(status)) {
        if (escstr[0] == detail::kESC) {
            std::strcpy(msg, "ESC is in tact.");
        } else {
            static const char kChanged[] = "ESC has been changed to: ";
            std::memcpy(msg, kChanged, sizeof kChanged - 1);
            // At most 9 prefix bytes: the whole text fits in kReportSize.
            std::size_t n = 0;
            while (n < kEscMax && escstr[n]) ++n;
            std::memcpy(msg + sizeof kChanged - 1, escstr, n);
            msg[sizeof kChanged - 1 + n] = 0;
        }
        if (status == DET_SECOND_LOOK)
            std::strcat(msg,
                        "\nFound by the second look, inside a line (a quoted or indented reply).");
        return;
    }
    std::strcpy(msg, "Couldn't detect ESC.");
}

}  // namespace mavelo
