// Detection of the bytes that stand in place of ESC in damaged JIS text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "global_vars.h"

namespace mavelo {

// Status codes of the line searches and of detect_escape.
constexpr std::int16_t DET_START = -1;
constexpr std::int16_t DET_EOL = -2;
constexpr std::int16_t DET_EOF = -3;
constexpr std::int16_t DET_SHIFTIN = -4;
constexpr std::int16_t DET_FOUND = -5;
constexpr std::int16_t DET_MISMATCH = -6;
// The prefix was found by the second look, further into a line than the first looks.
constexpr std::int16_t DET_SECOND_LOOK = -7;

// True for the results of detection that found a prefix.
constexpr bool detect_found(int status) {
    return status == DET_FOUND || status == DET_SECOND_LOOK;
}

// Sets Gs->escstr to the prefix confirmed on the first line that confirms one and returns
// DET_FOUND. Without a confirmation the prefix is ESC when the text holds an intact shift-in
// (ESC $ B or ESC $ @; result DET_FOUND); else what the second look finds (DET_SECOND_LOOK),
// else empty (DET_EOF).
int detect_escape(GVP Gs);
int detect_escape(LargeText* Gs);

// The prefix decoding uses after detection gave `status`: escstr, the prefix it found, stays
// where it found one; else escstr becomes ESC, so that a text without escape sequences stays as
// it is and intact escapes are still read.
void decoding_prefix(int status, unsigned char* escstr);

// Detection, then decoding with the prefix decoding_prefix chooses: a whole text in the
// workspace, or of any size (Gs->ost needs jis2sjis_output_room bytes). Gs->escstr holds
// detection's own result afterwards, for the report; returns detect_escape's result.
int detect_and_decode(GVP Gs);
int detect_and_decode(LargeText* Gs);

// The second look, for text in which the first found nothing: a kanji shift-in anywhere in a
// line (after a quotation string, "Re: ", blanks or a list marker), its prefix the up to four
// bytes in front of its '$' (the longest first, none of them a blank or tab), confirmed when the
// same bytes stand in front of a shift-out later on the line with one or more pairs between that
// all are assigned JIS X 0208 characters; so ASCII that happens to hold $B ... (B with blanks or
// an odd number of bytes between does not count. The first kSecondLookTries shift-ins of each
// line are tried, in its first kSecondLookLine bytes, which keeps the look linear and its state
// over a text read in parts bounded. Sets escstr (up to 4 bytes and a NUL) and returns true on
// the first line of text[0..n) that confirms one.
bool second_look(const unsigned char* text, std::size_t n, unsigned char* escstr);
constexpr int kSecondLookTries = 16;
constexpr std::size_t kSecondLookLine = 4096;

// Detection over a text read in parts: blocks cut anywhere, lines spanning them (in[n] must be
// a NUL; the text holds none). Where the line search stands in the current line is carried from
// block to block, with the last bytes read for the look behind a shift-in or shift-out, so the
// result is that of detection over the whole text at once, and each byte is read once. The
// second look keeps the first bytes of the current line and what it found.
struct DetectState {
    bool in_shiftout = false;    // searching the rest of the line for a shift-out, not a shift-in
    bool pending = false;        // the byte before was '$' (shift-in search) or '(' (shift-out)
    std::ptrdiff_t linebgn = 0;  // the line's start, counted from the next block's first byte
    unsigned char escstr[kEscMax + 1] = {};  // the current line's candidate prefix
    unsigned char behind[8] = {};            // the last bytes before the next block
    bool intact_shiftin = false;
    bool second_found = false;
    unsigned char second_prefix[kEscMax + 1] = {};
    std::size_t line_length = 0;             // of the current line, as far as it is kept
    unsigned char line[kSecondLookLine] = {};  // its first bytes
};
// Returns DET_FOUND with escstr set when a line confirms a prefix, else DET_EOF (escstr then
// holds nothing of use). Not called again after DET_FOUND.
int detect_block(DetectState& st, unsigned char* escstr, const unsigned char* in, std::size_t n);
// After the last block without DET_FOUND: the result and prefix for the whole text.
int detect_finish(const DetectState& st, unsigned char* escstr);

// Detection over a text that may hold NUL bytes, a NUL being a byte like any other: as the
// searches stop at a NUL, each NUL of the text ends a line for them, and is turned into a LF in
// place. detect_text runs detect_escape over text[0..n), detect_text_block detect_block over a
// block of a text read in parts; in both the byte after the last (text[n], in[n]) must be a NUL.
int detect_text(unsigned char* text, std::size_t n, unsigned char* escstr);
int detect_text_block(DetectState& st, unsigned char* escstr, unsigned char* in, std::size_t n);

// The longest report text, with its NUL.
constexpr int kReportSize = 112;
// Writes the report line for a detection result into msg (kReportSize bytes):
// "ESC is in tact.", "ESC has been changed to: " and the prefix, or "Couldn't detect ESC.";
// after the second look a second line says so.
void report_text(int status, const unsigned char* escstr, char* msg);

}  // namespace mavelo
