// The codec's walks, written once over a vector type V and compiled once per instruction set
// (vector_sse2.cpp, vector_avx2.cpp), each copy with internal linkage so that no code built
// for one set is shared with another.
//
// V gives unaligned loads and stores of V::kWidth bytes and byte-wise set1, eq, min
// (unsigned), sub and or_, and mask (the top bit of each byte); on 64-bit masks tz (trailing
// zeros).
//
// Each walk marks in each 64-byte word the bytes that begin a character other than ASCII,
// then takes those characters one by one with a table look-up, and copies the ASCII between
// them with whole-vector loads and stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/vector.h"

namespace mavelo::codec::vector {
namespace {

// The bytes of an ASCII run copied without a test; most runs are shorter.
constexpr std::size_t kFirst = 32;
constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
constexpr std::uint64_t kOddBits = ~kEvenBits;
static_assert(kFirst <= detail::kWalkSlack, "a run's copy stays inside the slack");

// 0xFF where lo <= v <= hi, unsigned.
template <class V>
inline typename V::R in_range(typename V::R v, unsigned char lo, unsigned char hi) {
    const typename V::R d = V::sub(v, V::set1(lo));
    return V::eq(V::min(d, V::set1(static_cast<unsigned char>(hi - lo))), d);
}

// Copies n bytes: whole vectors, the first kFirst bytes without a test. What is written past
// n is overwritten by what follows, or lies in the slack past the output's end.
template <class V>
inline void copy_run(const unsigned char* in, std::size_t n, unsigned char* out) {
    static_assert(kFirst % V::kWidth == 0, "whole vectors first");
    for (std::size_t k = 0; k < kFirst; k += V::kWidth) V::store(out + k, V::load(in + k));
    for (std::size_t k = kFirst; k < n; k += V::kWidth) V::store(out + k, V::load(in + k));
}

inline std::uint32_t load32(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// ---- Shift-JIS -> UTF-8 ----

// The marks of a 64-byte word: bytes with the top bit set, lead bytes (0x81..0x9F,
// 0xE0..0xFC) and trail bytes (0x40..0x7E, 0x80..0xFC).
template <class V>
inline void sjis_marks(const unsigned char* p, std::uint64_t& high, std::uint64_t& lead,
                       std::uint64_t& trail) {
    high = lead = trail = 0;
    for (std::size_t k = 0; k < 64; k += V::kWidth) {
        const typename V::R v = V::load(p + k);
        high |= static_cast<std::uint64_t>(V::mask(v)) << k;
        lead |= static_cast<std::uint64_t>(
                    V::mask(V::or_(in_range<V>(v, 0x81, 0x9F), in_range<V>(v, 0xE0, 0xFC))))
                << k;
        trail |= static_cast<std::uint64_t>(
                     V::mask(V::or_(in_range<V>(v, 0x40, 0x7E), in_range<V>(v, 0x80, 0xFC))))
                 << k;
    }
}

// The UTF-8 form of placeholder U+EF00 + b.
inline void put_placeholder(unsigned b, unsigned char* o) {
    o[0] = 0xEE;
    o[1] = static_cast<unsigned char>(0xBC + (b >> 6));
    o[2] = static_cast<unsigned char>(0x80 | (b & 0x3F));
}

template <class V>
std::size_t sjis_walk(const detail::DecodeTables& tables, const unsigned char* in,
                      std::size_t limit, unsigned char* out, std::size_t& out_len) {
    const std::uint32_t* const chars = tables.chars;
    const std::size_t end = (limit + 63) / 64 * 64;
    std::size_t j = 0, run = 0;  // run: start of the ASCII not yet written
    std::uint64_t carry = 0;     // 1 when a word's first byte follows a lead byte
    for (std::size_t w = 0; w < end; w += 64) {
        std::uint64_t high, lead, trail;
        sjis_marks<V>(in + w, high, lead, trail);
        // In each run of lead-range bytes the lead bytes stand at even offsets from its start
        // (a byte taken by a lead byte of the word before starts no run): the runs that start
        // at odd bits are found by the carry of adding their start bits.
        const std::uint64_t range = lead & ~carry;
        const std::uint64_t starts = range & ~(range << 1);
        const std::uint64_t odd_runs = range & ~(range + (starts & kOddBits));
        const std::uint64_t leads = range & (kEvenBits ^ odd_runs);
        // A lead byte takes the byte after it when that is a trail byte: what is left marked
        // is where a character other than ASCII begins.
        const std::uint64_t taken = ((leads << 1) | carry) & trail;
        carry = leads >> 63;
        for (std::uint64_t m = high & ~taken; m; m &= m - 1) {
            const std::size_t x = w + V::tz(m);
            copy_run<V>(in + run, x - run, out + j);
            j += x - run;
            std::uint16_t two;
            std::memcpy(&two, in + x, 2);
            const std::uint32_t e = chars[two];
            if (e >> 31) {
                put_placeholder(in[x], out + j);
                put_placeholder(in[x + 1], out + j + 3);
                j += 6;
                run = x + 2;
                continue;
            }
            std::memcpy(out + j, &e, 4);
            j += e >> 24 & 3;
            run = x + 1 + (e >> 26 & 1);
        }
    }
    if (run < end) {
        copy_run<V>(in + run, end - run, out + j);
        j += end - run;
        run = end;
    }
    out_len = j;
    return run;
}

// ---- UTF-8 -> Shift-JIS ----

// Length of the character each byte begins on the walk: 2 for C2..DF, 3 for E1..EC and
// EE..EF, 0 for a byte the walk leaves to the plain converter.
struct Utf8Lengths {
    unsigned char of[256] = {};
    constexpr Utf8Lengths() {
        for (unsigned b = 0xC2; b <= 0xDF; ++b) of[b] = 2;
        for (unsigned b = 0xE1; b <= 0xEF; ++b) of[b] = b == 0xED ? 0 : 3;
    }
};
constexpr Utf8Lengths kUtf8Lengths;

// The marks of a 64-byte word: lead bytes of two-byte characters (C2..DF) and of the
// three-byte ones the walk takes (E1..EC, EE..EF), all lead bytes, continuation bytes, NUL.
struct Utf8Marks {
    std::uint64_t two = 0, three = 0, lead = 0, cont = 0, nul = 0;
};

template <class V>
inline Utf8Marks utf8_marks(const unsigned char* p) {
    Utf8Marks k;
    for (std::size_t at = 0; at < 64; at += V::kWidth) {
        const typename V::R v = V::load(p + at);
        k.two |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0xC2, 0xDF))) << at;
        k.three |= static_cast<std::uint64_t>(V::mask(V::or_(in_range<V>(v, 0xE1, 0xEC),
                                                             in_range<V>(v, 0xEE, 0xEF))))
                   << at;
        k.lead |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0xC0, 0xFF))) << at;
        k.cont |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0x80, 0xBF))) << at;
        k.nul |= static_cast<std::uint64_t>(V::mask(V::eq(v, V::set1(0)))) << at;
    }
    return k;
}

// A three-byte character's code point from its bytes (first in the low byte).
inline std::uint32_t three_bytes(std::uint32_t b) {
    return (b & 0x0F) << 12 | (b >> 2 & 0xFC0) | (b >> 16 & 0x3F);
}

template <class V>
std::size_t utf8_walk(const detail::EncodeTables& tables, const unsigned char* in,
                      std::size_t limit, unsigned char* out, std::size_t& out_len,
                      std::size_t& replaced) {
    const std::uint32_t* const chars = tables.chars;
    const std::size_t end = (limit + 63) / 64 * 64;
    std::size_t j = 0, run = 0, bad = 0;
    // The continuation bytes the word before asks of this one.
    std::uint64_t carry = 0;
    const auto put = [&](std::size_t x, std::uint32_t cp, unsigned len) {
        copy_run<V>(in + run, x - run, out + j);
        j += x - run;
        const std::uint32_t e = chars[cp];
        std::memcpy(out + j, &e, 2);
        j += e >> 24;
        bad += e >> 16 & 1;
        run = x + len;
    };
    for (std::size_t w = 0; w < end; w += 64) {
        const Utf8Marks k = utf8_marks<V>(in + w);
        const std::uint64_t asked = (k.two | k.three) << 1 | k.three << 2 | carry;
        const std::uint64_t next_cont = ((in[w + 64] & 0xC0) == 0x80) |
                                        static_cast<std::uint64_t>((in[w + 65] & 0xC0) == 0x80)
                                            << 1;
        carry = (k.two | k.three) >> 63 | k.three >> 62;
        if (!k.two && !k.nul && k.lead == k.three && asked == k.cont && !(carry & ~next_cont)) {
            // Every character of the word is ASCII or three bytes, each well-formed.
            for (std::uint64_t m = k.three; m; m &= m - 1) {
                const std::size_t x = w + V::tz(m);
                put(x, three_bytes(load32(in + x)), 3);
            }
            continue;
        }
        // Otherwise each character is checked: the walk stops in front of NUL, a lead byte it
        // does not take, a continuation byte no lead byte asks for, or a character cut short.
        for (std::uint64_t m = k.lead | (k.cont & ~asked) | k.nul; m; m &= m - 1) {
            const std::size_t x = w + V::tz(m);
            const std::uint32_t b = load32(in + x);
            const unsigned len = kUtf8Lengths.of[b & 0xFF];
            if (len == 3 && ((b ^ 0x808000) & 0xC0C000) == 0) {
                put(x, three_bytes(b), 3);
            } else if (len == 2 && ((b ^ 0x8000) & 0xC000) == 0) {
                put(x, (b & 0x1F) << 6 | (b >> 8 & 0x3F), 2);
            } else {
                copy_run<V>(in + run, x - run, out + j);
                out_len = j + (x - run);
                replaced += bad;
                return x;
            }
        }
    }
    if (run < end) {
        copy_run<V>(in + run, end - run, out + j);
        j += end - run;
        run = end;
    }
    out_len = j;
    replaced += bad;
    return run;
}

// The check alone, a word at a time: a word passes when its lead bytes are all of two-byte
// characters or of three-byte ones the walk takes, and its continuation bytes are exactly
// those they ask for. The walk stops at the start of the character that holds the first
// byte of a word that does not pass.
template <class V>
std::size_t utf8_check_walk(const unsigned char* in, std::size_t limit) {
    const std::size_t end = (limit + 63) / 64 * 64;
    std::uint64_t carry = 0;
    // Where the character holding in[w] starts: a lead byte asking for it is one or two bytes
    // before it.
    const auto start = [&](std::size_t w) {
        if (!carry) return w;
        return (in[w - 1] & 0xC0) == 0x80 ? w - 2 : w - 1;
    };
    for (std::size_t w = 0; w < end; w += 64) {
        std::uint64_t two = 0, three = 0, lead = 0, cont = 0;
        for (std::size_t k = 0; k < 64; k += V::kWidth) {
            const typename V::R v = V::load(in + w + k);
            two |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0xC2, 0xDF))) << k;
            three |= static_cast<std::uint64_t>(V::mask(V::or_(in_range<V>(v, 0xE1, 0xEC),
                                                               in_range<V>(v, 0xEE, 0xEF))))
                     << k;
            lead |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0xC0, 0xFF))) << k;
            cont |= static_cast<std::uint64_t>(V::mask(in_range<V>(v, 0x80, 0xBF))) << k;
        }
        const std::uint64_t asked = (two | three) << 1 | three << 2 | carry;
        if ((lead & ~(two | three)) | (asked ^ cont)) return start(w);
        carry = (two | three) >> 63 | three >> 62;
    }
    return start(end);
}

}  // namespace
}  // namespace mavelo::codec::vector
