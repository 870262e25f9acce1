// Header field values: RFC 2047 encoded words and raw Japanese bytes, decided and decoded
// through the same charset decisions as text parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mavelo::mail {

struct HeaderText {
    std::string utf8;       // the value unfolded and decoded
    bool japanese = false;  // some of it was in a Japanese charset
    bool repair = false;    // it must be rewritten to be valid (see `why`)
    std::string why;        // what was wrong: raw bytes, a lying label, damaged escapes, ...
    std::string left;       // set when it needs repair but cannot have it: why it stays as it was
    std::string charsets;   // the charsets found, comma-separated ("ISO-2022-JP")
    std::size_t escapes_repaired = 0;
    std::size_t unconvertible = 0;
};

// Decodes a header value as it stands in the message (folded, raw bytes allowed). Adjacent
// encoded words of one charset are joined before decoding, so an ISO-2022-JP state or a
// character that spans words reads whole.
HeaderText decode_header(std::string_view raw);

// GMime's parser decodes some fields as it builds a message, in time that grows with the square
// of the encoded words in them (a Subject of 100,000 words takes a minute). Returns `bytes` with
// the '?' of each "=?" made '_' in the fields of the message's header block (with `mbox`: of each
// message after a From_ line) that hold many, outside Content-* fields, for GMime to parse; ""
// when there is none. The length and every offset stay: the mail layer reads the fields from the
// bytes as they were.
std::string tame_header_words(std::string_view bytes, bool mbox);

// The longest header field a message may hold to be read. GMime's parser keeps several copies
// of each field as it builds a message (a Subject about five), so a field of hundreds of
// megabytes would take gigabytes; no mail server passes one this long (Postfix keeps at most
// 100 KB of a message's header).
inline constexpr std::size_t kFieldMost = 1 << 20;

// The length of the longest field (its folded lines together) in the header block that starts
// at `at` in `bytes`, up to the blank line that ends it (or the end of the bytes).
std::size_t longest_field(std::string_view bytes, std::size_t at = 0);

}  // namespace mavelo::mail
