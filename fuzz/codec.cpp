// Fuzz target: the conversion between Shift-JIS (CP932) and UTF-8, both ways.
//
// Input: four bytes that choose the block sizes, then the text (any bytes), read as Shift-JIS
// and as UTF-8.
//
// Checked: on every path of the codec's walks, decoding the text as Shift-JIS and encoding it
// as UTF-8 (writing '?' for bad sequences, and stopping at the first one) give what the plain
// path gives on the whole text, fed whole and in blocks of random sizes, each block in buffers
// of exactly its size and of the room the converter asks for; the check finds the bad
// sequence the stopping encoder stops at, and what comes before it converts the same either
// way; Shift-JIS decoded to UTF-8 encodes back to the same bytes (NUL as '?').
#include <vector>

#include "codec/cp932.h"
#include "engine_support.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

struct Result {
    std::string out;
    std::size_t replaced = 0;
    bool stopped = false;
    std::size_t bad = 0;
    bool operator==(const Result& o) const {
        return out == o.out && replaced == o.replaced && stopped == o.stopped && bad == o.bad;
    }
};

// Feeds the text in blocks of the sizes given (the whole text for a null `sizes`), each block
// and its output in buffers of exactly their size.
template <class Conv>
Result convert(Conv conv, const std::string& text, BlockSizes* sizes) {
    Result r;
    const auto put = [&](std::size_t n, const auto& write) {
        std::vector<unsigned char> out(conv.room(n));
        const std::size_t w = write(out.data());
        FUZZ_CHECK(w + codec::kRoomSlack <= out.size());
        r.out.append(reinterpret_cast<const char*>(out.data()), w);
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min(sizes ? sizes->next() : text.size(), text.size() - at);
        const std::vector<unsigned char> in(text.begin() + static_cast<std::ptrdiff_t>(at),
                                            text.begin() + static_cast<std::ptrdiff_t>(at + n));
        put(n, [&](unsigned char* out) { return conv.feed(in.data(), n, out); });
        at += n;
    }
    put(0, [&](unsigned char* out) { return conv.finish(out); });
    if constexpr (!std::is_same_v<Conv, codec::SjisToUtf8>) {
        r.replaced = conv.replaced();
        r.stopped = conv.stopped();
        r.bad = conv.bad_offset();
    }
    return r;
}

Result check(const std::string& text, BlockSizes* sizes) {
    codec::Utf8Check c;
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size();) {
        const std::size_t n = std::min(sizes ? sizes->next() : text.size(), text.size() - at);
        const std::vector<unsigned char> in(text.begin() + static_cast<std::ptrdiff_t>(at),
                                            text.begin() + static_cast<std::ptrdiff_t>(at + n));
        ok = c.feed(in.data(), n);
        at += n;
    }
    Result r;
    r.stopped = !(ok && c.finish());
    r.bad = r.stopped ? c.bad_offset() : 0;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t seed = in.u32();
    const std::string text = in.rest();
    const auto replacing = [] { return codec::Utf8ToSjis(); };
    const auto stopping = [] {
        return codec::Utf8ToSjis(codec::LineEnds::Keep, codec::Invalid::Stop);
    };

    vector::use(vector::Level::Scalar);
    const Result decoded = convert(codec::SjisToUtf8(), text, nullptr);
    const Result replaced = convert(replacing(), text, nullptr);
    const Result stopped = convert(stopping(), text, nullptr);
    const Result verdict = check(text, nullptr);

    FUZZ_CHECK(verdict.stopped == stopped.stopped && verdict.bad == stopped.bad);
    FUZZ_CHECK(replaced.out.compare(0, stopped.out.size(), stopped.out) == 0);
    FUZZ_CHECK(stopped.stopped || replaced.out == stopped.out);
    std::string nul_as_question = text;
    for (char& c : nul_as_question)
        if (c == '\0') c = '?';
    FUZZ_CHECK(codec::from_utf8(decoded.out) == nul_as_question);

    for (const vector::Level level : engine_levels()) {
        vector::use(level);
        FUZZ_CHECK(convert(codec::SjisToUtf8(), text, nullptr) == decoded);
        FUZZ_CHECK(convert(replacing(), text, nullptr) == replaced);
        FUZZ_CHECK(convert(stopping(), text, nullptr) == stopped);
        FUZZ_CHECK(check(text, nullptr) == verdict);
        BlockSizes sizes(seed);
        FUZZ_CHECK(convert(codec::SjisToUtf8(), text, &sizes) == decoded);
        FUZZ_CHECK(convert(replacing(), text, &sizes) == replaced);
        FUZZ_CHECK(convert(stopping(), text, &sizes) == stopped);
        FUZZ_CHECK(check(text, &sizes) == verdict);
    }
    return 0;
}
