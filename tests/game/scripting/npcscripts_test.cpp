// NPC scripts: an NPC AI's script and a global NPC script of a test mod, one instance per NPC and
// side, hooks bound while the machine runs and forgotten when it stops, the boolean runners'
// answers, Save and Load with the global scripts' part, hooks that raise or answer junk (reported
// with mod and module, the NPC lives on), and the AI's Setup hook in the set-up machine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "items/item.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "scripting/npcscripts.h"
#include "content/mod.h"
#include "scripting/operatedmod.h"

using Kelvane::Json;
using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// Logs in the global `npcEvents`; the globals canUpdate, canDraw and hitOk choose its answers
// ("raise" raises, "junk" answers a number).
const char* const kNpcWalker = R"(
local Walker = class("Walker", ModNpc)
npcEvents = npcEvents or {}
nextNpcTag = nextNpcTag or 1
local function log(self, what) npcEvents[#npcEvents + 1] = what .. ":" .. tostring(self.tag) end
local function answer(v) if v == "raise" then error("no answer") elseif v == "junk" then return 5 end return v end
function Walker:ctor() self.tag = nextNpcTag nextNpcTag = nextNpcTag + 1 self.steps = 0 end
function Walker:Init() log(self, "Init") end
hookOwners = hookOwners or {}
local function lookUp()
    if lookUpInHooks then
        pcall(ItemRegistry.GetItemByIDName, "stone")
        hookOwners[#hookOwners + 1] = Mod.current and Mod.current.modId or "none"
    end
end
function Walker:Update() lookUp() self.steps = self.steps + 1 log(self, "Update") if updateRaises then error("no update") end end
function Walker:OnHit() error("broken hook") end
function Walker:CanUpdate() lookUp() log(self, "CanUpdate") return answer(canUpdate) end
function Walker:CanDraw() lookUp() return answer(canDraw) end
function Walker:ModifyHit(attack) if attack then attack.attack = attack.attack * 2 end return answer(hitOk) end
function Walker:OnTileCollide(sx, sy) log(self, "Tile" .. sx .. "/" .. sy) end
function Walker:Save() if saveJunk then return function() end end return {steps = self.steps} end
function Walker:Load(v) lastNpcLoad = v if type(v) == "table" then self.steps = v.steps end log(self, "Load") end
function Walker.Setup(data)
    if setupRaises then error("setup broke") end
    data.modData = {wool = "INT"}
end
return Walker
)";

// Global script that counts its own updates. declineNpcs is not set by these tests, so `not nil`
// is true and no NPC is declined an instance. Load also writes the global watcherLoaded, which is
// how a test sees whether Load ran.
const char* const kNpcWatcher = R"(
local NpcWatcher = class("NpcWatcher", GlobalNpc)
function NpcWatcher.CheckCreateInstance(npc) return not declineNpcs end
function NpcWatcher:ctor() self.seen = 0 end
function NpcWatcher:Update() self.seen = self.seen + 1 end
function NpcWatcher:CanUpdate() return watcherCanUpdate end
function NpcWatcher:Save() return {seen = self.seen} end
function NpcWatcher:Load(v) self.seen = v.seen watcherLoaded = v.seen end
return NpcWatcher
)";

class NpcScriptsTest : public ScriptFixture {
protected:
    // Call this before StartServer, which loads what is written here. Of the two NPC types only
    // walker names an AI; plain has none and so ends up without scripts. Passing false leaves the
    // watcher out, so the walker's script answers alone.
    void WriteNpcScriptMod(bool withGlobal = true)
    {
        std::vector<std::pair<std::string, std::string>> files{
            {"data/npcs.json", R"([{"walker": {"ai": "walking", "width": 16, "height": 16, "health": 10},
                                    "plain": {"width": 8, "height": 8}}])"},
            {"data/npc_config.json", R"({"ai": [{"walking": {"script": {"path": "npc/Walker.lua"}}}]})"},
            {"scripts/npc/Walker.lua", kNpcWalker},
        };
        std::string package;
        // These three parts belong together: the declaration listing the class, the script of that
        // name, and the package entry that points npc_ai_global at the folder holding both.
        if (withGlobal) {
            files.push_back({"nglobals/GlobalNpc.json", R"({"GlobalClass": ["NpcWatcher"]})"});
            files.push_back({"nglobals/NpcWatcher.lua", kNpcWatcher});
            package = R"("objectFolders": {"npc_ai_global": "nglobals"})";
        }
        WriteMod("Grovanthel", Package("Grovanthel", package), files);
    }
    void StartServer()
    {
        LoadMods();
        StartVM(GameVM::SERVER);
        lua_State* L = VM(GameVM::SERVER).GetState();
        // A type is declared only where the machine has no metatable for it yet, so a real binding
        // is left as it is. luaL_getmetatable pushes a value, nil included, so the pop is needed
        // in both cases to keep the stack balanced.
        for (const char* type : {"NpcNS::Entity", "BaseAttack"}) {
            luaL_getmetatable(L, type);
            const bool known = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!known) tolua_usertype(L, type);
        }
        // The hooks answer with these globals. Left unset they would be nil, which the boolean
        // runners take as a refusal, so an NPC would not update by default.
        Run(GameVM::SERVER, "canUpdate = true canDraw = true hitOk = true watcherCanUpdate = true");
    }
    // Reads and empties the record, so each call gives only the events since the previous one;
    // tests also call it just to discard earlier events. Replacing the table works because the
    // walker's log function looks up the global npcEvents at each call.
    std::string NpcEvents()
    {
        const std::string text = Eval(GameVM::SERVER, "table.concat(npcEvents or {}, ' ')");
        Run(GameVM::SERVER, "npcEvents = {}");
        return text;
    }
    int32_t TypeId(const char* name) { return RootRegistry(ModKind::NPC).GetID(name); }
    // Needs an NPC whose own AI has a script: the cast is unchecked, and both scripts and own are
    // dereferenced. The runners still take the NPC as an argument, as in Own(b).RunUpdate(b).
    NpcNS::BaseLuaVM& Own(NpcNS::Entity& npc)
    {
        return *static_cast<NpcNS::NpcScripts&>(*npc.scripts).own->script;
    }
};

} // namespace

TEST_F(NpcScriptsTest, EachNpcGetsItsInstanceAndInitRunsAtCreation)
{
    WriteNpcScriptMod();
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& a = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    NpcNS::Entity& b = manager.Create(TypeId("walker"), 32, 0, 0, 0);
    NpcNS::Entity& plain = manager.Create(TypeId("plain"), 64, 0, 0, 0);
    // The constructor hands out tags from nextNpcTag in order of creation, so the first walker is
    // 1 and the second 2. The plain NPC adds no event.
    EXPECT_EQ(NpcEvents(), "Init:1 Init:2");
    EXPECT_TRUE(a.initialized);
    EXPECT_FALSE(plain.initialized);
    EXPECT_EQ(plain.scripts, nullptr);
    ASSERT_NE(a.scripts, nullptr);
    EXPECT_EQ(static_cast<NpcNS::NpcScripts&>(*a.scripts).globals.size(), 1u);
    // Two updates of the second walker must both carry tag 2, which shows that the instance made
    // at creation is used again and that the first walker's is not touched.
    Own(b).RunUpdate(b);
    Own(b).RunUpdate(b);
    EXPECT_EQ(NpcEvents(), "Update:2 Update:2");
    Own(a).RunOnTileCollide(a, 1.5, -2);
    EXPECT_EQ(NpcEvents(), "Tile1.5/-2:1");
    EXPECT_TRUE(g_npcRegistry->Type(TypeId("walker")).netUpdate) << "a scripted AI's NPCs run on the client too";
}

TEST_F(NpcScriptsTest, BooleanRunnersAskEveryScriptAndAHookThatRaisesOrAnswersJunkIsReportedAndSkipped)
{
    WriteNpcScriptMod();
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    // The own and watcher texts are pasted into Lua source, so 'raise' needs its inner quotes; a
    // bare raise would read an unset global and give nil.
    struct Row {
        const char* own;
        const char* watcher;
        bool expected;
        bool reported;
    };
    // A nil answer refuses just as false does. A hook that fails has no say, so the other script
    // decides: 'raise' with true gives true, but 'raise' with false gives false.
    const Row rows[] = {
        {"true", "true", true, false},   {"false", "true", false, false}, {"true", "false", false, false},
        {"nil", "true", false, false},   {"true", "nil", false, false},   {"'raise'", "true", true, true},
        {"'junk'", "true", true, true},  {"'raise'", "false", false, true},
    };
    for (const Row& row : rows) {
        Run(GameVM::SERVER, std::string("canUpdate = ") + row.own + " watcherCanUpdate = " + row.watcher);
        NpcEvents();
        bool answer = false;
        const std::string log = Logged([&] { answer = Own(npc).RunCanUpdate(npc); });
        EXPECT_EQ(answer, row.expected) << row.own << " / " << row.watcher;
        EXPECT_EQ(NpcEvents(), "CanUpdate:1") << "the own hook is asked whatever the global one answers";
        if (row.reported) {
            EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
            EXPECT_NE(log.find("npc.Walker"), std::string::npos) << log;
        }
    }
    // A hook that raises leaves the NPC as it was and the next hook runs.
    const std::string log = Logged([&] { Own(npc).RunOnHit(npc); });
    EXPECT_NE(log.find("OnHit"), std::string::npos) << log;
    EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
    // OnHit raises before it logs anything, so the single event expected below comes from this
    // update alone.
    Own(npc).RunUpdate(npc);
    EXPECT_EQ(NpcEvents(), "Update:1");
}

// The tick's pair in one batch answers as the two runners one after the other.
TEST_F(NpcScriptsTest, TheTicksPairRunsUpdateOnlyWhenEveryCanUpdateAgrees)
{
    WriteNpcScriptMod();
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    struct Row {
        const char* own;
        const char* watcher;
        bool updates;
    };
    // The last row pairs a failed hook with a nil answer: the failure is passed over, yet the
    // watcher's nil still refuses the update.
    const Row rows[] = {
        {"true", "true", true},    {"false", "true", false}, {"true", "false", false}, {"nil", "true", false},
        {"'raise'", "true", true}, {"'junk'", "true", true}, {"'raise'", "nil", false},
    };
    for (const Row& row : rows) {
        Run(GameVM::SERVER, std::string("canUpdate = ") + row.own + " watcherCanUpdate = " + row.watcher);
        NpcEvents();
        bool ran = false;
        // The reports of the raising and junk rows are expected here and dropped; only the
        // returned flag and the recorded events count.
        Logged([&] { ran = Own(npc).RunCanUpdateThenUpdate(npc); });
        EXPECT_EQ(ran, row.updates) << row.own << " / " << row.watcher;
        // Only the walker logs, so the watcher's own CanUpdate and Update never appear in this
        // text.
        EXPECT_EQ(NpcEvents(), row.updates ? "CanUpdate:1 Update:1" : "CanUpdate:1") << row.own << " / " << row.watcher;
    }
}

// Whatever was operated before, the hooks look names up in their mod's scope, and the operated
// mod is put back after each runner, raised or not.
TEST_F(NpcScriptsTest, HooksRunOnBehalfOfTheirModAndTheOperatedModIsPutBack)
{
    WriteNpcScriptMod();
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    NpcNS::ScriptHost& host = NpcNS::GetScriptHost();
    // Only the address of this empty mod matters: it stands for some other mod being operated, and
    // the checks compare pointers to see that it is put back.
    Mod elsewhere;
    struct Row {
        const char* setup;
        const char* events;
    };
    // Each row leaves the runners by a different way: normally, by an error in Update, by an error
    // in CanUpdate, and by a refusal. Update logs before it raises, so the second row still shows
    // its event.
    const Row rows[] = {
        {"updateRaises = false canUpdate = true", "CanUpdate:1 Update:1"},
        {"updateRaises = true canUpdate = true", "CanUpdate:1 Update:1"},
        {"updateRaises = false canUpdate = 'raise'", "CanUpdate:1 Update:1"},
        {"updateRaises = false canUpdate = false", "CanUpdate:1"},
    };
    for (Mod* before : {static_cast<Mod*>(nullptr), &elsewhere}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.setup) + (before ? " (another mod operated)" : " (none operated)"));
            // CanDraw raises in every row, so putting the mod back after a failed hook is also
            // checked for that runner. It logs no event and therefore does not show in the
            // expected texts.
            Run(GameVM::SERVER, std::string("lookUpInHooks = true canDraw = 'raise' ") + row.setup);
            NpcEvents();
            OperatedMod(ScriptSide::SERVER) = before;
            const std::string log = Logged([&] {
                // The host's runners are called between PrepareHooks and FinishHooks, while the
                // pair below them runs after FinishHooks, so the mod must be put back both inside
                // and outside that bracket.
                host.PrepareHooks(npc);
                host.RunUpdateHooks(npc);
                EXPECT_EQ(OperatedMod(ScriptSide::SERVER), before);
                host.RunCanDraw(npc);
                EXPECT_EQ(OperatedMod(ScriptSide::SERVER), before);
                host.FinishHooks(npc);
                Own(npc).RunCanUpdateThenUpdate(npc);
                EXPECT_EQ(OperatedMod(ScriptSide::SERVER), before);
            });
            // Cleared before the next script text is run, and so that no pointer to the local mod
            // outlives this test.
            OperatedMod(ScriptSide::SERVER) = nullptr;
            // The lookup inside the hooks goes through pcall, which swallows an error, so the log
            // is searched for a complaint about a missing operated mod.
            EXPECT_EQ(log.find("gpOperatedMod_s == nullptr"), std::string::npos) << log;
            // The events come twice: once from RunUpdateHooks and once from
            // RunCanUpdateThenUpdate.
            EXPECT_EQ(NpcEvents(), std::string(row.events) + " " + row.events);
            // Every hook saw its own mod operated, whatever was operated around the calls.
            const std::string owners = Eval(GameVM::SERVER, "table.concat(hookOwners, ' ')");
            Run(GameVM::SERVER, "hookOwners = {}");
            // Without this check an empty list would let the loop below pass without comparing
            // anything. The first row, for example, records five owners: CanUpdate, Update,
            // CanDraw, then CanUpdate and Update again.
            EXPECT_FALSE(owners.empty());
            std::istringstream words(owners);
            for (std::string owner; words >> owner;) EXPECT_EQ(owner, "Grovanthel") << owners;
        }
    }
    Run(GameVM::SERVER, "lookUpInHooks = false updateRaises = false canUpdate = true canDraw = true");
}

TEST_F(NpcScriptsTest, ModifyHitLetsTheHitThroughOnlyWhenEveryAnswerIsTrue)
{
    WriteNpcScriptMod(false);
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    struct Row {
        const char* hitOk;
        bool expected;
    };
    for (const Row& row : {Row{"true", true}, Row{"false", false}, Row{"nil", false}, Row{"'raise'", true}}) {
        Run(GameVM::SERVER, std::string("hitOk = ") + row.hitOk);
        // Made anew for each row, because ModifyHit may write to the attack it is given.
        BaseAttack attack{5, 1, 0};
        // Starts as false, so the true expected for a raising hook has to come from the runner.
        bool answer = false;
        Logged([&] { answer = NpcNS::GetScriptHost().RunModifyHit(npc, attack); });
        EXPECT_EQ(answer, row.expected) << row.hitOk;
    }
}

TEST_F(NpcScriptsTest, SaveKeepsTheGlobalScriptsPartsUnderTheirModulesAndLoadSplitsThem)
{
    WriteNpcScriptMod();
    StartServer();
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    // RunUpdate reaches the global script as well, so after two calls both the walker's steps and
    // the watcher's seen are 2.
    Own(npc).RunUpdate(npc);
    Own(npc).RunUpdate(npc);
    const Json saved = NpcNS::GetScriptHost().RunSave(npc);
    ASSERT_TRUE(saved.IsObject()) << saved.Dump();
    EXPECT_EQ(saved.Get("steps").ToInt(), 2);
    const Json& globals = saved.Get("__global");
    ASSERT_TRUE(globals.IsObject()) << saved.Dump();
    ASSERT_EQ(globals.Size(), 1);
    for (const Json::Member& member : globals.Members()) EXPECT_EQ(member.second.Get("seen").ToInt(), 2) << member.first;

    // This second walker has tag 2 and no steps. The tag is not part of the saved data, so Load:2
    // below proves that the new instance received it.
    NpcNS::Entity& other = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    NpcEvents();
    NpcNS::GetScriptHost().RunLoad(other, saved);
    EXPECT_EQ(NpcEvents(), "Load:2");
    EXPECT_EQ(Eval(GameVM::SERVER, "watcherLoaded"), "2");
    // Without "__global" only the own Load runs.
    Run(GameVM::SERVER, "watcherLoaded = nil");
    // watcherLoaded was reset just before, so it stays nil only if the watcher's Load is not
    // called for data without a global part.
    NpcNS::GetScriptHost().RunLoad(other, Json::Parse(R"({"steps": 7})"));
    EXPECT_EQ(Eval(GameVM::SERVER, "watcherLoaded"), "nil");
    EXPECT_EQ(Eval(GameVM::SERVER, "lastNpcLoad.steps"), "7");
    // A Save answering what JSON cannot hold is reported; the global part is still kept.
    Run(GameVM::SERVER, "saveJunk = true");
    Json junk;
    const std::string log = Logged([&] { junk = NpcNS::GetScriptHost().RunSave(npc); });
    EXPECT_NE(log.find("npc.Walker"), std::string::npos) << log;
    // The function returned by Save is dropped, but the result is still an object, holding the
    // global part and no steps.
    EXPECT_TRUE(junk.IsObject());
    EXPECT_FALSE(junk.HasKey("steps"));
    EXPECT_TRUE(junk.HasKey("__global"));
}

TEST_F(NpcScriptsTest, HooksAreForgottenWhenTheMachineStopsAndBoundAgainWhenItStarts)
{
    WriteNpcScriptMod(false);
    StartServer();
    const NpcAIRecord& ai = g_npcRegistry->AI(RootRegistry(ModKind::NPC_AI).GetID("walking"));
    // Holding the script object across the stop and the restart lets the test look at the same
    // object's hooks before, between and after.
    std::shared_ptr<NpcNS::LuaVM> script = NpcNS::ScriptOf(ai, true);
    ASSERT_TRUE(script);
    EXPECT_NE(script->HookOf(NpcNS::Hook::Update), nullptr);
    EXPECT_EQ(script->HookOf(NpcNS::Hook::OnKilled), nullptr) << "a hook the module lacks";
    NpcNS::Npc manager(true, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& npc = manager.Create(TypeId("walker"), 0, 0, 0, 0);
    Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    for (int i = 0; i < NpcNS::HOOK_COUNT; ++i) EXPECT_EQ(script->HookOf(static_cast<NpcNS::Hook>(i)), nullptr) << i;
    // Runners on an NPC of the stopped machine call nothing and give their defaults.
    EXPECT_TRUE(script->RunCanUpdate(npc));
    // Null here differs from a running machine, where this NPC's Save gives an object with its
    // steps.
    EXPECT_TRUE(script->RunSave(npc).IsNull());
    // Nothing is compared for this call; it has to return without calling into the stopped
    // machine.
    script->RunUpdate(npc);
    // The mods are not loaded again: starting the machine alone must bind the hooks on the script
    // object already held.
    StartVM(GameVM::SERVER);
    EXPECT_NE(script->HookOf(NpcNS::Hook::Update), nullptr);
}

TEST_F(NpcScriptsTest, SetupFillsTheAIsUserDataTypeAndARaisingSetupIsReported)
{
    WriteNpcScriptMod(false);
    LoadMods();
    const NpcAIRecord& ai = g_npcRegistry->AI(RootRegistry(ModKind::NPC_AI).GetID("walking"));
    // The test starts no machine itself, so Setup has run as part of loading. The one field it
    // declares, wool, is enough to give the AI a data type above 0.
    EXPECT_GT(ai.modDataType, 0) << ai.setupData.Dump();
    EXPECT_EQ(ai.skeleton, 0) << "NPCs never carry a skeleton";
    // The first load's data is released before the same mod is written and loaded a second time.
    ReleaseGameData();

    std::string script = kNpcWalker;
    // The flag is set by the script's own first line, because Setup runs during loading, before a
    // test could set a global in a started machine.
    script = "setupRaises = true\n" + script;
    WriteMod("Grovanthel", Package("Grovanthel"),
             {{"data/npcs.json", R"([{"walker": {"ai": "walking"}}])"},
              {"data/npc_config.json", R"({"ai": [{"walking": {"script": {"path": "npc/Walker.lua"}}}]})"},
              {"scripts/npc/Walker.lua", script}});
    const std::string log = Load();
    // A raising Setup is only reported: loading still succeeds, and the AI is left with data type
    // 0, that is, without one.
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_NE(log.find("Setup"), std::string::npos) << log;
    EXPECT_NE(log.find("npc.Walker"), std::string::npos) << log;
    EXPECT_EQ(g_npcRegistry->AI(RootRegistry(ModKind::NPC_AI).GetID("walking")).modDataType, 0);
}

TEST_F(NpcScriptsTest, AMissingScriptFileStopsTheLoadingNamingTheFile)
{
    WriteMod("Grovanthel", Package("Grovanthel"),
             {{"data/npc_config.json", R"({"ai": [{"walking": {"script": {"path": "npc/Nowhere.lua"}}}]})"}});
    Load();
    EXPECT_FALSE(succeeded);
    // The failure text must name the declaring file, with a backslash although the mod was written
    // with a forward slash, and also the script that was not found.
    EXPECT_NE(progress.FailureText().find("data\\npc_config.json"), std::string::npos) << progress.FailureText();
    EXPECT_NE(progress.FailureText().find("Nowhere"), std::string::npos) << progress.FailureText();
}
