// Reads and writes on file descriptors that go on after a short transfer or a signal (EINTR),
// for the window, the filter and the mail command alike.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace mavelo::files {

// Reads up to n bytes, stopping early only at the end of the input; got is what was read.
// False on an error, with errno set.
bool read_full(int fd, void* p, std::size_t n, std::size_t& got);
// The same from offset at, without moving the file's position.
bool pread_full(int fd, void* p, std::size_t n, off_t at, std::size_t& got);
// Writes all n bytes. False on an error, with errno set (EIO for a write that took nothing).
bool write_full(int fd, const void* p, std::size_t n);
// Writes all n bytes at offset at; done is what was written. False on an error, with errno set
// (ENOSPC for a write that took nothing).
bool pwrite_full(int fd, const void* p, std::size_t n, off_t at, std::size_t& done);

}  // namespace mavelo::files
