#pragma once
// The generator that durability loss draws from: a linear congruential state of its own per
// thread (x = x * 1194211693 + 12345, output x >> 16), starting at 0 on the thread's first draw,
// so the client and server threads draw independent, reproducible sequences.
#include <cstdint>

class RandomGeneratorLiner {
public:
    explicit RandomGeneratorLiner(uint32_t state = 0) : m_state(state) {}

    // A draw in 0..range-1 (0 for range 0, without a step). Ranges of 65536 or more take their
    // high half from one step and, when their low 16 bits are not 0, their low half from a second.
    uint32_t Next(uint32_t range);
    uint32_t State() const { return m_state; }

private:
    uint32_t Step();
    uint32_t m_state;
};

// The calling thread's generator of durability loss.
RandomGeneratorLiner& DurabilityRandom();
