/*
 * Steps two separate linear congruential generators: an atomic state advanced by a
 * compare-and-swap loop, and a plain one without synchronisation.
 */
#include "content/gamerandom.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_gameRandom{0};
uint32_t g_libraryRandom = 1;

} // namespace

void SeedGameRandom(uint32_t seed) { g_gameRandom.store(seed); }

uint32_t GameRandomState() { return g_gameRandom.load(); }

uint32_t GameRandomDraw()
{
    uint32_t x = g_gameRandom.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // A failed exchange puts the current state into x, so next is computed afresh before
        // retrying.
        next = x * 1194211693u + 12345u;
    } while (!g_gameRandom.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return next >> 16;
}

uint16_t NextRandom(int32_t n)
{
    const int32_t draw = static_cast<int32_t>(GameRandomDraw());
    if (n == 0) return 0;
    // A draw of 65535 gives 5 for n = 10 and for n = -10.
    return static_cast<uint16_t>(draw % n);
}

void SeedLibraryRandom(uint32_t seed) { g_libraryRandom = seed; }

int32_t LibraryRandom()
{
    g_libraryRandom = g_libraryRandom * 1194211693u + 12345u;
    return static_cast<int32_t>((g_libraryRandom >> 16) & 0x7FFFu);
}
