// A text file's bytes as the window's Shift-JIS text, and the window's text back as a file in
// the file's encoding, byte order mark and line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/charset.h"

namespace mavelo::codec {

// How a file's text came to the window, and what the file's own encoding remembers.
struct WindowText {
    std::string bytes;       // Shift-JIS (CP932), with the file's line ends
    std::size_t nuls = 0;    // NUL bytes, each shown as '?'
    std::size_t lost = 0;    // characters shown as '?' or in another form: not written back
    std::size_t line = 0;    // where the first lost character is, from 1 (0: none)
    std::size_t column = 0;  // its character in that line, from 1
    // UTF-8: the one-way JIS X 0208 forms (U+301C WAVE DASH ...) the file uses instead of
    // CP932's, one bit per form, so that a save writes them back as they were.
    unsigned forms = 0;
};

// The text of the file whose bytes (without the byte order mark) d describes: Shift-JIS, JIS
// and ASCII as their bytes, UTF-8 and EUC-JP converted. NUL bytes become '?', as do the
// characters CP932 cannot carry (counted in lost, with the first one's place).
WindowText file_text(std::string_view bytes, const FileDecision& d);

// The window's text (Shift-JIS, CR LF line ends) with each CR LF as le.
std::string with_line_ends(std::string_view crlf_text, LineEnd le);

// The window's text as a file in charset (Sjis, Utf8 or EucJp; JIS is the engine's), with a
// byte order mark for UTF-8 when bom, and le line ends. forms is WindowText::forms of the file
// it came from. False when the charset cannot carry a byte of the text (a byte that is no
// character, or for EUC-JP a character outside JIS X 0208): *bad is then its offset.
bool file_bytes(std::string_view window, Charset charset, bool bom, LineEnd le, unsigned forms,
                std::string& out, std::size_t* bad);

}  // namespace mavelo::codec
