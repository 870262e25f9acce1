// What the engine fuzz targets share: reading their input, running a routine on the
// 10,000-byte workspace and on a large text in buffers of exactly the size they may use (so
// that AddressSanitizer sees every access past them), and feeding the block forms in blocks
// of sizes the input picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/global_vars.h"
#include "engine/vector.h"

namespace mavelo::fuzz {

// Stops the run with a message; libFuzzer keeps the input as a crash file.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond)                          \
    do {                                          \
        if (!(cond)) ::mavelo::fuzz::fail(#cond); \
    } while (0)

// Reads the input front to back; reads past its end give zeros.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    unsigned byte() { return p_ < end_ ? *p_++ : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return v;
    }
    std::string bytes(std::size_t n) {
        n = std::min(n, static_cast<std::size_t>(end_ - p_));
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    std::string rest() { return bytes(static_cast<std::size_t>(end_ - p_)); }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// The engine's texts end at their first NUL.
inline std::string until_nul(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

// Every path of the block converters this processor has, from the plain one up.
inline std::vector<vector::Level> engine_levels() {
    std::vector<vector::Level> levels;
    for (int l = 0; l <= static_cast<int>(vector::best()); ++l)
        levels.push_back(static_cast<vector::Level>(l));
    return levels;
}

// Block sizes from a seed taken from the input: mostly small, so that the carried bytes are
// exercised, sometimes large.
class BlockSizes {
  public:
    explicit BlockSizes(std::uint32_t seed) : s_(seed | 1) {}
    std::size_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return 1 + ((s_ >> 8) & 1 ? s_ % 16 : s_ % 4096);
    }

  private:
    std::uint32_t s_;
};

// A workspace on the heap with ist holding text and its NUL and every other byte set to a
// pattern, so that a write where none may happen shows.
inline std::unique_ptr<GV> make_workspace(const unsigned char* escstr, const std::string& text) {
    auto gs = std::make_unique<GV>();
    std::memset(gs.get(), 0xA5, sizeof(GV));
    std::memcpy(gs->escstr, escstr, sizeof gs->escstr);
    std::memcpy(gs->ist, text.data(), text.size());
    gs->ist[text.size()] = 0;
    return gs;
}

// The checks every workspace conversion must pass; returns the result.
template <class Convert>
std::string run_workspace(const unsigned char* escstr, const std::string& text, Convert convert) {
    FUZZ_CHECK(text.size() <= static_cast<std::size_t>(kTextMax));
    auto gs = make_workspace(escstr, text);
    const auto before = std::make_unique<GV>(*gs);
    convert(gs.get());
    FUZZ_CHECK(gs->j >= 0 && gs->j <= kTextMax);
    FUZZ_CHECK(gs->ost[gs->j] == 0);
    FUZZ_CHECK(gs->i == static_cast<int>(text.size()) + 1);
    FUZZ_CHECK(std::memcmp(gs->ist, before->ist, sizeof gs->ist) == 0);
    FUZZ_CHECK(std::memcmp(gs->escstr, before->escstr, sizeof gs->escstr) == 0);
    return std::string(reinterpret_cast<const char*>(gs->ost), static_cast<std::size_t>(gs->j));
}

// A large text whose input and output buffers are exactly as large as the routine may use.
template <class Convert>
std::string run_large(const unsigned char* escstr, const std::string& text, std::size_t room,
                      Convert convert) {
    std::vector<unsigned char> in(text.begin(), text.end());
    in.push_back(0);
    std::vector<unsigned char> out(room, 0xA5);
    LargeText t{};
    std::memcpy(t.escstr, escstr, sizeof t.escstr);
    t.ist = in.data();
    t.ost = out.data();
    convert(&t);
    FUZZ_CHECK(t.j < room);
    FUZZ_CHECK(out[t.j] == 0);
    FUZZ_CHECK(t.i == text.size() + 1);
    FUZZ_CHECK(std::memcmp(t.escstr, escstr, sizeof t.escstr) == 0);
    FUZZ_CHECK(std::memcmp(text.data(), in.data(), text.size()) == 0);
    return std::string(reinterpret_cast<const char*>(out.data()), t.j);
}

// Feeds text to a block form as the filter does, in blocks of the sizes given: the bytes a
// block leaves over go in front of the next. Each call gets exactly the room it is promised
// (growth * n + extra bytes); at most max_carry bytes may be left over.
// Step(in, n, last, out, written) returns the bytes it consumed.
template <class Step>
std::string feed_blocks(const std::string& text, BlockSizes& sizes, std::size_t growth,
                        std::size_t extra, std::size_t max_carry, Step step) {
    std::string result;
    std::string carried;
    std::size_t at = 0;
    for (;;) {
        const std::size_t take = std::min(sizes.next(), text.size() - at);
        const std::string block = carried + text.substr(at, take);
        at += take;
        const bool last = at == text.size();
        std::vector<unsigned char> in(block.begin(), block.end());
        in.push_back(0);
        std::vector<unsigned char> out(growth * block.size() + extra);
        std::size_t written = 0;
        const std::size_t used = step(in.data(), block.size(), last, out.data(), written);
        FUZZ_CHECK(used <= block.size());
        FUZZ_CHECK(written <= out.size());
        if (last) {
            FUZZ_CHECK(used == block.size());
        } else {
            FUZZ_CHECK(block.size() - used <= max_carry);
        }
        result.append(reinterpret_cast<const char*>(out.data()), written);
        carried = block.substr(used);
        if (last) return result;
    }
}

}  // namespace mavelo::fuzz
