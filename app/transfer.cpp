// Clipboard transfer and the translation commands.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "platform/clipboard.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

// The most bytes a command takes from the window, and the size passed for them with the NUL.
constexpr int kWindowTextSize = kTextMax;

}  // namespace

char* TMaveloWin::ConvertedText() {
    char* text = reinterpret_cast<char*>(Gs->ost);
    std::replace(text, text + Gs->j, '\0', '?');
    return text;
}

void TMaveloWin::CopyToClipboard(char* st) {
    TClipboard cb(this);
    // Emptying is tried even when opening failed; when it fails nothing is placed.
    if (!cb.EmptyClipboard()) return;
    // When the memory for the text cannot be had, the clipboard is left empty and st as it was.
    cb.SetClipboardData(st);
}

bool TMaveloWin::CopyFromClipboard(char* st) {
    TClipboard cb(this);
    if (!cb.IsOpen) return false;
    std::string text;
    if (!cb.GetClipboardData(text)) return false;
    if (text.size() > static_cast<std::size_t>(kTextMax)) {
        std::memcpy(st, text.data(), kTextMax);
        st[kTextMax] = 0;
        MessageBox("Text on the clipboard too large. (Max.=10K) The end is truncated.", "WARNING",
                   MB_ICONSTOP);
    } else {
        std::memcpy(st, text.c_str(), text.size() + 1);
    }
    return true;
}

void TMaveloWin::CmJisCopy() {
    GetWindowText(reinterpret_cast<char*>(Gs->ist), kWindowTextSize);
    ConvertSJIS2JIS(Gs);
    CopyToClipboard(ConvertedText());
}

void TMaveloWin::CmSjisCopy() {
    GetWindowText(reinterpret_cast<char*>(Gs->ist), kWindowTextSize);
    CopyToClipboard(reinterpret_cast<char*>(Gs->ist));
}

void TMaveloWin::CmTransClip() {
    // Without a text on the clipboard nothing changes: no earlier text is translated again.
    if (!CopyFromClipboard(reinterpret_cast<char*>(Gs->ist))) return;
    int status = DET_EOF;
    if (AutoDetect) status = detect_escape(Gs);
    ConvertJIS2SJIS(Gs);
    SetWindowText(ConvertedText());
    ReportESC(status);
}

void TMaveloWin::CmTransOnClip() {
    if (!CopyFromClipboard(reinterpret_cast<char*>(Gs->ist))) return;
    int status = DET_EOF;
    if (AutoDetect) status = detect_escape(Gs);
    ConvertJIS2SJIS(Gs);
    CopyToClipboard(ConvertedText());
    ReportESC(status);
}

void TMaveloWin::CmTransWindow() {
    GetWindowText(reinterpret_cast<char*>(Gs->ist), kWindowTextSize);
    int status = DET_EOF;
    if (AutoDetect) status = detect_escape(Gs);
    ConvertJIS2SJIS(Gs);
    SetWindowText(ConvertedText());
    ReportESC(status);
}

}  // namespace mavelo
