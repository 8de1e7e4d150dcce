// The NPC AI on a small world (a stone floor, a water pool, players): gravity of the NPCs a side
// simulates, liquid contact with its splashes, despawning by section ticket and of bosses without
// players, targeting the nearest player and the watch angle, death through Kill or removal,
// script-set numbers that are no sane values, the strike timer, and the client's playback.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "game/world/fakeloaderhost.h"
#include "npcs/npcaiclient.h"
#include "npcs/npcaiserver.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "players/account.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/sectioncells.h"
#include "world/unit.h"

using KvTest::ModFixture;

namespace {

// The stone and the water share the number 1 without clashing: the first indexes the block table,
// the second the liquid registry.
constexpr int kAIStone = 1;
constexpr int kAIWater = 1;
constexpr int kAIFloorRow = 100;
// Pixel row 1600, the top of the floor. Entity positions are top left corners, so a 32 pixel high
// NPC stands at y 1568 and a 48 pixel high player at 1552.
constexpr double kAIFloorY = kAIFloorRow * 16.0;
// The water pool: columns and rows (inclusive).
constexpr int kPoolLeft = 60, kPoolRight = 70, kPoolTop = 50, kPoolBottom = 60;
// As a signed 32-bit number this colour is negative, so the splash check casts the event's i3 back
// to unsigned before it compares.
constexpr uint32_t kWaterColour = 0xFFE06040u;

// A manager that records the deaths the AI hands it and may remove NPCs in its side step.
class RecordingNpcs : public NpcNS::Npc {
public:
    using NpcNS::Npc::Npc;
    // A copy of the arguments of one Kill call, so a test can still check a death after the NPC
    // itself has left the world.
    struct Death {
        int32_t entityID;
        double knockBack, angle;
        int looting;
        bool quiet;
    };
    // Called from within the AI's step of an NPC, so a removal here takes the NPC away while that
    // step is still running. The count shows whether a step got this far.
    void SideUpdate(NpcNS::Entity& npc) override
    {
        ++sideSteps;
        if (removeInSideStep) Remove(npc);
    }
    // The death is recorded before the removal. With killRemoves off the NPC stays where it is,
    // and the AI has to finish the removal by itself.
    void Kill(NpcNS::Entity& npc, double knockBack, double angle, int looting, bool quiet) override
    {
        deaths.push_back({npc.entityID, knockBack, angle, looting, quiet});
        if (killRemoves) Remove(npc);
    }
    int sideSteps = 0;
    bool removeInSideStep = false;
    bool killRemoves = true;
    std::vector<Death> deaths;
};

// The world is chunk (0, 0), 1024 units or 16384 pixels wide, with the floor at row 100 and the
// pool in the air above it. Tests step it with Tick, or call a single AI routine directly when
// movement would blur the result.
class NpcAIWorld : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // NPCs of the "simulated" AI run on both sides ("netUpdate").
        WriteBaseMod({{"data/npc_config.json", R"({"ai": [{"simulated": {"netUpdate": true}}]})"},
                      {"data/npcs.json", R"([{
            "faller": {"ai": "simulated", "width": 16, "height": 32, "health": 10, "gravity": true, "save": true},
            "floater": {"ai": "simulated", "width": 16, "height": 16, "health": 5},
            "walker": {"width": 16, "height": 32, "health": 10, "gravity": true},
            "keeper": {"width": 16, "height": 32, "health": 10, "gravity": true, "save": true},
            "boss": {"width": 32, "height": 32, "health": 100, "isBoss": true},
            "seeker": {"width": 16, "height": 16, "health": 5, "checkPlayerTarget": true},
            "nearSeeker": {"width": 16, "height": 16, "health": 5, "checkPlayerTarget": true,
                           "checkTargetDistance": 200},
            "immortal": {"width": 16, "height": 16}}])"}});
        // Load reads the mod's files, so they have to be written before it. Type() finds its names
        // in the registry only after this.
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        // Two entries make index kAIStone valid. Entry 0 keeps its default values, and the cells
        // left unwritten stay passable.
        table.blocks.resize(2);
        table.blocks[kAIStone].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        // Ticket 4 is the one that does not despawn NPCs, so tests about other matters can run for
        // hundreds of ticks. Tests of the tickets lower it themselves.
        SetTickets(4);
        // The floor is two rows thick and covers x 0 to 15999, which leaves the last 24 columns of
        // the chunk without ground.
        for (int x = 0; x < 1000; ++x)
            for (int y = kAIFloorRow; y < kAIFloorRow + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(kAIStone, 0);
        // Level 63 fills a cell to its top, so the pool's surface lies exactly at pixel row 800.
        // It covers x 960 to 1135 and y 800 to 975.
        for (int x = kPoolLeft; x <= kPoolRight; ++x)
            for (int y = kPoolTop; y <= kPoolBottom; ++y) chunks.SetLiquidAt(x, y, kAIWater, 63);
        // The rate of 0.5 is what the expected speeds in water come from: gravity is halved, and
        // the fall limit of 6.0 drops to a quarter, 1.5.
        LiquidData water;
        water.stickyRate = 0.5;
        water.color = kWaterColour;
        liquids.SetRecord(kAIWater, water);
        // The AI keeps these pointers and uses them in each update. They point at members declared
        // before ai, which are therefore destroyed after it.
        NpcNS::AIServices& s = ai.Services();
        s.players = &players;
        s.playerLocator = &locator;
        s.effects = &effects;
        s.liquids = &liquids;
    }

    int32_t Type(const char* name) const { return RootRegistry(ModKind::NPC).GetID(name); }
    void SetTickets(int ticket)
    {
        WorldNS::Chunk* chunk = chunks.GetChunk(0, 0);
        for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunk->GetSection(i).ticket = ticket;
    }
    // Takes pixels, not units, and rounds down to find the unit: (408, 1584) is unit (25, 99), the
    // centre of a 16 by 32 NPC standing on the floor at x 400. The position has to lie in chunk
    // (0, 0), as that chunk is used whatever the result.
    void SetTicketAt(double px, double py, int ticket)
    {
        const int ux = static_cast<int>(std::floor(px / 16)), uy = static_cast<int>(std::floor(py / 16));
        chunks.GetChunk(0, 0)->GetSection(WorldNS::SectionIndex(ux, uy)).ticket = ticket;
    }
    // One server tick of the NPCs as the integrated server runs it.
    void Tick(int n = 1)
    {
        // The order matters. The players' locator is rebuilt before the AI looks for targets in
        // it, and MoveAll comes after the AI, so a speed set in this tick already moves the NPC in
        // this tick. An NPC removed during a tick is dropped from the lookup by a later one.
        for (int i = 0; i < n; ++i) {
            npcs.Prepare();
            players.Prepare();
            EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
            ai.UpdateAll();
            EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, npcs);
            npcs.MoveAll(false);
        }
    }
    // Compares the address as well, so an id that finds nothing or finds another entity counts as
    // not alive.
    bool Alive(const NpcNS::Entity& npc, int32_t entityID) const { return npcs.GetByEntityID(entityID) == &npc; }
    int LiveCount()
    {
        int n = 0;
        npcs.ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    }
    PlayerNS::Entity& AddPlayer(double x, double y)
    {
        const int32_t id = players.CreatePlayer(x, y, Account());
        return *players.GetPlayer(id);
    }
    // Returns copies, so the result stays valid when the broadcaster is flushed. Other kinds of
    // effect are left out, which lets tests check the exact number of splashes.
    std::vector<EffectEvent> Splashes() const
    {
        std::vector<EffectEvent> out;
        for (const EffectEvent& e : effects.Events())
            if (e.kind == EffectEventKind::SPLASH) out.push_back(e);
        return out;
    }

    // The order of these members matters: the collider refers to the chunks and the table, the
    // effects to the host, the locator to the players and chunks, and the AI to the NPCs. Each has
    // to be declared after what it refers to.
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, &table};
    LiquidRegistry liquids;
    WorldTest::FakeLoaderHost host;
    EffectBroadcaster effects{host};
    PlayerNS::PlayerServer players;
    PlayerNS::Locator locator{players, chunks, nullptr};
    // The true marks the server's side; the client's manager in the playback test is built with
    // false.
    RecordingNpcs npcs{true, &collider};
    NpcNS::AIServer ai{npcs, &collider};
};

} // namespace

TEST_F(NpcAIWorld, TheNpcsASideSimulatesFallAndStopAtTheirFallSpeed)
{
    struct Row {
        const char* what;
        const char* type;
        double x, y;
        bool climbing;
        int ticks;
        double wantSpeedY;
        bool moved;
    };
    // The pool rows start at (1000, 840), fully under water. Twenty ticks at about 1.5 pixels move
    // the box's lower edge from 872 to roughly 902, well above the pool's bottom at 976, so
    // neither the surface nor the bottom disturbs the speed.
    const double poolX = kPoolLeft * 16 + 40, poolY = kPoolTop * 16 + 40;
    // The open air rows pin down when the limit takes hold: 15 ticks add gravity 15 times with no
    // cut, and by tick 20 the speed reads exactly the limit. In that time the NPC falls less than
    // 150 pixels from y 200, far from the floor at 1600.
    const Row rows[] = {
        {"one tick of gravity", "faller", 400, 200, false, 1, NpcNS::Npc::GRAVITY, true},
        {"the speed steps past the limit once", "faller", 400, 200, false, 15, 15 * NpcNS::Npc::GRAVITY, true},
        {"then stays at the limit", "faller", 400, 200, false, 20, NpcNS::Npc::MAX_FALL_SPEED, true},
        {"in water slower and to a quarter of the limit", "faller", poolX, poolY, false, 20, 1.5, true},
        {"a climbing NPC does not fall", "faller", 400, 200, true, 20, 0.0, false},
        {"a type without gravity floats", "floater", 400, 200, false, 20, 0.0, false},
        {"an NPC the side does not simulate is left to its routines", "walker", 400, 200, false, 20, 0.0, false},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        NpcNS::Entity& npc = npcs.Create(Type(row.type), row.x, row.y, 0, 0);
        npc.climbing = row.climbing ? 1 : 0;
        Tick(row.ticks);
        EXPECT_DOUBLE_EQ(npc.spy, row.wantSpeedY) << row.what;
        // Compares the movement itself, since an NPC could have a speed of zero and still have
        // been moved.
        EXPECT_EQ(npc.y != row.y, row.moved) << row.what;
        // The clock runs for an NPC the side does not simulate too, so a missing fall is not due
        // to a skipped update.
        EXPECT_EQ(npc.time, row.ticks) << row.what;
    }
    // A fall ends standing on the floor.
    npcs.Clear();
    // The drop is 168 pixels, from y 1400 to 1568. At up to 6 pixels a tick it takes some 35
    // ticks, and the rest of the 200 show that the NPC stays at rest once it has landed.
    NpcNS::Entity& npc = npcs.Create(Type("faller"), 400, 1400, 0, 0);
    Tick(200);
    EXPECT_DOUBLE_EQ(npc.y, kAIFloorY - 32);
    EXPECT_TRUE(npc.HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(npc.spy, 0.0);
}

TEST_F(NpcAIWorld, LiquidContactAndTheSplashesOfFastEntriesAndExits)
{
    const double poolTopY = kPoolTop * 16.0, poolX = kPoolLeft * 16 + 40;
    struct Row {
        const char* what;
        double y;
        double speedY;
        int32_t before;  // the last tick's liquid
        int32_t want;    // this tick's
        bool splash;
    };
    // The pool's surface is at 800 and the faller is 32 high. At y 780 its lower edge is at 812,
    // inside the water; at 768 it is at 800, which only touches; at 769 it is at 801, one pixel
    // in. A splash needs both a change of liquid and enough speed: 4.0 is enough, 1.0 is not.
    const Row rows[] = {
        {"a fast entry splashes", poolTopY - 20, 4.0, 0, kAIWater, true},
        {"a slow entry does not", poolTopY - 20, 1.0, 0, kAIWater, false},
        {"staying inside does not", poolTopY + 40, 4.0, kAIWater, kAIWater, false},
        {"a fast exit splashes", poolTopY - 100, -4.0, kAIWater, 0, true},
        {"touching the surface from above is no contact", poolTopY - 32, 4.0, 0, 0, false},
        {"one pixel into it is", poolTopY - 31, 4.0, 0, kAIWater, true},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        // Drops the events of the row before, which would otherwise be counted as splashes of this
        // one.
        effects.Flush();
        NpcNS::Entity& npc = npcs.Create(Type("faller"), poolX, row.y, 0, row.speedY);
        npc.touchLiquidID = row.before;
        // Called directly instead of through Tick, so neither gravity nor movement changes the
        // row's speed and position before the check. The call moves the old contact into
        // oldTouchLiquidID before it stores the new one.
        ai.CheckLiquid(npc, false);
        EXPECT_EQ(npc.touchLiquidID, row.want) << row.what;
        EXPECT_EQ(npc.oldTouchLiquidID, row.before) << row.what;
        const std::vector<EffectEvent> splashes = Splashes();
        // An assertion, not an expectation: the row ends the test here if the splash is missing,
        // before splashes[0] is read.
        ASSERT_EQ(splashes.size(), row.splash ? 1u : 0u) << row.what;
        if (row.splash) {
            // The event carries the liquid's colour in i3, the box's width and height in i1 and
            // i2, and the middle of the box in x: 1000 + 8.
            EXPECT_EQ(static_cast<uint32_t>(splashes[0].i3), kWaterColour) << row.what;
            EXPECT_EQ(splashes[0].i1, 16) << row.what;
            EXPECT_EQ(splashes[0].i2, 32) << row.what;
            EXPECT_DOUBLE_EQ(splashes[0].x, poolX + 8) << row.what;
        }
        // The speeds follow the liquid.
        ai.ApplyLiquid(npc);
        // ApplyLiquid goes by the contact CheckLiquid has just stored, so the two have to run in
        // this order. Out of the water both values return to their full size.
        EXPECT_DOUBLE_EQ(npc.gravity, row.want ? NpcNS::Npc::GRAVITY * 0.5 : NpcNS::Npc::GRAVITY) << row.what;
        EXPECT_DOUBLE_EQ(npc.maxFallSpeed, row.want ? 1.5 : 6.0) << row.what;
    }
    // A shallow cell: the liquid fills its bottom pixels only.
    npcs.Clear();
    chunks.SetLiquidAt(200, 50, kAIWater, 31); // int(31 / 63 * 16) = 7 pixels deep
    // The cell covers y 800 to 815 and its water starts at 816 - 7 = 809. The floater is put at
    // 793, so its lower edge is exactly 809; one pixel further down it is in the water.
    NpcNS::Entity& npc = npcs.Create(Type("floater"), 200 * 16, 50 * 16 - 16 + 9, 0, 0);
    ai.CheckLiquid(npc, false);
    EXPECT_EQ(npc.touchLiquidID, 0) << "the box ends above the surface";
    npc.y += 1;
    ai.CheckLiquid(npc, false);
    EXPECT_EQ(npc.touchLiquidID, kAIWater);
    // Left of the origin a box's units round down: the box from x -20 to -4 reaches into unit -2,
    // and a box ending on a unit's left edge does not touch that unit's water.
    chunks.AddChunk(-1, 0);
    chunks.SetLiquidAt(-2, 60, kAIWater, 63);
    // The water in unit -2 covers pixels -32 to -17. The box at -17 still holds pixel -17, which a
    // division rounding towards zero would put in unit -1. The box at -16 begins just right of the
    // water and the one at -48 ends just left of it, while at -47 it reaches pixel -32.
    const struct {
        double x;
        int32_t want;
    } west[] = {{-20, kAIWater}, {-17, kAIWater}, {-16, 0}, {-48, 0}, {-47, kAIWater}};
    for (const auto& row : west) {
        npcs.Clear();
        NpcNS::Entity& w = npcs.Create(Type("floater"), row.x, 60 * 16, 0, 0);
        ai.CheckLiquid(w, false);
        EXPECT_EQ(w.touchLiquidID, row.want) << "x " << row.x;
    }
    // A box across a chunk's lower edge reads each column on both sides of it: water in the
    // first row of the chunk below, or in the last row above, is touched; none of it, nothing.
    chunks.AddChunk(0, 1);
    // Each box runs from y 16376 to 16391 and so covers rows 1023 and 1024, one in each chunk. The
    // water of earlier rows is not taken away, which is why each case has its own column.
    const struct {
        int waterX, waterY;
        int32_t want;
    } across[] = {{300, 1024, kAIWater}, {310, 1023, kAIWater}, {320, 1030, 0}};
    for (const auto& row : across) {
        npcs.Clear();
        chunks.SetLiquidAt(row.waterX, row.waterY, kAIWater, 63);
        NpcNS::Entity& a = npcs.Create(Type("floater"), row.waterX * 16, 1024 * 16 - 8, 0, 0);
        ai.CheckLiquid(a, false);
        EXPECT_EQ(a.touchLiquidID, row.want) << "water at " << row.waterX << ", " << row.waterY;
    }
}

// Every NPC's liquid and sun checks read the cells its box covers every tick: sections in their
// compact form are read as they are and stay compact (expanded, the loader would compact them
// again, over and over), a column running from one section into the next included.
TEST_F(NpcAIWorld, TheLiquidAndSunChecksReadCompactSectionsAsTheyAreAndLeaveThemCompact)
{
    WorldNS::Chunk& chunk = *chunks.GetChunk(0, 0);
    // Water at (200, 64), the top row of its section, written to the section's compact form.
    const int section = WorldNS::SectionIndex(200, 64);
    // AssignSection replaces the whole section, so its present cells are read first and a single
    // one is changed. Without the read the section's other cells would be lost.
    std::vector<WorldNS::Unit> cells(WorldNS::SectionCells::CELLS);
    chunk.ReadSection(section, cells.data());
    cells[static_cast<size_t>(WorldNS::SectionCells::Index(200, 64))].SetLiquidBits(kAIWater, 63);
    chunk.AssignSection(section, cells.data());
    // The two fallers at column 200 differ by one unit. At y 1000 the box ends at 1032 and reaches
    // row 64, which starts at 1024; at y 984 it ends at 1016, within row 63.
    const struct {
        const char* what;
        const char* type;
        double x, y;
        int32_t want;
    } rows[] = {
        {"inside the pool", "floater", kPoolLeft * 16 + 40, kPoolTop * 16 + 40, kAIWater},
        {"over dry cells", "floater", 400, 200, 0},
        {"rows 62 to 64: the water in the section below", "faller", 200 * 16, 63 * 16 - 8, kAIWater},
        {"rows 61 to 63: above it", "faller", 200 * 16, 62 * 16 - 8, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Compacts every section again before each row, since the set-up and earlier rows have
        // touched cells. Starting from zero expanded sections, a count above zero afterwards can
        // only come from the check itself.
        for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) chunk.CompactSectionColumn(sx);
        ASSERT_EQ(chunk.ExpandedSectionCount(), 0);
        npcs.Clear();
        NpcNS::Entity& npc = npcs.Create(Type(row.type), row.x, row.y, 0, 0);
        ai.CheckLiquid(npc, false);
        EXPECT_EQ(npc.touchLiquidID, row.want);
        EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
    }
    // The sun's look at the centre cell too: by day in the open it burns, before a wall not.
    ai.Services().isDay = [] { return true; };
    // Unit (25, 12) is the centre cell of the walled floater: its box starts at (400, 184), which
    // puts the centre at (408, 192). The one in the open has its centre in column 35.
    chunks.FindUnit(25, 12)->WriteWall(kAIStone);
    for (const bool walled : {false, true}) {
        SCOPED_TRACE(walled ? "before a wall" : "in the open");
        for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) chunk.CompactSectionColumn(sx);
        npcs.Clear();
        NpcNS::Entity& npc = npcs.Create(Type("floater"), walled ? 25 * 16 : 35 * 16, 12 * 16 - 8, 0, 0);
        // Set by hand because the floater's data does not ask for it.
        npc.willBurnUnderSun = 1;
        ai.CheckSunBurn(npc);
        EXPECT_EQ(npc.burning, walled ? 0 : 1);
        EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
    }
}

TEST_F(NpcAIWorld, NpcsDespawnBySectionTicketSavedWhenTheirTypeSaves)
{
    struct Row {
        const char* what;
        const char* type;
        int ticket;
        int ticks;     // ticks run
        bool alive;    // after them
        size_t savers; // records made
    };
    // The tick in which an NPC is new does not count, so the ticks run are one more than the ticks
    // counted: 321 runs give 320 counts, which ticket 3 still allows, and 322 give the 321st,
    // which ends it.
    const Row rows[] = {
        {"ticket 2: gone at its first counted tick", "walker", 2, 2, false, 0},
        {"ticket 2 spares the first tick", "walker", 2, 1, true, 0},
        {"ticket 2 with a saving type leaves a record", "keeper", 2, 2, false, 1},
        {"ticket 3: still there after 320 counted ticks", "walker", 3, 321, true, 0},
        {"ticket 3: gone at the 321st", "keeper", 3, 322, false, 1},
        {"ticket 4: never", "walker", 4, 400, true, 0},
        {"ticket 0 (an unsent section)", "walker", 0, 2, false, 0},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        // Cleared separately for each row, so the number of records is the row's own.
        npcs.savers.clear();
        SetTickets(4);
        NpcNS::Entity& npc = npcs.Create(Type(row.type), 400, kAIFloorY - 32, 0, 0);
        const int32_t id = npc.entityID;
        // This is the centre of the box, in the section whose ticket decides. The types used here
        // are not simulated and have no speed, so they stay in that section.
        SetTicketAt(408, kAIFloorY - 16, row.ticket);
        Tick(row.ticks);
        EXPECT_EQ(Alive(npc, id), row.alive) << row.what;
        EXPECT_EQ(npcs.savers.size(), row.savers) << row.what;
        if (row.savers == 1) {
            EXPECT_EQ(npcs.savers[0].typeId, Type(row.type)) << row.what;
            EXPECT_DOUBLE_EQ(npcs.savers[0].x, 400) << row.what;
        }
    }
    // A stay at ticket 4 starts the count at ticket 3 again.
    npcs.Clear();
    SetTickets(4);
    NpcNS::Entity& npc = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
    const int32_t id = npc.entityID;
    SetTicketAt(408, kAIFloorY - 16, 3);
    Tick(300);
    // One less than the ticks run, as the first was not counted.
    EXPECT_EQ(npc.despawnCounter, 299);
    SetTicketAt(408, kAIFloorY - 16, 4);
    Tick(1);
    EXPECT_EQ(npc.despawnCounter, 0);
    SetTicketAt(408, kAIFloorY - 16, 3);
    // Another 300 counts stay below the 320 allowed. Had the count gone on from 299 it would have
    // reached 599, and the NPC would be gone.
    Tick(300);
    EXPECT_TRUE(Alive(npc, id));
    // At the edge of the loaded world: gone, marked out of the loaded area.
    NpcNS::Entity& edge = npcs.Create(Type("keeper"), 16384 - 40, kAIFloorY - 32, 0, 0);
    const int32_t edgeId = edge.entityID;
    npcs.savers.clear();
    Tick(2);
    EXPECT_FALSE(Alive(edge, edgeId));
    EXPECT_EQ(npcs.savers.size(), 1u);
}

TEST_F(NpcAIWorld, ABossWithoutPlayersDespawnsAtAMultipleOfSixtyFourTicks)
{
    struct Row {
        const char* what;
        double playerX; // < 0: no player
        int ticks;
        bool alive;
    };
    // The clock starts at 0, so 64 ticks run the updates at times 0 to 63 and the 65th runs the
    // one at time 64. The 200 ticks of the third row pass 64, 128 and 192, and the boss has to
    // survive each of these.
    const Row rows[] = {
        {"no player: there through time 64", -1, 64, true},
        {"no player: gone at time 64", -1, 65, false},
        {"a player 7000 pixels away keeps it", 400 + 7000, 200, true},
        {"a player 9000 pixels away does not", 400 + 9000, 65, false},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        players.Clear();
        if (row.playerX >= 0) AddPlayer(row.playerX, kAIFloorY - 48);
        NpcNS::Entity& boss = npcs.Create(Type("boss"), 400, kAIFloorY - 64, 0, 0);
        const int32_t id = boss.entityID;
        // Ticket 0 would take another NPC away by its second tick, so a boss alive after 64 shows
        // that tickets do not apply to it.
        SetTickets(0); // no ticket despawns a boss
        Tick(row.ticks);
        SetTickets(4);
        EXPECT_EQ(Alive(boss, id), row.alive) << row.what;
        EXPECT_TRUE(npcs.savers.empty()) << row.what;
    }
}

TEST_F(NpcAIWorld, TheNearestPlayerBecomesTheTargetAndTheWatchAngleFollowsIt)
{
    struct Row {
        const char* what;
        const char* type;
        std::vector<double> playersX; // standing on the floor
        int want;                     // index into playersX, -1 none
    };
    // The NPC stands at x 500. In the first row the players are 900 and 200 pixels away, so index
    // 1 wins; in the second they are 200 and 900 away, so the answer cannot come from the order of
    // creation or from the side.
    const Row rows[] = {
        {"the nearer of two", "seeker", {1400, 700}, 1},
        {"the nearer on the other side", "seeker", {300, 1400}, 0},
        {"none beyond the search box", "seeker", {500 + 2200}, -1},
        {"within the type's distance", "nearSeeker", {500 + 150}, 0},
        {"none beyond the type's distance", "nearSeeker", {500 + 300}, -1},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        players.Clear();
        // Both ids of each player are kept, because the target is stored as a pair and both halves
        // have to match.
        std::vector<UNIQUE_ENTITY> handles;
        for (double x : row.playersX) {
            PlayerNS::Entity& p = AddPlayer(x, kAIFloorY - 48);
            handles.push_back(UNIQUE_ENTITY{p.entityID, p.uniqueID});
        }
        NpcNS::Entity& npc = npcs.Create(Type(row.type), 500, kAIFloorY - 16, 0, 0);
        Tick(1);
        // Anger is set after the first tick has looked for a target, so the second tick shows
        // whether it is kept with a target or cleared without one.
        npc.angry = 1;
        Tick(1);
        if (row.want < 0) {
            EXPECT_EQ(npc.playerTargetIndex.entityID, 0) << row.what;
            EXPECT_EQ(npc.angry, 0) << row.what << ": no target, no anger";
            continue;
        }
        EXPECT_EQ(npc.playerTargetIndex.entityID, handles[static_cast<size_t>(row.want)].entityID) << row.what;
        EXPECT_EQ(npc.playerTargetIndex.uniqueID, handles[static_cast<size_t>(row.want)].uniqueID) << row.what;
        EXPECT_EQ(npc.angry, 1) << row.what;
        // Level with the NPC's centre or above it, to the side the player stands.
        const bool right = row.playersX[static_cast<size_t>(row.want)] > 500;
        // Angle 0 points right and plus or minus pi points left. A player on the right therefore
        // gives an angle within a quarter turn of 0, and the sign of the cosine tells the side.
        EXPECT_LE(std::fabs(npc.watchAngle), right ? 3.1415926 / 2 : 3.1415927) << row.what;
        EXPECT_EQ(std::cos(npc.watchAngle) > 0, right) << row.what;
    }
    // A target that goes is dropped at once; without one the NPC looks the way it faces.
    npcs.Clear();
    players.Clear();
    PlayerNS::Entity& p = AddPlayer(700, kAIFloorY - 48);
    NpcNS::Entity& npc = npcs.Create(Type("seeker"), 500, kAIFloorY - 16, 0, 0);
    // The clock is at 0 here, a multiple of the search period, so this first tick already looks
    // for a target.
    Tick(1);
    ASSERT_EQ(npc.playerTargetIndex.entityID, p.entityID);
    players.Remove(p);
    npc.SetState(EntityNS::STATE_DIR, false);
    Tick(1);
    EXPECT_EQ(npc.playerTargetIndex.entityID, 0);
    // The sign is part of the check: plus pi would point the same way, but facing left is stored
    // as minus pi.
    EXPECT_DOUBLE_EQ(npc.watchAngle, -3.14159265358979323846);
    npc.SetState(EntityNS::STATE_DIR, true);
    Tick(1);
    EXPECT_DOUBLE_EQ(npc.watchAngle, 0.0);
    // A script's angle stays while the NPC watches a target but not for it.
    AddPlayer(700, kAIFloorY - 48);
    while (npc.time % NpcNS::AI::SEARCH_PERIOD != 0) Tick(1);
    // Targets are looked for at multiples of the search period. The loop stops when the clock
    // reaches one, and this tick then carries out the search.
    Tick(1);
    ASSERT_NE(npc.playerTargetIndex.entityID, 0);
    // With the flag cleared the angle belongs to the script, and three updates with a target have
    // to leave 1.25 untouched.
    npc.isWatchAngleForTarget = 0;
    npc.watchAngle = 1.25;
    Tick(3);
    EXPECT_DOUBLE_EQ(npc.watchAngle, 1.25);
}

TEST_F(NpcAIWorld, DeathGoesThroughKillForStrikesAndNoHealthAndRemovalOtherwise)
{
    struct Row {
        const char* what;
        const char* type;
        bool killed, byStrike;
        int32_t health;
        double angle;
        int looting;
        bool wantKill;
        bool gone; // after the next flush
    };
    // Two ways lead to Kill: a strike's mark together with the killed state, or health at or below
    // zero on a type that has health. The killed state without the strike mark leads to plain
    // removal. The immortal type has no health in its data, so zero means nothing for it.
    const Row rows[] = {
        {"killed by a strike with an angle", "walker", true, true, 10, 1.5, 2, true, true},
        {"killed by a strike without one", "walker", true, true, 10, 0.0, 0, true, true},
        {"killed otherwise: removed without Kill", "walker", true, false, 10, 0.0, 0, false, true},
        {"no health left: Kill", "walker", false, false, 0, 0.0, 0, true, true},
        {"below zero: Kill", "walker", false, false, -40, 0.0, 0, true, true},
        {"a type without health lives on", "immortal", false, false, 0, 0.0, 0, false, false},
        {"alive", "walker", false, false, 3, 0.0, 0, false, false},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        npcs.deaths.clear();
        NpcNS::Entity& npc = npcs.Create(Type(row.type), 400, kAIFloorY - 32, 0, 0);
        const int32_t id = npc.entityID;
        npc.health = row.health;
        npc.SetState(EntityNS::STATE_KILLED, row.killed);
        npc.killedByStrike = row.byStrike;
        npc.killAngle = row.angle;
        npc.killLooting = row.looting;
        Tick(1);
        ASSERT_EQ(npcs.deaths.size(), row.wantKill ? 1u : 0u) << row.what;
        if (row.wantKill) {
            EXPECT_EQ(npcs.deaths[0].entityID, id) << row.what;
            // Only whether there is a knock back is checked, not its size: an angle of 0.0 stands
            // for a strike without direction and gives none.
            EXPECT_EQ(npcs.deaths[0].knockBack != 0.0, row.angle != 0.0) << row.what;
            EXPECT_DOUBLE_EQ(npcs.deaths[0].angle, row.angle) << row.what;
            EXPECT_EQ(npcs.deaths[0].looting, row.looting) << row.what;
            EXPECT_TRUE(npcs.deaths[0].quiet) << row.what;
        }
        // The reference can still be read after the tick, because the removal first marks the NPC
        // inactive. The killed state is cleared along with it, so the same death is not handled
        // again.
        if (row.killed || row.wantKill) {
            EXPECT_TRUE(npc.HasControl(EntityNS::CONTROL_INACTIVE)) << row.what;
            EXPECT_FALSE(npc.HasState(EntityNS::STATE_KILLED)) << row.what;
        }
        // The second tick does two things: it completes the removal, so the id no longer finds the
        // NPC, and it would show a repeated death.
        Tick(1);
        EXPECT_EQ(npcs.deaths.size(), row.wantKill ? 1u : 0u) << row.what << ": one death only";
        EXPECT_EQ(npcs.GetByEntityID(id) == nullptr, row.gone) << row.what;
    }
    // A manager whose Kill leaves the NPC in the world: the death still ends with its removal.
    npcs.Clear();
    npcs.deaths.clear();
    npcs.killRemoves = false;
    NpcNS::Entity& npc = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
    const int32_t id = npc.entityID;
    npc.health = 0;
    Tick(2);
    EXPECT_EQ(npcs.deaths.size(), 1u);
    EXPECT_EQ(npcs.GetByEntityID(id), nullptr);
}

TEST_F(NpcAIWorld, AScriptsKillRequestIsCarriedOutByTheNextUpdateOnce)
{
    struct Row {
        const char* what;
        uint8_t byStrike;
        double angle;
        int32_t looting;
        bool wantKill;
    };
    const Row rows[] = {
        {"Kill: removed without the manager's Kill", 0, 0.0, 0, false},
        {"KillByStrike with an angle", 1, 0.5, 3, true},
        {"KillByStrike without one", 1, 0.0, 0, true},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        npcs.deaths.clear();
        npcs.sideSteps = 0;
        NpcNS::Entity& npc = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
        const int32_t id = npc.entityID;
        // A script only sets fields; nothing happens until the update reads them. The NPC still
        // has its health and no killed state, so the request alone causes its end, and
        // killedByStrike decides whether the manager's Kill is called.
        npc.killRequest = 1;
        npc.killedByStrike = row.byStrike;
        npc.killAngle = row.angle;
        npc.killLooting = row.looting;
        Tick(1);
        // The request is reset when it is carried out, so a later update cannot act on it twice.
        EXPECT_EQ(npc.killRequest, 0) << row.what;
        EXPECT_EQ(npcs.sideSteps, 0) << row.what << ": the rest of the update does not run";
        ASSERT_EQ(npcs.deaths.size(), row.wantKill ? 1u : 0u) << row.what;
        if (row.wantKill) {
            EXPECT_EQ(npcs.deaths[0].entityID, id) << row.what;
            EXPECT_EQ(npcs.deaths[0].knockBack != 0.0, row.angle != 0.0) << row.what;
            EXPECT_DOUBLE_EQ(npcs.deaths[0].angle, row.angle) << row.what;
            EXPECT_EQ(npcs.deaths[0].looting, row.looting) << row.what;
        }
        Tick(1);
        EXPECT_EQ(npcs.deaths.size(), row.wantKill ? 1u : 0u) << row.what << ": one death only";
        EXPECT_EQ(npcs.GetByEntityID(id), nullptr) << row.what;
    }
    // Without a request the NPC lives on through its updates.
    npcs.Clear();
    NpcNS::Entity& npc = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
    const int32_t id = npc.entityID;
    Tick(2);
    EXPECT_TRUE(Alive(npc, id));
}

TEST_F(NpcAIWorld, ScriptNumbersThatAreNoSaneValuesNeverReachTheSweep)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Row {
        const char* what;
        void (*spoil)(NpcNS::Entity&, double);
        double value;
    };
    // Rows that spoil a default value are checked through the value in use: defaultGravity through
    // gravity, defaultMaxFallSpeed through maxFallSpeed, and so on. The last row lies just 0.01
    // percent above the bound, so a check that catches only absurd values would miss it.
    const Row rows[] = {
        {"x not a number", [](NpcNS::Entity& n, double v) { n.x = v; }, nan},
        {"y infinite", [](NpcNS::Entity& n, double v) { n.y = v; }, -inf},
        {"x beyond any world", [](NpcNS::Entity& n, double v) { n.x = v; }, 1e300},
        {"speed infinite", [](NpcNS::Entity& n, double v) { n.spx = v; }, inf},
        {"speed huge", [](NpcNS::Entity& n, double v) { n.spy = v; }, -1e18},
        {"gravity not a number", [](NpcNS::Entity& n, double v) { n.defaultGravity = v; }, nan},
        {"fall speed infinite", [](NpcNS::Entity& n, double v) { n.defaultMaxFallSpeed = v; }, inf},
        {"max speed huge", [](NpcNS::Entity& n, double v) { n.defaultMaxSpeed = v; }, 1e300},
        {"jump force not a number", [](NpcNS::Entity& n, double v) { n.defaultJumpForce = v; }, nan},
        {"watch angle infinite", [](NpcNS::Entity& n, double v) { n.watchAngle = v; }, inf},
        {"move angle not a number", [](NpcNS::Entity& n, double v) { n.moveAngle = v; }, nan},
        {"rotate angle huge", [](NpcNS::Entity& n, double v) { n.rotateAngle = v; }, -1e12},
        {"speed just past the bound", [](NpcNS::Entity& n, double v) { n.spx = v; }, NpcNS::AI::MAX_SPEED * 1.0001},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        // This spot is below the floor's two rows and about 8000 pixels from each edge of the
        // chunk, so an ordinary fall of five ticks meets neither ground nor border.
        NpcNS::Entity& npc = npcs.Create(Type("faller"), 8000, 8000, 1, 0);
        const int32_t id = npc.entityID;
        Tick(2);
        row.spoil(npc, row.value);
        Tick(3);
        // A bad number has to be repaired, not answered by removing the NPC.
        ASSERT_EQ(npcs.GetByEntityID(id), &npc) << row.what;
        // All the numbers are checked whichever was spoilt, because one can spread: a speed that
        // is not a number makes the position one too as soon as it is added.
        for (double v : {npc.x, npc.y, npc.spx, npc.spy, npc.gravity, npc.maxFallSpeed, npc.maxSpeed, npc.jumpForce,
                         npc.watchAngle, npc.moveAngle, npc.rotateAngle}) {
            EXPECT_TRUE(std::isfinite(v)) << row.what;
            EXPECT_LE(std::fabs(v), NpcNS::AI::MAX_POSITION) << row.what;
        }
        EXPECT_LE(std::fabs(npc.spx), NpcNS::AI::MAX_SPEED) << row.what;
        EXPECT_LE(std::fabs(npc.spy), NpcNS::AI::MAX_SPEED) << row.what;
        EXPECT_GE(npc.subSteps, 0) << row.what;
        // The count bounds the work of a move, so a spoilt speed must not make it grow without
        // limit.
        EXPECT_LE(npc.subSteps, 1025) << row.what;
        // The NPC stays within the loaded chunk, where the sweep put it.
        EXPECT_GE(npc.x, -NpcNS::AI::MAX_SPEED * 4) << row.what;
        EXPECT_LT(npc.x, 16384.0) << row.what;
    }
    // The sub-step count of a speed no sweep could follow is left as it was.
    NpcNS::Entity probe;
    // With a width of 1 the count equals the speed, so 40 pixels give 40 steps. The function
    // returns the count without storing it, which is why the 7 is still there for the last check.
    probe.width = 1;
    probe.spx = 1e12;
    probe.subSteps = 7;
    EXPECT_EQ(NpcNS::AIServer::SubStepsOf(probe), 7);
    probe.spx = 40;
    EXPECT_EQ(NpcNS::AIServer::SubStepsOf(probe), 40);
    // A width of zero cannot divide the speed, so the stored count is returned, as with the speed
    // that is too large.
    probe.width = 0;
    EXPECT_EQ(NpcNS::AIServer::SubStepsOf(probe), 7);
    // A time a script set to the last int wraps past the start.
    npcs.Clear();
    NpcNS::Entity& old = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
    // Adding one to the largest int is undefined in C++, so each counter has to be caught before
    // it. The clock goes on from 0 and reads 1 after the tick, the frame returns to 0, and the
    // animation time stays at its maximum.
    old.time = std::numeric_limits<int32_t>::max();
    old.frame = std::numeric_limits<int32_t>::max();
    old.animationTickTime = std::numeric_limits<int32_t>::max();
    Tick(1);
    EXPECT_EQ(old.time, 1);
    EXPECT_EQ(old.frame, 0);
    EXPECT_EQ(old.animationTickTime, std::numeric_limits<int32_t>::max());
}

TEST_F(NpcAIWorld, StrikeTimerCooldownAndASideStepThatRemovesTheNpc)
{
    NpcNS::Entity& npc = npcs.Create(Type("walker"), 400, kAIFloorY - 32, 0, 0);
    // The timer counts up once a tick while struck is set: it reads 12 after 12 ticks, and the
    // 13th clears both it and the mark. The sound's cooldown of 3 runs out on the way and has to
    // stop at 0 instead of going negative.
    npc.struck = 1;
    npc.hurtSoundCooldown = 3;
    Tick(12);
    EXPECT_EQ(npc.struck, 1) << "immune through 12 ticks";
    EXPECT_EQ(npc.struckTimer, 12);
    EXPECT_EQ(npc.hurtSoundCooldown, 0);
    Tick(1);
    EXPECT_EQ(npc.struck, 0);
    EXPECT_EQ(npc.struckTimer, 0);
    EXPECT_EQ(npcs.sideSteps, 13);
    // A side step that removes the NPC ends its step: nothing after it runs.
    npc.hurt = 1;
    npcs.removeInSideStep = true;
    Tick(1);
    EXPECT_EQ(npc.hurt, 1) << "the rest of the step did not run";
    EXPECT_EQ(LiveCount(), 0);
}

TEST_F(NpcAIWorld, TheClientPlaysBackSentNpcsAndSimulatesNetUpdateOnes)
{
    // A second manager on the client's side. It shares the terrain through the collider but keeps
    // its own NPCs, so the server's AI does not touch them.
    NpcNS::Npc clientNpcs(false, &collider);
    NpcNS::AIClient clientAI(clientNpcs, &collider);
    NpcNS::Entity& sent = clientNpcs.Create(Type("walker"), 400, 800, 0, 0);
    NpcNS::Entity& simulated = clientNpcs.Create(Type("faller"), 600, 800, 0, 0);
    // The mark is set on creation from the type's AI: the walker has none with netUpdate, while
    // the faller's does.
    EXPECT_FALSE(sent.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
    EXPECT_TRUE(simulated.HasControl(EntityNS::CONTROL_CLIENT_MOVED));
    // A snapshot holds a position and a speed: the NPC has to go from (400, 800) to (420, 790),
    // and the speed (2, -1) gives the move angle expected below.
    sent.snapshots.Push(420, 790, 2, -1);
    auto tick = [&] {
        clientNpcs.Prepare();
        clientAI.UpdateAll();
        clientNpcs.MoveAll(false);
    };
    // Ten ticks are enough for the playback to arrive. The exact comparison shows that it ends on
    // the sent position and neither stops short nor runs past it.
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_DOUBLE_EQ(sent.x, 420);
    EXPECT_DOUBLE_EQ(sent.y, 790);
    EXPECT_DOUBLE_EQ(sent.moveAngle, std::atan2(-1.0, 2.0));
    EXPECT_GT(simulated.y, 800) << "the client's own NPC falls";
    EXPECT_GT(simulated.spy, 0);
    EXPECT_EQ(sent.time, 10);
    // Outside the loaded world the client runs no rules for it (no fall).
    NpcNS::Entity& far = clientNpcs.Create(Type("faller"), 16384 + 4000, 800, 0, 0);
    tick();
    EXPECT_EQ(far.spy, 0.0);
    EXPECT_EQ(far.time, 1);
}
