// What the two converters share: the byte writer (the workspace stores at most 9999 bytes, a
// large text any number), its bulk form, and the table of a pair conversion.
#pragma once

#include <cstdint>
#include <cstring>

#include "global_vars.h"

namespace mavelo::detail {

template <class W>
inline void store_byte(int c, W* Gs) {
    if (text_limit<W>::bounded && !(Gs->j < text_limit<W>::capacity)) return;
    Gs->ost[Gs->j++] = static_cast<unsigned char>(c);
}

// Stores n bytes as n calls of store_byte would.
template <class W>
inline void store_run(const unsigned char* p, std::size_t n, W* Gs) {
    if (text_limit<W>::bounded) {
        const auto room = static_cast<std::size_t>(text_limit<W>::capacity - Gs->j);
        if (n > room) n = room;
    }
    std::memcpy(Gs->ost + Gs->j, p, n);
    Gs->j += static_cast<decltype(Gs->j)>(n);
}

// The result of a pair conversion for every pair of byte values (low 8 bits), built at compile
// time from the conversion itself and looked up in the bulk paths: the conversion's branches on
// the parity and range of the bytes mispredict on real text.
template <void (*Convert)(std::int16_t*, std::int16_t*)>
struct PairTable {
    unsigned char bytes[65536][2];
    constexpr PairTable() : bytes() {
        for (unsigned c1 = 0; c1 < 256; ++c1) {
            for (unsigned c2 = 0; c2 < 256; ++c2) {
                auto p1 = static_cast<std::int16_t>(c1);
                auto p2 = static_cast<std::int16_t>(c2);
                Convert(&p1, &p2);
                bytes[c1 << 8 | c2][0] = static_cast<unsigned char>(p1);
                bytes[c1 << 8 | c2][1] = static_cast<unsigned char>(p2);
            }
        }
    }
    void put(unsigned char* out, unsigned c1, unsigned c2) const {
        std::memcpy(out, bytes[c1 << 8 | c2], 2);
    }
};

}  // namespace mavelo::detail
