/*
 * Decides whether one use of a tool costs durability and applies the loss. LoseDurable sums the
 * stack's enchantment levels, draws once from the calling thread's generator and, on a 0, writes
 * the clamped durability back.
 */
#include "items/durablerandom.h"

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemstack.h"

uint32_t RandomGeneratorLiner::Step()
{
    m_state = m_state * 1194211693u + 12345u;
    return m_state >> 16;
}

uint32_t RandomGeneratorLiner::Next(uint32_t range)
{
    if (range < 0x10000u) return range == 0 ? 0 : Step() % range;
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

double ClampDurable(const ItemStack& stack, double value)
{
    // The lower bound is applied last, so a negative maximum still gives 0.
    const double max = stack.GetItem().maxDurable;
    if (value > max) value = max;
    if (value < 0) value = 0;
    return value;
}

uint32_t UnbreakingLevels(const ItemStack& stack)
{
    const int32_t unbreaking = RootRegistry(ModKind::ENCHANTMENT).FindID("unbreaking");
    uint32_t levels = 0;
    if (unbreaking > 0)
        for (const EnchantmentNS::Entity& e : stack.GetEnchantments())
            if (e.id == unbreaking) levels += e.level;
    return levels;
}

bool LoseDurable(ItemStack& stack, double amount)
{
    // With no levels Next(1) is 0, so the loss is certain yet still uses up a step; with 3 levels
    // Next(4) is 0 for about one draw in four.
    if (DurabilityRandom().Next(UnbreakingLevels(stack) + 1) == 0)
        stack.SetDurable(ClampDurable(stack, stack.GetDurable() - amount));
    return stack.GetDurable() == 0;
}
