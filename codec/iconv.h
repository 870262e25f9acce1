// Converters from a charset to UTF-8 through the system's iconv, kept open per thread.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace mavelo::codec {

// A converter from the label's charset to UTF-8 for one use, in its initial state: the
// thread's kept one (glibc loads a charset's module when a converter opens and unloads it when
// the last one closes, under the loader's lock, so converters are kept for the thread's life),
// or, past the number of labels a thread keeps, one opened and closed for this use.
class ToUtf8 {
  public:
    explicit ToUtf8(std::string_view label);
    ~ToUtf8();
    ToUtf8(const ToUtf8&) = delete;
    ToUtf8& operator=(const ToUtf8&) = delete;
    // False when iconv does not know the label.
    bool known() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts the whole of `bytes` to UTF-8 into `out`, ending a stateful charset's text in
    // its initial state; false, leaving out empty, when the label is not known or a byte
    // cannot be read.
    bool convert(std::string_view bytes, std::string& out) const;

  private:
    iconv_t cd_;
    bool own_ = false;
};

// True when iconv can read text in the charset the label names.
inline bool iconv_knows(std::string_view label) {
    return ToUtf8(label).known();
}

}  // namespace mavelo::codec
