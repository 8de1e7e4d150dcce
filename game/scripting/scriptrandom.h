#pragma once
// The scripts' random numbers: one 32-bit state per side, seeded with the time in seconds when
// the program starts, and per side the state that draws now -- the side's own, or while an
// entity's Lua hook runs, that entity's seed. x = x * 1194211693 + 12345 (wrapping); a draw
// gives x >> 16 (0 to 65535). Each side's values are touched only by that side's thread.
#include <cstdint>

namespace ScriptRandom {

// The side's own state (ScriptSide::CLIENT or SERVER).
uint32_t& SideState(int side);
// The state that draws on a side now.
uint32_t* Current(int side);
// Draws on the given state or side.
int Next(uint32_t& state);
inline int Next(int side) { return Next(*Current(side)); }

namespace Detail {
// Each side's own state, and the state that draws on it now.
extern uint32_t s_states[2];
extern uint32_t* s_current[2];
inline int SideIndex(int side) { return side == 0 ? 0 : 1; }
} // namespace Detail

// Makes the state (null: the side's own) the one that draws on the side, until the next call.
inline void Designate(int side, uint32_t* state)
{
    const int i = Detail::SideIndex(side);
    Detail::s_current[i] = state ? state : &Detail::s_states[i];
}

// Designates another state (an entity's seed) for the scope's life. Inline: every scripted NPC's
// hooks make one each tick.
class Designation {
public:
    Designation(int side, uint32_t* state) : m_side(Detail::SideIndex(side)), m_previous(Detail::s_current[m_side])
    {
        Designate(side, state);
    }
    ~Designation() { Detail::s_current[m_side] = m_previous; }
    Designation(const Designation&) = delete;
    Designation& operator=(const Designation&) = delete;

private:
    int m_side;
    uint32_t* m_previous;
};

// The six functions scripts call; see the Utils module.
int RandInt(int side, int n);
bool RandTry(int side, int n);
int RandIntArea(int side, int a, int n);
double RandDouble(int side, double d);
double RandDoubleArea(int side, double a, double d);
double RandSym(int side, double d);

} // namespace ScriptRandom
