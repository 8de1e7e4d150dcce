// Throwing the held item (server-bound 25), on the server.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playerserver.h"

namespace PlayerNS {

namespace {

constexpr int32_t THROWING_HOT_BAR_SLOTS = 10;
// A returning item locks throwing for its coldTime in 16-tick steps; data may give any number.
constexpr int32_t MAX_RETURN_LOCK_TICKS = 16 * 3600;

} // namespace

bool PlayerServer::ThrowHeldItem(Entity& player, int32_t slot, double angle)
{
    if (slot < 0 || slot >= THROWING_HOT_BAR_SLOTS) return false;
    Slot* cell = player.backpackInventory->FindSlot(slot);
    if (cell == nullptr) return false;
    // A refusal sends the cell back as it is, so a client's guess is undone.
    const auto refuse = [cell] {
        cell->SetReplaced(true);
        return false;
    };
    if (m_throws == nullptr || g_itemRegistry == nullptr || !std::isfinite(angle)) return refuse();
    if (slot != player.heldSlot || player.dying || player.isSpawning || player.throwColdTime > 0) return refuse();
    const ItemStack* stack = cell->GetStackRaw();
    if (stack == nullptr) return refuse();
    const Item& item = stack->GetItem();
    const ItemTypeData& row = g_itemRegistry->Row(item.id);
    if (!row.dropable || item.projectileID < 1) return refuse();
    if (row.attachThrowable && player.throwableOut) return refuse();
    const BaseAttack attack{item.damage, item.knockBack, item.crit};
    const double cx = player.x + player.width / 2, cy = player.y + player.height / 2;
    // A returning item flies out for its cool-down before it turns back.
    const int32_t outTicks = row.attachThrowable ? std::min(std::max(item.coldTime, 1), MAX_RETURN_LOCK_TICKS / 16) : 0;
    if (!m_throws->MakeThrow(item.projectileID, attack, player, outTicks, cx, cy, std::cos(angle) * item.speed,
                             std::sin(angle) * item.speed))
        return refuse();
    player.throwColdTime = std::max(item.coldTime, THROW_COOLDOWN_TICKS);
    if (row.attachThrowable) {
        // It comes back: the item stays, and no second one leaves while it is out.
        player.throwableOut = 1;
        player.throwableCooldown = outTicks * 16;
    } else {
        cell->DecrStackSize(1);
    }
    cell->SetReplaced(true);
    return true;
}

} // namespace PlayerNS
