// TClipboard over QClipboard: Unicode text with LF line breaks on the desktop, CP932 bytes with
// CR LF in the program.
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/text.h"

namespace mavelo::platform {
namespace {

// Text goes out through to_qstring and comes back through to_bytes; TClipboard reaches this class
// through ClipboardBackend() while no other backend is set.
class TDesktopClipboard : public TClipboardBackend {
  public:
    bool Open() override { return QGuiApplication::clipboard() != nullptr; }
    void Close() override {}
    bool Empty() override {
        QGuiApplication::clipboard()->clear();
        return true;
    }
    bool SetText(const std::string& bytes) override {
        QGuiApplication::clipboard()->setText(to_qstring(bytes));
        return true;
    }
    bool GetText(std::string& bytes) override {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        // On false, bytes keeps what the caller had in it.
        if (!m || !m->hasText()) return false;
        bytes = to_bytes(m->text());
        return true;
    }
};

TClipboardBackend* g_backend = nullptr;

}  // namespace

TClipboardBackend& ClipboardBackend() {
    static TDesktopClipboard desktop;
    return g_backend ? *g_backend : desktop;
}

// Only the pointer is stored, so the backend must outlive its use here. Each TClipboard call looks
// the backend up anew: swap it only while no TClipboard is alive, or Close goes to a backend that
// never had the matching Open.
void SetClipboardBackend(TClipboardBackend* backend) {
    g_backend = backend;
}

TClipboard::TClipboard(TWindow*) : IsOpen(ClipboardBackend().Open()) {}

TClipboard::~TClipboard() {
    if (IsOpen) ClipboardBackend().Close();
}

bool TClipboard::EmptyClipboard() {
    return ClipboardBackend().Empty();
}

bool TClipboard::SetClipboardData(const char* text) {
    // The std::string made here ends at the first NUL, and text must not be null.
    return ClipboardBackend().SetText(text);
}

bool TClipboard::GetClipboardData(std::string& text) {
    return ClipboardBackend().GetText(text);
}

}  // namespace mavelo::platform
