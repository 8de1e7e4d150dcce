/*
 * Advances a 32-bit state that wraps on overflow and reduces its upper half to a range.
 */
#include "luaapi/durablerandom.h"

uint32_t RandomGeneratorLiner::Step()
{
    m_state = m_state * 1194211693u + 12345u;
    return m_state >> 16;
}

uint32_t RandomGeneratorLiner::Next(uint32_t range)
{
    if (range < 0x10000u) return range == 0 ? 0 : Step() % range;
    // Range 0x20005 gives high 0..1 and low 0..4, so at most 0x10004.
    const uint32_t high = Step() % (range >> 16);
    const uint32_t lowRange = range & 0xFFFFu;
    const uint32_t low = lowRange == 0 ? 0 : Step() % lowRange;
    return high << 16 | low;
}

RandomGeneratorLiner& DurabilityRandom()
{
    static thread_local RandomGeneratorLiner generator;
    return generator;
}
