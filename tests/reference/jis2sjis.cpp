// The plain JIS decoder, step by step as the algorithm reads, to check the engine against.
#include "engine/jis2sjis.h"
#include "reference.h"

#include <cstring>

namespace mavelo::reference {
// The algorithm is written once over the workspace type W; calls are qualified so that the
// GV overloads below are never picked up by argument-dependent lookup.
namespace detail {

template <class W>
inline int get1ch_sub(W* Gs) {
    return Gs->ist[Gs->i++];
}

template <class W>
inline void output_sub(int c, W* Gs) {
    if (text_limit<W>::bounded && !(Gs->j < text_limit<W>::capacity)) return;
    Gs->ost[Gs->j++] = static_cast<unsigned char>(c);
}

inline void jis2sjis(std::int16_t* p1, std::int16_t* p2) {
    const unsigned c1 = static_cast<unsigned char>(*p1);
    const unsigned c2 = static_cast<unsigned char>(*p2);
    const int rowOffset = c1 < 95 ? 112 : 176;
    const int cellOffset = (c1 & 1) ? (c2 > 95 ? 32 : 31) : 126;
    *p1 = static_cast<std::int16_t>(((c1 + 1) >> 1) + rowOffset);
    *p2 = static_cast<std::int16_t>(*p2 + cellOffset);
}

template <class W>
inline void output(std::int16_t shifted_in, std::int16_t p1, std::int16_t p2, W* Gs) {
    if (shifted_in == 1) detail::jis2sjis(&p1, &p2);
    detail::output_sub(p1, Gs);
    if (p2) detail::output_sub(p2, Gs);
}

// A prefix of blanks only (or none) introduces no ( I: English text holds "(ISO".
inline bool kana_prefix(const unsigned char* escstr) {
    for (; *escstr; ++escstr)
        if (*escstr != ' ' && *escstr != '\t') return true;
    return false;
}

// Modes: 0 one-byte, 1 two-byte, 2 kana after the prefix and ( I, 3 kana after SO.
// Consumes every mode-changing sequence at the read position, then returns the next byte, a
// katakana byte 0x21..0x5F of a kana mode as 0xA1..0xDF. A failed match rewinds to where it
// began; SO and SI, single bytes without the prefix, are tried after the prefixed sequences.
template <class W>
int get1ch(std::int16_t* shifted_in, W* Gs) {
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(Gs->escstr));
    for (;;) {
        const auto savei = Gs->i;
        std::size_t k = 0;
        while (k < len && detail::get1ch_sub(Gs) == Gs->escstr[k]) ++k;
        if (k == len) {
            const int mode = *shifted_in;
            const int c = detail::get1ch_sub(Gs);
            if (c == '(') {
                const int d = detail::get1ch_sub(Gs);
                if ((d == 'B' || d == 'H' || d == 'J') && mode != 0) {
                    *shifted_in = 0;
                    continue;
                }
                if (d == 'I' && (mode == 0 || mode == 1) && detail::kana_prefix(Gs->escstr)) {
                    *shifted_in = 2;
                    continue;
                }
            } else if (c == '$') {
                const int d = detail::get1ch_sub(Gs);
                if ((d == '@' || d == 'B') && mode != 1) {
                    *shifted_in = 1;
                    continue;
                }
            }
        }
        Gs->i = savei;
        const int b = detail::get1ch_sub(Gs);
        if (b == 0x0E && *shifted_in == 0) {
            *shifted_in = 3;
            continue;
        }
        if (b == 0x0F && *shifted_in == 3) {
            *shifted_in = 0;
            continue;
        }
        if ((*shifted_in == 2 || *shifted_in == 3) && b >= 0x21 && b <= 0x5F) return b + 0x80;
        return b;
    }
}

// Decodes the n bytes of ist; a NUL before ist[n] is text.
template <class W>
void ConvertJIS2SJIS(W* Gs, std::size_t n) {
    std::int16_t shifted_in = 0;
    Gs->i = 0;
    Gs->j = 0;
    Gs->ost[0] = 0;
    // After get1ch returned 0: the text's own NUL, at ist[n], ends it.
    const auto ended = [&] { return static_cast<std::size_t>(Gs->i) > n; };
    for (;;) {
        const int p1 = detail::get1ch(&shifted_in, Gs);
        if (p1 == 0) {
            if (ended()) break;
            detail::output_sub(0, Gs);
            continue;
        }
        int p2 = 0;
        if (shifted_in == 1) {
            p2 = detail::get1ch(&shifted_in, Gs);
            if (p2 == 0) {
                // The text ended inside a pair, or a NUL stands there: the lone byte is kept
                // as it is.
                detail::output_sub(p1, Gs);
                if (ended()) break;
                detail::output_sub(0, Gs);
                continue;
            }
        }
        detail::output(shifted_in, static_cast<std::int16_t>(p1), static_cast<std::int16_t>(p2),
                       Gs);
    }
    Gs->ost[Gs->j] = 0;
}

}  // namespace detail

void decode(LargeText* Gs) {
    detail::ConvertJIS2SJIS(Gs, std::strlen(reinterpret_cast<const char*>(Gs->ist)));
}

void decode(LargeText* Gs, std::size_t n) {
    detail::ConvertJIS2SJIS(Gs, n);
}

}  // namespace mavelo::reference
