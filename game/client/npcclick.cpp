/*
 * Turns a click with a held item into at most one packet. The held stack is checked first, then
 * the live NPCs are walked for the first one that is alive, under the pointer, within reach and
 * has a use for the item.
 */
#include "client/npcclick.h"

#include <algorithm>
#include <cmath>

#include "items/inventory.h"
#include "items/itemstack.h"
#include "net/serverboundwriter.h"
#include "npcs/npcitemuse.h"
#include "npcs/npcmanager.h"
#include "npcs/npcserver.h"
#include "players/playerentity.h"

bool RequestUseItemOnNpc(PlayerNS::Entity& local, NpcNS::Npc& npcs, double pointerX, double pointerY,
                         ServerBoundPacketWriter& writer)
{
    if (local.dying || !std::isfinite(pointerX) || !std::isfinite(pointerY)) return false;
    const int32_t cell = local.heldSlot;
    if (cell < 0 || cell > 9) return false;
    const Slot* slot = local.backpackInventory->FindSlot(cell);
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    if (stack == nullptr || stack->GetStackSize() <= 0) return false;
    const double px = local.x + local.width / 2, py = local.y + local.height / 2;
    NpcNS::Entity* chosen = nullptr;
    int32_t kind = NpcNS::USE_NOTHING;
    npcs.ForEachLive([&](NpcNS::Entity& npc) {
        // The walk goes on after a match, so this test keeps the first one.
        if (chosen != nullptr || npc.health < 1) return;
        if (pointerX < npc.x || pointerX >= npc.x + npc.width || pointerY < npc.y || pointerY >= npc.y + npc.height) return;
        // The server measures the same reach: from the player's centre to the nearest point of the box.
        const double nx = std::clamp(px, npc.x, npc.x + npc.width), ny = std::clamp(py, npc.y, npc.y + npc.height);
        if (!(std::hypot(px - nx, py - ny) <= NpcNS::NpcServer::USE_REACH)) return;
        const int32_t k = NpcNS::ItemUseKindFor(&stack->GetItem(), npc.id);
        // An NPC with no use for the item is passed over, so another overlapping it can still be
        // chosen.
        if (k == NpcNS::USE_NOTHING) return;
        chosen = &npc;
        kind = k;
    });
    if (chosen == nullptr) return false;
    // The server names NPCs by its own ids: a client copy carries it as serverID.
    const int32_t id = chosen->serverID != 0 ? chosen->serverID : chosen->entityID;
    return writer.WriteUseItemOnNpcPacket(cell, id, kind);
}
