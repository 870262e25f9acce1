// The codec's walks with SSE2, the x86-64 baseline: 16 bytes at a time.
#include <emmintrin.h>

#include "vector_kernels.h"

namespace mavelo::codec {
namespace {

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
    static R sub(R a, R b) { return _mm_sub_epi8(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static std::uint32_t mask(R v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
    static std::uint32_t tz(std::uint64_t m) {
        return m ? static_cast<std::uint32_t>(__builtin_ctzll(m)) : 64;
    }
};

}  // namespace

namespace detail {

std::size_t sjis_walk_sse2(const DecodeTables& t, const unsigned char* in, std::size_t limit,
                           unsigned char* out, std::size_t& out_len) {
    return vector::sjis_walk<Sse2>(t, in, limit, out, out_len);
}

std::size_t utf8_walk_sse2(const EncodeTables& t, const unsigned char* in, std::size_t limit,
                           unsigned char* out, std::size_t& out_len, std::size_t& replaced) {
    return vector::utf8_walk<Sse2>(t, in, limit, out, out_len, replaced);
}

std::size_t utf8_check_walk_sse2(const unsigned char* in, std::size_t limit) {
    return vector::utf8_check_walk<Sse2>(in, limit);
}

}  // namespace detail
}  // namespace mavelo::codec
