// Writing a text to a file chosen by the user without losing what the file was: its bytes on
// failure, and its identity (inode where linked, mode, owner, extended attributes) on success.
#pragma once

#include <cstddef>
#include <string>

namespace mavelo {

// Whether a path may be saved to, found before the user is asked anything.
enum class SaveTarget {
    Ok,            // a regular file, or none yet
    NotRegular,    // a FIFO, device, socket or folder: never opened or replaced
    ReadOnly,      // an existing file without write permission
    CannotCreate,  // no such file, and its folder cannot take one
    SharedLink,    // reached through a link that may not be followed (see SaveBytes)
};
SaveTarget CheckSaveTarget(const std::string& path);

// How a save ended.
struct SaveResult {
    enum Kind {
        Saved,
        CannotCreate,  // no file could be opened or made; nothing changed
        NotRegular,    // the target turned out not to be a regular file; nothing changed
        Failed,        // a write failed; the old file is as it was
        Partial,       // a write in place failed part way; the file holds part of the text
        SharedLink,    // a link on the way may not be followed; nothing changed
    } kind = Saved;
    int error = 0;  // errno of the failure
};

// Saves bytes to path. A symbolic link's target is saved, except that a link in a sticky,
// world-writable folder (such as /tmp) is followed only when it belongs to the user or to the
// folder's owner, as the kernel's fs.protected_symlinks rule has it. An ordinary file is replaced
// atomically (a temporary file in its folder, then a rename) keeping its mode, owner, group and
// extended attributes where allowed; a file with other hard links, or in a folder that cannot
// take a temporary file, is written in place and synced. Nothing is written to a file that is
// not regular.
SaveResult SaveBytes(const std::string& path, const std::string& bytes);

// A regular file replaced by bytes written in pieces: they go to a temporary file beside it
// (with its mode, owner, group and extended attributes), which Commit() renames over it. Until
// then, and whatever fails, the file is as it was; a Replacement not committed leaves nothing.
class Replacement {
  public:
    Replacement() = default;
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts replacing path (a symbolic link's target). NotRegular for what is not a regular
    // file; CannotCreate when no temporary file can be made beside it, its owner cannot be
    // kept, or it has other hard links (EMLINK), which a rename would part from the new text.
    SaveResult Begin(const std::string& path);
    // Appends bytes; false with errno set.
    bool Write(const void* data, std::size_t size);
    // Puts the bytes written in place of the file, synced.
    SaveResult Commit();
    // Drops what was written; the file stays as it was.
    void Discard();
    // The temporary file being written, "" when none.
    std::string temporary() const { return fd_ >= 0 ? tmp_ : std::string(); }

  private:
    std::string target_, tmp_;
    int fd_ = -1;
    std::size_t written_ = 0;
};

// Writes size bytes at the start of fd, going on after a short write; returns the bytes
// written (fewer than size on failure, errno set).
std::size_t WriteAtStart(int fd, const void* data, std::size_t size);

// Opens path for reading without blocking on a FIFO or device, and only if it is a regular
// file; returns the descriptor (blocking again) or -1 with errno set.
int OpenRegularFile(const std::string& path, int flags);

}  // namespace mavelo
