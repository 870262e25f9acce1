// What mavelo-conv writes of its own: its messages on standard error and its results on
// standard output, for the filter's commands and for mail alike.
#pragma once

#include <cstddef>
#include <string>

namespace mavelo::cli {

// Writes "mavelo-conv: <message>" on standard error.
void complain(const std::string& message);

// Writes n bytes to fd, going on after interruptions and short writes; false with errno set.
bool write_fd(int fd, const void* data, std::size_t n);

// True when fd and standard output are one regular file (`decode f >> f`): writing would
// feed the input its own output, or write over what is still to be read.
bool is_standard_output(int fd);

// Writes n bytes to standard output; when that fails, says why and returns false.
bool write_all(const char* p, std::size_t n);

}  // namespace mavelo::cli
