// Finds the first byte of a text that is not well-formed UTF-8, block by block.
#pragma once

#include <cstddef>

#include "codec/cp932.h"

namespace mavelo::cli {

// The codec's check, the one the UTF-8 encoder makes as it converts.
class Utf8Check {
  public:
    // Checks the next n bytes; false once a byte that cannot continue well-formed UTF-8 is met.
    bool Feed(const unsigned char* p, std::size_t n) { return check_.feed(p, n); }
    // Checks the end of the text: false when it stops inside a character.
    bool Finish() { return check_.finish(); }
    // After a false result, the offset of the first byte of the first ill-formed sequence (a
    // stray byte, or the lead byte of a character cut short).
    std::size_t BadOffset() const { return check_.bad_offset(); }

  private:
    codec::Utf8Check check_;
};

}  // namespace mavelo::cli
