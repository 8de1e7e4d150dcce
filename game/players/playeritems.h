#pragma once
// The player's items as whole sets: clearing them with the starter kit a new player gets, and the
// legacy wire forms of the player's cells. The stack inventories of the player entity are the
// only store of its items; the packets that carry the player's cells in the older slot form
// (client-bound 5's backpack and equipment arrays, client-bound 14's single cell) are written from
// those stacks and read back into them.
#include <array>
#include <cstdint>
#include <memory>

#include "items/itemstack.h"
#include "utils/kvbytestream.h"

class Inventory;

namespace PlayerNS {

class Entity;

// Empties the 50 backpack cells and the 24 equipment cells, and the 30 ender cells when
// clearEnder; with giveStarterKit, one "grass_sword", "grass_axe" and "grass_pickaxe" go into
// backpack cells 0, 1 and 2 (an item the loaded mods lack is left out, logged). Every cell
// touched counts as changed.
void ClearItemSlots(Entity& player, bool giveStarterKit, bool clearEnder);

// The inventory notifications of a tick: counts the items of the backpack, the equipment, the
// cursor and the trash (not the personal storage); runs "OnInventoryItemAdded" (item id, added)
// for every id whose total rose, "OnInventoryItemRemoved" (item id, removed) for every id whose
// total fell, in item id order, and then, when either ran, "OnInventoryChanged" once, keeping the
// new totals. Nothing is counted while no script of the player's side listens.
void NotifyItemCounts(Entity& player);

// The kinds of client-bound 14.
enum PlayerItemKind : int32_t { ITEM_KIND_BACKPACK = 0, ITEM_KIND_EQUIPMENT = 1, ITEM_KIND_ENDER = 2, ITEM_KIND_TRASH = 3 };
// Kinds 0-3 name the player's inventories in client-bound 14.
inline bool IsPlayerItemKind(int32_t kind) { return kind >= 0 && kind <= 3; }
// The player's inventory of a client-bound 14 kind: 0 backpack, 1 equipment, 2 ender, 3 trash;
// null for any other kind.
Inventory* PlayerInventoryOfKind(Entity& player, int32_t kind);
const Inventory* PlayerInventoryOfKind(const Entity& player, int32_t kind);

// ---- the legacy slot-array form over stacks ---------------------------------------------------------
// int32 n, the number of filled cells, then for each in index order: int32 index, varint item id,
// the legacy entity form.
void WriteStacksAsLegacySlots(Kelvane::ByteStream& stream, const std::shared_ptr<ItemStack>* stacks, int length);
// Reads that form into length stacks (all emptied first). n is checked against length and the
// bytes present; an entry whose index lies outside the array is read past and dropped. Throws
// std::overflow_error when the body ends early and std::runtime_error for a bad count.
void ReadLegacySlotsAsStacks(Kelvane::ByteStream& stream, std::shared_ptr<ItemStack>* stacks, int length);

// 14 PlayerItemSlot: varint entityID; varint kind; varint slot; the cell in the legacy single-slot
// form (varint item id, 0 empty, then the entity form).
struct PlayerItemSlot {
    int32_t entityID = 0;
    int32_t kind = 0;
    int32_t slot = 0;
    std::shared_ptr<ItemStack> stack;
};
void WritePlayerItemSlot(Kelvane::ByteStream& stream, int32_t entityID, int32_t kind, int32_t slot,
                         const ItemStack* stack);
// A kind above 3 (or below 0) reads nothing more; its stack is null and applying it changes
// nothing.
PlayerItemSlot ReadPlayerItemSlot(Kelvane::ByteStream& stream);
// Puts the cell into the player's inventory: false (nothing changed) for a kind or slot out of
// range. The trash has one cell whatever slot number comes.
bool ApplyPlayerItemSlot(Entity& player, const PlayerItemSlot& packet);

} // namespace PlayerNS
