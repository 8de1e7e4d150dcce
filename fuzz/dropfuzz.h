#pragma once
// The items the drop targets know: "ore" (stacks of 99) and "pick" (a tool, one to a stack),
// registered once in the root name registry and an item registry of their own.
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"

namespace DropFuzz {

struct Items {
    ItemRegistry registry;
    int ore = 0, pick = 0;

    Items()
    {
        NameIdMapper& names = RootRegistry(ModKind::ITEM);
        names.Clear();
        ore = Add(names, "ore", MATERIALS, 99, 0);
        pick = Add(names, "pick", TOOLS, 1, 60);
        registry.Build();
        g_itemRegistry = &registry;
    }
    int Add(NameIdMapper& names, const char* name, int type, int max, int durable)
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

} // namespace DropFuzz
