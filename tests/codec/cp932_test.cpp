// Tests of the CP932 <-> Unicode conversion: losslessness, known characters, line ends, streaming.
#include "codec/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "common/bytes.h"

namespace {

using mavelo::codec::from_utf16;
using mavelo::codec::from_utf8;
using mavelo::codec::LineEnds;
using mavelo::codec::SjisToUtf16;
using mavelo::codec::SjisToUtf8;
using mavelo::codec::to_utf16;
using mavelo::codec::to_utf8;
using mavelo::codec::Utf16ToSjis;
using mavelo::codec::Utf8ToSjis;
using mavelo::test::crlf_line_ends;
using mavelo::test::hex_dump;

// UTF-16 -> UTF-8 for well-formed text, to compare the two decoding paths and feed the encoder.
std::string utf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate takes the next unit as its low half without checking it, so text with
        // unpaired surrogates must not come here. D83D DE00 gives 10000 + F400 + 200 = 1F600 in
        // hex.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00u);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+3042 becomes E3 81 82.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Tells which texts Window mode may rewrite, so that only the others are expected back unchanged
// from it.
bool has_line_end(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// What a byte text reads back as: NUL cannot enter a text and comes back as '?'.
std::string without_nul(std::string s) {
    for (char& c : s)
        if (c == '\0') c = '?';
    return s;
}

// Gives the number of replacements a round trip must report, since NUL is the one byte that does
// not come back.
std::size_t nul_count(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\0';
    return n;
}

// Checks one byte text through both Unicode forms and back; empty when all is well.
std::string round_trip_fault(const std::string& bytes, LineEnds le, const std::string& expected) {
    // Both directions use the same line end mode, so in Window mode the expected bytes have each
    // break as CR LF and may differ from the input.
    std::u16string u16 = to_utf16(bytes, le);
    std::string u8 = to_utf8(bytes, le);
    std::size_t nuls = nul_count(bytes);
    // The 99 stays if a converter does not write its count, and then fails the comparison: the
    // texts checked here hold two NULs at most.
    std::size_t r16 = 99, r8 = 99;
    std::string b16 = from_utf16(u16, le, &r16);
    std::string b8 = from_utf8(u8, le, &r8);
    // The UTF-16 result, rewritten as UTF-8 by the helper above, checks the direct UTF-8 decoder.
    // An error in one path alone shows here even if its own way back hides it.
    if (u8 != utf8(u16)) return "UTF-8 and UTF-16 decodings differ for " + hex_dump(bytes);
    if (b16 != expected || r16 != nuls)
        return hex_dump(bytes) + " -> " + hex_dump(u16) + " -> " + hex_dump(b16) + " (" +
               std::to_string(r16) + " replaced)";
    if (b8 != expected || r8 != nuls)
        return hex_dump(bytes) + " via UTF-8 -> " + hex_dump(b8) + " (" + std::to_string(r8) +
               " replaced)";
    return {};
}

// The system's own CP932 conversion of one character, as the reference for the tables.
class SystemCp932 {
  public:
    // UTF-32LE gives four bytes for each character and no byte order mark, so the length of a
    // result tells how many characters it holds. The object owns both descriptors until its
    // destructor closes them.
    SystemCp932() : dec_(iconv_open("UTF-32LE", "CP932")), enc_(iconv_open("CP932", "UTF-32LE")) {}
    ~SystemCp932() {
        iconv_close(dec_);
        iconv_close(enc_);
    }
    // To be asked before the first conversion, since a system may have no CP932 converter.
    bool ok() const { return dec_ != bad() && enc_ != bad(); }

    // Gives nothing when the bytes do not convert, as a lone lead byte, and also when they give
    // more than one character, as two letters do.
    std::optional<char32_t> decode(const std::string& bytes) {
        std::string out = run(dec_, bytes);
        if (out.size() != 4) return std::nullopt;
        char32_t c = 0;
        // The lowest byte comes first, so the value is built from the last one down: 42 30 00 00
        // gives 3042 in hex.
        for (int i = 3; i >= 0; --i) c = c << 8 | static_cast<unsigned char>(out[std::size_t(i)]);
        return c;
    }
    // Writes the character lowest byte first, as the descriptor expects. The result is empty when
    // CP932 has no place for it.
    std::string encode(char32_t c) {
        std::string in;
        for (int i = 0; i < 4; ++i) in += static_cast<char>(c >> (8 * i));
        return run(enc_, in);
    }
    // The bytes decode to one character that encodes back to them.
    bool round_trips(const std::string& bytes) {
        // Decoding alone is not enough: a duplicate such as ED 40 has a character, but that
        // character encodes to the other place that holds it, FA 5C, so the test fails for it.
        auto c = decode(bytes);
        return c && encode(*c) == bytes;
    }

  private:
    static iconv_t bad() { return reinterpret_cast<iconv_t>(-1); }
    static std::string run(iconv_t cd, std::string in) {
        // A call without buffers puts the descriptor back in its initial state, so what an earlier
        // conversion left behind cannot change this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Ample for the inputs used here: two bytes decode to at most two characters, which take
        // eight bytes.
        char buf[32];
        char* ip = in.data();
        char* op = buf;
        std::size_t il = in.size(), ol = sizeof buf;
        // An error or input left over gives an empty string, which no successful conversion of a
        // character yields, so callers need no separate error value.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il) return "";
        return std::string(buf, std::size_t(op - buf));
    }
    iconv_t dec_, enc_;
};

// The gap from A0 to DF leaves out the half-width katakana, which are single bytes, and 80, A0 and
// FD to FF cannot start a pair either.
bool is_lead(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Leaves out 7F, so a lead byte before DEL makes no pair. The codec_tables test uses this to tell
// whether the second byte of a failed pair belongs to it.
bool is_trail(unsigned b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// The placeholder for a byte that has no character of its own: 80 becomes U+EF80. The 256 code
// points lie past U+E757, where the user-defined characters end.
char16_t ph(unsigned b) {
    return static_cast<char16_t>(0xEF00 + b);
}

// The count and character form keeps a NUL as a string of one byte; built from a C string it would
// be empty.
std::string byte(unsigned b) {
    return std::string(1, static_cast<char>(b));
}

// Runs 256 single bytes and 65536 pairs, so each lead byte meets each possible second byte.
TEST(codec_lossless, EveryOneAndTwoByteStringReadsBack) {
    int faults = 0;
    auto check = [&](const std::string& s) {
        std::string fault = round_trip_fault(s, LineEnds::Keep, without_nul(s));
        // Window mode turns a lone CR or LF into CR LF, so texts with either are left to the line
        // end tests. It is also skipped after a fault, so that one text is not counted twice.
        if (fault.empty() && !has_line_end(s))
            fault = round_trip_fault(s, LineEnds::Window, without_nul(s));
        // Each fault is counted but only the first 20 are printed, since one wrong rule could
        // otherwise fill the log with thousands.
        if (!fault.empty() && ++faults <= 20) ADD_FAILURE() << fault;
    };
    for (unsigned a = 0; a < 256; ++a) {
        check(byte(a));
        for (unsigned b = 0; b < 256; ++b) check(byte(a) + byte(b));
    }
    EXPECT_EQ(faults, 0);
}

TEST(codec_lossless, LongRandomByteStringsReadBack) {
    // A fixed seed repeats the same bytes on each run, so a failure can be reproduced.
    std::mt19937 rng(932);
    // Starts at 1 because a NUL would come back as '?', and the text itself could then not serve
    // as the expected result.
    std::uniform_int_distribution<int> any(1, 255);
    for (int round = 0; round < 20; ++round) {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += static_cast<char>(any(rng));
        EXPECT_EQ(round_trip_fault(s, LineEnds::Keep, s), "");
        // Reading in Window mode makes one break of CR, LF or CR LF, and writing makes CR LF of
        // each, so the input is compared after the same change.
        EXPECT_EQ(round_trip_fault(s, LineEnds::Window, crlf_line_ends(s)), "");
        std::string flat;
        // Without line ends Window mode must return the text byte for byte. Dropping them also
        // brings bytes together that were apart, which forms new pairs.
        for (char c : s)
            if (c != '\r' && c != '\n') flat += c;
        EXPECT_EQ(round_trip_fault(flat, LineEnds::Window, flat), "");
    }
}

// Every character decoded from a single byte or a pair is what iconv makes of it, and a byte
// becomes a placeholder exactly when iconv cannot take its character back to the same bytes.
TEST(codec_tables, AgreeWithSystemIconv) {
    SystemCp932 sys;
    // Without the system's converters each comparison below would fail for no fault of the tables,
    // so the test stops here.
    ASSERT_TRUE(sys.ok());
    int faults = 0;
    auto fault = [&](const std::string& bytes, const std::u16string& got) {
        if (++faults <= 20) ADD_FAILURE() << hex_dump(bytes) << " decodes to " << hex_dump(got);
    };
    for (unsigned a = 0; a < 256; ++a) {
        std::u16string one = to_utf16(byte(a), LineEnds::Keep);
        // Two ways to be right: a placeholder, when iconv cannot take the byte there and back, or
        // the same character as iconv's when it can. Byte 5C gives a backslash; 81 alone is an
        // unfinished pair and gives U+EF81.
        bool ok = one.size() == 1 &&
                  (one[0] == ph(a) ? !sys.round_trips(byte(a))
                                   : sys.round_trips(byte(a)) && sys.decode(byte(a)) == one[0]);
        if (!ok) fault(byte(a), one);
        // Only a lead byte can join with the byte after it. Other bytes are decoded singly, which
        // the check above has covered.
        if (!is_lead(a)) continue;
        // Second bytes that are no trail bytes are tried too, since a lead byte before them must
        // not swallow them.
        for (unsigned b = 0; b < 256; ++b) {
            std::string pair = byte(a) + byte(b);
            std::u16string got = to_utf16(pair, LineEnds::Keep);
            if (got.size() == 1) {
                // A single result must be a real character: one placeholder stands for one byte,
                // so it could not give back both bytes of the pair.
                ok = (got[0] < 0xEF00 || got[0] > 0xEFFF) && sys.round_trips(pair) &&
                     sys.decode(pair) == got[0];
            } else {
                // A failed pair with a valid trail byte gives two placeholders, even if the second
                // byte alone is a plain character: ED 40 gives U+EFED U+EF40, not "@". Any other
                // second byte is read afresh, so 81 7F gives U+EF81 and a normal DEL.
                std::u16string rest =
                    is_trail(b) ? std::u16string(1, ph(b)) : to_utf16(byte(b), LineEnds::Keep);
                ok = !sys.round_trips(pair) && got == ph(a) + rest;
            }
            if (!ok) fault(pair, got);
        }
    }
    EXPECT_EQ(faults, 0);
}

// A row must hold in both directions in Keep mode with nothing replaced. A character that encodes
// to the bytes but is not what they decode to belongs in kOneWay.
struct Known {
    const char* name;
    std::string bytes;
    std::u16string text;
};

// Characters and placeholders that hold both ways.
const Known kKnown[] = {
    {"kanji", "\x88\x9F", u"\u4E9C"},
    {"hiragana", "\x82\xA0", u"\u3042"},
    {"wave dash as fullwidth tilde", "\x81\x60", u"\uFF5E"},
    {"dash as horizontal bar", "\x81\x5C", u"\u2015"},
    {"half-width katakana", "\xB1", u"\uFF71"},
    {"last half-width katakana", "\xDF", u"\uFF9F"},
    {"backslash", "\x5C", u"\\"},
    {"tilde", "\x7E", u"~"},
    {"user-defined area start", "\xF0\x40", u"\uE000"},
    {"user-defined area end", "\xF9\xFC", u"\uE757"},
    {"NEC row 13 numeral", "\x87\x54", u"\u2160"},
    {"IBM extension kanji", "\xFA\x5C", u"\u7E8A"},
    {"NEC-selected duplicate of IBM kanji", "\xED\x40", u"\uEFED\uEF40"},
    {"IBM duplicate of NEC numeral", "\xFA\x4A", u"\uEFFA\uEF4A"},
    {"NEC row 13 duplicate of row 2", "\x87\x90", u"\uEF87\uEF90"},
    {"unassigned row", "\x85\x40", u"\uEF85\uEF40"},
    {"byte 80", "\x80", u"\uEF80"},
    {"byte A0", "\xA0", u"\uEFA0"},
    {"byte FD", "\xFD", u"\uEFFD"},
    {"byte FF", "\xFF", u"\uEFFF"},
    {"lead before a space", "\x81 x", u"\uEF81 x"},
    {"lead before DEL", "\x81\x7F", u"\uEF81\u007F"},
    {"lead before byte FD", "\x81\xFD", u"\uEF81\uEFFD"},
    {"lone lead at end", "A\x88", u"A\uEF88"},
    {"pairs taken from the left", "\x81\x81\x40", u"\uFF1D@"},
    {"lead left over after a pair", "\x81\x81\x81", u"\uFF1D\uEF81"},
};

// Both sides are compared as hex dumps, so that a failure shows the units themselves and not
// characters that may look alike or not print.
TEST(codec_known, DecodeAndEncodeBothWays) {
    for (const Known& k : kKnown) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(hex_dump(to_utf16(k.bytes, LineEnds::Keep)), hex_dump(k.text));
        EXPECT_EQ(to_utf8(k.bytes, LineEnds::Keep), utf8(k.text));
        std::size_t replaced = 99;
        EXPECT_EQ(hex_dump(from_utf16(k.text, LineEnds::Keep, &replaced)), hex_dump(k.bytes));
        EXPECT_EQ(replaced, 0u);
        EXPECT_EQ(hex_dump(from_utf8(utf8(k.text), LineEnds::Keep, &replaced)), hex_dump(k.bytes));
        EXPECT_EQ(replaced, 0u);
    }
}

// The text changes on its way through CP932: U+301C is written as 81 60, which reads back as
// U+FF5E. In the U+2015 row both forms are equal, beside U+2014, which shares its bytes.
struct OneWay {
    char16_t standard;
    std::string bytes;
    char16_t cp932_form;
};

// Standard Unicode forms land on the bytes of the CP932 forms, which is what those decode to.
const OneWay kOneWay[] = {
    {0x301C, "\x81\x60", 0xFF5E}, {0x2016, "\x81\x61", 0x2225}, {0x2212, "\x81\x7C", 0xFF0D},
    {0x00A2, "\x81\x91", 0xFFE0}, {0x00A3, "\x81\x92", 0xFFE1}, {0x00AC, "\x81\xCA", 0xFFE2},
    {0x2014, "\x81\x5C", 0x2015}, {0x2015, "\x81\x5C", 0x2015}, {0x00A5, "\x5C", 0x005C},
    {0x203E, "\x7E", 0x007E},
};

TEST(codec_encode, StandardFormsMapOneWay) {
    for (const OneWay& w : kOneWay) {
        std::u16string text(1, w.standard);
        SCOPED_TRACE(hex_dump(text));
        std::size_t replaced = 99;
        // None of these texts has a line end, so Window mode here and Keep mode for UTF-8 below
        // must give the same bytes.
        EXPECT_EQ(hex_dump(from_utf16(text, LineEnds::Window, &replaced)), hex_dump(w.bytes));
        EXPECT_EQ(replaced, 0u);
        EXPECT_EQ(hex_dump(from_utf8(utf8(text), LineEnds::Keep, &replaced)), hex_dump(w.bytes));
        EXPECT_EQ(replaced, 0u);
        EXPECT_EQ(hex_dump(to_utf16(w.bytes, LineEnds::Keep)),
                  hex_dump(std::u16string(1, w.cp932_form)));
    }
}

TEST(codec_encode, PlaceholdersGiveBackTheirByte) {
    // The encoder must take placeholders for all these bytes, also for one such as 41, which alone
    // decodes to a letter. 0 is apart, below.
    for (unsigned b = 1; b < 256; ++b) {
        std::size_t replaced = 99;
        EXPECT_EQ(from_utf16(std::u16string(1, ph(b)), LineEnds::Keep, &replaced), byte(b));
        EXPECT_EQ(replaced, 0u);
    }
    std::size_t replaced = 0;
    // U+EF00 would stand for NUL, which cannot enter a text, so it is replaced and counted like a
    // character CP932 lacks.
    EXPECT_EQ(from_utf16(u"\uEF00", LineEnds::Keep, &replaced), "?");
    EXPECT_EQ(replaced, 1u);
}

// The range test, as a code point and in UTF-8: every placeholder the decoder makes is in it,
// the code points beside the range are not, and both forms agree around it.
TEST(codec_placeholder, RangeAsCodePointAndAsUtf8) {
    using mavelo::codec::is_placeholder;
    for (unsigned b = 1; b < 256; ++b) {
        const std::u16string u = to_utf16(byte(b), LineEnds::Keep);
        // Bytes that have a character of their own are passed over; only a byte that decoded to
        // its placeholder is tested.
        if (u == std::u16string(1, ph(b))) {
            EXPECT_TRUE(is_placeholder(u[0])) << b;
        }
    }
    // The test is on the range alone: U+EF00 is inside, though the encoder gives no byte back for
    // it.
    EXPECT_TRUE(is_placeholder(0xEF00));
    EXPECT_TRUE(is_placeholder(0xEFFF));
    EXPECT_FALSE(is_placeholder(0xEEFF));
    EXPECT_FALSE(is_placeholder(0xF000));
    // These code points take three bytes each in UTF-8, so the array below always fits. The
    // placeholders run from EE BC 80 to EE BF BF, and the loop covers both sides of that range.
    for (char32_t cp = 0xE000; cp < 0xF100; ++cp) {
        const unsigned char utf8[3] = {static_cast<unsigned char>(0xE0 | cp >> 12),
                                       static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)),
                                       static_cast<unsigned char>(0x80 | (cp & 0x3F))};
        ASSERT_EQ(mavelo::codec::is_placeholder_utf8(utf8), is_placeholder(cp)) << cp;
    }
}

// The count is of characters, not of code units: an emoji is two units in UTF-16 and four bytes in
// UTF-8, but gives one '?' and counts once.
struct Unrepresentable {
    const char* name;
    std::u16string text;
    std::string bytes;
    std::size_t replaced;
};

// Well-formed text with characters CP932 cannot carry, checked as UTF-16 and as UTF-8.
const Unrepresentable kUnrepresentable[] = {
    {"emoji between kana", u"\u3042\U0001F600\u3044", "\x82\xA0?\x82\xA2", 1},
    {"two emoji", u"\U0001F600\U0001F4A9", "??", 2},
    {"Hangul syllable", u"\uAC00", "?", 1},
    {"NUL", std::u16string(1, u'\0'), "?", 1},
    {"past the user-defined area", u"\uE758", "?", 1},
    {"broken bar", u"\u00A6", "?", 1},
    {"paragraph separator outside Window mode", u"a\u2029b", "a?b", 1},
    {"replacement character", u"\uFFFD", "?", 1},
};

// Keep mode matters for U+2029, which is replaced here but is a line break in Window mode. U+E758
// is the first code point past the last user-defined character, U+E757.
TEST(codec_encode, UnrepresentableBecomesQuestionMark) {
    for (const Unrepresentable& u : kUnrepresentable) {
        SCOPED_TRACE(u.name);
        std::size_t replaced = 99;
        EXPECT_EQ(hex_dump(from_utf16(u.text, LineEnds::Keep, &replaced)), hex_dump(u.bytes));
        EXPECT_EQ(replaced, u.replaced);
        EXPECT_EQ(hex_dump(from_utf8(utf8(u.text), LineEnds::Keep, &replaced)), hex_dump(u.bytes));
        EXPECT_EQ(replaced, u.replaced);
    }
}

// These rows are encoded from UTF-16 only, as an unpaired surrogate has no well-formed UTF-8. In
// "high before a pair" D800 is replaced alone and D83D DE00 still counts as one character, so
// there are two marks, not three.
TEST(codec_encode, UnpairedSurrogatesBecomeQuestionMarks) {
    const Unrepresentable cases[] = {
        {"high before a letter",
         u"\xD800"
         u"A",
         "?A", 1},
        {"lone low", u"x\xDC00", "x?", 1},
        {"high at end", u"\x3042\xD83D", "\x82\xA0?", 1},
        {"high before a pair", u"\xD800\xD83D\xDE00", "??", 2},
        {"low before high", u"\xDC00\xD800", "??", 2},
    };
    for (const Unrepresentable& u : cases) {
        SCOPED_TRACE(u.name);
        std::size_t replaced = 99;
        EXPECT_EQ(hex_dump(from_utf16(u.text, LineEnds::Keep, &replaced)), hex_dump(u.bytes));
        EXPECT_EQ(replaced, u.replaced);
    }
}

// A sequence that began well and broke off gives one mark, and the byte that broke it is read
// afresh: F0 9F 98 before E3 81 82 gives '?' and the kana. Where the second byte is already
// impossible, each byte is a fault of its own, so ED A0 80 gives three.
TEST(codec_encode, InvalidUtf8BecomesOneQuestionMarkPerBadSequence) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string bytes;
        std::size_t replaced;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\x80z", "a?z", 1},
        {"truncated at end", "A\xC3", "A?", 1},
        {"truncated before ASCII", "\xE3\x81x", "?x", 1},
        {"truncated before a character", "\xF0\x9F\x98\xE3\x81\x82", "?\x82\xA0", 1},
        {"encoded surrogate", "\xED\xA0\x80", "???", 3},
        {"overlong slash", "\xC0\xAF", "??", 2},
        {"overlong three bytes", "\xE0\x80\x80", "???", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????", 4},
        {"never a UTF-8 byte", "\xF5\xFF", "??", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t replaced = 99;
        EXPECT_EQ(hex_dump(from_utf8(c.utf8, LineEnds::Keep, &replaced)), hex_dump(c.bytes));
        EXPECT_EQ(replaced, c.replaced);
    }
}

// A LF joins only a CR directly before it: CR CR LF LF is three breaks. A byte between them parts
// them, also a lead byte that becomes a placeholder, and a lead byte never takes a CR or LF as its
// second byte.
TEST(codec_line_ends, WindowModeReadsEveryLineEndAsOneBreak) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"a\r\nb", u"a\nb"},       {"a\rb", u"a\nb"},           {"a\nb", u"a\nb"},
        {"\r\r\n\n", u"\n\n\n"},   {"\n\r", u"\n\n"},           {"\r", u"\n"},
        {"\x81\r\n", u"\uEF81\n"}, {"\r\x81\n", u"\n\uEF81\n"}, {"\r\x88\x9F\n", u"\n\u4E9C\n"},
        {"\ra\n", u"\na\n"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(hex_dump(bytes));
        EXPECT_EQ(hex_dump(to_utf16(bytes, LineEnds::Window)), hex_dump(text));
        EXPECT_EQ(to_utf8(bytes, LineEnds::Window), utf8(text));
    }
}

// U+2029 is a break like the others but joins with neither neighbour: CR, U+2029, LF gives three
// CR LF. An existing CR LF stays one and is not doubled.
TEST(codec_line_ends, WindowModeWritesEveryBreakAsCrLf) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a\r\nb", "a\r\nb"},
        {u"a\rb", "a\r\nb"},
        {u"a\nb", "a\r\nb"},
        {u"a\u2029b", "a\r\nb"},
        {u"\n\r", "\r\n\r\n"},
        {u"\r\r\n", "\r\n\r\n"},
        {u"\r\u2029\n", "\r\n\r\n\r\n"},
        {u"\r\n\n", "\r\n\r\n"},
        {u"\r\u3042\n", "\r\n\x82\xA0\r\n"},
        {u"\ra\n", "\r\na\r\n"},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(hex_dump(text));
        std::size_t replaced = 99;
        EXPECT_EQ(hex_dump(from_utf16(text, LineEnds::Window, &replaced)), hex_dump(bytes));
        EXPECT_EQ(replaced, 0u);
        EXPECT_EQ(hex_dump(from_utf8(utf8(text), LineEnds::Window, &replaced)), hex_dump(bytes));
        EXPECT_EQ(replaced, 0u);
    }
}

TEST(codec_line_ends, KeepModePassesCrAndLfThrough) {
    for (std::string bytes : {"\r", "\n", "\r\n", "\n\r", "a\r\r\nb\n"}) {
        SCOPED_TRACE(hex_dump(bytes));
        // Widens byte by byte, which is right only because these texts are plain ASCII.
        std::u16string text(bytes.begin(), bytes.end());
        EXPECT_EQ(to_utf16(bytes, LineEnds::Keep), text);
        EXPECT_EQ(to_utf8(bytes, LineEnds::Keep), bytes);
        EXPECT_EQ(from_utf16(text, LineEnds::Keep), bytes);
        EXPECT_EQ(from_utf8(bytes, LineEnds::Keep), bytes);
    }
}

// Feeds input in blocks of the given sizes, cycling through them, then finishes.
template <class Conv, class Out, class Unit>
Out stream(Conv conv, const std::basic_string<Unit>& in, const std::vector<std::size_t>& blocks) {
    // The converter is taken by value, so each call works on its own copy and no state passes from
    // one block pattern to the next.
    Out out;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < in.size(); ++i) {
        // The last block is cut to what is left, so a pattern may name sizes longer than the text.
        // It must not be empty, and a pattern of zeros alone would never end.
        std::size_t n = std::min(blocks[i % blocks.size()], in.size() - pos);
        // The byte converters take unsigned char, while the UTF-16 one takes the units as they
        // are.
        if constexpr (std::is_same_v<Unit, char>)
            conv.feed(reinterpret_cast<const unsigned char*>(in.data() + pos), n, out);
        else
            conv.feed(in.data() + pos, n, out);
        pos += n;
    }
    // Input that was held back waiting for more comes out only here, such as the lead byte 81 at
    // the end of the Shift-JIS sample.
    conv.finish(out);
    // Only the encoders count replacements. Adding the count to the text lets one comparison check
    // both.
    if constexpr (!std::is_same_v<Conv, SjisToUtf8> && !std::is_same_v<Conv, SjisToUtf16>)
        out += "[" + std::to_string(conv.replaced()) + " replaced]";
    return out;
}

// Every block pattern to try: the fixed sizes, and every split of the text into two pieces.
std::vector<std::vector<std::size_t>> block_patterns(std::size_t length) {
    // Blocks of one unit cut every sequence at each place it can be cut; 4096 is longer than the
    // samples and gives them whole.
    std::vector<std::vector<std::size_t>> patterns = {{1}, {2}, {3}, {7}, {4096}};
    // The second size is the full length, which the cut in stream reduces to the rest after k
    // units.
    for (std::size_t k = 1; k < length; ++k) patterns.push_back({k, length});
    return patterns;
}

// Pairs, CR LF, a lone CR, placeholders and a lead byte at the very end.
const std::string kSjisSample =
    "\xB1\x88\x9F\r\n\x82\xA0\x81\rA\x88\x9F\xED\x40\r\n\x81\x60\n\xFD\x81";
// Four-byte sequences, CR LF, truncated and stray bytes, and a truncated sequence at the end.
const std::string kUtf8Sample =
    "a\xF0\x9F\x98\x80\r\n\xE3\x81\x82\xE3\x81\rb\xC2\xA5\n\x80\xEF\xBC\x9E\xF0\x9F";
// A surrogate pair, CR LF, a high surrogate before a letter, three breaks in a row that must not
// join, and a high surrogate at the very end, which only finish can settle.
const std::u16string kUtf16Sample =
    u"a\U0001F600\r\n\u3042\xD800"
    u"b\r\u2029\n\uFF5E\xD83D";

TEST(codec_streaming, BlocksGiveTheWholeTextResult) {
    for (LineEnds le : {LineEnds::Keep, LineEnds::Window}) {
        SCOPED_TRACE(le == LineEnds::Keep ? "Keep" : "Window");
        std::size_t r8 = 0, r16 = 0;
        // The conversions in one call serve as the expected results. The next test fixes some of
        // them as literals, so that an error common to both ways does not pass.
        const std::string whole8 = to_utf8(kSjisSample, le);
        const std::u16string whole16 = to_utf16(kSjisSample, le);
        std::string sjis8 = from_utf8(kUtf8Sample, le, &r8);
        // Written just as stream writes it, so the two strings can be compared whole.
        sjis8 += "[" + std::to_string(r8) + " replaced]";
        std::string sjis16 = from_utf16(kUtf16Sample, le, &r16);
        sjis16 += "[" + std::to_string(r16) + " replaced]";
        for (const auto& blocks : block_patterns(kSjisSample.size())) {
            SCOPED_TRACE("first block " + std::to_string(blocks[0]));
            // The inner parentheses keep the preprocessor from splitting the macro's arguments at
            // the comma between the template arguments.
            EXPECT_EQ(
                hex_dump((stream<SjisToUtf8, std::string>(SjisToUtf8(le), kSjisSample, blocks))),
                hex_dump(whole8));
            EXPECT_EQ(hex_dump((stream<SjisToUtf16, std::u16string>(SjisToUtf16(le), kSjisSample,
                                                                    blocks))),
                      hex_dump(whole16));
        }
        for (const auto& blocks : block_patterns(kUtf8Sample.size())) {
            SCOPED_TRACE("first block " + std::to_string(blocks[0]));
            EXPECT_EQ((stream<Utf8ToSjis, std::string>(Utf8ToSjis(le), kUtf8Sample, blocks)),
                      sjis8);
        }
        for (const auto& blocks : block_patterns(kUtf16Sample.size())) {
            SCOPED_TRACE("first block " + std::to_string(blocks[0]));
            EXPECT_EQ((stream<Utf16ToSjis, std::string>(Utf16ToSjis(le), kUtf16Sample, blocks)),
                      sjis16);
        }
    }
}

TEST(codec_streaming, SamplesConvertAsExpected) {
    // The whole-text results the streaming test compares against, pinned down once.
    std::size_t replaced = 0;
    EXPECT_EQ(hex_dump(to_utf16(kSjisSample, LineEnds::Window)),
              hex_dump(std::u16string(u"\uFF71\u4E9C\n\u3042\uEF81\nA\u4E9C\uEFED\uEF40\n\uFF5E\n"
                                      u"\uEFFD\uEF81")));
    // The four replaced are the emoji, the broken E3 81 before CR, the stray 80 and the cut F0 9F
    // at the end. The yen sign C2 A5 becomes 5C and is not counted.
    EXPECT_EQ(hex_dump(from_utf8(kUtf8Sample, LineEnds::Keep, &replaced)),
              hex_dump(std::string("a?\r\n\x82\xA0?\rb\x5C\n?\x81\x84?")));
    EXPECT_EQ(replaced, 4u);
    // The emoji and the two unpaired surrogates make three. CR, U+2029 and LF each become a CR LF
    // of their own.
    EXPECT_EQ(hex_dump(from_utf16(kUtf16Sample, LineEnds::Window, &replaced)),
              hex_dump(std::string("a?\r\n\x82\xA0?b\r\n\r\n\r\n\x81\x60?")));
    EXPECT_EQ(replaced, 3u);
}

TEST(codec_streaming, ConverterStartsAfreshAfterFinish) {
    SjisToUtf8 dec(LineEnds::Window);
    std::string out;
    // The CR is the last thing before finish, so the LF of the next feed begins a new text and is
    // a second break. If the converter still remembered the CR, the two would read as one.
    dec.feed(reinterpret_cast<const unsigned char*>("a\r"), 2, out);
    dec.finish(out);
    dec.feed(reinterpret_cast<const unsigned char*>("\nb\x88"), 3, out);
    dec.finish(out);
    EXPECT_EQ(hex_dump(out), hex_dump(std::string("a\n\nb\xEE\xBE\x88")));

    Utf8ToSjis enc(LineEnds::Keep);
    out.clear();
    // Cut by finish, the kana's first two bytes are one bad sequence, and its last byte, 82, is a
    // stray one in the next text. The result is two marks, not the character.
    enc.feed(reinterpret_cast<const unsigned char*>("\xE3\x81"), 2, out);
    enc.finish(out);
    enc.feed(reinterpret_cast<const unsigned char*>("\x82x"), 2, out);
    enc.finish(out);
    EXPECT_EQ(out, "??x");
    // The count runs on over finish, which ends the text but does not set the count back: one
    // replacement from each text makes two.
    EXPECT_EQ(enc.replaced(), 2u);
}

}  // namespace
