// The vector forms of the block converters, written once over a vector type V and compiled
// once per instruction set (vector_sse2.cpp, vector_avx2.cpp), each copy with internal linkage
// so that no code built for one set is shared with another.
//
// V gives unaligned loads and stores of V::kWidth bytes and byte-wise operations: eq, min
// (unsigned), avg (unsigned, rounding up), add, sub, and_, or_, andnot (a & ~b), shl8/shr8
// (each 16-bit lane shifted by a byte) and mask (the top bit of each byte).
//
// Both converters work on 64-byte words of the input and keep clear of the block's end by
// kMargin bytes, so that their fixed-size loads and stores stay inside the buffers the block
// forms promise (input up to its NUL, output n + 1 or 3 n + 3 bytes); the plain converter does
// the last bytes, where it also carries state into the next block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "vector.h"

namespace mavelo::vector {
namespace {

constexpr std::size_t kMargin = 128;
// The plain decoder's share of a stretch the vector walk does not take: enough to carry it
// past one escape sequence and a pair.
constexpr std::size_t kStretch = 48;
constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
constexpr std::uint64_t kOddBits = ~kEvenBits;

inline unsigned lowest(std::uint64_t m) {
    return static_cast<unsigned>(__builtin_ctzll(m));
}
// The bits of m from `from` (0..63) up.
inline std::uint64_t from_bit(std::uint64_t m, std::size_t from) {
    return m & (~std::uint64_t{0} << from);
}

// 0xFF where v <= c, unsigned.
template <class V>
inline typename V::R at_most(typename V::R v, unsigned char c) {
    return V::eq(V::min(v, V::set1(c)), v);
}
// a where m is 0xFF, else b.
template <class V>
inline typename V::R blend(typename V::R m, typename V::R a, typename V::R b) {
    return V::or_(V::and_(m, a), V::andnot(b, m));
}
// 0xFF in the first byte of each pair.
template <class V>
inline typename V::R first_bytes() {
    return V::shr8(V::set1(0xFF));
}

template <class V>
inline void copy_run(const unsigned char* in, std::size_t n, unsigned char* out) {
    for (std::size_t k = 0; k < n; k += V::kWidth) V::store(out + k, V::load(in + k));
}

// ---- Decoding ----

// JIS X 0208 pairs to Shift-JIS, first bytes at even offsets:
// s1 = (c1 + 1) / 2 + (c1 < 95 ? 112 : 176); s2 = c2 + (c1 odd ? (c2 > 95 ? 32 : 31) : 126).
template <class V>
inline typename V::R jis_pairs(typename V::R v) {
    using R = typename V::R;
    const R first = V::add(V::avg(v, V::set1(0)),
                           V::sub(V::set1(176), V::and_(at_most<V>(v, 94), V::set1(64))));
    const R one = V::set1(1);
    const R odd_first = V::eq(V::and_(V::shl8(v), one), one);  // in the second bytes' places
    const R cell = blend<V>(odd_first, V::add(V::set1(32), at_most<V>(v, 95)), V::set1(126));
    return blend<V>(first_bytes<V>(), first, V::add(v, cell));
}

template <class V>
inline void jis_pair_run(const unsigned char* in, std::size_t n, unsigned char* out) {
    for (std::size_t k = 0; k < n; k += V::kWidth) V::store(out + k, jis_pairs<V>(V::load(in + k)));
}

// The escape prefix, compared in one go.
struct Prefix {
    Prefix(const unsigned char* esc, std::size_t n) : len(n) {
        unsigned char b[16] = {};
        std::memcpy(b, esc, n);
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        mask = (1 << n) - 1;
    }
    bool at(const unsigned char* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, bytes)) & mask) == mask;
    }
    __m128i bytes;
    int mask;
    std::size_t len;
};

// Where the walk must look in a 64-byte word: the bytes that may begin a sequence (t1, t2),
// and NUL, SO and SI, which the plain decoder handles.
template <class V>
inline std::uint64_t decode_stops(const unsigned char* p, unsigned char t1, unsigned char t2) {
    using R = typename V::R;
    const R a = V::set1(t1), b = V::set1(t2), zero = V::set1(0), one = V::set1(1),
            si = V::set1(0x0F);
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const R v = V::load(p + k);
        const R hit = V::or_(V::or_(V::eq(v, a), V::eq(v, b)),
                             V::or_(V::eq(v, zero), V::eq(V::or_(v, one), si)));
        m |= static_cast<std::uint64_t>(V::mask(hit)) << k;
    }
    return m;
}

enum class Stop { Limit, Unusual, Nul };

// Decodes from i in one-byte (mode 0) or two-byte mode (mode 1, no pair begun) while every
// sequence met is a plain shift-in or shift-out; stops at `limit` or in front of anything
// else (a NUL, SO or SI, another sequence after the prefix, or a sequence that cuts a pair),
// leaving i, j and mode as the plain decoder would have them there.
template <class V>
Stop decode_walk(std::int16_t& mode, const Prefix& pre, const unsigned char* esc,
                 const unsigned char* in, std::size_t& i, std::size_t limit, unsigned char* out,
                 std::size_t& j) {
    const std::size_t len = pre.len;
    // With no prefix, '$' begins a shift-in and '(' a shift-out or another designation.
    auto stops = [&](std::size_t at) {
        if (len) return decode_stops<V>(in + at, esc[0], esc[0]);
        return mode ? decode_stops<V>(in + at, '(', '(') : decode_stops<V>(in + at, '$', '(');
    };
    auto flush = [&](std::size_t from, std::size_t to) {
        if (mode)
            jis_pair_run<V>(in + from, to - from, out + j);
        else
            copy_run<V>(in + from, to - from, out + j);
        j += to - from;
    };
    std::size_t run = i;  // start of the run not yet written
    std::size_t base = i;
    std::uint64_t m = stops(base);
    for (;;) {
        while (!m) {
            base += 64;
            if (base >= limit) {
                const std::size_t end = mode ? run + ((base - run) & ~std::size_t{1}) : base;
                flush(run, end);
                i = end;
                return Stop::Limit;
            }
            m = stops(base);
        }
        const std::size_t x = base + lowest(m);
        m &= m - 1;
        const unsigned char c = in[x];
        Stop why;
        if (c == 0 || (c | 1) == 0x0F) {
            why = c ? Stop::Unusual : Stop::Nul;
        } else if (!pre.at(in + x)) {
            continue;
        } else {
            const unsigned char a = in[x + len], b = in[x + len + 1];
            const bool shift_out_letter = b == 'B' || b == 'H' || b == 'J';
            const bool sequence =
                mode ? a == '(' && shift_out_letter : a == '$' && (b == '@' || b == 'B');
            if (sequence && !(mode && ((x - run) & 1))) {
                flush(run, x);
                mode = static_cast<std::int16_t>(mode ^ 1);
                run = x + len + 2;
                if (len == 0 || run - base >= 64) {
                    base = run;
                    if (base >= limit) {
                        i = run;
                        return Stop::Limit;
                    }
                    m = stops(base);
                } else {
                    m = from_bit(m, run - base);
                }
                continue;
            }
            // A shift-out letter after '(' in one-byte mode, and '$' or ')' in two-byte mode,
            // are text; any other '$', '(' or ')' after the prefix goes to the plain decoder.
            const bool other = sequence || (a == '(' ? !(mode == 0 && shift_out_letter)
                                                     : mode == 0 && (a == '$' || a == ')'));
            if (!other) continue;
            why = Stop::Unusual;
        }
        // In two-byte mode a lead byte in front of x goes to the plain decoder with x.
        const std::size_t end = mode ? run + ((x - run) & ~std::size_t{1}) : x;
        flush(run, end);
        i = end;
        return why;
    }
}

template <class V>
std::size_t decode_block(Jis2SjisState& st, const unsigned char* escstr, const unsigned char* in,
                         std::size_t n, bool last, unsigned char* out, std::size_t& out_len) {
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(escstr));
    const Prefix pre(escstr, len);
    const std::size_t limit = n > kMargin ? n - kMargin : 0;
    std::size_t i = 0, j = 0;
    bool plain = false;
    while (i < limit) {
        if (plain || st.pending >= 0 || (st.mode != 0 && st.mode != 1)) {
            // A stretch for the plain decoder; one holding a NUL ends the vector walk, so that
            // the plain decoder sees it as it would in the whole block.
            const std::size_t s = len + 2 + kStretch;
            if (std::memchr(in + i, 0, s)) break;
            std::size_t w = 0;
            i += detail::jis2sjis_block_scalar(st, escstr, in + i, s, false, out + j, w);
            j += w;
            plain = false;
            continue;
        }
        const Stop why = decode_walk<V>(st.mode, pre, escstr, in, i, limit, out, j);
        if (why == Stop::Nul) break;
        plain = why == Stop::Unusual;
    }
    std::size_t w = 0;
    const std::size_t used =
        detail::jis2sjis_block_scalar(st, escstr, in + i, n - i, last, out + j, w);
    out_len = j + w;
    return i + used;
}

// ---- Encoding ----

// Shift-JIS pairs to JIS X 0208, lead bytes at even offsets: with a = (c2 < 159),
// j1 = 2 (c1 - (c1 < 160 ? 112 : 176)) - a; j2 = c2 - (a ? (c2 > 127 ? 32 : 31) : 126).
template <class V>
inline typename V::R sjis_pairs(typename V::R v) {
    using R = typename V::R;
    const R adjust_first = at_most<V>(V::shr8(v), 158);  // 0xFF (-1) in the leads' places
    const R row = V::sub(V::set1(176), V::and_(at_most<V>(v, 159), V::set1(64)));
    const R d = V::sub(v, row);
    const R first = V::add(V::add(d, d), adjust_first);
    const R cell =
        blend<V>(at_most<V>(v, 158), V::add(V::set1(32), at_most<V>(v, 127)), V::set1(126));
    return blend<V>(first_bytes<V>(), first, V::sub(v, cell));
}

template <class V>
inline void sjis_pair_run(const unsigned char* in, std::size_t n, unsigned char* out) {
    for (std::size_t k = 0; k < n; k += V::kWidth)
        V::store(out + k, sjis_pairs<V>(V::load(in + k)));
}

// The bytes 0x81..0x9F and 0xE0..0xEF of a 64-byte word.
template <class V>
inline std::uint64_t lead_range(const unsigned char* p) {
    using R = typename V::R;
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const R v = V::load(p + k);
        const R hit = V::or_(at_most<V>(V::sub(v, V::set1(0x81)), 0x1E),
                             at_most<V>(V::sub(v, V::set1(0xE0)), 0x0F));
        m |= static_cast<std::uint64_t>(V::mask(hit)) << k;
    }
    return m;
}

template <class V>
std::size_t encode_block(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                         unsigned char* out, std::size_t& out_len) {
    const std::size_t limit = n > kMargin ? n - kMargin : 0;
    std::size_t i = 0, j = 0;
    if (limit) {
        int mode = twobyteMode;
        std::size_t run = 0;  // start of the run not yet written
        std::uint64_t carry = 0;  // 1 when the word's first byte is the trail of a pair
        std::size_t base = 0;
        for (; base < limit; base += 64) {
            // In each run of lead-range bytes the leads stand at even offsets from its start
            // (a trail byte carried in from the word before starts no run): the runs that start
            // at odd bits are found by the carry of adding their start bits.
            const std::uint64_t range = lead_range<V>(in + base) & ~carry;
            const std::uint64_t starts = range & ~(range << 1);
            const std::uint64_t odd_runs = range & ~(range + (starts & kOddBits));
            std::uint64_t leads = range & (kEvenBits ^ odd_runs);
            std::uint64_t singles = ~(leads | (leads << 1) | carry);
            carry = leads >> 63;
            for (;;) {
                if (!mode) {
                    if (!leads) break;
                    const std::size_t x = base + lowest(leads);
                    copy_run<V>(in + run, x - run, out + j);
                    j += x - run;
                    std::memcpy(out + j, "\x1b$B", 4);
                    j += 3;
                    mode = 1;
                    run = x;
                    singles = from_bit(singles, x - base);
                } else {
                    if (!singles) break;
                    const std::size_t x = base + lowest(singles);
                    sjis_pair_run<V>(in + run, x - run, out + j);
                    j += x - run;
                    std::memcpy(out + j, "\x1b(J", 4);
                    j += 3;
                    mode = 0;
                    run = x;
                    leads = from_bit(leads, x - base);
                }
            }
        }
        // Up to the first character that begins at or after the last word's end.
        i = base + carry;
        if (mode)
            sjis_pair_run<V>(in + run, i - run, out + j);
        else
            copy_run<V>(in + run, i - run, out + j);
        j += i - run;
        twobyteMode = mode;
    }
    std::size_t w = 0;
    const std::size_t used = detail::sjis2jis_block_scalar(twobyteMode, in + i, n - i, last,
                                                           out + j, w);
    out_len = j + w;
    return i + used;
}

}  // namespace
}  // namespace mavelo::vector
