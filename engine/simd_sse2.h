// SSE2, the x86-64 baseline, as the vector walks of the engine and the codec use it: 16 bytes
// at a time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace mavelo::simd {

struct Sse2 {
    using R = __m128i;
    static constexpr std::size_t kWidth = 16;
    static R load(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(unsigned char* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R set1(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
    static R eq(R a, R b) { return _mm_cmpeq_epi8(a, b); }
    static R min(R a, R b) { return _mm_min_epu8(a, b); }
    static R avg(R a, R b) { return _mm_avg_epu8(a, b); }
    static R add(R a, R b) { return _mm_add_epi8(a, b); }
    static R sub(R a, R b) { return _mm_sub_epi8(a, b); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R select(R m, R a, R b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    }
    static R odd_before(R v) { return _mm_srai_epi16(_mm_slli_epi16(v, 15), 15); }
    static R shr8(R v) { return _mm_srli_epi16(v, 8); }
    static std::uint32_t mask(R v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
    // No byte lookup in SSE2: the walk marks by compares.
    static constexpr bool kLookup = false;
    static R table(const unsigned char*) { return _mm_setzero_si128(); }
    static R lookup(R table, R) { return table; }
    static std::uint32_t tz(std::uint64_t m) {
        return m ? static_cast<std::uint32_t>(__builtin_ctzll(m)) : 64;
    }
    // POPCNT is no part of the baseline: the bits are added in place.
    static std::size_t count(std::uint64_t m) {
        m -= (m >> 1) & 0x5555555555555555ull;
        m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
        m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<std::size_t>((m * 0x0101010101010101ull) >> 56);
    }
};

}  // namespace mavelo::simd
