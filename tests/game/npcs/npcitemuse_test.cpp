// NPC item use: what a held item does to an NPC (the kind the client sends and the server checks).
#include <gtest/gtest.h>

#include <limits>

#include "npcs/npcitemuse.h"

#include "items/item.h"
#include "npcs/npcregistry.h"

namespace {

// Binds made-up ids for the cows, the sheep and the bucket and bowl; restores them after.
struct ItemUseNames {
    ItemUseNames()
    {
        g_npcs.cow = 1;
        g_npcs.brownMushroomCow = 2;
        g_npcs.redMushroomCow = 3;
        g_npcs.sheep = 4;
        g_wellKnownItems.bucketEmpty = 10;
        g_wellKnownItems.bowl = 11;
    }
    ~ItemUseNames()
    {
        g_npcs = WellKnownNpcs();
        g_wellKnownItems = WellKnownItemIds();
    }
};

Item MakeUseItem(int32_t id, bool tool, const char* toolType)
{
    Item item;
    item.id = id;
    item.isTool = tool;
    item.toolType = toolType;
    return item;
}

} // namespace

TEST(NpcItemUse, EachItemActsOnlyOnItsNpcs)
{
    ItemUseNames names;
    const Item bucket = MakeUseItem(10, false, ""), bowl = MakeUseItem(11, false, ""), shears = MakeUseItem(12, true, "SHEARS");
    const Item sword = MakeUseItem(13, true, "SWORD"), fakeShears = MakeUseItem(14, false, "SHEARS");
    struct Row {
        const Item* item;
        int32_t npc;
        int32_t kind;
    };
    const Row rows[] = {
        {&bucket, 1, NpcNS::USE_MILK},      {&bucket, 2, NpcNS::USE_MILK},      {&bucket, 3, NpcNS::USE_MILK},
        {&bucket, 4, NpcNS::USE_NOTHING},   {&bowl, 1, NpcNS::USE_NOTHING},     {&bowl, 2, NpcNS::USE_STEW},
        {&bowl, 3, NpcNS::USE_STEW},        {&shears, 4, NpcNS::USE_SHEARS},    {&shears, 1, NpcNS::USE_NOTHING},
        {&sword, 4, NpcNS::USE_NOTHING},    {&fakeShears, 4, NpcNS::USE_NOTHING}, {nullptr, 4, NpcNS::USE_NOTHING},
        {&shears, 0, NpcNS::USE_NOTHING},   {&bucket, -1, NpcNS::USE_NOTHING},
    };
    for (const Row& r : rows)
        EXPECT_EQ(NpcNS::ItemUseKindFor(r.item, r.npc), r.kind) << (r.item ? r.item->id : 0) << " on " << r.npc;
    // Before the names are bound (ids 0) nothing matches an item or NPC of id 0.
    g_npcs = WellKnownNpcs();
    g_wellKnownItems = WellKnownItemIds();
    const Item zero = MakeUseItem(0, false, "");
    EXPECT_EQ(NpcNS::ItemUseKindFor(&zero, 0), NpcNS::USE_NOTHING);
    EXPECT_EQ(NpcNS::ItemUseKindFor(&zero, 1), NpcNS::USE_NOTHING);
}
