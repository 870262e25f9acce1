// The program's resources: frame menu 32541, accelerator table 32542, icon 32000.
#pragma once

#include "platform/resource.h"

namespace mavelo::resources {

const platform::TMenuRes& FrameMenu();
const platform::TAccelTableRes& Accelerators();
// The Qt resource path of the icon.
extern const char kIconPath[];

}  // namespace mavelo::resources
