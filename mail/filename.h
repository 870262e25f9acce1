// Attachments' names: the filename parameter of Content-Disposition and the name parameter of
// Content-Type, read in every form Japanese mail sends them (RFC 2231 with its charset and
// continuations, RFC 2047 words inside quotes, raw JIS or Shift-JIS, damaged escapes) and
// written again in the standard forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "header.h"

namespace mavelo::mail {

// One parameter of a header value as it stands: its attribute in lower case ("filename*0*"),
// where it stands in the value (from its ';' to the end of its value) and its value, unquoted.
struct Parameter {
    std::string attribute;
    std::size_t from = 0, to = 0;
    std::string value;
};

// The parameters of a Content-Type or Content-Disposition value (folded, raw bytes allowed). A
// quoted value ends at a quote that a ';' or the end follows, outside a JIS two-byte run, and
// the second byte of a Shift-JIS character is no quote or backslash.
std::vector<Parameter> parse_parameters(std::string_view raw);

struct FileName {
    bool present = false;
    std::string utf8;      // the name, decoded and repaired
    bool rewrite = false;  // it is to be written again (see `why`)
    bool left = false;     // it would be, but cannot be (a NUL byte in it): kept as it was
    std::string why;
    HeaderText decoded;  // charsets, escapes repaired, characters not converted
};

// Decodes the parameter `attribute` ("filename", "name") of a header value. It is to be
// written again where a header field would be (raw bytes, damaged escapes, a lying label), and
// where a JIS run is cut between RFC 2231 continuations or, unless it is to stay in RFC 2047
// words (`as_rfc2047`), where it stands in such words.
FileName decode_file_name(std::string_view raw, std::string_view attribute, bool as_rfc2047);

// The header value with every piece of the parameter replaced by one that carries `utf8`: RFC
// 2231 UTF-8 (continued over lines when long), or RFC 2047 UTF-8 words in quotes.
std::string with_file_name(std::string_view raw, std::string_view attribute,
                           const std::string& utf8, bool as_rfc2047);

}  // namespace mavelo::mail
