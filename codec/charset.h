// What a text's bytes are, decided from the bytes with a label as a hint (one decision for the
// mail layer and the window's files), and their conversion to Shift-JIS through the engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mavelo::codec {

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

// True for the labels of the Japanese charsets (ISO-2022-JP, Shift_JIS, EUC-JP and aliases).
bool is_japanese_label(std::string_view label);

struct Decision {
    Charset charset = Charset::Ascii;
    bool label_agrees = true;  // the label names what the bytes are (a missing label: ASCII)
    int detection = 0;         // the engine's detection result for 7-bit bytes (DET_...)
    std::string prefix;        // JIS: the bytes standing in place of ESC
    std::size_t escapes_repaired = 0;  // JIS: escape sequences whose ESC was replaced or lost
    bool has_nul = false;              // the bytes hold a NUL (a byte like any other)
    // JIS with designations beside JIS X 0208 (ISO-2022-JP-2's Korean, Chinese and JIS X 0212,
    // ISO-2022-JP-3's JIS X 0213): the name iconv converts it by; the engine reads only
    // ISO-2022-JP.
    std::string extended;
};

// The name iconv knows a label's charset by: glibc lacks a few labels that mail clients write,
// such as Outlook's ks_c_5601-1987 for Korean (Windows code page 949).
std::string iconv_name(std::string_view label);

// Decides what the bytes are. A label is trusted when the bytes agree with it: a Japanese,
// ASCII or missing label is checked against every Japanese reading; a UTF-8 label holds when
// the bytes are valid UTF-8; another charset's label holds unless the bytes are JIS.
Decision decide(std::string_view bytes, std::string_view label);

// The text in Shift-JIS (CP932) for a Japanese decision, through the engine; ASCII as it is.
// EUC-JP characters outside JIS X 0208 (JIS X 0212) become '?', counted in *unconvertible.
std::string to_sjis(std::string_view bytes, const Decision& d, std::size_t* unconvertible);
// An ISO-2022-JP text (d.charset is Jis) straight to UTF-8, as to_utf8(to_sjis(...)) makes it,
// without the whole Shift-JIS between.
std::string jis_to_utf8(std::string_view bytes, const Decision& d);

// How a text file ends its lines.
enum class LineEnd { Lf, CrLf, Cr };

// What a text file holds: the decision above made with the window's own Shift-JIS as the hint
// (so it wins a tie with EUC-JP and takes the bytes that no candidate reads, as they are), a
// UTF-8 byte order mark, and the file's first line end.
struct FileDecision {
    Decision decision;                // about the bytes after a byte order mark
    bool bom = false;                 // UTF-8 with a byte order mark in front
    LineEnd line_ends = LineEnd::Lf;  // LF when the file has no line end
};
FileDecision decide_file(std::string_view bytes);

}  // namespace mavelo::codec
