#pragma once
// Tool wear: the generator that durability loss draws from and the one wear rule that native
// item use (digging, swings, axes) and the scripts' ItemStack:LoseDurable share.
//
// The generator is a linear congruential state of its own per thread (x = x * 1194211693 + 12345,
// output x >> 16), starting at 0 on the thread's first draw, so the client and server threads
// draw independent, reproducible sequences and wear never disturbs the game's global generator
// (whose draws decide drops, particles, chips and sounds).
#include <cstdint>

class ItemStack;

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

// The stack's durability clamped into 0 .. the item's maximum.
double ClampDurable(const ItemStack& stack, double value);

// The summed levels of the stack's "unbreaking" enchantments (0 when the name is not registered).
uint32_t UnbreakingLevels(const ItemStack& stack);

// One use's wear: with L levels of "unbreaking" the stack loses amount (clamped at 0) when a draw
// of the thread's generator over 0..L is 0. Returns whether the durability is now 0 (the caller
// breaks the tool). amount must be finite.
bool LoseDurable(ItemStack& stack, double amount);
