// The engine's vector paths: which instruction set the block converters use, and the forms
// they choose between. Internal to the engine, the codec (whose walks follow the same choice)
// and their tests.
#pragma once

#include <cstddef>

#include "jis2sjis.h"

namespace mavelo::vector {

// The paths, from the plain one up; each level's processor runs every level below it.
enum class Level { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The widest level this build and processor offer: Avx2 where the processor has AVX2, BMI and
// POPCNT, else Sse2 on x86-64 (its baseline); Scalar on other processors.
Level best();
// The level the converters use: best() unless use() chose another.
Level current();
// Makes the converters use `level`; refuses (returns false, changing nothing) a level above
// best(). For the tests, which run every path on one machine.
bool use(Level level);

}  // namespace mavelo::vector

namespace mavelo::detail {

// The plain block converters, the one definition of the rules (arguments as jis2sjis_block and
// sjis2jis_block). The vector forms hand them every stretch they do not handle themselves.
std::size_t jis2sjis_block_scalar(Jis2SjisState& st, const unsigned char* escstr,
                                  const unsigned char* in, std::size_t n, bool last,
                                  unsigned char* out, std::size_t& out_len);
std::size_t sjis2jis_block_scalar(int& twobyteMode, const unsigned char* in, std::size_t n,
                                  bool last, unsigned char* out, std::size_t& out_len);

#if defined(MAVELO_VECTOR_X86)
std::size_t jis2sjis_block_sse2(Jis2SjisState& st, const unsigned char* escstr,
                                const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len);
std::size_t sjis2jis_block_sse2(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len);
std::size_t jis2sjis_block_avx2(Jis2SjisState& st, const unsigned char* escstr,
                                const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len);
std::size_t sjis2jis_block_avx2(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                                unsigned char* out, std::size_t& out_len);
#endif

}  // namespace mavelo::detail
