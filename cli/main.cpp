// mavelo-conv: the conversion engine as a command-line filter, for scripts and texts of any size.
//
// The input is read in blocks and converted as it comes, so memory stays a few megabytes
// whatever the size: the decoder and encoder carry their state and the few bytes a block
// leaves over. Detection reads ahead only until a line confirms a prefix; a file is then read
// again from its start for decoding, while standard input keeps what detection has read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/mail_command.h"
#include "cli/options.h"
#include "codec/cp932.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo::cli {
namespace {

constexpr int kExitBadInput = 2;
constexpr std::size_t kBlock = 1 << 16;
// A file read ahead this far by detection without a confirmation is read again from its start
// instead of being kept.
constexpr std::size_t kKeepAhead = 4 << 20;

void complain(const std::string& message) {
    std::fprintf(stderr, "mavelo-conv: %s\n", message.c_str());
}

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
        return true;
    }
    ~Input() {
        if (fd_ >= 0 && !from_stdin_) ::close(fd_);
    }

    // Reads up to n bytes; 0 at the end. Refuses a block holding a NUL: the engine's texts end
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
        if (const void* nul = std::memchr(p, 0, got)) {
            complain(name_ + " holds a NUL byte at offset " +
                     std::to_string(offset_ + static_cast<std::size_t>(
                                                  static_cast<const unsigned char*>(nul) - p)) +
                     "; texts with NUL bytes cannot be converted");
            return false;
        }
        offset_ += got;
        return true;
    }

    // Reads a whole file once to make sure it holds no NUL, so that a bad file gives no output
    // at all; then goes back to its start. Standard input is checked block by block instead.
    bool CheckWhole(std::string& scratch) {
        if (!seekable_) return true;
        scratch.resize(kBlock);
        for (;;) {
            std::size_t got;
            if (!Read(reinterpret_cast<unsigned char*>(scratch.data()), kBlock, got)) return false;
            if (got == 0) break;
        }
        return Rewind();
    }

    bool Rewind() {
        if (::lseek(fd_, 0, SEEK_SET) != 0) return Fail("cannot read ");
        offset_ = 0;
        return true;
    }
    bool seekable() const { return seekable_; }

  private:
    bool Fail(const char* what) {
        complain(what + name_ + ": " + std::strerror(errno));
        return false;
    }
    int fd_ = -1;
    bool from_stdin_ = false;
    bool seekable_ = false;
    std::size_t offset_ = 0;
    std::string name_;
};

bool write_all(const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            complain(std::string("cannot write the result: ") + std::strerror(errno));
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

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
// Step(in, n, last, out, written) returns the bytes it consumed.
template <class Step>
class Blocks {
  public:
    Blocks(std::size_t growth, Step step) : growth_(growth), step_(step) {
        buf_.resize(kBlock + kCarryRoom + 1);
        out_.resize(growth_ * (kBlock + kCarryRoom) + 3);
    }
    // The room to read the next block into, after the carried bytes.
    unsigned char* Room() { return buf_.data() + carry_; }
    // Converts the carried bytes and the n new ones.
    bool Convert(std::size_t n, bool last, Output& out) {
        const std::size_t have = carry_ + n;
        buf_[have] = 0;
        std::size_t written = 0;
        const std::size_t used = step_(buf_.data(), have, last, out_.data(), written);
        carry_ = have - used;
        std::memmove(buf_.data(), buf_.data() + used, carry_);
        return out.Put(out_.data(), written);
    }

  private:
    static constexpr std::size_t kCarryRoom = 64;
    std::size_t growth_;
    Step step_;
    std::basic_string<unsigned char> buf_, out_;
    std::size_t carry_ = 0;
};

template <class Step>
Blocks<Step> make_blocks(std::size_t growth, Step step) {
    return Blocks<Step>(growth, step);
}

// Runs detection over the input as far as it must: returns the status and sets escstr. `held`
// keeps what was read, unless the input is a file read too far ahead (then *reread is set).
bool detect_input(Input& in, unsigned char* escstr, std::string& held, bool& reread, int& status) {
    DetectState st;
    std::size_t scan_from = 0;
    reread = false;
    for (;;) {
        const std::size_t at = held.size();
        held.resize(at + kBlock + 1);
        std::size_t got;
        if (!in.Read(reinterpret_cast<unsigned char*>(&held[at]), kBlock, got)) return false;
        held.resize(at + got);
        const bool end = got == 0;
        // The whole lines read so far (all of it at the end), a NUL after them for the search.
        std::size_t stop = held.size();
        if (!end) {
            stop = scan_from;
            for (std::size_t k = held.size(); k > scan_from; --k) {
                if (held[k - 1] == '\r' || held[k - 1] == '\n') {
                    stop = k;
                    break;
                }
            }
        }
        if (stop > scan_from) {
            held.push_back('\0');
            const char saved = held[stop];
            held[stop] = 0;
            status = detect_block(st, escstr,
                                  reinterpret_cast<const unsigned char*>(held.data()) + scan_from,
                                  stop - scan_from);
            held[stop] = saved;
            held.pop_back();
            if (status == DET_FOUND) return true;
            scan_from = stop;
        }
        if (end) {
            status = detect_finish(st, escstr);
            return true;
        }
        if (in.seekable() && scan_from > kKeepAhead) {
            held.erase(0, scan_from);
            scan_from = 0;
            reread = true;
        }
    }
}

// Pushes the held bytes, then the rest of the input, through blocks.
template <class B>
bool convert_input(Input& in, const std::string& held, B& blocks, Output& out) {
    std::size_t at = 0;
    for (;;) {
        std::size_t got;
        if (at < held.size()) {
            got = std::min(kBlock, held.size() - at);
            std::memcpy(blocks.Room(), held.data() + at, got);
            at += got;
        } else if (!in.Read(blocks.Room(), kBlock, got)) {
            return false;
        }
        const bool last = got == 0;
        if (!blocks.Convert(got, last, out)) return false;
        if (last) return out.Finish();
    }
}

int decode(const Options& o, Input& in) {
    std::string held;
    if (!in.CheckWhole(held)) return kExitBadInput;
    held.clear();
    unsigned char escstr[kEscMax + 1] = {};
    if (o.prefix) {
        std::memcpy(escstr, o.prefix->data(), o.prefix->size());
    } else {
        bool reread = false;
        int status = DET_EOF;
        if (!detect_input(in, escstr, held, reread, status)) return kExitBadInput;
        if (reread) {
            held.clear();
            if (!in.Rewind()) return kExitBadInput;
        }
        if (o.report) {
            char msg[kReportSize];
            report_text(status, escstr, msg);
            std::fprintf(stderr, "%s\n", msg);
        }
    }
    Jis2SjisState st;
    auto blocks = make_blocks(1, [&](const unsigned char* p, std::size_t n, bool last,
                                     unsigned char* out, std::size_t& written) {
        return jis2sjis_block(st, escstr, p, n, last, out, written);
    });
    Output out(o.desktop);
    return convert_input(in, held, blocks, out) ? 0 : kExitBadInput;
}

int encode(const Options& o, Input& in) {
    std::string scratch;
    if (!in.CheckWhole(scratch)) return kExitBadInput;
    int mode = 0;
    auto blocks = make_blocks(
        3, [&](const unsigned char* p, std::size_t n, bool last, unsigned char* out,
               std::size_t& written) { return sjis2jis_block(mode, p, n, last, out, written); });
    Output out(Desktop::Sjis);
    if (o.desktop == Desktop::Sjis)
        return convert_input(in, std::string(), blocks, out) ? 0 : kExitBadInput;

    // UTF-8 in: each block becomes Shift-JIS first, then goes to the encoder.
    codec::Utf8ToSjis from_utf8;
    std::string raw(kBlock, '\0'), sjis;
    for (;;) {
        std::size_t got;
        if (!in.Read(reinterpret_cast<unsigned char*>(raw.data()), kBlock, got))
            return kExitBadInput;
        sjis.clear();
        if (got)
            from_utf8.feed(reinterpret_cast<const unsigned char*>(raw.data()), got, sjis);
        else
            from_utf8.finish(sjis);
        // The Shift-JIS form of a block may be longer than a block: feed it in parts.
        for (std::size_t at = 0; at < sjis.size();) {
            const std::size_t n = std::min(kBlock, sjis.size() - at);
            std::memcpy(blocks.Room(), sjis.data() + at, n);
            at += n;
            if (!blocks.Convert(n, false, out)) return kExitBadInput;
        }
        if (got == 0) break;
    }
    if (!blocks.Convert(0, true, out)) return kExitBadInput;
    if (const std::size_t replaced = from_utf8.replaced())
        complain(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                 " that Shift-JIS (CP932) cannot carry replaced by '?'");
    return 0;
}

int detect(Input& in) {
    std::string held;
    if (!in.CheckWhole(held)) return kExitBadInput;
    held.clear();
    unsigned char escstr[kEscMax + 1] = {};
    bool reread = false;
    int status = DET_EOF;
    if (!detect_input(in, escstr, held, reread, status)) return kExitBadInput;
    char msg[kReportSize];
    report_text(status, escstr, msg);
    const std::string line = std::string(msg) + "\n";
    if (!write_all(line.data(), line.size())) return kExitBadInput;
    return status == DET_FOUND ? 0 : 1;
}

int run(int argc, char** argv) {
    std::string error;
    const auto options = parse_options(argc, argv, error);
    if (!options) {
        complain(error);
        std::fputs(kUsage, stderr);
        return kExitBadInput;
    }
    switch (options->command) {
        case Command::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Command::Version:
            std::puts("mavelo-conv " MAVELO_VERSION);
            return 0;
        default:
            break;
    }
    Input in;
    if (!in.Open(options->file)) return kExitBadInput;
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
    if (argc >= 2 && std::strcmp(argv[1], "mail") == 0) return mavelo::cli::run_mail(argc, argv);
    return mavelo::cli::run(argc, argv);
}
