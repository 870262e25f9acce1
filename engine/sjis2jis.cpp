// Shift-JIS to JIS encoding: one algorithm for the workspace, large texts and streams.
//
// The encoder copies runs of single bytes, and converts runs of pairs between a shift-in
// (written in front of the first pair) and a shift-out (written in front of the first single
// byte after them); the only state between blocks is whether a run of pairs is open.
#include "sjis2jis.h"

#include <cstring>

#include "byte_writer.h"
#include "vector.h"

namespace mavelo {
// Calls inside are qualified so that the GV overloads below are never picked up by
// argument-dependent lookup.
namespace detail {

constexpr void sjis2jis(std::int16_t* p1, std::int16_t* p2) {
    const int c1 = static_cast<unsigned char>(*p1);
    const int c2 = static_cast<unsigned char>(*p2);
    const int adjust = c2 < 159 ? 1 : 0;
    const int rowOffset = c1 < 160 ? 112 : 176;
    const int cellOffset = adjust ? (c2 > 127 ? 32 : 31) : 126;
    *p1 = static_cast<std::int16_t>(2 * (c1 - rowOffset) - adjust);
    *p2 = static_cast<std::int16_t>(*p2 - cellOffset);
}

template <class W>
inline void output1(int c, W* Gs) {
    detail::store_byte(c, Gs);
}

template <class W>
inline void output2(int c1, int c2, W* Gs) {
    detail::output1(c1, Gs);
    detail::output1(c2, Gs);
}

template <class W>
inline void output_shift_in(W* Gs) {
    detail::output1(0x1B, Gs);
    detail::output1('$', Gs);
    detail::output1('B', Gs);
}

template <class W>
inline void output_shift_out(W* Gs) {
    detail::output1(0x1B, Gs);
    detail::output1('(', Gs);
    detail::output1('J', Gs);
}

// Lead bytes, looked up by value.
struct LeadTable {
    bool lead[256];
    constexpr LeadTable() : lead() {
        for (int c = 0; c < 256; ++c) lead[c] = is_sjis_lead(c);
    }
};
constexpr LeadTable kLeads;

// The end of the run of single bytes that starts at p: the first lead byte that begins a pair,
// or end. A NUL is never a trail byte: a lead byte in front of one is a single byte.
inline const unsigned char* single_run_end(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        // Eight ASCII bytes at a time: no lead byte has its high bit clear.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        while (p < end && !kLeads.lead[*p]) ++p;
        if (end - p < 2 || p[1] != 0) return p;
        p += 2;
    }
}

// The bulk path converts pairs by table, built from sjis2jis itself.
constexpr PairTable<sjis2jis> kPairs;

// Encodes ist from i up to `end`. When `last` is false and the block ends in a lead byte, that
// byte is left for the next block (i stays on it).
template <class W>
void encode(W* Gs, std::size_t end, bool last, int& twobyteMode) {
    const unsigned char* ist = Gs->ist;
    auto i = static_cast<std::size_t>(Gs->i);
    while (i < end) {
        if (!twobyteMode) {
            const std::size_t run_end =
                static_cast<std::size_t>(single_run_end(ist + i, ist + end) - ist);
            detail::store_run(ist + i, run_end - i, Gs);
            i = run_end;
            if (i == end) break;
            if (i + 1 == end && !last) break;
            detail::output_shift_in(Gs);
            twobyteMode = 1;
        }
        // A run of pairs: whatever follows a lead byte is its trail byte.
        if (text_limit<W>::bounded) {
            while (i + 1 < end && kLeads.lead[ist[i]] && ist[i + 1]) {
                unsigned char two[2];
                detail::kPairs.put(two, ist[i], ist[i + 1]);
                detail::output2(two[0], two[1], Gs);
                i += 2;
            }
        } else {
            unsigned char* out = Gs->ost + Gs->j;
            const unsigned char* const start = out;
            while (i + 1 < end && kLeads.lead[ist[i]] && ist[i + 1]) {
                detail::kPairs.put(out, ist[i], ist[i + 1]);
                out += 2;
                i += 2;
            }
            Gs->j += static_cast<decltype(Gs->j)>(out - start);
        }
        if (i == end) break;
        if (i + 1 == end && kLeads.lead[ist[i]]) {
            // A lead byte as the last byte: at the end of the text nothing more is stored.
            if (last) i = end;
            break;
        }
        detail::output_shift_out(Gs);
        twobyteMode = 0;
    }
    Gs->i = static_cast<decltype(Gs->i)>(i);
}

template <class W>
void ConvertSJIS2JIS(W* Gs, std::size_t length) {
    Gs->i = 0;
    Gs->j = 0;
    Gs->ost[0] = 0;
    int twobyteMode = 0;
    detail::encode(Gs, length, true, twobyteMode);
    // i stands one past the terminating NUL, as after reading it.
    Gs->i = static_cast<decltype(Gs->i)>(length + 1);
    Gs->ost[Gs->j] = 0;
}

}  // namespace detail

void ConvertSJIS2JIS(GVP Gs) {
    detail::ConvertSJIS2JIS(Gs, std::strlen(reinterpret_cast<const char*>(Gs->ist)));
}

std::size_t detail::sjis2jis_block_scalar(int& twobyteMode, const unsigned char* in, std::size_t n,
                                          bool last, unsigned char* out, std::size_t& out_len) {
    LargeText t{};
    t.ist = in;
    t.ost = out;
    detail::encode(&t, n, last, twobyteMode);
    out_len = t.j;
    return t.i;
}

void sjis2jis(std::int16_t* p1, std::int16_t* p2) {
    detail::sjis2jis(p1, p2);
}

}  // namespace mavelo
