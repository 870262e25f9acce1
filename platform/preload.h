// Start-up work of the desktop's libraries that can run beside Qt's own.
#pragma once

#include <thread>

namespace mavelo::platform {

// Loads the font configuration (fontconfig's files and caches, several milliseconds) on a
// thread of its own. Created before the QApplication, it overlaps Qt's connecting to the
// display; Wait() before the first window, so that Qt's font database finds it loaded instead
// of loading it a second time. fontconfig's loading is thread-safe: should Qt ask for fonts
// earlier, both load and one copy is kept.
class TFontConfigPreload {
  public:
    TFontConfigPreload();
    ~TFontConfigPreload();
    TFontConfigPreload(const TFontConfigPreload&) = delete;
    TFontConfigPreload& operator=(const TFontConfigPreload&) = delete;

    void Wait();

  private:
    std::thread thread_;
};

}  // namespace mavelo::platform
