// Strict ISO-2022-JP: which CP932 characters it carries, and the encoder for sending.
#include "iso2022jp.h"

#include <cstring>

#include "sjis2jis.h"

namespace mavelo {
namespace {

struct SameAs {
    std::uint16_t cp932;
    std::uint16_t jis;
};
struct StandIn {
    std::uint16_t cp932;
    const char* text;
};

#include "sending_tables.inc"

// The assigned cells of each JIS X 0208 row that is not full, as ranges of cells; rows 9 to
// 15 and 85 to 94 are empty, the others full.
struct CellRange {
    unsigned char row, first, last;
};
// A row named here has only the cells of its ranges, so a partly filled row needs all of its
// ranges listed.
constexpr CellRange kPartialRows[] = {
    {2, 1, 14},  {2, 26, 33}, {2, 42, 48}, {2, 60, 74}, {2, 82, 89}, {2, 94, 94},
    {3, 16, 25}, {3, 33, 58}, {3, 65, 90}, {4, 1, 83},  {5, 1, 86},  {6, 1, 24},
    {6, 33, 56}, {7, 1, 33},  {7, 49, 81}, {8, 1, 32},  {47, 1, 51}, {84, 1, 6},
};

constexpr bool is_cp932_lead(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool is_trail(unsigned b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Lower-bound search: the table must be sorted by ascending cp932. When every code is smaller, lo
// ends at N, which is tested before the entry is read.
template <class T, std::size_t N>
const T* find_code(const T (&table)[N], std::uint16_t code) {
    std::size_t lo = 0, hi = N;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (table[mid].cp932 < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < N && table[lo].cp932 == code ? &table[lo] : nullptr;
}

// Leaves c.length alone; the caller sets it for a two-byte character.
void set_pair(SendChar& c, SendKind kind, std::uint16_t jis) {
    c.kind = kind;
    c.jis[0] = static_cast<unsigned char>(jis >> 8);
    c.jis[1] = static_cast<unsigned char>(jis & 0xFF);
}

// Writes the strict form of the characters to out.
class StrictWriter {
  public:
    StrictWriter(StrictState& st, unsigned char* out) : st_(st), out_(out) {}
    // An open run must end first, or a receiver would take the byte as half of a pair.
    void ascii(unsigned char b) {
        close();
        *out_++ = b;
    }
    void pair(const unsigned char* jis) {
        if (!st_.in_jis) {
            shift('$', 'B');
            st_.in_jis = true;
        }
        *out_++ = jis[0];
        *out_++ = jis[1];
    }
    // Every kind but Ascii is written as a pair, so an Unsendable character must not come here.
    void sendable(const SendChar& c) {
        if (c.kind == SendKind::Ascii)
            ascii(c.jis[0]);
        else
            pair(c.jis);
    }
    // A stand-in is made of sendable characters only.
    void text(const char* s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        std::size_t n = std::strlen(s);
        while (n > 0) {
            SendChar c;
            // With `more` false the read cannot fail, and a length of at least 1 ends the loop.
            read_send_char(p, n, false, c);
            sendable(c);
            p += c.length;
            n -= c.length;
        }
    }
    // Ends an open run of pairs.
    void close() {
        if (st_.in_jis) {
            shift('(', 'B');
            st_.in_jis = false;
        }
    }
    unsigned char* end() const { return out_; }

  private:
    void shift(unsigned char a, unsigned char b) {
        *out_++ = 0x1B;
        *out_++ = a;
        *out_++ = b;
    }
    StrictState& st_;
    unsigned char* out_;
};

// The cells above as a bitmap of all 94 x 94, built at compile time: detection's second look
// asks for every pair it reads.
struct AssignedCells {
    std::uint8_t bits[94 * 94 / 8 + 1];
    constexpr AssignedCells() : bits() {
        for (unsigned row = 1; row <= 94; ++row) {
            if ((row >= 9 && row <= 15) || row >= 85) continue;
            bool listed = false;
            for (const CellRange& r : kPartialRows) listed = listed || r.row == row;
            for (unsigned cell = 1; cell <= 94; ++cell) {
                bool in = !listed;
                for (const CellRange& r : kPartialRows)
                    in = in || (r.row == row && cell >= r.first && cell <= r.last);
                // Row 16, cell 1 gives k = 15 * 94 + 0 = 1410, which is bit 2 of byte 176.
                // jis0208_assigned must number the cells in the same way.
                const unsigned k = (row - 1) * 94 + (cell - 1);
                if (in) bits[k / 8] = static_cast<std::uint8_t>(bits[k / 8] | 1u << (k % 8));
            }
        }
    }
};
constexpr AssignedCells kAssigned;

}  // namespace

bool jis0208_assigned(unsigned c1, unsigned c2) {
    // Keeps k within the bitmap and the subtractions from wrapping below zero.
    if (c1 < 0x21 || c1 > 0x7E || c2 < 0x21 || c2 > 0x7E) return false;
    const unsigned k = (c1 - 0x21) * 94 + (c2 - 0x21);
    return kAssigned.bits[k / 8] >> (k % 8) & 1;
}

bool read_send_char(const unsigned char* p, std::size_t n, bool more, SendChar& c) {
    c = SendChar{};
    const unsigned b = p[0];
    if (b < 0x80) {
        c.jis[0] = static_cast<unsigned char>(b);
        if (b == 0x1B || b == 0x0E || b == 0x0F) c.kind = SendKind::Unsendable;
        return true;
    }
    if (b >= 0xA1 && b <= 0xDF) {
        // The next byte may be a voiced mark that joins this one, so the decision waits for the
        // next block.
        if (n < 2 && more) return false;
        const unsigned k = b - 0xA1;
        std::uint16_t jis = kKanaFull[k];
        if (n >= 2 && (p[1] == 0xDE || p[1] == 0xDF)) {
            const std::uint16_t joined = p[1] == 0xDE ? kKanaVoiced[k] : kKanaSemiVoiced[k];
            // Zero means the two do not join: the length stays 1 and the mark is read next as a
            // character of its own.
            if (joined) {
                jis = joined;
                c.length = 2;
            }
        }
        set_pair(c, SendKind::Kana, jis);
        return true;
    }
    // Holds for every return below that does not call set_pair.
    c.kind = SendKind::Unsendable;
    if (!is_cp932_lead(b)) return true;
    if (n < 2) return !more;  // a lead byte at the very end stands alone
    const unsigned t = p[1];
    // The length stays 1, so the bad trail is read again by itself: in 0x81 0x0A the line feed
    // survives and still counts as a line end.
    if (!is_trail(t)) return true;
    c.length = 2;
    const auto code = static_cast<std::uint16_t>(b << 8 | t);
    // The pair is converted in place and then checked, since a converted code may fall on an empty
    // cell. For example, 0x88 0x9F becomes 0x30 0x21, row 16 cell 1, which is assigned.
    if (is_sjis_lead(static_cast<int>(b))) {
        auto p1 = static_cast<std::int16_t>(b), p2 = static_cast<std::int16_t>(t);
        sjis2jis(&p1, &p2);
        if (jis0208_assigned(static_cast<unsigned>(p1), static_cast<unsigned>(p2))) {
            set_pair(c, SendKind::Pair,
                     static_cast<std::uint16_t>(static_cast<unsigned>(p1) << 8 |
                                                static_cast<unsigned>(p2)));
            return true;
        }
    }
    if (const SameAs* same = find_code(kSameAs, code)) {
        set_pair(c, SendKind::Pair, same->jis);
        return true;
    }
    if (const StandIn* s = find_code(kStandIns, code)) c.stand_in = s->text;
    return true;
}

std::size_t sjis2jis_strict_block(StrictState& st, const StrictOptions& o, const unsigned char* in,
                                  std::size_t n, bool last, unsigned char* out,
                                  std::size_t& out_len) {
    StrictWriter w(st, out);
    std::size_t at = 0;
    while (at < n) {
        SendChar c;
        // The undecided character stays unconsumed, and the returned count tells the caller where
        // to resume.
        if (!read_send_char(in + at, n - at, !last, c)) break;
        if (c.kind == SendKind::Unsendable) {
            const bool stood_in = o.fallback && c.stand_in;
            // Called before the position moves on, so line and column are those of this character.
            if (o.sink) o.sink(o.ctx, in + at, c, st.line, st.column, stood_in);
            if (stood_in)
                w.text(c.stand_in);
            else
                w.ascii('?');
        } else {
            w.sendable(c);
        }
        // Line and column of the next character.
        const unsigned char b = in[at];
        if (b == '\n' || b == '\r') {
            // In CR LF the CR has already counted the line. after_cr is kept in the state, so this
            // also works when a block ends between the two.
            if (!(b == '\n' && st.after_cr)) ++st.line;
            st.column = 1;
        } else {
            // A kana joined with its mark was two characters in the source and takes two columns;
            // a two-byte character takes one.
            st.column += c.kind == SendKind::Kana ? c.length : 1;
        }
        st.after_cr = b == '\r';
        at += c.length;
    }
    // Earlier blocks leave the run open, so the next one continues it without a new shift-in. An
    // empty last block still closes it.
    if (last) w.close();
    out_len = static_cast<std::size_t>(w.end() - out);
    return at;
}

}  // namespace mavelo
