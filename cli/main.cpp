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
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Standard output, written by a thread of its own: the converters fill one buffer while those
// before it are being written, in order, so that converting and writing (into the page cache, a
// pipe or a terminal) overlap, and neither waits for the other at every buffer. An output that
// fits one buffer is written without starting the thread.
class Writer {
  public:
    // Each buffer's size, the most a converter asks for at once, and how many there are.
    static constexpr std::size_t kSize = 256 << 10;
    static constexpr int kBuffers = 4;

    Writer() {
        for (int k = 0; k < kBuffers; ++k) buf_.emplace_back(kSize);
    }
    ~Writer() {
        Flush();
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
    bool Put(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        while (n > 0) {
            const std::size_t part = std::min(n, kSize);
            unsigned char* room = Room(part);
            if (!room) return false;
            std::memcpy(room, b, part);
            Commit(part);
            b += part;
            n -= part;
        }
        return true;
    }
    // Starts writing what is given so far (waiting only when every other buffer is queued).
    bool Pass() { return Hand(); }
    // Writes everything given so far; when a write failed, says why (once) and returns false.
    bool Flush() {
        if (!Hand(true)) return false;
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return queued_ == 0; });
        return Check(lock);
    }

  private:
    // Queues the buffer being filled for writing and goes on in the next one, once that is
    // free. The end of an output that never filled a buffer is written here.
    bool Hand(bool end = false) {
        if (failed_) return false;
        if (fill_ == 0) return true;
        if (!thread_.joinable() && (end || !Start())) {
            // No thread to be had: the bytes are written here and now.
            if (!write_fd(STDOUT_FILENO, buf_[cur_].data(), fill_)) return Failed(errno);
            fill_ = 0;
            return true;
        }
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
            cv_.wait(lock, [&] { return queued_ > 0 || stop_; });
            if (queued_ == 0) return;
            const std::size_t n = size_[next];
            const bool failed = error_ != 0;  // after a failed write nothing more is written
            lock.unlock();
            const int error = failed || write_fd(STDOUT_FILENO, buf_[next].data(), n) ? 0 : errno;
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
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    // Shared with the thread, under m_: how many buffers are queued (those before cur_, the
    // thread writing them in turn), their sizes, and the first error met.
    int queued_ = 0;
    std::size_t size_[kBuffers] = {};
    int error_ = 0;
    bool stop_ = false;
};

// The desktop side of the output: Shift-JIS as it is, or UTF-8 converted straight into the
// writer's buffers.
class Output {
  public:
    explicit Output(Desktop d) : utf8_(d == Desktop::Utf8) {}
    // Room for n bytes of the converter's Shift-JIS; null after a write failed.
    unsigned char* Room(std::size_t n) {
        if (!utf8_) return writer_.Room(n);
        if (sjis_.size() < n) sjis_.resize(n);
        return sjis_.data();
    }
    bool Commit(std::size_t n) {
        if (!utf8_) {
            writer_.Commit(n);
            return true;
        }
        // In parts whose UTF-8 form fits one of the writer's buffers.
        for (std::size_t at = 0; at < n;) {
            const std::size_t part = std::min(n - at, kPart);
            unsigned char* text = writer_.Room(codec::SjisToUtf8::room(part));
            if (!text) return false;
            writer_.Commit(to_utf8_.feed(sjis_.data() + at, part, text));
            at += part;
        }
        return true;
    }
    // Starts writing what is converted so far, without waiting.
    bool Pass() { return writer_.Pass(); }
    // Ends the text and writes what is left of it.
    bool Finish() {
        if (utf8_) {
            unsigned char* text = writer_.Room(codec::SjisToUtf8::room(0));
            if (!text) return false;
            writer_.Commit(to_utf8_.finish(text));
        }
        return writer_.Flush();
    }

  private:
    // The most Shift-JIS bytes converted at once.
    static constexpr std::size_t kPart = (Writer::kSize - codec::SjisToUtf8::room(0)) / 3;
    static_assert(codec::SjisToUtf8::room(kPart) <= Writer::kSize);
    bool utf8_;
    codec::SjisToUtf8 to_utf8_;
    std::vector<unsigned char> sjis_;
    Writer writer_;
};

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
            if (!out.Commit(written)) return false;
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

// Reads the input into the next room, in a thread of its own, while a block is converted.
class ReadAhead {
  public:
    explicit ReadAhead(Input& in) : in_(in) {}
    ~ReadAhead() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Starts reading up to n bytes into p.
    void Begin(unsigned char* p, std::size_t n) {
        if (!thread_.joinable() && !Start()) {
            ok_ = in_.Read(p, n, got_);  // no thread to be had: read here and now
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            p_ = p;
            n_ = n;
            busy_ = true;
        }
        cv_.notify_all();
    }
    // Waits for the read begun; the bytes read, 0 at the end.
    bool End(std::size_t& got) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !busy_; });
        got = got_;
        return ok_;
    }

  private:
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
        for (;;) {
            cv_.wait(lock, [&] { return busy_ || stop_; });
            if (!busy_) return;
            unsigned char* p = p_;
            const std::size_t n = n_;
            lock.unlock();
            std::size_t got = 0;
            const bool ok = in_.Read(p, n, got);
            lock.lock();
            ok_ = ok;
            got_ = got;
            busy_ = false;
            cv_.notify_all();
        }
    }

    Input& in_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    // Under m_: the read asked for, and its result.
    unsigned char* p_ = nullptr;
    std::size_t n_ = 0;
    bool busy_ = false, stop_ = false, ok_ = true;
    std::size_t got_ = 0;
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
        // Nothing found: ESC itself, so that a text without escape sequences stays as it is.
        if (!detect_found(status)) {
            escstr[0] = 0x1B;
            escstr[1] = 0;
        }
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

// Converts well-formed UTF-8 to Shift-JIS, appending to out. A NUL comes out as it is (the
// codec, which serves the window too, keeps NUL out of a text); it never stands inside a
// character of well-formed UTF-8.
void utf8_to_sjis(codec::Utf8ToSjis& c, const unsigned char* p, std::size_t n, std::string& out) {
    for (;;) {
        const auto* nul = static_cast<const unsigned char*>(std::memchr(p, 0, n));
        const std::size_t piece = nul ? static_cast<std::size_t>(nul - p) : n;
        c.feed(p, piece, out);
        if (!nul) return;
        out.push_back('\0');
        p += piece + 1;
        n -= piece + 1;
    }
}

// Refuses input that is not UTF-8 (`what` names it), with the offset of its first bad sequence.
int refuse_bad_utf8(const std::string& what, std::size_t offset) {
    complain(what + " is not valid UTF-8: a bad byte sequence at offset " +
             std::to_string(offset));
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

    // UTF-8 in: each block becomes Shift-JIS first, then goes to the encoder. At the first
    // sequence that is not UTF-8 the conversion stops, as iconv's does: what came before it is
    // converted and written, and the sequence's offset is reported.
    codec::Utf8ToSjis from_utf8;
    PageBuffer raw(kBlock);
    std::string sjis;
    Utf8Check check;
    std::size_t offset = 0;  // of raw's first byte in the input
    bool bad = false;
    // Strict: each character that Shift-JIS cannot carry is reported where it stands.
    Utf8Unsendable unsendable(strict.report());
    for (;;) {
        std::size_t got;
        if (!in.Read(raw.data(), kBlock, got)) return kExitBadInput;
        std::size_t good = got;
        if (got ? !check.Feed(raw.data(), got) : !check.Finish()) {
            bad = true;
            good = check.BadOffset() > offset ? check.BadOffset() - offset : 0;
        }
        sjis.clear();
        if (o.strict) unsendable.Feed(raw.data(), good);
        if (good)
            utf8_to_sjis(from_utf8, raw.data(), good, sjis);
        else if (!got && !bad)
            from_utf8.finish(sjis);
        // The Shift-JIS form of a block may be longer than a block: feed it in parts.
        for (std::size_t at = 0; at < sjis.size();) {
            const std::size_t n = std::min(kBlock, sjis.size() - at);
            std::memcpy(blocks.Room(), sjis.data() + at, n);
            at += n;
            if (!blocks.Convert(n, false, out)) return kExitBadInput;
        }
        strict.report().Flush();
        offset += got;
        if (got == 0 || bad) break;
        if (!in.seekable() && !out.Pass()) return kExitBadInput;
    }
    if (!blocks.Convert(0, true, out) || !out.Finish()) return kExitBadInput;
    if (bad) return refuse_bad_utf8(in.Name(), check.BadOffset());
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
    const auto options = parse_options(argc, argv, error);
    if (!options) {
        complain(error);
        std::fputs(kTryHelp, stderr);
        return kExitBadInput;
    }
    if (options->help) {
        const char* usage = command_usage(options->command);
        return write_all(usage, std::strlen(usage)) ? 0 : kExitBadInput;
    }
    switch (options->command) {
        case Command::Help:
            return write_all(kUsage, std::strlen(kUsage)) ? 0 : kExitBadInput;
        case Command::Version: {
            static const char kVersion[] = "mavelo-conv " MAVELO_VERSION "\n";
            return write_all(kVersion, sizeof kVersion - 1) ? 0 : kExitBadInput;
        }
        default:
            break;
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
    // The mail command sees the streams as they are: it tells a closed one for itself.
    if (argc >= 2 && std::strcmp(argv[1], "mail") == 0) return mavelo::cli::exec_mail(argc, argv);
    // Decode, encode and detect write to standard output.
    if (!mavelo::cli::open_standard_streams().out) {
        mavelo::cli::complain("standard output is closed");
        return mavelo::cli::kExitBadInput;
    }
    return mavelo::cli::run(argc, argv);
}
