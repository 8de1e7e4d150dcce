// The server's NPC manager: the damage of a strike by its draws, defence and crit, knock-back,
// immunity and ModifyHit; death once with drops and loot whose counts looting grows but never past
// the item's stack, the killer's hooks before the NPC's, gore, particles and sounds; liquid hits;
// natural spawning (the session rotation, standing ground, the inner box, views that abandon the
// spawn); and the saved NPCs' places over save after save -- a chunk saved while it stays loaded,
// an NPC walking across a chunk border, records over no loaded chunk -- each exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"
#include "npcs/npcscripthost.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using Kelvane::Json;
using KvTest::ModFixture;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Seeds the game's generator so that its next draw is `draw` (0..65535): the state before it is
// the inverse step of draw << 16.
void NextDrawIs(uint32_t draw)
{
    const uint32_t a = 1194211693u;
    uint32_t inverse = a; // Newton's iteration for the inverse of an odd number modulo 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    SeedGameRandom((( draw << 16) - 12345u) * inverse);
}

struct RecordingOutlet : NpcNS::ServerOutlet {
    struct Drop {
        int32_t item, count;
    };
    std::vector<Drop> drops;
    std::vector<int32_t> sounds, effects;
    std::vector<bool> onScreenOnly;
    void CreateDrop(int32_t itemId, int32_t count, double, double, double, double) override
    {
        drops.push_back(Drop{itemId, count});
    }
    void PlaySound(int32_t id, double, double, bool onScreen) override
    {
        sounds.push_back(id);
        onScreenOnly.push_back(onScreen);
    }
    void Effect(int32_t kind, int32_t, int32_t, double, double, int32_t, double, double) override { effects.push_back(kind); }
    struct Orb {
        bool isMana;
        int32_t amount;
        double x, y, speedX, speedY;
    };
    std::vector<Orb> orbs;
    void CreateOrb(bool isMana, int32_t amount, double x, double y, double speedX, double speedY) override
    {
        orbs.push_back(Orb{isMana, amount, x, y, speedX, speedY});
    }
    struct Tip {
        int32_t damage;
        bool critical;
        double x, y;
    };
    std::vector<Tip> tips;
    void DamageTip(int32_t damage, bool critical, double x, double y) override { tips.push_back(Tip{damage, critical, x, y}); }
    int64_t Count(int32_t item) const
    {
        int64_t n = 0;
        for (const Drop& d : drops) n += d.item == item ? d.count : 0;
        return n;
    }
};

struct RecordingHooks : NpcNS::ServerHooks {
    std::vector<std::string> calls;
    void RunOnKilled(NpcNS::Entity&, bool) override { calls.push_back("OnKilled"); }
    void RunOnLoot(NpcNS::Entity&, bool) override { calls.push_back("OnLoot"); }
};

// A script host whose ModifyHit answers as told and may change the attack.
struct ModifyingHost : NpcNS::ScriptHost {
    bool allow = true;
    int32_t setAttack = -1;
    int calls = 0;
    void Attach(NpcNS::Entity&, const NpcAIRecord&, bool) override {}
    Json RunSave(NpcNS::Entity&) override { return Json(); }
    void RunLoad(NpcNS::Entity&, const Json&) override {}
    bool RunModifyHit(NpcNS::Entity&, BaseAttack& attack) override
    {
        ++calls;
        if (setAttack >= 0) attack.attack = setAttack;
        return allow;
    }
};

class NpcServerTest : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/items.json", R"([{"bone": {"max": 64}}, {"pick": {"type": "TOOLS"}}])"},
                      {"data/npcs.json", R"([{
            "beast": {"width": 20, "height": 30, "health": 100, "defense": 4, "gravity": true, "save": true},
            "bird": {"width": 16, "height": 16, "health": 5, "spawn": "AIR"},
            "fish": {"width": 16, "height": 16, "health": 5, "spawn": "WATER"}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_npcRegistry, nullptr);
        beast = RootRegistry(ModKind::NPC).GetID("beast");
        bird = RootRegistry(ModKind::NPC).GetID("bird");
        fish = RootRegistry(ModKind::NPC).GetID("fish");
        bone = RootRegistry(ModKind::ITEM).GetID("bone");
        pick = RootRegistry(ModKind::ITEM).GetID("pick");
        server.reset(new NpcNS::NpcServer(nullptr, nullptr, nullptr, 0, 0));
        server->SetOutlet(&outlet);
        server->SetHooks(&hooks);
    }
    void TearDown() override
    {
        server.reset();
        ModFixture::TearDown();
    }
    NpcTypeRecord& Type(int id) { return g_npcRegistry->Type(id); }
    int LiveCount()
    {
        int n = 0;
        server->ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    }

    int32_t beast = 0, bird = 0, fish = 0, bone = 0, pick = 0;
    RecordingOutlet outlet;
    RecordingHooks hooks;
    std::unique_ptr<NpcNS::NpcServer> server;
};

} // namespace

TEST_F(NpcServerTest, DamageFollowsTheDrawsTheDefenceAndTheCrit)
{
    struct Row {
        int32_t attack, crit;
        uint32_t firstDraw;
        int32_t damage;
    };
    // Defence 4 takes 2 off; the first draw adds up to a quarter; a critical hit doubles before
    // the truncation; at least 1 (2 critical). The second draw is 0 after these states, so any
    // crit above 0 is critical.
    const Row rows[] = {
        {10, 0, 0, 8}, {10, 0, 65535, 10}, {10, 100, 0, 16}, {10, 100, 65535, 20},
        {0, 0, 0, 1},  {0, 100, 0, 2},     {10, 150, 0, 16}, {10, -5, 65535, 10},
    };
    for (const Row& r : rows) {
        NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
        NextDrawIs(r.firstDraw);
        ASSERT_TRUE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{r.attack, 0, r.crit}, false, 0, false, 0,
                                   true, false));
        EXPECT_EQ(npc.health, 100 - r.damage) << r.attack << " crit " << r.crit << " draw " << r.firstDraw;
        EXPECT_EQ(npc.hurt, 1);
        EXPECT_EQ(npc.struckSinceSync, 1);
    }
}

TEST_F(NpcServerTest, KnockBackByDefenceAndDirection)
{
    struct Row {
        double knockBackDefense;
        int32_t knockBack;
        double angle;
        bool enabled, noKnockBack;
        double speedX;
    };
    const Row rows[] = {
        {0.0, 10, 0.0, true, false, 0.0},      // no defence value: no knock-back at all
        {1.0, 10, 0.0, true, false, 0.0},      // full defence
        {0.5, 10, 0.0, true, false, 5.0},      // half of 10 to the right
        {0.5, 40, 0.0, true, false, 8.0},      // capped at 8
        {0.5, 10, kPi / 2, true, false, -5.0}, // the open interval: straight up pushes left
        {0.5, 10, kPi, true, false, -5.0},
        {0.5, 10, 0.0, false, false, 0.0},     // knock-back not enabled
        {0.5, 10, 0.0, true, true, 0.0},       // noKnockBack
    };
    for (const Row& r : rows) {
        NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
        npc.defaultKnockBackDefenseValue = r.knockBackDefense;
        server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{5, r.knockBack, 0}, r.enabled, r.angle, false, 0,
                       true, r.noKnockBack);
        EXPECT_DOUBLE_EQ(npc.spx, r.speedX) << r.knockBackDefense << " " << r.knockBack << " " << r.angle;
    }
}

TEST_F(NpcServerTest, ImmunityModifyHitAndNoHurtStopAStrike)
{
    ModifyingHost host;
    server->SetScriptHost(&host);
    NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
    npc.scripts = std::make_shared<NpcNS::ScriptState>();
    Type(beast).hurtSounds = {7};

    EXPECT_TRUE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{10, 0, 0}, false, 0, true, 0, false, false));
    const int32_t afterFirst = npc.health;
    EXPECT_LT(afterFirst, 100);
    EXPECT_EQ(npc.struck, 1);
    EXPECT_EQ(outlet.sounds, std::vector<int32_t>{7});
    // While struck nothing happens, not even the sound.
    EXPECT_FALSE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{10, 0, 0}, false, 0, true, 0, false, false));
    EXPECT_EQ(npc.health, afterFirst);
    npc.struck = 0;
    npc.hurtSoundCooldown = 0;
    // ModifyHit refusing: no damage, no sound.
    host.allow = false;
    EXPECT_FALSE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{10, 0, 0}, false, 0, false, 0, false, false));
    EXPECT_EQ(npc.health, afterFirst);
    EXPECT_EQ(outlet.sounds.size(), 1u);
    // ModifyHit changing the attack: 40 against defence 4 takes at least 38.
    host.allow = true;
    host.setAttack = 40;
    EXPECT_TRUE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{1, 0, 0}, false, 0, false, 0, true, false));
    EXPECT_LE(npc.health, afterFirst - 38);
    EXPECT_EQ(host.calls, 3);
    npc.noHurt = 1;
    const int32_t before = npc.health;
    EXPECT_FALSE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{10, 0, 0}, false, 0, false, 0, false, false));
    EXPECT_EQ(npc.health, before);
    server->SetScriptHost(nullptr);
}

TEST_F(NpcServerTest, LootingGrowsDropsButNeverPastTheStackAndScriptsCannotAskForMore)
{
    NpcTypeRecord& t = Type(beast);
    t.drops = {NpcDrop{bone, 3, 3}, NpcDrop{bone, 50, 50}};
    NpcLoot tool;
    tool.item = pick;
    tool.counts = {2};
    tool.possibility = 1.0;
    NpcLoot bones;
    bones.item = bone;
    bones.counts = {4};
    bones.possibility = 1.0;
    t.loots = {tool, bones};
    struct Row {
        int64_t looting;
        int64_t smallDrop, bigDrop, tools, lootBones;
    };
    // Two picks loot as one: a tool's stack is 1.
    const Row rows[] = {
        {0, 3, 50, 1, 4},
        {2, 4, 64, 1, 6}, // 3 x 1.5, 50 x 1.5 past the stack of 64
        {10, 10, 64, 1, 14},
        // A script's looting is clamped to the highest level: no count runs away.
        {2147483647LL, 10, 64, 1, 14},
        {-5, 3, 50, 1, 4},
    };
    for (const Row& r : rows) {
        outlet.drops.clear();
        NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
        server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{100000, 0, 0}, false, 0, false,
                       static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, r.looting))), true,
                       false);
        ASSERT_EQ(npc.health, 0);
        ASSERT_EQ(outlet.drops.size(), 4u) << r.looting;
        EXPECT_EQ(outlet.drops[0].count, r.smallDrop) << r.looting;
        EXPECT_EQ(outlet.drops[1].count, r.bigDrop) << r.looting;
        EXPECT_EQ(outlet.drops[2].item, pick);
        EXPECT_EQ(outlet.drops[2].count, r.tools) << r.looting;
        EXPECT_EQ(outlet.drops[3].count, r.lootBones) << r.looting;
        for (const RecordingOutlet::Drop& d : outlet.drops) EXPECT_LE(d.count, 64);
    }
}

TEST_F(NpcServerTest, AnNpcDiesOnceWithItsHooksEffectsAndSound)
{
    NpcTypeRecord& t = Type(beast);
    t.drops = {NpcDrop{bone, 1, 1}};
    t.deathSound = 9;
    t.particleColor = 0xFF0000FFu;
    t.gore = 3;
    NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
    server->Kill(npc, 1.0, 0.0, 0, false);
    // The AI finding it dead as well: the second call does nothing.
    server->Kill(npc, 1.0, 0.0, 0, false);
    EXPECT_EQ(outlet.Count(bone), 1);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnKilled", "OnLoot"}));
    EXPECT_EQ(outlet.effects, (std::vector<int32_t>{6, 28}));
    EXPECT_EQ(outlet.sounds, std::vector<int32_t>{9});
    server->Prepare();
    EXPECT_EQ(LiveCount(), 0);

    // Without looting only the death sound remains.
    outlet = RecordingOutlet();
    NpcNS::Entity& quiet = server->Create(beast, 100, 100, 0, 0);
    quiet.noLooting = 1;
    server->Kill(quiet, 0.0, 0.0, 0, true);
    EXPECT_TRUE(outlet.drops.empty());
    EXPECT_EQ(outlet.sounds, std::vector<int32_t>{9});
}

TEST_F(NpcServerTest, LiquidsHitEverySixteenTicksAndLavaSparesTheAntiLava)
{
    LiquidRegistry liquids;
    LiquidData hot;
    hot.damage = 6;
    liquids.SetRecord(1, hot);
    NpcNS::SpawnWorld world;
    world.liquids = &liquids;
    world.lava = 1;
    server->SetSpawnWorld(world);
    struct Row {
        int32_t time;
        bool antiLava;
        bool hit;
    };
    for (const Row& r : {Row{16, false, true}, Row{17, false, false}, Row{32, true, false}, Row{0, false, true}}) {
        NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
        npc.touchLiquidID = 1;
        npc.time = r.time;
        npc.isAntiLava = r.antiLava;
        server->SideUpdate(npc);
        EXPECT_EQ(npc.health < 100, r.hit) << r.time << " " << r.antiLava;
        EXPECT_EQ(npc.defense.defense, 4) << "the type's defence";
    }
}

namespace {

// A small world for spawning: chunk (0, 0), a stone floor two rows deep whose top is row 100.
class SpawnTest : public NpcServerTest {
protected:
    static constexpr int STONE = 1, FLOOR = 100;
    void SetUp() override
    {
        NpcServerTest::SetUp();
        if (HasFatalFailure()) return;
        blocks.blocks.resize(2);
        blocks.blocks[STONE].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        for (int x = 0; x < 1024; ++x)
            for (int y = FLOOR; y < FLOOR + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(STONE, 0);
        NpcNS::SpawnWorld world;
        world.chunks = &chunks;
        world.map = &map;
        world.blocks = &blocks;
        world.sessions = [this](std::vector<NpcNS::SpawnSession>& out) { out = sessions; };
        server->SetSpawnWorld(world);
        NpcNS::SpawnSession s;
        s.ready = true;
        s.vx = 400;
        s.vy = 60;
        s.vw = 80;
        s.vh = 60;
        session = s;
        sessions = {s};
    }
    // Runs the spawner over seeds until it makes one (or gives the last null).
    NpcNS::Entity* Spawn(int32_t type, uint32_t seed)
    {
        SeedGameRandom(seed);
        server->SpawnStep(); // fills the sessions the view test reads; spawns nothing (no set)
        SeedGameRandom(seed);
        return server->NpcSpawner(session, type);
    }

    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, blocks};
    NpcNS::SpawnSession session;
    std::vector<NpcNS::SpawnSession> sessions;
};

} // namespace

TEST_F(SpawnTest, TheSessionsTakeTurnsWithATickForNone)
{
    NpcNS::SpawnSession idle;
    sessions = {idle, idle};
    std::vector<int32_t> indices;
    for (int i = 0; i < 5; ++i) {
        server->SpawnStep();
        indices.push_back(server->SpawnIndex());
    }
    // Sessions 0 and 1, then a tick with none, then 0 and 1 again.
    EXPECT_EQ(indices, (std::vector<int32_t>{1, 2, 3, 1, 2}));
    NpcNS::NpcServer stopped(nullptr, nullptr, nullptr, 0, 1);
    stopped.SetSpawnWorld(NpcNS::SpawnWorld{&chunks, &map, &blocks, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                            [this](std::vector<NpcNS::SpawnSession>& out) { out = sessions; }});
    stopped.SpawnStep();
    EXPECT_EQ(stopped.SpawnIndex(), 0) << "\"stopNpcSpawn\" stops the step";
}

TEST_F(SpawnTest, WalkersStandOnTheGroundBeyondTheInnerBoxFliersInTheAir)
{
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) {
        NpcNS::Entity* npc = Spawn(beast, seed);
        ASSERT_NE(npc, nullptr) << seed;
        EXPECT_DOUBLE_EQ(npc->y + npc->height, FLOOR * 16.0) << "stands on the floor";
        const int ux = static_cast<int>(npc->x / 16);
        // The floor row lies inside the inner box's rows: the walker stands beside it.
        EXPECT_TRUE(ux < 440 - 62 || ux >= 440 + 62) << ux;
        EXPECT_GE(ux, 440 - 84);
        EXPECT_LT(ux, 440 + 84);
        EXPECT_EQ(npc->id, beast);
    }
    for (uint32_t seed : {5u, 6u, 7u}) {
        NpcNS::Entity* npc = Spawn(bird, seed);
        ASSERT_NE(npc, nullptr) << seed;
        const int ux = static_cast<int>(npc->x / 16), top = static_cast<int>(npc->y / 16);
        EXPECT_FALSE(ux >= 440 - 62 && ux < 440 + 62 && top + 1 > 90 - 35 && top < 90 + 35) << "outside the inner box";
        EXPECT_EQ(chunks.FindUnit(ux, top)->FrontID(), 0u);
    }
}

TEST_F(SpawnTest, NoGroundNoWaterOrAViewOverThePointSpawnNothing)
{
    // A water type where there is no water.
    EXPECT_EQ(Spawn(fish, 11), nullptr);
    // Another session's view (inset 2) over the whole area abandons the spawn.
    NpcNS::SpawnSession watcher;
    watcher.vx = 300;
    watcher.vy = 0;
    watcher.vw = 300;
    watcher.vh = 200;
    watcher.inset = 2;
    sessions.push_back(watcher);
    EXPECT_EQ(Spawn(beast, 1), nullptr);
    EXPECT_EQ(Spawn(bird, 5), nullptr);
    sessions.pop_back();
    // Without the floor a walker finds no ground within the area.
    for (int x = 0; x < 1024; ++x)
        for (int y = FLOOR; y < FLOOR + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(0, 0);
    for (uint32_t seed : {1u, 2u, 3u}) EXPECT_EQ(Spawn(beast, seed), nullptr) << seed;
    EXPECT_NE(Spawn(bird, 5), nullptr);
    EXPECT_EQ(LiveCount(), 1);
}

TEST_F(SpawnTest, AWalkerFindsTheFloorInTheChunkBelowAndNoneWhereThatChunkIsMissing)
{
    // The area (rows 973 .. 1066) straddles the border of chunks (0, 0) and (0, 1); the only floor
    // is in the lower chunk, so most walks down from a pick cross the border.
    constexpr int LOW_FLOOR = 1050;
    chunks.AddChunk(0, 1);
    for (int x = 0; x < 1024; ++x) chunks.FindUnit(x, LOW_FLOOR)->WriteTileFront(STONE, 0);
    session.vy = 990;
    sessions = {session};
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) {
        NpcNS::Entity* npc = Spawn(beast, seed);
        ASSERT_NE(npc, nullptr) << seed;
        EXPECT_DOUBLE_EQ(npc->y + npc->height, LOW_FLOOR * 16.0) << seed;
    }
    // Without the lower chunk every walk ends at the border, unloaded: no walker anywhere.
    ASSERT_TRUE(chunks.RemoveChunk(0, 1));
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1234u}) EXPECT_EQ(Spawn(beast, seed), nullptr) << seed;
}

namespace {

// One save as the loader makes it: every loaded chunk's records and the waiting list.
struct SavedWorld {
    std::map<std::pair<int, int>, std::vector<Json>> chunks;
    std::vector<Json> waiting;
    int CountOf(int32_t tag) const
    {
        int n = 0;
        const auto count = [&](const std::vector<Json>& list) {
            for (const Json& r : list) n += r.Get("tag").ToInt() == tag;
        };
        for (const auto& c : chunks) count(c.second);
        count(waiting);
        return n;
    }
};

} // namespace

TEST_F(SpawnTest, EverySavedNpcIsInExactlyOnePlaceSaveAfterSave)
{
    chunks.AddChunk(1, 0);
    for (int cx : {0, 1})
        for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunks.GetChunk(cx, 0)->GetSection(i).ticket = 4;
    SavedWorld saved;
    const auto save = [&] {
        for (int cx : {0, 1}) {
            if (!chunks.GetChunk(cx, 0)) continue;
            saved.chunks[{cx, 0}] = server->CollectForChunk(cx, 0, false);
        }
        saved.waiting = server->OrphanRecords();
    };
    // A walker near the border of chunks 0 and 1, and a waiting record over chunk 5 (not loaded).
    NpcNS::Entity& walker = server->Create(beast, NpcNS::Npc::CHUNK_PIXELS - 100, FLOOR * 16 - 30, 0, 0);
    walker.tag = 1;
    NpcNS::SaverEntity far = NpcNS::Capture(walker, nullptr);
    far.tag = 2;
    far.x = 5 * NpcNS::Npc::CHUNK_PIXELS + 50;
    server->savers.push_back(far);

    // Saved twice while everything stays loaded: both saves hold both, once each.
    for (int round = 0; round < 2; ++round) {
        save();
        EXPECT_EQ(saved.CountOf(1), 1) << round;
        EXPECT_EQ(saved.CountOf(2), 1) << round;
    }
    EXPECT_EQ(server->savers.size(), 1u) << "the waiting record stays in the manager";
    // The walker crosses into chunk 1: the next save has it there and no longer in chunk 0.
    walker.x = NpcNS::Npc::CHUNK_PIXELS + 100;
    save();
    EXPECT_EQ((saved.chunks[{0, 0}].size()), 0u);
    EXPECT_EQ((saved.chunks[{1, 0}].size()), 1u);
    EXPECT_EQ(saved.CountOf(1), 1);
    // Walking on into chunk 2, which is not loaded: the waiting list takes it.
    walker.x = 2 * NpcNS::Npc::CHUNK_PIXELS + 100;
    save();
    EXPECT_EQ(saved.CountOf(1), 1);
    EXPECT_EQ(saved.waiting.size(), 2u);

    // The world starts again from that save: the chunks' records and the waiting list.
    NpcNS::NpcServer restarted(nullptr, nullptr, nullptr, 0, 1);
    NpcNS::SpawnWorld world;
    world.chunks = &chunks;
    restarted.SetSpawnWorld(world);
    for (const auto& c : saved.chunks) NpcNS::AdoptChunkNpcs(restarted, c.second, c.first.first, c.first.second);
    EXPECT_EQ(restarted.AdoptOrphanRecords(saved.waiting), 2);
    restarted.Prepare();
    int live = 0;
    restarted.ForEachLive([&](NpcNS::Entity&) { ++live; });
    EXPECT_EQ(live, 0) << "chunks 2 and 5 are not loaded";
    // Chunk 5 loads: its record comes back, once; chunk 2 still waits.
    chunks.AddChunk(5, 0);
    for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunks.GetChunk(5, 0)->GetSection(i).ticket = 4;
    restarted.Prepare();
    restarted.Prepare();
    std::vector<int32_t> tags;
    restarted.ForEachLive([&](NpcNS::Entity& n) { tags.push_back(n.tag); });
    EXPECT_EQ(tags, std::vector<int32_t>{2});
    EXPECT_EQ(restarted.savers.size(), 1u);
    // A chunk dropped unchanged (its file holds it) takes its records along.
    restarted.DropChunk(2, 0);
    EXPECT_TRUE(restarted.savers.empty());
}

TEST_F(NpcServerTest, RetiringKeepsOnlySavedNpcsAndDamagedWaitingRecordsAreSkipped)
{
    NpcNS::Entity& kept = server->Create(beast, 100, 100, 0, 0);
    NpcNS::Entity& gone = server->Create(bird, 100, 100, 0, 0);
    server->Retire(kept);
    server->Retire(gone);
    server->Retire(kept);
    EXPECT_EQ(server->savers.size(), 1u);
    const std::vector<Json> records = {
        Json(3), Json::Parse(R"({"id": "beast", "x": 1e300})"), Json::Parse(R"({"id": "beast", "x": 5, "y": 6})"),
        Json::Parse(R"({"id": "gone_mod:thing", "x": 40000, "y": 0})")};
    std::string log = KvTest::Logged([&] { EXPECT_EQ(server->AdoptOrphanRecords(records), 2); });
    EXPECT_NE(log.find("skipped"), std::string::npos) << log;
    EXPECT_EQ(server->savers.size(), 2u);
    // The unknown type waits with the chunk under it, and goes into the next waiting list.
    EXPECT_EQ(server->KeptOf(2, 0).size(), 1u);
    EXPECT_EQ(server->OrphanRecords().size(), 3u);
}

namespace {

struct ContactHooks : NpcNS::ServerHooks {
    std::vector<std::string> calls;
    void RunOnHitByNpc(PlayerNS::Entity&, NpcNS::Entity& npc) override { calls.push_back("OnHitByNpc " + std::to_string(npc.id)); }
    void RunKillNpcHooks(PlayerNS::Entity&, NpcNS::Entity&) override { calls.push_back("OnKillNpc"); }
    void RunOnKilled(NpcNS::Entity&, bool) override { calls.push_back("OnKilled"); }
};

} // namespace

TEST_F(NpcServerTest, HostileNpcsHitThePlayersTheyTouchAndAKillerHearsOfItFirst)
{
    PlayerNS::PlayerServer players;
    ContactHooks contact;
    server->SetPlayers(&players);
    server->SetHooks(&contact);
    const int32_t id = players.CreatePlayer(1000, 1000, Account());
    players.Prepare();
    PlayerNS::Entity& p = *players.GetPlayer(id);
    p.health = 100;
    Type(beast).attack = 20;
    Type(bird).friendly = true;
    struct Row {
        const char* what;
        int32_t type;
        double dx;
        bool dying, invincible, hit;
    };
    const Row rows[] = {
        {"a hostile NPC over the player", beast, 0, false, false, true},
        {"a friendly one", bird, 0, false, false, false},
        {"a hostile one beside, not touching", beast, 200, false, false, false},
        {"the player dying", beast, 0, true, false, false},
        {"the player invincible", beast, 0, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        contact.calls.clear();
        p.health = 100;
        p.dying = r.dying;
        p.isInvincible = r.invincible;
        NpcNS::Entity& npc = server->Create(r.type, p.x + r.dx, p.y, 0, 0);
        server->SideUpdate(npc); // the attack of the type
        server->ContactPlayers();
        EXPECT_EQ(p.health < 100, r.hit);
        EXPECT_EQ(contact.calls.size(), r.hit ? 1u : 0u);
        if (r.hit) {
            EXPECT_EQ(contact.calls[0], "OnHitByNpc " + std::to_string(beast));
        }
        server->Remove(npc);
        server->Prepare();
    }
    p.dying = 0;
    p.isInvincible = 0;
    contact.calls.clear();
    NpcNS::Entity& victim = server->Create(bird, 0, 0, 0, 0);
    server->Strike(NpcNS::SOURCE_PLAYER, p.entityID, p.uniqueID, victim, BaseAttack{1000, 0, 0}, false, 0, false, 0,
                   true, false);
    EXPECT_EQ(contact.calls, (std::vector<std::string>{"OnKillNpc", "OnKilled"}));
    server->SetHooks(&hooks);
    server->SetPlayers(nullptr);
}

TEST_F(NpcServerTest, AnNpcSaysOneOfItsTypesSoundsOnlyOnScreen)
{
    NpcNS::Entity& npc = server->Create(beast, 100, 100, 0, 0);
    server->SaySound(npc);
    EXPECT_TRUE(outlet.sounds.empty()) << "a type without say sounds says nothing";
    Type(beast).saySounds = {3, 4};
    for (uint32_t draw : {0u, 1u, 2u, 3u}) {
        NextDrawIs(draw);
        server->SaySound(npc);
        ASSERT_EQ(outlet.sounds.size(), static_cast<size_t>(draw + 1));
        EXPECT_EQ(outlet.sounds.back(), draw % 2 == 0 ? 3 : 4) << "the draw modulo the count picks";
        EXPECT_TRUE(outlet.onScreenOnly.back());
    }
    // A hurt sound is heard off screen too.
    Type(beast).hurtSounds = {7};
    server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{1, 0, 0}, false, 0, false, 0, false, false);
    EXPECT_EQ(outlet.sounds.back(), 7);
    EXPECT_FALSE(outlet.onScreenOnly.back());
}

TEST_F(NpcServerTest, ADeathReleasesExperienceOrbsOfGrowingValueAndAnEnemyAManaOrb)
{
    struct Row {
        int32_t exps;
        uint32_t firstDraw; // the total is exps - 1 + draw % 3
        bool friendly, angry;
        std::vector<int32_t> experience;
        bool mana;
    };
    const Row rows[] = {
        {10, 1, false, false, {3, 4, 3}, true},
        {10, 0, true, false, {3, 4, 2}, false},
        {10, 2, true, true, {3, 4, 4}, true},
        {4, 0, false, false, {3}, true},
        {2, 0, false, false, {1}, true},
        {1, 0, true, false, {}, false},
        {0, 0, true, false, {}, false},
        {-50, 2, true, false, {}, false},
    };
    for (const Row& r : rows) {
        outlet.orbs.clear();
        NpcNS::Entity& npc = server->Create(beast, 100, 200, 0, 0);
        npc.exps = r.exps;
        npc.friendly = r.friendly;
        npc.angry = r.angry;
        NextDrawIs(r.firstDraw);
        server->Kill(npc, 0.0, 0.0, 0, false);
        std::vector<int32_t> experience;
        int manas = 0;
        for (size_t i = 0; i < outlet.orbs.size(); ++i) {
            const RecordingOutlet::Orb& o = outlet.orbs[i];
            // On the box, moving up; the split-off ones faster sideways than the last.
            EXPECT_GE(o.x, npc.x);
            EXPECT_LT(o.x, npc.x + npc.width);
            EXPECT_GE(o.y, npc.y);
            EXPECT_LT(o.y, npc.y + npc.height);
            const bool last = o.isMana || i + 1 == outlet.orbs.size() || outlet.orbs[i + 1].isMana;
            EXPECT_GE(o.speedX, last ? -2.0 : -3.0);
            EXPECT_LT(o.speedX, last ? 2.0 : 3.0);
            EXPECT_GE(o.speedY, last ? -3.0 : -4.0);
            EXPECT_LT(o.speedY, last ? -2.0 : -3.0);
            if (o.isMana) {
                ++manas;
                EXPECT_GE(o.amount, r.exps * 5 + 4);
                EXPECT_LE(o.amount, r.exps * 5 + 9);
            } else {
                experience.push_back(o.amount);
            }
        }
        EXPECT_EQ(experience, r.experience) << r.exps << " draw " << r.firstDraw;
        EXPECT_EQ(manas, r.mana ? 1 : 0) << r.exps;
    }
    // An "exps" near the top of 32 bits: a bounded number of orbs that still hold it all.
    outlet.orbs.clear();
    NpcNS::Entity& rich = server->Create(beast, 100, 200, 0, 0);
    rich.exps = INT32_MAX;
    rich.friendly = 1;
    NextDrawIs(1);
    server->Kill(rich, 0.0, 0.0, 0, false);
    int64_t sum = 0;
    for (const RecordingOutlet::Orb& o : outlet.orbs) {
        EXPECT_GT(o.amount, 0);
        sum += o.amount;
    }
    EXPECT_EQ(outlet.orbs.size(), static_cast<size_t>(NpcNS::NpcServer::MAX_DEATH_ORBS));
    EXPECT_EQ(sum, static_cast<int64_t>(INT32_MAX));
    // No looting, no orbs.
    outlet.orbs.clear();
    NpcNS::Entity& quiet = server->Create(beast, 100, 200, 0, 0);
    quiet.exps = 30;
    quiet.noLooting = 1;
    server->Kill(quiet, 0.0, 0.0, 0, false);
    EXPECT_TRUE(outlet.orbs.empty());
}

TEST_F(NpcServerTest, EveryHitThatLandsFloatsItsDamageAboveTheNpc)
{
    NpcNS::Entity& npc = server->Create(beast, 100, 200, 0, 0);
    // Defence 4 takes 2 off 10: 8 with the first draw 0.
    NextDrawIs(0);
    ASSERT_TRUE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{10, 0, 0}, false, 0, false, 0, true, false));
    ASSERT_EQ(outlet.tips.size(), 1u);
    EXPECT_EQ(outlet.tips[0].damage, 8);
    EXPECT_FALSE(outlet.tips[0].critical);
    const double cx = npc.x + npc.width / 2;
    EXPECT_GE(outlet.tips[0].x, cx - 8);
    EXPECT_LT(outlet.tips[0].x, cx + 8);
    EXPECT_GE(outlet.tips[0].y, npc.y - 20);
    EXPECT_LT(outlet.tips[0].y, npc.y - 12);
    // A critical killing blow floats too, and so does a hit on the dead.
    ASSERT_TRUE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, npc, BaseAttack{1000, 0, 100}, false, 0, false, 0, true, false));
    ASSERT_EQ(outlet.tips.size(), 2u);
    EXPECT_TRUE(outlet.tips[1].critical);
    EXPECT_GE(outlet.tips[1].damage, 1996);
    // Refused strikes float nothing.
    NpcNS::Entity& shielded = server->Create(beast, 300, 200, 0, 0);
    shielded.noHurt = 1;
    EXPECT_FALSE(server->Strike(NpcNS::SOURCE_NONE, 0, 0, shielded, BaseAttack{10, 0, 0}, false, 0, false, 0, true, false));
    EXPECT_EQ(outlet.tips.size(), 2u);
}
