// The base mod's scripted NPCs on a server tick: the mod's AI folder and global script load with
// it (every type named in both languages, its strip present); the wanderer strolls and stops to
// greet a player who comes near; the ghoul closes on a player over a wall and, beside them, strikes
// about once a second; the night hostiles burn by day in the open; the cave bat stays in
// the air; the river fish stays in its water, and on land flops and weakens until it dies; the
// global mending heals scripted NPCs that go unhurt and keeps what it healed in their saves; a
// hook that raises is reported with its mod and module while the NPC lives on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/soundsender.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/scripting/scriptfixture.h"
#include "game/scripting/serverworldparts.h"
#include "game/world/fakeloaderhost.h"
#include "integrate/kvintegratedenv.h"
#include "loader/kindstable.h"
#include "net/scriptworld.h"
#include "net/servernpcs.h"
#include "npcs/npcaiserver.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "scripting/npcscripts.h"
#include "utils/kvjson.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace {

namespace fs = std::filesystem;

// The test world, in units: a stone floor whose top is row FLOOR from column 0 to WORLD_RIGHT,
// walled at both ends up to row ROOF.
constexpr int FLOOR = 60, ROOF = 30, WORLD_RIGHT = 400;

class BaseModNpcsTest : public KvTest::ScriptFixture, protected KvTest::ServerWorldParts {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        fs::create_directories(Abs("mods"));
        fs::copy(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"), fs::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        LoadMods();
        StartVM(GameVM::SERVER);
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        stone = RootRegistry(ModKind::BLOCK).FindID("stone");
        water = RootRegistry(ModKind::LIQUID).FindID("water");
        ASSERT_GT(stone, 0);
        ASSERT_GT(water, 0);
        ASSERT_NE(g_blockDataTable, nullptr);
        StartServerWorld();
        Row(FLOOR, 0, WORLD_RIGHT);
        Column(0, ROOF, FLOOR - 1);
        Column(WORLD_RIGHT, ROOF, FLOOR - 1);
    }
    void TearDown() override
    {
        StopServerWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }

    void Row(int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x) chunks.FindUnit(x, y)->WriteTileFront(static_cast<uint32_t>(stone), 0);
    }
    void Column(int x, int y0, int y1)
    {
        for (int y = y0; y <= y1; ++y) chunks.FindUnit(x, y)->WriteTileFront(static_cast<uint32_t>(stone), 0);
    }
    // A pool of water filling the units [x0, x1] x [y0, y1], walled on both sides.
    void Pool(int x0, int x1, int y0, int y1)
    {
        Column(x0 - 1, y0 - 4, y1);
        Column(x1 + 1, y0 - 4, y1);
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) chunks.SetLiquidAt(x, y, water, 63);
    }

    static int32_t TypeId(const char* name) { return RootRegistry(ModKind::NPC).FindID(name); }
    // An NPC of the type standing on the floor at the column (its own generator seeded).
    NpcNS::Entity& Make(const char* type, double x, double y, uint32_t seed = 1)
    {
        const int32_t id = TypeId(type);
        EXPECT_GT(id, 0) << type;
        NpcNS::Entity& npc = npcs->Npcs().Create(id, x, y, 0, 0);
        npc.randSeed = seed;
        return npc;
    }
    NpcNS::Entity& OnFloor(const char* type, int column, uint32_t seed = 1)
    {
        const int32_t height = g_npcRegistry->Type(TypeId(type)).height;
        return Make(type, column * 16.0, FLOOR * 16.0 - height, seed);
    }
    PlayerNS::Entity& PlayerOnFloor(int column)
    {
        Account account;
        account.name = "Ann";
        const int32_t id = players.CreatePlayer(column * 16.0, FLOOR * 16.0 - PlayerNS::Entity::HEIGHT, account);
        PlayerNS::Entity* p = players.GetPlayer(id);
        p->health = p->maxHealth = 100;
        return *p;
    }
    bool Live(const NpcNS::Entity& npc) { return npcs->Npcs().GetByEntityID(npc.entityID) == &npc; }

    // One server tick of the players' grid and the NPCs, in the server's order.
    void Tick()
    {
        players.Prepare();
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        npcs->BeginTick();
        npcs->Move();
    }
    // A fuller tick for meetings with players: the players' own tick (their hurt window counts
    // down) and, once the NPCs have moved, the contact pass where hostile NPCs strike them.
    void MeetingTick()
    {
        players.Prepare();
        npcs->BeginTick();
        players.TickAllPlayers();
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        npcs->Move();
        npcs->ContactPlayers();
        players.ClearTickState();
    }
    // Ticks, and the log they left.
    template <class F>
    std::string Ticks(int n, F&& afterEach)
    {
        return KvTest::Logged([&] {
            for (int i = 0; i < n; ++i) {
                Tick();
                afterEach(i);
            }
        });
    }
    std::string Ticks(int n)
    {
        return Ticks(n, [](int) {});
    }

    static double CentreX(const EntityNS::Active& e) { return e.x + e.width / 2; }
    static bool InWater(const NpcNS::Entity& npc) { return npc.touchLiquidID != 0; }

    int stone = 0, water = 0;
};

const char* const kScriptedTypes[] = {"wanderer", "ghoul", "cave_bat", "river_fish"};

Kelvane::Json ReadSourceJson(const std::string& relative)
{
    std::ifstream in(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel" / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Kelvane::Json::Load(text.str());
}

} // namespace

TEST_F(BaseModNpcsTest, TheScriptedAIsAndTheGlobalScriptLoadAndEveryTypeIsNamedAndPainted)
{
    for (const char* name : kScriptedTypes) {
        SCOPED_TRACE(name);
        const int32_t id = TypeId(name);
        ASSERT_GT(id, 0);
        const NpcTypeRecord& type = g_npcRegistry->Type(id);
        const NpcAIRecord& ai = g_npcRegistry->AIOf(type);
        const std::shared_ptr<NpcNS::LuaVM> script = NpcNS::ScriptOf(ai, true);
        ASSERT_NE(script, nullptr);
        EXPECT_NE(script->HookOf(NpcNS::Hook::Update), nullptr) << "Update is bound in the server's machine";
        EXPECT_TRUE(type.netUpdate) << "a scripted AI's NPCs run on the client too";
        NpcNS::Entity& npc = Make(name, 100 * 16.0, 40 * 16.0);
        const NpcNS::NpcScripts* scripts = NpcNS::NpcScripts::Of(npc);
        ASSERT_NE(scripts, nullptr);
        ASSERT_NE(scripts->own, nullptr);
        EXPECT_EQ(scripts->globals.size(), 1u) << "the mending script attaches to every scripted NPC";
        EXPECT_TRUE(npc.initialized);
    }
    // The built-in types carry no script, so no global script either.
    NpcNS::Entity& cow = Make("cow", 100 * 16.0, 40 * 16.0);
    EXPECT_EQ(NpcNS::NpcScripts::Of(cow), nullptr);

    // Every type of the data has its name in both languages and its strip in the textures.
    const Kelvane::Json types = ReadSourceJson("data/npcs.json");
    ASSERT_TRUE(types.IsArray());
    for (const char* language : {"languages/english.json", "languages/chinese.json"}) {
        const Kelvane::Json file = ReadSourceJson(language);
        const Kelvane::Json* names = file.IsObject() ? file.TryGetMember("npcs") : nullptr;
        ASSERT_NE(names, nullptr) << language;
        std::set<std::string> named;
        for (const Kelvane::Json& pair : names->Elements())
            if (pair.IsArray() && pair.Size() == 2 && pair[0].IsString() && pair[1].IsString() && !pair[1].ToString().empty())
                named.insert(pair[0].ToString());
        for (const Kelvane::Json& element : types.Elements())
            for (const auto& member : element.Members()) {
                EXPECT_EQ(named.count(member.first.str()), 1u) << member.first << " has no name in " << language;
                const Kelvane::Json* texture = member.second.TryGetMember("textureData");
                if (texture != nullptr && texture->IsString()) {
                    EXPECT_TRUE(fs::exists(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures" / texture->ToString()))
                        << member.first;
                }
            }
    }
}

// Alone, the wanderer walks about; a player within its greeting range stops it, turned toward the
// player, with one greeting said; when the player has gone it walks again.
TEST_F(BaseModNpcsTest, TheWandererStrollsAndStopsToGreetAPlayerWhoComesNear)
{
    const int32_t say = RootRegistry(ModKind::SOUND).FindID("villager_say");
    ASSERT_GT(say, 0);
    for (uint32_t seed : {1u, 77u, 4242u}) {
        SCOPED_TRACE(seed);
        npcs->Npcs().Clear();
        NpcNS::Entity& wanderer = OnFloor("wanderer", 100, seed);
        double least = wanderer.x, most = wanderer.x;
        EXPECT_EQ(Ticks(600, [&](int) {
                      least = std::min(least, wanderer.x);
                      most = std::max(most, wanderer.x);
                  }),
                  "");
        ASSERT_TRUE(Live(wanderer));
        EXPECT_GT(most - least, 32.0) << "it walked";
        EXPECT_TRUE(wanderer.HasState(EntityNS::STATE_STAND)) << "on its feet";
        EXPECT_EQ(wanderer.state, 0);

        // A player arrives on its right, within its range: the next search finds them.
        PlayerNS::Entity& ann = PlayerOnFloor(static_cast<int>(CentreX(wanderer) / 16) + 4);
        sounds.Broadcast();
        Ticks(70);
        EXPECT_EQ(wanderer.state, 1) << "greeting";
        EXPECT_EQ(wanderer.spx, 0.0);
        EXPECT_TRUE(wanderer.HasState(EntityNS::STATE_DIR)) << "facing the player on its right";
        const double standing = wanderer.x;
        Ticks(100);
        EXPECT_EQ(wanderer.x, standing) << "it stands while the player stays";
        size_t greetings = 0;
        for (const SoundEvent& e : sounds.Queued()) greetings += e.soundId == say;
        EXPECT_EQ(greetings, 1u) << "one hello per meeting";

        // The player goes far away: the wanderer walks on.
        ann.x += 4000;
        least = most = wanderer.x;
        Ticks(600, [&](int) {
            least = std::min(least, wanderer.x);
            most = std::max(most, wanderer.x);
        });
        EXPECT_EQ(wanderer.state, 0);
        EXPECT_GT(most - least, 32.0);
        players.Clear();
    }
}

// The ghoul finds the player, faces them, jumps the wall between them and closes in; without a
// player it stays about where it was.
TEST_F(BaseModNpcsTest, TheGhoulClosesOnAPlayerOverAWall)
{
    Column(130, FLOOR - 2, FLOOR - 1); // two units high
    PlayerNS::Entity& ann = PlayerOnFloor(145);
    for (uint32_t seed : {1u, 9u, 31337u}) {
        SCOPED_TRACE(seed);
        npcs->Npcs().Clear();
        NpcNS::Entity& ghoul = OnFloor("ghoul", 120, seed);
        const double start = std::fabs(CentreX(ann) - CentreX(ghoul));
        double nearest = start, highest = ghoul.y;
        EXPECT_EQ(Ticks(600, [&](int) {
                      nearest = std::min(nearest, std::fabs(CentreX(ann) - CentreX(ghoul)));
                      highest = std::min(highest, ghoul.y);
                  }),
                  "");
        ASSERT_TRUE(Live(ghoul));
        EXPECT_EQ(ghoul.playerTargetIndex, ann.GetKeyValue());
        EXPECT_GT(CentreX(ghoul), 131 * 16.0) << "over the wall";
        EXPECT_LT(nearest, 24.0) << "it reached the player";
        EXPECT_LT(highest, (FLOOR - 2) * 16.0 - ghoul.height) << "it jumped";
    }
}

// A ghoul that reaches a standing player keeps at them, but after each blow it rests: the player
// loses health about once a second, not at the end of every 40-tick hurt window; each blow costs
// the ghoul's attack less half the defence.
TEST_F(BaseModNpcsTest, AGhoulBesideAPlayerStrikesAboutOnceASecond)
{
    constexpr int TICKS = 640; // a little over ten seconds
    // It comes from the left and from the right.
    for (int column : {146, 154}) {
        SCOPED_TRACE(column);
        npcs->Npcs().Clear();
        players.Clear();
        PlayerNS::Entity& ann = PlayerOnFloor(150);
        ASSERT_EQ(ann.gameMode, 0);
        NpcNS::Entity& ghoul = OnFloor("ghoul", column);
        std::vector<int> strikes;
        int health = ann.health;
        const std::string log = KvTest::Logged([&] {
            for (int tick = 0; tick < TICKS; ++tick) {
                MeetingTick();
                if (ann.health < health) {
                    strikes.push_back(tick);
                    EXPECT_GE(health - ann.health, 1);
                    EXPECT_LE(health - ann.health, 6) << "attack 5, no defence, no critical blows";
                }
                health = ann.health;
            }
        });
        EXPECT_EQ(log, "");
        ASSERT_TRUE(Live(ghoul));
        ASSERT_GE(strikes.size(), 5u) << "it keeps at the player";
        EXPECT_LE(strikes.size(), 11u);
        int closest = TICKS;
        for (size_t i = 1; i < strikes.size(); ++i) closest = std::min(closest, strikes[i] - strikes[i - 1]);
        EXPECT_GE(closest, 60) << "about a second between blows";
        EXPECT_LE(closest, 70) << "and not much more while it clings on";
    }
}

// The night's hostiles burn by day under the open sky until they die, as the player meets them
// the morning after; by night, or by day before a wall, they live on unhurt. A friendly walker
// never burns.
TEST_F(BaseModNpcsTest, TheNightsHostilesBurnByDayInTheOpen)
{
    Row(ROOF, 0, WORLD_RIGHT);
    struct Case {
        const char* type;
        bool day, wall, burns;
    };
    const Case cases[] = {
        {"ghoul", true, false, true},       {"hunter", true, false, true},
        {"small_hell_eater", true, false, true}, {"ghoul", false, false, false},
        {"hunter", false, false, false},   {"hunter", true, true, false},
        {"ghoul", true, true, false},       {"wanderer", true, false, false},
    };
    // 24 health at a point each 32 ticks, with room to spare.
    constexpr int TICKS = 1200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.day ? " by day" : " by night") + (c.wall ? " before a wall" : ""));
        npcs->Npcs().Clear();
        const bool day = c.day;
        npcs->AI().Services().isDay = [day] { return day; };
        const uint32_t wall = c.wall ? static_cast<uint32_t>(stone) : 0u;
        for (int x = 1; x < WORLD_RIGHT; ++x)
            for (int y = ROOF + 1; y < FLOOR; ++y) chunks.FindUnit(x, y)->WriteWall(wall);
        NpcNS::Entity& npc = c.type == std::string("small_hell_eater") ? Make(c.type, 200 * 16.0, (FLOOR - 8) * 16.0)
                                                                      : OnFloor(c.type, 200);
        EXPECT_EQ(Ticks(TICKS), "");
        EXPECT_EQ(Live(npc), !c.burns);
        if (!c.burns) {
            EXPECT_EQ(npc.health, npc.maxHealth);
        }
    }
    npcs->AI().Services().isDay = nullptr;
}

// The sun's fire takes nothing from what a night hostile carries: one killed burning in the morning
// drops and loots what it would have by night (a burning creature draws on its cooked lists, and
// without them would leave nothing).
TEST_F(BaseModNpcsTest, ANightHostileBurnedByTheSunDropsWhatItCarries)
{
    int burners = 0;
    for (int32_t id = 1; static_cast<size_t>(id) < g_npcRegistry->TypeCount(); ++id) {
        if (!g_npcRegistry->IsType(id)) continue;
        const NpcTypeRecord& t = g_npcRegistry->Type(id);
        if (!t.sunBurning) continue;
        ++burners;
        SCOPED_TRACE(RootRegistry(ModKind::NPC).GetName(id));
        EXPECT_FALSE(t.drops.empty() && t.loots.empty()) << "a hostile that carries nothing";
        ASSERT_EQ(t.burnDrops.size(), t.drops.size());
        for (size_t i = 0; i < t.drops.size(); ++i) {
            EXPECT_EQ(t.burnDrops[i].item, t.drops[i].item);
            EXPECT_EQ(t.burnDrops[i].min, t.drops[i].min);
            EXPECT_EQ(t.burnDrops[i].max, t.drops[i].max);
        }
        ASSERT_EQ(t.burnLoots.size(), t.loots.size());
        for (size_t i = 0; i < t.loots.size(); ++i) {
            EXPECT_EQ(t.burnLoots[i].item, t.loots[i].item);
            EXPECT_EQ(t.burnLoots[i].counts, t.loots[i].counts);
            EXPECT_EQ(t.burnLoots[i].possibility, t.loots[i].possibility);
        }
    }
    EXPECT_GE(burners, 3);
}

// With no one about and with a player to swoop at, the bat flies: it never rests on the floor for
// two ticks together and never stands still in the air.
TEST_F(BaseModNpcsTest, TheCaveBatStaysInTheAir)
{
    Row(ROOF, 0, WORLD_RIGHT);
    for (bool withPlayer : {false, true}) {
        for (uint32_t seed : {3u, 1234u}) {
            SCOPED_TRACE(std::to_string(seed) + (withPlayer ? " with a player" : " alone"));
            npcs->Npcs().Clear();
            players.Clear();
            if (withPlayer) PlayerOnFloor(220);
            NpcNS::Entity& bat = Make("cave_bat", 200 * 16.0, (FLOOR - 10) * 16.0, seed);
            int standing = 0, longestRest = 0, slowTicks = 0;
            EXPECT_EQ(Ticks(800, [&](int) {
                          standing = bat.HasState(EntityNS::STATE_STAND) ? standing + 1 : 0;
                          longestRest = std::max(longestRest, standing);
                          slowTicks += std::hypot(bat.spx, bat.spy) < 0.5;
                      }),
                      "");
            ASSERT_TRUE(Live(bat));
            EXPECT_LE(longestRest, 1);
            EXPECT_LT(slowTicks, 20);
            EXPECT_EQ(bat.gravity, 0.0);
            EXPECT_LT(bat.y + bat.height, FLOOR * 16.0);
            EXPECT_GT(bat.y, (ROOF + 1) * 16.0 - 1);
        }
    }
}

// In its pool the fish swims about and never leaves the water nor loses health; on dry floor it
// flops and loses a point of health every 40 ticks until it dies.
TEST_F(BaseModNpcsTest, TheRiverFishStaysInItsWaterAndFlopsAndWeakensOnLand)
{
    Pool(250, 280, FLOOR - 12, FLOOR - 1);
    for (uint32_t seed : {5u, 606u, 90210u}) {
        SCOPED_TRACE(seed);
        npcs->Npcs().Clear();
        NpcNS::Entity& fish = Make("river_fish", 265 * 16.0, (FLOOR - 6) * 16.0, seed);
        int dry = 0;
        double least = fish.x, most = fish.x;
        EXPECT_EQ(Ticks(800, [&](int) {
                      dry += !InWater(fish);
                      least = std::min(least, fish.x);
                      most = std::max(most, fish.x);
                  }),
                  "");
        ASSERT_TRUE(Live(fish));
        EXPECT_EQ(dry, 0) << "never out of the water";
        EXPECT_EQ(fish.health, fish.maxHealth);
        EXPECT_GT(most - least, 32.0) << "it swam";
    }

    NpcNS::Entity& fish = OnFloor("river_fish", 100, 8);
    int hops = 0;
    std::vector<int> health;
    std::string log = Ticks(159, [&](int tick) {
        hops += fish.spy < -1.0;
        if ((tick + 1) % 40 == 0) health.push_back(fish.health);
    });
    EXPECT_EQ(log, "");
    ASSERT_TRUE(Live(fish));
    EXPECT_GT(hops, 3) << "it flops";
    EXPECT_EQ(health, (std::vector<int>{3, 2, 1}));
    Ticks(1);
    EXPECT_FALSE(Live(fish)) << "the fourth dry blow kills it";
}

// A scripted NPC below its maximum health heals a point each 120 ticks unhurt, up to the maximum;
// a hit starts the count again (also the fish's own dry blows: it dies on land all the same). The points healed stay in its save under the global part.
TEST_F(BaseModNpcsTest, MendingHealsScriptedNpcsThatGoUnhurtAndKeepsWhatItHealedInTheirSaves)
{
    NpcNS::Entity& wanderer = OnFloor("wanderer", 100, 2);
    NpcNS::Entity& cow = OnFloor("cow", 150, 2);
    wanderer.health = wanderer.maxHealth - 3;
    cow.health = cow.maxHealth - 3;
    Ticks(119);
    EXPECT_EQ(wanderer.health, wanderer.maxHealth - 3);
    Ticks(1);
    EXPECT_EQ(wanderer.health, wanderer.maxHealth - 2);
    // A hit: the count starts again after it.
    Ticks(60);
    ASSERT_TRUE(npcs->Npcs().Strike(0, 0, 0, wanderer, BaseAttack{1, 0, 0}, false, 0.0, false, 0, true, true));
    EXPECT_EQ(wanderer.health, wanderer.maxHealth - 3);
    Ticks(119);
    EXPECT_EQ(wanderer.health, wanderer.maxHealth - 3) << "not yet 120 ticks since the hit";
    Ticks(2);
    EXPECT_EQ(wanderer.health, wanderer.maxHealth - 2);
    Ticks(600);
    EXPECT_EQ(wanderer.health, wanderer.maxHealth) << "never past the maximum";
    EXPECT_EQ(cow.health, cow.maxHealth - 3) << "an NPC without a script has no mending";

    const Kelvane::Json saved = NpcNS::GetScriptHost().RunSave(wanderer);
    const Kelvane::Json* global = saved.IsObject() ? saved.TryGetMember("__global") : nullptr;
    ASSERT_NE(global, nullptr) << saved.Dump();
    ASSERT_EQ(global->Size(), 1u) << saved.Dump();
    const Kelvane::Json& mending = global->Members().begin()->second;
    ASSERT_TRUE(mending.IsObject()) << saved.Dump();
    EXPECT_EQ(mending.TryGetMember("mended")->ToInt(), 4) << saved.Dump();

    // A wanderer made from that save carries the count on.
    NpcNS::Entity& again = OnFloor("wanderer", 200, 2);
    NpcNS::GetScriptHost().RunLoad(again, saved);
    EXPECT_EQ(NpcNS::GetScriptHost().RunSave(again).Dump(), saved.Dump());
}

// The ghoul's rage grows with the hits it takes (in its mod data and its save) and comes back from
// the save; its hide halves a blow's knockback.
TEST_F(BaseModNpcsTest, TheGhoulsRageGrowsWithHitsAndComesBackFromItsSave)
{
    NpcNS::Entity& ghoul = OnFloor("ghoul", 100, 4);
    for (int hit = 0; hit < 7; ++hit) {
        npcs->Npcs().Strike(0, 0, 0, ghoul, BaseAttack{1, 0, 0}, false, 0.0, false, 0, true, true);
        Ticks(1);
    }
    ASSERT_TRUE(Live(ghoul));
    const Kelvane::Json saved = NpcNS::GetScriptHost().RunSave(ghoul);
    ASSERT_TRUE(saved.IsObject()) << saved.Dump();
    EXPECT_EQ(saved.TryGetMember("rage")->ToInt(), 5) << "held to its limit";
    NpcNS::Entity& again = OnFloor("ghoul", 200, 4);
    NpcNS::GetScriptHost().RunLoad(again, saved);
    EXPECT_EQ(NpcNS::GetScriptHost().RunSave(again).TryGetMember("rage")->ToInt(), 5);

    BaseAttack blow{10, 7, 0};
    EXPECT_TRUE(NpcNS::GetScriptHost().RunModifyHit(ghoul, blow));
    EXPECT_EQ(blow.knockBack, 3);
    EXPECT_EQ(blow.attack, 10);
}

// A hook that raises (here the fish's, through a map service that fails) is reported with the
// mod and the module; the fish keeps its place and health and swims on once the service works.
TEST_F(BaseModNpcsTest, AHookThatRaisesIsReportedWithItsModAndModuleAndTheNpcLivesOn)
{
    Pool(250, 280, FLOOR - 12, FLOOR - 1);
    NpcNS::Entity& fish = Make("river_fish", 265 * 16.0, (FLOOR - 6) * 16.0, 5);
    Ticks(5);
    Run(GameVM::SERVER, "savedHasLiquid = MapUtils.HasLiquid MapUtils.HasLiquid = function() error('the map broke') end");
    const std::string log = Ticks(80);
    EXPECT_NE(log.find("the map broke"), std::string::npos) << log;
    EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
    EXPECT_NE(log.find("RiverFish"), std::string::npos) << log;
    ASSERT_TRUE(Live(fish));
    EXPECT_EQ(fish.health, fish.maxHealth);
    EXPECT_TRUE(InWater(fish));
    Run(GameVM::SERVER, "MapUtils.HasLiquid = savedHasLiquid");
    int dry = 0;
    EXPECT_EQ(Ticks(400, [&](int) { dry += !InWater(fish); }), "");
    EXPECT_EQ(dry, 0);
    EXPECT_TRUE(Live(fish));
}

// The movement a script asks of its NPC runs through the server's AI over its world; an AI that
// has gone leaves its manager asking nothing of it.
TEST_F(BaseModNpcsTest, AScriptsMovementRunsThroughTheServersAIAndNothingOnceTheAIHasGone)
{
    NpcNS::Entity& ghoul = OnFloor("ghoul", 100, 11);
    Ticks(2);
    const std::string self = "NpcUtils.Get(EntityIndex(" + std::to_string(ghoul.entityID) + ", " +
                             std::to_string(ghoul.uniqueID) + "))";
    const double x = ghoul.x;
    EXPECT_EQ(Eval(GameVM::SERVER, self + ":RandomTeleport(12, true, true)"), "true");
    EXPECT_NE(ghoul.x, x);
    EXPECT_EQ(ghoul.y + ghoul.height, FLOOR * 16.0) << "on the floor";
    EXPECT_EQ(Eval(GameVM::SERVER, self + ":RandomTeleport(0)"), "false");
    Run(GameVM::SERVER, self + ":Fly(false)");
    EXPECT_NEAR(std::hypot(ghoul.spx, ghoul.spy), ghoul.maxSpeed, 1e-9) << "a random flight at its pace";

    NpcNS::NpcServer alone(collider.get());
    {
        NpcNS::AIServer ai(alone, collider.get());
        EXPECT_EQ(alone.GetScriptMoves(), &ai);
    }
    EXPECT_EQ(alone.GetScriptMoves(), nullptr);
    NpcNS::Entity& npc = alone.Create(TypeId("ghoul"), 100 * 16.0, 40 * 16.0, 0, 0);
    alone.ScriptFly(npc, false, false, 0.2);
    alone.ScriptWalk(npc, true);
    EXPECT_EQ(npc.spx, 0.0);
    EXPECT_EQ(npc.spy, 0.0);
    EXPECT_FALSE(alone.ScriptRandomTeleport(npc, 12, true, true));
    alone.Clear();
}
