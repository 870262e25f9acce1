// JIS to Shift-JIS decoding, with escape sequences introduced by the prefix in escstr.
//
// The modes and what changes them (each escape sequence is the prefix and two bytes; SO and
// SI are the single bytes 0x0E and 0x0F). A sequence met in another mode is text.
//   one-byte   $@ $B: two-byte;   (I: kana;   SO: kana by SO
//   two-byte   (B (H (J: one-byte;   (I: kana
//   kana       (B (H (J: one-byte;   $@ $B: two-byte
//   kana by SO SI: one-byte;   (B (H (J: one-byte;   $@ $B: two-byte
// In the kana modes the bytes 0x21..0x5F are JIS X 0201 katakana and become the Shift-JIS
// bytes 0xA1..0xDF; every other byte is copied, as in one-byte mode. A prefix that is empty or
// only blanks introduces no (I: English text is full of "(ISO" and "(It".
#pragma once

#include <cstddef>
#include <cstdint>

#include "global_vars.h"

namespace mavelo {

// Decodes Gs->ist into Gs->ost (at most 9999 bytes and a NUL).
void ConvertJIS2SJIS(GVP Gs);
// Decodes a text of any size; Gs->ost needs jis2sjis_output_room(length of ist) bytes.
void ConvertJIS2SJIS(LargeText* Gs);
inline std::size_t jis2sjis_output_room(std::size_t input_length) {
    return input_length + 1;
}

// What the two bytes after an escape prefix designate.
enum class Designation : unsigned char {
    None,     // no escape sequence: the prefix and the two bytes are text
    TwoByte,  // $@ $B: JIS X 0208 (the shift-in)
    OneByte,  // (B (H (J: ASCII or JIS X 0201 Roman (the shift-out)
    Kana,     // (I: JIS X 0201 katakana
};

// The designation c d make after a prefix; (I only where `kana` says the prefix designates kana
// (prefix_designates_kana).
constexpr Designation designation(unsigned char c, unsigned char d, bool kana) {
    if (c == '$') return d == '@' || d == 'B' ? Designation::TwoByte : Designation::None;
    if (c != '(') return Designation::None;
    if (d == 'B' || d == 'H' || d == 'J') return Designation::OneByte;
    return d == 'I' && kana ? Designation::Kana : Designation::None;
}

// True when the prefix esc[0..len) introduces the katakana designation (I: it holds a byte
// other than a blank (space or tab).
constexpr bool prefix_designates_kana(const unsigned char* esc, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k)
        if (esc[k] != ' ' && esc[k] != '\t') return true;
    return false;
}
// The same for a NUL-terminated prefix.
bool prefix_designates_kana(const unsigned char* escstr);

// The escape sequence at p[0..n): the prefix esc[0..len) and a designation (`kana` as above),
// or None, also where fewer than len + 2 bytes are left.
constexpr Designation designation_at(const unsigned char* p, std::size_t n,
                                     const unsigned char* esc, std::size_t len, bool kana) {
    if (n < len + 2) return Designation::None;
    for (std::size_t k = 0; k < len; ++k)
        if (p[k] != esc[k]) return Designation::None;
    return designation(p[len], p[len + 1], kana);
}

// The decoder's modes.
constexpr std::int16_t kModeOneByte = 0;
constexpr std::int16_t kModeTwoByte = 1;
constexpr std::int16_t kModeKana = 2;       // after ESC ( I
constexpr std::int16_t kModeKanaShift = 3;  // after SO

// The decoder's state between the blocks of a text that arrives in parts.
struct Jis2SjisState {
    std::int16_t mode = kModeOneByte;
    int pending = -1;  // the first byte of a pair whose second byte is still to come
};

// Decodes the block in[0..n) of a longer text with the prefix escstr, appending the result to
// out (room: n + 1 bytes) and setting out_len to the bytes written. in[n] must be a NUL; a NUL
// inside the block is a byte of the text, which comes out as it is in every mode, ends a pair
// begun (its lone byte stands as it is) and leaves the mode as it was. Returns
// the bytes consumed: all of them when `last`, else all but at most kEscMax + 2 at the end,
// which the next call must receive again at the start of its block.
std::size_t jis2sjis_block(Jis2SjisState& st, const unsigned char* escstr, const unsigned char* in,
                           std::size_t n, bool last, unsigned char* out, std::size_t& out_len);

// Converts a JIS X 0208 pair into its Shift-JIS bytes, in place.
void jis2sjis(std::int16_t* p1, std::int16_t* p2);

}  // namespace mavelo
