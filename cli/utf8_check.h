// Finds the first byte of a text that is not well-formed UTF-8, block by block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mavelo::cli {

class Utf8Check {
  public:
    // Checks the next n bytes; false once a byte that cannot continue well-formed UTF-8 is met.
    bool Feed(const unsigned char* p, std::size_t n);
    // Checks the end of the text: false when it stops inside a character.
    bool Finish();
    // After a false result, the offset of the first byte of the first ill-formed sequence (a
    // stray byte, or the lead byte of a character cut short).
    std::size_t BadOffset() const { return bad_; }

  private:
    std::size_t offset_ = 0;  // bytes fed so far
    std::size_t start_ = 0;   // offset of the character being read
    int need_ = 0;            // continuation bytes still to come
    unsigned char lo_ = 0x80, hi_ = 0xBF;
    std::size_t bad_ = 0;
};

}  // namespace mavelo::cli
