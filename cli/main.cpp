// mavelo-conv: the conversion engine as a command-line filter, for texts of any size.
//
// The input is read in blocks and converted as it comes, so memory stays a few megabytes
// whatever the size: the decoder and encoder carry their state and the few bytes a block
// leaves over, and detection its place in the current line. Detection reads ahead only until a
// line confirms a prefix; a file is then read again from its start for decoding, while what it
// read of standard input is kept, in memory up to a few megabytes and past that in a temporary
// file. A NUL is a byte like any other. The result is written by a thread of its own while the
// next blocks are converted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/mail_helper.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/sending.h"
#include "cli/standard_streams.h"
#include "cli/utf8_check.h"
#include "codec/cp932.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo::cli {
namespace {

constexpr int kExitBadInput = 2;
constexpr std::size_t kBlock = 1 << 16;
// What detection has read of standard input is kept in memory up to this size, past it in a
// temporary file.
constexpr std::size_t kKeepInMemory = 2 << 20;

// Memory that begins on a page boundary: read() into a buffer that begins a few bytes past
// one runs several times slower on some machines.
class PageBuffer {
  public:
    explicit PageBuffer(std::size_t n)
        : p_(static_cast<unsigned char*>(
              std::aligned_alloc(kPage, (n + kPage - 1) / kPage * kPage))) {
        if (!p_) throw std::bad_alloc();
    }
    unsigned char* data() { return p_.get(); }

  private:
    static constexpr std::size_t kPage = 4096;
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> p_;
};

// The input: a file or standard input, read in blocks.
class Input {
  public:
    bool Open(const std::string& file) {
        from_stdin_ = file == "-";
        name_ = from_stdin_ ? std::string("standard input") : "'" + file + "'";
        fd_ = from_stdin_ ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return Fail("cannot open ");
        struct stat st {};
        seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
        // Standard input may be a file that others have read part of: its text starts here.
        if (seekable_) start_ = ::lseek(fd_, 0, SEEK_CUR);
        seekable_ = seekable_ && start_ >= 0;
        return true;
    }
    ~Input() {
        if (fd_ >= 0 && !from_stdin_) ::close(fd_);
    }

    // Reads up to n bytes; 0 at the end. The end is kept: a terminal would go on reading after
    // the Ctrl-D that ended its input.
    bool Read(unsigned char* p, std::size_t n, std::size_t& got) {
        got = 0;
        while (got < n && !ended_) {
            const ssize_t r = ::read(fd_, p + got, n - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                return Fail("cannot read ");
            }
            ended_ = r == 0;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    bool Rewind() {
        if (::lseek(fd_, start_, SEEK_SET) != start_) return Fail("cannot read ");
        ended_ = false;
        return true;
    }
    bool seekable() const { return seekable_; }
    // True once a read met the end of the input.
    bool Ended() const { return ended_; }
    // True when standard output is the file this input reads.
    bool IsOutput() const { return is_standard_output(fd_); }
    // "standard input" or the file's name in quotes, for messages.
    const std::string& Name() const { return name_; }

  private:
    bool Fail(const char* what) {
        complain(what + name_ + ": " + std::strerror(errno));
        return false;
    }
    int fd_ = -1;
    bool from_stdin_ = false;
    bool seekable_ = false;
    off_t start_ = 0;
    bool ended_ = false;
    std::string name_;
};

// Returns once done() holds, or after about 200 microseconds: a thread waits for another this
// long before it sleeps, as a thread asleep takes long to wake on a busy machine and the jobs
// the threads pass are short (a block's worth).
template <class Done>
void awhile(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Runs one job at a time in a thread of its own, beside the thread that gives it; each side
// first waits for the other awhile without sleeping.
class Worker {
  public:
    ~Worker() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Starts job; false (and nothing started) when no thread is to be had.
    bool Begin(std::function<void()> job) {
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = std::move(job);
            busy_ = true;
        }
        cv_.notify_all();
        return true;
    }
    // Waits for the job begun.
    void End() {
        awhile([&] { return !busy_; });
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !busy_; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (!busy_ && !stop_) {
                lock.unlock();
                awhile([&] { return busy_ || stop_; });
                lock.lock();
            }
            cv_.wait(lock, [&] { return busy_ || stop_; });
            if (!busy_) return;
            const std::function<void()> job = std::move(job_);
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;  // under m_
    // Set under m_, read without it while waiting awhile.
    std::atomic<bool> busy_{false}, stop_{false};
};

// Standard output, written by a thread of its own: the converters fill one buffer while those
// before it are being written, in order, so that converting and writing (into the page cache, a
// pipe or a terminal) overlap, and neither waits for the other at every buffer. An output that
// fits one buffer is written without starting the thread. For a UTF-8 desktop the buffers hold
// Shift-JIS, which the thread converts to UTF-8 as it writes, so that the decoder and the
// conversion to UTF-8 run side by side; a full buffer is converted in three pieces at once.
class Writer {
  public:
    // Each buffer's size, the most a converter asks for at once, and how many there are.
    static constexpr std::size_t kSize = 256 << 10;
    static constexpr int kBuffers = 4;

    explicit Writer(Desktop d) {
        for (int k = 0; k < kBuffers; ++k) buf_.emplace_back(kSize);
        if (d == Desktop::Utf8)
            utf8_.emplace_back(codec::SjisToUtf8::room(kSize) +
                               (kPieces - 1) * codec::SjisToUtf8::room(0));
    }
    ~Writer() {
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
    bool Finish() {
        if (!Drain()) return false;
        // The thread waits for the next buffer: the end of the UTF-8 text is written here.
        if (!utf8_.empty()) {
            const std::size_t n = to_utf8_[order_[0]].finish(utf8_[0].data());
            if (!write_fd(STDOUT_FILENO, utf8_[0].data(), n)) return Failed(errno);
        }
        return true;
    }

  private:
    // Writes everything given so far.
    bool Drain() {
        if (!Hand(true)) return false;
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return queued_ == 0; });
        return Check(lock);
    }
    // Writes n bytes of a buffer, in UTF-8 for a UTF-8 desktop; 0 or errno.
    int Emit(const unsigned char* p, std::size_t n) {
        if (utf8_.empty()) return write_fd(STDOUT_FILENO, p, n) ? 0 : errno;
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
            if (!write_fd(STDOUT_FILENO, out[k], w[k])) return errno;
        return 0;
    }
    // Buffers from this size on are converted in pieces at once, this many.
    static constexpr std::size_t kSplit = 64 << 10;
    static constexpr int kPieces = 3;
    // The first place from `at` (within 4 KiB) after a byte that no lead byte is, where a
    // character begins whatever came before; n when there is none.
    static std::size_t Cut(const unsigned char* p, std::size_t n, std::size_t at) {
        for (std::size_t q = std::max<std::size_t>(at, 1); q < n && q < at + 4096; ++q) {
            const unsigned b = p[q - 1];
            if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return q;
        }
        return n;
    }
    // Queues the buffer being filled for writing and goes on in the next one, once that is
    // free. The end of an output that never filled a buffer is written here.
    bool Hand(bool end = false) {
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
    bool Start() {
        try {
            thread_ = std::thread([this] { Run(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void Run() {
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
    bool Check(std::unique_lock<std::mutex>& lock) {
        if (!error_) return true;
        const int error = error_;
        lock.unlock();
        return Failed(error);
    }
    bool Failed(int error) {
        if (!failed_) complain(std::string("cannot write the result: ") + std::strerror(error));
        failed_ = true;
        return false;
    }

    std::vector<PageBuffer> buf_;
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
    std::vector<PageBuffer> utf8_;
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

// The converters' output: their Shift-JIS, written as it is or as UTF-8 for the desktop.
using Output = Writer;

// Feeds a converter block after block: what a block leaves over goes in front of the next.
// Blocks are read into one of two page-aligned rooms, with the carried bytes placed just before
// it, so that the next block can be read into the other room while one is converted; a block is
// converted in parts straight into the output's room. Step(in, n, last, out, written) returns
// the bytes it consumed.
template <class Step>
class Blocks {
  public:
    // The most bytes of a block.
    static constexpr std::size_t kSize = 256 << 10;

    Blocks(std::size_t growth, Step step)
        : step_(step),
          growth_(growth),
          part_(std::min(kSize, (Writer::kSize / 2 - 3) / growth)),
          buf_{PageBuffer(kFront + kSize + 1), PageBuffer(kFront + kSize + 1)} {}
    // The room to read the next block into, after the carried bytes: kSize bytes.
    unsigned char* Room() { return buf_[cur_].data() + kFront; }
    // The room for the block after it.
    unsigned char* NextRoom() { return buf_[cur_ ^ 1].data() + kFront; }
    // Converts the carried bytes and the n new ones in Room(); the bytes left over go in front
    // of NextRoom(), which becomes Room().
    bool Convert(std::size_t n, bool last, Output& out) {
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
    PageBuffer buf_[2];
    int cur_ = 0;
    std::size_t carry_ = 0;
};

template <class Step>
Blocks<Step> make_blocks(std::size_t growth, Step step) {
    return Blocks<Step>(growth, step);
}

// What detection read of an input that cannot be read again, given back once detection is done:
// in memory up to kKeepInMemory, past that in a temporary file in $TMPDIR. The file is unlinked
// as soon as it is made, so it goes with the process however the process ends.
class Held {
  public:
    ~Held() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Add(const unsigned char* p, std::size_t n) {
        if (fd_ < 0 && memory_.size() + n <= kKeepInMemory) {
            memory_.append(p, n);
            return true;
        }
        if (fd_ < 0 && !Spill()) return false;
        if (!write_fd(fd_, p, n)) return Fail("cannot write to");
        size_ += n;
        return true;
    }
    // Gives back the bytes from the start, up to n at a time; 0 at their end.
    bool Next(unsigned char* p, std::size_t n, std::size_t& got) {
        got = 0;
        if (fd_ < 0) {
            got = std::min(n, memory_.size() - at_);
            std::memcpy(p, memory_.data() + at_, got);
            at_ += got;
            return true;
        }
        if (at_ == 0 && ::lseek(fd_, 0, SEEK_SET) != 0) return Fail("cannot read");
        while (got < n && at_ < size_) {
            const ssize_t r = ::read(fd_, p + got, std::min(n - got, size_ - at_));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r == 0) errno = EIO;
                return Fail("cannot read");
            }
            got += static_cast<std::size_t>(r);
            at_ += static_cast<std::size_t>(r);
        }
        return true;
    }

  private:
    bool Spill() {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = tmp && *tmp ? tmp : "/tmp";
        std::string path = dir_ + "/mavelo-conv-XXXXXX";
        fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) return Fail("cannot make");
        ::unlink(path.c_str());
        if (!write_fd(fd_, memory_.data(), memory_.size())) return Fail("cannot write to");
        size_ = memory_.size();
        std::basic_string<unsigned char>().swap(memory_);
        return true;
    }
    bool Fail(const char* what) {
        complain(std::string(what) + " a temporary file in '" + dir_ +
                 "' for what detection read of standard input: " + std::strerror(errno));
        return false;
    }
    std::basic_string<unsigned char> memory_;
    int fd_ = -1;
    std::size_t size_ = 0;  // bytes in the temporary file
    std::size_t at_ = 0;    // bytes given back
    std::string dir_;
};

// Runs detection over the input as far as it must and sets status and escstr; what it reads
// goes to `held` when there is one.
bool detect_input(Input& in, Held* held, unsigned char* escstr, int& status) {
    DetectState st;
    std::basic_string<unsigned char> block(kBlock + 1, 0);
    for (;;) {
        std::size_t got;
        if (!in.Read(block.data(), kBlock, got)) return false;
        if (got == 0) {
            status = detect_finish(st, escstr);
            return true;
        }
        if (held && !held->Add(block.data(), got)) return false;
        // Detection reads up to a NUL: for it, a NUL ends a line.
        std::replace(block.data(), block.data() + got, static_cast<unsigned char>(0),
                     static_cast<unsigned char>('\n'));
        block[got] = 0;
        if (detect_block(st, escstr, block.data(), got) == DET_FOUND) {
            status = DET_FOUND;
            return true;
        }
    }
}

// Reads the input into the next room, in a thread of its own, while a block is converted; the
// thread may also take the first step of the next block's conversion.
class ReadAhead {
  public:
    explicit ReadAhead(Input& in) : in_(in) {}
    // Starts reading up to n bytes into p, then, when given, `then` of the bytes read, whose
    // result End() gives instead.
    void Begin(unsigned char* p, std::size_t n,
               std::function<std::size_t(std::size_t)> then = nullptr) {
        const auto job = [this, p, n, then = std::move(then)] {
            ok_ = in_.Read(p, n, got_);
            if (ok_ && then) got_ = then(got_);
        };
        beside_ = worker_.Begin(job);
        if (!beside_) job();  // no thread to be had: here and now
    }
    // Waits for the read begun; the bytes read (0 at the end), or what `then` made of them.
    bool End(std::size_t& got) {
        if (beside_) worker_.End();
        got = got_;
        return ok_;
    }

  private:
    Input& in_;
    bool ok_ = true, beside_ = false;
    std::size_t got_ = 0;  // written by the job
    Worker worker_;
};

// Pushes the held bytes, then the rest of the input, through blocks. A file is read a block
// ahead of the conversion by a thread of its own; a pipe or terminal in blocks of 64 KiB, each
// block's result written as soon as it is converted.
template <class B>
bool convert_input(Input& in, Held* held, B& blocks, Output& out) {
    for (std::size_t got = 1; held && got > 0;) {
        if (!held->Next(blocks.Room(), kBlock, got) || (got && !blocks.Convert(got, false, out)))
            return false;
    }
    if (!in.seekable()) {
        for (;;) {
            std::size_t got = 0;
            if (!in.Read(blocks.Room(), kBlock, got)) return false;
            const bool last = got == 0;
            if (!blocks.Convert(got, last, out)) return false;
            if (last) return out.Finish();
            if (!out.Pass()) return false;
        }
    }
    // The first block is read here: a file that ends in it starts no thread.
    std::size_t got = 0;
    if (!in.Read(blocks.Room(), B::kSize, got)) return false;
    ReadAhead ahead(in);
    for (;;) {
        const bool last = got == 0, more = !last && !in.Ended();
        if (more) ahead.Begin(blocks.NextRoom(), B::kSize);
        if (!blocks.Convert(got, last, out)) return false;
        if (last) return out.Finish();
        got = 0;
        if (more && !ahead.End(got)) return false;
    }
}

int decode(const Options& o, Input& in) {
    unsigned char escstr[kEscMax + 1] = {};
    Held held;
    Held* replay = nullptr;
    if (o.prefix) {
        std::memcpy(escstr, o.prefix->data(), o.prefix->size());
    } else {
        if (!in.seekable()) replay = &held;
        int status = DET_EOF;
        if (!detect_input(in, replay, escstr, status)) return kExitBadInput;
        if (in.seekable() && !in.Rewind()) return kExitBadInput;
        if (o.report) {
            char msg[kReportSize];
            report_text(status, escstr, msg);
            std::fprintf(stderr, "%s\n", msg);
        }
        decoding_prefix(status, escstr);
    }
    Jis2SjisState st;
    auto blocks = make_blocks(1, [&](const unsigned char* p, std::size_t n, bool last,
                                     unsigned char* out, std::size_t& written) {
        return jis2sjis_block(st, escstr, p, n, last, out, written);
    });
    Output out(decode_output(o));
    if (hint_utf8_for_pipe(o))
        complain(
            "writing Shift-JIS into the pipe; --to utf8 writes UTF-8, --to sjis keeps "
            "Shift-JIS without this note");
    return convert_input(in, replay, blocks, out) ? 0 : kExitBadInput;
}

// UTF-8 to Shift-JIS for the encoder, block after block, checked as it is converted and with a
// NUL kept as a NUL; conversion stops in front of the first ill-formed sequence. A block is cut
// where a character begins, the piece of a character at its end going in front of the next, so
// that each block converts on its own, and a large one as two halves side by side.
class FromUtf8 {
  public:
    // The room a block needs in front of it for the piece the block before leaves.
    static constexpr std::size_t kFront = 4096;
    // The most bytes of a block.
    static constexpr std::size_t kMost = 256 << 10;
    // The bytes the Shift-JIS of a block of n bytes may take.
    static constexpr std::size_t room(std::size_t n) { return n + 4 + 1 + codec::kRoomSlack; }

    FromUtf8() : second_(room(kMost)) {}
    // Converts the n bytes at p, or the end of the text when n is 0, into out, which has
    // room(n) bytes; returns the bytes written. Nothing is converted once it stopped.
    std::size_t Convert(unsigned char* p, std::size_t n, unsigned char* out) {
        if (stopped_) return 0;
        const bool end = n == 0;
        p -= carry_n_;
        std::memcpy(p, carry_, carry_n_);
        n += carry_n_;
        const std::size_t cut = end ? n : Cut(p, n);
        carry_n_ = n - cut;
        std::memcpy(carry_, p + cut, carry_n_);
        std::size_t written = 0;
        if (cut < kSplit) {
            written = Piece(p, cut, 0, out);
        } else {
            // The second half starts at a character's start, or at a stray continuation byte.
            std::size_t mid = cut / 2;
            for (int k = 0; k < 3 && (p[mid] & 0xC0) == 0x80; ++k) ++mid;
            std::size_t second = 0;
            std::size_t second_bad = 0, second_replaced = 0;
            bool second_stopped = false;
            const auto job = [&] {
                codec::Utf8ToSjis c(codec::LineEnds::Keep, codec::Invalid::Stop, codec::Nul::Keep);
                second = Run(c, p + mid, cut - mid, second_.data());
                second_stopped = c.stopped();
                second_bad = c.bad_offset();
                second_replaced = c.replaced();
            };
            const bool beside = helper_.Begin(job);
            written = Piece(p, mid, 0, out);
            if (beside)
                helper_.End();
            else
                job();
            if (!stopped_) {
                std::memcpy(out + written, second_.data(), second);
                written += second;
                replaced_ += second_replaced;
                stopped_ = second_stopped;
                bad_ = base_ + mid + second_bad;
            }
        }
        base_ += cut;
        return written;
    }
    bool stopped() const { return stopped_; }
    // After it stopped: the offset of the ill-formed sequence in the text.
    std::size_t bad_offset() const { return bad_; }
    // The characters that CP932 cannot carry, written as '?'.
    std::size_t replaced() const { return replaced_; }

  private:
    // Blocks from this size on are converted as two halves.
    static constexpr std::size_t kSplit = 128 << 10;

    // Where the character cut short at the end of p[0, n) starts, or n.
    static std::size_t Cut(const unsigned char* p, std::size_t n) {
        for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
            const unsigned char b = p[n - back];
            if ((b & 0xC0) == 0x80) continue;
            const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return len > back ? n - back : n;
        }
        return n;
    }
    // p[0, n) as a text of its own, into out; a character cut short at its end is ill-formed.
    static std::size_t Run(codec::Utf8ToSjis& c, const unsigned char* p, std::size_t n,
                           unsigned char* out) {
        const std::size_t w = c.feed(p, n, out);
        return c.stopped() ? w : w + c.finish(out + w);
    }
    // Run() of p[0, n), which starts at `at` in the block, with its results kept.
    std::size_t Piece(const unsigned char* p, std::size_t n, std::size_t at, unsigned char* out) {
        codec::Utf8ToSjis c(codec::LineEnds::Keep, codec::Invalid::Stop, codec::Nul::Keep);
        const std::size_t w = Run(c, p, n, out);
        replaced_ += c.replaced();
        stopped_ = c.stopped();
        bad_ = base_ + at + c.bad_offset();
        return w;
    }

    unsigned char carry_[4] = {};
    std::size_t carry_n_ = 0;
    std::size_t base_ = 0;  // offset of the block's first byte, the carried ones included
    bool stopped_ = false;
    std::size_t bad_ = 0, replaced_ = 0;
    Worker helper_;
    PageBuffer second_;
};

// Refuses input that is not UTF-8 (`what` names it), with the offset of its first bad sequence.
int refuse_bad_utf8(const std::string& what, std::size_t offset) {
    complain(what + " is not valid UTF-8: a bad byte sequence at offset " + std::to_string(offset));
    return kExitBadInput;
}

// Counts on standard error the characters from UTF-8 that CP932 could not carry, if any.
void report_replaced(std::size_t replaced) {
    if (replaced)
        complain(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                 " that Shift-JIS (CP932) cannot carry replaced by '?'");
}

// The header text: the option's TEXT, or the whole input (at most a block).
int encode_header(const Options& o, Desktop from, Input& in) {
    std::string text;
    if (o.header_text) {
        text = *o.header_text;  // from the command line: it holds no NUL
    } else {
        text.resize(kBlock + 1);
        std::size_t got = 0;
        if (!in.Read(reinterpret_cast<unsigned char*>(text.data()), kBlock + 1, got))
            return kExitBadInput;
        if (got > kBlock) {
            complain("a header text of more than 64 KiB cannot be encoded");
            return kExitBadInput;
        }
        text.resize(got);
    }
    StrictSend send(o.fallback);
    if (from == Desktop::Utf8) {
        Utf8Check check;
        if (!check.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ||
            !check.Finish())
            return refuse_bad_utf8(o.header_text ? "the header text" : in.Name(),
                                   check.BadOffset());
        // Each character that Shift-JIS cannot carry is reported where it stands, as those
        // ISO-2022-JP cannot carry are.
        Utf8Unsendable(send.report())
            .Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        text = codec::from_utf8(text, codec::LineEnds::Keep, nullptr);
    }
    return send_header(text, send);
}

int encode(const Options& o, Input& in) {
    const Desktop from = encode_input(o);
    if (o.header) return encode_header(o, from, in);
    int mode = 0;
    StrictSend strict(o.fallback);
    auto blocks =
        make_blocks(o.strict ? 8 : 3, [&](const unsigned char* p, std::size_t n, bool last,
                                          unsigned char* out, std::size_t& written) {
            return o.strict ? strict.Step(p, n, last, out, written)
                            : sjis2jis_block(mode, p, n, last, out, written);
        });
    Output out(Desktop::Sjis);
    if (from == Desktop::Sjis)
        return convert_input(in, nullptr, blocks, out) ? strict.Finish() : kExitBadInput;

    // UTF-8 in: each block becomes Shift-JIS straight in the encoder's room. At the first
    // sequence that is not UTF-8 the conversion stops, as iconv's does: what came before it is
    // converted and written, and the sequence's offset is reported. A file is read a block
    // ahead by a thread of its own, which also converts that block to Shift-JIS while the one
    // before it is encoded.
    FromUtf8 from_utf8;
    // The most UTF-8 read at once, whole pages: its Shift-JIS fits a room.
    constexpr std::size_t kRaw = decltype(blocks)::kSize - 4096;
    static_assert(kBlock <= kRaw && kRaw <= FromUtf8::kMost &&
                  FromUtf8::room(kRaw) <= decltype(blocks)::kSize);
    PageBuffer raw[2] = {PageBuffer(FromUtf8::kFront + kRaw), PageBuffer(FromUtf8::kFront + kRaw)};
    // The Shift-JIS of the got bytes in raw[k], or of the end of the text when got is 0.
    const auto to_sjis = [&](int k, std::size_t got, unsigned char* room) {
        return from_utf8.Convert(raw[k].data() + FromUtf8::kFront, got, room);
    };
    int cur = 0;
    std::size_t got = 0;
    if (!in.Read(raw[cur].data() + FromUtf8::kFront, in.seekable() ? kRaw : kBlock, got))
        return kExitBadInput;
    std::size_t n = to_sjis(cur, got, blocks.Room());
    ReadAhead ahead(in);
    // Strict: each character that Shift-JIS cannot carry is reported where it stands, in text
    // order with what ISO-2022-JP cannot carry.
    Utf8Unsendable unsendable(strict.report());
    std::size_t offset = 0;  // of the current block's first byte in the input
    for (;;) {
        // The current block's size (the read-ahead sets got for the next one) and, before the
        // read-ahead converts the next one, its well-formed bytes: those before an ill-formed
        // sequence in it.
        const std::size_t now = got;
        const std::size_t bad = from_utf8.stopped() ? from_utf8.bad_offset() : offset + now;
        const std::size_t good = bad > offset ? std::min(bad - offset, now) : 0;
        // Nothing is converted past the end or an ill-formed sequence.
        const bool last = got == 0 || from_utf8.stopped();
        const bool more = !last && in.seekable() && !in.Ended();
        if (more) {
            const int next = cur ^ 1;
            unsigned char* room = blocks.NextRoom();
            ahead.Begin(raw[next].data() + FromUtf8::kFront, kRaw, [&, next, room](std::size_t k) {
                got = k;
                return to_sjis(next, k, room);
            });
        }
        if (o.strict) unsendable.Feed(raw[cur].data() + FromUtf8::kFront, good);
        if (!blocks.Convert(n, false, out)) return kExitBadInput;
        strict.report().Flush();
        offset += now;
        if (last) break;
        cur ^= 1;
        if (more) {
            if (!ahead.End(n)) return kExitBadInput;
        } else {
            got = 0;
            if (!in.seekable() &&
                (!out.Pass() || !in.Read(raw[cur].data() + FromUtf8::kFront, kBlock, got)))
                return kExitBadInput;
            n = to_sjis(cur, got, blocks.Room());
        }
    }
    if (!blocks.Convert(0, true, out) || !out.Finish()) return kExitBadInput;
    if (from_utf8.stopped()) return refuse_bad_utf8(in.Name(), from_utf8.bad_offset());
    if (!o.strict) report_replaced(from_utf8.replaced());
    return strict.Finish();
}

int detect(Input& in) {
    unsigned char escstr[kEscMax + 1] = {};
    int status = DET_EOF;
    if (!detect_input(in, nullptr, escstr, status)) return kExitBadInput;
    char msg[kReportSize];
    report_text(status, escstr, msg);
    const std::string line = std::string(msg) + "\n";
    if (!write_all(line.data(), line.size())) return kExitBadInput;
    return detect_found(status) ? 0 : 1;
}

int run(int argc, char** argv) {
    std::string error;
    Options parsed;
    if (!parse_options(argc, argv, parsed, error)) {
        complain(error);
        std::fputs(try_help(parsed.command), stderr);
        return kExitBadInput;
    }
    const Options* options = &parsed;
    if (options->help || options->command == Command::Help) {
        const std::string usage = command_usage(options->help ? options->command : Command::Help);
        return write_all(usage.data(), usage.size()) ? 0 : kExitBadInput;
    }
    switch (options->command) {
        // The mail command is a program of its own, which reads the arguments again.
        case Command::Mail:
            return exec_mail(argc, argv);
        case Command::Version: {
            static const char kVersion[] = "mavelo-conv " MAVELO_VERSION "\n";
            return write_all(kVersion, sizeof kVersion - 1) ? 0 : kExitBadInput;
        }
        default:
            break;
    }
    // Decode, encode and detect write to standard output (the mail program tells a closed
    // stream for itself, so it is run before this).
    if (!open_standard_streams().out) {
        complain("standard output is closed");
        return kExitBadInput;
    }
    Input in;
    if (!in.Open(options->file)) return kExitBadInput;
    if (in.IsOutput()) {
        complain(in.Name() + ": input file is output file");
        return kExitBadInput;
    }
    switch (options->command) {
        case Command::Decode:
            return decode(*options, in);
        case Command::Encode:
            return encode(*options, in);
        default:
            return detect(in);
    }
}

}  // namespace
}  // namespace mavelo::cli

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with a message instead of the signal ending the run.
    ::signal(SIGXFSZ, SIG_IGN);
    return mavelo::cli::run(argc, argv);
}
