// Writing the filter's result.
#include "cli/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "cli/output.h"

namespace mavelo::cli {

Writer::Writer(Desktop d, int fd) : fd_(fd) {
    for (int k = 0; k < kBuffers; ++k) buf_.emplace_back(kSize);
    if (d == Desktop::Utf8)
        utf8_.emplace_back(codec::SjisToUtf8::room(kSize) +
                           (kPieces - 1) * codec::SjisToUtf8::room(0));
}

Writer::~Writer() {
    Drain();
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
}

bool Writer::Finish() {
    if (!Drain()) return false;
    // The thread waits for the next buffer: the end of the UTF-8 text is written here.
    if (!utf8_.empty()) {
        const std::size_t n = to_utf8_[order_[0]].finish(utf8_[0].data());
        if (!write_fd(fd_, utf8_[0].data(), n)) return Failed(errno);
    }
    return true;
}

// Writes everything given so far.
bool Writer::Drain() {
    if (!Hand(true)) return false;
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return queued_ == 0; });
    return Check(lock);
}

// Writes n bytes of a buffer, in UTF-8 for a UTF-8 desktop; 0 or errno.
int Writer::Emit(const unsigned char* p, std::size_t n) {
    if (utf8_.empty()) return write_fd(fd_, p, n) ? 0 : errno;
    // Each piece after the first begins at a byte that begins a character whatever came
    // before it, and goes to a converter of its own, at a character's start; the last
    // piece's converter then goes on with the text.
    std::size_t from[kPieces + 1], w[kPieces] = {};
    unsigned char* out[kPieces];
    from[0] = 0;
    from[kPieces] = n;
    out[0] = utf8_[0].data();
    for (int k = 1; k < kPieces; ++k) {
        from[k] = n < kSplit ? n : Cut(p, n, std::max(from[k - 1], k * n / kPieces));
        out[k] = out[k - 1] + codec::SjisToUtf8::room(from[k] - from[k - 1]);
    }
    const auto piece = [&](int k) {
        w[k] = to_utf8_[order_[k]].feed(p + from[k], from[k + 1] - from[k], out[k]);
    };
    bool beside[kPieces] = {};
    for (int k = 1; k < kPieces; ++k)
        if (from[k] < from[k + 1]) beside[k] = helper_[k - 1].Begin([&piece, k] { piece(k); });
    piece(0);
    int last = 0;
    for (int k = 1; k < kPieces; ++k) {
        if (from[k] == from[k + 1]) continue;
        if (beside[k])
            helper_[k - 1].End();
        else
            piece(k);
        last = k;
    }
    // The converter of the last piece goes first from now on; the others are each at a
    // character's start.
    std::rotate(order_, order_ + last, order_ + kPieces);
    for (int k = 0; k < kPieces; ++k)
        if (!write_fd(fd_, out[k], w[k])) return errno;
    return 0;
}

// The first place from `at` (within 4 KiB) after a byte that no lead byte is, where a
// character begins whatever came before; n when there is none.
std::size_t Writer::Cut(const unsigned char* p, std::size_t n, std::size_t at) {
    for (std::size_t q = std::max<std::size_t>(at, 1); q < n && q < at + 4096; ++q) {
        const unsigned b = p[q - 1];
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return q;
    }
    return n;
}

// Queues the buffer being filled for writing and goes on in the next one, once that is
// free. The end of an output that never filled a buffer is written here.
bool Writer::Hand(bool end) {
    if (failed_) return false;
    if (fill_ == 0) return true;
    if (!thread_.joinable() && (end || !Start())) {
        // No thread to be had: the bytes are written here and now.
        if (const int error = Emit(buf_[cur_].data(), fill_)) return Failed(error);
        fill_ = 0;
        return true;
    }
    awhile([&] { return queued_ < kBuffers - 1; });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return queued_ < kBuffers - 1; });
    if (!Check(lock)) return false;
    size_[cur_] = fill_;
    ++queued_;
    lock.unlock();
    cv_.notify_all();
    cur_ = (cur_ + 1) % kBuffers;
    fill_ = 0;
    return true;
}

bool Writer::Start() {
    try {
        thread_ = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void Writer::Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (int next = 0;; next = (next + 1) % kBuffers) {
        if (queued_ == 0 && !stop_) {
            lock.unlock();
            awhile([&] { return queued_ > 0 || stop_; });
            lock.lock();
        }
        cv_.wait(lock, [&] { return queued_ > 0 || stop_; });
        if (queued_ == 0) return;
        const std::size_t n = size_[next];
        const bool failed = error_ != 0;  // after a failed write nothing more is written
        lock.unlock();
        const int error = failed ? 0 : Emit(buf_[next].data(), n);
        lock.lock();
        if (error && !error_) error_ = error;
        --queued_;
        cv_.notify_all();
    }
}

bool Writer::Check(std::unique_lock<std::mutex>& lock) {
    if (!error_) return true;
    const int error = error_;
    lock.unlock();
    return Failed(error);
}

bool Writer::Failed(int error) {
    if (!failed_) complain(std::string("cannot write the result: ") + std::strerror(error));
    failed_ = true;
    return false;
}

}  // namespace mavelo::cli
