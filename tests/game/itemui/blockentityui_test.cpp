// The block windows over the world's own block entities: two players at one chest share its
// slots; a chest broken by another player, or its chunk unloaded, under an open window refuses
// every later operation, keeps the held stack and closes the window -- nothing made or lost.
#include <gtest/gtest.h>

#include <memory>

#include "blockentities/entityfactory.h"
#include "blockentities/machines.h"
#include "blocks/blockdatatable.h"
#include "game/itemui/uifixture.h"
#include "itemui/blockuis.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace UITest;
using ItemUICells::Backpack;

namespace {

// Runs the item-UI servers against a real world map, with a chest entity built by the entity
// factory. The fixture stands two players near one chest and gives each a server and a recording
// sender, while both servers share a single world. A block click opens the storage window, later
// operations reach the chest through the map, and item totals taken before and after show that
// nothing was made or lost. A last test needs no chest and checks the recipe lookups alone.
enum : int { ENTITY_UI_CHEST_BLOCK = 1, ENTITY_UI_BLOCK_COUNT };

// The map's world, with the chest's click answered as its block behaviour will answer it.
class ChestClickWorld : public MapBuiWorld {
public:
    using MapBuiWorld::MapBuiWorld;
    // The returned id picks the window to open; 0 means the block has none.
    int32_t ClickBlock(int32_t x, int32_t y, PlayerNS::Entity&) override
    {
        return FrontId(x, y) == ENTITY_UI_CHEST_BLOCK ? GuiIds::STORAGE : 0;
    }
};

class EntityUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(ENTITY_UI_BLOCK_COUNT);
        table.blocks[ENTITY_UI_CHEST_BLOCK].hasEntity = true;
        table.blocks[ENTITY_UI_CHEST_BLOCK].entityKind = BlockNS::KIND_STORAGE;
        chunks.AddChunk(std::make_unique<WorldNS::Chunk>());
        // The table entry, chunk and factory are ready before the front is set, since the tests
        // expect Chest() to find an entity straight afterwards.
        map.SetBlockEntityFactory(&factory);
        map.SetFront(4, 4, ENTITY_UI_CHEST_BLOCK, 0, false);
        for (int k = 0; k < 2; ++k) {
            // This centres both players at (100, 100). Unit 4 has its centre at 4 x 16 + 8 = 72,
            // so the chest is 28 pixels away on each axis, within reach.
            players[k].x = 100 - PlayerNS::Entity::WIDTH / 2;
            players[k].y = 100 - PlayerNS::Entity::HEIGHT / 2;
            // k is captured by value because the source is called after the loop has ended.
            servers[k].SetPlayerSource([this, k] { return &players[k]; });
            servers[k].Setup(&sent[k], &world);
        }
    }
    // Looked up afresh on each call, so it turns null once the chest or its chunk is gone; a kept
    // pointer would dangle.
    BlockNS::StorageEntity* Chest() { return static_cast<BlockNS::StorageEntity*>(map.GetBlockEntity(4, 4)); }
    int64_t InChest(int id)
    {
        int64_t n = 0;
        if (BlockNS::StorageEntity* c = Chest())
            for (const SPIE& s : c->slots) n += SPIE::ItemId(s) == id ? SPIE::Count(s) : 0;
        return n;
    }
    int64_t Held(int k, int id) { return servers[k].HeldStack().ItemId() == id ? servers[k].HeldStack().Count() : 0; }
    int64_t Total(int id) { return players[0].CountItems(id) + players[1].CountItems(id) + InChest(id) + Held(0, id) + Held(1, id); }

    // Declaration order matters: factory, map and world are each built from members above them,
    // and servers comes last so that it is destroyed before the senders and world it was given.
    Items items;
    BlockDataTable table;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    ChestClickWorld world{map};
    PlayerNS::Entity players[2];
    RecordingServerSender sent[2];
    BuiContainerServer servers[2];
};

} // namespace

TEST_F(EntityUITest, TwoPlayersAtOneChestShareItsSlots)
{
    Put(Backpack(players[0], 0), Items::DIRT, 10);
    const int64_t before = Total(Items::DIRT);
    // Both windows open before anything moves, so the second player must see the first one's
    // change through a window already open.
    for (auto& s : servers) {
        s.OnBlockClick(4, 4);
        ASSERT_TRUE(s.FindUI(GuiIds::STORAGE)->open);
    }
    servers[0].OnAction(GuiIds::STORAGE, StorageBUIServer::PUT_ALL, 0);
    EXPECT_EQ(InChest(Items::DIRT), 10);
    EXPECT_TRUE(Chest()->unsaved) << "the chunk is to be saved again";
    servers[1].OnAction(GuiIds::STORAGE, StorageBUIServer::TAKE_ALL, 0);
    EXPECT_EQ(players[1].CountItems(Items::DIRT), 10);
    EXPECT_EQ(InChest(Items::DIRT), 0);
    EXPECT_EQ(Total(Items::DIRT), before);
}

TEST_F(EntityUITest, AChestBrokenOrUnloadedUnderAnOpenWindowRefusesAndClosesIt)
{
    for (const bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "chunk unloaded" : "chest broken");
        // The first pass breaks the chest, so the second has to place it again.
        if (!Chest()) map.SetFront(4, 4, ENTITY_UI_CHEST_BLOCK, 0, false);
        SPIE::Create(Chest()->slots[3], Items::STONE, 7);
        Put(servers[0].HeldStack(), Items::DIRT, 5);
        // Taken anew in each pass, as closing the window may release the held dirt into the
        // player's cells.
        const int64_t dirt = Total(Items::DIRT);
        servers[0].OnBlockClick(4, 4);
        ASSERT_TRUE(servers[0].FindUI(GuiIds::STORAGE)->open);
        const int closes = sent[0].Count(53);
        if (unload) chunks.RemoveChunk(0, 0);
        else map.RemoveFront(4, 4); // the other player's dig
        // The split itself is well formed, 5 of the 5 held into an empty slot, so only the lost
        // chest can refuse it.
        EXPECT_FALSE(servers[0].OnSlotSplit(GuiIds::STORAGE, {{0, 5}}, 5));
        EXPECT_FALSE(servers[0].OnSlotClick(GuiIds::STORAGE, 3, ClickType::PICK_ALL, 0));
        EXPECT_EQ(Held(0, Items::DIRT), 5) << "the held stack is kept";
        EXPECT_EQ(Total(Items::DIRT), dirt);
        servers[0].Update();
        EXPECT_FALSE(servers[0].FindUI(GuiIds::STORAGE)->open);
        // Exactly one 53 is expected across both refused operations and the update.
        EXPECT_EQ(sent[0].Count(53), closes + 1);
        CellRef::Clear(servers[0].HeldStack());
        if (unload) chunks.AddChunk(std::make_unique<WorldNS::Chunk>());
    }
}

TEST(MapBuiWorldRecipes, SmeltableAndBrewInputsComeFromTheMachineRecipes)
{
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map(chunks, table);
    MapBuiWorld world(map);
    EXPECT_FALSE(world.IsSmeltable(3)) << "no factory, no recipes";
    BlockNS::MachineRecipeTable recipes;
    // Only the second number, 3, is accepted as smeltable; 4 stands in the same row and is
    // refused.
    recipes.smelt.push_back({1, 3, 1, 4, 1, 10});
    recipes.brew.push_back({2, 5, 6, 7, 1, 10});
    BlockNS::EntityFactory factory(&recipes);
    map.SetBlockEntityFactory(&factory);
    EXPECT_TRUE(world.IsSmeltable(3));
    EXPECT_FALSE(world.IsSmeltable(4));
    EXPECT_TRUE(world.IsBrewInput(5, 0));
    // Brew inputs depend on the slot: 5 fits slot 0 and 6 fits slot 1, not the reverse.
    EXPECT_TRUE(world.IsBrewInput(6, 1));
    EXPECT_FALSE(world.IsBrewInput(6, 0));
    EXPECT_EQ(world.FindBlockEntity(-5, -5, BlockNS::KIND_STORAGE), nullptr) << "an unloaded unit";
}
