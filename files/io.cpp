// Whole reads and writes on file descriptors.
#include "files/io.h"

#include <unistd.h>

#include <cerrno>

namespace mavelo::files {

bool read_full(int fd, void* p, std::size_t n, std::size_t& got) {
    auto* at = static_cast<char*>(p);
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, at + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool pread_full(int fd, void* p, std::size_t n, off_t at, std::size_t& got) {
    auto* to = static_cast<char*>(p);
    got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, at + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool write_full(int fd, const void* p, std::size_t n) {
    const auto* from = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t r = ::write(fd, from, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        from += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool pwrite_full(int fd, const void* p, std::size_t n, off_t at, std::size_t& done) {
    const auto* from = static_cast<const char*>(p);
    done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, from + done, n - done, at + static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace mavelo::files
