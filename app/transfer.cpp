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

char* TMaveloWin::ConvertedText() {
    char* text = reinterpret_cast<char*>(Gs->ost);
    std::replace(text, text + Gs->j, '\0', '?');
    return text;
}

int TMaveloWin::ReadInput() {
    return GetWindowText(reinterpret_cast<char*>(Gs->ist), kTextMax);
}

int TMaveloWin::DecodeInput() {
    int status = DET_EOF;
    if (AutoDetect) status = detect_escape(Gs);
    ConvertJIS2SJIS(Gs);
    return status;
}

bool TMaveloWin::CopyToClipboard(char* st) {
    TClipboard cb(this);
    // Emptying is tried even when opening failed; when it fails nothing is placed.
    if (!cb.EmptyClipboard()) return false;
    // When the memory for the text cannot be had, the clipboard is left empty and st as it was.
    return cb.SetClipboardData(st);
}

bool TMaveloWin::CopyFromClipboard(char* st) {
    TClipboard cb(this);
    if (!cb.IsOpen) return false;
    std::string text;
    if (!cb.GetClipboardData(text)) return false;
    if (text.size() > static_cast<std::size_t>(kTextMax)) {
        std::memcpy(st, text.data(), kTextMax);
        st[kTextMax] = 0;
        MessageBox(
            QT_TRANSLATE_NOOP("Messages",
                              "Text on the clipboard too large. (Max.=10K) The end is truncated."),
            QT_TRANSLATE_NOOP("Messages", "WARNING"), MB_ICONSTOP);
    } else {
        std::memcpy(st, text.c_str(), text.size() + 1);
    }
    return true;
}

void TMaveloWin::CmJisCopy() {
    ReadInput();
    ConvertSJIS2JIS(Gs);
    if (CopyToClipboard(ConvertedText())) HandleMessage(EM_SETMODIFY, 0);
}

void TMaveloWin::CmSjisCopy() {
    ReadInput();
    if (CopyToClipboard(reinterpret_cast<char*>(Gs->ist))) HandleMessage(EM_SETMODIFY, 0);
}

void TMaveloWin::CmTransClip() {
    // Without a text on the clipboard nothing changes: no earlier text is translated again.
    if (!CopyFromClipboard(reinterpret_cast<char*>(Gs->ist))) return;
    const int status = DecodeInput();
    SetWindowText(ConvertedText());
    HandleMessage(EM_SETMODIFY, 0);
    ReportESC(status);
}

void TMaveloWin::CmTransOnClip() {
    if (!CopyFromClipboard(reinterpret_cast<char*>(Gs->ist))) return;
    const int status = DecodeInput();
    CopyToClipboard(ConvertedText());
    ReportESC(status);
}

void TMaveloWin::CmTransWindow() {
    ReadInput();
    const int status = DecodeInput();
    SetWindowText(ConvertedText());
    HandleMessage(EM_SETMODIFY, 0);
    ReportESC(status);
}

}  // namespace mavelo
