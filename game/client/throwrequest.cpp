/*
 * Decides whether the held hot-bar item may be thrown and sends the request, keeping a local
 * cool-down between sends.
 */
#include "client/throwrequest.h"

#include <algorithm>
#include <cmath>

#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "net/serverboundwriter.h"
#include "players/playerentity.h"
#include "players/playerserver.h"

bool CanThrowHeldItem(const PlayerNS::Entity& local)
{
    const int32_t cell = local.heldSlot;
    // The cell range and the registry are checked before the slot lookup and Row use them.
    if (local.dying || cell < 0 || cell >= PlayerNS::Inventories::HOT_BAR_SLOTS || !g_itemRegistry) return false;
    const Slot* slot = local.backpackInventory->FindSlot(cell);
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    if (!stack) return false;
    const Item& item = stack->GetItem();
    const ItemTypeData& row = g_itemRegistry->Row(item.id);
    return row.dropable && item.projectileID > 0 && !(row.attachThrowable && local.throwableOut);
}

bool RequestThrowHeldItem(PlayerNS::Entity& local, ServerBoundPacketWriter& writer)
{
    if (local.throwColdTime > 0 || !CanThrowHeldItem(local)) return false;
    // An aim that is NaN or infinite is sent as 0.
    const float angle = std::isfinite(local.mouseAngle) ? local.mouseAngle : 0.0f;
    const Slot* slot = local.backpackInventory->FindSlot(local.heldSlot);
    // Slot and stack need no null test here, because CanThrowHeldItem has just found both. The
    // longer of the two cool-downs counts.
    const int32_t cold = std::max(slot->GetStackRaw()->GetItem().coldTime, PlayerNS::PlayerServer::THROW_COOLDOWN_TICKS);
    if (!writer.WriteShootHeldItemPacket(local.heldSlot, angle)) return false;
    // Set only after a successful write, so a failed one can be tried again at once.
    local.throwColdTime = cold;
    return true;
}
