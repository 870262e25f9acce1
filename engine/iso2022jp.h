// Strict ISO-2022-JP (RFC 1468) for sending: ASCII and JIS X 0208 only, every run of pairs
// closed by ESC ( B, half-width katakana sent as their full-width forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mavelo {

// True when the JIS X 0208 code (row and cell bytes 0x21..0x7E) is an assigned character.
bool jis0208_assigned(unsigned c1, unsigned c2);

// What one character of CP932 (Shift-JIS) text is in strict ISO-2022-JP.
enum class SendKind : unsigned char {
    Ascii,       // sent as the byte itself
    Pair,        // a JIS X 0208 character
    Kana,        // half-width katakana, sent as its full-width pair (a voiced mark joined)
    Unsendable,  // no form in ISO-2022-JP
};

struct SendChar {
    SendKind kind = SendKind::Ascii;
    unsigned char length = 1;   // bytes of the CP932 text it takes: 1 or 2
    unsigned char jis[2] = {};  // Ascii: jis[0]; Pair and Kana: the JIS X 0208 pair
    // Unsendable: the agreed stand-in (CP932 bytes that are all sendable, NUL-terminated),
    // or null where none is agreed.
    const char* stand_in = nullptr;
};

// Reads the character at p[0..n) (n >= 1) into c. Returns false, reading nothing, when the
// character may go on past n and `more` says that more bytes will follow: a lead byte, or a
// half-width katakana that a voiced mark may follow.
//
// CP932 lead bytes (0x81..0x9F, 0xE0..0xFC) take the next byte as trail when it is one
// (0x40..0x7E, 0x80..0xFC); a pair is sendable when it is JIS X 0208, or a CP932 duplicate of a
// JIS X 0208 character (NEC row 13's ≒, the IBM ￢), which is sent under the JIS X 0208 code.
// Unsendable: NEC row 13, the IBM extensions, the user-defined area, a lead byte without a
// trail, the bytes 0x80, 0xA0 and 0xFD..0xFF, and ESC, SO and SI, which a receiver would take
// for shift functions.
bool read_send_char(const unsigned char* p, std::size_t n, bool more, SendChar& c);

// Reports one unsendable character: its bytes (c.length of them), where it stands (line and
// column from 1, counted in characters; CR, LF and CR LF end a line) and whether its stand-in
// was sent (else '?').
using UnsendableSink = void (*)(void* ctx, const unsigned char* bytes, const SendChar& c,
                                std::size_t line, std::size_t column, bool stood_in);

struct StrictOptions {
    bool fallback = false;  // send the agreed stand-ins instead of '?'
    UnsendableSink sink = nullptr;
    void* ctx = nullptr;
};

// The strict encoder's state between the blocks of a text.
struct StrictState {
    bool in_jis = false;  // a run of pairs is open
    bool after_cr = false;
    std::size_t line = 1;
    std::size_t column = 1;
};

// Output room for a block of n bytes: a byte costs at most 8 (a two-byte character whose
// stand-in has five pairs, with the shift-in), and the text's close 3 more.
constexpr std::size_t strict_output_room(std::size_t n) {
    return 8 * n + 3;
}

// Encodes the CP932 block in[0..n) as strict ISO-2022-JP, appending to out (room:
// strict_output_room(n)) and setting out_len. Each unsendable character goes to o.sink and is
// sent as its stand-in (with o.fallback and one agreed) or as '?'. Returns the bytes consumed:
// all of them when `last` (the text then ends in ASCII), else all but at most one at the end,
// which the next call must receive again at the start of its block.
std::size_t sjis2jis_strict_block(StrictState& st, const StrictOptions& o, const unsigned char* in,
                                  std::size_t n, bool last, unsigned char* out,
                                  std::size_t& out_len);

}  // namespace mavelo
