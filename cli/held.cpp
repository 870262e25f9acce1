// Keeping what detection read of standard input.
#include "cli/held.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"
#include "files/io.h"

namespace mavelo::cli {

Held::~Held() {
    if (fd_ >= 0) ::close(fd_);
}

// Bytes stay in memory while the total is at most keep_; the first call that would pass it moves
// everything to the file, and later calls write there whatever their size. With the default of
// 2097152, a total of exactly that stays in memory. Every Add comes before the first Next, as both
// move the same file offset.
bool Held::Add(const unsigned char* p, std::size_t n) {
    if (fd_ < 0 && memory_.size() + n <= keep_) {
        memory_.append(p, n);
        return true;
    }
    if (fd_ < 0 && !Spill()) return false;
    if (!write_fd(fd_, p, n)) return Fail("cannot write to");
    size_ += n;
    return true;
}

bool Held::Next(unsigned char* p, std::size_t n, std::size_t& got) {
    got = 0;
    if (fd_ < 0) {
        got = std::min(n, memory_.size() - at_);
        std::memcpy(p, memory_.data() + at_, got);
        at_ += got;
        return true;
    }
    // Writing left the offset at the file's end, so the first call goes back to the start.
    if (at_ == 0 && ::lseek(fd_, 0, SEEK_SET) != 0) return Fail("cannot read");
    // Capped at what is left, so the end gives 0 bytes and no error.
    const std::size_t want = std::min(n, size_ - at_);
    if (!files::read_full(fd_, p, want, got)) return Fail("cannot read");
    at_ += got;
    if (got < want) {
        errno = EIO;  // the file is shorter than what was written to it
        return Fail("cannot read");
    }
    return true;
}

bool Held::Spill() {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = tmp && *tmp ? tmp : "/tmp";
    std::string path = dir_ + "/mavelo-conv-XXXXXX";
    // mkostemp fills in the X's within path itself, which gives unlink the real name.
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) return Fail("cannot make");
    ::unlink(path.c_str());
    // The held bytes go first, so the file keeps the order of the input.
    if (!write_fd(fd_, memory_.data(), memory_.size())) return Fail("cannot write to");
    size_ = memory_.size();
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::basic_string<unsigned char>().swap(memory_);
    return true;
}

bool Held::Fail(const char* what) {
    complain(std::string(what) + " a temporary file in '" + dir_ +
             "' for what detection read of standard input: " + std::strerror(errno));
    return false;
}

}  // namespace mavelo::cli
