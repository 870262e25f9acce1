// Mail locks: the dot-lock as liblockfile makes it (a unique file linked to FILE.lock), then an
// fcntl() lock on the mbox itself, both tried again once a second for a few seconds.
#include "files/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace mavelo {
namespace {

constexpr int kTries = 5;

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    for (char* p = name; *p; ++p)
        if (*p == '/' || *p == ':') *p = '_';
    return name;
}

// The files to remove on a signal, as plain bytes a signal handler may read.
char g_on_signal[4][PATH_MAX + 64];

void remove_and_end(int sig) {
    for (const char* path : g_on_signal)
        if (path[0]) ::unlink(path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void RemoveOnSignal(int slot, const std::string& path) {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = remove_and_end;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            // A signal the program was started to ignore (nohup) stays ignored.
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
                ::sigaction(sig, &sa, nullptr);
        }
        return true;
    }();
    (void)installed;
    char* to = g_on_signal[slot];
    to[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.empty() || path.size() >= sizeof g_on_signal[slot]) return;
    std::memcpy(to + 1, path.c_str() + 1, path.size());  // the rest, with its NUL
    std::atomic_signal_fence(std::memory_order_seq_cst);
    to[0] = path[0];  // the first byte last: once a handler sees it, the path is whole
}

MailboxLock::~MailboxLock() {
    Unlock();
}

bool MailboxLock::DotLock(const std::string& path) {
    const std::string lock = path + ".lock";
    const std::string unique = lock + "." + host_name() + "." + std::to_string(::getpid());
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt) ::sleep(1);
        ::unlink(unique.c_str());  // left by an earlier run of this process id
        const int fd = ::open(unique.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = "cannot make the lock file beside '" + path + "': " + std::strerror(errno);
            return false;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        const bool written =
            ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
        ::close(fd);
        // The link succeeds for one program only; over NFS its reply may be lost, so the link
        // count of the unique file says whether it was made.
        const int linked = written ? ::link(unique.c_str(), lock.c_str()) : -1;
        const int link_error = errno;
        struct stat st {};
        const bool held = written && ::stat(unique.c_str(), &st) == 0 && st.st_nlink == 2;
        ::unlink(unique.c_str());
        if (held || linked == 0) {
            dotlock_ = lock;
            RemoveOnSignal(0, lock);
            return true;
        }
        if (!written || link_error != EEXIST) {
            error_ = "cannot make the lock file '" + lock +
                     "': " + std::strerror(written ? link_error : EIO);
            return false;
        }
    }
    error_ = "'" + path + "' is locked by another program ('" + lock + "' exists)";
    return false;
}

bool MailboxLock::Lock(const std::string& path) {
    Unlock();
    error_.clear();
    if (!DotLock(path)) return false;
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = fd_ < 0 ? "cannot open '" + path + "': " + std::strerror(errno)
                         : "'" + path + "' is not a regular file";
        Unlock();
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt) ::sleep(1);
        if (::fcntl(fd_, F_SETLK, &fl) == 0) return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            error_ = "cannot lock '" + path + "': " + std::strerror(errno);
            Unlock();
            return false;
        }
    }
    error_ = "'" + path + "' is locked by another program (an fcntl lock)";
    Unlock();
    return false;
}

void MailboxLock::Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!dotlock_.empty()) {
        RemoveOnSignal(0, "");
        ::unlink(dotlock_.c_str());
    }
    dotlock_.clear();
}

}  // namespace mavelo
