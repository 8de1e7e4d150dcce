#pragma once
// CellRef: a reference to one item cell of either model -- a stack Slot (the player's inventories,
// script inventories) or a legacy SPIE (block entities) -- so that the item windows and the
// legacy slot operations run on both. Moving items between a Slot cell and a SPIE cell converts
// between the models (items/legacyslot.h); counts, durability, enchantments and carried chest
// contents travel, nothing is made or lost.
//
// A CellRef does not own a SPIE: the array holding it must outlive the reference. A Slot is held
// by a shared pointer.
#include <cstdint>
#include <memory>
#include <vector>

#include "items/itemstack.h"
#include "items/legacyslot.h"
#include "items/slot.h"

class CellRef {
public:
    CellRef() = default;
    CellRef(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}
    CellRef(SPIE* spie) : m_spie(spie) {}

    // Whether it names a cell at all.
    bool IsValid() const { return m_slot != nullptr || m_spie != nullptr; }
    bool IsSlot() const { return m_slot != nullptr; }
    bool IsLegacy() const { return m_spie != nullptr; }
    Slot* GetSlot() const { return m_slot.get(); }
    const std::shared_ptr<Slot>& GetSlotPtr() const { return m_slot; }
    SPIE* GetSPIE() const { return m_spie; }
    bool operator==(const CellRef& o) const { return m_slot == o.m_slot && m_spie == o.m_spie; }
    bool operator!=(const CellRef& o) const { return !(*this == o); }

    // ---- reading (an invalid reference reads as an empty cell) ------------------------------------
    bool IsEmpty() const;
    int32_t ItemId() const;
    int32_t Count() const;
    // The item's maximum per cell, at least 1; 0 for an empty cell.
    int32_t Max() const;
    // The held item as a stack: a Slot's own stack, a new stack converted from a SPIE. Null when
    // empty.
    std::shared_ptr<ItemStack> GetStack() const;
    // Same item and data (counts aside), as merging requires; symmetric. Empty cells are never
    // alike.
    static bool IsAlike(const CellRef& a, const CellRef& b);
    // Whether the stack could merge here: the same item and data (counts aside).
    bool IsAlike(const ItemStack& stack) const;

    // ---- writing ------------------------------------------------------------------------------------
    // Puts a stack (null empties) into the cell: a Slot asks its can-push listeners (false when
    // they refuse: nothing changes), a SPIE takes a converted copy. The stack object itself goes
    // into a Slot.
    bool PutStack(const std::shared_ptr<ItemStack>& stack);
    // Takes n items off as a stack (all of them for n above the count), null when empty or n < 1.
    std::shared_ptr<ItemStack> TakeStack(int n);
    // Marks the cell changed for the synchronisation.
    void MarkChanged();

    // ---- the legacy slot operations over either kind -------------------------------------------------
    static void Clear(CellRef cell);
    static void Create(CellRef cell, int id, int count);
    // A deep copy of other's item (other unchanged); false when a Slot refused it.
    static bool Replace(CellRef cell, const CellRef& other);
    // Exchanges the two cells' items; false (nothing changed) when a Slot refused.
    static bool Swap(CellRef a, CellRef b);
    static void DecrCount(CellRef cell, int n);
    static bool RemoveOne(CellRef cell);
    static int32_t SetCount(CellRef cell, int n);
    // Items moved from cell onto target (same item and data only, at most target's room).
    static int32_t MoveTo(CellRef cell, CellRef target);
    // Items moved from cell into the cells (merging into alike items, then the first empty cell
    // that takes it).
    static int32_t QuickMoveTo(CellRef cell, const std::vector<CellRef>& cells);
    // Sorts the cells (higher group, higher id, higher count first, empty last) and merges alike
    // items. Cells that refuse a stack keep their own; nothing is lost.
    static void SortAndMerge(const std::vector<CellRef>& cells);

    // Every item of an id in the cells (for checks that nothing was made or lost).
    static int64_t CountItems(const std::vector<CellRef>& cells, int itemId);

private:
    std::shared_ptr<Slot> m_slot;
    SPIE* m_spie = nullptr;
};

// The cells of an inventory's slots start .. start+count-1 (clamped to the inventory).
class Inventory;
std::vector<CellRef> CellsOf(const Inventory& inventory, int start, int count);
std::vector<CellRef> CellsOf(const Inventory& inventory);
// The cells of a legacy array.
std::vector<CellRef> CellsOf(SPIE* slots, int length);
