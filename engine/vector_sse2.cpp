// The block converters' vector forms with SSE2, the x86-64 baseline: 16 bytes at a time.
#include "simd_sse2.h"
#include "vector_kernels.h"

namespace mavelo {

using simd::Sse2;

namespace detail {

std::size_t jis2sjis_block_sse2(Jis2SjisState& st, const unsigned char* escstr,
                                const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len) {
    return vector::decode_block<Sse2>(st, escstr, in, n, last, out, out_len);
}

std::size_t sjis2jis_block_sse2(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len) {
    return vector::encode_block<Sse2>(twobyteMode, in, n, last, out, out_len);
}

}  // namespace detail
}  // namespace mavelo
