// The filter's output, written by a thread of its own while the next blocks are converted.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/worker.h"
#include "codec/cp932.h"
#include "files/page_buffer.h"

namespace mavelo::cli {

// The output (standard output unless told), written by a thread of its own: the converters fill
// one buffer while those before it are being written, in order, so that converting and writing
// (into the page cache, a pipe or a terminal) overlap, and neither waits for the other at every
// buffer. An output that fits one buffer is written without starting the thread. For a UTF-8
// desktop the buffers hold Shift-JIS, which the thread converts to UTF-8 as it writes, so that
// the decoder and the conversion to UTF-8 run side by side; a full buffer is converted in three
// pieces at once. A failed write is said once on standard error.
class Writer {
  public:
    // Each buffer's size, the most a converter asks for at once, and how many there are.
    static constexpr std::size_t kSize = 256 << 10;
    static constexpr int kBuffers = 4;

    explicit Writer(Desktop d, int fd = STDOUT_FILENO);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    // Room for n (at most kSize) more bytes; null after a write failed.
    unsigned char* Room(std::size_t n) {
        if (fill_ + n > kSize && !Hand()) return nullptr;
        return buf_[cur_].data() + fill_;
    }
    // Takes the next n bytes of the room as written.
    void Commit(std::size_t n) { fill_ += n; }
    // Starts writing what is given so far (waiting only when every other buffer is queued).
    bool Pass() { return Hand(); }
    // Writes everything given so far and ends the text; when a write failed, says why (once)
    // and returns false.
    bool Finish();

  private:
    bool Drain();
    int Emit(const unsigned char* p, std::size_t n);
    // Buffers from this size on are converted in pieces at once, this many.
    static constexpr std::size_t kSplit = 64 << 10;
    static constexpr int kPieces = 3;
    static std::size_t Cut(const unsigned char* p, std::size_t n, std::size_t at);
    bool Hand(bool end = false);
    bool Start();
    void Run();
    bool Check(std::unique_lock<std::mutex>& lock);
    bool Failed(int error);

    int fd_;
    std::vector<files::PageBuffer> buf_;
    int cur_ = 0;           // the buffer being filled
    std::size_t fill_ = 0;  // its bytes
    bool failed_ = false;
    // For a UTF-8 desktop: the converters, in the order of the pieces they take (the first
    // goes on with the text, the others are at a character's start), the room for one
    // buffer's UTF-8, and the helpers for the pieces after the first; used by whoever writes
    // (the thread, or this one when the thread waits or was never started).
    codec::SjisToUtf8 to_utf8_[kPieces];
    int order_[kPieces] = {0, 1, 2};
    static_assert(kPieces == 3, "one place in order_ for each piece");
    std::vector<files::PageBuffer> utf8_;
    Worker helper_[kPieces - 1];
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    // Shared with the thread, under m_: how many buffers are queued (those before cur_, the
    // thread writing them in turn), their sizes, and the first error met. The counts and flags
    // are set under m_ and read without it while waiting awhile.
    std::atomic<int> queued_{0};
    std::size_t size_[kBuffers] = {};
    int error_ = 0;
    std::atomic<bool> stop_{false};
};

}  // namespace mavelo::cli
