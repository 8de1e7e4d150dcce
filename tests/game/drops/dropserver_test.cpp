// The server's drops: motion through the blocks (falling, sliding, stopping), the pull toward a
// player with room, pick-up into the backpack (whole, partial, creative, never twice), merging,
// liquids and lava, despawning, the chunk records, and the per-session synchronisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "../players/playeritemsfixture.h"
#include "blocks/blockdatatable.h"
#include "drops/droppackets.h"
#include "drops/dropserver.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "integrate/kvintegratedenv.h"
#include "items/itemstack.h"
#include "luaapi/bindingunits.h"
#include "luaapi/gameluaclasses.h"
#include "net/scriptworld.h"
#include "script/bindings/luavalues.h"
#include "script/luavirtualmachine.h"
#include "game/drops/dropfloor.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"
#include "world/liquidregistry.h"

using DropNS::DropServer;
using PlayerItemsTest::TestItems;
using namespace DropTest;

namespace {

// These ids are entered in g_wellKnownLiquids by the fixture and used by the tests to fill cells,
// so both have to use the same constants.
constexpr int WATER = 1, LAVA = 2;

// Counts the server's effects and keeps the place of the latest one, so a test can check that
// something happened exactly once and where.
struct Events : DropNS::ServerEvents {
    int pops = 0, burns = 0;
    double popX = 0, popY = 0, burnX = 0, burnY = 0;
    void PlayPop(double x, double y) override
    {
        ++pops;
        popX = x;
        popY = y;
    }
    void Burn(double x, double y, int32_t, int32_t) override
    {
        ++burns;
        burnX = x;
        burnY = y;
    }
};

// One session with a view, collecting the packets it is sent as (id, body) pairs.
struct Sessions : DropNS::SyncHost {
    struct Packet {
        int32_t id;
        std::vector<uint8_t> body;
    };
    // What this session has been shown so far. It lives as long as the fixture, so each sync pass
    // is compared with the results of the earlier ones.
    EntityNS::KnownEntityTable known;
    // The view is measured in units of 16 pixels, so 200 by 200 covers 3200 pixels each way and
    // takes in the floor at row 100.
    WorldNS::ViewRect view{0, 0, 200, 200};
    std::vector<Packet> sent;
    Kelvane::ByteStream stream;
    int32_t pending = 0;
    bool present = true;

    void CollectDropSessions(std::vector<DropNS::SyncSession>& out) override
    {
        out.clear();
        if (present) out.push_back(DropNS::SyncSession{view, &known, this});
    }
    Kelvane::ByteStream& BeginPacket(const DropNS::SyncSession&, int32_t id) override
    {
        // A fresh stream for each packet keeps the previous body out of this one. There is one
        // stream and one pending id, so a packet must be ended before the next begins.
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndPacket(const DropNS::SyncSession&) override
    {
        std::vector<uint8_t> body(stream.ReadableCount());
        // An empty body is stored without calling GetBatch, since data() of an empty vector may be
        // null.
        if (!body.empty()) stream.GetBatch(body.data(), static_cast<unsigned>(body.size()));
        sent.push_back(Packet{pending, std::move(body)});
    }
    std::vector<int32_t> Ids() const
    {
        std::vector<int32_t> ids;
        for (const Packet& p : sent) ids.push_back(p.id);
        return ids;
    }
};

// Builds a small world out of the real chunk, collider, player and drop classes. Tests place
// players and drops in it, advance it with Tick and look at the entities, the recorded events and
// the packets collected for one session.
class DropServerTest : public testing::Test {
protected:
    DropServerTest()
    {
        table.blocks.resize(2);
        table.blocks[STONE_BLOCK].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        // A floor of stone across the chunk's middle, two rows deep.
        for (int x = 20; x < 1000; ++x)
            for (int y = FLOOR_ROW; y < FLOOR_ROW + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(STONE_BLOCK, 0);
        // Makes ruby the item that withstands lava, in contrast to stone. The registry belongs to
        // this fixture, so the change ends with the test.
        items.registry.items.at(items.ruby)->antiLava = true;
        savedRegistry = g_itemRegistry;
        g_itemRegistry = &items.registry;
        g_wellKnownLiquids.water = WATER;
        g_wellKnownLiquids.lava = LAVA;
        drops.SetEvents(&events);
    }
    // Puts both globals back, because tests that run later in the same process read them too.
    ~DropServerTest() override
    {
        g_itemRegistry = savedRegistry;
        g_wellKnownLiquids = WellKnownLiquidIds();
    }

    // A server tick of the drops as the server runs it: the players' grid, the drops' steps, then
    // the pick-ups of every living player and the sync.
    void Tick(bool pickUps = true)
    {
        // The order matters. The players' grid must be current before the drops look for a player
        // near them, and the sync comes last so that sessions hear the outcome of this tick.
        players.Prepare();
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        drops.Tick();
        // Passing false leaves the drops uncollected, so a test can watch the pull or the motion
        // without the drop vanishing into a backpack.
        if (pickUps) players.ForEachLive([&](PlayerNS::Entity& p) { drops.PickUpTouchingDrops(p); });
        drops.SyncToSessions(sessions);
    }
    // A player standing on the floor with its centre at x.
    PlayerNS::Entity& AddPlayer(double centreX)
    {
        // CreatePlayer takes the top left corner, so half the width is taken off the centre and
        // the full height off the floor's top.
        const int32_t id = players.CreatePlayer(centreX - PlayerNS::Entity::WIDTH / 2,
                                                FLOOR_Y - PlayerNS::Entity::HEIGHT, Account());
        return *players.GetPlayer(id);
    }
    DropNS::Entity& AddDrop(int itemId, int count, double x, double y, double speedX = 0, double speedY = 0,
                            int delay = 0)
    {
        DropNS::Entity* drop = drops.CreateDrop(itemId, count, delay, x, y, speedX, speedY);
        EXPECT_NE(drop, nullptr);
        return *drop;
    }
    // Items of an id lying as drops and held by the players.
    int64_t CountEverywhere(int itemId)
    {
        // Adding up drops and backpacks together shows whether a merge or pick-up lost or doubled
        // items, however they were divided.
        int64_t n = 0;
        drops.ForEachLive([&](DropNS::Entity& d) {
            if (d.itemStack->ItemId() == itemId) n += d.itemStack->GetStackSize();
        });
        players.ForEachLive([&](PlayerNS::Entity& p) { n += p.backpackInventory->CountItems(itemId); });
        return n;
    }
    void FillBackpack(PlayerNS::Entity& p, int itemId)
    {
        // A full stack in each slot leaves no room for another item of any kind. Tests that need
        // some room replace a single slot afterwards.
        for (int i = 0; i < PlayerNS::Inventories::BACKPACK_SLOTS; ++i)
            p.backpackInventory->GetSlot(i)->SetStackDirect(items.Stack(itemId, items.ItemOf(itemId)->maxStackSize));
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, &table};
    PlayerNS::PlayerServer players;
    TestItems items;
    ItemRegistry* savedRegistry = nullptr;
    Events events;
    Sessions sessions;
    // Declared last because it refers to the chunks, the collider and the players, which must
    // exist before it and outlive it.
    DropServer drops{chunks, collider, players};
};

} // namespace

TEST_F(DropServerTest, ADropFallsOntoTheFloorSlidesAndStops)
{
    DropNS::Entity& d = AddDrop(items.stone, 3, 400, FLOOR_Y - 100, 2.0, 0.0);
    // The count includes a drop as soon as it is created, before its first tick.
    EXPECT_EQ(drops.DropCount(), 1);
    // A drop is 16 pixels square and placed by its centre, so x is 400 - 8 = 392 and y is 100 + 8
    // pixels above the floor.
    EXPECT_EQ(d.x, 392);
    EXPECT_EQ(d.y, FLOOR_Y - 108);
    EXPECT_EQ(d.baseSpeedX, 2.0);
    double lastSpeed = 2.0;
    for (int i = 0; i < 200; ++i) {
        Tick(false);
        // Friction takes the same small amount each tick until the drop stops.
        EXPECT_LE(std::fabs(d.spx), lastSpeed);
        lastSpeed = std::fabs(d.spx);
        // Falling speed is capped at about 6.1 pixels a tick. The small margin allows for
        // rounding.
        EXPECT_LT(d.spy, 6.1 + 1e-9);
    }
    EXPECT_TRUE(d.HasState(EntityNS::STATE_STAND));
    EXPECT_DOUBLE_EQ(d.y, FLOOR_Y - 16);
    EXPECT_EQ(d.spx, 0.0);
    EXPECT_EQ(d.spy, 0.0);
    EXPECT_GT(d.x, 392 + 20);
    EXPECT_EQ(d.age, 200);
}

TEST_F(DropServerTest, CreateDropRefusesWhatMakesNoDropAndCapsTheCount)
{
    // Each refusal returns null: a count of zero or less, an id no item has, a null stack and a
    // position that is not a number. The final count of 1 shows that none of them left a drop
    // behind.
    EXPECT_EQ(drops.CreateDrop(items.stone, 0, 0, 100, 100, 0, 0), nullptr);
    EXPECT_EQ(drops.CreateDrop(items.stone, -5, 0, 100, 100, 0, 0), nullptr);
    EXPECT_EQ(drops.CreateDrop(9999, 1, 0, 100, 100, 0, 0), nullptr);
    EXPECT_EQ(drops.CreateDrop(nullptr, 0, 100, 100, 0, 0), nullptr);
    EXPECT_EQ(drops.CreateDrop(items.stone, 1, 0, std::nan(""), 100, 0, 0), nullptr);
    DropNS::Entity* capped = drops.CreateDrop(items.stone, 5000, 0, 100, 100, 0, 0);
    ASSERT_NE(capped, nullptr);
    // The count is cut to the item's maximum stack, so 5000 stones become 99 and the rest are not
    // spread over further drops.
    EXPECT_EQ(capped->itemStack->GetStackSize(), 99);
    EXPECT_EQ(drops.DropCount(), 1);
}

TEST_F(DropServerTest, APlayerWithRoomPullsADropAndPicksItUp)
{
    PlayerNS::Entity& p = AddPlayer(500);
    DropNS::Entity& d = AddDrop(items.stone, 7, 560, FLOOR_Y - 8);
    bool pulled = false, passedThrough = false;
    // Stops in the tick that collects the drop, while the reference d can still be read. Sixty
    // ticks is the upper limit for covering the 60 pixels between them.
    for (int i = 0; i < 60 && p.backpackInventory->CountItems(items.stone) == 0; ++i) {
        Tick();
        // The target is matched on entityID and uniqueID together, so a later player on the same
        // index would not pass for this one.
        pulled = pulled || (d.attracted && d.target == UNIQUE_ENTITY{p.entityID, p.uniqueID});
        passedThrough = passedThrough || !d.collides;
    }
    EXPECT_TRUE(pulled);
    EXPECT_TRUE(passedThrough) << "the last 48 pixels ignore blocks";
    EXPECT_EQ(p.backpackInventory->CountItems(items.stone), 7);
    EXPECT_EQ(events.pops, 1);
    EXPECT_DOUBLE_EQ(events.popX, p.x + p.width / 2);
    // A drop that was taken leaves the count at the next tick, so one more has to run first.
    Tick();
    EXPECT_EQ(drops.DropCount(), 0);
}

TEST_F(DropServerTest, TheTargetIsTheLastPlayerWithRoomAndAFullBackpackPullsNothing)
{
    PlayerNS::Entity& full = AddPlayer(500);
    // This player stands 40 pixels from the drop, near enough to pull it. The full backpack is
    // what rules the player out.
    FillBackpack(full, items.ruby);
    DropNS::Entity& d = AddDrop(items.stone, 1, 540, FLOOR_Y - 8);
    // A drop does not look for a target in every tick. The runs of four and eight ticks in this
    // test are long enough to contain a search.
    for (int i = 0; i < 8; ++i) Tick(false);
    EXPECT_FALSE(d.attracted);
    EXPECT_EQ(d.target, UNIQUE_ENTITY{});
    PlayerNS::Entity& other = AddPlayer(580);
    for (int i = 0; i < 4; ++i) Tick(false);
    EXPECT_TRUE(d.attracted);
    EXPECT_EQ(d.target, (UNIQUE_ENTITY{other.entityID, other.uniqueID}));
    // A dying player lets go of it at the next search.
    other.dying = 1;
    for (int i = 0; i < 4; ++i) Tick(false);
    EXPECT_FALSE(d.attracted);
}

TEST_F(DropServerTest, APickUpDelayKeepsTheDropUntouched)
{
    PlayerNS::Entity& p = AddPlayer(500);
    DropNS::Entity& d = AddDrop(items.stone, 2, 500, FLOOR_Y - 8, 0, 0, DropNS::Drop::ADD_BACKPACK_DELAY);
    for (int i = 0; i < 99; ++i) {
        Tick();
        ASSERT_FALSE(d.attracted) << i;
    }
    // One tick of delay is left after 99 ticks, so the delay counts down by one a tick from 100.
    EXPECT_EQ(d.pickupDelay, 1);
    EXPECT_EQ(p.backpackInventory->CountItems(items.stone), 0);
    // Ten ticks cover the last one of the delay and then the search and the pick-up.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(p.backpackInventory->CountItems(items.stone), 2);
}

TEST_F(DropServerTest, APartialPickUpLeavesTheRemainderAndACreativePlayerTakesTheWholeDrop)
{
    struct Case {
        int gameMode;
        int64_t held, lying;
    };
    // Slot 3 holds 94 stones out of 99, so 5 of the 10 fit. In game mode 0 the other 5 stay on the
    // ground. In game mode 1 the player also gains 5, but the whole drop disappears.
    for (const Case& c : {Case{0, 5, 5}, Case{1, 5, 0}}) {
        PlayerNS::Entity& p = AddPlayer(500);
        p.gameMode = c.gameMode;
        FillBackpack(p, items.ruby);
        p.backpackInventory->GetSlot(3)->SetStackDirect(items.Stack(items.stone, 94));
        DropNS::Entity& d = AddDrop(items.stone, 10, 500, FLOOR_Y - 8);
        Tick(false); // live
        // The result is the number of items put into the backpack, which is 5 in both modes even
        // though the creative pick-up uses up all ten.
        EXPECT_EQ(drops.PickUp(d, p), 5) << c.gameMode;
        EXPECT_EQ(p.backpackInventory->CountItems(items.stone) - 94, c.held);
        Tick(false);
        int64_t lying = 0;
        drops.ForEachLive([&](DropNS::Entity& e) { lying += e.itemStack->GetStackSize(); });
        EXPECT_EQ(lying, c.lying) << c.gameMode;
        // Nothing more fits: the drop stays where it lies.
        if (c.lying > 0) {
            EXPECT_EQ(drops.PickUp(d, p), 0);
        }
        // Clears the world between cases, so the second one does not meet the first player or the
        // stones left lying.
        drops.Clear();
        players.RemovePlayer(p.entityID);
    }
}

TEST_F(DropServerTest, TwoPlayersTouchingOneDropNeverBothGetIt)
{
    PlayerNS::Entity& a = AddPlayer(500);
    PlayerNS::Entity& b = AddPlayer(505);
    DropNS::Entity& d = AddDrop(items.stone, 9, 502, FLOOR_Y - 8);
    // Makes the new drop live without letting either player collect it.
    Tick(false);
    // Both players touch the drop in the same tick, before any flush.
    const int32_t first = drops.PickUpTouchingDrops(a);
    const int32_t second = drops.PickUpTouchingDrops(b);
    EXPECT_EQ(first, 9);
    // The first pick-up marks the drop as taken at once, although its entry stays until the next
    // tick. Without that mark the second player would get the same nine stones again.
    EXPECT_EQ(second, 0);
    EXPECT_EQ(drops.PickUp(d, b), 0) << "a drop taken is never taken again";
    EXPECT_EQ(a.backpackInventory->CountItems(items.stone) + b.backpackInventory->CountItems(items.stone), 9);
    Tick();
    EXPECT_EQ(CountEverywhere(items.stone), 9);
}

TEST_F(DropServerTest, DropsMergeWhenBothStandOrBothRiseButNotWhileFalling)
{
    struct Case {
        const char* name;
        double y, speedY;
        int ticks;
        bool merged;
    };
    const Case cases[] = {
        {"lying still", FLOOR_Y - 8, 0.0, 20, true},
        {"falling side by side", FLOOR_Y - 400, 0.0, 3, false},
        {"thrown up together", FLOOR_Y - 400, -5.0, 1, true},
    };
    for (const Case& c : cases) {
        // Together the two hold 110 stones, more than one stack of 99. The drop of 80 takes 19
        // from the drop of 30, which leaves 99 and 11.
        DropNS::Entity& a = AddDrop(items.stone, 30, 600, c.y, 0, c.speedY);
        DropNS::Entity& b = AddDrop(items.stone, 80, 604, c.y, 0, c.speedY);
        for (int i = 0; i < c.ticks; ++i) Tick(false);
        // One tick more than the table states, so the drops thrown upward are checked after two
        // ticks and the falling ones after four.
        Tick(false);
        int liveDrops = 0;
        drops.ForEachLive([&](DropNS::Entity&) { ++liveDrops; });
        if (c.merged) {
            // The larger drop absorbs the smaller, and then the two stay as they are.
            EXPECT_EQ(a.itemStack->GetStackSize(), 11) << c.name;
            EXPECT_EQ(b.itemStack->GetStackSize(), 99) << c.name;
        } else {
            EXPECT_EQ(a.itemStack->GetStackSize(), 30) << c.name;
            EXPECT_EQ(liveDrops, 2) << c.name;
        }
        EXPECT_EQ(CountEverywhere(items.stone), 110) << c.name;
        drops.Clear();
    }
    // Equal small drops merge into one.
    AddDrop(items.stone, 3, 600, FLOOR_Y - 8);
    AddDrop(items.stone, 4, 606, FLOOR_Y - 8);
    // The ruby lies between the two stone drops and must stay out of the merge, as only drops of
    // the same item are joined.
    AddDrop(items.ruby, 4, 602, FLOOR_Y - 8);
    for (int i = 0; i < 5; ++i) Tick(false);
    int stoneDrops = 0;
    drops.ForEachLive([&](DropNS::Entity& e) { stoneDrops += e.itemStack->ItemId() == items.stone; });
    EXPECT_EQ(stoneDrops, 1);
    EXPECT_EQ(CountEverywhere(items.stone), 7);
    EXPECT_EQ(CountEverywhere(items.ruby), 4);
}

TEST_F(DropServerTest, WaterSlowsADropAndLavaBurnsItUnlessTheItemResistsLava)
{
    // Water fills columns 30 to 39 and lava columns 60 to 69, both over the 20 rows above the
    // floor. The drops start higher up and fall in.
    for (int x = 30; x < 40; ++x)
        for (int y = FLOOR_ROW - 20; y < FLOOR_ROW; ++y) chunks.SetLiquidAt(x, y, WATER, 5);
    for (int x = 60; x < 70; ++x)
        for (int y = FLOOR_ROW - 20; y < FLOOR_ROW; ++y) chunks.SetLiquidAt(x, y, LAVA, 5);
    DropNS::Entity& wet = AddDrop(items.stone, 1, 35 * 16, (FLOOR_ROW - 30) * 16, 3.0, 0);
    DropNS::Entity& burnt = AddDrop(items.stone, 1, 65 * 16, (FLOOR_ROW - 25) * 16);
    DropNS::Entity& kept = AddDrop(items.ruby, 1, 67 * 16, (FLOOR_ROW - 25) * 16);
    bool wetSlow = false;
    // The water is 320 pixels deep and the drop sinks by at most one pixel a tick, so it needs
    // over 300 ticks to reach the floor.
    for (int i = 0; i < 600; ++i) {
        const double y0 = wet.y, x0 = wet.x;
        Tick(false);
        // Measures only while the centre is between rows 81 and 98, so the tick of entry, when the
        // drop is still moving fast, and the landing are left out.
        if (wet.CentreY() > (FLOOR_ROW - 19) * 16 && wet.CentreY() < (FLOOR_ROW - 2) * 16) {
            wetSlow = true;
            EXPECT_LE(std::fabs(wet.y - y0), 1.0 + 1e-9) << i;
            EXPECT_LE(std::fabs(wet.x - x0), 1.0 + 1e-9) << i;
        }
    }
    EXPECT_TRUE(wetSlow);
    EXPECT_TRUE(wet.HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(events.burns, 1);
    EXPECT_NEAR(events.burnX, 65 * 16, 1e-9);
    int live = 0;
    drops.ForEachLive([&](DropNS::Entity& e) {
        ++live;
        // Compares addresses without reading the burnt drop, whose entry is no longer in use by
        // now.
        EXPECT_NE(&e, &burnt);
    });
    EXPECT_EQ(live, 2);
    EXPECT_TRUE(kept.HasState(EntityNS::STATE_STAND));
}

// Every drop looks at the liquid of its cell every tick: sections in their compact form are read
// as they are (lava still burns) and stay compact, the drops falling and lying on them.
TEST_F(DropServerTest, DropsReadTheLiquidOfCompactSectionsAndLeaveThemCompact)
{
    for (int y = FLOOR_ROW - 20; y < FLOOR_ROW; ++y) chunks.SetLiquidAt(65, y, LAVA, 63);
    WorldNS::Chunk& chunk = *chunks.GetChunk(0, 0);
    // Compacts every section of the chunk after the lava is in place, since writing liquid may
    // need a section in its expanded form. The assertion below confirms the starting state.
    for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) chunk.CompactSectionColumn(sx);
    ASSERT_EQ(chunk.ExpandedSectionCount(), 0);
    AddDrop(items.stone, 1, 65 * 16, (FLOOR_ROW - 25) * 16);
    // This drop falls in a column without lava, so plain cells and the floor are read from compact
    // sections as well.
    DropNS::Entity& lying = AddDrop(items.stone, 1, 200 * 16, (FLOOR_ROW - 5) * 16);
    for (int i = 0; i < 120; ++i) Tick(false);
    EXPECT_EQ(events.burns, 1);
    EXPECT_TRUE(lying.HasState(EntityNS::STATE_STAND));
    // The drops look up their cells in each tick. A lookup that expanded its section would raise
    // this count.
    EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
}

TEST_F(DropServerTest, ADropDespawnsAfterItsLifetimeEvenWhenSavedAndLoadedOnTheWay)
{
    AddDrop(items.stone, 1, 600, FLOOR_Y - 8);
    // Runs the drops alone, without players or sync, as only their age matters here.
    for (int i = 0; i < 10000; ++i) drops.Tick();
    std::vector<Kelvane::Json> records;
    drops.SaveChunkDrops(0, 0, true, records);
    ASSERT_EQ(records.size(), 1u);
    // The record's disappearTime holds the age reached so far, not the time left. That is why it
    // reads 10000 after 10000 ticks.
    EXPECT_EQ(records[0]["disappearTime"].ToInt(), 10000);
    drops.Tick();
    EXPECT_EQ(drops.DropCount(), 0);
    EXPECT_EQ(drops.RestoreChunkDrops(0, 0, records), 1);
    // The restored age of 10000 plus 8000 ticks makes 18000, the last age at which the drop is
    // still there. The next two ticks take it past the limit and out of the count.
    for (int i = 0; i < 8000; ++i) drops.Tick();
    EXPECT_EQ(drops.DropCount(), 1);
    drops.Tick();
    drops.Tick();
    EXPECT_EQ(drops.DropCount(), 0);
}

TEST_F(DropServerTest, ADropInAnAreaNotLoadedStandsStillButAges)
{
    // Chunk (1, 0) is not loaded: a drop near its border cannot see 8 units around it.
    DropNS::Entity& d = AddDrop(items.stone, 1, 16384 - 40, FLOOR_Y - 300, 1.5, 30.0);
    Tick(false);
    Tick(false);
    // Gravity would have raised this speed. It stays at 30 because the step is skipped while the
    // surroundings are not loaded.
    EXPECT_EQ(d.spy, 30.0) << "fast enough for sub-steps";
    EXPECT_TRUE(d.HasControl(EntityNS::CONTROL_OUT_OF_LOADED));
    EXPECT_EQ(d.x, 16384 - 48);
    EXPECT_EQ(d.y, FLOOR_Y - 308);
    EXPECT_EQ(d.age, 2);
}

TEST_F(DropServerTest, ChunkRecordsCarryTheDropsOfTheirChunkOnly)
{
    DropNS::Entity& inside = AddDrop(items.stone, 12, 600, FLOOR_Y - 8);
    // One tick follows before saving, so the record holds 78.
    inside.age = 77;
    AddDrop(items.ruby, 3, 16384 + 50, 50); // the next chunk's
    Tick(false);
    // Kept as a plain number because the drop is unloaded later in the test and the reference is
    // then no good.
    const double insideX = inside.x;
    std::vector<Kelvane::Json> records;
    drops.SaveChunkDrops(0, 0, false, records);
    ASSERT_EQ(records.size(), 1u);
    const Kelvane::Json& r = records[0];
    std::vector<std::string> keys;
    for (const auto& member : r.Members()) keys.push_back(member.first.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "disappearTime", "itemStack"}));
    // Records store the centre, half of 16 pixels from the corner held in x and y.
    EXPECT_DOUBLE_EQ(r["x"].ToDouble(), inside.x + 8);
    EXPECT_DOUBLE_EQ(r["y"].ToDouble(), inside.y + 8);
    EXPECT_EQ(r["disappearTime"].ToInt(), 78);
    EXPECT_EQ(drops.DropCount(), 2) << "saving without unloading keeps the drops";

    // A drop made this tick (not live yet) goes with its chunk too.
    AddDrop(items.stone, 1, 610, FLOOR_Y - 8);
    records.clear();
    drops.SaveChunkDrops(0, 0, true, records);
    EXPECT_EQ(records.size(), 2u);
    Tick(false);
    // Saving with the unload flag removed both drops of chunk (0, 0). The ruby that remains
    // belongs to the next chunk.
    EXPECT_EQ(drops.DropCount(), 1);

    EXPECT_EQ(drops.RestoreChunkDrops(0, 0, records), 2);
    EXPECT_EQ(CountEverywhere(items.stone), 13);
    bool found = false;
    drops.ForEachLive([&](DropNS::Entity& e) {
        // The old references do not lead to the restored drops, so the one of interest is
        // recognised by its stack of 12.
        if (e.itemStack->GetStackSize() != 12) return;
        found = true;
        EXPECT_DOUBLE_EQ(e.x, insideX);
        // Speed and pick-up delay are not part of a record, so a restored drop starts at rest and
        // can be collected at once.
        EXPECT_EQ(e.spx, 0.0);
        EXPECT_EQ(e.pickupDelay, 0);
        EXPECT_EQ(e.age, 78);
    });
    EXPECT_TRUE(found);
}

TEST_F(DropServerTest, DamagedChunkRecordsAreSkippedOrMendedWithoutLosingTheRest)
{
    const std::string stone = "{\"id\": \"stone\", \"stackSize\": 2}";
    struct Case {
        const char* record;
        int made;
        double x, y;
        int age;
    };
    // What is mended: an age of 12.9 becomes 12, text or a boolean as a coordinate becomes 0, -500
    // becomes 0, 99999999 becomes 16383 (the last whole pixel of a chunk 16384 wide), and an age
    // is held between 0 and 18000. A record without a usable stack makes no drop.
    const Case cases[] = {
        {"{\"x\": 100, \"y\": 200.5, \"disappearTime\": 12.9, \"itemStack\": STACK}", 1, 100, 200.5, 12},
        {"{\"x\": \"far\", \"y\": true, \"itemStack\": STACK}", 1, 0, 0, 0},
        {"{\"x\": -500, \"y\": 99999999, \"disappearTime\": -40, \"itemStack\": STACK}", 1, 0, 16383, 0},
        {"{\"x\": 1, \"y\": 1, \"disappearTime\": 1e300, \"itemStack\": STACK}", 1, 1, 1, 18000},
        {"{\"x\": 1, \"y\": 1}", 0, 0, 0, 0},
        {"{\"x\": 1, \"y\": 1, \"itemStack\": {\"id\": \"no_such_item\"}}", 0, 0, 0, 0},
        {"{\"x\": 1, \"y\": 1, \"itemStack\": 17}", 0, 0, 0, 0},
        {"{\"x\": 1, \"y\": 1, \"item\": {\"bogus\": 1}}", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text = c.record;
        const size_t at = text.find("STACK");
        // Records without the placeholder are used as they stand, since replace would throw if
        // given npos.
        if (at != std::string::npos) text.replace(at, 5, stone);
        std::vector<Kelvane::Json> records{Kelvane::Json::Load(text)};
        EXPECT_EQ(drops.RestoreChunkDrops(0, 0, records), c.made) << c.record;
        drops.ForEachLive([&](DropNS::Entity& e) {
            EXPECT_DOUBLE_EQ(e.CentreX(), c.x) << c.record;
            EXPECT_DOUBLE_EQ(e.CentreY(), c.y) << c.record;
            EXPECT_EQ(e.age, c.age) << c.record;
            EXPECT_EQ(e.itemStack->GetStackSize(), 2);
        });
        // Each case counts and examines the drops it made, so those of the case before must be
        // gone.
        drops.Clear();
    }
    // More records than a chunk keeps: the first ones come back, no more.
    std::vector<Kelvane::Json> many(DropServer::MAX_CHUNK_RECORDS + 10,
                                    Kelvane::Json::Load("{\"x\": 5, \"y\": 5, \"itemStack\": " + stone + "}"));
    EXPECT_EQ(drops.RestoreChunkDrops(0, 0, many), static_cast<int32_t>(DropServer::MAX_CHUNK_RECORDS));
}

TEST_F(DropServerTest, ASessionIsToldOfDropsEnteringChangingAndLeavingItsView)
{
    // The view is 64 units or 1024 pixels wide, and the drop at 600 pixels lies in column 37, well
    // inside it.
    sessions.view = WorldNS::ViewRect{0, 0, 64, 200};
    DropNS::Entity& d = AddDrop(items.stone, 4, 600, FLOOR_Y - 8);
    Tick(false);
    Tick(false);
    ASSERT_FALSE(sessions.sent.empty());
    EXPECT_EQ(sessions.sent[0].id, DropNS::PACKET_CREATE);
    // Once created, a drop lying still sends nothing.
    sessions.sent.clear();
    for (int i = 0; i < 5; ++i) Tick(false);
    EXPECT_TRUE(sessions.sent.empty());
    // A player pulling it: states every tick.
    AddPlayer(660);
    for (int i = 0; i < 4; ++i) Tick(false);
    int states = 0;
    for (const auto& p : sessions.sent) states += p.id == DropNS::PACKET_SYNC;
    // Four ticks are run but just two states are required, as the drop first has to find the
    // player before the pull begins.
    EXPECT_GE(states, 2);
    players.Clear();
    // Without a player the pull ends. Forty ticks let the drop come to rest, so no leftover state
    // gets mixed up with the packets checked next.
    for (int i = 0; i < 40; ++i) Tick(false);
    sessions.sent.clear();
    // The view moves away: one removal; back again: a new creation.
    sessions.view.x = 2000;
    Tick(false);
    Tick(false);
    // Two ticks were run and one packet came out, so the removal is not repeated while the drop
    // stays out of view.
    EXPECT_EQ(sessions.Ids(), std::vector<int32_t>{DropNS::PACKET_REMOVE});
    sessions.sent.clear();
    sessions.view.x = 0;
    Tick(false);
    // After a removal the session knows nothing of the drop, so a state would name a copy it does
    // not have. It gets a full creation instead.
    EXPECT_EQ(sessions.Ids(), std::vector<int32_t>{DropNS::PACKET_CREATE});
    Kelvane::ByteStream body;
    body.AddBatch(sessions.sent[0].body.data(), static_cast<unsigned>(sessions.sent[0].body.size()));
    EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), d.entityID);
    EXPECT_EQ(body.ReadVarUInt(), d.uniqueID);
    EXPECT_DOUBLE_EQ(body.ReadDouble(), d.CentreX());
    // Taken: the removal follows.
    sessions.sent.clear();
    PlayerNS::Entity& p = AddPlayer(600);
    // Called directly between ticks. The sync in the next Tick finds the drop gone from the list
    // while the session still knows it.
    drops.PickUp(d, p);
    Tick(false);
    EXPECT_EQ(sessions.Ids(), std::vector<int32_t>{DropNS::PACKET_REMOVE});
}

TEST_F(DropServerTest, ADropOnAReusedIndexIsCreatedAgainAndAChangedCountResent)
{
    DropNS::Entity& a = AddDrop(items.stone, 4, 600, FLOOR_Y - 8);
    Tick(false);
    const int32_t index = a.entityID;
    // a goes and b takes its entry before the session hears of it.
    drops.Remove(a);
    // Advances the drops without a sync. The index is freed, but the session still believes that
    // drop a is there.
    drops.Tick();
    DropNS::Entity& b = AddDrop(items.ruby, 2, 600, FLOOR_Y - 8);
    // The rest of the test needs b to take over a's index, so this is asserted first. The session
    // can then tell the two apart by uniqueID alone.
    ASSERT_EQ(b.entityID, index);
    sessions.sent.clear();
    Tick(false);
    // (The state that follows tells of its landing.)
    ASSERT_FALSE(sessions.sent.empty());
    EXPECT_EQ(sessions.sent[0].id, DropNS::PACKET_CREATE);
    // A partial pick-up changes the count the session was shown: it is sent again.
    PlayerNS::Entity& p = AddPlayer(800);
    FillBackpack(p, items.stone);
    // A ruby stack holds 999, so 998 leaves room for one of the two rubies. PickUp itself does not
    // ask how far away the player is, which is 200 pixels here.
    p.backpackInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 998));
    sessions.sent.clear();
    EXPECT_EQ(drops.PickUp(b, p), 1);
    drops.SyncToSessions(sessions);
    ASSERT_FALSE(sessions.sent.empty());
    // A changed count goes out as a new creation, which the client takes as a replacement for the
    // copy it has.
    EXPECT_EQ(sessions.sent[0].id, DropNS::PACKET_CREATE);
    // Told once: the next pass is quiet.
    Tick(false);
    sessions.sent.clear();
    Tick(false);
    EXPECT_TRUE(sessions.sent.empty());
}

TEST_F(DropServerTest, APullHeldBackByAWallStopsGrowingAndNeverCarriesTheDropThroughIt)
{
    // The drop lies under the floor the player stands on, 79 pixels from the player's centre:
    // pulled up against the floor's underside for as long as the player stays.
    PlayerNS::Entity& p = AddPlayer(600);
    DropNS::Entity& d = AddDrop(items.stone, 1, 600, FLOOR_Y + 2 * 16 + 8);
    double fastest = 0.0;
    for (int i = 0; i < 600; ++i) {
        Tick(false);
        // Takes the drop's own speed away from the total, so what is measured is the part added by
        // the pull.
        fastest = std::max(fastest, std::hypot(d.spx - d.baseSpeedX, d.spy - d.baseSpeedY));
    }
    EXPECT_TRUE(d.attracted);
    EXPECT_EQ(d.target, (UNIQUE_ENTITY{p.entityID, p.uniqueID}));
    // The drop has been pulled for far longer than this limit, so the counter must stop here. If
    // it went on, the pull would keep growing against the floor.
    EXPECT_EQ(d.pullTicks, DropNS::Drop::MAX_PULL_TICKS);
    EXPECT_LE(fastest, 16.0 + 1e-9) << "the pull stops at a unit a tick";
    // The floor's underside is at 1600 + 32 = 1632 pixels, and the drop's top must not rise above
    // it.
    EXPECT_GE(d.y, FLOOR_Y + 2 * 16) << "still under the floor";
}

// ItemUtils.CreateDrop as the server's scripts call it, and the client's inert twin.
TEST_F(DropServerTest, ScriptsMakeDropsOnTheServerOnlyAndAStacksDropHoldsACopy)
{
    WorldNS::WorldMap map(chunks, table);
    ScriptWorlds::Server() = ScriptWorld();
    // The script functions find the world through this global. It holds pointers to a local map
    // and to the fixture's drops, so it is reset at the end of the test.
    ScriptWorlds::Server().map = &map;
    ScriptWorlds::Server().serverDrops = &drops;
    Kelvane::LuaVirtualMachine server, client;
    // Both machines get the same data and runtime bindings. They differ in the service bindings,
    // which decide whether CreateDrop makes a drop or does nothing.
    for (Kelvane::LuaVirtualMachine* vm : {&server, &client}) {
        vm->Start();
        OpenDataBindings(vm->GetState());
        OpenRuntimeBindings(vm->GetState());
        if (vm == &server) OpenServerServiceBindings(vm->GetState());
        else OpenClientServiceBindings(vm->GetState());
    }
    // Runs code on one side and returns the Lua error, or an empty string if there was none. The
    // thread counts as the server's just for the call and is set back to the client's even when
    // the script fails.
    const auto run = [&](bool onServer, const std::string& code) {
        if (onServer) Kelvane::IntegratedEnv::SetCurrentServerThread();
        lua_State* L = (onServer ? server : client).GetState();
        std::string error;
        // Both a failed load and a failed call leave the message on top of the stack, so it has to
        // be copied before the stack is cleared.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        return error;
    };
    const std::string ruby = std::to_string(items.ruby), sword = std::to_string(items.sword);
    // Nothing for ids and counts below 1, ids no item has, and places that are no number.
    const std::vector<std::string> none{"ItemUtils.CreateDrop(" + ruby + ", 0, 100, 100)", "ItemUtils.CreateDrop(0, 5, 100, 100)",
                                        "ItemUtils.CreateDrop(-" + ruby + ", 5, 100, 100)", "ItemUtils.CreateDrop(9999, 5, 100, 100)",
                                        "ItemUtils.CreateDrop(" + ruby + ", 5, 0/0, 100)", "ItemUtils.CreateDrop(ItemStack(), 100, 100)"};
    for (const std::string& code : none)
        EXPECT_EQ(run(true, code), "") << code;
    // A tick passes before counting, so a drop that was made but not yet live would show up as
    // well.
    drops.Tick();
    EXPECT_EQ(drops.DropCount(), 0);
    // The client's twin makes none.
    EXPECT_EQ(run(false, "ItemUtils.CreateDrop(" + ruby + ", 5, 100, 100, 1, 2, 30)"), "");
    drops.Tick();
    EXPECT_EQ(drops.DropCount(), 0);
    // A count beyond the stack's maximum is capped; the delay is kept.
    EXPECT_EQ(run(true, "ItemUtils.CreateDrop(" + sword + ", 5, 100, 100, 0, 0, 30.9)"), "");
    drops.Tick();
    ASSERT_EQ(drops.DropCount(), 1);
    drops.ForEachLive([&](DropNS::Entity& d) {
        EXPECT_EQ(d.itemStack->ItemId(), items.sword);
        // A sword stacks to 1, so the request for five is cut to one.
        EXPECT_EQ(d.itemStack->GetStackSize(), 1);
        // The delay of 30.9 is cut to 30, and the tick above may already have taken one off.
        EXPECT_GE(d.pickupDelay, 29);
    });
    // A stack's drop holds a copy: the script's stack changed afterwards leaves the drop's count.
    lua_State* S = server.GetState();
    Kelvane::LuaBind::PushValue(S, ItemStackPtr(items.Stack(items.ruby, 7)));
    lua_setglobal(S, "held");
    EXPECT_EQ(run(true, "ItemUtils.CreateDrop(held, 300, 100) held:SetStackSize(1)"), "");
    drops.Tick();
    // The sword from before and the new ruby drop.
    ASSERT_EQ(drops.DropCount(), 2);
    // The script set its own stack to 1 after making the drop. The count would be 1 if the drop
    // shared that stack.
    EXPECT_EQ(CountEverywhere(items.ruby), 7);
    // Wrong arguments are Lua errors.
    for (const char* code : {"ItemUtils.CreateDrop()", "ItemUtils.CreateDrop('ruby', 1, 2, 3)", "ItemUtils.CreateDrop(1, 2, 3)"})
        EXPECT_NE(run(true, code).find("error in function 'CreateDrop'"), std::string::npos) << code;
    // The client's version makes no drop, but it checks its arguments in the same way, so a faulty
    // script fails on both sides.
    EXPECT_NE(run(false, "ItemUtils.CreateDrop({})").find("error in function 'CreateDrop'"), std::string::npos);
    ScriptWorlds::Server() = ScriptWorld();
}
