// mavelo-conv: the conversion engine as a command-line filter, for texts of any size.
//
// The input is read in blocks and converted as it comes, so memory stays a few megabytes
// whatever the size: the decoder and encoder carry their state and the few bytes a block
// leaves over, and detection its place in the current line. Detection reads ahead only until a
// line confirms a prefix; a file is then read again from its start for decoding, while what it
// read of standard input is kept, in memory up to a few megabytes and past that in a temporary
// file. A NUL is a byte like any other. The result is written by a thread of its own while the
// next blocks are converted.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "cli/blocks.h"
#include "cli/held.h"
#include "cli/input.h"
#include "cli/mail_helper.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/sending.h"
#include "cli/standard_streams.h"
#include "cli/utf8_check.h"
#include "cli/worker.h"
#include "cli/writer.h"
#include "codec/cp932.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"
#include "files/page_buffer.h"

namespace mavelo::cli {
namespace {

constexpr int kExitBadInput = 2;
constexpr std::size_t kBlock = 1 << 16;

// The converters' output: their Shift-JIS, written as it is or as UTF-8 for the desktop.
using Output = Writer;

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
        if (detect_text_block(st, escstr, block.data(), got) == DET_FOUND) {
            status = DET_FOUND;
            return true;
        }
    }
}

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
    files::PageBuffer second_;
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
    files::PageBuffer raw[2] = {files::PageBuffer(FromUtf8::kFront + kRaw),
                                files::PageBuffer(FromUtf8::kFront + kRaw)};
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
