// The NPC AI's script hooks as a test mod's script records them: their order within a tick, the
// answers of CanUpdate and CanDraw (junk and raising answers are reported and left out), a hook
// that raises is reported with its mod and module while the rest of the tick runs and the NPC
// lives on, Init for an NPC not yet initialised, and OnKilled for an NPC killed without a strike.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "npcs/npcaiserver.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "scripting/npcscripts.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// Every hook logs its name in `hookLog`; the hook named by `raiseIn` raises after logging, the one
// named by `killIn` kills the NPC by the test's `killNow`; the
// globals `updateAnswer` and `drawAnswer` are the answers of CanUpdate and CanDraw ("junk": a
// number).
const char* const kOrderlyScript = R"(
local Orderly = class("Orderly", ModNpc)
hookLog = hookLog or {}
local function hook(name)
    hookLog[#hookLog + 1] = name
    if raiseIn == name then error("broken " .. name) end
    if killIn == name then killNow() end
end
local function answer(v) if v == "junk" then return 5 end return v end
function Orderly:Init() hook("Init") end
function Orderly:OnHit() hook("OnHit") end
function Orderly:OnTileCollide(sx, sy) hook("OnTileCollide") end
function Orderly:CanUpdate() hook("CanUpdate") return answer(updateAnswer) end
function Orderly:PreUpdate() hook("PreUpdate") end
function Orderly:Update() hook("Update") end
function Orderly:PostUpdate() hook("PostUpdate") end
function Orderly:CanDraw() hook("CanDraw") return answer(drawAnswer) end
function Orderly:OnDraw() hook("OnDraw") end
function Orderly:OnKilled() hook("OnKilled") end
return Orderly
)";

// killNow(): the NPC of the upvalue is killed, as a strike that takes its last health leaves it.
int AIHooksKillNow(lua_State* L)
{
    auto* npc = static_cast<NpcNS::Entity*>(lua_touserdata(L, lua_upvalueindex(1)));
    npc->SetState(EntityNS::STATE_KILLED, true);
    return 0;
}

class NpcAIHooksTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/npcs.json", R"([{"orderly": {"ai": "ordered", "width": 16, "height": 16, "health": 10}}])"},
                  {"data/npc_config.json", R"({"ai": [{"ordered": {"script": {"path": "npc/Orderly.lua"}}}]})"},
                  {"scripts/npc/Orderly.lua", kOrderlyScript}});
        LoadMods();
        StartVM(GameVM::SERVER);
        lua_State* L = VM(GameVM::SERVER).GetState();
        luaL_getmetatable(L, "NpcNS::Entity");
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known) tolua_usertype(L, "NpcNS::Entity");
        Answers("true", "true", "nil");
    }
    void Answers(const char* update, const char* draw, const char* raise)
    {
        Run(GameVM::SERVER, std::string("updateAnswer = ") + update + " drawAnswer = " + draw + " raiseIn = " + raise);
    }
    std::string TakeLog()
    {
        const std::string text = Eval(GameVM::SERVER, "table.concat(hookLog or {}, ' ')");
        Run(GameVM::SERVER, "hookLog = {}");
        return text;
    }
    NpcNS::Entity& Make()
    {
        NpcNS::Entity& npc = npcs.Create(RootRegistry(ModKind::NPC).GetID("orderly"), 0, 0, 0, 0);
        TakeLog();
        return npc;
    }
    void Tick()
    {
        npcs.Prepare();
        ai.UpdateAll();
    }
    // The scripts' hook named killIn kills the npc (through killNow).
    void ArmKill(NpcNS::Entity& npc, const char* killIn)
    {
        lua_State* L = VM(GameVM::SERVER).GetState();
        lua_pushlightuserdata(L, &npc);
        lua_pushcclosure(L, AIHooksKillNow, 1);
        lua_setglobal(L, "killNow");
        Run(GameVM::SERVER, std::string("killIn = '") + killIn + "'");
    }

    NpcNS::Npc npcs{true, nullptr, nullptr, &NpcNS::GetScriptHost()};
    NpcNS::AIServer ai{npcs, nullptr};
};

} // namespace

TEST_F(NpcAIHooksTest, TheHooksRunInTheirOrderAndTheAnswersGateThem)
{
    struct Row {
        const char* what;
        bool hurt;
        uint8_t bits;
        bool initialized;
        const char* update;
        const char* draw;
        const char* expected;
    };
    const Row rows[] = {
        {"every hook", true, EntityNS::STATE_STAND, true, "true", "true",
         "OnHit OnTileCollide CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"a quiet tick", false, 0, true, "true", "true", "CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"a wall touched", false, EntityNS::STATE_COL_LEFT, true, "true", "true",
         "OnTileCollide CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"CanUpdate false", false, 0, true, "false", "true", "CanUpdate CanDraw OnDraw"},
        {"CanUpdate nil, CanDraw false", false, 0, true, "nil", "false", "CanUpdate CanDraw"},
        {"junk answers are left out", false, 0, true, "'junk'", "'junk'",
         "CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"not yet initialised at its first tick", false, 0, false, "true", "false",
         "Init CanUpdate PreUpdate Update PostUpdate CanDraw"},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        NpcNS::Entity& npc = Make();
        Answers(row.update, row.draw, "nil");
        npc.hurt = row.hurt;
        npc.stateBits = row.bits;
        npc.initialized = row.initialized;
        const std::string log = Logged([&] { Tick(); });
        EXPECT_EQ(TakeLog(), row.expected) << row.what;
        EXPECT_EQ(npc.hurt, 0) << row.what;
        EXPECT_TRUE(npc.initialized) << row.what;
        if (std::string(row.update) == "'junk'") {
            EXPECT_NE(log.find("CanUpdate"), std::string::npos) << log;
            EXPECT_NE(log.find("npc.Orderly"), std::string::npos) << log;
        }
        // Init runs once: the next tick has none.
        Answers("false", "false", "nil");
        Tick();
        EXPECT_EQ(TakeLog(), "CanUpdate CanDraw") << row.what;
    }
}

TEST_F(NpcAIHooksTest, AHookThatRaisesIsReportedWithModAndModuleAndTheNpcLivesOn)
{
    struct Row {
        const char* hook;
        const char* expected; // what ran in the tick
    };
    const Row rows[] = {
        {"OnHit", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"CanUpdate", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"PreUpdate", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"Update", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"CanDraw", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
        {"OnDraw", "OnHit CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw"},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        NpcNS::Entity& npc = Make();
        const int32_t id = npc.entityID;
        Answers("true", "true", (std::string("'") + row.hook + "'").c_str());
        npc.hurt = 1;
        const std::string log = Logged([&] { Tick(); });
        EXPECT_EQ(TakeLog(), row.expected) << row.hook;
        EXPECT_NE(log.find(row.hook), std::string::npos) << log;
        EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
        EXPECT_NE(log.find("npc.Orderly"), std::string::npos) << log;
        EXPECT_EQ(npcs.GetByEntityID(id), &npc) << row.hook;
        EXPECT_FALSE(npc.HasControl(EntityNS::CONTROL_INACTIVE)) << row.hook;
        Answers("true", "true", "nil");
        Tick();
        EXPECT_EQ(TakeLog(), "CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw") << row.hook << ": the next tick";
    }
}

TEST_F(NpcAIHooksTest, AnNpcKilledWithoutAStrikeRunsOnlyOnKilledAndIsRemoved)
{
    for (const char* raise : {"nil", "'OnKilled'"}) {
        npcs.Clear();
        NpcNS::Entity& npc = Make();
        const int32_t id = npc.entityID;
        Answers("true", "true", raise);
        npc.hurt = 1;
        npc.SetState(EntityNS::STATE_KILLED, true);
        Logged([&] { Tick(); });
        EXPECT_EQ(TakeLog(), "OnKilled") << raise;
        EXPECT_EQ(npcs.GetByEntityID(id), nullptr) << raise;
        EXPECT_TRUE(npc.HasControl(EntityNS::CONTROL_INACTIVE)) << raise;
    }
}

TEST_F(NpcAIHooksTest, AnNpcKilledByAnUpdateHookRunsNoLaterHookOfTheStep)
{
    struct Row {
        const char* killIn;
        const char* expected;
    };
    const Row rows[] = {
        {"CanUpdate", "CanUpdate OnKilled"},
        {"PreUpdate", "CanUpdate PreUpdate OnKilled"},
        {"Update", "CanUpdate PreUpdate Update OnKilled"},
        {"PostUpdate", "CanUpdate PreUpdate Update PostUpdate OnKilled"},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        NpcNS::Entity& npc = Make();
        const int32_t id = npc.entityID;
        ArmKill(npc, row.killIn);
        Logged([&] { Tick(); });
        EXPECT_EQ(TakeLog(), row.expected) << row.killIn;
        EXPECT_EQ(npcs.GetByEntityID(id), nullptr) << row.killIn;
    }
    Run(GameVM::SERVER, "killIn = nil killNow = nil");
}

// The script's own update step (no tick prepared), its list kept from the steps before and every
// instance holding the NPC: a hook that kills the NPC is the step's last.
TEST_F(NpcAIHooksTest, TheScriptsUpdateStepWithItsListKeptRunsNoHookAfterAKill)
{
    struct Row {
        const char* killIn;
        const char* expected;
    };
    const Row rows[] = {
        {"CanUpdate", "CanUpdate"},
        {"PreUpdate", "CanUpdate PreUpdate"},
        {"Update", "CanUpdate PreUpdate Update"},
        {"PostUpdate", "CanUpdate PreUpdate Update PostUpdate"},
    };
    for (const Row& row : rows) {
        npcs.Clear();
        NpcNS::Entity& npc = Make();
        auto& state = static_cast<NpcNS::NpcScripts&>(*npc.scripts);
        NpcNS::BaseLuaVM& own = *state.own->script;
        for (int step = 0; step < 2; ++step) EXPECT_TRUE(own.RunUpdateHooks(npc));
        EXPECT_EQ(TakeLog(), "CanUpdate PreUpdate Update PostUpdate CanUpdate PreUpdate Update PostUpdate");
        ASSERT_TRUE(state.allBound) << "the list is kept and every instance holds the NPC";
        ArmKill(npc, row.killIn);
        EXPECT_TRUE(own.RunUpdateHooks(npc)) << row.killIn;
        EXPECT_EQ(TakeLog(), row.expected) << row.killIn;
        EXPECT_FALSE(own.RunUpdateHooks(npc)) << row.killIn << ": a killed NPC's step";
        EXPECT_EQ(TakeLog(), "") << row.killIn;
        Run(GameVM::SERVER, "killIn = nil killNow = nil");
    }
}

TEST_F(NpcAIHooksTest, HooksPreparedBeforeTheMachineStartedAgainCallNothing)
{
    NpcNS::Entity& npc = Make();
    NpcNS::ScriptHost& host = NpcNS::GetScriptHost();
    host.PrepareHooks(npc);
    // The instances of the tick's preparation belong to the machine's last start: none of them is
    // called with the new start's hooks.
    Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    StartVM(GameVM::SERVER);
    Answers("true", "true", "nil");
    bool agreed = false;
    Logged([&] { agreed = host.RunUpdateHooks(npc); });
    host.RunOnDraw(npc);
    host.FinishHooks(npc);
    EXPECT_TRUE(agreed) << "no script takes part";
    EXPECT_EQ(TakeLog(), "");
}

// The scripts found for one tick are kept for the next while the machine runs on; once it has
// started anew, the NPC's instances of the old start are never called, whatever was kept.
TEST_F(NpcAIHooksTest, TheScriptsFoundForATickServeTheNextUntilTheMachineStartsAnew)
{
    Make();
    const char* const every = "CanUpdate PreUpdate Update PostUpdate CanDraw OnDraw";
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        EXPECT_EQ(TakeLog(), every) << "tick " << tick;
    }
    Answers("false", "true", "nil");
    Tick();
    EXPECT_EQ(TakeLog(), "CanUpdate CanDraw OnDraw") << "the answers of this tick, not the last";
    Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    StartVM(GameVM::SERVER);
    Answers("true", "true", "nil");
    for (int tick = 0; tick < 2; ++tick) {
        Logged([&] { Tick(); });
        EXPECT_EQ(TakeLog(), "") << "after the restart, tick " << tick;
    }
}

namespace {

// An AI whose script has Update alone, beside a global script with every hook of the step: the
// step's hooks run for the global script where the NPC's own script has none of them.
const char* const kStillScript = R"(
local Still = class("Still", ModNpc)
stepLog = stepLog or {}
function Still:Update() stepLog[#stepLog + 1] = "Update" end
return Still
)";

const char* const kOnlookerScript = R"(
local Onlooker = class("Onlooker", GlobalNpc)
stepLog = stepLog or {}
local function hook(name) stepLog[#stepLog + 1] = "g:" .. name end
function Onlooker:OnHit() hook("OnHit") end
function Onlooker:OnTileCollide(sx, sy) hook("OnTileCollide") end
function Onlooker:CanUpdate() hook("CanUpdate") return true end
function Onlooker:PreUpdate() hook("PreUpdate") end
function Onlooker:Update() hook("Update") end
function Onlooker:PostUpdate() hook("PostUpdate") end
function Onlooker:CanDraw() hook("CanDraw") return true end
function Onlooker:OnDraw() hook("OnDraw") end
return Onlooker
)";

class NpcGlobalHooksTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"npc_ai_global": "nglobals"})"),
                 {{"data/npcs.json", R"([{"still": {"ai": "standing", "width": 16, "height": 16, "health": 10}}])"},
                  {"data/npc_config.json", R"({"ai": [{"standing": {"script": {"path": "npc/Still.lua"}}}]})"},
                  {"scripts/npc/Still.lua", kStillScript},
                  {"nglobals/GlobalNpc.json", R"({"GlobalClass": ["Onlooker"]})"},
                  {"nglobals/Onlooker.lua", kOnlookerScript}});
        LoadMods();
        StartVM(GameVM::SERVER);
        lua_State* L = VM(GameVM::SERVER).GetState();
        luaL_getmetatable(L, "NpcNS::Entity");
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known) tolua_usertype(L, "NpcNS::Entity");
    }
    std::string TakeSteps()
    {
        const std::string text = Eval(GameVM::SERVER, "table.concat(stepLog or {}, ' ')");
        Run(GameVM::SERVER, "stepLog = {}");
        return text;
    }

    NpcNS::Npc npcs{true, nullptr, nullptr, &NpcNS::GetScriptHost()};
    NpcNS::AIServer ai{npcs, nullptr};
};

} // namespace

TEST_F(NpcGlobalHooksTest, AGlobalScriptsHooksRunWhereTheNpcsOwnScriptHasNone)
{
    NpcNS::Entity& npc = npcs.Create(RootRegistry(ModKind::NPC).GetID("still"), 0, 0, 0, 0);
    TakeSteps();
    for (int tick = 0; tick < 2; ++tick) {
        npc.hurt = 1;
        npc.stateBits = EntityNS::STATE_STAND;
        npcs.Prepare();
        Logged([&] { ai.UpdateAll(); });
        EXPECT_EQ(TakeSteps(), "g:OnHit g:OnTileCollide g:CanUpdate g:PreUpdate Update g:Update g:PostUpdate g:CanDraw "
                               "g:OnDraw")
            << "tick " << tick;
    }
}
