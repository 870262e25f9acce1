#include "platform/preload.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <system_error>

#include "platform/font.h"

namespace mavelo::platform {

TFontPreload::TFontPreload() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt loads everything itself when it first needs it.
    }
}

TFontPreload::~TFontPreload() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    Wait();
}

void TFontPreload::ApplicationReady() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        application_ready_ = true;
    }
    changed_.notify_all();
}

void TFontPreload::Wait() {
    if (thread_.joinable()) thread_.join();
}

void TFontPreload::Run() {
    FcInit();
    // The editor's font, found by fontconfig alone while Qt connects to the display.
    JapaneseFixedFamily();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return application_ready_ || released_; });
        if (!application_ready_) return;
    }
    QFontDatabase::families();
    QFontMetrics(QFont()).height();
}

}  // namespace mavelo::platform
