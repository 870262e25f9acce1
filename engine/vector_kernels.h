// The vector forms of the block converters, written once over a vector type V and compiled
// once per instruction set (vector_sse2.cpp, vector_avx2.cpp), each copy with internal linkage
// so that no code built for one set is shared with another.
//
// V gives unaligned loads and stores of V::kWidth bytes and byte-wise operations: eq, min
// (unsigned), avg (unsigned, rounding up), add, sub, and_, or_, select (m ? a : b), shr8 (each
// 16-bit lane shifted right by a byte), odd_before (a mask, in each second byte's place, of
// whether the byte before it is odd, as select reads masks) and mask (the top bit of each
// byte); and on 64-bit masks tz (trailing zeros, 64 for none) and count (bits set). Where
// kLookup is true, table and lookup look bytes up in a 16-byte table by their low four bits.
//
// Both converters go in two passes over chunks of the input: the first marks in each 64-byte
// word where the walk must look and writes those positions into an array with a fixed number
// of stores per word; the second walks the array, writing runs of bytes between the positions
// with fixed-size loads and stores. Both keep clear of the block's end by kMargin bytes, so
// that those loads and stores stay inside the buffers the block forms promise (input up to its
// NUL, output n + 1 or 3 n + 3 bytes); the plain converter does the last bytes, where it also
// carries state into the next block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "vector.h"

namespace mavelo::vector {
namespace {

// The walks stop within 64 bytes past n - kMargin; from there a run's writes reach at most
// 64 more bytes past its end, and an escape compare 16 past its start.
constexpr std::size_t kMargin = 192;
// The plain decoder's share of a stretch the vector walk does not take: enough to carry it
// past one escape sequence and a pair.
constexpr std::size_t kStretch = 48;
// The bytes of a run written without a test.
constexpr std::size_t kFirst = 64;
// Bytes per first pass.
constexpr std::size_t kChunk = 2048;
constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
constexpr std::uint64_t kOddBits = ~kEvenBits;

// Appends the positions (base + bit) of the bits of m to pos[k..]; returns the new count.
// Writes 4 entries whatever the count, so pos needs 4 entries of room past the last one.
template <class V>
inline std::size_t put_positions(std::uint32_t* pos, std::size_t k, std::uint32_t base,
                                 std::uint64_t m) {
    const std::size_t count = V::count(m);
    for (std::size_t r = 0; r < 4; ++r) {
        pos[k + r] = base + V::tz(m);
        m &= m - 1;
    }
    for (std::size_t q = k + 4; m; ++q) {
        pos[q] = base + V::tz(m);
        m &= m - 1;
    }
    return k + count;
}

// 0xFF where v <= c, unsigned.
template <class V>
inline typename V::R at_most(typename V::R v, typename V::R c) {
    return V::eq(V::min(v, c), v);
}
template <class V>
inline typename V::R at_most(typename V::R v, unsigned char c) {
    return at_most<V>(v, V::set1(c));
}
// 0xFF in the first byte of each pair.
template <class V>
inline typename V::R first_bytes() {
    return V::shr8(V::set1(0xFF));
}

// Writes f of each vector of a run: the first kFirst bytes without a test, since most runs
// are shorter. The bytes written past a run's end are overwritten by what follows, or lie past
// the output's end inside the room the block forms promise.
template <class V, class F>
inline void run_of(const unsigned char* in, std::size_t n, unsigned char* out, F f) {
    static_assert(kFirst % V::kWidth == 0, "whole vectors first");
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kFirst; k += V::kWidth) V::store(out + k, f(V::load(in + k)));
    for (std::size_t k = kFirst; k < n; k += V::kWidth) V::store(out + k, f(V::load(in + k)));
}

// A run of the mode's bytes: pairs converted by `pairs` (mode 1) or copied (mode 0).
template <class V, class Pairs>
inline void mode_run(const unsigned char* in, std::size_t n, unsigned char* out, int mode,
                     const Pairs& pairs) {
    if (mode)
        run_of<V>(in, n, out, pairs);
    else
        run_of<V>(in, n, out, [](typename V::R v) { return v; });
}

// ---- Decoding ----

// JIS X 0208 pairs to Shift-JIS, first bytes at even offsets:
// s1 = (c1 + 1) / 2 + (c1 < 95 ? 112 : 176); s2 = c2 + (c1 odd ? (c2 > 95 ? 32 : 31) : 126).
template <class V>
struct JisPairs {
    using R = typename V::R;
    R operator()(R v) const {
        const R first = V::add(V::avg(v, zero), V::select(at_most<V>(v, c94), c112, c176));
        const R cell = V::select(V::odd_before(v), V::add(c32, at_most<V>(v, c95)), c126);
        return V::select(firsts, first, V::add(v, cell));
    }
    R zero = V::set1(0), c94 = V::set1(94), c112 = V::set1(112), c176 = V::set1(176),
      c95 = V::set1(95), c32 = V::set1(32), c126 = V::set1(126), firsts = first_bytes<V>();
};

// What a byte equal to the prefix's first byte begins.
enum class Met { Text, Sequence, Other };

inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t low_bytes(std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

// How the prefix is compared: none, up to 6 bytes (the prefix with the next two bytes fit a
// 64-bit word), or longer.
enum class Kind { Bare, Short, Long };
template <Kind K>
using KindIs = std::integral_constant<Kind, K>;

// The escape prefix and the sequences the walk takes: the prefix and '$' (one-byte mode) or
// '(' (two-byte mode) compared in one go, the letter looked up in a mask.
class Escape {
  public:
    Escape(const unsigned char* esc, std::size_t n) : len(n) {
        kana_ = prefix_designates_kana(esc, n);
        unsigned char b[16] = {};
        std::memcpy(b, esc, n);
        bytes_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        mask16_ = (1 << n) - 1;
        std::memcpy(&prefix_, b, 8);
        prefix_mask_ = low_bytes(n);
        intro_mask_ = low_bytes(n + 1);
        prefix_ &= prefix_mask_;
        // Used only when the prefix and two bytes fit a word.
        const unsigned at = static_cast<unsigned>(8 * n % 64);
        intro_[0] = n < 8 ? prefix_ | std::uint64_t{'$'} << at : 0;
        intro_[1] = n < 8 ? prefix_ | std::uint64_t{'('} << at : 0;
        letter_shift_ = static_cast<unsigned>(8 * (n + 1) % 64);
    }

    Kind kind() const { return len == 0 ? Kind::Bare : len + 2 <= 8 ? Kind::Short : Kind::Long; }

    template <Kind K>
    Met at(const unsigned char* p, int mode) const {
        if (K != Kind::Long) {
            const std::uint64_t w = load64(p);
            if ((w & intro_mask_) == intro_[mode])
                return letter(mode, static_cast<unsigned char>(w >> letter_shift_)) ? Met::Sequence
                                                                                    : Met::Other;
            if (K == Kind::Short && (w & prefix_mask_) != prefix_) return Met::Text;
        } else {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, bytes_)) & mask16_) != mask16_)
                return Met::Text;
            const unsigned char a = p[len];
            if (a == "$("[mode]) return letter(mode, p[len + 1]) ? Met::Sequence : Met::Other;
        }
        // The prefix and not this mode's sequence: a shift-out letter after '(' in one-byte
        // mode (and 'I' after a prefix that designates no kana), and '$' or ')' in two-byte
        // mode, are text; any other '$', '(' or ')' goes to the plain decoder.
        const unsigned char a = p[len];
        if (mode) return Met::Text;
        if (a == '(')
            return letter(1, p[len + 1]) || (!kana_ && p[len + 1] == 'I') ? Met::Text : Met::Other;
        return a == '$' || a == ')' ? Met::Other : Met::Text;
    }

    const std::size_t len;

  private:
    // Whether c after '$' (one-byte mode) or '(' (two-byte mode) ends this mode's sequence.
    static bool letter(int mode, unsigned char c) {
        return designation("$("[mode], c, false) ==
               (mode ? Designation::OneByte : Designation::TwoByte);
    }
    bool kana_ = false;  // the prefix designates kana by (I
    __m128i bytes_;
    int mask16_;
    std::uint64_t prefix_, prefix_mask_, intro_mask_;
    std::uint64_t intro_[2];
    unsigned letter_shift_;
};

// Where the walk must look in a 64-byte word: the bytes that may begin a sequence (the
// prefix's first byte; with no prefix '$' and '('), NUL, which must not be paired, and SO and
// SI, which the plain decoder handles.
template <class V, Kind K>
inline std::uint64_t decode_stops(const unsigned char* p, unsigned char first) {
    using R = typename V::R;
    const R a = V::set1(K == Kind::Bare ? '$' : first), b = V::set1('('), zero = V::set1(0),
            one = V::set1(1), si = V::set1(0x0F);
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const R v = V::load(p + k);
        R hit = V::or_(V::or_(V::eq(v, a), V::eq(v, zero)), V::eq(V::or_(v, one), si));
        if (K == Kind::Bare) hit = V::or_(hit, V::eq(v, b));
        m |= static_cast<std::uint64_t>(V::mask(hit)) << k;
    }
    return m;
}

// The same marks by one table lookup, where V has one and the bytes to mark differ in their
// low four bits: the table holds, for each low half, the byte to mark with it (or one that no
// byte with that low half equals), and a byte is marked where the lookup gives it back.
struct StopTable {
    StopTable(const unsigned char* set, std::size_t n) {
        for (unsigned k = 0; k < 16; ++k) bytes[k] = static_cast<unsigned char>(k ^ 1);
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned low = set[k] & 15;
            // A byte shuffle gives 0 for every byte with its top bit set, so such a byte can
            // never be looked up: the marks are then made by comparing.
            if (set[k] >= 0x80) usable = false;
            if (bytes[low] != (low ^ 1) && bytes[low] != set[k]) usable = false;
            bytes[low] = set[k];
        }
    }
    unsigned char bytes[16];
    bool usable = true;
};

template <class V>
inline std::uint64_t looked_up_stops(const unsigned char* p, typename V::R table) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const typename V::R v = V::load(p + k);
        m |= static_cast<std::uint64_t>(V::mask(V::eq(V::lookup(table, v), v))) << k;
    }
    return m;
}

enum class Stop { Limit, Unusual };

// Decodes from i in one-byte (mode 0) or two-byte mode (mode 1, no pair begun) while every
// sequence met is a plain shift-in or shift-out; stops at the first word end at or after
// `limit` or in front of anything else (SO or SI, another sequence after the prefix, or a
// sequence or NUL that cuts a pair), leaving i, j and mode as the plain decoder would have
// them.
template <class V, Kind K, bool Lookup>
Stop decode_walk(std::int16_t& st_mode, const Escape& escape, unsigned char first,
                 const typename V::R& table, const unsigned char* in, std::size_t& i_out,
                 std::size_t limit, unsigned char* out, std::size_t& j_out) {
    // Local copies: the byte stores below could alias anything reached through a reference.
    const Escape esc = escape;
    const std::size_t len = esc.len;
    const std::size_t i = i_out;
    std::size_t j = j_out;
    const JisPairs<V> pairs;
    const std::size_t end = i + (limit - i + 63) / 64 * 64;
    int mode = st_mode;
    std::size_t run = i;  // start of the run not yet written
    std::uint32_t pos[kChunk + 64];
    for (std::size_t from = i; from < end; from += kChunk) {
        const std::size_t to = end - from < kChunk ? end : from + kChunk;
        std::size_t count = 0;
        for (std::size_t w = from; w < to; w += 64)
            count = put_positions<V>(
                pos, count, static_cast<std::uint32_t>(w - from),
                Lookup ? looked_up_stops<V>(in + w, table) : decode_stops<V, K>(in + w, first));
        for (std::size_t h = 0; h < count; ++h) {
            const std::size_t x = from + pos[h];
            if (x < run) continue;  // inside the sequence just taken
            const unsigned char c = in[x];
            if (c == 0) {
                // A NUL is a byte of its own: copied in one-byte mode, and between pairs in
                // two-byte mode; one after a pair's first byte goes to the plain decoder.
                if (!mode) continue;
                if (!((x - run) & 1)) {
                    mode_run<V>(in + run, x - run, out + j, mode, pairs);
                    j += x - run;
                    out[j++] = 0;
                    run = x + 1;
                    continue;
                }
            } else if ((c | 1) != 0x0F) {
                const Met met = esc.template at<K>(in + x, mode);
                if (met == Met::Text) continue;
                if (met == Met::Sequence && !(mode & (x - run))) {
                    mode_run<V>(in + run, x - run, out + j, mode, pairs);
                    j += x - run;
                    mode ^= 1;
                    run = x + len + 2;
                    continue;
                }
            }
            // In two-byte mode a lead byte in front of x goes to the plain decoder with x.
            const std::size_t stop = run + ((x - run) & ~static_cast<std::size_t>(mode));
            mode_run<V>(in + run, stop - run, out + j, mode, pairs);
            j += stop - run;
            i_out = stop;
            j_out = j;
            st_mode = static_cast<std::int16_t>(mode);
            return Stop::Unusual;
        }
    }
    if (run < end) {
        const std::size_t stop = run + ((end - run) & ~static_cast<std::size_t>(mode));
        mode_run<V>(in + run, stop - run, out + j, mode, pairs);
        j += stop - run;
        run = stop;
    }
    i_out = run;
    j_out = j;
    st_mode = static_cast<std::int16_t>(mode);
    return Stop::Limit;
}

template <class V>
std::size_t decode_block(Jis2SjisState& st, const unsigned char* escstr, const unsigned char* in,
                         std::size_t n, bool last, unsigned char* out, std::size_t& out_len) {
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(escstr));
    const Escape esc(escstr, len);
    const std::size_t limit = n > kMargin ? n - kMargin : 0;
    // NUL, SO, SI and the bytes that may begin a sequence, as one table where that works.
    const unsigned char marked[5] = {0, 0x0E, 0x0F,
                                     len ? escstr[0] : static_cast<unsigned char>('$'), '('};
    const StopTable stops(marked, len ? 4 : 5);
    const Kind kind = esc.kind();
    const bool fast = V::kLookup && stops.usable && kind != Kind::Long;
    const typename V::R table = V::table(stops.bytes);
    std::size_t i = 0, j = 0;
    // The walk for the prefix's kind, marking by lookup where `fast` (never for a long prefix).
    const auto walk = [&](auto k, auto lookup) {
        return decode_walk<V, decltype(k)::value, decltype(lookup)::value>(
            st.mode, esc, escstr[0], table, in, i, limit, out, j);
    };
    bool plain = false;
    while (i < limit) {
        // The walk takes over only in one-byte or two-byte mode with no pair begun; any other
        // state of the plain decoder (another mode too) stays with it.
        if (plain || st.pending >= 0 || (st.mode != kModeOneByte && st.mode != kModeTwoByte)) {
            // A stretch for the plain decoder.
            const std::size_t s = len + 2 + kStretch;
            std::size_t w = 0;
            i += detail::jis2sjis_block_scalar(st, escstr, in + i, s, false, out + j, w);
            j += w;
            plain = false;
            continue;
        }
        const Stop why =
            kind == Kind::Long ? walk(KindIs<Kind::Long>{}, std::false_type{})
            : kind == Kind::Short
                ? (fast ? walk(KindIs<Kind::Short>{}, std::true_type{})
                        : walk(KindIs<Kind::Short>{}, std::false_type{}))
                : (fast ? walk(KindIs<Kind::Bare>{}, std::true_type{})
                        : walk(KindIs<Kind::Bare>{}, std::false_type{}));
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
struct SjisPairs {
    using R = typename V::R;
    R operator()(R v) const {
        const R adjust_first = at_most<V>(V::shr8(v), c158);  // 0xFF is -1
        const R d = V::sub(v, V::select(at_most<V>(v, c159), c112, c176));
        const R first = V::add(V::add(d, d), adjust_first);
        const R cell =
            V::select(at_most<V>(v, c158), V::add(c32, at_most<V>(v, c127)), c126);
        return V::select(firsts, first, V::sub(v, cell));
    }
    R c158 = V::set1(158), c159 = V::set1(159), c112 = V::set1(112), c176 = V::set1(176),
      c127 = V::set1(127), c32 = V::set1(32), c126 = V::set1(126), firsts = first_bytes<V>();
};

// The bytes 0x81..0x9F and 0xE0..0xEF of a 64-byte word, and its NUL bytes in `nul`.
template <class V>
inline std::uint64_t lead_range(const unsigned char* p, std::uint64_t& nul) {
    using R = typename V::R;
    std::uint64_t m = 0;
    nul = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const R v = V::load(p + k);
        const R hit = V::or_(at_most<V>(V::sub(v, V::set1(0x81)), 0x1E),
                             at_most<V>(V::sub(v, V::set1(0xE0)), 0x0F));
        m |= static_cast<std::uint64_t>(V::mask(hit)) << k;
        nul |= static_cast<std::uint64_t>(V::mask(V::eq(v, V::set1(0)))) << k;
    }
    return m;
}

template <class V>
std::size_t encode_block(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                         unsigned char* out, std::size_t& out_len) {
    // The shift written in front of a run of pairs (1) and of single bytes (0).
    static constexpr unsigned char kShift[2][4] = {{0x1B, '(', 'J', 0}, {0x1B, '$', 'B', 0}};
    const std::size_t limit = n > kMargin ? n - kMargin : 0;
    std::size_t i = 0, j = 0;
    if (limit) {
        const std::size_t end = (limit + 63) / 64 * 64;
        int mode = twobyteMode;
        std::size_t run = 0;      // start of the run not yet written
        std::uint64_t carry = 0;  // 1 when a word's first byte is the trail of a pair
        std::uint64_t before = static_cast<std::uint64_t>(mode);  // the byte before: of a pair
        std::uint32_t pos[kChunk + 64];
        const SjisPairs<V> pairs;
        for (std::size_t from = 0; from < end; from += kChunk) {
            const std::size_t to = end - from < kChunk ? end : from + kChunk;
            std::size_t count = 0;
            for (std::size_t w = from; w < to; w += 64) {
                // In each run of lead-range bytes the leads stand at even offsets from its
                // start (a trail carried in from the word before starts no run): the runs that
                // start at odd bits are found by the carry of adding their start bits.
                std::uint64_t nul;
                const std::uint64_t range = lead_range<V>(in + w, nul) & ~carry;
                const std::uint64_t starts = range & ~(range << 1);
                const std::uint64_t odd_runs = range & ~(range + (starts & kOddBits));
                // A lead byte in front of a NUL (the last of its run) is a single byte.
                const std::uint64_t before_nul = nul >> 1 | std::uint64_t{in[w + 64] == 0} << 63;
                const std::uint64_t leads = range & (kEvenBits ^ odd_runs) & ~before_nul;
                const std::uint64_t paired = leads | (leads << 1) | carry;
                carry = leads >> 63;
                // The mode changes where a byte's pairing differs from the one before it.
                const std::uint64_t changes = paired ^ (paired << 1 | before);
                before = paired >> 63;
                count = put_positions<V>(pos, count, static_cast<std::uint32_t>(w - from), changes);
            }
            for (std::size_t h = 0; h < count; ++h) {
                const std::size_t x = from + pos[h];
                mode_run<V>(in + run, x - run, out + j, mode, pairs);
                j += x - run;
                mode ^= 1;
                std::memcpy(out + j, kShift[mode], 4);
                j += 3;
                run = x;
            }
        }
        // Up to the first character that begins at or after the last word's end.
        i = end + carry;
        mode_run<V>(in + run, i - run, out + j, mode, pairs);
        j += i - run;
        twobyteMode = mode;
    }
    std::size_t w = 0;
    const std::size_t used =
        detail::sjis2jis_block_scalar(twobyteMode, in + i, n - i, last, out + j, w);
    out_len = j + w;
    return i + used;
}

}  // namespace
}  // namespace mavelo::vector
