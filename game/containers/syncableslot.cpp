/*
 * Wraps item slots as watcher values, singly, for a whole inventory, or for a container that also
 * records where each slot came from.
 */
#include "containers/syncableslot.h"

#include <stdexcept>

#include "containers/basecontainer.h"
#include "containers/datawatcher.h"
#include "items/inventory.h"

int32_t DataWatcher::AddSlot(std::shared_ptr<Slot> slot, int32_t syncMode, uint8_t keepFlag)
{
    if (!slot) throw std::invalid_argument("DataWatcher::AddSlot: no slot");
    return Add(std::make_shared<SyncableSlot>(std::move(slot)), syncMode, keepFlag);
}

int32_t DataWatcher::AddInventory(const Inventory& inventory)
{
    // Taken before the loop, while the count is still the old one: with 3 values present the first
    // slot becomes number 4.
    const int32_t first = Count() + 1;
    for (int i = 0; i < inventory.GetSlotCount(); ++i) AddSlot(inventory.GetSlot(i), 0, 0);
    return inventory.GetSlotCount() > 0 ? first : 0;
}

int32_t BaseContainer::AddSlotToContainer(const std::shared_ptr<Inventory>& inventory, int32_t slotIndex, bool ownedByGui)
{
    if (!inventory) throw std::invalid_argument("AddSlotToContainer: no inventory");
    // This lookup comes before both appends, so a bad index leaves the watcher and m_hookSlots
    // unchanged.
    std::shared_ptr<Slot> slot = inventory->GetSlot(slotIndex); // throws outside the inventory
    dataWatcher.Add(std::make_shared<SyncableSlot>(std::move(slot)), 2, ownedByGui ? 0 : 1);
    m_hookSlots.push_back({inventory, slotIndex, ownedByGui});
    return GetSlotCount() - 1;
}

std::shared_ptr<Slot> BaseContainer::GetSlot(int32_t index) const
{
    if (index < 0 || index >= GetSlotCount()) return nullptr;
    const HookSlot& h = m_hookSlots[static_cast<size_t>(index)];
    // The slot is found through its inventory on every call, not taken from the watcher's wrapper.
    Slot* found = h.inventory ? h.inventory->FindSlot(h.slotIndex) : nullptr;
    return found ? found->shared_from_this() : nullptr;
}

