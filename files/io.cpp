// Whole reads and writes on file descriptors.
#include "files/io.h"

#include <unistd.h>

#include <cerrno>

namespace mavelo::files {
namespace {

// Transfers up to n bytes through `step(at, left)` (a read or write of the bytes from offset
// `at` of the transfer on), going on after short transfers and EINTR; done is what went. A
// step that moves nothing ends a read (the end of the input), and fails a write with
// `nothing` as errno.
template <typename Step>
bool transfer(std::size_t n, std::size_t& done, int nothing, Step step) {
    done = 0;
    while (done < n) {
        const ssize_t r = step(done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            if (!nothing) return true;
            errno = nothing;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool read_full(int fd, void* p, std::size_t n, std::size_t& got) {
    auto* to = static_cast<char*>(p);
    return transfer(n, got, 0, [&](std::size_t at, std::size_t left) {
        return ::read(fd, to + at, left);
    });
}

bool pread_full(int fd, void* p, std::size_t n, off_t at, std::size_t& got) {
    auto* to = static_cast<char*>(p);
    return transfer(n, got, 0, [&](std::size_t k, std::size_t left) {
        return ::pread(fd, to + k, left, at + static_cast<off_t>(k));
    });
}

bool write_full(int fd, const void* p, std::size_t n) {
    const auto* from = static_cast<const char*>(p);
    std::size_t done = 0;
    return transfer(n, done, EIO, [&](std::size_t at, std::size_t left) {
        return ::write(fd, from + at, left);
    });
}

bool pwrite_full(int fd, const void* p, std::size_t n, off_t at, std::size_t& done) {
    const auto* from = static_cast<const char*>(p);
    return transfer(n, done, ENOSPC, [&](std::size_t k, std::size_t left) {
        return ::pwrite(fd, from + k, left, at + static_cast<off_t>(k));
    });
}

}  // namespace mavelo::files
