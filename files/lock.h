// The locks mail programs take on an mbox before they change it: a dot-lock file beside it
// ("FILE.lock", made by a link so that it holds over NFS too) and an fcntl() write lock on it.
#pragma once

#include <string>

namespace mavelo {

class MailboxLock {
  public:
    MailboxLock() = default;
    ~MailboxLock();
    MailboxLock(const MailboxLock&) = delete;
    MailboxLock& operator=(const MailboxLock&) = delete;

    // Takes both locks on the regular file at path, trying for a few seconds while another
    // program holds one. False, holding neither, with the reason in error().
    bool Lock(const std::string& path);
    // Releases both locks.
    void Unlock();

    // The open file the fcntl() lock is on (read and write), -1 when unlocked.
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

  private:
    bool DotLock(const std::string& path);

    int fd_ = -1;
    std::string dotlock_, error_;
};

// Has the file at path (one per slot, 0 to 3; "" for none) removed if the program is ended by
// SIGINT, SIGTERM or SIGHUP, so that such an end leaves no dot-lock keeping other mail
// programs out, nor a half-written temporary file. MailboxLock uses slot 0 for its dot-lock.
void RemoveOnSignal(int slot, const std::string& path);

}  // namespace mavelo
