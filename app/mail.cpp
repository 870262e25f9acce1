// Translate mail: a raw message (its source, from the clipboard or a file) shown with its main
// header fields and its text parts decoded, through the mail layer, whatever its length.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "app/mavelo.h"
#include "files/save.h"
#include "mail/message.h"
#include "mail/sniff.h"
#include "platform/clipboard.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

void TMaveloWin::ShowMail(const std::string& raw) {
    mail::init();
    mail::MessageOptions o;
    o.target = mail::Target::Sjis;
    o.convert = false;
    o.text = true;
    // The From_ line of an mbox is not part of the message.
    mail::MessageResult r = mail::process_message(mail::without_from_line(raw), o);
    // The window's texts end at NUL: a NUL in a decoded part shows as '?'.
    std::replace(r.text.begin(), r.text.end(), '\0', '?');
    SetWindowText(r.text.c_str());
    SetModified(false);
}

void TMaveloWin::CmTransMail() {
    TClipboard cb(this);
    if (!cb.IsOpen) return;
    std::string text;
    // Without a text on the clipboard nothing changes.
    if (!cb.GetClipboardData(text) || text.empty()) return;
    ShowMail(text);
    File = {};
    UpdateTitle();
    UpdateStatus();
}

bool TMaveloWin::LoadMail(const std::string& file) {
    // Only a regular file, opened without blocking, as every load.
    const int fd = OpenRegularFile(file, O_RDONLY);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::string data;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) data.append(block, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A file that cannot be read, or is no MIME message, takes the usual way with its messages.
    if (failed || !mail::looks_like_message(data)) return false;
    ShowMail(data);
    return true;
}

}  // namespace mavelo
