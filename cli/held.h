// What detection read of an input that cannot be read again.
#pragma once

#include <cstddef>
#include <string>

namespace mavelo::cli {

// What detection read of an input that cannot be read again, given back once detection is done:
// in memory up to a size, past that in a temporary file in $TMPDIR. The file is unlinked as soon
// as it is made, so it goes with the process however the process ends. Failures are said on
// standard error.
class Held {
  public:
    // What is kept in memory before the bytes go to a temporary file.
    static constexpr std::size_t kKeepInMemory = 2 << 20;

    explicit Held(std::size_t keep_in_memory = kKeepInMemory) : keep_(keep_in_memory) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    bool Add(const unsigned char* p, std::size_t n);
    // Gives back the bytes from the start, up to n at a time; 0 at their end.
    bool Next(unsigned char* p, std::size_t n, std::size_t& got);

  private:
    bool Spill();
    bool Fail(const char* what);
    std::size_t keep_;
    std::basic_string<unsigned char> memory_;
    int fd_ = -1;
    std::size_t size_ = 0;  // bytes in the temporary file
    std::size_t at_ = 0;    // bytes given back
    std::string dir_;
};

}  // namespace mavelo::cli
