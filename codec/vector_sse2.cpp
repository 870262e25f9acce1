// The codec's walks with SSE2, the x86-64 baseline: 16 bytes at a time.
#include "engine/simd_sse2.h"
#include "vector_kernels.h"

namespace mavelo::codec {

using simd::Sse2;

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
