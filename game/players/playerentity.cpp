/*
 * Resets, copies and counts what a player holds. Reset rebuilds the state in layers: base record,
 * plain fields, inventories, then box and control flag, with the sent state stored last. Copying a
 * player's inventories clones the stacks into slots the target already owns, so two copies never
 * share an item.
 */
#include "players/playerentity.h"

namespace PlayerNS {

void Entity::ResetMovementProperties()
{
    // The same values as the fields' initialisers.
    defaultMaxSpeed = 3.0;
    speedRate = 1.0;
    defaultJumpTime = 19;
    jumpRate = 1.0;
    defaultJumpSpeed = 5.3;
    jumpSpeedRate = 1.0;
    defaultFallSpeed = 12.0;
    fallSpeedRate = 1.0;
    digSpeedRate = 1.0;
}

void Entity::Reset()
{
    EntityNS::Active::Reset();
    // Assigns just the EntityFields part of the player, so a new field there is reset by its
    // initialiser without being listed here.
    static_cast<EntityFields&>(*this) = EntityFields();
    Inventories::Empty();
    width = WIDTH;
    height = HEIGHT;
    SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
    // A fresh player has nothing to send until something changes.
    StoreSentState(*this);
}

namespace {

// The slot counts are matched first so each index exists in the target. An empty source slot
// clears its counterpart.
void CopyInventory(Inventory& target, const Inventory& source)
{
    target.SetSlotCount(source.GetSlotCount());
    for (int i = 0; i < source.GetSlotCount(); ++i) {
        const std::shared_ptr<ItemStack> stack = source.GetSlot(i)->GetStack();
        target.GetSlot(i)->SetStackDirect(stack ? stack->Clone() : nullptr);
    }
}

void EmptyInventory(Inventory& inventory, int size)
{
    inventory.SetSlotCount(size);
    for (int i = 0; i < size; ++i) inventory.GetSlot(i)->ClearStack();
}

} // namespace

// The members' initialisers have already made five fresh inventories when this body runs; the
// assignment only fills them.
Inventories::Inventories(const Inventories& other) { *this = other; }

Inventories& Inventories::operator=(const Inventories& other)
{
    if (this != &other) {
        CopyInventory(*mouseInventory, *other.mouseInventory);
        CopyInventory(*backpackInventory, *other.backpackInventory);
        CopyInventory(*equipmentInventory, *other.equipmentInventory);
        CopyInventory(*enderInventory, *other.enderInventory);
        CopyInventory(*trashInventory, *other.trashInventory);
    }
    return *this;
}

void Inventories::Empty()
{
    EmptyInventory(*mouseInventory, MOUSE_SLOTS);
    EmptyInventory(*backpackInventory, BACKPACK_SLOTS);
    EmptyInventory(*equipmentInventory, EQUIPMENT_SLOTS);
    EmptyInventory(*enderInventory, ENDER_SLOTS);
    EmptyInventory(*trashInventory, TRASH_SLOTS);
}

int64_t Inventories::CountItems(int itemId) const
{
    return mouseInventory->CountItems(itemId) + backpackInventory->CountItems(itemId) +
           equipmentInventory->CountItems(itemId) + enderInventory->CountItems(itemId) +
           trashInventory->CountItems(itemId);
}

} // namespace PlayerNS
