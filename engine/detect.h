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

// Sets Gs->escstr to the prefix confirmed on the first line that confirms one and returns
// DET_FOUND. Without a confirmation the prefix is ESC when the text holds an intact shift-in
// (ESC $ B or ESC $ @; result DET_FOUND), else empty (result DET_EOF).
int detect_escape(GVP Gs);
int detect_escape(LargeText* Gs);

// Detection over a text read in parts: blocks cut anywhere, lines spanning them (in[n] must be
// a NUL; the text holds none). Where the line search stands in the current line is carried from
// block to block, with the last bytes read for the look behind a shift-in or shift-out, so the
// result is that of detection over the whole text at once, and each byte is read once.
struct DetectState {
    bool in_shiftout = false;    // searching the rest of the line for a shift-out, not a shift-in
    bool pending = false;        // the byte before was '$' (shift-in search) or '(' (shift-out)
    std::ptrdiff_t linebgn = 0;  // the line's start, counted from the next block's first byte
    unsigned char escstr[kEscMax + 1] = {};  // the current line's candidate prefix
    unsigned char behind[8] = {};            // the last bytes before the next block
    bool intact_shiftin = false;
};
// Returns DET_FOUND with escstr set when a line confirms a prefix, else DET_EOF (escstr then
// holds nothing of use). Not called again after DET_FOUND.
int detect_block(DetectState& st, unsigned char* escstr, const unsigned char* in, std::size_t n);
// After the last block without DET_FOUND: the result and prefix for the whole text.
int detect_finish(const DetectState& st, unsigned char* escstr);

// Searches the rest of the line for a shift-in starting at most four bytes into the line and
// stores the bytes in front of it as the prefix: DET_SHIFTIN, DET_EOL or DET_EOF.
int find_shiftin_per_line(GVP Gs);
// Searches the rest of the line for a shift-out preceded by the prefix: DET_FOUND, DET_EOL or
// DET_EOF.
int find_shiftout_per_line(GVP Gs);
// Copies Gst[linebgn] up to the '$' at Gst[i - 2] into escstr, NUL-terminated.
void saveESC(int linebgn, int i, unsigned char* escstr, const unsigned char* Gst);
// Compares escstr with the bytes in front of the '(' at Gst[i - 2]: DET_FOUND or DET_MISMATCH.
int verifyESC(int i, const unsigned char* escstr, const unsigned char* Gst);
// Returns ist[i] as 0..255, or DET_EOF for the terminating NUL; advances i in both cases.
int getch(GVP Gs);

// The longest report text, with its NUL.
constexpr int kReportSize = 40;
// Writes the report line for a detection result into msg (kReportSize bytes):
// "ESC is in tact.", "ESC has been changed to: " and the prefix, or "Couldn't detect ESC.".
void report_text(int status, const unsigned char* escstr, char* msg);

}  // namespace mavelo
