// The conversion workspace shared by the decoder, the encoder and ESC detection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mavelo {

// Room of each text buffer, the terminating NUL included.
constexpr int kTextBufferSize = 10000;
// The most bytes a workspace text holds before its NUL.
constexpr int kTextMax = kTextBufferSize - 1;
// The longest escape prefix, without its NUL.
constexpr int kEscMax = 9;
// The end-of-text code of the encoder's and detection's byte readers.
constexpr std::int16_t kEndOfText = -3;

// The one workspace of the window: fixed buffers, 16-bit indexes.
typedef struct GV {
    unsigned char escstr[kEscMax + 1];   // escape prefix, NUL-terminated
    unsigned char ist[kTextBufferSize];  // input text, NUL-terminated
    unsigned char ost[kTextBufferSize];  // output text, NUL-terminated
    std::int16_t i;                      // read index into ist
    std::int16_t j;                      // write index into ost
} Global_Vars, *GVP;

// The same workspace for texts of any size, used by the command-line filter. `ist` is
// NUL-terminated; `ost` must have room for the worst case of the conversion (see
// jis2sjis_output_room and sjis2jis_output_room), so the writer needs no bounds check.
struct LargeText {
    unsigned char escstr[kEscMax + 1];
    const unsigned char* ist;
    unsigned char* ost;
    std::size_t i;
    std::size_t j;
};

// How many bytes a writer may store: the workspace stops at 9999, a large text never.
template <class W>
struct text_limit;
template <>
struct text_limit<GV> {
    using index = int;  // arithmetic on the 16-bit indexes
    static constexpr bool bounded = true;
    static constexpr int capacity = kTextMax;
};
template <>
struct text_limit<LargeText> {
    using index = std::size_t;
    static constexpr bool bounded = false;
    static constexpr std::size_t capacity = SIZE_MAX;
};

}  // namespace mavelo
