#pragma once
// What the item-UI fuzz targets share: a small item table (stackable blocks and materials, a tool,
// a helmet), a stand-in world with block entities behind the block UIs, and counts of every item
// a player and the world hold, with a check that every cell holds 1..max items.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "gamefuzz.h"
#include "itemui/buiworld.h"
#include "itemui/cellforms.h"
#include "items/cellref.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"

namespace ItemUIFuzz {

enum : int { DIRT = 1, STONE, SWORD, APPLE, HELMET, ITEM_COUNT = HELMET };

// Built once per process, as the game's item table is.
inline ItemRegistry& Items()
{
    static ItemRegistry* registry = [] {
        ClearRootRegistries();
        auto* r = new ItemRegistry();
        struct Def {
            const char* name;
            int type, max, durable, toolType;
        };
        const Def defs[] = {{"dirt", BLOCKS, 64, 0, 0}, {"stone", BLOCKS, 64, 0, 0}, {"sword", TOOLS, 1, 100, 3},
                            {"apple", MATERIALS, 10, 0, 0}, {"helmet", TOOLS, 1, 30, 9}};
        r->rows.resize(1);
        for (const Def& d : defs) {
            RootRegistry(ModKind::ITEM).Register(d.name);
            ItemTypeData row;
            row.type = d.type;
            row.max = d.max;
            row.durable = d.durable;
            row.toolType = d.toolType;
            r->rows.push_back(row);
        }
        r->Build();
        return r;
    }();
    return *registry;
}

inline void Put(const CellRef& cell, int id, int count)
{
    CellRef::Create(cell, id, 1);
    CellRef::SetCount(cell, count);
}

class Entity : public BuiBlockEntity {
public:
    Entity(int32_t kind, int32_t n) : m_kind(kind), slots(static_cast<size_t>(n)) {}
    int32_t Kind() const override { return m_kind; }
    SPIE* Slots() override { return slots.data(); }
    int32_t SlotCount() const override { return static_cast<int32_t>(slots.size()); }
    bool IsAlive() const override { return true; }
    void OnContentsChanged() override {}
    void MarkChanged() override {}
    int32_t m_kind;
    std::vector<SPIE> slots;
};

class World : public BuiWorld {
public:
    using Pos = std::pair<int32_t, int32_t>;
    void Place(int32_t x, int32_t y, int32_t kind, int32_t n, int32_t gui)
    {
        entities[{x, y}] = std::make_shared<Entity>(kind, n);
        guis[{x, y}] = gui;
    }
    std::shared_ptr<BuiBlockEntity> FindBlockEntity(int32_t x, int32_t y, int32_t kind) override
    {
        auto it = entities.find({x, y});
        return it != entities.end() && it->second->Kind() == kind ? it->second : nullptr;
    }
    bool IsLoaded(int32_t, int32_t) override { return true; }
    bool ResolveFront(int32_t& x, int32_t& y) override { return guis.count({x, y}) != 0; }
    int32_t AnimationIndex(int32_t, int32_t) override { return 0; }
    int32_t ClickBlock(int32_t x, int32_t y, PlayerNS::Entity&) override
    {
        auto it = guis.find({x, y});
        return it == guis.end() ? 0 : it->second;
    }
    std::map<Pos, std::shared_ptr<Entity>> entities;
    std::map<Pos, int32_t> guis;
};

struct Counts {
    int64_t n[ITEM_COUNT + 1] = {};
};

// Adds a cell's items to the counts; traps on a cell that holds 0, a negative count or more than
// its maximum, or an item outside the table.
inline void CountHeld(Counts& c, int id, int count, int max)
{
    if (id < 1 || id > ITEM_COUNT || count < 1 || count > max) __builtin_trap();
    c.n[id] += count;
}

inline void CountCell(Counts& c, const CellRef& cell)
{
    if (!cell.IsEmpty()) CountHeld(c, cell.ItemId(), cell.Count(), cell.Max());
}

// Counts every cell of the player's five inventories and of the world's block entities, in place
// and reading each held item as a cell reference reads it (a stack's id, size and maximum; a legacy
// entity's id, count and its row's maximum) without taking a share of it: the targets count after
// every packet, and a list of cell references grown from empty each time, then a shared pointer
// copied for each read of each cell, were much of a run.
KV_FUZZ_UNINSTRUMENTED inline Counts CountAll(PlayerNS::Entity& p, World* world)
{
    Counts c;
    for (const auto* inv : {&p.mouseInventory, &p.backpackInventory, &p.equipmentInventory, &p.enderInventory, &p.trashInventory})
        for (int i = 0; i < (*inv)->GetSlotCount(); ++i)
            if (const ItemStack* s = (*inv)->GetSlot(i)->GetStackRaw()) CountHeld(c, s->ItemId(), s->GetStackSize(), s->MaxStackSize());
    if (world)
        for (auto& [pos, e] : world->entities)
            for (int32_t i = 0; i < e->SlotCount(); ++i) {
                const SPIE& slot = e->Slots()[i];
                if (slot.item) CountHeld(c, slot.item->id, slot.item->count, SPIE::Max(slot));
            }
    return c;
}

// The trash's cell before a move: its old stack is the only thing a move may take out of the world
// (when the trash takes a new stack).
struct TrashBefore {
    explicit TrashBefore(const Inventory& trashInventory)
        : slot(trashInventory.GetSlot(0)), stack(slot->GetStackRaw()), id(CellRef(slot).ItemId()),
          count(CellRef(slot).Count())
    {
    }
    std::shared_ptr<Slot> slot;
    const ItemStack* stack;
    int id, count;
};

// Traps when a move made an item, or lost any but the trash's old stack.
inline void CheckMove(const Counts& before, const Counts& after, const TrashBefore& trash)
{
    const bool trashTook = trash.slot->GetStackRaw() != trash.stack;
    for (int id = 1; id <= ITEM_COUNT; ++id) {
        if (after.n[id] > before.n[id]) __builtin_trap();
        if (after.n[id] < before.n[id] && !(trashTook && id == trash.id && before.n[id] - after.n[id] <= trash.count))
            __builtin_trap();
    }
}

} // namespace ItemUIFuzz
