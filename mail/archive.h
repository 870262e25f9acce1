// Mail archives read in stretches of whole messages: an mbox (cut where a line starts with
// "From ", split into messages by GMime's mbox parser), a single message, a Maildir folder
// (cur/ and new/), or standard input (an mbox or one message, by its first line). The reader
// holds about 256 KB at a time, or the largest message when it is longer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "message.h"

namespace mavelo::mail {

struct RawMessage {
    std::uint64_t offset = 0;  // where the message (its From_ line) starts in its input
    std::string from_line;     // the mbox From_ line with its line end; "" outside an mbox
    std::string_view bytes;    // the message itself, in `own` or in the stretch it stands in
    std::string own;           // a message that was a stretch of its own: its bytes, to be taken
    std::int64_t mtime = 0;    // outside an mbox: its file's modification time (0: not known)
    std::string file;          // a Maildir's message: the file it was read from
    // Not a message: the stretch after a line starting with "From " that no header follows
    // (an unquoted line of a body in a broken mbox), to be written as it is.
    bool unparsed = false;
};

// Whole messages of an input: for an mbox, lines from a From_ line up to one; else one message.
struct Chunk {
    std::uint64_t offset = 0;
    std::string bytes;
    bool mbox = false;
    std::string file;        // a Maildir's message: the file it was read from
    std::int64_t mtime = 0;  // outside an mbox: the file's modification time (0: not known)
};

enum class Format { Mbox, Message, Maildir };

class ArchiveReader {
  public:
    ArchiveReader() = default;
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens a file or folder; "-" is standard input. False with the reason in error().
    bool Open(const std::string& path);
    // The next stretch; false at the end, or on a read error (error() then says which).
    bool Next(Chunk& c);

    // A file not to read as a message: where the output goes (its device and inode).
    void Avoid(dev_t dev, ino_t ino) { avoid_.push_back({dev, ino}); }
    // What was skipped since the last call, one line each (Maildir entries that are no regular
    // file, links out of the Maildir, the output).
    std::vector<std::string> TakeSkipped() { return std::move(skipped_); }

    Format format() const { return format_; }
    const std::string& error() const { return error_; }
    // The input's size when known beforehand (0 for a pipe), and the bytes read so far.
    std::uint64_t size() const { return size_; }
    std::uint64_t done() const { return done_; }

  private:
    bool Fail(const std::string& what);
    bool ReadMore();

    Format format_ = Format::Message;
    std::string name_, error_;
    int fd_ = -1;
    bool own_fd_ = false, eof_ = false, handed_ = false;
    std::uint64_t size_ = 0, done_ = 0;
    std::string pending_;      // read, not yet handed out; starts at a From_ line
    std::size_t scanned_ = 0;  // pending_ holds no cut before this
    std::uint64_t pending_at_ = 0;
    bool OpenEntry(const std::string& f, int& fd);

    std::vector<std::string> files_;  // Maildir: the message files still to read
    std::size_t next_file_ = 0;
    std::string root_;  // Maildir: the folder, symbolic links resolved
    std::vector<std::pair<dev_t, ino_t>> avoid_;
    std::vector<std::string> skipped_;
};

// Converts the messages of a stretch in order, handing each to `each` with its result. GMime's
// mbox parser finds the From_ lines of an mbox stretch and builds each message once; each
// message's bytes are those of the input, as they stand. The stretch is taken by value, so
// that a caller done with it moves it in and a single message is not copied.
using MessageSink = std::function<void(RawMessage&, MessageResult&)>;
void convert_chunk(Chunk c, const MessageOptions& o, const MessageSink& each);

// The bytes that stand for a message in an mbox written out: its From_ line and the message.
// A message that had no From_ line gets one, dated by `date` (its Date field as decoded), else
// by its file's modification time, and its lines that start with "From " are quoted as
// ">From ", so the mbox reads back as the same messages.
std::string mbox_entry(const RawMessage& m, std::string_view message, const std::string& date);
// The same for a message the caller gives up: the From_ line goes in front of it in its buffer.
std::string mbox_entry(const RawMessage& m, std::string&& message, const std::string& date);

}  // namespace mavelo::mail
