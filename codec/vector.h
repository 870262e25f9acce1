// The codec's vector paths: the walks over long stretches of Shift-JIS and UTF-8 that the
// converters hand the middle of each block to, on the path the engine's run-time choice gives
// (mavelo::vector::current()). Internal to the codec and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mavelo::codec::detail {

// The walks read and write whole vectors near the positions they stop at: they stay this many
// bytes clear of the end of their input, and write at most this many bytes past their output.
inline constexpr std::size_t kWalkMargin = 192;
inline constexpr std::size_t kWalkSlack = 64;

// Decoding: every character of Shift-JIS by one look-up of its first two bytes, taken as a
// little-endian 16-bit number (first | second << 8). Each entry holds the UTF-8 form in its
// low three bytes; byte 3 holds its length (bits 0-1), whether the character takes the second
// byte too (bit 2), and bit 7 for the one case that does not fit: a lead byte and a trail byte
// that keep no pair, each written as its placeholder.
struct DecodeTables {
    const std::uint32_t* chars;
};

// Encoding: the Shift-JIS of each BMP code point as its bytes in order in the low two bytes,
// 1 in byte 2 where it is the '?' of a character CP932 cannot carry, its length in byte 3.
struct EncodeTables {
    const std::uint32_t* chars;
};

// A walk goes from in[0] (a character's start) up to the first 64-byte word end at or after
// `limit` (reading up to kWalkMargin bytes past limit); it returns where it stopped, at a
// character's start, with out_len bytes written. Shift-JIS: every character, with ASCII as
// itself (the decoder's Keep mode). UTF-8: characters of two and three bytes from U+0080 on
// and ASCII except NUL (the encoder's Keep mode); it stops in front of anything else (an
// ill-formed sequence, U+0800..U+0FFF, U+D000..U+DFFF, four bytes, NUL), which the plain
// converter takes. `replaced` counts the characters written as '?'. The check walk only
// checks, and takes U+0000..U+FFFF but for U+0800..U+0FFF and U+D000..U+DFFF.
using SjisWalk = std::size_t (*)(const DecodeTables&, const unsigned char* in, std::size_t limit,
                                 unsigned char* out, std::size_t& out_len);
using Utf8Walk = std::size_t (*)(const EncodeTables&, const unsigned char* in, std::size_t limit,
                                 unsigned char* out, std::size_t& out_len, std::size_t& replaced);
using Utf8CheckWalk = std::size_t (*)(const unsigned char* in, std::size_t limit);

#if defined(MAVELO_VECTOR_X86)
std::size_t sjis_walk_sse2(const DecodeTables&, const unsigned char*, std::size_t,
                           unsigned char*, std::size_t&);
std::size_t sjis_walk_avx2(const DecodeTables&, const unsigned char*, std::size_t,
                           unsigned char*, std::size_t&);
std::size_t utf8_walk_sse2(const EncodeTables&, const unsigned char*, std::size_t,
                           unsigned char*, std::size_t&, std::size_t&);
std::size_t utf8_walk_avx2(const EncodeTables&, const unsigned char*, std::size_t,
                           unsigned char*, std::size_t&, std::size_t&);
std::size_t utf8_check_walk_sse2(const unsigned char*, std::size_t);
std::size_t utf8_check_walk_avx2(const unsigned char*, std::size_t);
#endif

// The walks of the current path; null on the plain path.
SjisWalk sjis_walk();
Utf8Walk utf8_walk();
Utf8CheckWalk utf8_check_walk();

}  // namespace mavelo::codec::detail
