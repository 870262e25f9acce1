// Translate mail: a raw message (its source, from the clipboard or a file) shown with its main
// header fields and its text parts decoded, through the mail layer, whatever its length.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "app/mavelo.h"
#include "app/save.h"
#include "mail/message.h"
#include "platform/clipboard.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

bool header_name_char(char c) {
    return c > ' ' && c < 0x7F && c != ':';
}

// True when the text opens with a header block (an mbox From_ line allowed in front) that
// names MIME: a MIME-Version or Content-Type field before the first blank line.
bool is_mime_message(const std::string& text) {
    std::size_t at = text.compare(0, 5, "From ") == 0 ? text.find('\n') + 1 : 0;
    bool mime = false;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return mime;
        if (line[0] != ' ' && line[0] != '\t') {
            const std::size_t colon = line.find(':');
            if (colon == 0 || colon == std::string::npos ||
                !std::all_of(line.begin(), line.begin() + colon, header_name_char))
                return false;
            const std::string name = line.substr(0, colon);
            mime = mime || strcasecmp(name.c_str(), "MIME-Version") == 0 ||
                   strcasecmp(name.c_str(), "Content-Type") == 0;
        } else if (at == 0) {
            return false;
        }
        at = eol + 1;
    }
    return mime;
}

}  // namespace

void TMaveloWin::ShowMail(const std::string& raw) {
    mail::init();
    mail::MessageOptions o;
    o.target = mail::Target::Sjis;
    o.convert = false;
    o.text = true;
    // The From_ line of an mbox is not part of the message.
    std::string_view message(raw);
    if (message.compare(0, 5, "From ") == 0) message.remove_prefix(message.find('\n') + 1);
    mail::MessageResult r = mail::process_message(message, o);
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
    if (failed || !is_mime_message(data)) return false;
    ShowMail(data);
    return true;
}

}  // namespace mavelo
