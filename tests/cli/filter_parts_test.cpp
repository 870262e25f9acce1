// The filter's parts on their own: the block feed, the bytes kept of a pipe, the input and the
// writer, in cases the whole program reaches only by chance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cli/blocks.h"
#include "cli/held.h"
#include "cli/input.h"
#include "cli/writer.h"
#include "common/files.h"
#include "engine/jis2sjis.h"

namespace mavelo::test {
namespace {

using cli::Desktop;
using cli::Writer;

// Decodes the blocks of text cut at `cuts` (ascending offsets) with the prefix "^[", through a
// block feed into a writer on a file, as the filter does; returns what was written.
std::string decode_in_blocks(const std::string& text, const std::vector<std::size_t>& cuts,
                             const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    {
        static const unsigned char kPrefix[kEscMax + 1] = {'^', '['};
        Jis2SjisState st;
        auto blocks = cli::make_blocks(1, [&](const unsigned char* p, std::size_t n, bool last,
                                              unsigned char* out, std::size_t& written) {
            return jis2sjis_block(st, kPrefix, p, n, last, out, written);
        });
        Writer out(Desktop::Sjis, fd);
        std::size_t from = 0;
        for (std::size_t k = 0; k <= cuts.size(); ++k) {
            const std::size_t to = k < cuts.size() ? cuts[k] : text.size();
            std::memcpy(blocks.Room(), text.data() + from, to - from);
            EXPECT_TRUE(blocks.Convert(to - from, false, out));
            from = to;
        }
        EXPECT_TRUE(blocks.Convert(0, true, out));
        EXPECT_TRUE(out.Finish());
    }
    ::close(fd);
    return read_bytes(path);
}

// Every shift-in, character pair and shift-out cut by one or two block ends anywhere (a block
// of one byte between them included): the bytes a block leaves over go in front of the next,
// and the result is that of the whole text.
TEST(FilterBlocks, CarryCutSequencesAcrossBlocksAtEveryOffset) {
    ScratchDir dir;
    const std::string unit = "a^[$B0!0\"^[(Bb\r\n";
    const std::string sjis =
        "a\x88\x9f\x88\xa0"
        "b\r\n";
    const std::string text = unit + unit + unit;
    const std::string expected = sjis + sjis + sjis;
    ASSERT_EQ(decode_in_blocks(text, {}, dir.file("out")), expected);
    for (std::size_t i = 0; i <= text.size(); ++i)
        for (std::size_t j = i; j <= text.size(); ++j)
            ASSERT_EQ(decode_in_blocks(text, {i, j}, dir.file("out")), expected)
                << "blocks cut at " << i << " and " << j;
}

// A block larger than the most one step converts at once (half a writer buffer) is converted
// in parts: a sequence across the end of the first part is carried into the second.
TEST(FilterBlocks, CarrySequencesAcrossThePartsOfALargeBlock) {
    ScratchDir dir;
    const std::size_t part = Writer::kSize / 2 - 3;
    for (std::size_t lead = part - 12; lead <= part + 2; ++lead) {
        const std::string text = std::string(lead, 'x') + "^[$B0!^[(B\r\n";
        const std::string expected = std::string(lead, 'x') + "\x88\x9f\r\n";
        ASSERT_EQ(decode_in_blocks(text, {}, dir.file("out")), expected) << lead;
    }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

struct HeldCase {
    std::size_t keep_in_memory;  // past it the bytes go to a temporary file
    std::size_t chunk;           // given back this many at a time
};

// What detection read is given back whole and in order, from memory, from a temporary file
// that took the first bytes from memory, and from one that took them all; in any chunk size.
// The temporary file has no name while it is used.
TEST(FilterHeld, GivesBackEveryByteInOrderFromMemoryOrFile) {
    const HeldCase cases[] = {{1 << 20, 4096}, {1 << 20, 7}, {4, 1}, {4, 4096}, {0, 3}};
    const std::string pieces[] = {"abc", "defgh", std::string(5000, 'z') + "!", "", "end"};
    std::string all;
    for (const std::string& p : pieces) all += p;
    for (const HeldCase& c : cases) {
        ScratchDir tmp;
        ScopedEnv env("TMPDIR", tmp.path());
        cli::Held held(c.keep_in_memory);
        for (const std::string& p : pieces)
            ASSERT_TRUE(held.Add(reinterpret_cast<const unsigned char*>(p.data()), p.size()));
        std::string back;
        std::string chunk(c.chunk, '\0');
        for (std::size_t got = 1; got > 0;) {
            ASSERT_TRUE(held.Next(reinterpret_cast<unsigned char*>(chunk.data()), c.chunk, got));
            ASSERT_LE(got, c.chunk);
            back.append(chunk.data(), got);
        }
        EXPECT_EQ(back, all) << c.keep_in_memory << " in memory, chunks of " << c.chunk;
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + tmp.path() + "')\"").c_str()), 0);
    }
}

// Standard input on a file that others have read part of: the text starts where they stopped,
// a read after the end reads nothing more (a terminal would wait for more after its Ctrl-D),
// and going back returns to the text's start, with what was added since.
TEST(FilterInput, StandardInputStartsAtItsOffsetAndKeepsItsEnd) {
    ScratchDir dir;
    const std::string path = dir.file("in");
    write_bytes(path, "0123456789");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
    ::close(fd);
    std::string got_text[3];
    bool ended = false;
    {
        cli::Input in;
        ASSERT_TRUE(in.Open("-"));
        EXPECT_TRUE(in.seekable());
        EXPECT_EQ(in.Name(), "standard input");
        unsigned char buf[64];
        std::size_t got = 0;
        ASSERT_TRUE(in.Read(buf, sizeof buf, got));
        got_text[0].assign(reinterpret_cast<char*>(buf), got);
        ended = in.Ended();
        write_bytes(path, "0123456789AB");
        ASSERT_TRUE(in.Read(buf, sizeof buf, got));
        got_text[1].assign(reinterpret_cast<char*>(buf), got);
        ASSERT_TRUE(in.Rewind());
        ASSERT_TRUE(in.Read(buf, sizeof buf, got));
        got_text[2].assign(reinterpret_cast<char*>(buf), got);
    }
    ASSERT_EQ(::dup2(saved, STDIN_FILENO), STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(got_text[0], "3456789");
    EXPECT_TRUE(ended);
    EXPECT_EQ(got_text[1], "");
    EXPECT_EQ(got_text[2], "3456789AB");
}

// A pipe whose reader goes away after the first buffer and a bit: the write of a later buffer
// fails, in the writer's thread, and the failure reaches the converters (no room, or the
// finish fails) and is said once; nothing hangs.
TEST(FilterWriter, WriteErrorOnALaterBufferIsSaidOnce) {
    for (const Desktop d : {Desktop::Sjis, Desktop::Utf8}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
        const std::size_t keep = Writer::kSize + 1000;
        std::size_t taken = 0;
        std::thread reader([&] {
            char buf[4096];
            while (taken < keep) {
                const ssize_t r = ::read(fds[0], buf, std::min(sizeof buf, keep - taken));
                if (r <= 0) break;
                taken += static_cast<std::size_t>(r);
            }
            ::close(fds[0]);
        });
        testing::internal::CaptureStderr();
        bool refused = false, finished = true;
        {
            Writer out(d, fds[1]);
            for (int k = 0; k < 32 && !refused; ++k) {
                unsigned char* room = out.Room(Writer::kSize);
                refused = room == nullptr;
                if (room) {
                    std::memset(room, 'a', Writer::kSize);
                    out.Commit(Writer::kSize);
                }
            }
            finished = out.Finish();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        reader.join();
        ::close(fds[1]);
        ::sigaction(SIGPIPE, &old, nullptr);
        EXPECT_EQ(taken, keep);
        EXPECT_TRUE(refused);
        EXPECT_FALSE(finished);
        EXPECT_EQ(err, "mavelo-conv: cannot write the result: Broken pipe\n");
    }
}

}  // namespace
}  // namespace mavelo::test
