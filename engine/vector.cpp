// Chooses the block converters' path once from what the processor offers, and routes the
// block and large-text forms through it.
#include "vector.h"

#include <atomic>
#include <cstring>

#include "sjis2jis.h"

namespace mavelo {
namespace vector {
namespace {

// Holds the chosen path as an int, -1 until the first call of current() fills it from a processor
// check. The block forms switch on it at each call, so a level set through use() takes effect from
// the next block on. The large-text forms go through the same switch with a fresh state, then set
// i, j and the closing NUL themselves.
std::atomic<int> g_level{-1};

}  // namespace

Level best() {
#if defined(MAVELO_VECTOR_X86)
    __builtin_cpu_init();
    // All three are required because the AVX2 file is built with flags for all three; a processor
    // lacking one could meet an instruction it cannot run.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("popcnt"))
        return Level::Avx2;
    return Level::Sse2;
#else
    return Level::Scalar;
#endif
}

Level current() {
    // Relaxed order is enough: the int publishes no other data, and threads that find -1 together
    // compute the same best().
    int level = g_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = static_cast<int>(best());
        g_level.store(level, std::memory_order_relaxed);
    }
    return static_cast<Level>(level);
}

bool use(Level level) {
    // Relies on the enumerators' numeric order; the test comes before the store, so a refusal
    // leaves the level as it was.
    if (static_cast<int>(level) > static_cast<int>(best())) return false;
    g_level.store(static_cast<int>(level), std::memory_order_relaxed);
    return true;
}

}  // namespace vector

std::size_t jis2sjis_block(Jis2SjisState& st, const unsigned char* escstr, const unsigned char* in,
                           std::size_t n, bool last, unsigned char* out, std::size_t& out_len) {
    switch (vector::current()) {
#if defined(MAVELO_VECTOR_X86)
        case vector::Level::Avx2:
            return detail::jis2sjis_block_avx2(st, escstr, in, n, last, out, out_len);
        case vector::Level::Sse2:
            return detail::jis2sjis_block_sse2(st, escstr, in, n, last, out, out_len);
#endif
        default:
            return detail::jis2sjis_block_scalar(st, escstr, in, n, last, out, out_len);
    }
}

std::size_t sjis2jis_block(int& twobyteMode, const unsigned char* in, std::size_t n, bool last,
                           unsigned char* out, std::size_t& out_len) {
    switch (vector::current()) {
#if defined(MAVELO_VECTOR_X86)
        case vector::Level::Avx2:
            return detail::sjis2jis_block_avx2(twobyteMode, in, n, last, out, out_len);
        case vector::Level::Sse2:
            return detail::sjis2jis_block_sse2(twobyteMode, in, n, last, out, out_len);
#endif
        default:
            return detail::sjis2jis_block_scalar(twobyteMode, in, n, last, out, out_len);
    }
}

// A large text is one block that is the last: i ends one past the NUL, as after reading it.
void ConvertJIS2SJIS(LargeText* Gs) {
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(Gs->ist));
    Jis2SjisState st;
    std::size_t written = 0;
    jis2sjis_block(st, Gs->escstr, Gs->ist, n, true, Gs->ost, written);
    Gs->i = n + 1;
    Gs->j = written;
    Gs->ost[written] = 0;
}

void ConvertSJIS2JIS(LargeText* Gs) {
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(Gs->ist));
    int mode = 0;
    std::size_t written = 0;
    // With `last` true all n bytes are consumed, so the result is dropped. A text ending in pairs
    // gets no closing shift-out: one pair gives 3 + 2 = 5 bytes.
    sjis2jis_block(mode, Gs->ist, n, true, Gs->ost, written);
    Gs->i = n + 1;
    Gs->j = written;
    // The NUL needs its own byte of room: a pair and a single byte give written = 9, the last
    // index of 3 * 3 + 1 = 10.
    Gs->ost[written] = 0;
}

}  // namespace mavelo
