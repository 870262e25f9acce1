// JIS to Shift-JIS decoding: one algorithm for the workspace, large texts and streams.
//
// The decoder is a small state machine: the mode (one-byte, two-byte or one of the two kana
// modes) and, in two-byte mode, the first byte of a pair whose second byte has not been read
// yet. At each position it first tries to consume a mode-changing sequence (the prefix and two
// bytes, or SO or SI), else it reads one text byte. That is exactly what reading byte after
// byte does; the fast paths only skip the tries where they cannot succeed: in
// one-byte and two-byte mode a byte other than the first byte of the prefix (or, with no
// prefix, other than '$' and '(' in one-byte mode and '(' in two-byte mode) and other than SO
// in one-byte mode never begins a sequence, so runs of such bytes are copied or paired in
// bulk. The kana modes, short in real mail, go byte by byte.
#include "jis2sjis.h"

#include <algorithm>
#include <cstring>

#include "byte_writer.h"
#include "vector.h"

namespace mavelo {
// Calls inside are qualified so that the GV overloads below are never picked up by
// argument-dependent lookup.
namespace detail {

template <class W>
inline int get1ch_sub(W* Gs) {
    return Gs->ist[Gs->i++];
}

template <class W>
inline void output_sub(int c, W* Gs) {
    detail::store_byte(c, Gs);
}

constexpr void jis2sjis(std::int16_t* p1, std::int16_t* p2) {
    const unsigned c1 = static_cast<unsigned char>(*p1);
    const unsigned c2 = static_cast<unsigned char>(*p2);
    const int rowOffset = c1 < 95 ? 112 : 176;
    const int cellOffset = (c1 & 1) ? (c2 > 95 ? 32 : 31) : 126;
    *p1 = static_cast<std::int16_t>(((c1 + 1) >> 1) + rowOffset);
    *p2 = static_cast<std::int16_t>(*p2 + cellOffset);
}

constexpr unsigned char kSO = 0x0E;
constexpr unsigned char kSI = 0x0F;

// A text byte as the mode reads it: JIS X 0201 katakana in the kana modes.
inline int text_byte(std::int16_t mode, int b) {
    const bool kana = mode == kModeKana || mode == kModeKanaShift;
    return kana && b >= 0x21 && b <= 0x5F ? b + 0x80 : b;
}

template <class W>
inline void output(std::int16_t shifted_in, std::int16_t p1, std::int16_t p2, W* Gs) {
    if (shifted_in == kModeTwoByte) detail::jis2sjis(&p1, &p2);
    detail::output_sub(p1, Gs);
    if (p2) detail::output_sub(p2, Gs);
}

// The mode a prefixed sequence c d leads to from mode, or -1 where it is no sequence; (I only
// where the prefix designates kana.
inline int sequence_target(std::int16_t mode, unsigned char c, unsigned char d, bool kana) {
    switch (designation(c, d, kana)) {
        case Designation::OneByte:
            return mode != kModeOneByte ? kModeOneByte : -1;
        case Designation::Kana:
            return mode == kModeOneByte || mode == kModeTwoByte ? kModeKana : -1;
        case Designation::TwoByte:
            return mode != kModeTwoByte ? kModeTwoByte : -1;
        case Designation::None:
            break;
    }
    return -1;
}

// Consumes one mode-changing sequence at the read position, if one stands there: the prefix
// and two bytes, tried first, or SO or SI. Reads at most len + 2 bytes and stops at the first
// byte that does not match (the NUL never does).
template <class W>
inline bool take_sequence(std::int16_t* shifted_in, const unsigned char* esc, std::size_t len,
                          bool kana, W* Gs) {
    const unsigned char* p = Gs->ist + Gs->i;
    std::size_t k = 0;
    while (k < len && p[k] == esc[k]) ++k;
    if (k == len) {
        const unsigned char c = p[len];
        const unsigned char d = c ? p[len + 1] : 0;
        const int to = sequence_target(*shifted_in, c, d, kana);
        if (to >= 0) {
            *shifted_in = static_cast<std::int16_t>(to);
            Gs->i += static_cast<decltype(Gs->i)>(len + 2);
            return true;
        }
    }
    if ((*shifted_in == kModeOneByte && p[0] == kSO) ||
        (*shifted_in == kModeKanaShift && p[0] == kSI)) {
        *shifted_in = *shifted_in == kModeOneByte ? kModeKanaShift : kModeOneByte;
        Gs->i += 1;
        return true;
    }
    return false;
}

// The bulk path converts pairs by table, built from jis2sjis itself.
constexpr PairTable<jis2sjis> kPairs;

// The next place at or after i where the byte c stands in base[0..end), or end; remembered,
// so that every byte is searched once however often it is asked. c < 0 is never found.
class NextByte {
  public:
    NextByte(const unsigned char* base, std::size_t end, int c) : base_(base), end_(end), c_(c) {}
    std::size_t from(std::size_t i) {
        if (c_ < 0) return end_;
        if (!valid_ || at_ < i) {
            const void* hit = std::memchr(base_ + i, c_, end_ - i);
            at_ = hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base_)
                      : end_;
            valid_ = true;
        }
        return at_;
    }

  private:
    const unsigned char* base_;
    std::size_t end_;
    int c_;
    std::size_t at_ = 0;
    bool valid_ = false;
};

// Decodes ist from i up to `end` (the text's length; ist[end] is its NUL, and a NUL before it
// is a byte of the text) and returns true when the text ended. When `last` is false the bytes
// after `end` are not there yet: the decoder stops where a try for a sequence could read past
// `end` and leaves i there, with st holding the state.
template <class W>
bool decode(W* Gs, std::size_t end, bool last, Jis2SjisState& st) {
    const unsigned char* esc = Gs->escstr;
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(esc));
    const bool kana = prefix_designates_kana(esc, len);
    const unsigned char* ist = Gs->ist;
    // Where a try for a sequence may start: it reads up to len + 2 bytes.
    const std::size_t try_end = last ? end + 1 : (end > len + 1 ? end - len - 1 : 0);
    // The bytes that may begin a sequence in one-byte and two-byte mode.
    NextByte prefix(ist, end, len ? esc[0] : -1), dollar(ist, end, len ? -1 : '$'),
        paren(ist, end, len ? -1 : '('), shift_out(ist, end, kSO), nul(ist, end, 0);
    for (;;) {
        auto i = static_cast<std::size_t>(Gs->i);
        if (st.pending < 0 && (st.mode == kModeOneByte || st.mode == kModeTwoByte)) {
            const bool one = st.mode == kModeOneByte;
            std::size_t run_end = len ? prefix.from(i) : paren.from(i);
            if (one) {
                run_end = std::min(run_end, shift_out.from(i));
                if (!len) run_end = std::min(run_end, dollar.from(i));
                detail::store_run(ist + i, run_end - i, Gs);
                i = run_end;
            } else {
                // A NUL is never half of a pair.
                run_end = std::min(run_end, nul.from(i));
                const std::size_t pairs = (run_end - i) / 2;
                if (text_limit<W>::bounded) {
                    for (std::size_t k = 0; k < pairs; ++k, i += 2) {
                        unsigned char two[2];
                        detail::kPairs.put(two, ist[i], ist[i + 1]);
                        detail::store_run(two, 2, Gs);
                    }
                } else {
                    unsigned char* out = Gs->ost + Gs->j;
                    for (std::size_t k = 0; k < pairs; ++k, i += 2, out += 2)
                        detail::kPairs.put(out, ist[i], ist[i + 1]);
                    Gs->j += static_cast<decltype(Gs->j)>(2 * pairs);
                }
            }
            Gs->i = static_cast<decltype(Gs->i)>(i);
        }
        // One step of the plain algorithm at i: a sequence, or one text byte.
        if (i >= try_end) return false;
        if (detail::take_sequence(&st.mode, esc, len, kana, Gs)) continue;
        const int b = detail::get1ch_sub(Gs);
        if (b == 0 && static_cast<std::size_t>(Gs->i) <= end) {
            // A NUL inside the text is a byte of its own in every mode; it ends a pair begun,
            // whose lone byte stands as it is, and leaves the mode as it was.
            if (st.pending >= 0) detail::output_sub(st.pending, Gs);
            st.pending = -1;
            detail::output_sub(0, Gs);
            continue;
        }
        if (st.pending < 0) {
            if (b == 0) return true;
            if (st.mode == kModeTwoByte)
                st.pending = b;
            else
                detail::output_sub(detail::text_byte(st.mode, b), Gs);
        } else {
            const int p1 = st.pending;
            st.pending = -1;
            if (b == 0) {
                // The text ended inside a pair: the lone byte is kept as it is.
                detail::output_sub(p1, Gs);
                return true;
            }
            // After a shift-out between the two bytes, the odd byte stands as it is.
            detail::output(st.mode, static_cast<std::int16_t>(p1),
                           static_cast<std::int16_t>(detail::text_byte(st.mode, b)), Gs);
        }
    }
}

template <class W>
void ConvertJIS2SJIS(W* Gs, std::size_t length) {
    Gs->i = 0;
    Gs->j = 0;
    Gs->ost[0] = 0;
    Jis2SjisState st;
    detail::decode(Gs, length, true, st);
    Gs->ost[Gs->j] = 0;
}

}  // namespace detail

void ConvertJIS2SJIS(GVP Gs) {
    detail::ConvertJIS2SJIS(Gs, std::strlen(reinterpret_cast<const char*>(Gs->ist)));
}

std::size_t detail::jis2sjis_block_scalar(Jis2SjisState& st, const unsigned char* escstr,
                                          const unsigned char* in, std::size_t n, bool last,
                                          unsigned char* out, std::size_t& out_len) {
    LargeText t{};
    std::memcpy(t.escstr, escstr, sizeof t.escstr);
    t.ist = in;
    t.ost = out;
    t.i = 0;
    t.j = 0;
    detail::decode(&t, n, last, st);
    out_len = t.j;
    return last ? n : t.i;
}

bool prefix_designates_kana(const unsigned char* escstr) {
    return prefix_designates_kana(escstr, std::strlen(reinterpret_cast<const char*>(escstr)));
}

void jis2sjis(std::int16_t* p1, std::int16_t* p2) {
    detail::jis2sjis(p1, p2);
}

}  // namespace mavelo
