// A clipboard that fails in one way, in place of the desktop's while it lives. It counts how
// often it was opened and closed, and says whether any text was placed on it.
#pragma once

#include <string>
#include <utility>

#include "platform/clipboard.h"

namespace mavelo::test {

class FaultyClipboard : public platform::TClipboardBackend {
  public:
    enum Fault {
        CannotOpen,   // another program holds it
        CannotEmpty,  // it opens, but what it holds cannot be taken off
        HoldsNoText,  // it holds something that is no text
        NoMemory,     // the memory for a new text cannot be had
    };

    FaultyClipboard(Fault f, std::string text) : fault(f), content(std::move(text)) {
        platform::SetClipboardBackend(this);
    }
    ~FaultyClipboard() override { platform::SetClipboardBackend(nullptr); }
    FaultyClipboard(const FaultyClipboard&) = delete;
    FaultyClipboard& operator=(const FaultyClipboard&) = delete;

    const Fault fault;
    std::string content;
    int opened = 0, closed = 0;
    bool written = false;  // some text was placed, whatever it was

    bool Open() override {
        if (fault == CannotOpen) return false;
        ++opened;
        return true;
    }
    void Close() override { ++closed; }
    // A clipboard this program could not open cannot be emptied by it either.
    bool Empty() override {
        if (fault == CannotOpen || fault == CannotEmpty) return false;
        content.clear();
        return true;
    }
    bool SetText(const std::string& bytes) override {
        if (fault == NoMemory) return false;
        content = bytes;
        written = true;
        return true;
    }
    bool GetText(std::string& bytes) override {
        if (fault == HoldsNoText) return false;
        bytes = content;
        return true;
    }
};

}  // namespace mavelo::test
