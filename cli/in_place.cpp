// Writing mail archives back in place.
#include "cli/in_place.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"

namespace mavelo::cli {
namespace {

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

bool all_digits(const std::string& s, std::size_t from, std::size_t to) {
    if (from == to) return false;
    for (std::size_t k = from; k < to; ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    return true;
}

// The size of `bytes` with each LF that no CR precedes counted as two.
std::uint64_t size_with_crlf(const std::string& bytes) {
    std::uint64_t n = bytes.size();
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        if (at == 0 || bytes[at - 1] != '\r') ++n;
    return n;
}

// Moves `from` to `to` unless a file has that name (false, errno EEXIST): never over another
// message.
bool move_to_free_name(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename (NFS): a link, too, is made only under a free name.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so that the steps between leave the
// files one way or the other, never halfway.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

}  // namespace

std::string maildir_name(const std::string& file, const std::string& bytes) {
    const std::size_t slash = file.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t end = file.size();
    for (const char* info : {":2,", "!2,"}) end = std::min(end, file.find(info, start));
    // The fields follow the first ',' of the base name, each up to the next one.
    std::string name = file.substr(0, start);
    std::size_t at = file.find(',', start);
    if (at >= end) return file;
    name.append(file, start, at - start);
    while (at < end) {
        const std::size_t next = std::min(end, file.find(',', at + 1));
        const char key = next - at > 3 && file[at + 2] == '=' ? file[at + 1] : '\0';
        if ((key == 'S' || key == 'W') && all_digits(file, at + 3, next))
            name += std::string(",") + key + "=" +
                    std::to_string(key == 'S' ? bytes.size() : size_with_crlf(bytes));
        else
            name.append(file, at, next - at);
        at = next;
    }
    return name.append(file, end, std::string::npos);
}

bool InPlace::Start(const std::string& path, bool dry_run) {
    path_ = source_ = path;
    dry_run_ = dry_run;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error_ = "cannot open " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    maildir_ = S_ISDIR(st.st_mode);
    if (maildir_)
        for (const char* uids : {"/dovecot-uidlist", "/courierimapuiddb"})
            keeps_uids_ = keeps_uids_ || ::access((path + uids).c_str(), F_OK) == 0;
    if (maildir_ || dry_run_) return true;
    if (!S_ISREG(st.st_mode)) {
        error_ = quoted(path) + " is not a regular file or a Maildir folder";
        return false;
    }
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) source_ = real;
    if (!lock_.Lock(source_)) {
        error_ = lock_.error() + "; left as it was";
        return false;
    }
    // The file locked is the file the name stands for.
    struct stat locked {
    }, named{};
    if (::fstat(lock_.fd(), &locked) != 0 || ::stat(source_.c_str(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        error_ = quoted(path) + " was replaced while it was being locked; left as it was";
        lock_.Unlock();
        return false;
    }
    const SaveResult r = replacement_.Begin(source_);
    if (r.kind != SaveResult::Saved) {
        error_ = r.kind == SaveResult::SharedLink
                     ? quoted(path) +
                           " is reached through another user's symbolic link in a shared "
                           "folder; left as it was"
                 : r.kind == SaveResult::NotRegular
                     ? quoted(path) + " is not a regular file; left as it was"
                 : r.error == EMLINK ? quoted(path) +
                                         " has other hard links, which replacing it would part "
                                         "from the new text; left as it was"
                                   : "cannot write beside " + quoted(path) + ": " +
                                         std::strerror(r.error) + "; left as it was";
        lock_.Unlock();
        return false;
    }
    RemoveOnSignal(1, replacement_.temporary());
    return true;
}

// A Maildir message left as it was: standard error is told, and the report's line says why.
bool InPlace::Leave(const std::string& told, const std::string& why) {
    complain(told);
    left_ = true;
    left_why_ = why;
    return true;
}

bool InPlace::Put(const std::string& bytes, bool changed, const std::string& file,
                  std::int64_t mtime, std::uint64_t size) {
    changed_ = changed_ || changed;
    left_why_.clear();
    if (dry_run_) return true;
    if (maildir_) return !changed || PutMaildir(bytes, file, mtime, size);
    if (replacement_.Write(bytes.data(), bytes.size())) return true;
    error_ = "cannot write the new " + quoted(path_) + ": " + std::strerror(errno);
    return false;
}

// The message goes to a new file in the Maildir's tmp/ with the old file's mode and times,
// which is renamed over the old name (or to the name stating its new sizes, the old one then
// removed), so that a reader sees the old message or the new one.
bool InPlace::PutMaildir(const std::string& bytes, const std::string& file, std::int64_t mtime,
                         std::uint64_t size) {
    struct stat old {};
    if (::lstat(file.c_str(), &old) != 0 || !S_ISREG(old.st_mode) ||
        static_cast<std::int64_t>(old.st_mtime) != mtime ||
        static_cast<std::uint64_t>(old.st_size) != size) {
        // A mail reader moved or changed it meanwhile: its work wins.
        return Leave(quoted(file) + " changed while it was converted; left as it was",
                     "another program changed it while it was converted; left as it was");
    }
    const std::string target = NewName(file, bytes);
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
    for (char* p = host; *p; ++p)
        if (*p == '/' || *p == ':') *p = '_';
    const std::string tmp = parent_of(parent_of(file)) + "/tmp/" + std::to_string(now.tv_sec) +
                            ".M" + std::to_string(now.tv_usec) + "P" + std::to_string(::getpid()) +
                            "Q" + std::to_string(++written_) + "." + host;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot write " + quoted(tmp) + ": " + std::strerror(errno) + "; " + quoted(file) +
                 " is as it was";
        return false;
    }
    // The owner and group first (they clear set-id bits), then the mode; a file of another
    // user whose owner cannot be kept is left.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && old.st_uid != ::geteuid()) {
        error_ = "cannot keep the owner of " + quoted(file) + ": " + std::strerror(errno) +
                 "; it is as it was";
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    bool ok = ::fchmod(fd, old.st_mode & 07777) == 0 && write_fd(fd, bytes.data(), bytes.size()) &&
              ::fsync(fd) == 0 && ::futimens(fd, times) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        error_ = "cannot write " + quoted(tmp) + ": " + std::strerror(error) + "; " + quoted(file) +
                 " is as it was";
        ::unlink(tmp.c_str());
        return false;
    }
    if (target == file) {
        // The new file is exchanged with the old one, not renamed over its name: had a mail
        // reader moved the message meanwhile (to another name for its flags), a rename would
        // write it once more beside its moved self. The old file then stands in tmp/ and goes;
        // if it is not the file read, it takes its name back and the message is left.
        const SignalsHeld held;
        bool moved = false;  // the name no longer holds the file read
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat was {};
            if (::lstat(tmp.c_str(), &was) == 0 && was.st_dev == old.st_dev &&
                was.st_ino == old.st_ino) {
                ::unlink(tmp.c_str());
                return true;
            }
            ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE);
            moved = true;
        } else if (errno == ENOENT) {
            moved = true;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the exchange (NFS): the rename over the name.
            if (::rename(tmp.c_str(), file.c_str()) == 0) return true;
        }
        const int e = errno;
        ::unlink(tmp.c_str());
        if (moved) {
            return Leave(quoted(file) + " changed while it was converted; left as it was",
                         "another program changed it while it was converted; left as it was");
        }
        error_ = "cannot write " + quoted(tmp) + ": " + std::strerror(e) + "; " + quoted(file) +
                 " is as it was";
        return false;
    }
    // Sizes in the name: the new file takes the name that states its own, and the old name
    // goes; should it not, the new file goes again, so that one copy stays either way.
    const SignalsHeld held;
    if (!move_to_free_name(tmp, target)) {
        const int e = errno;
        ::unlink(tmp.c_str());
        if (e == EEXIST) {
            const std::string why = "left as it was: its new name " + quoted(target) + " is taken";
            return Leave(quoted(file) + " " + why, why);
        }
        error_ = "cannot write " + quoted(target) + ": " + std::strerror(e) + "; " + quoted(file) +
                 " is as it was";
        return false;
    }
    if (::unlink(file.c_str()) == 0) return true;
    const int e = errno;
    if (::unlink(target.c_str()) != 0) {
        error_ = "cannot remove " + quoted(file) + " (" + std::strerror(e) + ") nor its new copy " +
                 quoted(target) + " (" + std::strerror(errno) + "): the message is in both";
        return false;
    }
    if (e == ENOENT) {
        // A mail reader moved it since it was read: its work wins.
        return Leave(quoted(file) + " changed while it was converted; left as it was",
                     "another program changed it while it was converted; left as it was");
    }
    error_ = "cannot remove " + quoted(file) + ": " + std::strerror(e) + "; it is as it was";
    return false;
}

bool InPlace::Finish(bool ok) {
    bool done = true;
    if (!maildir_ && !dry_run_) {
        if (ok && changed_) {
            const SaveResult r = replacement_.Commit();
            if (r.kind != SaveResult::Saved) {
                error_ = "cannot replace " + quoted(path_) + ": " + std::strerror(r.error) +
                         "; it is as it was";
                done = false;
            }
        } else {
            replacement_.Discard();
            if (!ok) {
                error_ = quoted(path_) + " is as it was";
                done = false;
            }
        }
    }
    RemoveOnSignal(1, "");
    lock_.Unlock();
    return done;
}

}  // namespace mavelo::cli
