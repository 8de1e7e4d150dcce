// The player's stats: experience and levels, health, mana, food, game mode, armour wear.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "items/durablerandom.h"
#include "players/playerentity.h"

namespace PlayerNS {

namespace {

bool Fits(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

} // namespace

int64_t Entity::ExpToNextLevel(int64_t level) { return level * 2 + 7; }

void Entity::InsideAddExp(int32_t amount)
{
    // The levels are worked out in closed form: a script may set any 32-bit level and rest, and
    // a step-by-step loop from a level near -2^31 would take billions of turns.
    using Wide = __int128;
    Wide level = expLevel, rest = Wide(remainExp) + amount;
    if (rest < ExpToNextLevel(expLevel)) {
        remainExp = static_cast<int32_t>(std::max<Wide>(std::min<Wide>(rest, INT32_MAX), INT32_MIN));
        return;
    }
    // Levels below -3 cost less than nothing: once the first is paid, every one up to -3 is.
    if (level < -3) {
        rest += (level + 3) * (level + 3);
        level = -3;
    }
    // From here each level costs more than the last: m levels cost m^2 + (2 level + 6) m.
    const Wide b = 2 * level + 6;
    const long double root = std::sqrt(static_cast<long double>(b * b + 4 * rest));
    Wide m = static_cast<Wide>((root - static_cast<long double>(b)) / 2);
    auto cost = [b](Wide n) { return n * n + b * n; };
    while (m > 0 && cost(m) > rest) --m;
    while (cost(m + 1) <= rest) ++m;
    rest -= cost(m);
    level += m;
    expLevel = static_cast<int32_t>(std::min<Wide>(level, INT32_MAX));
    remainExp = static_cast<int32_t>(std::min<Wide>(rest, INT32_MAX));
}

bool Entity::RemoveExpLevel(int32_t levels)
{
    if (levels < 0 || expLevel < levels) return false;
    const int64_t oldCost = ExpToNextLevel(expLevel);
    const int32_t level = expLevel - levels;
    const int64_t newCost = ExpToNextLevel(level);
    // Single precision, as the level's share of its threshold was always counted.
    float scaled = oldCost > 0 ? static_cast<float>(remainExp) / static_cast<float>(oldCost) * static_cast<float>(newCost)
                               : static_cast<float>(remainExp);
    int64_t rest = !std::isfinite(scaled) ? 0
                   : scaled >= 2147483520.0f ? INT32_MAX
                   : scaled <= -2147483648.0f ? INT32_MIN
                                              : static_cast<int64_t>(scaled);
    if (rest >= newCost) rest = newCost - 1;
    if (!Fits(rest)) return false;
    expLevel = level;
    remainExp = static_cast<int32_t>(rest);
    return true;
}

bool Entity::Heal(int32_t amount)
{
    int64_t v = static_cast<int64_t>(health) + amount;
    if (v > maxHealth) v = maxHealth;
    if (!Fits(v)) return false;
    health = static_cast<int32_t>(v);
    return true;
}

bool Entity::AddMagic(int32_t amount)
{
    int64_t v = static_cast<int64_t>(mana) + amount;
    if (v > maxMana) v = maxMana;
    if (!Fits(v)) return false;
    mana = static_cast<int32_t>(v);
    return true;
}

bool Entity::AddMaxMagic(int32_t amount)
{
    const int64_t v = static_cast<int64_t>(maxMana) + amount;
    if (!Fits(v)) return false;
    maxMana = static_cast<int32_t>(v);
    return true;
}

bool Entity::AddFood(int32_t food, int32_t saturation)
{
    int64_t h = static_cast<int64_t>(hunger) + food;
    if (h > FULL_HUNGER) h = FULL_HUNGER;
    if (!Fits(h)) return false;
    hunger = static_cast<int32_t>(h);
    foodSaturation = std::min(hunger, std::max(saturation, foodSaturation));
    return true;
}

bool Entity::SetGameMode(int32_t mode, bool keepCommandMode)
{
    if (!IsServerSide() || mode < 0 || mode > 2) return false;
    if (keepCommandMode && gameMode == 1) {
        commandGameMode = 1;
        gameMode = mode;
    } else {
        gameMode = mode;
        commandGameMode = mode;
    }
    return true;
}

void Entity::WearArmour(int32_t damage)
{
    if (damage <= 0) return;
    struct Piece {
        int cell;
        const char* type;
        int32_t wear;
    };
    const Piece pieces[] = {{0, "HELMET", static_cast<int32_t>(damage * 0.125)},
                            {1, "CHESTPLATE", damage / 7},
                            {2, "LEGGINGS", static_cast<int32_t>(damage * 0.125)}};
    for (const Piece& piece : pieces) {
        // A wear of nothing leaves the piece alone, also one whose durability is already spent.
        if (piece.wear <= 0) continue;
        Slot* slot = equipmentInventory->GetSlotRaw(piece.cell);
        ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
        if (stack == nullptr || stack->GetItem().toolType != piece.type) continue;
        if (LoseDurable(*stack, piece.wear * 0.125)) slot->ClearStack();
    }
}

} // namespace PlayerNS
