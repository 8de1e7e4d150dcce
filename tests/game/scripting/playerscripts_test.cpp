// Player scripts: global scripts declared by mods, one instance per player and side, every hook
// where the player's life runs it, the bind before each batch, save and character data, and
// scripts that raise or answer junk.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/skeleton.h"
#include "buffs/buffregistry.h"
#include "content/gamerandom.h"
#include "input/kvinput.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "loader/kindstable.h"
#include "players/playerclient.h"
#include "players/playerscripts.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "content/clientconfig.h"
#include "gui/clientgui.h"
#include "scripting/clientscripts.h"
#include "script/bindings/luabind.h"
#include "scripting/playerscripts.h"
#include "scripting/scriptlistener.h"
#include "scripting/scriptrandom.h"
#include "support/kvtestpaths.h"
#include "world/chunkmanager.h"

using KvTest::Logged;
using KvTest::ScriptFixture;
using PlayerNS::Hook;
using Kelvane::Json;

namespace {

const char* const kGlobalPlayer = R"({"GlobalClass": ["Recorder"]})";

// Records every hook it hears in the global `events` as "<hook>:<instance tag>".
const char* const kPlayerRecorder = R"(
local Recorder = class("Recorder", GlobalPlayer)
events = events or {}
alive = alive or setmetatable({}, {__mode = "k"})
nextTag = nextTag or 1
local function log(self, what) events[#events + 1] = what .. ":" .. tostring(self.tag) end
function Recorder:ctor() self.tag = nextTag nextTag = nextTag + 1 alive[self] = true end
for _, name in ipairs({"Awake", "Init", "Motion", "Update", "RecalculateProperties", "UpdateSkeleton",
                       "OnRender", "OnFirstTimeJoin", "OnKilled"}) do
    Recorder[name] = function(self) log(self, name) end
end
function Recorder.OnInventoryItemAdded(self, id, count) log(self, "Added" .. id .. "x" .. count) end
function Recorder.CanRender(self) log(self, "CanRender") return not hidden end
function Recorder.Save(self) return {tag = self.tag, note = "saved"} end
function Recorder.Load(self, v) log(self, "Load" .. tostring(v.note)) end
return Recorder
)";

Account AccountNamed(const char* name)
{
    Account a;
    a.name = name;
    return a;
}

} // namespace

class PlayerScriptsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        PlayerNS::InstallLuaVMs();
    }
    void TearDown() override
    {
        client.Clear();
        server.Clear();
        ScriptFixture::TearDown();
    }

    // The base mod with a "player" object folder holding the given scripts.
    void WriteModWithScripts(const std::string& declaration, const std::vector<std::pair<std::string, std::string>>& scripts,
                             const std::string& id = "Grovanthel")
    {
        std::vector<std::pair<std::string, std::string>> files{{"player/GlobalPlayer.json", declaration}};
        for (const auto& s : scripts) files.push_back({"player/" + s.first + ".lua", s.second});
        if (id == "Grovanthel") WriteMod("Grovanthel", Package(id, R"("objectFolders": {"player": "player"})"), files);
        else WriteMod(id, Package(id, R"("objectFolders": {"player": "player"})"), files);
    }
    void StartBoth()
    {
        LoadMods();
        StartVM(GameVM::CLIENT);
        StartVM(GameVM::SERVER);
        // Until the player class is bound the type is only declared, so the bind has an object.
        for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
            lua_State* L = VM(index).GetState();
            luaL_getmetatable(L, "PlayerNS::Entity");
            const bool known = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!known) tolua_usertype(L, "PlayerNS::Entity");
        }
    }
    std::string Events(GameVM::VMIndex index)
    {
        const std::string text = Eval(index, "table.concat(events or {}, ' ')");
        Run(index, "events = {}");
        return text;
    }

    PlayerNS::PlayerServer server;
    PlayerNS::PlayerClient client;
};

TEST(ScriptPathTest, PathsBecomeModuleNames)
{
    const std::pair<const char*, const char*> rows[] = {
        {"base/scripts/npc/zombie.lua", "base.scripts.npc.zombie"},
        {"base\\scripts\\npc\\zombie.lua", "base.scripts.npc.zombie"},
        {"base\\\\scripts\\\\npc\\\\zombie.lua", "base.scripts.npc.zombie"},
        {"/Grovanthel/player/Default.lua/", "Grovanthel.player.Default"},
        {"a/b.lua.txt", "a.b.lua.txt"},
    };
    for (const auto& row : rows) EXPECT_EQ(ScriptPathToModule(row.first), row.second) << row.first;
    EXPECT_EQ(JoinScriptPath("scripts/", "npc/zombie.lua"), "scripts/npc/zombie.lua");
    EXPECT_EQ(JoinScriptPath("", "x.lua"), "x.lua");
    EXPECT_EQ(JoinScriptPath("player\\", ""), "player");
}

TEST_F(PlayerScriptsTest, EveryHookRunsWhereThePlayersLifeRunsIt)
{
    WriteModWithScripts(kGlobalPlayer, {{"Recorder", kPlayerRecorder}});
    StartBoth();
    ASSERT_EQ(PlayerNS::GetGlobalScripts().Size(), 2u);

    // Server: made (Awake), joined (Init), a first pre-update (first join, Update), a tick.
    const int32_t id = server.CreatePlayer(10, 20, AccountNamed("ann"));
    PlayerNS::Entity* p = server.GetPlayer(id);
    ASSERT_EQ(p->scripts.size(), 1u);
    EXPECT_EQ(Events(GameVM::SERVER), "Awake:1");
    p->firstJoinPending = 1;
    server.RunInit(*p);
    server.Prepare();
    server.TickAllPlayers();
    EXPECT_EQ(Events(GameVM::SERVER), "Init:1 OnFirstTimeJoin:1 Update:1 RecalculateProperties:1");
    EXPECT_EQ(p->firstJoinPending, 0);
    server.Prepare();
    EXPECT_EQ(Events(GameVM::SERVER), "Update:1");
    // The client's machine heard nothing of the server's player.
    EXPECT_EQ(Events(GameVM::CLIENT), "");

    // Client: a reported player runs Awake once and Init once; its tick poses it after the
    // properties.
    PlayerNS::Entity* c = client.AddRemotePlayer(true, 5, 77, 0, 0, AccountNamed("ann"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Events(GameVM::CLIENT), "Awake:1 Init:1");
    client.Prepare();
    client.TickAllPlayers();
    EXPECT_EQ(Events(GameVM::CLIENT), "Update:1 RecalculateProperties:1 UpdateSkeleton:1");
    PlayerNS::RunHook(*c, Hook::Motion);
    PlayerNS::RunHook(*c, Hook::OnInventoryItemAdded, 12, 5);
    EXPECT_TRUE(PlayerNS::CanRender(*c));
    PlayerNS::RunHook(*c, Hook::OnRender);
    EXPECT_EQ(Events(GameVM::CLIENT), "Motion:1 Added12x5:1 CanRender:1 OnRender:1");
    Run(GameVM::CLIENT, "hidden = true");
    EXPECT_FALSE(PlayerNS::CanRender(*c));
    EXPECT_TRUE(PlayerNS::SideScripts(false)->Defines(Hook::UpdateSkeleton));
    EXPECT_FALSE(PlayerNS::SideScripts(false)->Defines(Hook::OnRespawn));
}

TEST_F(PlayerScriptsTest, TheBindGivesTheDataTableThePlayerAndItsOwnRandomNumbers)
{
    std::string script = kPlayerRecorder;
    script.insert(script.rfind("return Recorder"),
                  "function Recorder.Update(self) seenPlayer = type(self.player) draws = Utils.RandInt(1000) end\n");
    WriteModWithScripts(kGlobalPlayer, {{"Recorder", script}});
    StartBoth();
    const int32_t id = server.CreatePlayer(0, 0, AccountNamed("bo"));
    PlayerNS::Entity* p = server.GetPlayer(id);
    p->randSeed = 1234;
    const uint32_t sideBefore = ScriptRandom::SideState(ScriptSide::SERVER);
    uint32_t expected = 1234;
    const int draw = ScriptRandom::Next(expected) % 1000;
    server.Prepare();
    EXPECT_EQ(Eval(GameVM::SERVER, "seenPlayer"), "userdata");
    EXPECT_EQ(Eval(GameVM::SERVER, "draws"), std::to_string(draw));
    EXPECT_EQ(p->randSeed, expected);
    EXPECT_EQ(ScriptRandom::SideState(ScriptSide::SERVER), sideBefore);
    EXPECT_EQ(ScriptRandom::Current(ScriptSide::SERVER), &ScriptRandom::SideState(ScriptSide::SERVER));
}

TEST_F(PlayerScriptsTest, APlayerWithoutScriptsRunsNothingAndSavesNull)
{
    WriteBaseMod();
    StartBoth();
    const int32_t id = server.CreatePlayer(0, 0, AccountNamed("cy"));
    PlayerNS::Entity* p = server.GetPlayer(id);
    EXPECT_TRUE(p->scripts.empty());
    EXPECT_TRUE(PlayerNS::CanRender(*p));
    EXPECT_TRUE(PlayerNS::RunSave(*p).IsNull());
    EXPECT_TRUE(PlayerNS::RunSaveCSC(*p).IsNull());
    PlayerNS::RunLoad(*p, Json::Load(R"({"__global": {"x": 1}})"));
    server.Prepare();
    server.TickAllPlayers();
    // No script host at all: the same answers.
    PlayerNS::SetSideScripts(true, nullptr);
    EXPECT_TRUE(PlayerNS::CanRender(*p));
    EXPECT_TRUE(PlayerNS::RunSave(*p).IsNull());
    PlayerNS::InstallLuaVMs();
}

TEST_F(PlayerScriptsTest, SaveAndCharacterDataKeepEachScriptsOwnValue)
{
    const char* const a = R"(
local A = class("A", GlobalPlayer)
function A.Save(self) return {who = "a", n = 1} end
function A.Load(self, v) loadedA = v.who end
function A.LoadCSC(self, v) cscA = tostring(v) end
return A
)";
    // SaveCSC without Save: never asked for character data.
    const char* const b = R"(
local B = class("B", GlobalPlayer)
function B.SaveCSC(self) askedB = true return 5 end
function B.Load(self, v) loadedB = v end
return B
)";
    const char* const c = R"(
local C = class("C", GlobalPlayer)
function C.Save(self) return "c" end
function C.SaveCSC(self) return {csc = "c"} end
function C.Load(self, v) loadedC = v end
function C.LoadCSC(self, v) cscC = v.csc end
return C
)";
    WriteModWithScripts(R"({"GlobalClass": ["A", "B"]})", {{"A", a}, {"B", b}});
    WriteModWithScripts(R"({"GlobalClass": ["C"]})", {{"C", c}}, "other");
    StartBoth();
    const int32_t id = server.CreatePlayer(0, 0, AccountNamed("di"));
    PlayerNS::Entity* p = server.GetPlayer(id);
    ASSERT_EQ(p->scripts.size(), 3u);
    const Json saved = PlayerNS::RunSave(*p);
    ASSERT_TRUE(saved.Get("__global").IsObject()) << saved.Dump();
    const Json& values = saved.Get("__global");
    EXPECT_EQ(values.Size(), 2);
    EXPECT_EQ(values.Get("Grovanthel.player.A").Get("who").ToString(), "a");
    EXPECT_EQ(values.Get("Grovanthel.player.A").Get("n").ToInt(), 1);
    EXPECT_EQ(values.Get("other.player.C").ToString(), "c");
    const Json csc = PlayerNS::RunSaveCSC(*p);
    const Json& cscValues = csc.Get("__global");
    EXPECT_EQ(cscValues.Size(), 2) << csc.Dump();
    EXPECT_TRUE(cscValues.HasKey("Grovanthel.player.A") && cscValues.Get("Grovanthel.player.A").IsNull());
    EXPECT_EQ(cscValues.Get("other.player.C").Get("csc").ToString(), "c");
    EXPECT_EQ(Eval(GameVM::SERVER, "askedB"), "nil");

    Json back = saved;
    back["__global"]["gone.player.X"] = Json("ignored");
    PlayerNS::RunLoad(*p, back);
    EXPECT_EQ(Eval(GameVM::SERVER, "loadedA"), "a");
    EXPECT_EQ(Eval(GameVM::SERVER, "loadedB"), "nil");
    EXPECT_EQ(Eval(GameVM::SERVER, "loadedC"), "c");
    PlayerNS::RunLoadCSC(*p, csc);
    EXPECT_EQ(Eval(GameVM::SERVER, "cscA"), "nil");
    EXPECT_EQ(Eval(GameVM::SERVER, "cscC"), "c");
    // Shapes that are not save data load nothing.
    Run(GameVM::SERVER, "loadedA = nil");
    Json notGlobal = Json::MakeObject();
    notGlobal["__global"] = Json(3);
    Json otherKey = Json::MakeObject();
    otherKey["other"] = Json::MakeObject();
    for (const Json& junk : {Json(), Json(5), notGlobal, otherKey}) PlayerNS::RunLoad(*p, junk);
    EXPECT_EQ(Eval(GameVM::SERVER, "loadedA"), "nil");
}

// A save record carries the scripts' data when they save any, and applying it hands each script
// its own value back; a record of scripts that save nothing loads nothing.
TEST_F(PlayerScriptsTest, SaveRecordsCarryTheScriptDataBackIntoTheHooks)
{
    WriteModWithScripts(kGlobalPlayer, {{"Recorder", kPlayerRecorder}});
    StartBoth();
    PlayerNS::Entity* p = server.GetPlayer(server.CreatePlayer(3, 4, AccountNamed("ra")));
    PlayerNS::SaveRecord record;
    record.Capture(*p);
    EXPECT_FALSE(record.scriptData.present);
    record.CaptureScripts(*p);
    ASSERT_TRUE(record.scriptData.present);
    EXPECT_EQ(record.scriptData.value.Get("__global").Get("Grovanthel.player.Recorder").Get("tag").ToInt(), 1);
    PlayerNS::Entity* q = server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("ra")));
    Events(GameVM::SERVER);
    record.Apply(*q);
    EXPECT_EQ(q->x, 3.0);
    EXPECT_EQ(Events(GameVM::SERVER), "Loadsaved:2");
    // A player whose scripts save nothing gives a record without script data.
    PlayerNS::SetSideScripts(true, nullptr);
    record.CaptureScripts(*p);
    EXPECT_FALSE(record.scriptData.present);
    PlayerNS::InstallLuaVMs();
    record.Apply(*q);
    EXPECT_EQ(Events(GameVM::SERVER), "");
}

// A hook that raises or answers junk is reported and skipped; the next script still runs and the
// caller's work goes on.
TEST_F(PlayerScriptsTest, RaisingOrJunkAnsweringHooksAreReportedAndSkipped)
{
    const char* const bad = R"(
local Bad = class("Bad", GlobalPlayer)
function Bad.Motion(self) error("motion broke") end
function Bad.OnRender(self) error("render broke") end
function Bad.CanRender(self) error("can broke") end
function Bad.Save(self) return function() end end
function Bad.UpdateSkeleton(self) local t = nil return t.x end
return Bad
)";
    const char* const good = R"(
local Good = class("Good", GlobalPlayer)
events = events or {}
function Good.Motion(self) events[#events + 1] = "Motion" end
function Good.OnRender(self) events[#events + 1] = "OnRender" end
function Good.CanRender(self) return 42 end
function Good.Save(self) return {ok = true} end
function Good.UpdateSkeleton(self) events[#events + 1] = "UpdateSkeleton" end
return Good
)";
    WriteModWithScripts(R"({"GlobalClass": ["Bad", "Good"]})", {{"Bad", bad}, {"Good", good}});
    StartBoth();
    PlayerNS::Entity* c = client.AddRemotePlayer(true, 3, 9, 0, 0, AccountNamed("ed"));
    ASSERT_NE(c, nullptr);
    std::string log = Logged([&] {
        PlayerNS::RunHook(*c, Hook::Motion);
        EXPECT_TRUE(PlayerNS::CanRender(*c));
        PlayerNS::RunHook(*c, Hook::OnRender);
        client.TickAllPlayers();
    });
    EXPECT_NE(log.find("motion broke"), std::string::npos) << log;
    EXPECT_NE(log.find("render broke"), std::string::npos) << log;
    EXPECT_EQ(Events(GameVM::CLIENT), "Motion OnRender UpdateSkeleton");
    Json saved;
    log = Logged([&] { saved = PlayerNS::RunSave(*c); });
    EXPECT_NE(log.find("cannot be saved"), std::string::npos) << log;
    EXPECT_EQ(saved.Dump(), Json::Load(R"({"__global": {"Grovanthel.player.Bad": null, "Grovanthel.player.Good": {"ok": true}}})").Dump());
    // The machine is still usable and balanced.
    EXPECT_TRUE(VM(GameVM::CLIENT).IsStackBalance());
}

TEST_F(PlayerScriptsTest, ACheckThatDeclinesLeavesThePlayerWithoutThatScript)
{
    const char* const picky = R"(
local Picky = class("Picky", GlobalPlayer)
checks = 0
function Picky.CheckCreateInstance(player) checks = checks + 1 return type(player) == "userdata" and allow end
function Picky.Awake(self) awoke = (awoke or 0) + 1 end
return Picky
)";
    WriteModWithScripts(R"({"GlobalClass": ["Picky"]})", {{"Picky", picky}});
    StartBoth();
    const int32_t a = server.CreatePlayer(0, 0, AccountNamed("fa"));
    EXPECT_TRUE(server.GetPlayer(a)->scripts.empty());
    Run(GameVM::SERVER, "allow = true");
    const int32_t b = server.CreatePlayer(0, 0, AccountNamed("fb"));
    EXPECT_EQ(server.GetPlayer(b)->scripts.size(), 1u);
    EXPECT_EQ(Eval(GameVM::SERVER, "checks .. ' ' .. tostring(awoke)"), "2 1");
}

// A player's instances go with it; players that outlive their machine keep nothing of it.
TEST_F(PlayerScriptsTest, InstancesAreFreedWithThePlayerAndSurviveAMachineRestart)
{
    WriteModWithScripts(kGlobalPlayer, {{"Recorder", kPlayerRecorder}});
    StartBoth();
    const int32_t a = server.CreatePlayer(0, 0, AccountNamed("ga"));
    server.CreatePlayer(0, 0, AccountNamed("gb"));
    auto aliveCount = [this] {
        return Eval(GameVM::SERVER, "(function() collectgarbage() collectgarbage() local n = 0 for _ in pairs(alive) do n = n + 1 end return n end)()");
    };
    EXPECT_EQ(aliveCount(), "2");
    server.RemovePlayer(a);
    EXPECT_EQ(aliveCount(), "1");

    // The server machine restarts under a living player: its old instance is dead weight, never
    // called, and freeing it touches nothing of the new machine.
    GameVM::GetInstance().Stop(GameVM::SERVER);
    StartVM(GameVM::SERVER);
    Run(GameVM::SERVER, "events = {}");
    server.Prepare();
    server.TickAllPlayers();
    EXPECT_EQ(Events(GameVM::SERVER), "");
    server.Clear();
    EXPECT_TRUE(VM(GameVM::SERVER).IsStackBalance());
    const int32_t c = server.CreatePlayer(0, 0, AccountNamed("gc"));
    EXPECT_EQ(server.GetPlayer(c)->scripts.size(), 1u);
    EXPECT_EQ(Events(GameVM::SERVER), "Awake:1");
}

// A script may keep its player, the player's members and its skeleton in a global. Once the
// player is freed (removed at once, removed through a flush, or cleared), using what was kept is
// a Lua error, never a read of freed memory.
TEST_F(PlayerScriptsTest, WhatAScriptKeptOfAFreedPlayerRaisesInsteadOfReadingFreedMemory)
{
    WriteModWithScripts(R"({"GlobalClass": ["Keeper"]})", {{"Keeper", R"(
local Keeper = class("Keeper", GlobalPlayer)
kept = kept or {}
function Keeper.Update(self)
    kept[#kept + 1] = {player = self.player, attack = self.player.baseAttack, skeleton = self.player:GetSkeleton()}
end
return Keeper
)"}});
    StartBoth();
    const struct {
        const char* name;
        std::function<void(PlayerNS::Player&, int32_t)> free;
    } cases[] = {
        {"RemovePlayer", [](PlayerNS::Player& m, int32_t id) { m.RemovePlayer(id); }},
        {"Remove and a flush", [](PlayerNS::Player& m, int32_t id) {
             m.Remove(*m.GetPlayer(id));
             m.Prepare();
         }},
        {"Clear", [](PlayerNS::Player& m, int32_t) { m.Clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(GameVM::SERVER, "kept = {}");
        const int32_t id = server.CreatePlayer(0, 0, AccountNamed("keeper"));
        server.Prepare(); // the pre-update runs "Update", which keeps the player
        ASSERT_EQ(Eval(GameVM::SERVER, "#kept"), "1");
        ASSERT_EQ(Eval(GameVM::SERVER, "type(kept[1].player.x)"), "number");
        c.free(server, id);
        ASSERT_EQ(server.GetPlayer(id), nullptr);
        for (const char* use : {"kept[1].player.x", "kept[1].attack.attack", "kept[1].skeleton:GetJointAngle(0)"}) {
            SCOPED_TRACE(use);
            EXPECT_EQ(Eval(GameVM::SERVER, std::string("(function() local ok = pcall(function() return ") + use +
                                               " end) return tostring(ok) end)()"),
                      "false");
        }
        EXPECT_TRUE(VM(GameVM::SERVER).IsStackBalance());
    }
}

TEST_F(PlayerScriptsTest, BadDeclarationsAreLoadErrorsNamingTheScript)
{
    struct Row {
        const char* declaration;
        std::vector<std::pair<std::string, std::string>> scripts;
        const char* expected;
    };
    const Row rows[] = {
        {R"({"GlobalClass": ["Missing"]})", {}, "Cannot find lua script: Grovanthel/player/Missing.lua"},
        {R"({"GlobalClass": ["../x"]})", {}, "cannot name a global script class"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.declaration);
        WriteModWithScripts(row.declaration, row.scripts);
        LoadingProgress record;
        Load(record);
        EXPECT_FALSE(succeeded);
        EXPECT_NE(record.FailureText().find(row.expected), std::string::npos) << record.FailureText();
        Logged([] { ReleaseGameData(); });
    }
    // No declaration file, or one without a class array, declares nothing.
    for (const char* declaration : {R"({"GlobalClass": "Recorder"})", R"([1, 2])"}) {
        WriteModWithScripts(declaration, {{"Recorder", kPlayerRecorder}});
        LoadMods();
        EXPECT_EQ(PlayerNS::GetGlobalScripts().Size(), 0u) << declaration;
        Logged([] { ReleaseGameData(); });
    }
}

// A player script that does not compile costs its mod that script only: the machine starts, the
// script is reported, and the other scripts attach as usual.
TEST_F(PlayerScriptsTest, AScriptThatDoesNotLoadIsReportedAndTheOthersAttach)
{
    WriteModWithScripts(R"({"GlobalClass": ["Broken", "Recorder"]})",
                        {{"Broken", "local B = class('B') function B.Awake( return B"}, {"Recorder", kPlayerRecorder}});
    LoadMods();
    const std::string log = StartVM(GameVM::SERVER);
    ASSERT_TRUE(GameVM::GetInstance().IsStarted(GameVM::SERVER));
    EXPECT_NE(log.find("Grovanthel.player.Broken cannot be loaded"), std::string::npos) << log;
    const int32_t id = server.CreatePlayer(0, 0, AccountNamed("ha"));
    EXPECT_EQ(server.GetPlayer(id)->scripts.size(), 1u);
    EXPECT_EQ(Events(GameVM::SERVER), "Awake:1");
}

// ---- the base mod's player ---------------------------------------------------------------------

// The client whose input state the base mod's movement reads (the game's view of the keys).
class KeysClient : public ScriptClient {
public:
    const ClientCamera* ScriptCamera() override { return nullptr; }
    ClientGui* ScriptGui() override { return &gui; }
    void SaveAndExitGaming() override {}
    void QuitGame() override {}
    void ScriptAddTextTip(double, double, const std::string&, uint8_t, uint8_t, uint8_t) override {}
    ClientConfig config;
    ClientGui gui{config, [](int32_t) {}};
};

class BasePlayerScriptTest : public PlayerScriptsTest {
protected:
    void SetUp() override
    {
        PlayerScriptsTest::SetUp();
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        LoadMods();
        StartVM(GameVM::CLIENT);
        player = client.AddRemotePlayer(true, 1, 1, 100, 200, AccountNamed("walker"));
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->scripts.size(), 1u);
        ASSERT_TRUE(player->skeleton);
        keys = std::make_unique<KeysClient>();
        g_pScriptClient = keys.get();
    }
    void TearDown() override
    {
        g_pScriptClient = nullptr;
        keys.reset();
        Kelvane::g_input.GetKeyboard().ClearAllListeners();
        for (Kelvane::Keys k : {Kelvane::Keys::A, Kelvane::Keys::D, Kelvane::Keys::S, Kelvane::Keys::Space}) Key(k, false);
        PlayerScriptsTest::TearDown();
    }
    // A key as the client's input state holds it for the frame (the keyboard too, for what else
    // reads it).
    void Key(Kelvane::Keys key, bool down)
    {
        if (down) Kelvane::g_input.GetKeyboard().KeyDown(key);
        else Kelvane::g_input.GetKeyboard().KeyUp(key);
        if (keys) keys->gui.Input().keys[static_cast<size_t>(key)] = down ? 1 : 0;
    }
    void Motion(bool standing)
    {
        player->SetState(EntityNS::STATE_STAND, standing);
        player->isDownPlatform = 0;
        PlayerNS::RunHook(*player, Hook::Motion);
    }
    double Angle(int bone) const { return player->skeleton->BoneById(bone).angle; }

    PlayerNS::Entity* player = nullptr;
    std::unique_ptr<KeysClient> keys;
};

TEST_F(BasePlayerScriptTest, TheKeysWalkJumpAndDropThroughPlatforms)
{
    using Kelvane::Keys;
    // D walks right at 3 pixels a tick, A left, both or neither slow down by friction.
    Key(Keys::D, true);
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spx, 3.0);
    EXPECT_EQ(player->facing, 1);
    player->speedRate = 1.5;
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spx, 4.5);
    player->speedRate = 1.0;
    Key(Keys::D, false);
    Key(Keys::A, true);
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spx, -3.0);
    EXPECT_EQ(player->facing, 0);
    Key(Keys::A, false);
    Motion(true);
    EXPECT_NEAR(player->spx, -3.0 + 0.2131, 1e-9);
    for (int i = 0; i < 20; ++i) Motion(true);
    EXPECT_EQ(player->spx, 0.0);

    // Gravity: 0.40625 a tick up to 12 (times fallSpeedRate).
    player->spy = 0;
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, 0.40625);
    for (int i = 0; i < 40; ++i) Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, 12.0);
    player->fallSpeedRate = 0.5;
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, 6.0);
    player->fallSpeedRate = 1.0;

    // Space on the ground rises at 5.3 for 19 ticks while held, then falls; holding it after
    // landing starts no new jump until it is released.
    Key(Keys::Space, true);
    Motion(true);
    int rising = 1;
    while (player->spy == -5.3 && rising < 40) {
        Motion(false);
        if (player->spy == -5.3) ++rising;
    }
    EXPECT_EQ(rising, 19);
    EXPECT_DOUBLE_EQ(player->spy, -5.3 + 0.40625);
    player->spy = 0;
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spy, 0.40625);
    Key(Keys::Space, false);
    Motion(true);
    Key(Keys::Space, true);
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spy, -5.3);
    // A ceiling ends the rise.
    player->SetState(EntityNS::STATE_COL_TOP, true);
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, -5.3 + 0.40625);
    player->SetState(EntityNS::STATE_COL_TOP, false);
    Key(Keys::Space, false);

    // S drops through platforms.
    Motion(true);
    EXPECT_EQ(player->isDownPlatform, 0);
    Key(Keys::S, true);
    Motion(true);
    EXPECT_EQ(player->isDownPlatform, 1);
    Key(Keys::S, false);

    // While the game takes no keys (a text box has the focus, a window is open) the held keys
    // walk, jump and drop nothing: the player only slows down and falls.
    keys->gui.Input().gameInputAllowed = false;
    player->spx = 0;
    player->spy = 0;
    Key(Keys::D, true);
    Key(Keys::Space, true);
    Key(Keys::S, true);
    Motion(true);
    EXPECT_EQ(player->spx, 0.0);
    EXPECT_DOUBLE_EQ(player->spy, 0.40625);
    EXPECT_EQ(player->isDownPlatform, 0);
    keys->gui.Input().gameInputAllowed = true;
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spx, 3.0);
}

// Space held in a liquid swims up, off the ground too, gaining a tick's gravity a tick up to half
// the jump speed; let go, the player sinks; in the air it does nothing. A pool deeper than a jump
// is left this way instead of drowning whoever fell in.
TEST_F(BasePlayerScriptTest, SpaceHeldInALiquidSwimsUpAndNowhereElse)
{
    using Kelvane::Keys;
    player->touchLiquidID = 2;
    player->spy = 3.0;
    Key(Keys::Space, true);
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, 3.0 - 0.40625);
    for (int i = 0; i < 40; ++i) Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, -5.3 / 2);
    player->jumpSpeedRate = 0.75; // what a liquid makes of it
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, -5.3 * 0.75 / 2);
    player->jumpSpeedRate = 1.0;
    // Let go: gravity again.
    Key(Keys::Space, false);
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, -5.3 * 0.75 / 2 + 0.40625);
    // Out of the liquid, Space held in the air lifts nothing.
    player->touchLiquidID = 0;
    player->spy = 1.0;
    Key(Keys::Space, true);
    Motion(false);
    EXPECT_DOUBLE_EQ(player->spy, 1.0 + 0.40625);
    // Standing on a pool's floor, Space is a jump as on land.
    player->touchLiquidID = 2;
    Key(Keys::Space, false);
    Motion(true);
    Key(Keys::Space, true);
    Motion(true);
    EXPECT_DOUBLE_EQ(player->spy, -5.3);
    Key(Keys::Space, false);
}

TEST_F(BasePlayerScriptTest, ThePoseFollowsWalkingJumpingAndFacing)
{
    // Standing still: the rest pose, the held item hidden, facing right unflipped.
    player->facing = 1;
    player->SetState(EntityNS::STATE_STAND, true);
    client.TickAllPlayers();
    for (int bone : {0, 1, 5, 6, 7, 8, 10, 11}) EXPECT_EQ(std::fabs(Angle(bone)), 0.0) << bone;
    EXPECT_EQ(player->skeleton->flip, 0);
    EXPECT_EQ(player->skeleton->BoneById(9).hidden, 1);

    // Walking: the legs swing against each other and each arm against the leg of its side (bones
    // 0 and 5 hang on the torso's left, 10 and 7 on its right).
    player->walkCounter = 5;
    client.TickAllPlayers();
    EXPECT_GT(std::fabs(Angle(5)), 0.1);
    EXPECT_DOUBLE_EQ(Angle(5), -Angle(7));
    EXPECT_DOUBLE_EQ(Angle(0), -Angle(10));
    EXPECT_LT(Angle(5) * Angle(0), 0.0);
    EXPECT_LT(Angle(7) * Angle(10), 0.0);
    const double thigh = Angle(5);
    player->walkCounter = 17;
    client.TickAllPlayers();
    EXPECT_NE(Angle(5), thigh);

    // Rising and falling poses differ from the rest and from each other.
    player->walkCounter = 0;
    player->SetState(EntityNS::STATE_STAND, false);
    player->spy = -5.3;
    client.TickAllPlayers();
    const double risingArm = Angle(0);
    EXPECT_LT(risingArm, -1.0);
    player->spy = 4;
    client.TickAllPlayers();
    EXPECT_NE(Angle(0), risingArm);
    EXPECT_GT(Angle(10), 0.5);

    // Turning left mirrors the figure.
    player->facing = 0;
    client.TickAllPlayers();
    EXPECT_EQ(player->skeleton->flip, 1);

    // The held cell's item hangs from the front hand, drawn by its icon; an empty cell or a dead
    // player shows none.
    const Item* apple = g_itemRegistry->GetItemByIDName(nullptr, "apple");
    ASSERT_NE(apple, nullptr);
    player->heldSlot = 2;
    player->backpackInventory->GetSlot(2)->SetStackDirect(ItemStack::Create(apple, 3));
    client.TickAllPlayers();
    const SkeletonNS::Bone& item = player->skeleton->BoneById(9);
    EXPECT_EQ(item.hidden, 0);
    EXPECT_EQ(item.itemId, apple->id);
    EXPECT_EQ(item.layers[0].texture, g_itemRegistry->Row(apple->id).iconTexture);
    EXPECT_NE(item.angle, 0.0) << "held across the hand, not along the forearm";
    player->heldSlot = 3;
    client.TickAllPlayers();
    EXPECT_EQ(item.hidden, 1);
    player->heldSlot = 2;
    player->dying = 1;
    client.TickAllPlayers();
    EXPECT_EQ(item.hidden, 1);
    player->dying = 0;
}

TEST_F(BasePlayerScriptTest, LiquidsSlowThePlayerAndItsTicksAreSavedAndLoaded)
{
    player->touchLiquidID = 2;
    client.TickAllPlayers();
    EXPECT_DOUBLE_EQ(player->speedRate, 0.5);
    EXPECT_DOUBLE_EQ(player->fallSpeedRate, 0.5);
    player->touchLiquidID = 0;
    client.TickAllPlayers();
    EXPECT_DOUBLE_EQ(player->speedRate, 1.0);

    for (int i = 0; i < 3; ++i) client.Prepare();
    const Json saved = PlayerNS::RunSave(*player);
    EXPECT_EQ(saved.Get("__global").Get("Grovanthel.player.GrovanthelPlayer").Get("ticks").ToInt(), 3) << saved.Dump();
    const Json csc = PlayerNS::RunSaveCSC(*player);
    EXPECT_EQ(csc.Get("__global").Get("Grovanthel.player.GrovanthelPlayer").Get("ticks").ToInt(), 3) << csc.Dump();

    PlayerNS::Entity* other = client.AddRemotePlayer(false, 2, 2, 0, 0, AccountNamed("other"));
    ASSERT_NE(other, nullptr);
    PlayerNS::RunLoad(*other, saved);
    EXPECT_EQ(PlayerNS::RunSave(*other).Get("__global").Get("Grovanthel.player.GrovanthelPlayer").Get("ticks").ToInt(), 3);
}

// The held hot-bar cell is kept with the player's script data and set again on load; a value that
// is no cell's index keeps the cell the player holds.
TEST_F(BasePlayerScriptTest, TheHeldCellIsSavedAndLoadedAndABadOneIsIgnored)
{
    player->heldSlot = 6;
    const Json saved = PlayerNS::RunSave(*player);
    EXPECT_EQ(saved.Get("__global").Get("Grovanthel.player.GrovanthelPlayer").Get("heldSlot").ToInt(), 6) << saved.Dump();
    PlayerNS::Entity* other = client.AddRemotePlayer(false, 2, 2, 0, 0, AccountNamed("other"));
    ASSERT_NE(other, nullptr);
    PlayerNS::RunLoad(*other, saved);
    EXPECT_EQ(other->heldSlot, 6);
    for (const char* bad : {"10", "-1", "2.5", "\"3\"", "true", "null"}) {
        SCOPED_TRACE(bad);
        other->heldSlot = 4;
        const Json data = Json::Load(
            std::string(R"({"__global": {"Grovanthel.player.GrovanthelPlayer": {"ticks": 1, "heldSlot": )") + bad + "}}}");
        PlayerNS::RunLoad(*other, data);
        EXPECT_EQ(other->heldSlot, 4);
    }
}

TEST_F(BasePlayerScriptTest, TheServerScriptGivesFullHealthAtTheFirstJoinAfterARespawnAndToALivingPlayerWithNone)
{
    StartVM(GameVM::SERVER);
    PlayerNS::Entity* p = server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("healthy")));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->scripts.size(), 1u);
    p->maxHealth = 120;
    server.RunInit(*p);
    EXPECT_EQ(p->health, 120) << "a living player without health, from an old save";
    p->health = 7;
    server.RunInit(*p);
    EXPECT_EQ(p->health, 7) << "health it has stays";
    p->firstJoinPending = 1;
    server.Prepare();
    EXPECT_EQ(p->health, 120);

    server.KillPlayer(PlayerNS::DamageSource{}, *p);
    EXPECT_EQ(p->health, 0);
    server.RunInit(*p);
    EXPECT_EQ(p->health, 0) << "the dead wait for their respawn";
    server.Respawn(*p);
    EXPECT_EQ(p->health, 120);
    // A client's copy is left as the server reports it.
    PlayerNS::Entity* copy = client.AddRemotePlayer(false, 5, 5, 0, 0, AccountNamed("copy"));
    ASSERT_NE(copy, nullptr);
    copy->health = 0;
    client.RunInit(*copy);
    EXPECT_EQ(copy->health, 0);
}

// The regeneration buff heals a player on the server as it heals a creature: a point every 8 ticks
// under it, up to the player's most; nothing without it, once it runs out, or for the dead. A
// client's copy is left as the server reports it.
TEST_F(BasePlayerScriptTest, TheRegenerationBuffHealsAPointEveryEightTicksWhileItLasts)
{
    StartVM(GameVM::SERVER);
    PlayerNS::Entity* p = server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("mending")));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->scripts.size(), 1u);
    const int32_t regeneration = g_buffs.regeneration, speed = g_buffs.speed;
    ASSERT_GT(regeneration, 0);
    ASSERT_GT(speed, 0);
    p->maxHealth = 100;
    // Server ticks as the game runs them: the scripts' update, then the players' tick.
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            server.Prepare();
            server.TickAllPlayers();
        }
    };
    struct Case {
        const char* what;
        int32_t buff;    // the buff given, 0 for none
        int32_t time;    // its ticks
        int32_t health;  // before
        int ticks;       // run
        int32_t healed;  // health after
    };
    const Case cases[] = {
        {"eighty ticks under the buff", regeneration, 600, 50, 80, 60},
        {"seven ticks are not yet a point", regeneration, 600, 50, 7, 50},
        {"no further than the most", regeneration, 600, 98, 80, 100},
        {"the buff runs out forty ticks after it is taken in", regeneration, 41, 50, 200, 55},
        {"another buff heals nothing", speed, 600, 50, 80, 50},
        {"no buff, no healing", 0, 0, 50, 80, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->buffs.RemoveBuff(false, -1);
        ticks(1); // a tick without the buff starts every case afresh
        // The list takes a buff in at its next count-down, a tick's worth of it.
        if (c.buff > 0) p->buffs.AddBuff(false, c.buff, c.time, false);
        ticks(1);
        p->health = c.health;
        ticks(c.ticks);
        EXPECT_EQ(p->health, c.healed);
    }

    // The dead are not healed, and the respawn's full health is the scripts' alone.
    p->buffs.RemoveBuff(false, -1);
    server.KillPlayer(PlayerNS::DamageSource{}, *p);
    ASSERT_TRUE(p->dying);
    p->buffs.AddBuff(false, regeneration, 600, false);
    ticks(81);
    EXPECT_EQ(p->health, 0);

    PlayerNS::Entity* copy = client.AddRemotePlayer(false, 5, 5, 0, 0, AccountNamed("copy"));
    ASSERT_NE(copy, nullptr);
    copy->maxHealth = 100;
    copy->health = 50;
    copy->buffs.AddBuff(false, regeneration, 600, false);
    for (int i = 0; i < 80; ++i) client.Prepare();
    EXPECT_EQ(copy->health, 50);
}

// The base mod's armour counts in the server's strikes while it is worn: a piece's defence takes
// half of itself off a blow in its own equipment cell only (not in another's, nor as appearance),
// the pieces add up, and a piece taken off stops counting at the next tick. A blow of a creature also wears the chestplate down.
TEST_F(BasePlayerScriptTest, WornArmourLowersTheServersStrikesUntilItIsTakenOff)
{
    StartVM(GameVM::SERVER);
    PlayerNS::Entity* p = server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("armoured")));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->scripts.size(), 1u);
    const int32_t helmetId = RootRegistry(ModKind::ITEM).FindID("diamond_helmet");
    const int32_t chestId = RootRegistry(ModKind::ITEM).FindID("diamond_chestplate");
    ASSERT_GT(helmetId, 0);
    ASSERT_GT(chestId, 0);
    const Item* helmet = g_itemRegistry->GetItemByID(helmetId);
    const Item* chest = g_itemRegistry->GetItemByID(chestId);
    ASSERT_TRUE(helmet && chest);
    const int32_t chestDefense = g_itemRegistry->Row(chestId).defense;
    const int32_t helmetDefense = g_itemRegistry->Row(helmetId).defense;
    ASSERT_GT(chestDefense, 0);
    ASSERT_GT(helmetDefense, 0);

    const int32_t attack = 20;
    // The damage a blow of 20 deals at a fixed draw of the game's random numbers, as the player
    // stands after a server tick, and what the formula gives for a defence at that draw.
    const auto strike = [&](int32_t reason) {
        p->health = 100;
        p->isInvincible = 0;
        p->invincibleTime = 0;
        server.TickAllPlayers();
        SeedGameRandom(7);
        BaseAttack blow;
        blow.attack = attack;
        PlayerNS::DamageSource source;
        source.reason = reason;
        EXPECT_TRUE(PlayerNS::StrikePlayer(server, source, *p, blow, 0, false, 0.0));
        return 100 - p->health;
    };
    SeedGameRandom(7);
    const double r = GameRandomDraw() / 65536.0;
    const auto expected = [&](int32_t defense) {
        return static_cast<int32_t>(std::max((1.0 + 0.25 * r) * attack - 0.5 * defense, 1.0));
    };
    const auto wear = [&](int cell, const Item* piece) {
        Slot* slot = p->equipmentInventory->GetSlotRaw(cell);
        if (piece) slot->SetStackDirect(ItemStack::Create(piece, 1));
        else slot->ClearStack();
    };

    struct Case {
        const char* what;
        const Item* cells[6]; // the armour cells, then the appearance cells
        int32_t defense;
    };
    const Case cases[] = {
        {"nothing worn", {}, 0},
        {"the chestplate in its cell", {nullptr, chest}, chestDefense},
        {"the chestplate in the helmet's cell counts nothing", {chest}, 0},
        {"the chestplate as appearance counts nothing", {nullptr, nullptr, nullptr, nullptr, chest}, 0},
        {"helmet and chestplate add up", {helmet, chest}, helmetDefense + chestDefense},
        {"taken off again", {}, 0},
    };
    ASSERT_LT(expected(chestDefense), expected(0)) << "the fixture's blow is above the minimum";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int cell = 0; cell < 6; ++cell) wear(cell, c.cells[cell]);
        EXPECT_EQ(strike(PlayerNS::REASON_UNKNOWN), expected(c.defense));
        EXPECT_EQ(p->baseDefense.defense, c.defense);
    }

    // A creature's blows wear the worn chestplate (by a seventh of each blow, an eighth of that).
    wear(1, chest);
    const double fresh = p->equipmentInventory->GetSlotRaw(1)->GetStackRaw()->GetDurable();
    ASSERT_GT(fresh, 0.0);
    const int32_t dealt = strike(PlayerNS::REASON_NPC);
    EXPECT_EQ(dealt, expected(chestDefense));
    ASSERT_NE(p->equipmentInventory->GetSlotRaw(1)->GetStackRaw(), nullptr);
    EXPECT_DOUBLE_EQ(p->equipmentInventory->GetSlotRaw(1)->GetStackRaw()->GetDurable(), fresh - (dealt / 7) * 0.125);
}

// ---- the scripts driving the local player's motion over blocks ----------------------------------

namespace {

constexpr int FLOOR_ROW = 520;
constexpr double FLOOR_TOP = FLOOR_ROW * 16.0;

// A loaded chunk with a stone floor along row 520 and a step of one tile at column 520.
struct FloorWorld {
    FloorWorld()
    {
        table.blocks.resize(2);
        table.blocks[1].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        for (int x = 400; x <= 700; ++x) chunks.FindUnit(x, FLOOR_ROW)->WriteTileFront(1, 0);
        for (int x = 520; x <= 700; ++x) chunks.FindUnit(x, FLOOR_ROW - 1)->WriteTileFront(1, 0);
    }
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
};

} // namespace

TEST_F(BasePlayerScriptTest, TheLocalPlayerWalksJumpsAndClimbsAStepOverRealBlocks)
{
    using Kelvane::Keys;
    FloorWorld world;
    PlayerNS::PlayerClient walkers(&world.collider);
    PlayerNS::Entity* p = walkers.AddRemotePlayer(true, 7, 7, 480 * 16.0, FLOOR_TOP - PlayerNS::Entity::HEIGHT, AccountNamed("w"));
    ASSERT_NE(p, nullptr);
    auto tick = [&] {
        walkers.UpdateLocalMotion();
        walkers.MoveAll(false);
        ASSERT_LE(p->y + p->height, FLOOR_TOP + 0.001) << "below the ground";
    };
    tick();
    EXPECT_TRUE(p->HasState(EntityNS::STATE_STAND));
    // D for 20 ticks: 3 pixels a tick on the flat floor.
    const double x0 = p->x;
    Key(Keys::D, true);
    for (int i = 0; i < 20; ++i) tick();
    EXPECT_DOUBLE_EQ(p->x - x0, 60.0);
    EXPECT_TRUE(p->HasState(EntityNS::STATE_STAND));
    // On to the one-tile step at column 520, climbed without a jump.
    for (int i = 0; i < 400 && p->x < 530 * 16.0; ++i) tick();
    EXPECT_GE(p->x, 530 * 16.0);
    EXPECT_DOUBLE_EQ(p->y, FLOOR_TOP - 16.0 - PlayerNS::Entity::HEIGHT);
    Key(Keys::D, false);
    // A tap of Space: up and down again onto the step.
    const double ground = p->y;
    Key(Keys::Space, true);
    tick();
    Key(Keys::Space, false);
    double top = p->y;
    for (int i = 0; i < 120; ++i) {
        tick();
        top = std::min(top, p->y);
    }
    EXPECT_LT(top, ground - 4.0);
    EXPECT_DOUBLE_EQ(p->y, ground);
    EXPECT_TRUE(p->HasState(EntityNS::STATE_STAND));
}

TEST_F(PlayerScriptsTest, ARaisingMotionIsSkippedAndThePlayerStillCollides)
{
    const char* const raising = R"(
local R = class("R", GlobalPlayer)
function R.Motion(self) self.player.speedX = 2 error("motion broke") end
return R
)";
    WriteModWithScripts(R"({"GlobalClass": ["R"]})", {{"R", raising}});
    StartBoth();
    FloorWorld world;
    PlayerNS::PlayerClient walkers(&world.collider);
    PlayerNS::Entity* p = walkers.AddRemotePlayer(true, 7, 7, 480 * 16.0, FLOOR_TOP - PlayerNS::Entity::HEIGHT - 3, AccountNamed("r"));
    ASSERT_NE(p, nullptr);
    p->spy = 6;
    const std::string log = Logged([&] {
        walkers.UpdateLocalMotion();
        walkers.MoveAll(false);
    });
    EXPECT_NE(log.find("motion broke"), std::string::npos) << log;
    EXPECT_EQ(p->y, FLOOR_TOP - PlayerNS::Entity::HEIGHT);
    EXPECT_TRUE(p->HasState(EntityNS::STATE_STAND));
    EXPECT_EQ(p->x, 480 * 16.0 + 2);
}

// The drawing services an own player's OnDraw uses, replaced by ones that record what it asks of
// them in order (Drawn() gives the record and empties it): the bars' canvas records the widths of
// its health and breath images, the picture of a bar is loaded by name.
const char* const kRecordedDrawing = R"(
        drawn = {}
        -- The argument classes the real services take.
        local function Check(kinds, ...)
            local args = {...}
            for i, kind in ipairs(kinds) do
                if tolua.type(args[i]) ~= kind then error('argument ' .. i .. ' is a ' .. tolua.type(args[i])) end
            end
        end
        Sprite = {
            beginBatch = function() drawn[#drawn + 1] = 'begin' end,
            endBatch = function() drawn[#drawn + 1] = 'end' end,
            draw = function(icon, at, source, colour)
                Check({'TextureLocation', 'Vector2', 'Rect', 'Color'}, icon, at, source, colour)
                drawn[#drawn + 1] = (icon.isAtlasArea and 'area' or 'texture') .. ' at ' .. at.x .. ',' .. at.y
            end,
        }
        GraphicsDevice = {drawRect2D = function(r, c)
            Check({'RectFloat', 'Color'}, r, c)
            drawn[#drawn + 1] = 'bar ' .. r.x .. ',' .. r.y .. ' ' .. r.width .. ' a' .. c.alpha
        end}
        TextureManager = {getSourceRect = function(icon)
            Check({'TextureLocation'}, icon)
            return Rect(0, 0, 32, 32)
        end, load = function(path)
            drawn[#drawn + 1] = 'load ' .. path
            return TextureLocation(0, 79)
        end}
        -- The health and breath bars' canvas: what its images hold when it is drawn.
        UICanvas.render = function(canvas)
            local health, breath = canvas:getChild('health'), canvas:getChild('breath')
            drawn[#drawn + 1] = 'health ' .. health.width .. (health.visible and '' or ' hidden') .. ', breath ' ..
                                breath.width .. (breath.visible and '' or ' hidden')
        end
        function Drawn() local s = table.concat(drawn, '; ') drawn = {} return s end
    )";

TEST_F(BasePlayerScriptTest, TheOwnPlayersBuffsShowAsIconsWithTheirTimeLeft)
{
    ASSERT_NE(g_buffRegistry, nullptr);
    const int32_t speed = g_buffs.speed, poison = g_buffs.poison, regeneration = g_buffs.regeneration;
    ASSERT_GT(speed, 0);
    ASSERT_GT(poison, 0);
    ASSERT_GT(regeneration, 0);
    // Speed's icon is a texture, poison's an atlas area, regeneration has none (as without its
    // picture): its bar shows, its icon not.
    ASSERT_TRUE(g_buffRegistry->SetIcon(speed, Kelvane::TextureLocation(77, false, 1)));
    ASSERT_TRUE(g_buffRegistry->SetIcon(poison, Kelvane::TextureLocation(78, true, 1)));
    ASSERT_TRUE(g_buffRegistry->SetIcon(regeneration, Kelvane::TextureLocation()));
    // The drawing services record what the hook asks of them.
    Run(GameVM::CLIENT, kRecordedDrawing);
    auto draw = [&] {
        PlayerNS::RunHook(*player, Hook::OnDraw);
        return Eval(GameVM::CLIENT, "Drawn()");
    };
    player->maxHealth = 20;
    player->health = 20;
    player->breathRate = 1.0;
    const std::string bars = "begin; health 196, breath 196 hidden; end";
    EXPECT_EQ(draw(), "load assets/textures/ui/bar.png; " + bars) << "no buffs: the bars alone";
    player->buffs.AddBuff(false, speed, 200, false);
    player->buffs.AddBuff(false, regeneration, 100, false);
    player->buffs.AddBuff(false, poison, 80, false);
    player->buffs.RebuildBits();
    EXPECT_EQ(draw(), bars + "; bar 8,42 32 a160; bar 8,42 32 a255; bar 46,42 32 a160; bar 46,42 32 a255; "
                      "bar 84,42 32 a160; bar 84,42 32 a255; begin; texture at 8,8; area at 84,8; end");
    // 40 ticks later: speed's bar is four fifths long, regeneration's three fifths, poison's half.
    for (int i = 0; i < 40; ++i) player->buffs.Update(false);
    EXPECT_EQ(draw(), bars + "; bar 8,42 32 a160; bar 8,42 26 a255; bar 46,42 32 a160; bar 46,42 19 a255; "
                      "bar 84,42 32 a160; bar 84,42 16 a255; begin; texture at 8,8; area at 84,8; end");
    // Another player's buffs are not this client's to show.
    PlayerNS::Entity* other = client.AddRemotePlayer(false, 2, 2, 0, 0, AccountNamed("other"));
    ASSERT_NE(other, nullptr);
    other->buffs.AddBuff(false, speed, 50, false);
    other->buffs.RebuildBits();
    PlayerNS::RunHook(*other, Hook::OnDraw);
    EXPECT_EQ(Eval(GameVM::CLIENT, "Drawn()"), "");
    // The icon of any number: only a registered buff with an icon has a valid one.
    const struct {
        std::string id;
        const char* valid;
    } icons[] = {{std::to_string(speed), "true"},
                 {std::to_string(regeneration), "false"},
                 {"0", "false"},
                 {"-5", "false"},
                 {"2147483647", "false"},
                 {std::to_string(g_buffRegistry->Count() + 1), "false"}};
    for (const auto& icon : icons)
        EXPECT_EQ(Eval(GameVM::CLIENT, "tostring(BuffRegistry.GetIcon(" + icon.id + ").valid)"), icon.valid) << icon.id;
    g_buffRegistry->SetIcon(speed, Kelvane::TextureLocation());
    g_buffRegistry->SetIcon(poison, Kelvane::TextureLocation());
}


TEST_F(BasePlayerScriptTest, TheOwnPlayersHealthAndBreathShowAsBarsOfTheirShareLeft)
{
    Run(GameVM::CLIENT, kRecordedDrawing);
    // The fill is 196 pixels wide at full; the breath bar shows only while the player is short of
    // air. Shares outside 0..1 (health over its maximum, a maximum of 0) are full or empty.
    const struct {
        int health, maxHealth;
        double breath;
        bool underWater;
        const char* drawn;
    } rows[] = {
        {20, 20, 1.0, false, "health 196, breath 196 hidden"},
        {10, 20, 1.0, false, "health 98, breath 196 hidden"},
        {1, 20, 1.0, false, "health 10, breath 196 hidden"},
        {0, 20, 1.0, false, "health 0 hidden, breath 196 hidden"},
        {30, 20, 1.0, false, "health 196, breath 196 hidden"},
        {5, 0, 1.0, false, "health 0 hidden, breath 196 hidden"},
        {20, 20, 1.0, true, "health 196, breath 196"},
        {20, 20, 0.25, true, "health 196, breath 49"},
        {20, 20, 0.5, false, "health 196, breath 98"},
        {20, 20, 0.0, true, "health 196, breath 0 hidden"},
    };
    bool first = true;
    for (const auto& r : rows) {
        player->health = r.health;
        player->maxHealth = r.maxHealth;
        player->breathRate = r.breath;
        player->isNoBreathing = r.underWater ? 1 : 0;
        PlayerNS::RunHook(*player, Hook::OnDraw);
        const std::string expected = std::string(first ? "load assets/textures/ui/bar.png; " : "") + "begin; " + r.drawn + "; end";
        EXPECT_EQ(Eval(GameVM::CLIENT, "Drawn()"), expected) << r.health << "/" << r.maxHealth << " breath " << r.breath;
        first = false;
    }
    // Another player's bars are not this client's to show.
    PlayerNS::Entity* other = client.AddRemotePlayer(false, 2, 2, 0, 0, AccountNamed("other"));
    ASSERT_NE(other, nullptr);
    PlayerNS::RunHook(*other, Hook::OnDraw);
    EXPECT_EQ(Eval(GameVM::CLIENT, "Drawn()"), "");
}
TEST_F(PlayerScriptsTest, ScriptsReachAPlayersInstanceOfAGlobalScriptInTheirOwnMachineOnly)
{
    WriteModWithScripts(kGlobalPlayer, {{"Recorder", kPlayerRecorder}});
    StartBoth();
    PlayerNS::Entity* p = server.GetPlayer(server.CreatePlayer(10, 20, AccountNamed("ann")));
    PlayerNS::Entity* c = client.AddRemotePlayer(true, 5, 77, 0, 0, AccountNamed("ann"));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(c, nullptr);
    lua_State* S = VM(GameVM::SERVER).GetState();
    lua_State* C = VM(GameVM::CLIENT).GetState();
    for (lua_State* L : {S, C}) {
        tolua_pushusertype(L, p, "PlayerNS::Entity");
        lua_setglobal(L, "serverPlayer");
        tolua_pushusertype(L, c, "PlayerNS::Entity");
        lua_setglobal(L, "clientPlayer");
    }
    gpOperatedMod_s = ModOf("Grovanthel");
    gpOperatedMod_c = ModOf("Grovanthel");
    struct Case {
        GameVM::VMIndex vm;
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {GameVM::SERVER, "serverPlayer:GetGlobalPlayer('Recorder').tag", "1"},
        {GameVM::CLIENT, "clientPlayer:GetGlobalPlayer('Recorder').tag", "1"},
        // An instance lives in its side's machine: the other machine finds none.
        {GameVM::CLIENT, "serverPlayer:GetGlobalPlayer('Recorder')", "nil"},
        {GameVM::SERVER, "clientPlayer:GetGlobalPlayer('Recorder')", "nil"},
        // Players carry only the global scripts' instances.
        {GameVM::SERVER, "serverPlayer:GetModPlayer()", "nil"},
        // The handle: a server player's own, a client copy's the server's.
        {GameVM::SERVER, "serverPlayer.entityIndex.entityID == serverPlayer:GetKeyConst().entityID", "true"},
        {GameVM::CLIENT, "clientPlayer.entityIndex.entityID .. ',' .. clientPlayer.entityIndex.uniqueID", "5,77"},
    };
    for (const Case& row : cases) EXPECT_EQ(Eval(row.vm, row.expression), row.result) << row.expression;
    for (const char* bad : {"serverPlayer:GetGlobalPlayer('Nothing')", "serverPlayer:GetGlobalPlayer()",
                            "serverPlayer:GetGlobalPlayer('Recorder', 1)", "PlayerNS.Entity.GetGlobalPlayer(nil, 'Recorder')"})
        EXPECT_EQ(Eval(GameVM::SERVER, bad).rfind("error: ", 0), 0u) << bad;
    EXPECT_NE(Eval(GameVM::SERVER, "serverPlayer:GetGlobalPlayer('Nothing')").find("Cannot get id from key"), std::string::npos);
    gpOperatedMod_s = nullptr;
    gpOperatedMod_c = nullptr;
    for (lua_State* L : {S, C}) {
        Kelvane::LuaBind::ForgetReference(L, p, "PlayerNS::Entity");
        Kelvane::LuaBind::ForgetReference(L, c, "PlayerNS::Entity");
    }
}

// The mods' global scripts are made once every kind is in, NPC, projectile, player and item scripts
// in that order: the first kind whose declared class has no script stops the load naming it.
TEST_F(PlayerScriptsTest, GlobalScriptsAreMadeNpcProjectilePlayerThenItem)
{
    struct Kind {
        const char* key;
        const char* folder;
        const char* file;
    };
    const Kind kinds[] = {{"npc", "npcglobal", "GlobalNpc.json"},
                          {"projectile", "projectileglobal", "GlobalProjectile.json"},
                          {"player", "player", "GlobalPlayer.json"},
                          {"item", "itemglobal", "GlobalItem.json"}};
    const struct {
        std::vector<std::string> broken; // kinds declaring a class without its script
        const char* named;               // the kind the failure names
    } rows[] = {{{"player", "item"}, "player"}, {{"projectile", "player", "item"}, "projectile"},
                {{"npc", "item"}, "npc"},       {{"item"}, "item"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.named);
        KvTest::Logged([] { ReleaseGameData(); });
        std::filesystem::remove_all(Abs("mods/Grovanthel"));
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& k : r.broken)
            for (const Kind& kind : kinds)
                if (k == kind.key)
                    files.push_back({std::string(kind.folder) + "/" + kind.file,
                                     std::string(R"({"GlobalClass": ["Lost_)") + kind.key + R"("]})"});
        WriteMod("Grovanthel",
                 Package("Grovanthel", R"("objectFolders": {"npc_ai_global": "npcglobal",
                     "projectile_ai_global": "projectileglobal", "player": "player", "item_ai_global": "itemglobal"})"),
                 files);
        Load();
        EXPECT_FALSE(succeeded);
        const std::string failure = progress.FailureText();
        for (const Kind& kind : kinds) {
            const bool named = failure.find(std::string("Lost_") + kind.key + ".lua") != std::string::npos;
            EXPECT_EQ(named, std::string(kind.key) == r.named) << kind.key << ":\n" << failure;
        }
    }
}
