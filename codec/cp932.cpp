// CP932 conversion tables built from the system iconv, and the per-character conversion core.
#include "codec/cp932.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "codec/vector.h"

static_assert(mavelo::codec::detail::kWalkSlack <= mavelo::codec::kRoomSlack,
              "the walks' wide stores stay inside a buffer's slack");

namespace mavelo::codec {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr char32_t kParagraphSeparator = 0x2029;
// Stands for malformed input (bad UTF-8, unpaired surrogate); encodes as '?' like any unmapped.
constexpr char32_t kInvalid = 0x110000;
// Marks a lead byte in the single-byte table; U+FFFF is a noncharacter CP932 never decodes to.
constexpr char16_t kLead = 0xFFFF;

constexpr bool is_lead(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool is_trail(unsigned b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
constexpr char16_t placeholder(unsigned b) {
    return static_cast<char16_t>(kPlaceholderBase + b);
}

// One iconv conversion descriptor, reset before each use so no shift state carries over.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of in; returns the output, or an empty string if any of it fails.
    std::string convert(std::string in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[32];
        char* ip = in.data();
        std::size_t il = in.size();
        char* op = buf;
        std::size_t ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return {};
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return {};
        return std::string(buf, static_cast<std::size_t>(op - buf));
    }

  private:
    iconv_t cd_;
};

std::string utf32le(char32_t cp) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(cp >> (8 * i));
    return s;
}

struct Tables {
    // Code point of each non-lead byte (mapping or placeholder); kLead for lead bytes.
    std::array<char16_t, 256> single{};
    // Code point of each kept pair, indexed lead << 8 | trail; 0 where the pair is not kept.
    std::array<char16_t, 65536> pair{};
    // Bytes of each BMP code point: 0 none, below 0x100 one byte, else lead << 8 | trail.
    std::array<std::uint16_t, 65536> enc{};
    // Bytes that stand for themselves in each direction, per line-end mode (the ASCII fast paths).
    std::array<bool, 256> dec_pass_keep{}, dec_pass_window{}, enc_pass_keep{}, enc_pass_window{};
    // Every ASCII byte decodes to itself, as the decoder's walk copies them.
    bool ascii_decodes_to_itself = true;

    Tables();
};

// The UTF-8 form of a BMP code point at o; returns its length.
int put_utf8(char16_t cp, unsigned char* o) {
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    o[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    o[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
}

Tables::Tables() {
    Iconv dec("UTF-32LE", "CP932");
    Iconv enc_cd("CP932", "UTF-32LE");

    // A byte string is kept when it decodes to one code point that encodes back to it. Code
    // points the tables cannot hold (outside the BMP, surrogates, the placeholder range, the
    // sentinels) are not kept; CP932 has none of them.
    auto kept = [&](const std::string& bytes) -> std::optional<char16_t> {
        std::string u = dec.convert(bytes);
        if (u.size() != 4) return std::nullopt;
        char32_t cp = 0;
        for (int i = 3; i >= 0; --i)
            cp = cp << 8 | static_cast<unsigned char>(u[static_cast<std::size_t>(i)]);
        if (cp > 0xFFFD || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
        if (is_placeholder(cp)) return std::nullopt;
        if (enc_cd.convert(utf32le(cp)) != bytes) return std::nullopt;
        return static_cast<char16_t>(cp);
    };

    for (unsigned b = 0; b < 256; ++b) {
        if (is_lead(b)) {
            single[b] = kLead;
        } else if (auto cp = kept(std::string(1, static_cast<char>(b)))) {
            single[b] = *cp;
            enc[*cp] = static_cast<std::uint16_t>(b);
        } else {
            single[b] = placeholder(b);
        }
    }
    // NUL decodes as itself should it ever be given.
    single[0] = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!is_lead(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            auto cp = kept(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            if (!cp || *cp == 0) continue;  // 0 marks a pair that is not kept
            auto code = static_cast<std::uint16_t>(lead << 8 | trail);
            pair[code] = *cp;
            enc[*cp] = code;
        }
    }

    // JIS X 0208 standard forms written by Unicode sources, onto the bytes of the CP932 forms.
    static constexpr std::pair<char32_t, char32_t> kOneWay[] = {
        {0x301C, 0xFF5E}, {0x2016, 0x2225}, {0x2212, 0xFF0D}, {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1},
        {0x00AC, 0xFFE2}, {0x2014, 0x2015}, {0x2015, 0x2015}, {0x00A5, 0x005C}, {0x203E, 0x007E},
    };
    for (auto [from, form] : kOneWay)
        if (enc[from] == 0) enc[from] = enc[form];

    // Placeholders map back to their byte; U+EF00 would be a NUL and stays unrepresentable.
    for (unsigned b = 1; b < 256; ++b) enc[kPlaceholderBase + b] = static_cast<std::uint16_t>(b);
    // A NUL must never enter a program text.
    enc[0] = 0;

    for (unsigned b = 0; b < 0x80; ++b) {
        bool line_end = b == kCr || b == kLf;
        dec_pass_keep[b] = single[b] == b;
        dec_pass_window[b] = dec_pass_keep[b] && !line_end;
        enc_pass_keep[b] = b != 0 && enc[b] == b;
        enc_pass_window[b] = enc_pass_keep[b] && !line_end;
        ascii_decodes_to_itself = ascii_decodes_to_itself && dec_pass_keep[b];
    }

}

const Tables& tables() {
    static const Tables t;
    return t;
}

// The walks' tables (see detail::DecodeTables and detail::EncodeTables), built from the ones
// above on the first walk of each direction.
struct DecodeWalkTable {
    std::array<std::uint32_t, 65536> chars{};
    DecodeWalkTable() {
        const Tables& t = tables();
        // Each character as decode() below reads it: a kept pair; a lead byte before any
        // other byte, alone as a placeholder; a lead byte that keeps no pair with a trail
        // byte, both as placeholders, marked for the walk to write itself.
        auto entry = [](char16_t cp, unsigned taken) {
            unsigned char o[4] = {};
            const int len = put_utf8(cp, o);
            return static_cast<std::uint32_t>(o[0] | o[1] << 8 | o[2] << 16) |
                   static_cast<std::uint32_t>(len | (taken - 1) << 2) << 24;
        };
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                std::uint32_t& e = chars[second << 8 | first];
                const char16_t cp = t.pair[first << 8 | second];
                if (!is_lead(first))
                    e = entry(t.single[first], 1);
                else if (cp != 0)
                    e = entry(cp, 2);
                else if (is_trail(second))
                    e = std::uint32_t{1} << 31;
                else
                    e = entry(placeholder(first), 1);
            }
        }
    }
};

struct EncodeWalkTable {
    std::array<std::uint32_t, 65536> chars{};
    EncodeWalkTable() {
        const Tables& t = tables();
        // As encode_cp() below writes each code point outside Window mode's line breaks.
        for (unsigned cp = 0; cp < 65536; ++cp) {
            const std::uint32_t v = t.enc[cp];
            chars[cp] = v == 0      ? '?' | 1u << 16 | 1u << 24
                        : v < 0x100 ? v | 1u << 24
                                    : (v >> 8 | (v & 0xFF) << 8) | 2u << 24;
        }
    }
};

const DecodeWalkTable& decode_walk_table() {
    static const DecodeWalkTable t;
    return t;
}
const EncodeWalkTable& encode_walk_table() {
    static const EncodeWalkTable t;
    return t;
}

struct Utf8Out {
    unsigned char* o;
    void put(char16_t cp) { o += put_utf8(cp, o); }
    void ascii(const unsigned char* p, std::size_t n) {
        std::memcpy(o, p, n);
        o += n;
    }
};

struct Utf16Out {
    std::u16string& s;
    void put(char16_t cp) { s.push_back(cp); }
    void ascii(const unsigned char* p, std::size_t n) { s.append(p, p + n); }
};

// Bytes -> code points. A pending lead byte takes a trail: a kept pair gives its character,
// otherwise the lead is a placeholder and so is a valid trail byte; any other byte after the
// lead is decoded on its own.
template <class Out>
void decode(LineEnds le, detail::SjisState& st, const unsigned char* p, std::size_t n, Out& out) {
    const Tables& t = tables();
    const bool window = le == LineEnds::Window;
    const auto& pass = window ? t.dec_pass_window : t.dec_pass_keep;
    const unsigned char* end = p + n;
    while (p < end) {
        if (st.lead >= 0) {
            auto lead = static_cast<unsigned>(st.lead);
            unsigned b = *p;
            st.lead = -1;
            char16_t cp = t.pair[lead << 8 | b];
            if (cp != 0) {
                out.put(cp);
                ++p;
                continue;
            }
            out.put(placeholder(lead));
            if (is_trail(b)) {
                out.put(placeholder(b));
                ++p;
                continue;
            }
        }
        const unsigned char* run = p;
        while (p < end && pass[*p]) ++p;
        if (p != run) {
            out.ascii(run, static_cast<std::size_t>(p - run));
            st.after_cr = false;
            if (p == end) break;
        }
        unsigned b = *p++;
        if (window && (b == kCr || b == kLf)) {
            if (b == kCr || !st.after_cr) out.put(u'\n');
            st.after_cr = b == kCr;
            continue;
        }
        st.after_cr = false;
        char16_t cp = t.single[b];
        if (cp == kLead)
            st.lead = static_cast<int>(b);
        else
            out.put(cp);
    }
}

template <class Out>
void decode_finish(detail::SjisState& st, Out& out) {
    if (st.lead >= 0) out.put(placeholder(static_cast<unsigned>(st.lead)));
    st = detail::SjisState{};
}

// One code point -> bytes at o, with Window mode's line breaks.
inline void encode_cp(const Tables& t, bool window, detail::UnicodeState& st, char32_t cp,
                      unsigned char*& o) {
    if (window) {
        bool after_cr = st.after_cr;
        st.after_cr = cp == kCr;
        if (cp == kCr || cp == kParagraphSeparator || (cp == kLf && !after_cr)) {
            *o++ = kCr;
            *o++ = kLf;
            return;
        }
        if (cp == kLf) return;
    }
    std::uint16_t v = cp < 0x10000 ? t.enc[cp] : 0;
    if (v == 0) {
        *o++ = '?';
        ++st.replaced;
    } else if (v < 0x100) {
        *o++ = static_cast<unsigned char>(v);
    } else {
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v & 0xFF);
    }
}

// UTF-8 -> bytes at o, or with Convert false only the check. Each maximal ill-formed
// subsequence counts as one unrepresentable character, or with `stop` ends the text in front
// of it. U+0000 is '?' like any unmapped character, or with keep_nul the byte 0x00. Returns
// the bytes taken: all n unless it stopped.
template <bool Convert>
std::size_t encode_utf8(const Tables& t, bool window, bool stop, bool keep_nul,
                        detail::UnicodeState& st, const unsigned char* p, std::size_t n,
                        unsigned char*& o) {
    const auto& pass = window ? t.enc_pass_window : t.enc_pass_keep;
    const unsigned char* const begin = p;
    const unsigned char* const end = p + n;
    const auto at = [&](const unsigned char* q) {
        return st.offset + static_cast<std::size_t>(q - begin);
    };
    // An ill-formed sequence starting at `from`: one '?', or the end of the text.
    const auto bad = [&](std::size_t from) {
        if (stop) {
            st.stopped = true;
            st.bad = from;
            return false;
        }
        if (Convert) encode_cp(t, window, st, kInvalid, o);
        return true;
    };
    while (p < end) {
        if (st.need == 0) {
            const unsigned char* run = p;
            while (p < end && pass[*p]) ++p;
            if (p != run) {
                if (Convert) {
                    std::memcpy(o, run, static_cast<std::size_t>(p - run));
                    o += p - run;
                }
                st.after_cr = false;
                if (p == end) break;
            }
            st.start = at(p);
            unsigned char b = *p++;
            st.lo = 0x80;
            st.hi = 0xBF;
            if (b == 0 && keep_nul) {
                if (Convert) *o++ = 0;
                st.after_cr = false;
            } else if (b < 0x80) {
                if (Convert) encode_cp(t, window, st, b, o);
            } else if (b >= 0xC2 && b <= 0xDF) {
                st.partial = b & 0x1Fu;
                st.need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                st.partial = b & 0x0Fu;
                st.need = 2;
                if (b == 0xE0) st.lo = 0xA0;  // no overlong forms
                if (b == 0xED) st.hi = 0x9F;  // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                st.partial = b & 0x07u;
                st.need = 3;
                if (b == 0xF0) st.lo = 0x90;  // no overlong forms
                if (b == 0xF4) st.hi = 0x8F;  // nothing above U+10FFFF
            } else if (!bad(st.start)) {
                return static_cast<std::size_t>(p - 1 - begin);
            }
            continue;
        }
        unsigned char b = *p;
        if (b < st.lo || b > st.hi) {
            // The sequence so far is one bad character; b starts afresh.
            st.need = 0;
            if (!bad(st.start)) return static_cast<std::size_t>(p - begin);
            continue;
        }
        ++p;
        st.partial = st.partial << 6 | (b & 0x3Fu);
        st.lo = 0x80;
        st.hi = 0xBF;
        if (--st.need == 0 && Convert) encode_cp(t, window, st, st.partial, o);
    }
    return n;
}

// The end of a UTF-8 text: a sequence cut short is one bad character, or where it stops.
template <bool Convert>
void encode_utf8_finish(const Tables& t, bool window, bool stop, detail::UnicodeState& st,
                        unsigned char*& o) {
    if (st.need != 0 && !st.stopped) {
        if (stop) {
            st.stopped = true;
            st.bad = st.start;
        } else if (Convert) {
            encode_cp(t, window, st, kInvalid, o);
        }
    }
    detail::UnicodeState fresh;
    fresh.replaced = st.replaced;
    fresh.stopped = st.stopped;
    fresh.bad = st.bad;
    st = fresh;
}

// UTF-8 -> bytes at o: the walk of the current vector path over the middle of the block
// (Keep mode), the plain converter over what the walk leaves. Returns the bytes written.
template <bool Convert>
std::size_t encode_utf8_block(bool window, bool stop, bool keep_nul, detail::UnicodeState& st,
                              const unsigned char* p, std::size_t n, unsigned char* out) {
    const Tables& t = tables();
    unsigned char* o = out;
    if (st.stopped) return 0;
    const detail::Utf8Walk walk = Convert && !window ? detail::utf8_walk() : nullptr;
    const detail::Utf8CheckWalk check = Convert ? nullptr : detail::utf8_check_walk();
    const detail::EncodeTables et{walk ? encode_walk_table().chars.data() : nullptr};
    std::size_t i = 0;
    // The plain converter over p[i, i + k); false when it stopped.
    const auto plain = [&](std::size_t k) {
        const std::size_t taken = encode_utf8<Convert>(t, window, stop, keep_nul, st, p + i, k, o);
        st.offset += taken;
        i += taken;
        return !st.stopped;
    };
    // A character begun in the block before ends first.
    while (st.need != 0 && i < n)
        if (!plain(1)) return static_cast<std::size_t>(o - out);
    while ((walk || check) && n - i > detail::kWalkMargin) {
        const std::size_t limit = n - i - detail::kWalkMargin;
        std::size_t k;
        if (walk) {
            std::size_t written = 0;
            k = walk(et, p + i, limit, o, written, st.replaced);
            o += written;
        } else {
            k = check(p + i, limit);
        }
        i += k;
        st.offset += k;
        if (k > 0) st.after_cr = false;
        if (k >= limit) break;
        // What the walk leaves to the plain converter: a few bytes, then up to the end of the
        // character they end in.
        if (!plain(std::min<std::size_t>(16, n - i))) return static_cast<std::size_t>(o - out);
        while (st.need != 0 && i < n)
            if (!plain(1)) return static_cast<std::size_t>(o - out);
    }
    plain(n - i);
    return static_cast<std::size_t>(o - out);
}

// UTF-16 -> bytes at o. An unpaired surrogate counts as one unrepresentable character.
void encode_utf16(LineEnds le, detail::UnicodeState& st, const char16_t* p, std::size_t n,
                  unsigned char*& o) {
    const Tables& t = tables();
    const bool window = le == LineEnds::Window;
    const auto& pass = window ? t.enc_pass_window : t.enc_pass_keep;
    for (const char16_t* end = p + n; p < end; ++p) {
        char16_t u = *p;
        if (u < 0x80 && pass[u] && st.need == 0) {
            *o++ = static_cast<unsigned char>(u);
            st.after_cr = false;
            continue;
        }
        bool low = u >= 0xDC00 && u < 0xE000;
        if (st.need != 0) {
            st.need = 0;
            if (low) {
                encode_cp(t, window, st, 0x10000 + ((st.partial - 0xD800) << 10) + (u - 0xDC00u),
                          o);
                continue;
            }
            encode_cp(t, window, st, kInvalid, o);
        }
        if (u >= 0xD800 && u < 0xDC00) {
            st.partial = u;
            st.need = 1;
        } else {
            encode_cp(t, window, st, low ? kInvalid : u, o);
        }
    }
}

void encode_utf16_finish(LineEnds le, detail::UnicodeState& st, unsigned char*& o) {
    if (st.need != 0) encode_cp(tables(), le == LineEnds::Window, st, kInvalid, o);
    std::size_t replaced = st.replaced;
    st = detail::UnicodeState{};
    st.replaced = replaced;
}

// Appends to s what write(out) writes into room bytes at its end.
template <class Write>
void append(std::string& s, std::size_t room, Write write) {
    const std::size_t had = s.size();
    s.resize(had + room);
    const std::size_t n = write(reinterpret_cast<unsigned char*>(s.data() + had));
    s.resize(had + n);
}

}  // namespace

std::size_t SjisToUtf8::feed(const unsigned char* p, std::size_t n, unsigned char* out) {
    Utf8Out o{out};
    const Tables& t = tables();
    const detail::SjisWalk walk =
        le_ == LineEnds::Keep && t.ascii_decodes_to_itself ? detail::sjis_walk() : nullptr;
    if (walk && n > detail::kWalkMargin + 2) {
        // A lead byte left from the block before takes its byte first.
        std::size_t i = 0;
        while (st_.lead >= 0 && i < 2) decode(le_, st_, p + i++, 1, o);
        std::size_t written = 0;
        i += walk(detail::DecodeTables{decode_walk_table().chars.data()}, p + i,
                  n - i - detail::kWalkMargin, o.o, written);
        o.o += written;
        st_.after_cr = false;
        p += i;
        n -= i;
    }
    decode(le_, st_, p, n, o);
    return static_cast<std::size_t>(o.o - out);
}
std::size_t SjisToUtf8::finish(unsigned char* out) {
    Utf8Out o{out};
    decode_finish(st_, o);
    return static_cast<std::size_t>(o.o - out);
}
void SjisToUtf8::feed(const unsigned char* p, std::size_t n, std::string& out) {
    append(out, room(n), [&](unsigned char* o) { return feed(p, n, o); });
}
void SjisToUtf8::finish(std::string& out) {
    append(out, room(0), [&](unsigned char* o) { return finish(o); });
}

void SjisToUtf16::feed(const unsigned char* p, std::size_t n, std::u16string& out) {
    Utf16Out o{out};
    decode(le_, st_, p, n, o);
}
void SjisToUtf16::finish(std::u16string& out) {
    Utf16Out o{out};
    decode_finish(st_, o);
}

std::size_t Utf8ToSjis::feed(const unsigned char* p, std::size_t n, unsigned char* out) {
    return encode_utf8_block<true>(le_ == LineEnds::Window, stop_, keep_nul_, st_, p, n, out);
}
std::size_t Utf8ToSjis::finish(unsigned char* out) {
    unsigned char* o = out;
    encode_utf8_finish<true>(tables(), le_ == LineEnds::Window, stop_, st_, o);
    return static_cast<std::size_t>(o - out);
}
void Utf8ToSjis::feed(const unsigned char* p, std::size_t n, std::string& out) {
    append(out, room(n), [&](unsigned char* o) { return feed(p, n, o); });
}
void Utf8ToSjis::finish(std::string& out) {
    append(out, room(0), [&](unsigned char* o) { return finish(o); });
}

bool Utf8Check::feed(const unsigned char* p, std::size_t n) {
    encode_utf8_block<false>(false, true, false, st_, p, n, nullptr);
    return !st_.stopped;
}
bool Utf8Check::finish() {
    unsigned char* none = nullptr;
    encode_utf8_finish<false>(tables(), false, true, st_, none);
    return !st_.stopped;
}

void Utf16ToSjis::feed(const char16_t* p, std::size_t n, std::string& out) {
    append(out, 2 * n + 2, [&](unsigned char* buf) {
        unsigned char* o = buf;
        encode_utf16(le_, st_, p, n, o);
        return static_cast<std::size_t>(o - buf);
    });
}
void Utf16ToSjis::finish(std::string& out) {
    append(out, 2, [&](unsigned char* buf) {
        unsigned char* o = buf;
        encode_utf16_finish(le_, st_, o);
        return static_cast<std::size_t>(o - buf);
    });
}

int encoded_length(char32_t cp) {
    if (cp >= 0x10000) return 0;
    const std::uint16_t v = tables().enc[cp];
    return v == 0 ? 0 : v < 0x100 ? 1 : 2;
}

EncodedLengths::EncodedLengths() : enc_(tables().enc.data()) {}

namespace {

// Printable ASCII and tabs convert to themselves in both directions and both line-end modes
// (line ends are left to the full conversion). Short texts like menu labels then need no
// tables, which are built from iconv at the first real conversion, after start-up.
template <class Char>
bool plain_ascii(const Char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const auto c = static_cast<unsigned>(p[k]);
        if (c >= 0x7F || (c < 0x20 && c != '\t')) return false;
    }
    return true;
}

}  // namespace

std::u16string to_utf16(std::string_view sjis, LineEnds le) {
    if (plain_ascii(sjis.data(), sjis.size())) return std::u16string(sjis.begin(), sjis.end());
    std::u16string out;
    out.reserve(sjis.size());  // never more than one unit per byte
    SjisToUtf16 c(le);
    c.feed(reinterpret_cast<const unsigned char*>(sjis.data()), sjis.size(), out);
    c.finish(out);
    return out;
}

// Converts a whole text into one string, reserved once for the worst case and then filled a block
// at a time: reserving touches no page, so the memory in use is what is written plus one block's
// worst case, not the worst case of the whole text (three times a Shift-JIS text, for one).
template <class Converter>
std::string convert_whole(Converter& c, std::string_view in) {
    constexpr std::size_t kStep = 1 << 16;
    std::string out;
    out.reserve(c.room(in.size()) + c.room(0));
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t at = 0; at < in.size(); at += kStep)
        c.feed(p + at, std::min(kStep, in.size() - at), out);
    c.finish(out);
    return out;
}

std::string to_utf8(std::string_view sjis, LineEnds le) {
    SjisToUtf8 c(le);
    return convert_whole(c, sjis);
}

std::string from_utf16(std::u16string_view text, LineEnds le, std::size_t* replaced) {
    if (plain_ascii(text.data(), text.size())) {
        if (replaced) *replaced = 0;
        return std::string(text.begin(), text.end());
    }
    std::string out;
    out.reserve(2 * text.size());  // never more than two bytes per unit
    Utf16ToSjis c(le);
    c.feed(text.data(), text.size(), out);
    c.finish(out);
    if (replaced) *replaced = c.replaced();
    return out;
}

std::string from_utf8(std::string_view utf8, LineEnds le, std::size_t* replaced) {
    Utf8ToSjis c(le);
    std::string out = convert_whole(c, utf8);
    if (replaced) *replaced = c.replaced();
    return out;
}

}  // namespace mavelo::codec
