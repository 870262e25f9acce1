// Reading the filter's input.
#include "cli/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/output.h"
#include "files/io.h"

namespace mavelo::cli {

bool Input::Open(const std::string& file) {
    from_stdin_ = file == "-";
    name_ = from_stdin_ ? std::string("standard input") : "'" + file + "'";
    fd_ = from_stdin_ ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail("cannot open ");
    struct stat st {};
    // Only a regular file counts as seekable; a pipe or terminal can be read just once.
    seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Standard input may be a file that others have read part of: its text starts here.
    if (seekable_) start_ = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = seekable_ && start_ >= 0;
    return true;
}

Input::~Input() {
    // Standard input was not opened here, so it stays open.
    if (fd_ >= 0 && !from_stdin_) ::close(fd_);
}

bool Input::Read(unsigned char* p, std::size_t n, std::size_t& got) {
    got = 0;
    if (ended_) return true;
    if (!files::read_full(fd_, p, n, got)) return Fail("cannot read ");
    // A short count marks the end. An input of exactly two blocks fills two reads, and the third
    // gets 0 and sets ended_.
    ended_ = got < n;
    return true;
}

bool Input::Rewind() {
    // Goes to start_, not 0, so that text read by others before Open stays out.
    if (::lseek(fd_, start_, SEEK_SET) != start_) return Fail("cannot read ");
    ended_ = false;
    return true;
}

bool Input::IsOutput() const {
    return is_standard_output(fd_);
}

bool Input::Fail(const char* what) {
    complain(what + name_ + ": " + std::strerror(errno));
    return false;
}

// The job writes ok_, got_ and the room at p, so the caller leaves these and the input alone until
// End.
void ReadAhead::Begin(unsigned char* p, std::size_t n,
                      std::function<std::size_t(std::size_t)> then) {
    const auto job = [this, p, n, then = std::move(then)] {
        ok_ = in_.Read(p, n, got_);
        // Runs after an empty read too, but not after a failed one.
        if (ok_ && then) got_ = then(got_);
    };
    beside_ = worker_.Begin(job);
    if (!beside_) job();  // no thread to be had: here and now
}

bool ReadAhead::End(std::size_t& got) {
    // Waiting comes before reading got_ and ok_, which no lock guards; a job run in Begin has
    // already finished.
    if (beside_) worker_.End();
    got = got_;
    return ok_;
}

}  // namespace mavelo::cli
