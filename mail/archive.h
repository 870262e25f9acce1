// Mail archives read message by message: an mbox (split by GMime's mbox parser), a single
// message, a Maildir folder (cur/ and new/), or standard input (an mbox or one message, by its
// first line). Only one message is held at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mavelo::mail {

struct RawMessage {
    std::uint64_t offset = 0;  // where the message (its From_ line) starts in its input
    std::string from_line;     // the mbox From_ line with its line end; "" outside an mbox
    std::string bytes;         // the message itself
    // Not a message: the stretch after a line starting with "From " that no header follows
    // (an unquoted line of a body in a broken mbox), to be written as it is.
    bool unparsed = false;
};

enum class Format { Mbox, Message, Maildir };

class ArchiveReader {
  public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens a file or folder; "-" is standard input. False with the reason in error().
    bool Open(const std::string& path);
    // The next message; false at the end, or on a read error (error() then says which).
    bool Next(RawMessage& m);

    Format format() const { return format_; }
    const std::string& error() const { return error_; }
    // The input's size when known beforehand (0 for a pipe), and the bytes read so far.
    std::uint64_t size() const { return size_; }
    std::uint64_t done() const { return done_; }

  private:
    struct Mbox;
    bool OpenFd(int fd, const std::string& name, bool seekable);
    bool ReadRange(std::uint64_t from, std::uint64_t to, std::string& out);
    bool Fail(const std::string& what);

    Format format_ = Format::Message;
    std::string name_, error_;
    int fd_ = -1;
    std::uint64_t size_ = 0, done_ = 0;
    std::unique_ptr<Mbox> mbox_;
    std::string single_;  // one message: its bytes, until Next hands them out
    bool single_left_ = false;
    std::vector<std::string> files_;  // Maildir: the message files still to read
    std::size_t next_file_ = 0;
};

// The bytes that stand for a message in an mbox written out: its From_ line and the message.
// A message that had no From_ line gets one, and its lines that start with "From " are
// quoted as ">From ", so the mbox reads back as the same messages.
std::string mbox_entry(const RawMessage& m, const std::string& message);

}  // namespace mavelo::mail
