// Quoting, unquoting, joining lines, deleting leading blanks and selecting all.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "app/mavelo.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A text being scanned and edited in one pass. Positions are those of the text as edited so
// far: the bytes before the last edit are in `out`, the rest still in the source. An insertion
// or deletion at the scan position therefore costs its own length, not the text's, so each
// command stays linear where inserting and deleting in place would shift the whole rest of
// the text every time. The scans read it exactly as they would read the edited buffer.
class EditedText {
  public:
    EditedText(const char* text, std::size_t length) : src_(text), len_(length) {
        out_.reserve(length + 64);
    }

    // The byte at pos, 0 past the end.
    char at(std::size_t pos) const {
        if (pos < out_.size()) return out_[pos];
        const std::size_t k = sp_ + (pos - out_.size());
        return k < len_ ? src_[k] : '\0';
    }
    // Inserts bytes in front of pos.
    void insert(std::size_t pos, const char* bytes, std::size_t n) {
        take(pos);
        if (pos == out_.size())
            out_.append(bytes, n);
        else
            out_.insert(pos, bytes, n);
    }
    // Removes n bytes from pos on (as many as there are).
    void erase(std::size_t pos, std::size_t n) {
        take(pos);
        if (pos >= out_.size()) {
            // At the edge of what was edited the bytes are skipped in the source; past the end
            // there is nothing to remove.
            if (pos == out_.size()) sp_ += std::min(n, len_ - sp_);
            return;
        }
        take(pos + n);
        out_.erase(pos, std::min(n, out_.size() - pos));
    }
    // Whether the bytes from pos on begin with s (compared up to a difference or the end).
    bool starts_with(std::size_t pos, const char* s, std::size_t n) const {
        for (std::size_t k = 0; k < n; ++k)
            if (at(pos + k) != s[k]) return false;
        return true;
    }
    std::string finish() {
        out_.append(src_ + sp_, len_ - sp_);
        sp_ = len_;
        return out_;
    }

  private:
    // Moves source bytes to out until out holds pos bytes (or the source is used up).
    void take(std::size_t pos) {
        if (pos <= out_.size()) return;
        const std::size_t n = std::min(pos - out_.size(), len_ - sp_);
        out_.append(src_ + sp_, n);
        sp_ += n;
    }
    const char* src_;
    std::size_t len_;
    std::size_t sp_ = 0;
    std::string out_;
};

}  // namespace

std::string QuoteLines(const char* text, std::size_t len, int first, int last, const char* qstr) {
    const std::size_t qlen = std::strlen(qstr);
    // The scan reads the inserted bytes like any text, as inserting in place would.
    EditedText buf(text, len);
    if (first == 1) buf.insert(0, qstr, qlen);
    int l = 1;
    for (std::size_t i = 0; buf.at(i) != 0; ++i) {
        if (buf.at(i) == '\r' && buf.at(i + 1) == '\n') {
            ++l;
            if (first <= l && l <= last) {
                i += 2;
                buf.insert(i, qstr, qlen);
            }
        }
    }
    return buf.finish();
}

std::string UnquoteLines(const char* text, std::size_t len, int first, int last, const char* qstr) {
    const std::size_t qlen = std::strlen(qstr);
    EditedText buf(text, len);
    if (first == 1 && buf.starts_with(0, qstr, qlen)) buf.erase(0, qlen);
    int l = 1;
    std::size_t i = 0;
    while (buf.at(i) != 0) {
        if (buf.at(i) == '\r' && buf.at(i + 1) == '\n') {
            ++l;
            if (first <= l && l <= last) {
                i += 2;
                // The line's first byte, as it stands after the deletion, is looked at next.
                if (buf.starts_with(i, qstr, qlen)) buf.erase(i, qlen);
                continue;
            }
        }
        if (l > last) break;
        ++i;
    }
    return buf.finish();
}

std::string JoinLines(const char* text, std::size_t len) {
    EditedText buf(text, len);
    // The byte a deletion brings to i is not looked at again; it cannot be a CR.
    for (std::size_t i = 0; buf.at(i) != 0; ++i) {
        if (buf.at(i) == '\r' && buf.at(i + 1) == '\n' && buf.at(i + 2) != '\r') buf.erase(i, 2);
        if (buf.at(i) == 0) break;
    }
    return buf.finish();
}

std::string DeleteLeadingBlanks(const char* text, std::size_t len) {
    EditedText buf(text, len);
    while (buf.at(0) != 0 && is_blank(buf.at(0))) buf.erase(0, 1);
    for (std::size_t i = 0; buf.at(i) != 0; ++i) {
        if (buf.at(i) == '\n' && is_blank(buf.at(i + 1))) {
            const std::size_t strbeg = i + 1;
            while (is_blank(buf.at(strbeg))) buf.erase(strbeg, 1);
        }
    }
    return buf.finish();
}

int LineOfByte(const std::string& text, std::size_t index) {
    const std::size_t end = std::min(index, text.size());
    int line = 1;
    for (std::size_t k = 1; k < end; ++k)
        if (text[k] == '\n' && text[k - 1] == '\r') ++line;
    return line;
}

namespace {

// The lines (from 1) the window's selection begins and ends on, exact in a text of any length.
// The lines are counted in text, the bytes the command already took from the window, rather
// than by walking the window's text again for each end.
std::pair<int, int> SelectedLines(const TEditSearch& edit, const std::string& text) {
    const auto [st, fini] = edit.GetSelection();
    return {LineOfByte(text, st), LineOfByte(text, fini)};
}

}  // namespace

// Each command edits the window's whole text, whatever its length; the result may outgrow the
// workspace and the window takes it whole.
void TMaveloWin::CmQuote() {
    const std::string text = GetText();
    const auto [stL, finiL] = SelectedLines(*this, text);
    SetWindowText(QuoteLines(text.c_str(), text.size(), stL, finiL, Prefs.QuoteStr).c_str());
}

void TMaveloWin::CmUnquote() {
    const std::string text = GetText();
    const auto [stL, finiL] = SelectedLines(*this, text);
    SetWindowText(UnquoteLines(text.c_str(), text.size(), stL, finiL, Prefs.QuoteStr).c_str());
}

void TMaveloWin::CmDelCRLF() {
    const std::string text = GetText();
    SetWindowText(JoinLines(text.c_str(), text.size()).c_str());
}

void TMaveloWin::CmDelSpace() {
    const std::string text = GetText();
    SetWindowText(DeleteLeadingBlanks(text.c_str(), text.size()).c_str());
}

void TMaveloWin::CmSelectAll() {
    // An end past the last byte selects up to the end: the text need not be converted to
    // learn its length.
    SetSelection(0, std::numeric_limits<std::size_t>::max());
}

void TMaveloWin::CmQuoteStrSet() {
    char inpstr[20];
    std::strcpy(inpstr, Prefs.QuoteStr);
    if (TInputDialog(this, QT_TRANSLATE_NOOP("Messages", "Quotation String"),
                     QT_TRANSLATE_NOOP("Messages", "Input quotation string (max. 20 chars):"),
                     inpstr, 20)
            .Execute() == IDOK)
        std::strcpy(Prefs.QuoteStr, inpstr);
}

}  // namespace mavelo
