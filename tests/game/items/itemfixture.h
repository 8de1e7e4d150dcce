#pragma once
// A small item table for item tests: a few items of each type, registered under their names with
// two enchantments, built into item records. One per test; the name roots are emptied again at
// the end.
#include <string>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"

namespace KvTest {

struct TestItems {
    // Item ids, in registration order.
    enum : int { DIRT = 1, STONE, SWORD, CHEST, APPLE, PICK, GEM };
    // Enchantment ids.
    enum : int { SHARP = 1, UNBREAKING = 2 };

    ItemRegistry registry;

    TestItems()
    {
        ClearRootRegistries();
        struct Def {
            const char* name;
            int type, max, durable, group;
        };
        const Def defs[] = {
            {"dirt", BLOCKS, 64, 0, 1},    {"stone", BLOCKS, 64, 0, 1},  {"sword", TOOLS, 1, 100, 2},
            {"chest", CHESTS, 1, 0, 3},    {"apple", MATERIALS, 10, 0, 4}, {"pick", TOOLS, 1, 50, 2},
            {"gem", MATERIALS, 640, 0, 4},
        };
        for (const Def& d : defs) {
            RootRegistry(ModKind::ITEM).Register(d.name);
            ItemTypeData row;
            row.type = d.type;
            row.max = d.max;
            row.durable = d.durable;
            row.group = d.group;
            registry.rows.push_back(row);
        }
        // The pick comes with one sharpness level by default.
        registry.rows[PICK].enchantments.push_back({SHARP, 1});
        RootRegistry(ModKind::ENCHANTMENT).Register("sharp");
        RootRegistry(ModKind::ENCHANTMENT).Register("unbreaking");
        registry.Build();
    }
    ~TestItems() { ClearRootRegistries(); }

    const Item* Get(int id) const { return registry.GetItemByID(id); }
    std::shared_ptr<ItemStack> Stack(int id, int count) const { return ItemStack::Create(Get(id), count); }
};

// One-letter names of the items, for tables of slots.
namespace ItemLetters {
constexpr int D = TestItems::DIRT, S = TestItems::STONE, W = TestItems::SWORD, C = TestItems::CHEST,
              A = TestItems::APPLE, P = TestItems::PICK, G = TestItems::GEM;
} // namespace ItemLetters

} // namespace KvTest
