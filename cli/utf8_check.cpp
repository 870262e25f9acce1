// Well-formed UTF-8 as the Unicode standard's table 3-7 gives it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#include "cli/utf8_check.h"

#include <cstring>

namespace mavelo::cli {

bool Utf8Check::Feed(const unsigned char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++offset_) {
        // Between characters, runs of ASCII go eight bytes at a time.
        if (need_ == 0) {
            while (n - k >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p + k, 8);
                if (word & 0x8080808080808080u) break;
                k += 8;
                offset_ += 8;
            }
            if (k == n) break;
            // A whole two- or three-byte character of the common ranges (kana and kanji are
            // three bytes led by E3 to E9), checked at once.
            const unsigned char lead = p[k];
            if (lead >= 0xC2 && lead <= 0xDF && n - k >= 2 && (p[k + 1] & 0xC0) == 0x80) {
                k += 1;
                offset_ += 1;
                continue;
            }
            if (lead >= 0xE1 && lead <= 0xEC && n - k >= 3 && (p[k + 1] & 0xC0) == 0x80 &&
                (p[k + 2] & 0xC0) == 0x80) {
                k += 2;
                offset_ += 2;
                continue;
            }
        }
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
