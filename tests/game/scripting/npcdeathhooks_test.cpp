// The script hooks an NPC's contact and death run on the server, as a test mod's player and NPC
// scripts record them: a hostile NPC touching a player runs the player's "OnHit" then its
// "OnHitByNpc" with the NPC (also when the hit did nothing); a player's killing strike runs the
// player's "OnKillNpc" with the NPC before the NPC's "OnKilled" and "OnLoot"; other deaths run only
// the NPC's own; a hook that raises is reported and the hit and the death go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "net/servernpcs.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "scripting/npcscripts.h"
#include "scripting/playerscripts.h"
#include "scripting/scriptrandom.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// The player's side: each hook notes its name (and the health of the NPC it was handed) in
// `heard`; the hook named by `raiseIn` raises after noting.
const char* const kDeathWatcher = R"(
local Watcher = class("Watcher", GlobalPlayer)
heard = heard or {}
local function note(name, arg)
    heard[#heard + 1] = arg == nil and name or (name .. ":" .. tostring(arg.health))
    if raiseIn == name then error("broken " .. name) end
end
function Watcher.OnHit(self) note("OnHit") end
function Watcher.OnHitByNpc(self, npc) note("OnHitByNpc", npc) end
function Watcher.OnKillNpc(self, npc) note("OnKillNpc", npc) end
return Watcher
)";

// The NPC's side, noting into the same list; its death hooks draw a script random number each.
const char* const kMortal = R"(
local Mortal = class("Mortal", ModNpc)
heard = heard or {}
local function note(name)
    heard[#heard + 1] = name
    if raiseIn == name then error("broken " .. name) end
end
function Mortal:OnKilled() note("OnKilled") drawnInKilled = Utils.RandInt(65536) end
function Mortal:OnLoot() note("OnLoot") drawnInLoot = Utils.RandInt(65536) end
return Mortal
)";

// Drives contact, strikes and deaths on a real server NPC manager and compares the script hooks
// that ran with an expected list. The player's script and the NPC's script append to one Lua list,
// `heard`, so a single string shows the order across both. SetUp loads the mod, starts both
// machines and makes one player; each test then creates NPCs, acts on them and takes the list.
// Taking it also empties it, so every expectation covers only what ran since the last take.
class NpcDeathHooksTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        PlayerNS::InstallLuaVMs();
        WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"player": "player"})"),
                 {{"player/GlobalPlayer.json", R"({"GlobalClass": ["Watcher"]})"},
                  {"player/Watcher.lua", kDeathWatcher},
                  {"data/npcs.json", R"([{"mortal": {"ai": "mortal_ai", "width": 16, "height": 16, "health": 10}},
                                          {"brute": {"width": 16, "height": 16, "health": 10}}])"},
                  {"data/npc_config.json", R"({"ai": [{"mortal_ai": {"script": {"path": "npc/Mortal.lua"}}}]})"},
                  {"scripts/npc/Mortal.lua", kMortal}});
        LoadMods();
        StartVM(GameVM::CLIENT);
        StartVM(GameVM::SERVER);
        // Makes sure the server machine has a metatable for both types handed to the hooks.
        // luaL_getmetatable pushes nil for an unknown type, so one value is popped either way, and
        // only a missing type is registered.
        for (const char* type : {"PlayerNS::Entity", "NpcNS::Entity"}) {
            lua_State* L = VM(GameVM::SERVER).GetState();
            luaL_getmetatable(L, type);
            const bool known = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!known) tolua_usertype(L, type);
        }
        // The mortal has an AI with a script and so notes its own death hooks. The brute names no
        // AI, which leaves only the player's hooks in the contact tests.
        mortal = RootRegistry(ModKind::NPC).GetID("mortal");
        brute = RootRegistry(ModKind::NPC).GetID("brute");
        ServerNpcs::Services services;
        services.players = &players;
        services.scripts = &NpcNS::GetScriptHost();
        services.spawnQuick = 0;
        services.stopSpawn = 1;
        npcs.reset(new ServerNpcs(services));
        Account account;
        account.name = "Ann";
        const int32_t id = players.CreatePlayer(1000, 1000, account);
        players.Prepare();
        player = players.GetPlayer(id);
        player->health = 100;
        // Throws away whatever was noted during setup, so a test starts with an empty list.
        Heard();
    }
    void TearDown() override
    {
        // The NPC side holds a pointer to `players`, so it goes first, and the script fixture is
        // torn down only after both.
        npcs.reset();
        players.Clear();
        ScriptFixture::TearDown();
    }
    // Joins the notes with single spaces and starts a new list. The `or {}` covers a machine in
    // which no script has made the list yet.
    std::string Heard()
    {
        const std::string text = Eval(GameVM::SERVER, "table.concat(heard or {}, ' ')");
        Run(GameVM::SERVER, "heard = {}");
        return text;
    }
    NpcNS::NpcServer& Server() { return npcs->Npcs(); }

    PlayerNS::PlayerServer players;
    std::unique_ptr<ServerNpcs> npcs;
    // Borrowed from `players`, and not to be used once TearDown has cleared them.
    PlayerNS::Entity* player = nullptr;
    int32_t mortal = 0, brute = 0;
};

} // namespace

// Each row sets up one brute and one contact pass. Where a touch counts, both hooks must be heard,
// even if the attack is 0 or a hook raises.
TEST_F(NpcDeathHooksTest, ATouchingHostileNpcRunsThePlayersHitHooksWithTheNpc)
{
    g_npcRegistry->Type(brute).attack = 20;
    struct Row {
        const char* what;
        bool friendly;
        bool angry;
        double dx;
        int32_t attack;
        const char* raise;
        const char* heard;
        bool hurt;
    };
    const Row rows[] = {
        {"a hostile NPC over the player", false, false, 0, 20, "nil", "OnHit OnHitByNpc:33", true},
        {"a friendly NPC", true, false, 0, 20, "nil", "", false},
        {"a friendly NPC made angry", true, true, 0, 20, "nil", "OnHit OnHitByNpc:33", true},
        {"a hostile NPC beside the player", false, false, 300, 20, "nil", "", false},
        // An attack of nothing hurts nobody, yet the touch is heard.
        {"a hostile NPC without attack", false, false, 0, 0, "nil", "OnHit OnHitByNpc:33", false},
        {"OnHit raising", false, false, 0, 20, "'OnHit'", "OnHit OnHitByNpc:33", true},
        {"OnHitByNpc raising", false, false, 0, 20, "'OnHitByNpc'", "OnHit OnHitByNpc:33", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Run(GameVM::SERVER, std::string("raiseIn = ") + r.raise);
        // An earlier row's hit may have lowered the health and opened a window of invincibility;
        // without this reset the next row's hit could do nothing.
        player->health = 100;
        player->isInvincible = 0;
        player->invincibleTime = 0;
        // Friendliness is set on the shared type before the NPC is created, while anger is set on
        // the single NPC below.
        g_npcRegistry->Type(brute).friendly = r.friendly;
        NpcNS::Entity& npc = Server().Create(brute, player->x + r.dx, player->y, 0, 0);
        Server().SideUpdate(npc);
        // Overrides the type's attack of 20 for this NPC alone, which is how one row gets a touch
        // with an attack of 0.
        npc.baseAttack.attack = r.attack;
        npc.angry = r.angry ? 1 : 0;
        // The health serves as a mark: the script notes it with the hook's name, so
        // "OnHitByNpc:33" proves that the hook was handed this very NPC.
        npc.health = 33;
        const std::string log = Logged([&] { Server().ContactPlayers(); });
        EXPECT_EQ(Heard(), r.heard) << log;
        // Only whether health was lost is compared, since the amount varies with the roll.
        EXPECT_EQ(player->health < 100, r.hurt);
        if (std::string(r.raise) != "nil") {
            EXPECT_NE(log.find("broken"), std::string::npos) << log;
        }
        // The brute must be gone before the next row, or its touch would be heard there too.
        Server().Remove(npc);
        Server().Prepare();
    }
}

// A single touch gives the baseline, then three NPCs touch in one pass: all three must be heard,
// but the loss must still be that of one strike.
TEST_F(NpcDeathHooksTest, EveryHostileNpcTouchingAPlayerIsHeardThoughOnlyTheFirstHurts)
{
    g_npcRegistry->Type(brute).friendly = false;
    Run(GameVM::SERVER, "raiseIn = nil");
    // Each strike takes well over half of the player's 100 health (the roll moves it a little), so
    // a second strike would leave the player dying.
    auto touch = [&](int count) {
        player->health = 100;
        player->dying = 0;
        player->isInvincible = 0;
        player->invincibleTime = 0;
        std::vector<NpcNS::Entity*> made;
        for (int i = 0; i < count; ++i) {
            NpcNS::Entity& npc = Server().Create(brute, player->x, player->y, 0, 0);
            Server().SideUpdate(npc);
            npc.baseAttack.attack = 65;
            npc.baseAttack.crit = 0;
            // Gives each NPC its own mark, 33, 34 and 35 for three of them, so the notes can be
            // told apart.
            npc.health = 33 + i;
            made.push_back(&npc);
        }
        Logged([&] { Server().ContactPlayers(); });
        const int32_t lost = 100 - player->health;
        // The pointers collected above are used only now, so the test relies on entities staying
        // in place while more are created.
        for (NpcNS::Entity* npc : made) Server().Remove(*npc);
        Server().Prepare();
        return lost;
    };
    const int32_t oneHurts = touch(1);
    EXPECT_GT(oneHurts, 50);
    EXPECT_LT(oneHurts, 100);
    EXPECT_EQ(Heard(), "OnHit OnHitByNpc:33");
    const int32_t threeHurt = touch(3);
    // One strike takes more than 50, so two would use up all 100. A loss between the two limits
    // therefore means exactly one strike counted.
    EXPECT_GT(threeHurt, 50);
    EXPECT_LT(threeHurt, 100) << "the first strike opens the hurt window";
    EXPECT_FALSE(player->dying);
    const std::string heard = Heard();
    // Each mark is looked for by itself, which leaves the order among the NPCs open.
    for (const char* each : {"OnHitByNpc:33", "OnHitByNpc:34", "OnHitByNpc:35"})
        EXPECT_NE(heard.find(each), std::string::npos) << heard;
    // Five spaces separate six notes, an OnHit and an OnHitByNpc for each of the three NPCs, so
    // nothing was noted twice.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), ' '), 5) << heard;
}

// Each row strikes a fresh mortal of 10 health, varying who strikes, how hard and which hook
// raises. The expected "OnKillNpc:0" also shows that the killer's hook sees the health already at
// 0, not below it, though the attack was 1000.
TEST_F(NpcDeathHooksTest, AKillingStrikeRunsTheKillersHookBeforeTheNpcsDeathHooks)
{
    struct Row {
        const char* what;
        int32_t source;     // a player, none, or a player whose handle went stale
        bool noLooting;
        int32_t attack;
        const char* raise;
        const char* heard;
    };
    // A marker for the table only, never passed to Strike; the loop turns it into a player source
    // with a wrong unique id.
    constexpr int32_t STALE = 99;
    const Row rows[] = {
        {"a player's killing strike", NpcNS::SOURCE_PLAYER, false, 1000, "nil", "OnKillNpc:0 OnKilled OnLoot"},
        {"a strike from nothing", NpcNS::SOURCE_NONE, false, 1000, "nil", "OnKilled OnLoot"},
        {"a player that is gone", STALE, false, 1000, "nil", "OnKilled OnLoot"},
        {"an NPC that drops no loot", NpcNS::SOURCE_PLAYER, true, 1000, "nil", "OnKillNpc:0 OnKilled"},
        {"a strike that leaves it alive", NpcNS::SOURCE_PLAYER, false, 1, "nil", ""},
        {"OnKillNpc raising", NpcNS::SOURCE_PLAYER, false, 1000, "'OnKillNpc'", "OnKillNpc:0 OnKilled OnLoot"},
        {"OnKilled raising", NpcNS::SOURCE_PLAYER, false, 1000, "'OnKilled'", "OnKillNpc:0 OnKilled OnLoot"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Run(GameVM::SERVER, std::string("raiseIn = ") + r.raise);
        NpcNS::Entity& npc = Server().Create(mortal, 0, 0, 0, 0);
        npc.noLooting = r.noLooting ? 1 : 0;
        // Noted before the strike, because a killing strike removes the NPC and the later lookup
        // goes by id.
        const int32_t id = npc.entityID;
        const int32_t kind = r.source == STALE ? NpcNS::SOURCE_PLAYER : r.source;
        // The entity id still matches the living player, but the unique id is one too high, so the
        // strike must not be credited to that player.
        const uint32_t unique = r.source == STALE ? player->uniqueID + 1 : player->uniqueID;
        Heard();
        const std::string log = Logged([&] {
            // The strike must report true in every row, including the one that leaves the NPC
            // alive.
            EXPECT_TRUE(Server().Strike(kind, player->entityID, unique, npc, BaseAttack{r.attack, 0, 0}, false, 0.0, false,
                                        0, true, false));
        });
        EXPECT_EQ(Heard(), r.heard);
        if (std::string(r.raise) != "nil") {
            // r.raise is Lua source with its quotes, so the first and last characters are cut off:
            // the 11 characters of 'OnKillNpc' become 9, and the log must contain "broken
            // OnKillNpc".
            EXPECT_NE(log.find(std::string("broken ") + std::string(r.raise).substr(1, std::string(r.raise).size() - 2)),
                      std::string::npos)
                << log;
        }
        // Holds for the attacks used here against 10 health: 1000 kills and 1 does not.
        const bool killed = r.attack > 10;
        EXPECT_EQ(Server().GetByEntityID(id) == nullptr, killed) << "the death ends with the NPC's removal";
        if (!killed) Server().Remove(npc);
        Server().Prepare();
    }
}

// Runs the same death twice, quiet and not, and works out beforehand which random state must move
// and which numbers the two hooks must draw.
TEST_F(NpcDeathHooksTest, AQuietDeathsHooksDrawFromTheSidesStateAndAnotherFromTheNpcs)
{
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        NpcNS::Entity& npc = Server().Create(mortal, 0, 0, 0, 0);
        // The two states start from different values, so the numbers drawn show which of them was
        // used.
        npc.randSeed = 4242;
        // A reference to the live state, so the checks after the kill read what the hooks left in
        // it.
        uint32_t& side = ScriptRandom::SideState(1);
        side = 777;
        // Two draws, OnKilled's then OnLoot's, from the state that draws.
        uint32_t expected = quiet ? side : npc.randSeed;
        const int first = ScriptRandom::Next(expected), second = ScriptRandom::Next(expected);
        Server().Kill(npc, 0.0, 0.0, 0, quiet);
        EXPECT_EQ(Heard(), "OnKilled OnLoot");
        // Equality here means exactly two draws came from the chosen state. The NPC is still read
        // after its death, so these checks stay ahead of the Prepare below.
        EXPECT_EQ(quiet ? side : npc.randSeed, expected);
        EXPECT_EQ(quiet ? npc.randSeed : side, quiet ? 4242u : 777u) << "the other state stays";
        // The scripts ask for a number below 65536, so the raw draw is reduced by the same bound
        // before comparing.
        EXPECT_EQ(Eval(GameVM::SERVER, "drawnInKilled"), std::to_string(first % 65536));
        EXPECT_EQ(Eval(GameVM::SERVER, "drawnInLoot"), std::to_string(second % 65536));
        Server().Prepare();
    }
}
