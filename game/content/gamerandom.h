#pragma once
// The game's random generator: one process-wide 32-bit state advanced as
// x = x * 1194211693 + 12345 (mod 2^32), each draw yielding x >> 16 (0..65535).
//
// The main thread (client and integrated server) and the chunk thread both draw from it. Each
// draw is one compare-and-swap step on the shared state, so concurrent draws never lose or
// repeat a step; drawn from one thread, the sequence is exactly that of the plain generator, so
// a seeded run reproduces its values.
#include <cstdint>

// Sets the state (the program's entry seeds it with the current time).
void SeedGameRandom(uint32_t seed);
uint32_t GameRandomState();
// One draw: 0..65535.
uint32_t GameRandomDraw();
// One draw mod n. n is meant to be above 0; for 0 the draw is still taken and 0 returned, and a
// negative n acts as its magnitude (the draw is never negative).
uint16_t NextRandom(int32_t n);

// The generator that stands where a C library's rand() would: a state of its own, apart from the
// game's, advanced the same way and yielding 15 bits (0..32767), so the results do not depend on
// the C library. The entry point seeds it with the time; main thread only.
void SeedLibraryRandom(uint32_t seed);
int32_t LibraryRandom();
