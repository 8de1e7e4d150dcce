#pragma once
// A small item registry for the tests of the player's items: materials that stack, tools that
// wear and carry enchantments, a carried chest, and the starter kit's three tools bound as the
// well-known items. Registered on construction (the names in the root registries, the records
// built), removed on destruction.
#include <memory>
#include <string>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"

namespace PlayerItemsTest {

class TestItems {
public:
    int stone = 0, ruby = 0, sword = 0, axe = 0, pickaxe = 0, helmet = 0, chest = 0;
    int sharpness = 0, unbreaking = 0;

    explicit TestItems(bool withKit = true)
    {
        ClearNames();
        NameIdMapper& names = RootRegistry(ModKind::ITEM);
        stone = Add(names, "stone", MATERIALS, 99, 0);
        ruby = Add(names, "ruby", MATERIALS, 999, 0);
        sword = Add(names, "grass_sword", TOOLS, 1, 40);
        axe = Add(names, "grass_axe", TOOLS, 1, 40);
        pickaxe = Add(names, "grass_pickaxe", TOOLS, 1, 40);
        helmet = Add(names, "iron_helmet", TOOLS, 1, 120);
        chest = Add(names, "chest", CHESTS, 1, 0);
        sharpness = RootRegistry(ModKind::ENCHANTMENT).Register("sharpness");
        unbreaking = RootRegistry(ModKind::ENCHANTMENT).Register("unbreaking");
        registry.Build();
        if (withKit) {
            g_wellKnownItems.grassSword = sword;
            g_wellKnownItems.grassAxe = axe;
            g_wellKnownItems.grassPickaxe = pickaxe;
        }
    }
    ~TestItems()
    {
        g_wellKnownItems = WellKnownItemIds();
        ClearNames();
    }
    TestItems(const TestItems&) = delete;
    TestItems& operator=(const TestItems&) = delete;

    const Item* ItemOf(int id) const { return registry.GetItemByID(id); }
    std::shared_ptr<ItemStack> Stack(int id, int count = 1) const { return ItemStack::Create(ItemOf(id), count); }
    // A tool worn down to durable, with the enchantments given as {id, level} pairs.
    std::shared_ptr<ItemStack> Tool(int id, double durable, std::initializer_list<EnchantmentNS::Entity> enchantments) const
    {
        std::shared_ptr<ItemStack> s = Stack(id);
        s->SetDurable(durable);
        Kelvane::ArrayList<EnchantmentNS::Entity> list;
        for (const EnchantmentNS::Entity& e : enchantments) list.Add(e);
        s->SetEnchantments(list);
        return s;
    }

    ItemRegistry registry;

private:
    static void ClearNames()
    {
        RootRegistry(ModKind::ITEM).Clear();
        RootRegistry(ModKind::ENCHANTMENT).Clear();
    }
    int Add(NameIdMapper& names, const std::string& name, int type, int max, int durable)
    {
        const int id = names.Register(name);
        if (static_cast<int>(registry.rows.size()) <= id) registry.rows.resize(static_cast<size_t>(id) + 1);
        ItemTypeData& row = registry.rows[static_cast<size_t>(id)];
        row.type = type;
        row.max = max;
        row.durable = durable;
        row.enabled = true;
        return id;
    }
};

} // namespace PlayerItemsTest
