// Well-formed UTF-8 as the Unicode standard's table 3-7 gives it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#include "cli/utf8_check.h"

namespace mavelo::cli {

bool Utf8Check::Feed(const unsigned char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++offset_) {
        const unsigned char b = p[k];
        if (need_ > 0) {
            if (b < lo_ || b > hi_) {
                bad_ = start_;
                return false;
            }
            lo_ = 0x80;
            hi_ = 0xBF;
            --need_;
            continue;
        }
        start_ = offset_;
        if (b < 0x80) continue;
        if (b >= 0xC2 && b <= 0xDF) {
            need_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 2;
            if (b == 0xE0) lo_ = 0xA0;
            if (b == 0xED) hi_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need_ = 3;
            if (b == 0xF0) lo_ = 0x90;
            if (b == 0xF4) hi_ = 0x8F;
        } else {
            bad_ = offset_;
            return false;
        }
    }
    return true;
}

bool Utf8Check::Finish() {
    if (need_ == 0) return true;
    bad_ = start_;
    return false;
}

}  // namespace mavelo::cli
