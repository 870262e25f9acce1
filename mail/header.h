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

}  // namespace mavelo::mail
