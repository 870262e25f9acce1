// The codec's walks with AVX2: 32 bytes at a time. Built with -mavx2 -mbmi and called
// only where the processor has both.
#include <immintrin.h>

#include "vector_kernels.h"

namespace mavelo::codec {
namespace {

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
    static R sub(R a, R b) { return _mm256_sub_epi8(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static std::uint32_t mask(R v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    static std::uint32_t tz(std::uint64_t m) { return static_cast<std::uint32_t>(_tzcnt_u64(m)); }
};

}  // namespace

namespace detail {

std::size_t sjis_walk_avx2(const DecodeTables& t, const unsigned char* in, std::size_t limit,
                           unsigned char* out, std::size_t& out_len) {
    return vector::sjis_walk<Avx2>(t, in, limit, out, out_len);
}

std::size_t utf8_walk_avx2(const EncodeTables& t, const unsigned char* in, std::size_t limit,
                           unsigned char* out, std::size_t& out_len, std::size_t& replaced) {
    return vector::utf8_walk<Avx2>(t, in, limit, out, out_len, replaced);
}

std::size_t utf8_check_walk_avx2(const unsigned char* in, std::size_t limit) {
    return vector::utf8_check_walk<Avx2>(in, limit);
}

}  // namespace detail
}  // namespace mavelo::codec
