// The codec's walks with AVX2: 32 bytes at a time. Built with -mavx2 -mbmi -mpopcnt, as the
// engine's, and called only where the engine's run-time choice takes AVX2.
#include "engine/simd_avx2.h"
#include "vector_kernels.h"

namespace mavelo::codec {

using simd::Avx2;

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
