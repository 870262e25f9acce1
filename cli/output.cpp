// Writing to standard error and standard output.
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/io.h"

namespace mavelo::cli {

void complain(const std::string& message) {
    std::fprintf(stderr, "mavelo-conv: %s\n", message.c_str());
}

bool write_fd(int fd, const void* data, std::size_t left) {
    return files::write_full(fd, data, left);
}

bool is_standard_output(int fd) {
    struct stat in {
    }, out{};
    // Both descriptors must be regular files, so a terminal, pipe or device never matches. Device
    // and inode together identify a file whatever name opened it; an inode number alone can recur
    // on another file system. A failed fstat on either side counts as no match.
    return ::fstat(fd, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(in.st_mode) &&
           S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool write_all(const char* p, std::size_t n) {
    if (write_fd(STDOUT_FILENO, p, n)) return true;
    complain(std::string("cannot write the result: ") + std::strerror(errno));
    return false;
}

}  // namespace mavelo::cli
