// The filter's input: a file or standard input, read in blocks, and read ahead by a thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "cli/worker.h"

namespace mavelo::cli {

// The input: a file or standard input ("-"), read in blocks. Failures are said on standard
// error with the input's name.
class Input {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    bool Open(const std::string& file);
    // Reads up to n bytes; 0 at the end. The end is kept: a terminal would go on reading after
    // the Ctrl-D that ended its input.
    bool Read(unsigned char* p, std::size_t n, std::size_t& got);
    // Back to where the text started (a seekable input only), its end forgotten.
    bool Rewind();
    bool seekable() const { return seekable_; }
    // True once a read met the end of the input.
    bool Ended() const { return ended_; }
    // True when standard output is the file this input reads.
    bool IsOutput() const;
    // "standard input" or the file's name in quotes, for messages.
    const std::string& Name() const { return name_; }

  private:
    bool Fail(const char* what);
    int fd_ = -1;
    bool from_stdin_ = false;
    bool seekable_ = false;
    off_t start_ = 0;
    bool ended_ = false;
    std::string name_;
};

// Reads the input into the next room, in a thread of its own, while a block is converted; the
// thread may also take the first step of the next block's conversion.
class ReadAhead {
  public:
    explicit ReadAhead(Input& in) : in_(in) {}
    // Starts reading up to n bytes into p, then, when given, `then` of the bytes read, whose
    // result End() gives instead.
    void Begin(unsigned char* p, std::size_t n,
               std::function<std::size_t(std::size_t)> then = nullptr);
    // Waits for the read begun; the bytes read (0 at the end), or what `then` made of them.
    bool End(std::size_t& got);

  private:
    Input& in_;
    bool ok_ = true, beside_ = false;
    std::size_t got_ = 0;  // written by the job
    Worker worker_;
};

}  // namespace mavelo::cli
