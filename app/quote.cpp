// Quoting, unquoting, joining lines, deleting leading blanks and selecting all.
#include <cstring>
#include <vector>

#include "app/mavelo.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

constexpr int kWindowTextSize = kTextMax;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

void movestr2R(char* st, int n) {
    const int savei = static_cast<int>(std::strlen(st));
    for (int i = savei, j = savei + n; i >= 0; --i, --j) st[j] = st[i];
    // The old terminator lies in the gap when n exceeds the length: a blank keeps the NUL out.
    if (n > 0 && st[savei] == 0) st[savei] = ' ';
}

void InsertStr(char* str, const char* qstr) {
    const int qstrlen = static_cast<int>(std::strlen(qstr));
    movestr2R(str, qstrlen);
    std::memcpy(str, qstr, static_cast<std::size_t>(qstrlen));
}

void DeleteStr(char* str, int len) {
    std::memmove(str, str + len, std::strlen(str + len) + 1);
}

void TMaveloWin::CmQuote() {
    const int len = GetWindowText(reinterpret_cast<char*>(Gs->ist), kWindowTextSize);
    const auto sel = static_cast<std::uint32_t>(HandleMessage(EM_GETSEL, 0, 0));
    const unsigned st = LOWORD(sel);
    const unsigned fini = HIWORD(sel);
    const int stL = static_cast<int>(HandleMessage(EM_LINEFROMCHAR, st, 0)) + 1;
    const int finiL = static_cast<int>(HandleMessage(EM_LINEFROMCHAR, fini, 0)) + 1;
    // The quoted text may outgrow ist, so it is built in a scratch buffer of its own. Every
    // insertion is made at a different line number from stL to finiL, so room for that many
    // copies of QuoteStr is enough, even when QuoteStr holds a CR LF that the scan then counts.
    const std::size_t qlen = std::strlen(QuoteStr);
    const std::size_t insertions = finiL >= stL ? static_cast<std::size_t>(finiL - stL + 1) : 0;
    std::vector<char> scratch(static_cast<std::size_t>(len) + 1 + insertions * qlen);
    char* buf = scratch.data();
    std::memcpy(buf, Gs->ist, static_cast<std::size_t>(len) + 1);

    if (stL == 1) InsertStr(buf, QuoteStr);
    int l = 1;
    for (int i = 0; buf[i] != 0; ++i) {
        if (buf[i] == '\r' && buf[i + 1] == '\n') {
            ++l;
            if (stL <= l && l <= finiL) {
                i += 2;
                InsertStr(buf + i, QuoteStr);
            }
        }
    }
    SetWindowText(buf);
}

void TMaveloWin::CmUnquote() {
    char* buf = reinterpret_cast<char*>(Gs->ist);
    GetWindowText(buf, kWindowTextSize);
    const int qstrlen = static_cast<int>(std::strlen(QuoteStr));
    const auto sel = static_cast<std::uint32_t>(HandleMessage(EM_GETSEL, 0, 0));
    const int stL = static_cast<int>(HandleMessage(EM_LINEFROMCHAR, LOWORD(sel), 0)) + 1;
    const int finiL = static_cast<int>(HandleMessage(EM_LINEFROMCHAR, HIWORD(sel), 0)) + 1;
    const auto starts_quoted = [&](const char* p) {
        return std::strncmp(p, QuoteStr, static_cast<std::size_t>(qstrlen)) == 0;
    };
    if (stL == 1 && starts_quoted(buf)) DeleteStr(buf, qstrlen);
    int l = 1;
    int i = 0;
    while (buf[i] != 0) {
        if (buf[i] == '\r' && buf[i + 1] == '\n') {
            ++l;
            if (stL <= l && l <= finiL) {
                i += 2;
                if (starts_quoted(buf + i)) DeleteStr(buf + i, qstrlen);
                continue;
            }
        }
        if (l > finiL) break;
        ++i;
    }
    SetWindowText(buf);
}

void TMaveloWin::CmDelCRLF() {
    char* buf = reinterpret_cast<char*>(Gs->ist);
    GetWindowText(buf, kWindowTextSize);
    for (int i = 0; buf[i] != 0; ++i) {
        if (buf[i] == '\r' && buf[i + 1] == '\n' && buf[i + 2] != '\r') DeleteStr(buf + i, 2);
        if (buf[i] == 0) break;
    }
    SetWindowText(buf);
}

void TMaveloWin::CmDelSpace() {
    char* buf = reinterpret_cast<char*>(Gs->ist);
    GetWindowText(buf, kWindowTextSize);
    while (buf[0] != 0 && is_blank(buf[0])) DeleteStr(buf, 1);
    for (int i = 0; buf[i] != 0; ++i) {
        if (buf[i] == '\n' && is_blank(buf[i + 1])) {
            const int strbeg = i + 1;
            while (is_blank(buf[strbeg])) DeleteStr(buf + strbeg, 1);
        }
    }
    SetWindowText(buf);
}

void TMaveloWin::CmSelectAll() {
    const int len = GetWindowText(reinterpret_cast<char*>(Gs->ist), kWindowTextSize);
    HandleMessage(EM_SETSEL, 0, MAKELONG(0, static_cast<unsigned>(len)));
}

void TMaveloWin::CmQuoteStrSet() {
    char inpstr[20];
    std::strcpy(inpstr, QuoteStr);
    if (TInputDialog(this, "Quotation String", "Input quotation string (max. 20 chars):", inpstr,
                     20)
            .Execute() == IDOK)
        std::strcpy(QuoteStr, inpstr);
}

}  // namespace mavelo
