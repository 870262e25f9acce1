// What a text part's or header's bytes are, decided from the bytes with the label as a hint,
// and their conversion through the engine and the codec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/charset.h"

namespace mavelo::mail {

// The charset decision is the codec's, shared with the window's files.
using codec::Charset;
using codec::decide;
using codec::Decision;
using codec::iconv_name;
using codec::is_japanese;
using codec::is_japanese_label;
using codec::to_sjis;

// The standard name of a decided charset ("ISO-2022-JP", "Shift_JIS", ...); the label for
// Labelled, "unknown" for Unknown.
std::string charset_name(Charset c, std::string_view label);

// UTF-8 text in Shift-JIS (CP932), through the codec, a NUL kept as it is: what CP932 cannot
// carry becomes '?', counted in *replaced.
std::string utf8_to_sjis(std::string_view utf8, std::size_t* replaced);

// Shift-JIS (CP932) text in UTF-8, through the codec: bytes that are no character become
// U+EF00 + byte, counted in *unconvertible.
std::string sjis_to_utf8(std::string_view sjis, std::size_t* unconvertible);
// An ISO-2022-JP text (no extension) in UTF-8, as sjis_to_utf8(to_sjis(...)) makes it.
std::string jis_to_utf8(std::string_view jis, const Decision& d, std::size_t* unconvertible);

// The decided charset's name for reports: the extended JIS name where there is one.
std::string decided_name(const Decision& d, std::string_view label);

// The text in UTF-8: Japanese through the engine and the codec (bytes that are no character as
// U+EF00 + byte, counted in *unconvertible), UTF-8 as it is, a labelled charset and extended
// JIS through iconv. Returns false, leaving out empty, when iconv does not know the label or
// cannot read the bytes.
bool to_utf8(std::string_view bytes, const Decision& d, std::string_view label, std::string& out,
             std::size_t* unconvertible);

// The bytes up to a NUL as valid UTF-8: what is no UTF-8 becomes U+FFFD (GLib's
// g_utf8_make_valid).
std::string valid_utf8(std::string_view bytes);

// The engine's report line for a JIS decision ("ESC is in tact." ...).
std::string detection_report(const Decision& d);

}  // namespace mavelo::mail
