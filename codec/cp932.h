// CP932 (Windows Shift-JIS) <-> Unicode conversion, lossless for bytes, with line-end modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mavelo::codec {

// Keep passes CR and LF through both ways; Window reads CR LF, CR and LF as one line break
// (U+000A) and writes every line break (including U+2029) as CR LF.
enum class LineEnds { Keep, Window };

// Bytes that are not part of a character that converts back to the same bytes decode to
// kPlaceholderBase + byte, and those code points encode back to the byte.
inline constexpr char32_t kPlaceholderBase = 0xEF00;
// True for the placeholder range U+EF00..U+EFFF.
constexpr bool is_placeholder(char32_t cp) {
    return cp >= kPlaceholderBase && cp <= kPlaceholderBase + 0xFF;
}
// The same for the UTF-8 form at p (three bytes there): EE BC 80 .. EE BF BF.
constexpr bool is_placeholder_utf8(const unsigned char* p) {
    return p[0] == 0xEE && (p[1] & 0xFC) == 0xBC && (p[2] & 0xC0) == 0x80;
}

// Whole-text conversions. Unrepresentable characters become '?'; *replaced (if given) is set to
// their count. The tables are built from iconv on first use; that throws std::runtime_error if
// the system's iconv has no CP932.
std::u16string to_utf16(std::string_view sjis, LineEnds le);
std::string from_utf16(std::u16string_view text, LineEnds le, std::size_t* replaced = nullptr);
std::string to_utf8(std::string_view sjis, LineEnds le = LineEnds::Keep);
std::string from_utf8(std::string_view utf8, LineEnds le = LineEnds::Keep,
                      std::size_t* replaced = nullptr);

// Number of CP932 bytes the code point becomes (1 or 2, a placeholder 1), or 0 when CP932 cannot
// carry it. Line breaks are the caller's business.
int encoded_length(char32_t cp);

// encoded_length of BMP code points in a loop: holds the table, so that each look-up is one
// load and no call.
class EncodedLengths {
  public:
    EncodedLengths();
    int operator()(char16_t cp) const {
        const std::uint16_t v = enc_[cp];
        return v == 0 ? 0 : v < 0x100 ? 1 : 2;
    }

  private:
    const std::uint16_t* enc_;
};

namespace detail {

// Decoder state between blocks: a lead byte still waiting for its trail, and whether the last
// byte was a CR (Window mode drops the LF that follows it).
struct SjisState {
    int lead = -1;
    bool after_cr = false;
};

// Encoder state between blocks: a partial UTF-8 sequence or a high surrogate, the CR flag of
// Window mode, the count of characters written as '?', and where the text stopped at an
// ill-formed sequence, if it did.
struct UnicodeState {
    char32_t partial = 0;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    bool after_cr = false;
    std::size_t replaced = 0;
    std::size_t offset = 0;  // bytes of the text fed so far
    std::size_t start = 0;   // offset of the character being read
    bool stopped = false;
    std::size_t bad = 0;
};

}  // namespace detail

// What a buffer given to a converter holds past the most bytes a conversion writes: room that
// the converters' wide stores may write into.
inline constexpr std::size_t kRoomSlack = 64;

// Streaming decoders: feed blocks of any size, then finish() once to flush a pending lead byte.
// After finish() the converter starts a new text.
class SjisToUtf8 {
  public:
    explicit SjisToUtf8(LineEnds le = LineEnds::Keep) : le_(le) {}
    // The bytes a buffer needs for feed() of n bytes, or for finish() with n = 0.
    static constexpr std::size_t room(std::size_t n) { return 3 * n + 3 + kRoomSlack; }
    // Convert into out, which has room(n) bytes; return the bytes written.
    std::size_t feed(const unsigned char* p, std::size_t n, unsigned char* out);
    std::size_t finish(unsigned char* out);
    // Append to out.
    void feed(const unsigned char* p, std::size_t n, std::string& out);
    void finish(std::string& out);

  private:
    LineEnds le_;
    detail::SjisState st_;
};

class SjisToUtf16 {
  public:
    explicit SjisToUtf16(LineEnds le = LineEnds::Keep) : le_(le) {}
    void feed(const unsigned char* p, std::size_t n, std::u16string& out);
    void finish(std::u16string& out);

  private:
    LineEnds le_;
    detail::SjisState st_;
};

// What the UTF-8 encoder does with an ill-formed sequence: writes it as one '?', counted as a
// replaced character, or stops in front of it.
enum class Invalid { Replace, Stop };

// What the UTF-8 encoder makes of U+0000: '?', counted as a replaced character (a program's
// text holds no NUL), or the byte 0x00 (a filter passes every byte it can).
enum class Nul { Replace, Keep };

// Streaming encoders: feed blocks of any size, then finish() once to flush a truncated sequence.
// replaced() counts the characters written as '?' since construction.
class Utf8ToSjis {
  public:
    explicit Utf8ToSjis(LineEnds le = LineEnds::Keep, Invalid invalid = Invalid::Replace,
                        Nul nul = Nul::Replace)
        : le_(le), stop_(invalid == Invalid::Stop), keep_nul_(nul == Nul::Keep) {}
    // The bytes a buffer needs for feed() of n bytes, or for finish() with n = 0.
    std::size_t room(std::size_t n) const {
        return (le_ == LineEnds::Window ? 2 * n : n) + 1 + kRoomSlack;
    }
    // Convert into out, which has room(n) bytes; return the bytes written.
    std::size_t feed(const unsigned char* p, std::size_t n, unsigned char* out);
    std::size_t finish(unsigned char* out);
    // Append to out.
    void feed(const unsigned char* p, std::size_t n, std::string& out);
    void finish(std::string& out);
    std::size_t replaced() const { return st_.replaced; }
    // With Invalid::Stop: whether an ill-formed sequence was met, and its offset in the text
    // (of a stray byte, or of the lead byte of a character cut short). All before it is
    // converted, nothing from it on; later feeds write nothing.
    bool stopped() const { return st_.stopped; }
    std::size_t bad_offset() const { return st_.bad; }

  private:
    LineEnds le_;
    bool stop_, keep_nul_;
    detail::UnicodeState st_;
};

// The check Utf8ToSjis with Invalid::Stop makes, without converting: finds the first byte of
// a text that is not well-formed UTF-8 (as the Unicode standard's table 3-7 gives it: no
// overlong forms, no surrogates, nothing above U+10FFFF), block by block.
class Utf8Check {
  public:
    // Checks the next n bytes; false once a byte that cannot continue well-formed UTF-8 is met.
    bool feed(const unsigned char* p, std::size_t n);
    // Checks the end of the text: false when it stops inside a character.
    bool finish();
    // After a false result, the offset of the first byte of the first ill-formed sequence.
    std::size_t bad_offset() const { return st_.bad; }

  private:
    detail::UnicodeState st_;
};

class Utf16ToSjis {
  public:
    explicit Utf16ToSjis(LineEnds le = LineEnds::Keep) : le_(le) {}
    void feed(const char16_t* p, std::size_t n, std::string& out);
    void finish(std::string& out);
    std::size_t replaced() const { return st_.replaced; }

  private:
    LineEnds le_;
    detail::UnicodeState st_;
};

}  // namespace mavelo::codec
