/*
 * Wires block, item, chunk and player objects into an action server and a dig list, so that a test
 * can act on a world and read the result back. The constructor clears the shared registries, fills
 * the block and item tables, adds the chunk and only then creates the two servers, which work on
 * the fixture's own members. Tests lay blocks straight into the map, hand items to players, call
 * an action and then look at units, cells, change marks or recorded drops. The enums double as
 * table indexes, so enum order and table order must change together.
 */
#pragma once
// A small server world for the block actions and digging: one loaded chunk (0, 0) of a handful
// of blocks (a log among them, of the wood sub-group, with a stripped form), the items that place
// and dig them (an axe among them), a player manager, the effect and sound queues
// over a fake host, and a drop sink that records every drop. One per test; the registries are
// emptied at the end.
#include <memory>
#include <string>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/blockanimationlist.h"
#include "blockactions/dropcreator.h"
#include "blockactions/serverdiglist.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundsender.h"
#include "game/world/fakeloaderhost.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace BlockTest {

// Block ids.
enum : int { DIRT = 1, STONE, SAND, GRASS, TORCH, SOFT, LEAF, ORE, CHEST, WALL, FIRM, LOG, STRIPPED_LOG, BLOCK_COUNT };
// The block sub-group of the logs an axe strips.
constexpr int32_t WOOD_SUB_GROUP = 3;
// Item ids.
enum : int {
    // Starts at 1 because 0 stands for no item, as in the leaf's itemId. MakeItems lists its rows
    // in this same order, so a new id goes in at the same place in both.
    DIRT_ITEM = 1,
    STONE_ITEM,
    SAND_ITEM,
    GRASS_ITEM,
    TORCH_ITEM,
    SOFT_ITEM,
    APPLE,
    PEBBLE,
    ORE_ITEM,
    CHEST_ITEM,
    WALL_ITEM,
    PICK,
    SHOVEL,
    WOOD_PICK,
    FOREVER_PICK,
    FIRM_ITEM,
    LOG_ITEM,
    AXE,
    ITEM_COUNT
};
// Enchantment ids.
enum : int { EFFICIENCY = 1, FORTUNE, SILK_TOUCH, UNBREAKING };
// Sound ids (the blocks carry them as they are; no registry is needed to queue an id).
enum : int { DIG_SOUND = 7, PLACE_SOUND = 8 };

struct DropRecord {
    int32_t itemId = 0;
    int32_t count = 0;
    double x = 0, y = 0, speedX = 0, speedY = 0;
};

class RecordingDrops : public BlockNS::DropCreator {
public:
    void CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double speedY, int32_t) override
    {
        drops.push_back({stack.Get().ItemId(), stack.Get().GetStackSize(), x, y, speedX, speedY});
        stacks.push_back(stack.stack);
    }
    // Adds up stack sizes, not records: drops of 3 and 1 of one item give 4, and an item that was
    // not dropped gives 0.
    int64_t Count(int32_t itemId) const
    {
        int64_t n = 0;
        for (const DropRecord& d : drops)
            if (d.itemId == itemId) n += d.count;
        return n;
    }
    std::vector<DropRecord> drops;
    // Filled in step with drops, so equal indexes mean the same drop until a test clears one list
    // alone.
    std::vector<std::shared_ptr<ItemStack>> stacks;
};

class BlockWorld {
public:
    BlockWorld()
    {
        // Item and enchantment ids are expected to follow registration order from 1, so names left
        // by an earlier test must be gone before MakeItems registers its own.
        ClearRootRegistries();
        g_wellKnownBlocks.subGroupWood = WOOD_SUB_GROUP;
        MakeBlocks();
        MakeItems();
        chunks.AddChunk(0, 0);
        // Takes the addresses of members, so the world must not move while the action server
        // lives. Two services stay null; a test that needs block entities hands them in through
        // SetEntities.
        actions.reset(new BlockNS::ActionServer(
            {&map, &drops, &effects, &sounds, &players, nullptr, nullptr, &animations}));
        digs.reset(new ServerDigList(*actions, players));
    }
    ~BlockWorld()
    {
        ClearRootRegistries();
        // This global outlives the world, so the value set in the constructor is taken back for
        // whatever runs later.
        g_wellKnownBlocks.subGroupWood = 0;
    }

    // Unchecked: the id must be below BLOCK_COUNT. A definition is shared by all units that hold
    // the block.
    BlockData& Def(int id) { return blocks.blocks[static_cast<size_t>(id)]; }
    // Dereferences the lookup unchecked, so it is for units of the loaded chunk only; tests of
    // other places pass the coordinates to the actions instead.
    WorldNS::Unit& U(int x, int y) { return *chunks.FindUnit(x, y); }
    int Front(int x, int y) { return static_cast<int>(U(x, y).FrontID()); }
    int Wall(int x, int y) { return static_cast<int>(U(x, y).WallID()); }
    // A row of the block from x0 to x1.
    void Row(int id, int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x) map.SetFront(x, y, id, 0, false);
    }
    std::shared_ptr<ItemStack> Stack(int itemId, int count = 1)
    {
        return ItemStack::Create(items.GetItemByID(itemId), count);
    }
    // A player whose centre is the unit's centre.
    PlayerNS::Entity& AddPlayerAt(int ux, int uy, const char* name = "Ann")
    {
        Account a;
        a.name = name;
        // CreatePlayer gets the corner of the player's box, so half its size is taken from the
        // unit's centre in pixels: for unit 18 the centre is 16 * 18 + 8 = 296.
        const int32_t id = players.CreatePlayer(16.0 * ux + 8 - PlayerNS::Entity::WIDTH / 2,
                                                16.0 * uy + 8 - PlayerNS::Entity::HEIGHT / 2, a);
        return *players.GetPlayer(id);
    }
    Slot& Cell(PlayerNS::Entity& p, int cell) { return *p.backpackInventory->FindSlot(cell); }
    void Give(PlayerNS::Entity& p, int cell, int itemId, int count = 1)
    {
        Cell(p, cell).SetStackDirect(Stack(itemId, count));
        // Forgets the change made by the set-up itself, so a later IsReplaced tells about the
        // action under test.
        Cell(p, cell).ClearChanges();
    }
    int CountIn(PlayerNS::Entity& p, int itemId) { return static_cast<int>(p.backpackInventory->CountItems(itemId)); }
    // How many units of the chunk hold the front.
    int Blocks(int id)
    {
        int n = 0;
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y) n += Front(x, y) == id;
        return n;
    }
    // Units whose change mark is set in the loaded chunk.
    size_t MarkedUnits()
    {
        size_t n = 0;
        for (int s = 0; s < WorldNS::SECTION_COUNT; ++s) n += chunks.GetChunk(0, 0)->GetSection(s).changedUnits.size();
        return n;
    }

    BlockDataTable blocks;
    ItemRegistry items;
    WorldNS::ChunkManager chunks;
    // Members are initialised in the order they are declared, so chunks and blocks must stay above
    // the map, and the host above the two queues that take it.
    WorldNS::WorldMap map{chunks, blocks};
    WorldTest::FakeLoaderHost host;
    EffectBroadcaster effects{host};
    SoundSender sounds{host};
    BlockAnimationList animations;
    RecordingDrops drops;
    PlayerNS::PlayerServer players;
    std::unique_ptr<BlockNS::ActionServer> actions;
    // Declared after actions, which it refers to, so it is destroyed first.
    std::unique_ptr<ServerDigList> digs;

private:
    void MakeBlocks()
    {
        blocks.blocks.resize(BLOCK_COUNT);
        // Runs over every id but 0, so the furniture that does not go through the tile helper has
        // a native destroy as well.
        for (int id = 1; id < BLOCK_COUNT; ++id) {
            BlockData& b = Def(id);
            b.pOnDestroy = BlockNS::DEFAULT_DESTROY;
            b.particleColor = 0xFF808080u;
        }
        auto tile = [&](int id, int item, int hardness, const char* tool, int grade) {
            BlockData& b = Def(id);
            b.collision = BlockNS::SOLID;
            b.itemId = item;
            b.hardness = hardness;
            b.toolTypeName = tool;
            b.mineGrade = grade;
            b.soundId = DIG_SOUND;
            b.placeSoundId = PLACE_SOUND;
        };
        tile(DIRT, DIRT_ITEM, 60, "SHOVEL", 0);
        tile(STONE, STONE_ITEM, 120, "PICKAXE", 1);
        tile(SAND, SAND_ITEM, 30, "SHOVEL", 0);
        Def(SAND).gravity = true;
        tile(SOFT, SOFT_ITEM, 0, "SHOVEL", 0);
        tile(LEAF, 0, 10, "AXE", 0);
        Def(LEAF).isFragile = true;
        Def(LEAF).chanceItemId = APPLE;
        Def(LEAF).chanceDrop = 1.0f;
        tile(ORE, ORE_ITEM, 120, "PICKAXE", 1);
        Def(ORE).isChipCollection = true;
        Def(ORE).lossyItemId = PEBBLE;
        Def(ORE).chipCount = 4;
        tile(WALL, WALL_ITEM, 30, "PICKAXE", 0);
        // Harder than the wooden pick's grade.
        tile(FIRM, FIRM_ITEM, 600, "PICKAXE", 2);
        // A log an axe strips; its stripped form drops the log too.
        tile(LOG, LOG_ITEM, 40, "AXE", 0);
        Def(LOG).subGroup = WOOD_SUB_GROUP;
        Def(LOG).transformId = STRIPPED_LOG;
        tile(STRIPPED_LOG, LOG_ITEM, 40, "AXE", 0);
        BlockData& grass = Def(GRASS); // tall grass: a fragile one-unit furniture
        grass.type = BlockNS::FURNITURE;
        grass.isFragile = true;
        grass.attach = BlockNS::ATTACH_BOTTOM;
        grass.itemId = GRASS_ITEM;
        BlockData& torch = Def(TORCH);
        torch.type = BlockNS::FURNITURE;
        torch.attach = BlockNS::ATTACH_BOTTOM;
        torch.itemId = TORCH_ITEM;
        BlockData& chest = Def(CHEST);
        chest.type = BlockNS::FURNITURE;
        // The origin is the bottom right unit: a chest set at (20, 39) also covers (19, 38), (20,
        // 38) and (19, 39).
        chest.width = 2;
        chest.height = 2;
        chest.attach = BlockNS::ATTACH_BOTTOM;
        chest.itemId = CHEST_ITEM;
        chest.hardness = 40;
        chest.toolTypeName = "AXE";
    }
    void MakeItems()
    {
        // Inside MakeItems this local type hides the Def method of the class.
        struct Def {
            const char* name;
            int type, max, durable, block;
            const char* tool;
            int grade;
            float efficiency;
        };
        // The order is the item enum's: pick is the twelfth entry and PICK is 12. An entry out of
        // place would give its data to another id.
        const Def defs[] = {
            {"dirt", BLOCKS, 64, 0, DIRT, "", 0, 0},       {"stone", BLOCKS, 64, 0, STONE, "", 0, 0},
            {"sand", BLOCKS, 64, 0, SAND, "", 0, 0},       {"grass", BLOCKS, 64, 0, GRASS, "", 0, 0},
            {"torch", BLOCKS, 64, 0, TORCH, "", 0, 0},     {"soft", BLOCKS, 64, 0, SOFT, "", 0, 0},
            {"apple", MATERIALS, 64, 0, 0, "", 0, 0},      {"pebble", MATERIALS, 64, 0, 0, "", 0, 0},
            {"ore", BLOCKS, 64, 0, ORE, "", 0, 0},         {"chest", CHESTS, 1, 0, CHEST, "", 0, 0},
            {"wall", BLOCKS, 64, 0, WALL, "", 0, 0},       {"pick", TOOLS, 1, 100, 0, "PICKAXE", 1, 2.0f},
            {"shovel", TOOLS, 1, 100, 0, "SHOVEL", 0, 3.0f}, {"wood_pick", TOOLS, 1, 40, 0, "PICKAXE", 0, 1.0f},
            {"forever_pick", TOOLS, 1, 5, 0, "PICKAXE", 1, 2.0f}, {"firm", BLOCKS, 64, 0, FIRM, "", 0, 0},
            {"log", BLOCKS, 64, 0, LOG, "", 0, 0},           {"axe", TOOLS, 1, 3, 0, "AXE", 0, 2.0f},
        };
        for (const Def& d : defs) {
            RootRegistry(ModKind::ITEM).Register(d.name);
            ItemTypeData row;
            row.type = d.type;
            row.max = d.max;
            row.durable = d.durable;
            row.blockId = d.block;
            row.toolTypeName = d.tool;
            row.toolGrade = d.grade;
            row.efficiency = d.efficiency;
            row.enabled = true;
            items.rows.push_back(row);
        }
        // FOREVER_PICK is 15 and forever_pick is the fifteenth entry of defs, so this index counts
        // on rows already holding an entry for id 0 before the loop.
        items.rows[FOREVER_PICK].isNoBreaking = true;
        for (const char* e : {"efficiency", "fortune", "silk_touch", "unbreaking"})
            RootRegistry(ModKind::ENCHANTMENT).Register(e);
        // Comes after the last edit of the rows. A test that appends items calls it again, as the
        // bucket tests do.
        items.Build();
    }
};

} // namespace BlockTest
