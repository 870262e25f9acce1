// Plain, separately kept forms of the engine's algorithms, written for clarity, not speed:
// the engine's fast paths are checked against them.
#pragma once

#include "engine/global_vars.h"

namespace mavelo::reference {

void decode(LargeText* Gs);
void encode(LargeText* Gs);
int detect(LargeText* Gs);

}  // namespace mavelo::reference
