#include "platform/preload.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace mavelo::platform {

TFontConfigPreload::TFontConfigPreload() {
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt loads the configuration itself when it first needs it.
    }
}

TFontConfigPreload::~TFontConfigPreload() {
    Wait();
}

void TFontConfigPreload::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace mavelo::platform
