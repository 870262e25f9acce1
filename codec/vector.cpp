// The codec's walks of the path the engine has chosen for this processor.
#include "codec/vector.h"

#include "engine/vector.h"

namespace mavelo::codec::detail {

// Maps the engine's current vector level to a matching walk, asking anew on each call and keeping
// nothing here.
SjisWalk sjis_walk() {
    switch (mavelo::vector::current()) {
#if defined(MAVELO_VECTOR_X86)
        case mavelo::vector::Level::Avx2:
            return sjis_walk_avx2;
        case mavelo::vector::Level::Sse2:
            return sjis_walk_sse2;
#endif
        // Without MAVELO_VECTOR_X86 this is the only label, so every level gives null, which a
        // caller must test for before calling.
        default:
            return nullptr;
    }
}

// Unlike the Shift-JIS walk, these can stop well before limit, at NUL for one.
Utf8Walk utf8_walk() {
    switch (mavelo::vector::current()) {
#if defined(MAVELO_VECTOR_X86)
        case mavelo::vector::Level::Avx2:
            return utf8_walk_avx2;
        case mavelo::vector::Level::Sse2:
            return utf8_walk_sse2;
#endif
        default:
            return nullptr;
    }
}

// These need no tables and pass over NUL.
Utf8CheckWalk utf8_check_walk() {
    switch (mavelo::vector::current()) {
#if defined(MAVELO_VECTOR_X86)
        case mavelo::vector::Level::Avx2:
            return utf8_check_walk_avx2;
        case mavelo::vector::Level::Sse2:
            return utf8_check_walk_sse2;
#endif
        default:
            return nullptr;
    }
}

}  // namespace mavelo::codec::detail
