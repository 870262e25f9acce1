// Clipboard transfer and the translation commands.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "engine/detect.h"
#include "engine/global_vars.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "platform/clipboard.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

// A converter's 0x00 bytes as '?', as the window takes a converted text.
void nul_to_question_mark(std::string& text) {
    std::replace(text.begin(), text.end(), '\0', '?');
}

}  // namespace

int TMaveloWin::DecodeText(const std::string& in, std::string& out) {
    LargeText t{};
    std::memcpy(t.escstr, Gs->escstr, sizeof t.escstr);
    t.ist = reinterpret_cast<const unsigned char*>(in.c_str());
    out.assign(jis2sjis_output_room(in.size()), '\0');
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    int status = DET_EOF;
    if (Prefs.AutoDetect) {
        status = detect_and_decode(&t);
        std::memcpy(Gs->escstr, t.escstr, sizeof t.escstr);
    } else {
        ConvertJIS2SJIS(&t);
    }
    out.resize(t.j);
    nul_to_question_mark(out);
    return status;
}

std::string TMaveloWin::EncodeText(const std::string& in) {
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(in.c_str());
    std::string out(sjis2jis_output_room(in.size()), '\0');
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    ConvertSJIS2JIS(&t);
    out.resize(t.j);
    nul_to_question_mark(out);
    return out;
}

bool TMaveloWin::CopyToClipboard(char* st) {
    TClipboard cb(this);
    // Emptying is tried even when opening failed; when it fails nothing is placed.
    if (!cb.EmptyClipboard()) return false;
    // When the memory for the text cannot be had, the clipboard is left empty and st as it was.
    return cb.SetClipboardData(st);
}

bool TMaveloWin::ClipboardText(std::string& text) {
    TClipboard cb(this);
    return cb.IsOpen && cb.GetClipboardData(text);
}

// The commands whose source is the window, and the clipboard translations, work on the whole text:
// cutting it to the workspace would lose what lies beyond, in the window or on the clipboard.
void TMaveloWin::CmJisCopy() {
    std::string jis;
    if (!JisText(GetText(), jis)) return;
    if (CopyToClipboard(jis.data())) SetModified(false);
}

void TMaveloWin::CmSjisCopy() {
    std::string text = GetText();
    if (CopyToClipboard(text.data())) SetModified(false);
}

void TMaveloWin::CmTransClip() {
    // The whole text, whatever its length. Without a text on the clipboard nothing changes: no
    // earlier text is translated again.
    std::string text;
    if (!ClipboardText(text)) return;
    std::string decoded;
    const int status = DecodeText(text, decoded);
    SetWindowText(decoded.c_str());
    SetModified(false);
    // The text came from no file now.
    File = {};
    UpdateTitle();
    UpdateStatus();
    ReportESC(status);
}

void TMaveloWin::CmTransOnClip() {
    std::string text;
    if (!ClipboardText(text)) return;
    std::string decoded;
    const int status = DecodeText(text, decoded);
    CopyToClipboard(decoded.data());
    ReportESC(status);
}

void TMaveloWin::CmTransWindow() {
    std::string decoded;
    const int status = DecodeText(GetText(), decoded);
    SetWindowText(decoded.c_str());
    SetModified(false);
    ReportESC(status);
}

}  // namespace mavelo
