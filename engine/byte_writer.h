// The converters' byte writer: the workspace stores at most 9999 bytes, a large text any number.
#pragma once

#include "global_vars.h"

namespace mavelo::detail {

template <class W>
inline void store_byte(int c, W* Gs) {
    if (text_limit<W>::bounded && !(Gs->j < text_limit<W>::capacity)) return;
    Gs->ost[Gs->j++] = static_cast<unsigned char>(c);
}

}  // namespace mavelo::detail
