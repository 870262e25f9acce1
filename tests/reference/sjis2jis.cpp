// The plain Shift-JIS encoder, step by step, to check the engine against.
#include "engine/sjis2jis.h"
#include "reference.h"

#include <cstring>

namespace mavelo::reference {
// Written once over the workspace type W; calls are qualified so that the GV overloads below
// are never picked up by argument-dependent lookup.
namespace detail {

inline void sjis2jis(std::int16_t* p1, std::int16_t* p2) {
    const int c1 = static_cast<unsigned char>(*p1);
    const int c2 = static_cast<unsigned char>(*p2);
    const int adjust = c2 < 159 ? 1 : 0;
    const int rowOffset = c1 < 160 ? 112 : 176;
    const int cellOffset = adjust ? (c2 > 127 ? 32 : 31) : 126;
    *p1 = static_cast<std::int16_t>(2 * (c1 - rowOffset) - adjust);
    *p2 = static_cast<std::int16_t>(*p2 - cellOffset);
}

template <class W>
inline void output1(int c, W* Gs) {
    if (text_limit<W>::bounded && !(Gs->j < text_limit<W>::capacity)) return;
    Gs->ost[Gs->j++] = static_cast<unsigned char>(c);
}

template <class W>
inline void output2(int c1, int c2, W* Gs) {
    detail::output1(c1, Gs);
    detail::output1(c2, Gs);
}

template <class W>
inline void output_shift_in(W* Gs) {
    detail::output1(0x1B, Gs);
    detail::output1('$', Gs);
    detail::output1('B', Gs);
}

template <class W>
inline void output_shift_out(W* Gs) {
    detail::output1(0x1B, Gs);
    detail::output1('(', Gs);
    detail::output1('J', Gs);
}

// Encodes the n bytes of ist; a NUL before ist[n] is a single byte, never a trail byte.
template <class W>
void ConvertSJIS2JIS(W* Gs, std::size_t n) {
    Gs->i = 0;
    Gs->j = 0;
    Gs->ost[0] = 0;
    int twobyteMode = 0;
    // The next byte, or kEndOfText past the text.
    const auto next = [&] {
        const auto at = static_cast<std::size_t>(Gs->i++);
        return at < n ? static_cast<int>(Gs->ist[at]) : kEndOfText;
    };
    for (;;) {
        const int c = next();
        if (c == kEndOfText) break;
        const bool before_nul = static_cast<std::size_t>(Gs->i) < n && Gs->ist[Gs->i] == 0;
        if (is_sjis_lead(c) && !before_nul) {
            if (!twobyteMode) detail::output_shift_in(Gs);
            const int t = next();
            // A lead byte at the very end stores nothing more.
            if (t == kEndOfText) break;
            auto p1 = static_cast<std::int16_t>(c);
            auto p2 = static_cast<std::int16_t>(t);
            detail::sjis2jis(&p1, &p2);
            twobyteMode = 1;
            detail::output2(p1, p2, Gs);
        } else {
            if (twobyteMode) detail::output_shift_out(Gs);
            detail::output1(c, Gs);
            twobyteMode = 0;
        }
    }
    Gs->ost[Gs->j] = 0;
}

}  // namespace detail

void encode(LargeText* Gs) {
    detail::ConvertSJIS2JIS(Gs, std::strlen(reinterpret_cast<const char*>(Gs->ist)));
}

void encode(LargeText* Gs, std::size_t n) {
    detail::ConvertSJIS2JIS(Gs, n);
}

}  // namespace mavelo::reference
