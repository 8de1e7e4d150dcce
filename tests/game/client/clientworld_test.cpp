// The client world without a window: the block scan (lava surfaces and units wanting screen
// updates, rebuilt only when the block renderer refreshed, re-checked between scans) and the
// client's placing and digging checks; the terrain check and the check of the sections around the
// local player that hold the world still; the in-game tick, in which the camera follows the
// player only once the world around it has arrived and the view goes to the server also while it
// has not; the local player moved by its motion hook through the world's collider, the others
// played back, the local account saved in a world of client-side characters; and a reset after a
// game.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "client/actionclient.h"
#include "client/clientworld.h"
#include "content/clientconfig.h"
#include "gui/clientgui.h"
#include "gui/clientinput.h"
#include "input/kvinput.h"
#include "content/gamerandom.h"
#include "players/account.h"
#include "render/lighting.h"
#include "trees/treeclient.h"
#include "utils/kvbytestream.h"
#include "worldgen/treetypes.h"
#include "players/playerclient.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using namespace WorldNS;

namespace {

enum : int { STONE = 1, TREE, SPARK, BENCH, COUNT };
constexpr uint32_t LAVA = 2;
constexpr uint32_t WATER = 1;

class ActionClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        table.blocks.resize(COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[TREE].treeId = 1;
        table.blocks[TREE].type = BlockNS::FURNITURE;
        table.blocks[SPARK].exParticle = 1;
        table.blocks[BENCH].type = BlockNS::FURNITURE;
        table.blocks[BENCH].width = 3;
        table.blocks[BENCH].hasEntity = true;
        table.blocks[BENCH].entityKind = 2;
        g_wellKnownLiquids.lava = static_cast<int32_t>(LAVA);
        chunks.AddChunk(0, 0);
        camera.JumpTo(64 * 16 + 540, 64 * 16 + 270); // view from unit (64, 64)
        actions.SetManagers(&camera, &players, nullptr);
    }
    void TearDown() override { g_wellKnownLiquids = WellKnownLiquidIds(); }

    void Liquid(int x, int y, uint32_t id) { chunks.SetLiquidAt(x, y, static_cast<int>(id), 63); }
    bool LavaListed(int x, int y)
    {
        for (int i = 0; i < actions.LavaUnitCount(); ++i)
            if (actions.LavaUnit(i) == MapPos(x, y)) return true;
        return false;
    }

    BlockDataTable table;
    ChunkManager chunks;
    WorldMap map{chunks, table};
    ClientCamera camera{1080, 540};
    PlayerNS::PlayerClient players;
    BlockNS::ActionClient actions{map};
};

} // namespace

TEST_F(ActionClientTest, TheScanListsLavaSurfacesAndBlocksWantingScreenUpdatesOnlyWhenTheRendererRefreshed)
{
    // A lava column open above: only its top unit. Lava under a block: not listed. Water: never.
    for (int y = 80; y < 84; ++y) Liquid(70, y, LAVA);
    map.SetFront(72, 79, STONE, 0, false);
    Liquid(72, 80, LAVA);
    Liquid(74, 80, WATER);
    map.SetFront(76, 90, SPARK, 0, false);
    map.SetFront(78, 90, STONE, 0, false);

    actions.Update(false);
    EXPECT_EQ(actions.LavaUnitCount(), 0) << "nothing is scanned before the renderer refreshed";
    actions.Update(true);
    EXPECT_TRUE(LavaListed(70, 80));
    EXPECT_FALSE(LavaListed(70, 81));
    EXPECT_FALSE(LavaListed(72, 80));
    EXPECT_FALSE(LavaListed(74, 80));
    EXPECT_EQ(actions.LavaUnitCount(), 1);
    ASSERT_EQ(actions.ScreenUnitCount(), 1);
    EXPECT_EQ(actions.ScreenUnit(0), MapPos(76, 90));
    EXPECT_EQ(actions.FrameCount(), 2);

    // Between refreshes the same units are updated, each re-checked: lava that went costs no draw
    // of the game's random generator, lava that stays at least one a tick.
    SeedGameRandom(1234);
    actions.Update(false);
    EXPECT_NE(GameRandomState(), 1234u);
    chunks.RemoveLiquidAt(70, 80);
    SeedGameRandom(1234);
    actions.Update(false);
    EXPECT_EQ(GameRandomState(), 1234u);
    EXPECT_EQ(actions.LavaUnitCount(), 1);

    // A scan whose area is not loaded keeps nothing; a reset forgets the lists and the frames.
    camera.JumpTo(-5000, -5000);
    actions.Update(true);
    EXPECT_EQ(actions.LavaUnitCount(), 0);
    actions.Reset();
    EXPECT_EQ(actions.FrameCount(), 0);
}

TEST_F(ActionClientTest, PlacingIsRefusedOverAPlayerUnlessBodiesAreSkippedAndTreesKeepTheirGround)
{
    Account account;
    PlayerNS::Entity* player = players.AddRemotePlayer(true, 1, 1, 100 * 16 + 2, 50 * 16, account);
    ASSERT_NE(player, nullptr);
    ASSERT_GT(player->width, 0);
    map.SetFront(100, 50 + (player->height + 15) / 16 + 1, STONE, 0, false); // something to stand on
    // A solid block on the player's unit: refused; skipping bodies or a block one can walk
    // through: allowed; beside the player: allowed.
    EXPECT_FALSE(actions.CanPlaceFront(100, 50, STONE, false, false, true));
    EXPECT_TRUE(actions.CanPlaceFront(100, 50, STONE, false, true, true));
    EXPECT_TRUE(actions.CanPlaceFront(100, 50, SPARK, false, false, true));
    EXPECT_TRUE(actions.CanPlaceFront(110, 50, STONE, false, false, true));
    EXPECT_FALSE(actions.CanPlaceFront(5000, 50, STONE, false, true, true)) << "an unloaded unit";

    // The ground under a tree is not dug; under a plain block it is; nothing is not.
    map.SetFront(120, 60, STONE, 0, false);
    map.SetFront(120, 59, TREE, 0, false);
    map.SetFront(122, 60, STONE, 0, false);
    map.SetFront(122, 59, STONE, 0, false);
    EXPECT_FALSE(actions.CanDigFront(120, 60));
    EXPECT_TRUE(actions.CanDigFront(120, 59));
    EXPECT_TRUE(actions.CanDigFront(122, 60));
    EXPECT_FALSE(actions.CanDigFront(124, 60));
    EXPECT_FALSE(actions.CanDigFront(-5000, 60));

    // Walls; the block entity check refuses sub-units and other descriptors.
    EXPECT_FALSE(actions.HasWall(130, 60));
    map.SetWall(130, 60, STONE);
    EXPECT_TRUE(actions.HasWall(130, 60));
    map.SetFront(140, 70, BENCH, 0, false);
    const BlockNS::BlockEntityDescriptor bench{2, 0, true};
    EXPECT_TRUE(actions.IsEntityBlockAt(140, 70, bench));
    EXPECT_FALSE(actions.IsEntityBlockAt(139, 70, bench)) << "a sub-unit";
    EXPECT_FALSE(actions.IsEntityBlockAt(140, 70, BlockNS::BlockEntityDescriptor{3, 0, true}));
    EXPECT_FALSE(actions.IsEntityBlockAt(150, 70, bench));
}

namespace {

class ClientWorldTest : public testing::Test {
protected:
    void SetUp() override { world = std::make_unique<ClientWorld>(1080, 540, ClientWorld::Application()); }
    // The chunks of the area around the unit, announced and every section received.
    void Arrive(int cx0, int cy0, int cx1, int cy1)
    {
        for (int cx = cx0; cx <= cx1; ++cx)
            for (int cy = cy0; cy <= cy1; ++cy) {
                Chunk* chunk = world->Chunks().AddChunk(cx, cy);
                for (int s = 0; s < SECTION_COUNT; ++s) chunk->GetSection(s).received = 1;
            }
    }
    PlayerNS::Entity* Local(double x, double y)
    {
        return world->Players().AddRemotePlayer(true, 1, 1, x, y, Account());
    }
    std::unique_ptr<ClientWorld> world;
};

} // namespace

TEST_F(ClientWorldTest, TheWorldHoldsStillUntilTheTerrainAndTheSectionsAroundThePlayerHaveArrived)
{
    PlayerNS::Entity* player = Local(512 * 16, 400 * 16);
    ASSERT_NE(player, nullptr);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    world->Tick();
    EXPECT_EQ(world->TerrainPending(), 1);
    // The view is reported also while the terrain is pending.
    EXPECT_EQ(world->Reporter().grid, 32);
    EXPECT_EQ(world->Reporter().centreX, world->Camera().tileX + world->Camera().viewTilesX / 2);

    // Chunk (0, 0) holds the area around the view, but a section near the player is missing.
    Chunk* chunk = world->Chunks().AddChunk(0, 0);
    world->CheckTerrain(512 * 16, 400 * 16);
    EXPECT_EQ(world->TerrainPending(), 0);
    EXPECT_EQ(world->CheckSectionsAroundPlayer(), 1);
    for (int s = 0; s < SECTION_COUNT; ++s) chunk->GetSection(s).received = 1;
    world->CheckTerrain(512 * 16, 400 * 16);
    EXPECT_EQ(world->CheckSectionsAroundPlayer(), 0);

    // Now the camera follows the player, a sixteenth of the way per tick.
    player->x = 600 * 16;
    const double before = world->Camera().x;
    world->Tick();
    EXPECT_EQ(world->TerrainPending(), 0);
    const double target = 600 * 16 + player->width / 2 - 540;
    EXPECT_NEAR(world->Camera().x - before, (target - before) / 16.0, 1e-6);

    // A player walking into unloaded terrain holds the world again, and the camera stays.
    player->x = 1030 * 16;
    world->Tick();
    world->Tick();
    EXPECT_EQ(world->TerrainPending(), 1);
    const double held = world->Camera().x;
    world->Tick();
    EXPECT_DOUBLE_EQ(world->Camera().x, held);
}

TEST_F(ClientWorldTest, AResetLeavesTheWorldAsBeforeAnyGame)
{
    Arrive(-1, -1, 1, 1);
    ASSERT_NE(Local(16, 16), nullptr);
    world->Tick();
    EXPECT_NE(world->Reporter().grid, 0);
    world->Reset();
    EXPECT_EQ(world->Chunks().ChunkCount(), 0);
    EXPECT_EQ(world->Players().GetLocalPlayer(), nullptr);
    EXPECT_EQ(world->Reporter().grid, 0);
    EXPECT_EQ(world->TerrainPending(), 0);
    // A window of 4096 x 2160 on the way: the view stays within the cap.
    world->FitWindow(4096, 2160);
    EXPECT_EQ(world->Camera().width, ClientCamera::MAX_VIEW_PIXELS);
}

// The lighting worker runs only in game: entering starts it, leaving stops it, and the tear-down
// waits for it only when it runs -- a client that never played ends at once, and one torn down in
// game stops its worker before anything the worker reads is freed.
TEST_F(ClientWorldTest, TheLightingWorkerRunsOnlyInGameAndTheTearDownWaitsOnlyForARunningOne)
{
    EXPECT_FALSE(world->Lighting().IsRunning());
    world.reset(); // never in game: nothing to wait for
    world = std::make_unique<ClientWorld>(1080, 540, ClientWorld::Application());
    world->EnterGame();
    EXPECT_TRUE(world->Lighting().IsRunning());
    world->Reset();
    EXPECT_FALSE(world->Lighting().IsRunning());
    world->Reset(); // leaving twice (state 4, then 5) waits for nothing
    world->EnterGame();
    Arrive(-1, -1, 1, 1);
    ASSERT_NE(Local(16, 16), nullptr);
    // A 4096 x 2160 window: the capped view's light grid, with its margins, stays within the 256
    // cells its byte positions hold.
    world->FitWindow(4096, 2160);
    for (int i = 0; i < 5; ++i) world->Tick(); // lighting jobs go to the worker
    EXPECT_TRUE(world->Lighting().IsRunning());
    EXPECT_GT(world->Lighting().GridWidth(), 0);
    EXPECT_LE(world->Lighting().GridWidth(), 256);
    EXPECT_LE(world->Lighting().GridHeight(), 256);
    world.reset(); // in game: the worker is stopped first
}

// A running tick moves the local player by its motion hook through the world's collider: it falls
// onto the floor and stands there, walking; another player plays back the positions the server
// sent of it. A world that keeps its characters on the client has the local account saved, with
// the character data, every 3600 running ticks.
TEST_F(ClientWorldTest, TheLocalPlayerFallsOntoTheFloorWalksAndItsAccountIsSavedEvery3600Ticks)
{
    BlockDataTable table;
    table.blocks.resize(COUNT);
    table.blocks[STONE].collision = BlockNS::SOLID;
    BlockDataTable* const before = g_blockDataTable;
    g_blockDataTable = &table;
    ClientWorld::Application app;
    app.clientSideCharacters = [] { return true; };
    world = std::make_unique<ClientWorld>(1080, 540, app);
    Arrive(0, 0, 0, 0);
    constexpr int FLOOR = 420;
    for (int x = 400; x < 700; ++x) world->Map().SetFront(x, FLOOR, STONE, 0, false);

    Account account;
    account.name = "Walker";
    AccountUtils::Remove("Walker");
    ASSERT_TRUE(AccountUtils::Save(account));
    PlayerNS::PlayerClient& players = world->Players();
    PlayerNS::Entity* player = players.AddRemotePlayer(true, 1, 1, 512 * 16, 400 * 16, account);
    PlayerNS::Entity* other = players.AddRemotePlayer(false, 2, 2, 520 * 16, 400 * 16, Account());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(other, nullptr);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    int motions = 0;
    double walk = 2.0;
    players.SetMotionHook([&motions, &walk](PlayerNS::Entity& p) {
        ++motions;
        p.spx = walk;
        p.spy = std::min(p.spy + 0.5, 12.0);
    });
    int saves = 0;
    players.SetCscSource([&saves](PlayerNS::Entity&) {
        Kelvane::Json data = Kelvane::Json::MakeObject();
        data["saves"] = Kelvane::Json(++saves);
        return data;
    });
    other->snapshots.Push(520 * 16 + 40, 400 * 16, 0, 0);

    for (int i = 0; i < 100; ++i) world->Tick();
    EXPECT_EQ(world->TerrainPending(), 0);
    EXPECT_EQ(motions, 100);
    EXPECT_TRUE(player->HasState(EntityNS::STATE_STAND));
    EXPECT_DOUBLE_EQ(player->y + player->height, FLOOR * 16.0) << "standing on the floor, not in it";
    EXPECT_DOUBLE_EQ(player->x, 512 * 16 + 200.0) << "two pixels a tick";
    EXPECT_DOUBLE_EQ(other->x, 520 * 16 + 40.0) << "the other player played its snapshot back";
    EXPECT_EQ(saves, 0);

    // Standing still on the floor (the world keeps running) until the save.
    walk = 0.0;
    for (int i = 100; i <= ClientWorld::ACCOUNT_SAVE_TICKS; ++i) world->Tick();
    EXPECT_EQ(world->TerrainPending(), 0);
    EXPECT_EQ(saves, 1) << "saved once the running ticks passed 3600";
    Account read;
    ASSERT_TRUE(AccountUtils::Load("Walker", read));
    EXPECT_EQ(read.data["saves"].ToInt(), 1);
    world->Tick();
    EXPECT_EQ(saves, 1);

    world.reset();
    g_blockDataTable = before;
    AccountUtils::Remove("Walker");
}

// The local player's liquid contact comes from the client's own cells every running tick: in the
// tick its box reaches below a surface the player touches that liquid, and the previous tick's is
// kept beside it (what the scripts compare to see it enter or leave); the player's Motion of the
// next tick sees it. A box whose feet stand on a surface, however shallow, touches nothing.
TEST_F(ClientWorldTest, TheLocalPlayerTouchesTheLiquidItsBoxReachesInTheTickItGetsThere)
{
    Arrive(0, 0, 0, 0);
    constexpr int POOL_LEFT = 520, POOL_TOP = 400;
    for (int x = POOL_LEFT; x < POOL_LEFT + 10; ++x)
        for (int y = POOL_TOP; y < POOL_TOP + 10; ++y) world->Chunks().SetLiquidAt(x, y, static_cast<int>(WATER), 63);
    // A shallow cell: its surface 7 pixels above its bottom.
    world->Chunks().SetLiquidAt(540, 420, static_cast<int>(LAVA), 31);
    PlayerNS::Entity* player = Local(500 * 16, 400 * 16);
    ASSERT_NE(player, nullptr);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    std::vector<int32_t> seenByMotion;
    world->Players().SetMotionHook([&seenByMotion](PlayerNS::Entity& p) {
        seenByMotion.push_back(p.touchLiquidID);
        p.spx = p.spy = 0.0;
    });
    const struct {
        const char* where;
        double x, y;
        int32_t touched;
    } steps[] = {
        {"dry, left of the pool", 500 * 16.0, 400 * 16.0, 0},
        {"inside the pool", (POOL_LEFT + 2) * 16.0, (POOL_TOP + 2) * 16.0, static_cast<int32_t>(WATER)},
        {"its feet just into the pool's top row", (POOL_LEFT + 2) * 16.0, POOL_TOP * 16.0 - PlayerNS::Entity::HEIGHT + 1, static_cast<int32_t>(WATER)},
        {"its feet on the pool's surface", (POOL_LEFT + 2) * 16.0, POOL_TOP * 16.0 - PlayerNS::Entity::HEIGHT, 0},
        {"its feet on the shallow surface", 540 * 16.0, 421 * 16.0 - 7 - PlayerNS::Entity::HEIGHT, 0},
        {"its feet a pixel below it", 540 * 16.0, 421 * 16.0 - 6 - PlayerNS::Entity::HEIGHT, static_cast<int32_t>(LAVA)},
    };
    int32_t previous = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.where);
        player->x = s.x;
        player->y = s.y;
        world->Tick();
        ASSERT_EQ(world->TerrainPending(), 0);
        EXPECT_EQ(player->touchLiquidID, s.touched);
        EXPECT_EQ(player->oldInLiquid, previous);
        ASSERT_FALSE(seenByMotion.empty());
        EXPECT_EQ(seenByMotion.back(), previous) << "the Motion of this tick ran before the contact was found";
        previous = s.touched;
    }
}

// The local player's scripts aim the smart cursor while the players tick, and a held tool digs
// the unit it found in that same tick: the pointer's frame, drawn after the tick, is on that unit,
// not on the one aimed a tick before. A tick that finds nothing takes the frame away.
TEST_F(ClientWorldTest, ThePointersFrameIsOnTheSmartTargetTheScriptsAimedThisTick)
{
    Arrive(0, 0, 0, 0);
    PlayerNS::Entity* player = Local(512 * 16, 400 * 16);
    ASSERT_NE(player, nullptr);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    // What the scripts aim each tick, and the ticks the frame has then held still.
    const struct {
        bool found;
        int32_t x, y;
        int32_t held;
    } aims[] = {{true, 513, 402, 0}, {true, 514, 402, 0}, {true, 514, 402, 1}, {true, 514, 402, 2},
                {true, 511, 399, 0}, {false, 511, 399, 0}, {true, 510, 403, 0}};
    size_t tick = 0;
    world->Players().SetMotionHook([&](PlayerNS::Entity& p) {
        p.spx = p.spy = 0.0;
        PlayerNS::SmartCursor& smart = world->Players().smartCursor;
        smart.mode = PlayerNS::SMART_DIGGING;
        smart.found = aims[tick].found;
        smart.x = aims[tick].x;
        smart.y = aims[tick].y;
    });
    for (tick = 0; tick < std::size(aims); ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        world->Tick();
        ASSERT_EQ(world->TerrainPending(), 0);
        const MouseCursor& cursor = world->Cursor();
        EXPECT_EQ(cursor.IsHolding(), aims[tick].found);
        EXPECT_EQ(cursor.ShowsHighlight(), aims[tick].found);
        EXPECT_EQ(cursor.HoldCounter(), aims[tick].held);
        if (aims[tick].found) {
            EXPECT_EQ(cursor.TargetX(), aims[tick].x);
            EXPECT_EQ(cursor.TargetY(), aims[tick].y);
        }
    }
}

// The client is built before the game data are loaded, as the program builds it: once they are
// in, the segments of a felled tree the server reports are taken (before, with no blocks to check
// them against, each was refused) and fall, turning about the cut, until they meet the ground.
TEST_F(ClientWorldTest, AFelledTreesSegmentsAreTakenOnceTheGameDataAreInAndFall)
{
    BlockDataTable* const blocksBefore = g_blockDataTable;
    TreeRegistry* const treesBefore = g_treeRegistry;
    g_blockDataTable = nullptr;
    g_treeRegistry = nullptr;
    world = std::make_unique<ClientWorld>(1080, 540, ClientWorld::Application());

    BlockDataTable table;
    table.blocks.resize(COUNT);
    table.blocks[STONE].collision = BlockNS::SOLID;
    table.blocks[TREE].treeId = 1;
    table.blocks[TREE].type = BlockNS::FURNITURE;
    table.blocks[TREE].width = table.blocks[TREE].height = 2;
    TreeRegistry trees;
    TreeNS::Data oak;
    oak.woodId = 3;
    trees.SetRecord(1, oak);
    // The segment the server makes of the trunk's third block above a cut at unit (512, 410).
    TreeNS::Segment cut = TreeNS::MakeSegment(table.blocks[TREE], oak, TREE, 512, 404, (8u << 24) | 3u, true, 3, true,
                                              511 * 16, 403 * 16, 0.5, 0);
    cut.index = 4;
    cut.version = 1;
    Kelvane::ByteStream body;
    TreeNS::WriteCreatePacket(cut, body);

    Kelvane::ByteStream early = body;
    EXPECT_FALSE(world->Trees()->ReadCreatePacket(early)) << "no tree block is known before the data";

    g_blockDataTable = &table;
    g_treeRegistry = &trees;
    world->BindContent();
    Arrive(0, 0, 0, 0);
    for (int x = 480; x < 560; ++x) world->Map().SetFront(x, 410, STONE, 0, false);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    ASSERT_TRUE(world->Trees()->ReadCreatePacket(body));
    ASSERT_EQ(world->Trees()->Count(), 1u);
    const TreeNS::Segment start = *world->Trees()->Find(5);

    std::vector<double> xs;
    for (int i = 0; i < 400 && !world->Trees()->Find(5)->landed; ++i) {
        world->Tick();
        xs.push_back(world->Trees()->Find(5)->x);
    }
    const TreeNS::Segment& fallen = *world->Trees()->Find(5);
    EXPECT_TRUE(fallen.landed) << "it met the stone";
    EXPECT_GT(fallen.angle, 0.5) << "it turned to its side (facing right)";
    EXPECT_GT(fallen.x, start.x + 32) << "and came down right of the cut";
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << "moving right step by step";

    world.reset();
    g_blockDataTable = blocksBefore;
    g_treeRegistry = treesBefore;
}

// A right press that opens a block (a chest, a door) is spent on it: the game's scripts read the
// right button as up until it is let go, so the block item held does not also try to go where the
// chest stands and float its refusal there. A press on a block that answers no click, or on one
// out of reach, is theirs.
TEST_F(ClientWorldTest, ARightPressThatOpensABlockIsSpentOnItUntilTheButtonIsLetGo)
{
    BlockDataTable table;
    table.blocks.resize(COUNT);
    table.blocks[STONE].collision = BlockNS::SOLID;
    table.blocks[BENCH].type = BlockNS::FURNITURE;
    table.blocks[BENCH].pOnClicked = BlockNS::Hook{5};
    BlockDataTable* const before = g_blockDataTable;
    g_blockDataTable = &table;
    ClientConfig config;
    ClientGui gui{config, [](int32_t) {}};
    ClientInput input;
    ClientWorld::Application app;
    app.gui = &gui;
    app.input = &input;
    world = std::make_unique<ClientWorld>(1080, 540, app);
    Arrive(0, 0, 0, 0);
    ASSERT_NE(Local(512 * 16, 400 * 16), nullptr);
    world->Camera().JumpTo(512 * 16, 400 * 16);
    world->Players().SetMotionHook([](PlayerNS::Entity& p) { p.spx = p.spy = 0.0; });
    Kelvane::Mouse& mouse = Kelvane::g_input.GetMouse();
    // The pointer a little right of the view's centre, where the player stands: within reach.
    input.mouseX = 540 + 48;
    input.mouseY = 270;
    const auto tick = [&](bool down, bool held) {
        if (down) mouse.SetRightButtonInstantDown();
        mouse.SetRightButton(held);
        world->Tick();
        mouse.Update();
    };
    tick(false, false);
    const int32_t x = world->MouseTileX(), y = world->MouseTileY();
    const struct {
        int block;
        bool taken;
        const char* what;
    } rows[] = {
        {BENCH, true, "a block that answers clicks"},
        {STONE, false, "a plain block"},
        {0, false, "nothing"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        world->Map().RemoveFront(x, y);
        if (r.block) world->Map().SetFront(x, y, r.block, 0, false);
        tick(true, true);
        ASSERT_EQ(world->MouseTileX(), x);
        ASSERT_EQ(world->MouseTileY(), y);
        EXPECT_EQ(gui.Input().rightPressTaken, r.taken) << "the press";
        tick(false, true);
        EXPECT_EQ(gui.Input().rightPressTaken, r.taken) << "held on";
        tick(false, false);
        EXPECT_FALSE(gui.Input().rightPressTaken) << "let go";
    }
    // The same block at the view's corner, out of reach, is not clicked: the press stays the held
    // item's (to eat, throw or place with).
    input.mouseX = input.mouseY = 8;
    tick(false, false);
    const int32_t fx = world->MouseTileX(), fy = world->MouseTileY();
    ASSERT_NE(fx, x);
    world->Map().SetFront(fx, fy, BENCH, 0, false);
    tick(true, true);
    EXPECT_FALSE(gui.Input().rightPressTaken) << "a block out of reach";
    tick(false, false);
    world.reset();
    g_blockDataTable = before;
}
