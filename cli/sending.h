// Sending from mavelo-conv: strict ISO-2022-JP text and RFC 2047 header words, each character
// that ISO-2022-JP cannot carry reported on standard error with where it stands.
#pragma once

#include <cstddef>
#include <string>

#include "engine/iso2022jp.h"

namespace mavelo::cli {

// Reports unsendable characters on standard error, the character in the locale's charset.
class SendReport {
  public:
    SendReport();
    ~SendReport();
    SendReport(const SendReport&) = delete;
    SendReport& operator=(const SendReport&) = delete;

    // The engine's sink: ctx is the SendReport.
    static void Sink(void* ctx, const unsigned char* bytes, const SendChar& c, std::size_t line,
                     std::size_t column, bool stood_in);
    // Writes the counts; returns the exit status: 1 when a character was sent as '?', else 0.
    int Finish();

  private:
    std::string Show(const unsigned char* bytes, std::size_t n);
    void* to_locale_;  // iconv from UTF-8 to the locale's charset: null until used, -1 if none
    std::size_t as_question_ = 0;
    std::size_t stood_in_ = 0;
};

// The strict encoder as a step of the filter's blocks (room: strict_output_room(n)).
class StrictSend {
  public:
    explicit StrictSend(bool fallback);
    std::size_t Step(const unsigned char* in, std::size_t n, bool last, unsigned char* out,
                     std::size_t& written) {
        return sjis2jis_strict_block(st_, options_, in, n, last, out, written);
    }
    int Finish() { return report_.Finish(); }
    // The options, reporting to this StrictSend, for other uses of the strict encoding.
    const StrictOptions& options() const { return options_; }

  private:
    SendReport report_;
    StrictState st_;
    StrictOptions options_;
};

// The longest encoded word, and the longest line of a folded header.
constexpr std::size_t kWordMax = 75;
constexpr std::size_t kLineMax = 76;

// A header field value (CP932) as it goes into a mail: unchanged when it is printable ASCII
// (folded at blanks where a line would pass kLineMax), else as encoded words of strict
// ISO-2022-JP in B encoding, each self-contained, one a line. Line breaks in the text are read
// as blanks (an unfolded header); lines of the result are joined by LF and a blank.
// Unsendable characters go to sink as in the strict encoder.
std::string header_words(const std::string& sjis, const StrictOptions& o);

// Writes the header value of sjis, with a final LF, to standard output; the exit status.
int send_header(const std::string& sjis, bool fallback);

}  // namespace mavelo::cli
