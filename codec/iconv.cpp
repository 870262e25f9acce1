// Converters to UTF-8, one per charset label and thread, kept open.
#include "codec/iconv.h"

#include <string>
#include <utility>
#include <vector>

namespace mavelo::codec {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The thread's converters, by label. A label iconv does not know is kept too, as kNoConverter.
class Converters {
  public:
    ~Converters() {
        for (auto& [label, cd] : open_)
            if (cd != kNoConverter) iconv_close(cd);
    }
    // The kept converter for the label, reset to its initial state; null when none is kept
    // and no more can be (past kMost labels: an archive of made-up ones).
    const iconv_t* Find(std::string_view label) {
        for (auto& [known, cd] : open_) {
            if (known != label) continue;
            if (cd != kNoConverter) iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return &cd;
        }
        if (open_.size() >= kMost) return nullptr;
        std::string name(label);
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        open_.emplace_back(std::move(name), cd);
        return &open_.back().second;
    }

  private:
    static constexpr std::size_t kMost = 64;
    std::vector<std::pair<std::string, iconv_t>> open_;
};

}  // namespace

ToUtf8::ToUtf8(std::string_view label) {
    thread_local Converters kept;
    if (const iconv_t* cd = kept.Find(label)) {
        cd_ = *cd;
    } else {
        cd_ = iconv_open("UTF-8", std::string(label).c_str());
        own_ = true;
    }
}

ToUtf8::~ToUtf8() {
    if (own_ && cd_ != kNoConverter) iconv_close(cd_);
}

bool ToUtf8::convert(std::string_view bytes, std::string& out) const {
    out.clear();
    if (!known()) return false;
    // Four bytes of UTF-8 at most for each byte read, and room for the closing shift.
    out.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* o = out.data();
    std::size_t o_left = out.size();
    std::size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
    if (r != static_cast<std::size_t>(-1)) r = iconv(cd_, nullptr, nullptr, &o, &o_left);
    if (r == static_cast<std::size_t>(-1) || in_left != 0) {
        out.clear();
        return false;
    }
    out.resize(out.size() - o_left);
    return true;
}

}  // namespace mavelo::codec
