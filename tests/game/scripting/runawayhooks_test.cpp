// Mods' hooks that never return, in play: each is stopped by its thread's time budget the first
// time, switched off for the rest of the machine's run (for its script, not its mod's other
// scripts, nor other NPCs), logged once with its mod, script and hook, and told once; the tick
// goes on. A hook that raises is reported each time and stays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tolua++.h>

#include "content/mod.h"
#include "game/scripting/scriptfixture.h"
#include "game/scripting/serverworldparts.h"
#include "integrate/kvintegratedenv.h"
#include "npcs/npcregistry.h"
#include "script/luainterrupt.h"
#include "scripting/npcscripts.h"

using KvTest::Logged;

namespace {

// An AI script whose hooks log in `npcEvents`, and loop forever when the global `spin` names them
// (or raise when `raise` does).
std::string HostileAi(const std::string& className, const std::string& tag)
{
    return "local C = class('" + className + R"(', ModNpc)
npcEvents = npcEvents or {}
local function hook(self, name)
    npcEvents[#npcEvents + 1] = name .. ":" .. self.tag
    if spin == name and self.tag:sub(1, 4) == "spin" then while true do end end
    if raise == name and self.tag:sub(1, 4) == "spin" then error("broken " .. name) end
end
nextTag = nextTag or {}
function C:ctor() nextTag[")" + tag + R"("] = (nextTag[")" + tag + R"("] or 0) + 1 self.tag = ")" + tag + R"(" .. nextTag[")" + tag + R"("] end
function C:CanUpdate() hook(self, "CanUpdate") return true end
function C:PreUpdate() hook(self, "PreUpdate") end
function C:Update() hook(self, "Update") end
function C:PostUpdate() hook(self, "PostUpdate") end
function C:OnHit() hook(self, "OnHit") end
return C
)";
}

constexpr unsigned kBudgetMs = 100;

class RunawayHooksTest : public KvTest::ScriptFixture, protected KvTest::ServerWorldParts {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/npcs.json", R"([{"spinner": {"ai": "spinning", "width": 16, "height": 16, "health": 10},
                                           "walker": {"ai": "walking", "width": 16, "height": 16, "health": 10}}])"},
                  {"data/npc_config.json", R"({"ai": [{"spinning": {"script": {"path": "npc/Spin.lua"}}},
                                                       {"walking": {"script": {"path": "npc/Walk.lua"}}}]})"},
                  {"scripts/npc/Spin.lua", HostileAi("Spin", "spin")},
                  {"scripts/npc/Walk.lua", HostileAi("Walk", "walk")}});
        LoadMods();
        Kelvane::IntegratedEnv::SetCurrentServerThread();
    }
    void TearDown() override
    {
        StopWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }

    // A fresh SERVER machine and world: two spinners and a walker, well inside the loaded chunk.
    void StartWorld()
    {
        StopWorld();
        StartVM(GameVM::SERVER);
        lua_State* L = VM(GameVM::SERVER).GetState();
        luaL_getmetatable(L, "NpcNS::Entity");
        if (lua_isnil(L, -1)) tolua_usertype(L, "NpcNS::Entity");
        lua_pop(L, 1);
        StartServerWorld();
        for (const char* type : {"spinner", "spinner", "walker"}) {
            const int32_t id = RootRegistry(ModKind::NPC).GetID(type);
            ASSERT_GT(id, 0) << type;
            NpcNS::Entity& npc = npcs->Npcs().Create(id, 800.0 + 40 * made.size(), 800.0, 0, 0);
            npc.health = npc.maxHealth = 10;
            made.push_back(&npc);
        }
        GameVM::GetInstance().TakeRunawayNotices(true);
        Events();
    }
    void StopWorld()
    {
        made.clear();
        StopServerWorld();
        GameVM::GetInstance().Stop(GameVM::SERVER);
    }
    // One server tick of the NPCs, and its log.
    std::string Tick()
    {
        return Logged([&] {
            npcs->BeginTick();
            npcs->Move();
        });
    }
    std::string Events()
    {
        const std::string text = Eval(GameVM::SERVER, "table.concat(npcEvents or {}, ' ')");
        Run(GameVM::SERVER, "npcEvents = {}");
        return text;
    }
    NpcNS::BaseLuaVM& Script(NpcNS::Entity& npc) { return *static_cast<NpcNS::NpcScripts&>(*npc.scripts).own->script; }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    Kelvane::LuaInterrupt::BudgetScope budget{kBudgetMs};
    std::vector<NpcNS::Entity*> made;
};

const struct {
    const char* hook;
    NpcNS::Hook id;
} kTickHooks[] = {
    {"CanUpdate", NpcNS::Hook::CanUpdate},
    {"PreUpdate", NpcNS::Hook::PreUpdate},
    {"Update", NpcNS::Hook::Update},
    {"PostUpdate", NpcNS::Hook::PostUpdate},
};

} // namespace

// Each hook of the NPCs' tick, looping forever in one NPC type's script: the first tick returns
// after one budget (the second spinner finds the hook off already), the hook is off for the
// type's script while its other hooks and the walker's run on, and one log line and one notice
// name the mod, the script and the hook. Later ticks spend no budget on it.
TEST_F(RunawayHooksTest, AHookOfTheTickThatLoopsForeverIsSwitchedOffOnceAndTheTickGoesOn)
{
    StartWorld();
    ASSERT_EQ(made.size(), 3u);
    // One world for the table: each case's hook joins those switched off before it.
    std::vector<NpcNS::Hook> off;
    for (const auto& c : kTickHooks) {
        SCOPED_TRACE(c.hook);
        off.push_back(c.id);
        NpcNS::BaseLuaVM& spin = Script(*made[0]);
        NpcNS::BaseLuaVM& walk = Script(*made[2]);
        ASSERT_NE(spin.HookOf(c.id), nullptr);
        Run(GameVM::SERVER, std::string("spin = '") + c.hook + "'");
        const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();

        const std::string log = Tick();
        EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1) << log;
        EXPECT_TRUE(spin.HookOf(c.id)->IsSwitchedOff());
        EXPECT_EQ(Count(log, "was stopped; it is switched off"), 1u) << log;
        EXPECT_NE(log.find(std::string("The ") + c.hook + " hook of the script Grovanthel.scripts.npc.Spin of the mod "
                           "Grovanthel ran past its time budget of 100 ms"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("raised an error"), std::string::npos) << "reported once, as a runaway: " << log;
        const std::vector<std::string> told = GameVM::GetInstance().TakeRunawayNotices(true);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.hook), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("Grovanthel.scripts.npc.Spin"), std::string::npos) << told[0];
        EXPECT_TRUE(GameVM::GetInstance().TakeRunawayNotices(true).empty());
        EXPECT_NE(Events().find("Update:walk1"), std::string::npos);

        const std::string later = Tick() + Tick();
        EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1) << later;
        EXPECT_EQ(later.find("ran past"), std::string::npos) << later;
        EXPECT_EQ(npcs->Npcs().GetByEntityID(made[2]->entityID), made[2]) << "the walker lives on";
        EXPECT_TRUE(GameVM::GetInstance().TakeRunawayNotices(true).empty());
        const std::string events = " " + Events();
        EXPECT_EQ(Count(events, " Update:walk1"), 2u) << events;
        EXPECT_EQ(events.find(std::string(" ") + c.hook + ":spin"), std::string::npos) << events;
        for (const auto& other : kTickHooks) {
            const bool switchedOff = std::find(off.begin(), off.end(), other.id) != off.end();
            EXPECT_EQ(spin.HookOf(other.id)->IsSwitchedOff(), switchedOff) << other.hook;
            EXPECT_FALSE(walk.HookOf(other.id)->IsSwitchedOff()) << other.hook;
        }
    }
}

// A hook called outside the tick's run of calls (OnHit, through the protocol) is switched off the
// same way.
TEST_F(RunawayHooksTest, AHitHookThatLoopsForeverIsSwitchedOffForItsScript)
{
    StartWorld();
    Run(GameVM::SERVER, "spin = 'OnHit'");
    const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    const std::string log = Logged([&] {
        for (NpcNS::Entity* npc : made) Script(*npc).RunOnHit(*npc);
    });
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1) << log;
    EXPECT_EQ(Count(log, "was stopped; it is switched off"), 1u) << log;
    EXPECT_TRUE(Script(*made[0]).HookOf(NpcNS::Hook::OnHit)->IsSwitchedOff());
    EXPECT_FALSE(Script(*made[2]).HookOf(NpcNS::Hook::OnHit)->IsSwitchedOff());
    EXPECT_EQ(Events(), "OnHit:spin1 OnHit:walk1");
    EXPECT_EQ(GameVM::GetInstance().TakeRunawayNotices(true).size(), 1u);
}

// A hook that raises at every call, or that returns, is never switched off: it runs at every tick
// and the raise is reported each time.
TEST_F(RunawayHooksTest, AHookThatDoesNotRunAwayIsNeverSwitchedOff)
{
    StartWorld();
    Run(GameVM::SERVER, "raise = 'Update'");
    const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    const std::string log = Tick() + Tick() + Tick();
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops);
    EXPECT_EQ(Count(log, "The Update hook of the NPC script Grovanthel.scripts.npc.Spin of the mod \"Grovanthel\" "
                         "raised an error"),
              6u)
        << "two spinners, three ticks: " << log;
    EXPECT_EQ(log.find("switched off"), std::string::npos) << log;
    for (const auto& c : kTickHooks) {
        EXPECT_FALSE(Script(*made[0]).HookOf(c.id)->IsSwitchedOff()) << c.hook;
        EXPECT_FALSE(Script(*made[2]).HookOf(c.id)->IsSwitchedOff()) << c.hook;
    }
    EXPECT_EQ(Count(" " + Events(), " Update:spin1"), 3u);
    EXPECT_TRUE(GameVM::GetInstance().TakeRunawayNotices(true).empty());
}
