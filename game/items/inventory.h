#pragma once
// Inventory: an ordered list of slots -- the player's inventories, the slots of storage and
// machine windows and any list a script makes -- with slot access, adding a stack, sorting,
// moving everything to another inventory, and the JSON form player files, block entities and Lua
// use.
//
// Stacks are never lost by these operations: a push a slot's listeners refuse leaves the stack
// where it was (or returns it as the remainder), and only equal stacks merge.
#include <cstdint>
#include <memory>
#include <vector>

#include "items/slot.h"
#include "utils/kvarraylist.h"
#include "utils/kvjson.h"

namespace Kelvane {
class FlatJson;
}

class Inventory : public Kelvane::ArrayList<std::shared_ptr<Slot>> {
public:
    // The most slots an inventory read from data may have.
    static constexpr int MAX_SLOTS = 4096;

    // A new inventory of n empty slots (n below 0 gives 0).
    static std::shared_ptr<Inventory> Create(int n);
    // The same, of a size nothing may change: windows, watchers and files count on its slots (the
    // player's inventories).
    static std::shared_ptr<Inventory> CreateFixed(int n);

    // Resizes; kept slots keep their stacks and listeners, new ones are empty. A fixed-size
    // inventory refuses another size (reported and thrown) and keeps its slots.
    void SetSlotCount(int n);
    bool IsFixedSize() const { return m_fixedSize; }
    int GetSlotCount() const { return Count(); }
    // The slot of an index; out of range is reported and thrown
    // ("Inventory cannot get slot from index %d because capacity is %d!").
    const std::shared_ptr<Slot>& GetSlot(int index) const;
    Slot* GetSlotRaw(int index) const { return GetSlot(index).get(); }
    // The slot of an index, or null when it is out of range.
    Slot* FindSlot(int index) const;

    // Places the offered stack (which is never changed): merges into equal stacks below their
    // maximum, then pushes what is left into empty slots, one full stack each. Returns the
    // remainder, null when everything was placed.
    std::shared_ptr<ItemStack> AddItemStack(const std::shared_ptr<ItemStack>& stack);
    // True when some slot is empty or some stack would take part of the offered one.
    bool CanAddItemStack(const std::shared_ptr<ItemStack>& stack) const;
    // Orders slots start .. start+count-1 (empty first, then by group, item id and count), then
    // merges equal stacks and packs every stack to the front. A slot that refuses a stack keeps
    // its own; no stack is dropped.
    void Sort(int start, int count);
    void SortAll() { Sort(0, GetSlotCount()); }
    // Moves the stacks of a range into a range of target (merging into equal stacks, then, unless
    // mergeOnly, into empty slots). Bad ranges and overlapping ranges of one inventory do nothing;
    // a refused push leaves the stack in its source slot.
    void QuickPushAllTo(int start, int count, Inventory& target, int targetStart, int targetCount, bool mergeOnly);

    // Every item counted by id (for checks that nothing was made or lost).
    int64_t CountItems(int itemId) const;

    // ---- JSON -----------------------------------------------------------------------------------
    // One value per slot: the stack's JSON or null.
    std::vector<Kelvane::Json> SerializeSlots() const;
    // {"slotCount": n, "stacks": [{"index": i, "stack": {...}}, ...]} of the non-null values.
    static Kelvane::Json WriteJson(std::vector<Kelvane::Json> values);
    Kelvane::Json ToJson() const { return WriteJson(SerializeSlots()); }
    // The per-slot list of the form. "slotCount" within 0 .. MAX_SLOTS (a larger one throws
    // std::runtime_error); an index outside the list throws std::out_of_range.
    static std::vector<Kelvane::Json> ReadJson(const Kelvane::Json& json);
    // Resizes to the list and fills every slot from it (no listener refuses a read). A stack that
    // fails to read empties its slot, is logged and the rest is read.
    void DeserializeSlots(const std::vector<Kelvane::Json>& values);
    void ReadFromJson(const Kelvane::Json& json) { DeserializeSlots(ReadJson(json)); }
    static std::shared_ptr<Inventory> CreateFromJson(const Kelvane::Json& json);
    // Saved data into an inventory of fixed size (the player's): the size stays; entries outside
    // it, stacks that fail to read and items of removed mods are skipped and logged. Returns the
    // number of entries skipped. Malformed JSON (not an object) reads as an empty inventory.
    int ReadSavedJson(const Kelvane::Json& json, const char* what);
    // ---- the JSON form in a flat document (inventoryflat.cpp) -----------------------------------
    // Writes the records FlatJson::Encode(ToJson()) writes, without building the tree.
    void EncodeFlat(Kelvane::FlatJson& codec) const;
    // ReadSavedJson of the value at the codec's read position (nesting depth depth), read from
    // the flat document as it stands; the codec reads past the value.
    int ReadSavedFlat(Kelvane::FlatJson& codec, int depth, const char* what);

private:
    bool m_fixedSize = false;
};

// The Lua handle of an inventory: one shared pointer, possibly empty (operations then throw
// Kelvane::Exception "InventoryPtr is empty").
struct InventoryPtr {
    std::shared_ptr<Inventory> inventory;

    InventoryPtr() = default;
    InventoryPtr(std::shared_ptr<Inventory> i) : inventory(std::move(i)) {}
    bool IsEmpty() const { return inventory == nullptr; }
    Inventory& Get() const;
};
