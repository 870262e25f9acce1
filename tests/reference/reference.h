// Plain, separately kept forms of the engine's algorithms, written for clarity, not speed:
// the engine's fast paths are checked against them.
#pragma once

#include <cstddef>

#include "engine/global_vars.h"

namespace mavelo::reference {

void decode(LargeText* Gs);
void encode(LargeText* Gs);
// The same over the n bytes of ist (ist[n] a NUL), of which those before ist[n] may be NUL, as
// the block forms read them: a NUL comes out as it is and the mode stays; decoding, it ends a
// pair begun (the lone byte stands as it is); encoding, it is no trail byte.
void decode(LargeText* Gs, std::size_t n);
void encode(LargeText* Gs, std::size_t n);
int detect(LargeText* Gs);

}  // namespace mavelo::reference
