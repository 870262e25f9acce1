// Shift-JIS to JIS encoding: two-byte runs between ESC $ B and ESC ( J.
#pragma once

#include <cstddef>
#include <cstdint>

#include "global_vars.h"

namespace mavelo {

// Encodes Gs->ist into Gs->ost (at most 9999 bytes and a NUL).
void ConvertSJIS2JIS(GVP Gs);
// Encodes a text of any size; Gs->ost needs sjis2jis_output_room(length of ist) bytes.
void ConvertSJIS2JIS(LargeText* Gs);
// A text grows at most threefold: a pair and a single byte (3 bytes) become 9.
inline std::size_t sjis2jis_output_room(std::size_t input_length) {
    return 3 * input_length + 1;
}

// Encodes the block in[0..n) of a longer text, appending to out (room: 3 * n + 3 bytes) and
// setting out_len to the bytes written; twobyteMode carries whether a run of pairs is open. A
// NUL is a single byte like any other and never a trail byte: a lead byte in front of one is
// copied as a single byte.
// Returns the bytes consumed: all of them, except that when not `last` a lead byte at the end
// is left for the next block, which must receive it again at its start.
std::size_t sjis2jis_block(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                           unsigned char* out, std::size_t& out_len);

// Converts a Shift-JIS pair into its JIS X 0208 bytes, in place.
void sjis2jis(std::int16_t* p1, std::int16_t* p2);

// True for the Shift-JIS lead bytes 0x81..0x9F and 0xE0..0xEF.
constexpr bool is_sjis_lead(int c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}

}  // namespace mavelo
