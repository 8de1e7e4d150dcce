// A bucket used on a unit (server-bound 31 with a bucket held): a full bucket pours its liquid, an
// empty one scoops the unit's liquid up.
#include <cstdint>
#include <memory>

#include "blockactions/actionserver.h"
#include "blockactions/dropcreator.h"
#include "world/liquidregistry.h"
#include "effects/soundnames.h"
#include "items/buckets.h"
#include "items/cellref.h"
#include "items/inventory.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playerentity.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace BlockNS {

namespace {

// The held bucket becomes the other one. A single bucket is replaced where it is; from a stack of
// several one is taken and the other goes into the backpack, or to the ground beside the player
// when the backpack has no room: nothing is made or lost.
void ExchangeBucket(PlayerNS::Entity& player, Slot& held, int32_t otherId, DropCreator* drops)
{
    const Item* other = g_itemRegistry ? g_itemRegistry->GetItemByID(otherId) : nullptr;
    if (!other) return;
    std::shared_ptr<ItemStack> made = ItemStack::Create(other, 1);
    if (held.GetStackRaw()->GetStackSize() <= 1) {
        held.SetStackDirect(made);
        return;
    }
    held.DecrStackSize(1);
    held.SetReplaced(true);
    std::shared_ptr<Slot> carrier = Slot::Create();
    carrier->SetStackDirect(made);
    CellRef::QuickMoveTo(CellRef(carrier), CellsOf(*player.backpackInventory));
    if (!carrier->IsEmpty() && drops)
        drops->CreateDrop(ItemStackPtr(carrier->GetStack()), player.x + player.width / 2, player.y + player.height / 2, 0.0,
                          0.0, 0);
}

} // namespace

bool ActionServer::UseBucket(PlayerNS::Entity& player, int32_t cell, int x, int y)
{
    Slot* held = cell >= 0 && cell < HOT_BAR_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    const ItemStack* stack = held ? held->GetStackRaw() : nullptr;
    WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    const ItemRegistry* items = g_itemRegistry;
    const bool usable = items && stack && stack->GetStackSize() > 0 && cell == player.heldSlot && !player.dying &&
                        !player.isSpawning && u && WithinReach(player, x, y);
    const int32_t itemId = stack ? stack->ItemId() : 0;
    const int32_t poured = usable ? Buckets::LiquidOf(*items, itemId) : 0;
    int32_t exchanged = 0;
    if (poured > 0) {
        // Into open space, or onto the same liquid that does not fill its unit yet.
        const bool known = g_liquidRegistry && poured <= g_liquidRegistry->Count();
        const bool room = !Map().IsSolidFront(*u) && (!u->HasLiquid() || (u->LiquidID() == static_cast<uint32_t>(poured) &&
                                                                        u->LiquidAmount() < WorldNS::MAX_LIQUID_AMOUNT));
        if (known && room && g_wellKnownItems.bucketEmpty > 0) {
            Map().Chunks().SetLiquidAt(x, y, poured, WorldNS::MAX_LIQUID_AMOUNT);
            exchanged = g_wellKnownItems.bucketEmpty;
        }
    } else if (usable && Buckets::IsEmptyBucket(itemId) && u->HasLiquid() && u->LiquidAmount() >= static_cast<uint32_t>(Buckets::SCOOP_AMOUNT)) {
        const int32_t full = Buckets::BucketOf(*items, static_cast<int32_t>(u->LiquidID()));
        if (full > 0) {
            Map().Chunks().RemoveLiquidAt(x, y);
            exchanged = full;
        }
    }
    if (exchanged == 0) {
        if (u) Map().Chunks().MarkUnitChanged(x, y);
        ResendCell(player, cell);
        return false;
    }
    Map().Chunks().MarkUnitChanged(x, y);
    // The liquid around flows in (or out) from here.
    WakeLiquid(x, y);
    WakeLiquid(x - 1, y);
    WakeLiquid(x + 1, y);
    WakeLiquid(x, y - 1);
    WakeLiquid(x, y + 1);
    // A creative player's bucket stays as it was.
    if (player.gameMode != GAME_MODE_CREATIVE) ExchangeBucket(player, *held, exchanged, m_services.drops);
    ResendCell(player, cell);
    PlaySoundAt(x, y, g_sounds.splash, 0);
    return true;
}

bool ActionServer::UseHeldTool(PlayerNS::Entity& player, int32_t cell, int x, int y)
{
    const Slot* slot = cell >= 0 && cell < HOT_BAR_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    if (stack && g_itemRegistry && Buckets::IsBucket(*g_itemRegistry, stack->ItemId())) return UseBucket(player, cell, x, y);
    return UseAxeOnFront(player, cell, x, y);
}

} // namespace BlockNS
