// ESC substitute detection: one algorithm for the workspace and for large texts.
#include "detect.h"

#include <algorithm>
#include <cstring>

#include "iso2022jp.h"
#include "jis2sjis.h"

namespace mavelo {
// Written once over the workspace type W; calls are qualified so that the GV overloads below
// are never picked up by argument-dependent lookup.
namespace detail {

constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr unsigned char kESC = 0x1B;

// A block of a text read in parts, as a workspace: ist is the block, i counts from its first
// byte, and indexes below 0 reach the bytes before it, kept in DetectState::behind.
struct BlockText {
    unsigned char escstr[kEscMax + 1];
    const unsigned char* ist;
    std::ptrdiff_t i;
    const unsigned char* behind_end;
};

// The bytes a search may look back at: the text itself, or a block and what came before it.
struct BlockBytes {
    const unsigned char* block;
    const unsigned char* behind_end;
    unsigned char operator[](std::ptrdiff_t k) const { return k >= 0 ? block[k] : behind_end[k]; }
};
template <class W>
inline const unsigned char* bytes_of(const W* Gs) {
    return Gs->ist;
}
inline BlockBytes bytes_of(const BlockText* Gs) {
    return {Gs->ist, Gs->behind_end};
}

template <class W>
struct index_of {
    using type = typename text_limit<W>::index;
};
template <>
struct index_of<BlockText> {
    using type = std::ptrdiff_t;
};
template <class W>
using index_t = typename index_of<W>::type;

// The letters that end a shift-in after its '$' and a shift-out after its '('.
inline bool shiftin_letter(int c) {
    return designation('$', static_cast<unsigned char>(c), false) == Designation::TwoByte;
}
inline bool shiftout_letter(int c) {
    return designation('(', static_cast<unsigned char>(c), false) == Designation::OneByte;
}

template <class W>
inline int getch(W* Gs) {
    const int c = Gs->ist[Gs->i++];
    return c ? c : DET_EOF;
}

template <class I, class Bytes>
inline void saveESC(I linebgn, I i, unsigned char* escstr, const Bytes& Gst) {
    I j = linebgn;
    int k = 0;
    while (j < i - 2) escstr[k++] = Gst[j++];
    escstr[k] = 0;
}

template <class I, class Bytes>
inline int verifyESC(I i, const unsigned char* escstr, const Bytes& Gst) {
    const auto len = static_cast<I>(std::strlen(reinterpret_cast<const char*>(escstr)));
    const I startpos = i - 2 - len;
    for (I k = 0; k < len; ++k)
        if (escstr[k] != Gst[startpos + k]) return DET_MISMATCH;
    return DET_FOUND;
}

// Moves i to the next CR, LF or NUL, as reading byte after byte would.
template <class W>
inline void skip_to_line_end(W* Gs) {
    const auto* from = reinterpret_cast<const char*>(&Gs->ist[Gs->i]);
    Gs->i = static_cast<decltype(Gs->i)>(Gs->i + std::strcspn(from, "\r\n"));
}

// The line searches, resumable: `pending` is the scanner state flg (the byte before was '$' or
// '('), which with linebgn is all a search keeps between two reads; a search from a line's
// start begins with pending false and linebgn at i. Both stop at the NUL with DET_EOF and that
// state as it was before it, so a search cut at a block's end goes on with the next block as
// if the text were whole.
template <class W>
int find_shiftin_per_line(W* Gs, index_t<W> linebgn, bool& pending) {
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (pending) {
            // The '$' must stand at offset 0 to 4 of the line.
            if (detail::shiftin_letter(ch) && Gs->i - linebgn < 7) {
                detail::saveESC<index_t<W>>(linebgn, Gs->i, Gs->escstr, detail::bytes_of(Gs));
                return DET_SHIFTIN;
            }
            pending = false;
        } else if (ch == '$') {
            pending = true;
        }
        // A '$' from here on would have its letter outside the window: the rest of the line
        // can give no shift-in, and is passed over to its end at once.
        if (!pending && Gs->i - linebgn >= 5) skip_to_line_end(Gs);
    }
}

template <class W>
int find_shiftout_per_line(W* Gs, bool& pending) {
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (pending) {
            if (detail::shiftout_letter(ch) &&
                detail::verifyESC<index_t<W>>(Gs->i, Gs->escstr, detail::bytes_of(Gs)) == DET_FOUND)
                return DET_FOUND;
            pending = false;
        } else if (ch == '(') {
            pending = true;
        }
    }
}

// True when the first `length` bytes of text hold ESC $ B or ESC $ @.
inline bool holds_intact_shiftin(const unsigned char* text, std::size_t length) {
    const unsigned char* p = text;
    const unsigned char* end = text + length;
    while (end - p >= 3) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, kESC, static_cast<std::size_t>(end - p - 2)));
        if (!p) return false;
        if (designation(p[1], p[2], true) == Designation::TwoByte) return true;
        ++p;
    }
    return false;
}

// Searches line after line from i until a line confirms a prefix (DET_FOUND) or the text
// ends (DET_EOF, with i one past the NUL). The search under way (shift-in or shift-out, its
// flg, the line's start) comes in and goes out through the three references.
template <class W>
int detect_lines(W* Gs, bool& in_shiftout, bool& pending, index_t<W>& linebgn) {
    for (;;) {
        const int status = in_shiftout ? detail::find_shiftout_per_line(Gs, pending)
                                       : detail::find_shiftin_per_line(Gs, linebgn, pending);
        if (status == DET_EOF || status == DET_FOUND) return status;
        pending = false;
        if (status == DET_SHIFTIN) {
            in_shiftout = true;
        } else {  // DET_EOL: the next line
            in_shiftout = false;
            linebgn = Gs->i;
        }
    }
}

// Without a confirming line, intact JIS whose kanji never open a line (a quoted reply) still
// decodes with ESC: the prefix is ESC when the text held ESC $ B or ESC $ @.
inline int settle(int status, bool intact_shiftin, unsigned char* escstr) {
    if (status == DET_FOUND) return status;
    if (intact_shiftin) {
        escstr[0] = kESC;
        escstr[1] = 0;
        return DET_FOUND;
    }
    escstr[0] = 0;
    return status;
}

template <class W>
int detect_escape(W* Gs) {
    Gs->i = 0;
    bool in_shiftout = false, pending = false;
    index_t<W> linebgn = 0;
    const int status = detail::detect_lines(Gs, in_shiftout, pending, linebgn);
    // Every failed search has read the whole text, so i is one past its NUL.
    const auto length = static_cast<std::size_t>(Gs->i - 1);
    const bool intact = status != DET_FOUND && detail::holds_intact_shiftin(Gs->ist, length);
    const int result = detail::settle(status, intact, Gs->escstr);
    if (result == DET_EOF && second_look(Gs->ist, length, Gs->escstr)) return DET_SECOND_LOOK;
    return result;
}

// Whether the run from s confirms the prefix p (len bytes) before the line ends at e: pairs of
// assigned JIS X 0208 characters, at least one, up to a shift-out preceded by p. A shift-out
// is looked for before each pair, as the decoder would read the run.
inline bool confirms_run(const unsigned char* t, std::size_t s, std::size_t e,
                         const unsigned char* p, std::size_t len) {
    for (std::size_t k = s;; k += 2) {
        if (k <= e && designation_at(t + k, e - k, p, len, false) == Designation::OneByte)
            return k > s;
        if (k + 2 > e || !jis0208_assigned(t[k], t[k + 1])) return false;
    }
}

// The second look over one line t[0..e), of which it reads the first kSecondLookLine bytes.
inline bool second_look_line(const unsigned char* t, std::size_t e, unsigned char* escstr) {
    e = std::min(e, kSecondLookLine);
    int tries = 0;
    for (std::size_t q = 0; q + 1 < e && tries < kSecondLookTries; ++q) {
        const void* dollar = std::memchr(t + q, '$', e - 1 - q);
        if (!dollar) break;
        q = static_cast<std::size_t>(static_cast<const unsigned char*>(dollar) - t);
        if (!detail::shiftin_letter(t[q + 1])) continue;
        ++tries;
        // Blanks part the quotation or indent from the text; they are no prefix.
        std::size_t longest = 0;
        while (longest < 4 && longest < q && t[q - 1 - longest] != ' ' &&
               t[q - 1 - longest] != '\t')
            ++longest;
        for (std::size_t len = longest + 1; len-- > 0;) {
            const unsigned char* p = t + q - len;
            if (detail::confirms_run(t, q + 2, e, p, len)) {
                std::memcpy(escstr, p, len);
                escstr[len] = 0;
                return true;
            }
        }
    }
    return false;
}

// The start of the line that holds p[d], looking back no further than p[from].
inline std::size_t line_start(const unsigned char* p, std::size_t from, std::size_t d) {
    std::size_t b = from;
    for (int c : {kCR, kLF})
        if (const void* hit = memrchr(p + b, c, d - b))
            b = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) + 1;
    return b;
}

// The end of the line that holds p[d]: its CR or LF, or n.
inline std::size_t line_end(const unsigned char* p, std::size_t d, std::size_t n) {
    std::size_t e = n;
    for (int c : {kLF, kCR})
        if (const void* hit = std::memchr(p + d, c, e - d))
            e = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    return e;
}

}  // namespace detail

bool second_look(const unsigned char* text, std::size_t n, unsigned char* escstr) {
    // Only the lines that hold a '$' are looked at.
    for (std::size_t at = 0; at < n;) {
        const void* dollar = std::memchr(text + at, '$', n - at);
        if (!dollar) return false;
        const auto d = static_cast<std::size_t>(static_cast<const unsigned char*>(dollar) - text);
        const std::size_t b = detail::line_start(text, at, d), e = detail::line_end(text, d, n);
        if (detail::second_look_line(text + b, e - b, escstr)) return true;
        at = e + 1;
    }
    return false;
}

namespace detail {

// Keeps the first bytes of the line that goes on past the block, after those it has.
inline void keep_line(DetectState& st, const unsigned char* p, std::size_t n) {
    const std::size_t keep = std::min(n, kSecondLookLine - st.line_length);
    std::memcpy(st.line + st.line_length, p, keep);
    st.line_length += keep;
}

// The second look over a block: the line carried from the blocks before it, the lines within
// it, and the first bytes of the line it leaves open.
inline void second_look_block(DetectState& st, const unsigned char* in, std::size_t n) {
    std::size_t at = 0;
    if (st.line_length > 0) {
        at = detail::line_end(in, 0, n);
        detail::keep_line(st, in, at);
        if (at == n) return;
        st.second_found = detail::second_look_line(st.line, st.line_length, st.second_prefix);
        st.line_length = 0;
        if (st.second_found) return;
        ++at;
    }
    const std::size_t open = detail::line_start(in, at, n);  // where the line left open begins
    if (open > at && second_look(in + at, open - at, st.second_prefix)) {
        st.second_found = true;
        return;
    }
    detail::keep_line(st, in + open, n - open);
}

}  // namespace detail

namespace detail {

template <class W>
int detect_and_decode(W* Gs) {
    const int status = detail::detect_escape(Gs);
    unsigned char found[sizeof Gs->escstr];
    std::memcpy(found, Gs->escstr, sizeof found);
    decoding_prefix(status, Gs->escstr);
    ConvertJIS2SJIS(Gs);
    std::memcpy(Gs->escstr, found, sizeof found);
    return status;
}

}  // namespace detail

int detect_escape(GVP Gs) {
    return detail::detect_escape(Gs);
}
int detect_escape(LargeText* Gs) {
    return detail::detect_escape(Gs);
}

void decoding_prefix(int status, unsigned char* escstr) {
    if (detect_found(status)) return;
    escstr[0] = detail::kESC;
    escstr[1] = 0;
}

int detect_and_decode(GVP Gs) {
    return detail::detect_and_decode(Gs);
}
int detect_and_decode(LargeText* Gs) {
    return detail::detect_and_decode(Gs);
}
int detect_block(DetectState& st, unsigned char* escstr, const unsigned char* in, std::size_t n) {
    constexpr auto kBehind = static_cast<std::ptrdiff_t>(sizeof st.behind);
    detail::BlockText t;
    std::memcpy(t.escstr, st.escstr, sizeof t.escstr);
    t.ist = in;
    t.i = 0;
    t.behind_end = st.behind + kBehind;
    const int status = detail::detect_lines(&t, st.in_shiftout, st.pending, st.linebgn);
    if (status == DET_FOUND) {
        std::memcpy(escstr, t.escstr, sizeof t.escstr);
        return DET_FOUND;
    }
    std::memcpy(st.escstr, t.escstr, sizeof st.escstr);
    // A line start further back than the shift-in window behaves alike wherever it is, and
    // the searches look back at most six bytes: the last eight are kept.
    const auto length = static_cast<std::ptrdiff_t>(n);
    st.linebgn = st.linebgn - length < -kBehind ? -kBehind : st.linebgn - length;
    // ESC $ B within the block, or begun in the bytes before it.
    unsigned char seam[4] = {st.behind[kBehind - 2], st.behind[kBehind - 1], 0, 0};
    const std::size_t head = n < 2 ? n : 2;
    std::memcpy(seam + 2, in, head);
    st.intact_shiftin = st.intact_shiftin || detail::holds_intact_shiftin(seam, 2 + head) ||
                        detail::holds_intact_shiftin(in, n);
    if (length >= kBehind) {
        std::memcpy(st.behind, in + n - sizeof st.behind, sizeof st.behind);
    } else {
        std::memmove(st.behind, st.behind + n, sizeof st.behind - n);
        std::memcpy(st.behind + sizeof st.behind - n, in, n);
    }
    if (!st.second_found) detail::second_look_block(st, in, n);
    return DET_EOF;
}

int detect_finish(const DetectState& st, unsigned char* escstr) {
    const int result = detail::settle(DET_EOF, st.intact_shiftin, escstr);
    if (result != DET_EOF) return result;
    if (st.second_found) {
        std::memcpy(escstr, st.second_prefix, sizeof st.second_prefix);
        return DET_SECOND_LOOK;
    }
    // The last line, which no line end closed.
    return second_look(st.line, st.line_length, escstr) ? DET_SECOND_LOOK : DET_EOF;
}

namespace detail {

// A NUL of the text read as the end of a line.
inline void nul_ends_line(unsigned char* p, std::size_t n) {
    std::replace(p, p + n, static_cast<unsigned char>(0), static_cast<unsigned char>(kLF));
}

}  // namespace detail

int detect_text(unsigned char* text, std::size_t n, unsigned char* escstr) {
    detail::nul_ends_line(text, n);
    LargeText t{};
    t.ist = text;
    const int status = detail::detect_escape(&t);
    std::memcpy(escstr, t.escstr, sizeof t.escstr);
    return status;
}

int detect_text_block(DetectState& st, unsigned char* escstr, unsigned char* in, std::size_t n) {
    detail::nul_ends_line(in, n);
    return detect_block(st, escstr, in, n);
}

void report_text(int status, const unsigned char* escstr, char* msg) {
    if (detect_found(status)) {
        if (escstr[0] == detail::kESC) {
            std::strcpy(msg, "ESC is in tact.");
        } else {
            static const char kChanged[] = "ESC has been changed to: ";
            std::memcpy(msg, kChanged, sizeof kChanged - 1);
            // At most 9 prefix bytes: the whole text fits in kReportSize.
            std::size_t n = 0;
            while (n < kEscMax && escstr[n]) ++n;
            std::memcpy(msg + sizeof kChanged - 1, escstr, n);
            msg[sizeof kChanged - 1 + n] = 0;
        }
        if (status == DET_SECOND_LOOK)
            std::strcat(msg,
                        "\nFound by the second look, inside a line (a quoted or indented reply).");
        return;
    }
    std::strcpy(msg, "Couldn't detect ESC.");
}

}  // namespace mavelo
