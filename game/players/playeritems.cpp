/*
 * Empties a player's inventories, carries their cells to and from the legacy slot form, and runs
 * script hooks when item totals change. The writer and reader of each form mirror one another
 * field by field, so a change to one must be made to the other. A received cell is first read into
 * a PlayerItemSlot and only then applied, its kind choosing the inventory. The hooks rest on
 * player.itemCounts, the totals stored by the last call that found a difference.
 */
#include "players/playeritems.h"

#include <map>
#include <stdexcept>
#include <string>

#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;

namespace PlayerNS {

namespace {

void EmptyCells(Inventory& inventory)
{
    for (int i = 0; i < inventory.GetSlotCount(); ++i) inventory.GetSlot(i)->SetStackDirect(nullptr);
}

// The smallest legacy slot-array entry: int32 index and a varint id.
constexpr uint64_t MIN_ENTRY_BYTES = 5;

} // namespace

void NotifyItemCounts(Entity& player)
{
    const bool server = player.IsServerSide();
    // Returning here leaves itemCounts as it was, so the first count made once a script listens is
    // compared with those older totals.
    if (!SideDefines(server, Hook::OnInventoryItemAdded) && !SideDefines(server, Hook::OnInventoryItemRemoved) &&
        !SideDefines(server, Hook::OnInventoryChanged))
        return;
    thread_local std::map<int32_t, int64_t> counts;
    // The map outlives the call, so it still holds the previous call's totals, perhaps another
    // player's, until cleared.
    counts.clear();
    // Totals are per item id across all four inventories, so a stack moved from the backpack to
    // the cursor changes no total and runs no hook.
    for (const Inventory* inventory : {player.backpackInventory.get(), player.equipmentInventory.get(),
                                       player.mouseInventory.get(), player.trashInventory.get()})
        for (int i = 0; i < inventory->GetSlotCount(); ++i)
            if (const ItemStack* s = inventory->GetSlotRaw(i)->GetStackRaw()) counts[s->ItemId()] += s->GetStackSize();
    bool ran = false;
    for (const auto& c : counts) {
        const auto old = player.itemCounts.find(c.first);
        const int64_t before = old == player.itemCounts.end() ? 0 : old->second;
        // An id without a stored total counts as 0 before: a rise from 3 to 8 reports 5, a first
        // stack of 8 reports 8.
        if (c.second > before) {
            RunHook(player, Hook::OnInventoryItemAdded, c.first, static_cast<int32_t>(c.second - before));
            ran = true;
        }
    }
    // A second pass over the stored totals is needed because an id that is gone altogether has no
    // entry in counts; 4 falling to none reports 4 removed.
    for (const auto& old : player.itemCounts) {
        const auto now = counts.find(old.first);
        const int64_t after = now == counts.end() ? 0 : now->second;
        if (after < old.second) {
            RunHook(player, Hook::OnInventoryItemRemoved, old.first, static_cast<int32_t>(old.second - after));
            ran = true;
        }
    }
    if (!ran) return;
    // Replaced only after both loops, which compare against the stored totals, and before the last
    // hook runs.
    player.itemCounts = counts;
    RunHook(player, Hook::OnInventoryChanged);
}

// The cursor and trash inventories are left alone. The kit goes in after the clearing, which would
// otherwise wipe it.
void ClearItemSlots(Entity& player, bool giveStarterKit, bool clearEnder)
{
    EmptyCells(*player.backpackInventory);
    EmptyCells(*player.equipmentInventory);
    if (clearEnder) EmptyCells(*player.enderInventory);
    if (!giveStarterKit) return;
    const int32_t kit[] = {g_wellKnownItems.grassSword, g_wellKnownItems.grassAxe, g_wellKnownItems.grassPickaxe};
    const char* const names[] = {"grass_sword", "grass_axe", "grass_pickaxe"};
    for (int i = 0; i < 3; ++i) {
        const Item* item = nullptr;
        if (kit[i] > 0 && g_itemRegistry) {
            const auto it = g_itemRegistry->items.find(kit[i]);
            if (it != g_itemRegistry->items.end()) item = it->second.get();
        }
        if (!item) {
            Kelvane::Log::Warn("The starter kit lacks %s: no loaded mod defines it.", names[i]);
            // The cell stays empty and the later items keep their places: without the axe, the
            // pickaxe still goes into cell 2.
            continue;
        }
        player.backpackInventory->GetSlot(i)->SetStackDirect(ItemStack::Create(item, 1));
    }
}

const Inventory* PlayerInventoryOfKind(const Entity& player, int32_t kind)
{
    switch (kind) {
    case ITEM_KIND_BACKPACK: return player.backpackInventory.get();
    case ITEM_KIND_EQUIPMENT: return player.equipmentInventory.get();
    case ITEM_KIND_ENDER: return player.enderInventory.get();
    case ITEM_KIND_TRASH: return player.trashInventory.get();
    default: return nullptr;
    }
}

Inventory* PlayerInventoryOfKind(Entity& player, int32_t kind)
{
    // The cast only takes off the const added on this line, since the player came in non-const;
    // the switch over kinds thus exists once.
    return const_cast<Inventory*>(PlayerInventoryOfKind(static_cast<const Entity&>(player), kind));
}

void WriteStacksAsLegacySlots(ByteStream& stream, const std::shared_ptr<ItemStack>* stacks, int length)
{
    // Counted in a pass of its own because the count precedes the entries: with cells 0 and 3
    // filled the stream gets 2, then 0 and its stack, then 3 and its stack.
    int32_t filled = 0;
    for (int i = 0; i < length; ++i)
        if (stacks[i]) ++filled;
    stream.WriteInt32(filled);
    for (int i = 0; i < length; ++i) {
        if (!stacks[i]) continue;
        stream.WriteInt32(i);
        WriteStackAsLegacySlot(stream, stacks[i].get());
    }
}

void ReadLegacySlotsAsStacks(ByteStream& stream, std::shared_ptr<ItemStack>* stacks, int length)
{
    for (int i = 0; i < length; ++i) stacks[i].reset();
    const int32_t n = stream.ReadInt32();
    // Ten claimed entries need at least 50 readable bytes, so a count the stream cannot hold fails
    // before the loop starts.
    if (n < 0 || n > length || static_cast<uint64_t>(n) * MIN_ENTRY_BYTES > stream.ReadableCount())
        throw std::runtime_error("a slot array of " + std::to_string(length) + " slots claims " + std::to_string(n) +
                                 " filled slots");
    for (int32_t e = 0; e < n; ++e) {
        const int32_t index = stream.ReadInt32();
        // Read before the index is judged, so that the stream stands at the next entry even when
        // this one is dropped. If an index comes twice, the later stack stays.
        std::shared_ptr<ItemStack> stack = ReadLegacySlotAsStack(stream);
        if (index < 0 || index >= length) {
            Kelvane::Log::Warn("A slot array of %d slots names slot %d; the entry is dropped.", length, index);
            continue;
        }
        stacks[index] = std::move(stack);
    }
}

void WritePlayerItemSlot(ByteStream& stream, int32_t entityID, int32_t kind, int32_t slot, const ItemStack* stack)
{
    stream.WriteVarInt(entityID);
    stream.WriteVarInt(kind);
    stream.WriteVarInt(slot);
    WriteStackAsLegacySlot(stream, stack);
}

PlayerItemSlot ReadPlayerItemSlot(ByteStream& stream)
{
    PlayerItemSlot p;
    p.entityID = stream.ReadIntVarLen();
    p.kind = stream.ReadIntVarLen();
    if (!IsPlayerItemKind(p.kind)) return p;
    p.slot = stream.ReadIntVarLen();
    p.stack = ReadLegacySlotAsStack(stream);
    return p;
}

bool ApplyPlayerItemSlot(Entity& player, const PlayerItemSlot& packet)
{
    Inventory* inventory = PlayerInventoryOfKind(player, packet.kind);
    if (!inventory) return false;
    const int32_t slot = packet.kind == ITEM_KIND_TRASH ? 0 : packet.slot;
    Slot* cell = inventory->FindSlot(slot);
    if (!cell) return false;
    // A null stack is applied like any other and empties the cell.
    cell->SetStackDirect(packet.stack);
    return true;
}

} // namespace PlayerNS
