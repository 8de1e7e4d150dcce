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

// What the next level costs.
int64_t LevelCost(int64_t level) { return level * 2 + 7; }

} // namespace

bool Entity::InsideAddExp(int32_t amount)
{
    int64_t rest = static_cast<int64_t>(remainExp) + amount;
    int64_t level = expLevel;
    // A level at or below -4 would cost nothing and the loop would never end: such a level (a
    // script's doing) only takes the rest.
    if (LevelCost(level) > 0) {
        while (rest >= LevelCost(level)) {
            rest -= LevelCost(level);
            ++level;
        }
    }
    if (!Fits(rest) || !Fits(level)) return false;
    remainExp = static_cast<int32_t>(rest);
    expLevel = static_cast<int32_t>(level);
    return true;
}

bool Entity::RemoveExpLevel(int32_t levels)
{
    if (levels < 0 || expLevel < levels) return false;
    const int64_t oldCost = LevelCost(expLevel);
    const int32_t level = expLevel - levels;
    const int64_t newCost = LevelCost(level);
    // Single precision, as the level's share of its threshold was always counted.
    float scaled = oldCost > 0 ? static_cast<float>(remainExp) / static_cast<float>(oldCost) * static_cast<float>(newCost)
                               : static_cast<float>(remainExp);
    int64_t rest = std::isfinite(scaled) && std::fabs(scaled) < 2147483520.0f ? static_cast<int64_t>(scaled) : 0;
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
    if (h > 100) h = 100;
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
