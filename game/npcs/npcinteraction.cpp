/*
 * Carries out a player's use of a held item on an NPC: milking, filling a bowl with stew, or
 * shearing. InteractWithNpc checks the slot, player, NPC, reach and item in that order before
 * anything changes, then swaps the item or shears the sheep and plays the sound. The ids it
 * compares with are handed in, and 0 stands for an unbound one, so the matching code rules out 0.
 * Once the slot is known, both success and refusal mark it replaced.
 */
#include "npcs/npcinteraction.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "content/gamerandom.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/durablerandom.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcbuiltins.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "players/playerserver.h"
#include "utils/kvlog.h"

namespace NpcNS {

namespace {

constexpr int32_t HOT_BAR_SLOTS = 10;

// The distance from a point to the nearest point of a box.
double DistanceToBox(double px, double py, double x, double y, double w, double h)
{
    // At most one of the outer terms is positive: a point at 5 beside a box from 10 to 30 gives 5,
    // and a point within the box's span gives 0.
    const double dx = std::max({x - px, 0.0, px - (x + w)});
    const double dy = std::max({y - py, 0.0, py - (y + h)});
    return std::hypot(dx, dy);
}

bool IsCow(const InteractionIds& ids, int32_t type)
{
    // The zero test keeps a type of 0 from matching an id that was left unbound.
    return type != 0 && (type == ids.cow || type == ids.brownMushroomCow || type == ids.redMushroomCow);
}

bool IsMushroomCow(const InteractionIds& ids, int32_t type)
{
    return type != 0 && (type == ids.brownMushroomCow || type == ids.redMushroomCow);
}

// One item of the slot for one of `gift`: the held item leaves, the gift goes to the backpack.
void Exchange(PlayerNS::PlayerServer& players, PlayerNS::Entity& player, Slot& slot, int32_t gift)
{
    slot.DecrStackSize(1);
    slot.SetReplaced(true);
    players.AddBackpack(player, gift, 1);
}

void PlayAtNpc(PlayerNS::PlayerServer& players, const Entity& npc, int32_t sound, bool group)
{
    SoundSender* sounds = players.Sounds();
    if (sounds == nullptr) return;
    if (group)
        sounds->AddFromGroup(sound, npc.GetCenterTileX(), npc.GetCenterTileY());
    else
        sounds->Add(sound, npc.GetCenterTileX(), npc.GetCenterTileY(), false);
}

// Marks the sheep, drops its wool and wears the shears. The caller must have checked that the slot
// holds shears and that the sheep still has its wool, as neither is tested again here.
bool Shear(PlayerNS::PlayerServer& players, Entity& sheep, Slot& slot, const InteractionIds& ids)
{
    const double cx = sheep.x + sheep.width / 2, cy = sheep.y + sheep.height / 2;
    sheep.tag |= SHEEP_SHEARED;
    // Gives 16 to 31 wool, before the limit of the stack size.
    const int32_t count = 16 + NextRandom(16);
    const double sx = GameRandomDraw() / 65536.0 * 6 - 3;
    const double sy = GameRandomDraw() / 65536.0 - 4;
    // The mask takes the sheared bit, set just above, back out: tag 3 has become 0x13 and still
    // gives colour 3.
    const int32_t woolId = ids.wool[static_cast<size_t>(sheep.tag & SHEEP_COLOUR_MASK)];
    const Item* wool = g_itemRegistry ? g_itemRegistry->GetItemByID(woolId) : nullptr;
    PlayerNS::WorldLinks* links = players.GetWorldLinks();
    if (wool != nullptr && links != nullptr) {
        // One drop, never above the item's stack size.
        std::shared_ptr<ItemStack> stack = ItemStack::Create(wool, 1);
        stack->SetStackSize(count);
        links->CreateDrop(stack, cx, cy, sx, sy, 0);
    } else if (wool == nullptr) {
        // The sheep stays sheared and the shears still wear when no wool item exists.
        Kelvane::Log::Warn("A sheared sheep drops nothing: no item is the wool of colour %d.", sheep.tag & SHEEP_COLOUR_MASK);
    }
    ItemStack* shears = slot.GetStackRaw();
    // A true result means the shears are used up, so the slot is emptied.
    if (LoseDurable(*shears, SHEAR_WEAR)) slot.ClearStack();
    slot.SetReplaced(true);
    return true;
}

} // namespace

InteractionIds InteractionIds::FromWellKnown()
{
    InteractionIds ids;
    ids.cow = g_npcs.cow;
    ids.brownMushroomCow = g_npcs.brownMushroomCow;
    ids.redMushroomCow = g_npcs.redMushroomCow;
    ids.sheep = g_npcs.sheep;
    ids.bucketEmpty = g_wellKnownItems.bucketEmpty;
    ids.bucketMilk = g_wellKnownItems.bucketMilk;
    ids.bowl = g_wellKnownItems.bowl;
    ids.mushroomStew = g_wellKnownItems.mushroomStew;
    for (int colour = 0; colour < 16; ++colour) {
        // Each colour has its own try, so one missing wool item leaves just that entry unset and
        // the others still bind.
        try {
            ids.wool[static_cast<size_t>(colour)] = GetWoolItemID(colour);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("No wool item of colour %d: %s", colour, e.what());
        }
    }
    ids.fillSoundGroup = g_soundGroups.swim;
    ids.shearSound = g_sounds.shear;
    return ids;
}

InteractionResult InteractWithNpc(PlayerNS::PlayerServer& players, Npc& npcs, const InteractionIds& ids,
                                  int32_t playerEntityID, int32_t slotIndex, int32_t npcEntityID, int32_t kind)
{
    // The first three refusals return directly, because there is no slot to send back yet.
    if (slotIndex < 0 || slotIndex >= HOT_BAR_SLOTS) return InteractionResult::BAD_SLOT;
    PlayerNS::Entity* player = players.ResolveLive(playerEntityID);
    if (player == nullptr || player->dying) return InteractionResult::NO_PLAYER;
    Slot* slot = player->backpackInventory ? player->backpackInventory->FindSlot(slotIndex) : nullptr;
    if (slot == nullptr) return InteractionResult::BAD_SLOT;
    // From here on a refusal sends the slot back as it is.
    const auto refuse = [slot](InteractionResult why) {
        slot->SetReplaced(true);
        return why;
    };
    Entity* npc = npcs.GetByEntityID(npcEntityID);
    // An NPC that is killed or inactive counts as absent, even if its id still resolves.
    if (npc == nullptr || npc->HasState(EntityNS::STATE_KILLED) || npc->HasControl(EntityNS::CONTROL_INACTIVE))
        return refuse(InteractionResult::NO_NPC);
    const double px = player->x + player->width / 2, py = player->y + player->height / 2;
    const double reach = DistanceToBox(px, py, npc->x, npc->y, npc->width, npc->height);
    // Measured from the player's centre to the nearest edge of the NPC's box, so a large NPC is
    // not harder to reach. The negated form also refuses a NaN distance.
    if (!(reach <= NPC_INTERACT_REACH)) return refuse(InteractionResult::OUT_OF_REACH);
    ItemStack* held = slot->GetStackRaw();
    if (held == nullptr) return refuse(InteractionResult::EMPTY_SLOT);
    const int32_t item = held->ItemId();
    // A case whose item or NPC does not fit breaks out to the common refusal at the end, with
    // nothing changed.
    switch (kind) {
    case INTERACT_MILK:
        if (item == 0 || item != ids.bucketEmpty || !IsCow(ids, npc->id)) break;
        Exchange(players, *player, *slot, ids.bucketMilk);
        PlayAtNpc(players, *npc, ids.fillSoundGroup, true);
        return InteractionResult::DONE;
    case INTERACT_STEW:
        if (item == 0 || item != ids.bowl || !IsMushroomCow(ids, npc->id)) break;
        Exchange(players, *player, *slot, ids.mushroomStew);
        PlayAtNpc(players, *npc, ids.fillSoundGroup, true);
        return InteractionResult::DONE;
    case INTERACT_SHEAR:
        // The sheared bit refuses a second shearing until something clears it from the tag.
        if (held->GetItem().toolType != "SHEARS" || ids.sheep == 0 || npc->id != ids.sheep ||
            (npc->tag & SHEEP_SHEARED) != 0)
            break;
        Shear(players, *npc, *slot, ids);
        PlayAtNpc(players, *npc, ids.shearSound, false);
        return InteractionResult::DONE;
    default: break;
    }
    return refuse(InteractionResult::REFUSED);
}

} // namespace NpcNS
