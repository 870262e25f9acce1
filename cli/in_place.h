// mavelo-conv mail --in-place: an archive written back where it was read from. An mbox (or a
// single message) is replaced whole, as the window saves a file, under the mail locks; a
// Maildir message by message, each changed one through tmp/ under its own name.
#pragma once

#include <cstdint>
#include <string>

#include "files/lock.h"
#include "files/save.h"

namespace mavelo::cli {

// The name a Maildir message's file takes when `bytes` become its text: in its base name (the
// part before ":2," or "!2,") a ",S=" field gets the new size in bytes and a ",W=" field the
// size with every line end counted as CR LF, as mail servers write them there. Everything
// else, the flags included, stays; a name without those fields comes back as it is.
std::string maildir_name(const std::string& file, const std::string& bytes);

class InPlace {
  public:
    // Prepares to write `path` back: a file is locked and its replacement started (with
    // `dry_run`, nothing is locked or written). False with the reason in error().
    bool Start(const std::string& path, bool dry_run);
    // What to read: the file a symbolic link names, or the Maildir.
    const std::string& source() const { return source_; }
    bool maildir() const { return maildir_; }
    // The name a changed Maildir message takes: maildir_name(), unless the Maildir keeps a list
    // that maps its messages' names to their IMAP UIDs (Dovecot's dovecot-uidlist, Courier's
    // courierimapuiddb). There a new name would be a new message to the server, which clients
    // fetch again: the name stays, and the server corrects the size it states when it reads the
    // file (Dovecot renames it itself).
    std::string NewName(const std::string& file, const std::string& bytes) const {
        return keeps_uids_ ? file : maildir_name(file, bytes);
    }

    // One message as it is to stand now, in the order read; `changed` when it differs from
    // what was read. A Maildir message names its file, and its modification time and size as
    // read; a changed one takes the name maildir_name() gives. False (the run stops) with the
    // reason in error().
    bool Put(const std::string& bytes, bool changed, const std::string& file, std::int64_t mtime,
             std::uint64_t size);
    // Ends the run: with `ok`, a file in which some message changed is replaced; without, or
    // when nothing changed, it is left as it was. The locks go. False, with the reason in
    // error(), when a file could not be replaced or the run failed (`ok` false) and it was left.
    bool Finish(bool ok);

    const std::string& error() const { return error_; }
    // Some Maildir message that changed was left as it was (a mail reader changed it meanwhile,
    // or its new name was taken).
    bool left() const { return left_; }
    // Why the message of the last Put() was left as it was, or "" when it was not.
    const std::string& left_why() const { return left_why_; }

  private:
    bool PutMaildir(const std::string& bytes, const std::string& file, std::int64_t mtime,
                    std::uint64_t size);
    bool Leave(const std::string& told, const std::string& why);

    std::string path_, source_, error_, left_why_;
    bool maildir_ = false, dry_run_ = false, changed_ = false, left_ = false;
    bool keeps_uids_ = false;  // the Maildir maps its messages' names to IMAP UIDs
    unsigned written_ = 0;  // Maildir: files made in tmp/, for their unique names
    MailboxLock lock_;
    Replacement replacement_;
};

}  // namespace mavelo::cli
