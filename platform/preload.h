// Start-up work of the desktop's libraries that can run beside Qt's own.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace mavelo::platform {

// Prepares the fonts on a thread of its own while the window is being built. Created before
// the QApplication, it first loads the font configuration (fontconfig's files and caches,
// several milliseconds) and finds the editor's fixed-pitch font for Japanese in it, overlapping
// Qt's connecting to the display. After ApplicationReady() it goes on to fill Qt's font
// database and to find the default font's fallbacks, both kept for the whole process, while
// the main thread makes the frame and its menu bar; the editor then finds them ready. fontconfig's loading and Qt's font database are thread-safe: should
// the main thread need fonts earlier, it waits for them or loads them itself.
class TFontPreload {
  public:
    TFontPreload();
    // Waits for the thread (which goes no further than the font configuration unless
    // ApplicationReady was called).
    ~TFontPreload();
    TFontPreload(const TFontPreload&) = delete;
    TFontPreload& operator=(const TFontPreload&) = delete;

    // The QApplication exists: the thread may use Qt's font database.
    void ApplicationReady();
    // Waits until the thread is done; to be called while the QApplication still exists.
    void Wait();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool application_ready_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace mavelo::platform
