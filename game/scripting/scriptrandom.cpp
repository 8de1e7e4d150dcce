/*
 * Draws script random numbers from one 32-bit state per side. Each helper scales a 16-bit draw,
 * and the same starting state gives the same sequence.
 */
#include "scripting/scriptrandom.h"

#include <ctime>

namespace ScriptRandom {

namespace Detail {

uint32_t s_states[2] = {static_cast<uint32_t>(std::time(nullptr)), static_cast<uint32_t>(std::time(nullptr))};
// Each side starts on its own state; SideState returns that state wherever this pointer stands.
uint32_t* s_current[2] = {&s_states[0], &s_states[1]};

} // namespace Detail

using Detail::s_current;
using Detail::s_states;
using Detail::SideIndex;

uint32_t& SideState(int side) { return s_states[SideIndex(side)]; }

uint32_t* Current(int side) { return s_current[SideIndex(side)]; }

int Next(uint32_t& state)
{
    // Unsigned wraparound is intended. State 1 becomes 1194224038, whose upper half gives 18222;
    // results span 0 to 65535.
    state = state * 1194211693u + 12345u;
    return static_cast<int>(state >> 16);
}

// An n below 1 returns 0 without drawing, leaving the sequence where it was.
int RandInt(int side, int n) { return n >= 1 ? Next(side) % n : 0; }

bool RandTry(int side, int n) { return n >= 1 && Next(side) % n == 0; }

int RandIntArea(int side, int a, int n)
{
    // In 64 bits: a near the top of the range plus the draw must not overflow.
    if (n < 1) return a;
    const long long value = static_cast<long long>(a) + Next(side) % n;
    return value > 2147483647LL ? 2147483647 : static_cast<int>(value);
}

double RandDouble(int side, double d) { return d != 0 ? Next(side) / 65536.0 * d : 0.0; }

double RandDoubleArea(int side, double a, double d) { return d > 0 ? a + Next(side) / 65536.0 * d : a; }

// A draw of 0 gives -d and 32768 gives 0; d itself is not reached.
double RandSym(int side, double d) { return d != 0 ? Next(side) / 65536.0 * 2 * d - d : 0.0; }

} // namespace ScriptRandom
