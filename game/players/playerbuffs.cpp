/*
 * Clears a player's buffs, wholly or all but the health cold, and decides whether the item in a
 * backpack slot may be eaten now.
 */
#include "buffs/buffregistry.h"
#include "items/inventory.h"
#include "items/itemstack.h"
#include "players/playerentity.h"

namespace PlayerNS {

void Entity::RemoveAllBuff() { buffs.RemoveBuff(IsServerSide(), BuffList::REMOVE_ALL); }

void Entity::RemoveAllBuffExceptHealthCold() { buffs.RemoveBuff(IsServerSide(), BuffList::REMOVE_ALL_BUT_HEALTH_COLD); }

bool Entity::CanEatHeldItem(int32_t slot) const
{
    if (slot < 0 || slot >= backpackInventory->GetSlotCount()) return false;
    const Slot* cell = backpackInventory->FindSlot(slot);
    const ItemStack* stack = cell ? cell->GetStackRaw() : nullptr;
    if (stack == nullptr || stack->GetItemPtr() == nullptr) return false;
    const Item& item = stack->GetItem();
    // Milk is accepted before the eatable flag and the health cold are looked at.
    if (g_wellKnownItems.bucketMilk > 0 && stack->ItemId() == g_wellKnownItems.bucketMilk) return true;
    if (!item.eatable) return false;
    const int32_t cold = g_buffs.healthCold;
    if (cold > 0 && buffs.HasBuff(cold))
        for (const BuffNS::Entity& b : item.buffs)
            if (b.id == cold) return false;
    if (item.buffs.Count() > 0 || item.addHealth > 0 || (item.addMagic > 0 && item.addMaxMagic == 0)) return true;
    // Plain food needs hunger below 100: at 100 an item with food 5 is refused, while one with
    // food 0 passes. An item that raises maximum mana is refused once maxMana reaches 1000.
    if (item.addMaxMagic < 1) return hunger < 100 || item.food < 1;
    return maxMana < 1000;
}

} // namespace PlayerNS
