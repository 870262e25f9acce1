// AVX2 with BMI and POPCNT, as the vector walks of the engine and the codec use it: 32 bytes at
// a time. Included only where the source is built with -mavx2 -mbmi -mpopcnt, and called only
// where the processor has all three.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mavelo::simd {

struct Avx2 {
    using R = __m256i;
    static constexpr std::size_t kWidth = 32;
    static R load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void store(unsigned char* p, R v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static R set1(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    static R eq(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
    static R min(R a, R b) { return _mm256_min_epu8(a, b); }
    static R avg(R a, R b) { return _mm256_avg_epu8(a, b); }
    static R add(R a, R b) { return _mm256_add_epi8(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi8(a, b); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static R select(R m, R a, R b) { return _mm256_blendv_epi8(b, a, m); }
    static R odd_before(R v) { return _mm256_slli_epi16(v, 15); }  // blendv reads top bits
    static R shr8(R v) { return _mm256_srli_epi16(v, 8); }
    static std::uint32_t mask(R v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    // A table of 16 bytes in each 128-bit lane, looked up by each byte's low four bits (0 for
    // bytes with the top bit set).
    static constexpr bool kLookup = true;
    static R table(const unsigned char* t) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    }
    static R lookup(R table, R v) { return _mm256_shuffle_epi8(table, v); }
    static std::uint32_t tz(std::uint64_t m) { return static_cast<std::uint32_t>(_tzcnt_u64(m)); }
    static std::size_t count(std::uint64_t m) {
        return static_cast<std::size_t>(_mm_popcnt_u64(m));
    }
};

}  // namespace mavelo::simd
