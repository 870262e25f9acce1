// The block converters' vector forms with AVX2: 32 bytes at a time. Built with -mavx2 -mbmi
// -mpopcnt and called only where the processor has all three.
#include "simd_avx2.h"
#include "vector_kernels.h"

namespace mavelo {

using simd::Avx2;

namespace detail {

std::size_t jis2sjis_block_avx2(Jis2SjisState& st, const unsigned char* escstr,
                                const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len) {
    return vector::decode_block<Avx2>(st, escstr, in, n, last, out, out_len);
}

std::size_t sjis2jis_block_avx2(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len) {
    return vector::encode_block<Avx2>(twobyteMode, in, n, last, out, out_len);
}

}  // namespace detail
}  // namespace mavelo
