// Memory that begins on a page boundary, for reads and writes of whole blocks.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace mavelo::files {

// n bytes (rounded up to whole pages) that begin on a page boundary: read() into a buffer that
// begins a few bytes past one runs several times slower on some machines.
class PageBuffer {
  public:
    explicit PageBuffer(std::size_t n)
        : p_(static_cast<unsigned char*>(
              std::aligned_alloc(kPage, (n + kPage - 1) / kPage * kPage))) {
        if (!p_) throw std::bad_alloc();
    }
    unsigned char* data() { return p_.get(); }

  private:
    static constexpr std::size_t kPage = 4096;
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> p_;
};

}  // namespace mavelo::files
