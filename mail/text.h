// What a text part's or header's bytes are, decided from the bytes with the label as a hint,
// and their conversion through the engine and the codec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mavelo::mail {

enum class Charset {
    Ascii,     // 7-bit, no escape sequences found
    Jis,       // ISO-2022-JP, intact or with its ESC bytes replaced or deleted
    Sjis,      // Shift-JIS (CP932)
    EucJp,     // EUC-JP
    Utf8,      // UTF-8 with 8-bit bytes
    Labelled,  // another charset, as its label says (e.g. ISO-8859-1)
    Unknown,   // 8-bit bytes that no candidate reads and no usable label
};

constexpr bool is_japanese(Charset c) {
    return c == Charset::Jis || c == Charset::Sjis || c == Charset::EucJp;
}

// The standard name of a decided charset ("ISO-2022-JP", "Shift_JIS", ...); the label for
// Labelled, "unknown" for Unknown.
std::string charset_name(Charset c, std::string_view label);

// True for the labels of the Japanese charsets (ISO-2022-JP, Shift_JIS, EUC-JP and aliases).
bool is_japanese_label(std::string_view label);

struct Decision {
    Charset charset = Charset::Ascii;
    bool label_agrees = true;  // the label names what the bytes are (a missing label: ASCII)
    int detection = 0;         // the engine's detection result for 7-bit bytes (DET_...)
    std::string prefix;        // JIS: the bytes standing in place of ESC
    std::size_t escapes_repaired = 0;  // JIS: escape sequences whose ESC was replaced or lost
    bool has_nul = false;              // the bytes hold a NUL, which the engine's texts cannot
    // JIS with designations beside JIS X 0208 (ISO-2022-JP-2's Korean, Chinese and JIS X 0212,
    // ISO-2022-JP-3's JIS X 0213): the name iconv converts it by; the engine reads only
    // ISO-2022-JP.
    std::string extended;
};

// Decides what the bytes are. A label is trusted when the bytes agree with it: a Japanese,
// ASCII or missing label is checked against every Japanese reading; a UTF-8 label holds when
// the bytes are valid UTF-8; another charset's label holds unless the bytes are JIS.
Decision decide(std::string_view bytes, std::string_view label);

// The text in Shift-JIS (CP932) for a Japanese decision, through the engine; ASCII as it is.
// EUC-JP characters outside JIS X 0208 (JIS X 0212) become '?', counted in *unconvertible.
std::string to_sjis(std::string_view bytes, const Decision& d, std::size_t* unconvertible);

// Shift-JIS (CP932) text in UTF-8, through the codec: bytes that are no character become
// U+EF00 + byte, counted in *unconvertible.
std::string sjis_to_utf8(std::string_view sjis, std::size_t* unconvertible);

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
