// mavelo-conv: the conversion engine as a command-line filter, for texts of any size.
//
// The input is read in blocks and converted as it comes, so memory stays a few megabytes
// whatever the size: the decoder and encoder carry their state and the few bytes a block
// leaves over, and detection its place in the current line. Detection reads ahead only until a
// line confirms a prefix; a file is then read again from its start for decoding, while what it
// read of standard input is kept, in memory up to a few megabytes and past that in a temporary
// file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/mail_command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/sending.h"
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
constexpr std::size_t kKeepInMemory = 4 << 20;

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

    // Reads up to n bytes; 0 at the end. Refuses a block holding a NUL (bytes checked before,
    // by CheckRest or by a read before Rewind, are not searched again): the engine's texts end
    // at their NUL, and converting only the part before it would lose the rest.
    bool Read(unsigned char* p, std::size_t n, std::size_t& got) {
        got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, p + got, n - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                return Fail("cannot read ");
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        const std::size_t seen = checked_ > offset_ ? std::min(got, checked_ - offset_) : 0;
        if (const void* nul = std::memchr(p + seen, 0, got - seen))
            return HoldsNul(offset_ +
                            static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p));
        offset_ += got;
        checked_ = std::max(checked_, offset_);
        return true;
    }

    // Reads the rest of a file, past what earlier reads have checked, to make sure it holds no
    // NUL, so that a bad file gives no output at all. Standard input is checked block by block
    // instead. A large rest is read in parts side by side, one thread each: this read comes on
    // top of the conversion's own.
    bool CheckRest() {
        if (!seekable_) return true;
        struct stat st {};
        const std::size_t size = ::fstat(fd_, &st) == 0 && st.st_size > start_
                                     ? static_cast<std::size_t>(st.st_size - start_)
                                     : 0;
        const std::size_t from = std::min(checked_, size), rest = size - from;
        const std::size_t parts =
            rest < kSideBySide ? 1
                               : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
        std::vector<Scan> scans(parts + 1);
        std::vector<PageBuffer> buffers;
        for (std::size_t k = 0; k < parts; ++k) buffers.emplace_back(kBlock);
        auto run = [&](std::size_t k) {
            scans[k] = ScanFor0(buffers[k], from + rest / parts * k,
                                k + 1 == parts ? size : from + rest / parts * (k + 1));
        };
        std::vector<std::thread> threads;
        for (std::size_t k = 1; k < parts; ++k) {
            try {
                threads.emplace_back(run, k);
            } catch (const std::system_error&) {
                run(k);
            }
        }
        run(0);
        for (auto& t : threads) t.join();
        // Whatever lies past the size the file had (it grew, or its size is not known, as for
        // some kernel files).
        scans[parts] = ScanFor0(buffers[0], std::max(size, checked_), SIZE_MAX);
        for (const Scan& scan : scans) {
            if (scan.error) {
                errno = scan.error;
                return Fail("cannot read ");
            }
            if (scan.nul != SIZE_MAX) return HoldsNul(scan.nul);
        }
        checked_ = scans[parts].end;
        return true;
    }

    bool Rewind() {
        if (::lseek(fd_, start_, SEEK_SET) != start_) return Fail("cannot read ");
        offset_ = 0;
        return true;
    }
    bool seekable() const { return seekable_; }
    // True when standard output is the file this input reads.
    bool IsOutput() const { return is_standard_output(fd_); }
    // "standard input" or the file's name in quotes, for messages.
    const std::string& Name() const { return name_; }

  private:
    // Files at least this large are checked for NUL in parts side by side.
    static constexpr std::size_t kSideBySide = 8 << 20;

    struct Scan {
        std::size_t nul = SIZE_MAX;  // offset of the first NUL
        int error = 0;
        std::size_t end = 0;  // where the scan stopped
    };
    // Looks for a NUL in the bytes [from, to) of the text (from start_ on), or up to its end.
    Scan ScanFor0(PageBuffer& buf, std::size_t from, std::size_t to) const {
        Scan scan;
        std::size_t at = from;
        while (at < to) {
            const ssize_t r = ::pread(fd_, buf.data(), std::min(kBlock, to - at),
                                      start_ + static_cast<off_t>(at));
            if (r < 0) {
                if (errno == EINTR) continue;
                scan.error = errno;
                break;
            }
            if (r == 0) break;
            if (const void* nul = std::memchr(buf.data(), 0, static_cast<std::size_t>(r))) {
                scan.nul = at + static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                                         buf.data());
                break;
            }
            at += static_cast<std::size_t>(r);
        }
        scan.end = at;
        return scan;
    }
    bool HoldsNul(std::size_t offset) {
        complain(name_ + " holds a NUL byte at offset " + std::to_string(offset) +
                 "; texts with NUL bytes cannot be converted");
        return false;
    }
    bool Fail(const char* what) {
        complain(what + name_ + ": " + std::strerror(errno));
        return false;
    }
    int fd_ = -1;
    bool from_stdin_ = false;
    bool seekable_ = false;
    off_t start_ = 0;
    std::size_t checked_ = 0;  // bytes from the start checked for NUL
    std::size_t offset_ = 0;
    std::string name_;
};

// The desktop side of the output: Shift-JIS as it is, or UTF-8.
class Output {
  public:
    explicit Output(Desktop d) : utf8_(d == Desktop::Utf8) {}
    bool Put(const unsigned char* p, std::size_t n) {
        if (!utf8_) return write_all(reinterpret_cast<const char*>(p), n);
        text_.clear();
        to_utf8_.feed(p, n, text_);
        return write_all(text_.data(), text_.size());
    }
    bool Finish() {
        if (!utf8_) return true;
        text_.clear();
        to_utf8_.finish(text_);
        return write_all(text_.data(), text_.size());
    }

  private:
    bool utf8_;
    codec::SjisToUtf8 to_utf8_;
    std::string text_;
};

// Feeds a converter block after block: what a block leaves over goes in front of the next.
// Blocks are read into a page-aligned room, with the carried bytes placed just before it.
// Step(in, n, last, out, written) returns the bytes it consumed.
template <class Step>
class Blocks {
  public:
    Blocks(std::size_t growth, Step step)
        : step_(step), buf_(kFront + kBlock + 1), out_(growth * (kBlock + kCarryRoom) + 3) {}
    // The room to read the next block into, after the carried bytes.
    unsigned char* Room() { return buf_.data() + kFront; }
    // Converts the carried bytes and the n new ones.
    bool Convert(std::size_t n, bool last, Output& out) {
        unsigned char* in = Room() - carry_;
        const std::size_t have = carry_ + n;
        in[have] = 0;
        std::size_t written = 0;
        const std::size_t used = step_(in, have, last, out_.data(), written);
        carry_ = have - used;
        std::memmove(Room() - carry_, in + used, carry_);
        return out.Put(out_.data(), written);
    }

  private:
    // The most bytes a converter leaves over, and the room in front of the block for them.
    static constexpr std::size_t kCarryRoom = 64;
    static constexpr std::size_t kFront = 4096;
    Step step_;
    PageBuffer buf_, out_;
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
        block[got] = 0;
        if (detect_block(st, escstr, block.data(), got) == DET_FOUND) {
            status = DET_FOUND;
            return true;
        }
    }
}

// Pushes the held bytes, then the rest of the input, through blocks.
template <class B>
bool convert_input(Input& in, Held* held, B& blocks, Output& out) {
    for (;;) {
        std::size_t got = 0;
        if (held && !held->Next(blocks.Room(), kBlock, got)) return false;
        if (got == 0) {
            held = nullptr;
            if (!in.Read(blocks.Room(), kBlock, got)) return false;
        }
        const bool last = got == 0;
        if (!blocks.Convert(got, last, out)) return false;
        if (last) return out.Finish();
    }
}

int decode(const Options& o, Input& in) {
    unsigned char escstr[kEscMax + 1] = {};
    Held held;
    Held* replay = nullptr;
    if (o.prefix) {
        if (!in.CheckRest()) return kExitBadInput;
        std::memcpy(escstr, o.prefix->data(), o.prefix->size());
    } else {
        if (!in.seekable()) replay = &held;
        int status = DET_EOF;
        // Detection checks for NUL what it reads; CheckRest reads the rest of a file.
        if (!detect_input(in, replay, escstr, status) || !in.CheckRest()) return kExitBadInput;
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
    return convert_input(in, replay, blocks, out) ? 0 : kExitBadInput;
}

// Refuses input that is not UTF-8 (`what` names it), with the offset of its first bad sequence.
int refuse_bad_utf8(const std::string& what, const Utf8Check& check) {
    complain(what + " is not valid UTF-8: a bad byte sequence at offset " +
             std::to_string(check.BadOffset()));
    return kExitBadInput;
}

// Counts on standard error the characters from UTF-8 that CP932 could not carry, if any.
void report_replaced(std::size_t replaced) {
    if (replaced)
        complain(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                 " that Shift-JIS (CP932) cannot carry replaced by '?'");
}

// The header text: the option's TEXT, or the whole input (at most a block).
int encode_header(const Options& o, Input& in) {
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
    if (o.desktop == Desktop::Utf8) {
        Utf8Check check;
        if (!check.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ||
            !check.Finish())
            return refuse_bad_utf8(o.header_text ? "the header text" : in.Name(), check);
        // Each character that Shift-JIS cannot carry is reported where it stands, as those
        // ISO-2022-JP cannot carry are.
        Utf8Unsendable(send.report())
            .Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        text = codec::from_utf8(text, codec::LineEnds::Keep, nullptr);
    }
    return send_header(text, send);
}

int encode(const Options& o, Input& in) {
    if (o.header) return encode_header(o, in);
    // A UTF-8 file is checked for NUL bytes in the same read as its UTF-8, below.
    if (o.desktop == Desktop::Sjis && !in.CheckRest()) return kExitBadInput;
    int mode = 0;
    StrictSend strict(o.fallback);
    auto blocks =
        make_blocks(o.strict ? 8 : 3, [&](const unsigned char* p, std::size_t n, bool last,
                                          unsigned char* out, std::size_t& written) {
            return o.strict ? strict.Step(p, n, last, out, written)
                            : sjis2jis_block(mode, p, n, last, out, written);
        });
    Output out(Desktop::Sjis);
    if (o.desktop == Desktop::Sjis)
        return convert_input(in, nullptr, blocks, out) ? strict.Finish() : kExitBadInput;

    // UTF-8 in: each block becomes Shift-JIS first, then goes to the encoder. Input that is not
    // UTF-8 is refused (a file before anything is written, as with a NUL byte).
    codec::Utf8ToSjis from_utf8;
    PageBuffer raw(kBlock);
    std::string sjis;
    if (in.seekable()) {
        // One read of the whole file: Read refuses a NUL, which goes before a bad sequence met
        // earlier, as for the other commands, so the reading goes on to the end.
        Utf8Check whole;
        bool well_formed = true;
        for (std::size_t got = 1; got > 0;) {
            if (!in.Read(raw.data(), kBlock, got)) return kExitBadInput;
            well_formed = well_formed && whole.Feed(raw.data(), got);
        }
        if (!well_formed || !whole.Finish()) return refuse_bad_utf8(in.Name(), whole);
        if (!in.Rewind()) return kExitBadInput;
    }
    Utf8Check check;
    // Strict: each character that Shift-JIS cannot carry is reported where it stands.
    Utf8Unsendable unsendable(strict.report());
    for (;;) {
        std::size_t got;
        if (!in.Read(raw.data(), kBlock, got)) return kExitBadInput;
        // A file was checked whole before.
        if (!in.seekable() && (got ? !check.Feed(raw.data(), got) : !check.Finish()))
            return refuse_bad_utf8(in.Name(), check);
        sjis.clear();
        if (o.strict) unsendable.Feed(raw.data(), got);
        if (got)
            from_utf8.feed(raw.data(), got, sjis);
        else
            from_utf8.finish(sjis);
        // The Shift-JIS form of a block may be longer than a block: feed it in parts.
        for (std::size_t at = 0; at < sjis.size();) {
            const std::size_t n = std::min(kBlock, sjis.size() - at);
            std::memcpy(blocks.Room(), sjis.data() + at, n);
            at += n;
            if (!blocks.Convert(n, false, out)) return kExitBadInput;
        }
        strict.report().Flush();
        if (got == 0) break;
    }
    if (!blocks.Convert(0, true, out)) return kExitBadInput;
    if (!o.strict) report_replaced(from_utf8.replaced());
    return strict.Finish();
}

int detect(Input& in) {
    unsigned char escstr[kEscMax + 1] = {};
    int status = DET_EOF;
    if (!detect_input(in, nullptr, escstr, status) || !in.CheckRest()) return kExitBadInput;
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
    if (argc >= 2 && std::strcmp(argv[1], "mail") == 0) return mavelo::cli::run_mail(argc, argv);
    return mavelo::cli::run(argc, argv);
}
