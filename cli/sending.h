// Sending from mavelo-conv: strict ISO-2022-JP text and RFC 2047 header words, each character
// that ISO-2022-JP cannot carry reported on standard error with where it stands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
    // Reports a character of UTF-8 text (n bytes) that Shift-JIS (CP932) cannot carry, written
    // as '?' before the text reached the encoder.
    void Utf8Char(const unsigned char* utf8, std::size_t n, std::size_t line, std::size_t column);
    // Writes the reports held so far, in the order of where they stand. Reports are held from
    // one Flush to the next, so that those of a text's UTF-8 form and of its Shift-JIS form come
    // out in one order.
    void Flush();
    // Flushes and writes the counts; returns the exit status: 1 when a character was sent as
    // '?', else 0.
    int Finish();

  private:
    struct Line {
        std::size_t line, column;
        std::string text;
    };
    void Hold(std::size_t line, std::size_t column, const std::string& shown, bool stand_in);
    std::string Show(const unsigned char* bytes, std::size_t n);
    std::string ShowUtf8(const std::string& utf8);
    void* to_locale_;  // iconv from UTF-8 to the locale's charset: null until used, -1 if none
    std::size_t as_question_ = 0;
    std::size_t stood_in_ = 0;
    std::vector<Line> held_;
};

// Finds, in UTF-8 text given block by block, each character that Shift-JIS (CP932) cannot carry
// (the codec writes '?' for it) and reports it with its line and column (from 1, in characters;
// CR, LF and CR LF end a line).
class Utf8Unsendable {
  public:
    explicit Utf8Unsendable(SendReport& report) : report_(report) {}
    void Feed(const unsigned char* p, std::size_t n);

  private:
    void Char(char32_t cp);
    SendReport& report_;
    unsigned char seq_[4] = {};
    std::size_t have_ = 0, need_ = 0;
    std::size_t line_ = 1, column_ = 1;
    bool after_cr_ = false;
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
    SendReport& report() { return report_; }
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
// that folds at blanks within kLineMax, else (a word too long to fold, too) as encoded words of strict
// ISO-2022-JP in B encoding, each self-contained, one a line. Line breaks in the text are read
// as blanks (an unfolded header); lines of the result are joined by LF and a blank.
// Unsendable characters go to sink as in the strict encoder.
std::string header_words(const std::string& sjis, const StrictOptions& o);

// Writes the header value of sjis, with a final LF, to standard output, reporting to send; the
// exit status.
int send_header(const std::string& sjis, StrictSend& send);

}  // namespace mavelo::cli
