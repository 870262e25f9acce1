// ESC substitute detection: one algorithm for the workspace and for large texts.
#include "detect.h"

#include <cstring>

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
inline const unsigned char* bytes_of(const GV* Gs) {
    return Gs->ist;
}
inline const unsigned char* bytes_of(const LargeText* Gs) {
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
// '('), which with linebgn is all a search keeps between two reads. Both stop at the NUL with
// DET_EOF and that state as it was before it, so a search cut at a block's end goes on with
// the next block as if the text were whole.
template <class W>
int find_shiftin(W* Gs, index_t<W> linebgn, bool& pending) {
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (pending) {
            // The '$' must stand at offset 0 to 4 of the line.
            if ((ch == 'B' || ch == '@') && Gs->i - linebgn < 7) {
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
int find_shiftout(W* Gs, bool& pending) {
    for (;;) {
        const int ch = detail::getch(Gs);
        if (ch == DET_EOF) return DET_EOF;
        if (ch == kLF || ch == kCR) return DET_EOL;
        if (pending) {
            if ((ch == 'J' || ch == 'B' || ch == 'H') &&
                detail::verifyESC<index_t<W>>(Gs->i, Gs->escstr, detail::bytes_of(Gs)) == DET_FOUND)
                return DET_FOUND;
            pending = false;
        } else if (ch == '(') {
            pending = true;
        }
    }
}

template <class W>
int find_shiftin_per_line(W* Gs) {
    bool pending = false;
    return detail::find_shiftin(Gs, static_cast<index_t<W>>(Gs->i), pending);
}

template <class W>
int find_shiftout_per_line(W* Gs) {
    bool pending = false;
    return detail::find_shiftout(Gs, pending);
}

// True when the first `length` bytes of text hold ESC $ B or ESC $ @.
inline bool holds_intact_shiftin(const unsigned char* text, std::size_t length) {
    const unsigned char* p = text;
    const unsigned char* end = text + length;
    while (end - p >= 3) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, kESC, static_cast<std::size_t>(end - p - 2)));
        if (!p) return false;
        if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) return true;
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
        const int status = in_shiftout ? detail::find_shiftout(Gs, pending)
                                       : detail::find_shiftin(Gs, linebgn, pending);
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
    const bool intact = status != DET_FOUND &&
                        detail::holds_intact_shiftin(Gs->ist, static_cast<std::size_t>(Gs->i - 1));
    return detail::settle(status, intact, Gs->escstr);
}

}  // namespace detail

int detect_escape(GVP Gs) {
    return detail::detect_escape(Gs);
}
int detect_escape(LargeText* Gs) {
    return detail::detect_escape(Gs);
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
    return DET_EOF;
}

int detect_finish(const DetectState& st, unsigned char* escstr) {
    return detail::settle(DET_EOF, st.intact_shiftin, escstr);
}

int find_shiftin_per_line(GVP Gs) {
    return detail::find_shiftin_per_line(Gs);
}
int find_shiftout_per_line(GVP Gs) {
    return detail::find_shiftout_per_line(Gs);
}
void saveESC(int linebgn, int i, unsigned char* escstr, const unsigned char* Gst) {
    detail::saveESC(linebgn, i, escstr, Gst);
}
int verifyESC(int i, const unsigned char* escstr, const unsigned char* Gst) {
    return detail::verifyESC(i, escstr, Gst);
}
int getch(GVP Gs) {
    return detail::getch(Gs);
}

void report_text(int status, const unsigned char* escstr, char* msg) {
    if (status == DET_FOUND) {
        if (escstr[0] == detail::kESC) {
            std::strcpy(msg, "ESC is in tact.");
            return;
        }
        static const char kChanged[] = "ESC has been changed to: ";
        std::memcpy(msg, kChanged, sizeof kChanged - 1);
        // At most 9 prefix bytes: the whole text fits in kReportSize.
        std::size_t n = 0;
        while (n < kEscMax && escstr[n]) ++n;
        std::memcpy(msg + sizeof kChanged - 1, escstr, n);
        msg[sizeof kChanged - 1 + n] = 0;
        return;
    }
    std::strcpy(msg, "Couldn't detect ESC.");
}

}  // namespace mavelo
