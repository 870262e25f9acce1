// Feeding a converter block after block, into the filter's output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "cli/writer.h"
#include "files/page_buffer.h"

namespace mavelo::cli {

// Feeds a converter block after block: what a block leaves over goes in front of the next.
// Blocks are read into one of two page-aligned rooms, with the carried bytes placed just before
// it, so that the next block can be read into the other room while one is converted; a block is
// converted in parts straight into the output's room. Step(in, n, last, out, written) returns
// the bytes it consumed; it writes at most growth bytes for each byte it reads, and 3 more.
template <class Step>
class Blocks {
  public:
    // The most bytes of a block.
    static constexpr std::size_t kSize = 256 << 10;

    Blocks(std::size_t growth, Step step)
        : step_(step),
          growth_(growth),
          part_(std::min(kSize, (Writer::kSize / 2 - 3) / growth)),
          buf_{files::PageBuffer(kFront + kSize + 1), files::PageBuffer(kFront + kSize + 1)} {}
    // The room to read the next block into, after the carried bytes: kSize bytes.
    unsigned char* Room() { return buf_[cur_].data() + kFront; }
    // The room for the block after it.
    unsigned char* NextRoom() { return buf_[cur_ ^ 1].data() + kFront; }
    // Converts the carried bytes and the n new ones in Room(); the bytes left over go in front
    // of NextRoom(), which becomes Room().
    bool Convert(std::size_t n, bool last, Writer& out) {
        unsigned char* in = Room() - carry_;
        std::size_t have = carry_ + n;
        in[have] = 0;
        // Each part's result needs at most half an output buffer, so that each buffer is
        // filled to half at least; what a part leaves over begins the next.
        for (;;) {
            const std::size_t part = std::min(have, part_);
            const bool final = part == have;
            const unsigned char after = in[part];
            in[part] = 0;
            unsigned char* room = out.Room(growth_ * part + 3);
            if (!room) return false;
            std::size_t written = 0;
            const std::size_t used = step_(in, part, last && final, room, written);
            in[part] = after;
            out.Commit(written);
            in += used;
            have -= used;
            if (final) break;
        }
        carry_ = have;
        std::memcpy(NextRoom() - carry_, in, carry_);
        cur_ ^= 1;
        return true;
    }

  private:
    // The room in front of a block for the bytes a converter leaves over (at most 64).
    static constexpr std::size_t kFront = 4096;
    Step step_;
    std::size_t growth_, part_;
    files::PageBuffer buf_[2];
    int cur_ = 0;
    std::size_t carry_ = 0;
};

template <class Step>
Blocks<Step> make_blocks(std::size_t growth, Step step) {
    return Blocks<Step>(growth, step);
}

}  // namespace mavelo::cli
