// The clipboard's plain text, in the program's bytes. Opened for one command at a time.
#pragma once

#include <string>

namespace mavelo::platform {

class TWindow;

// Where clipboard text really goes; tests and fault injection put their own in place.
class TClipboardBackend {
  public:
    virtual ~TClipboardBackend() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Empty() = 0;
    // False when the memory for the text cannot be had.
    virtual bool SetText(const std::string& bytes) = 0;
    // False when the clipboard holds no text.
    virtual bool GetText(std::string& bytes) = 0;
};

// The backend in use: the desktop's clipboard unless one has been set.
TClipboardBackend& ClipboardBackend();
// Sets the backend; nullptr restores the desktop's. The caller keeps ownership.
void SetClipboardBackend(TClipboardBackend* backend);

// Opens the clipboard when constructed and closes it when destroyed, if it opened.
class TClipboard {
  public:
    explicit TClipboard(TWindow* owner);
    ~TClipboard();
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;

    bool EmptyClipboard();
    // Puts the NUL-terminated bytes on the clipboard as its text; false when it cannot.
    bool SetClipboardData(const char* text);
    // Takes the clipboard's text as bytes (line breaks as CR LF); false when it holds none.
    bool GetClipboardData(std::string& text);

    bool IsOpen;
};

}  // namespace mavelo::platform
