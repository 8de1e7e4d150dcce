// The game machines: what each start fills in, the mods' entry scripts and hooks by side, the
// operated mod around nested callbacks, failing mods, module listeners and JSON tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/luainterrupt.h"
#include "support/kvluatest.h"
#include "scripting/generatedcode.h"
#include "scripting/luajsontable.h"
#include "game/scripting/scriptfixture.h"
#include "script/bindings/lualazyclasses.h"

using KvTest::Logged;
using KvTest::ScriptFixture;
using KvTest::RecordingEntry;

namespace {

} // namespace

class GameVMTest : public ScriptFixture {
protected:
    std::string Seen(GameVM::VMIndex index)
    {
        const std::string text = Eval(index, "table.concat(seen or {}, ' ')");
        Run(index, "seen = {}");
        return text;
    }
};

TEST_F(GameVMTest, EachMachineGetsItsTagUnitsGeneratedCodeAndNetMode)
{
    WriteBaseMod();
    LoadMods();
    struct Row {
        GameVM::VMIndex index;
        const char* tag;
        const char* netMode;
        const char* textureName; // type of Reg.ModTextureIDName
    };
    const Row rows[] = {
        {GameVM::CLIENT, "CLIENT", "1", "function"},
        {GameVM::SERVER, "SERVER", "0", "function"},
        {GameVM::SETUP, "SETUP", "0", "function"},
        {GameVM::WORLDGEN, "WORLDGEN", "nil", "nil"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        StartVM(row.index);
        ASSERT_TRUE(GameVM::GetInstance().IsStarted(row.index));
        EXPECT_EQ(VM(row.index).GetPrintTag().Str(), row.tag);
        EXPECT_EQ(Eval(row.index, "netMode"), row.netMode);
        EXPECT_EQ(Eval(row.index, "type(Reg.ModTextureIDName)"), row.textureName);
        // The data unit's constants and the base classes with their hooks.
        EXPECT_EQ(Eval(row.index, "TOOL_TYPE_BOW"), "5");
        EXPECT_EQ(Eval(row.index, "ModNpc.__cname .. ' ' .. GlobalPlayer.__cname"), "ModNpc GlobalPlayer");
        EXPECT_NE(VM(row.index).GetGlobalHook("__ModNpc_EnsureData"), nullptr);
        EXPECT_NE(VM(row.index).GetGlobalHook("__GlobalBlockEntity_EnsureData"), nullptr);
        EXPECT_NE(VM(row.index).GetGlobalHook("__clone"), nullptr);
        GameVM::GetInstance().Stop(row.index);
        EXPECT_FALSE(GameVM::GetInstance().IsStarted(row.index));
    }
    // Off the client the mod textures are inert: 0 and "" after the same argument check.
    StartVM(GameVM::SERVER);
    EXPECT_EQ(Eval(GameVM::SERVER, "Reg.ModTextureID('anything')"), "0");
    EXPECT_EQ(Eval(GameVM::SERVER, "Reg.ModTextureIDName(3) == ''"), "true");
    EXPECT_NE(Eval(GameVM::SERVER, "Reg.ModTextureID('a', 1)").find("error in function 'ModTextureID'"),
              std::string::npos);
}

// Each machine's start holds the collector while the game's bindings and generated chunks fill it,
// and lets it go before the mods' entry scripts: garbage made by a script, at load or after, is
// collected in every machine.
TEST_F(GameVMTest, EveryMachinesCollectorRunsDuringTheEntryScriptsAndAfterTheStart)
{
    const std::string entry = "loadedCollecting = " + std::string(LuaTest::kCollectorRunsProbe) +
                              "\nreturn class('M')\n";
    WriteBaseMod({{"init.lua", entry}, {"world_gen_init.lua", entry}});
    LoadMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        EXPECT_EQ(Eval(index, LuaTest::kCollectorRunsProbe), "true");
        // Every machine but SETUP runs the base mod's entry script.
        if (index != GameVM::SETUP) {
            EXPECT_EQ(Eval(index, "loadedCollecting"), "true");
        }
        GameVM::GetInstance().Stop(index);
    }
}

// The units give the globals tolua's module metatable after the engine's pass: names still
// pending (the game's own classes and modules among them) build on first use all the same, and
// the globals' variables keep working beside them.
// The machines open the binding units they were handed; without any, a start refuses and leaves
// the running machine as it was (a game whose loader never handed them over must not run scripts
// without the game's API).
TEST_F(GameVMTest, AStartWithoutBindingUnitsRefusesAndKeepsTheMachine)
{
    WriteBaseMod();
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    const GameBindingUnits* units = gameVM.GetBindingUnits();
    ASSERT_NE(units, nullptr);
    StartVM(GameVM::CLIENT);
    ASSERT_TRUE(gameVM.IsStarted(GameVM::CLIENT));
    Kelvane::LuaVirtualMachine* running = gameVM.GetVM(GameVM::CLIENT);

    gameVM.SetBindingUnits(nullptr);
    std::string error;
    try {
        gameVM.Start(GameVM::CLIENT);
    } catch (const std::exception& e) {
        error = e.what();
    }
    gameVM.SetBindingUnits(units);
    EXPECT_EQ(error, "The game's Lua binding units are not installed.");
    EXPECT_EQ(gameVM.GetVM(GameVM::CLIENT), running);
    EXPECT_EQ(Eval(GameVM::CLIENT, "TOOL_TYPE_BOW"), "5");
}

TEST_F(GameVMTest, ClassesAndModulesOfEveryMachineAreBuiltOnFirstUse)
{
    WriteBaseMod();
    LoadMods();
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        EXPECT_EQ(Eval(index, "rawget(_G, 'DeathReason') == nil and rawget(_G, 'EntityIndex') == nil"), "true");
        EXPECT_EQ(Eval(index, "type(DeathReason) .. ' ' .. type(EntityIndex.new)"), "table function");
        EXPECT_EQ(Eval(index, "rawget(_G, 'DeathReason') == DeathReason"), "true");
        EXPECT_EQ(Eval(index, "TOOL_TYPE_BOW"), "5");
        // The item slot's class and type wait too, though the user-data unit declares the type.
        EXPECT_EQ(Eval(index, "rawget(_G, 'SPIE') == nil and rawget(debug.getregistry(), 'SPIE') == nil"), "true");
        EXPECT_EQ(Eval(index, "type(rawget(SPIE, '.get').hasItem)"), "function");
        Kelvane::LuaBind::BuildAllClasses(VM(index).GetState());
        EXPECT_EQ(Kelvane::LuaBind::PendingClassCount(VM(index).GetState()), 0);
        EXPECT_EQ(Eval(index, "rawget(_G, 'LangUtils') ~= nil and rawget(_G, 'Color') ~= nil"), "true");
        GameVM::GetInstance().Stop(index);
    }
}

TEST_F(GameVMTest, TheEnsureDataHookStoresTheNativeObjectAndItsSyncData)
{
    WriteBaseMod();
    LoadMods();
    StartVM(GameVM::CLIENT);
    Kelvane::LuaVirtualMachine& vm = VM(GameVM::CLIENT);
    Run(GameVM::CLIENT, "inst = ModNpc.new() native = {syncData = 'sd'} ginst = GlobalNpc.new()");
    for (const char* hook : {"__ModNpc_EnsureData", "__GlobalNpc_EnsureData"}) {
        Kelvane::LuaCallback* cb = vm.GetGlobalHook(hook);
        ASSERT_NE(cb, nullptr);
        cb->CallbackBegin();
        Run(GameVM::CLIENT, "");
        lua_getglobal(vm.GetState(), std::string(hook) == "__ModNpc_EnsureData" ? "inst" : "ginst");
        lua_getglobal(vm.GetState(), "native");
        EXPECT_TRUE(cb->CallbackEnd(2, 0));
    }
    EXPECT_EQ(Eval(GameVM::CLIENT, "inst.npc == native and inst.syncData"), "sd");
    EXPECT_EQ(Eval(GameVM::CLIENT, "ginst.npc == native and ginst.syncData"), "nil");
}

TEST_F(GameVMTest, EntryScriptsAndHooksFollowTheModsSides)
{
    WriteBaseMod({{"init.lua", RecordingEntry({"init", "start", "update", "exit"})},
                  {"world_gen_init.lua", RecordingEntry({"init", "startGenChunk", "exit"})}});
    WriteMod("clientonly", Package("c1", "\"side\": \"CLIENT_ONLY\""),
             {{"init.lua", RecordingEntry({"init", "preUpdate"})},
              {"world_gen_init.lua", RecordingEntry({"init"})}});
    WriteMod("serveronly", Package("s1", "\"side\": \"SERVER_ONLY\""), {{"init.lua", RecordingEntry({"init"})}});
    WriteMod("noscript", Package("quiet"));
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();

    StartVM(GameVM::CLIENT);
    EXPECT_EQ(Seen(GameVM::CLIENT), "");
    Logged([&] {
        gameVM.RunHooks(GameVM::CLIENT, GameVM::INIT);
        gameVM.RunHooks(GameVM::CLIENT, GameVM::START);
        gameVM.RunHooks(GameVM::CLIENT, GameVM::PRE_UPDATE);
    });
    EXPECT_EQ(Seen(GameVM::CLIENT), "init:Grovanthel init:c1 start:Grovanthel preUpdate:c1");
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("Grovanthel"), GameVM::PRE_UPDATE), nullptr);
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("s1"), GameVM::INIT), nullptr);
    EXPECT_EQ(gpOperatedMod_c, nullptr);

    StartVM(GameVM::SERVER);
    Logged([&] { gameVM.RunHooks(GameVM::SERVER, GameVM::INIT); });
    EXPECT_EQ(Seen(GameVM::SERVER), "init:Grovanthel init:s1");
    EXPECT_EQ(gpOperatedMod_s, nullptr);

    // World generation ignores the sides and sets its operated mod itself.
    StartVM(GameVM::WORLDGEN);
    Logged([&] {
        gameVM.RunHooks(GameVM::WORLDGEN, GameVM::INIT);
        gameVM.RunHooks(GameVM::WORLDGEN, GameVM::START_GEN_CHUNK);
    });
    EXPECT_EQ(Seen(GameVM::WORLDGEN), "init:Grovanthel init:c1 startGenChunk:Grovanthel");
    EXPECT_EQ(g_worldGenData.pOperatedMod, nullptr);

    // SETUP runs no entry script.
    StartVM(GameVM::SETUP);
    EXPECT_EQ(Eval(GameVM::SETUP, "seen"), "nil");

    // A restarted machine replaces the old one and has fresh hooks.
    StartVM(GameVM::CLIENT);
    Logged([&] { gameVM.RunHooks(GameVM::CLIENT, GameVM::INIT); });
    EXPECT_EQ(Seen(GameVM::CLIENT), "init:Grovanthel init:c1");
}

// The block-entity format hook of the world-generation entry scripts is looked up with the others,
// for the buildings that will offer it their formats; a mod without it has none.
TEST_F(GameVMTest, TheBlockEntityFormatHookIsLookedUpPerModInTheWorldGenerationMachine)
{
    WriteBaseMod({{"world_gen_init.lua", RecordingEntry({"init", "onSetBlockEntityFormat"})}});
    WriteMod("plain", Package("p1"), {{"world_gen_init.lua", RecordingEntry({"init"})}});
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    StartVM(GameVM::WORLDGEN);
    EXPECT_NE(gameVM.GetHook(GameVM::WORLDGEN, *ModOf("Grovanthel"), GameVM::ON_SET_BLOCK_ENTITY_FORMAT), nullptr);
    EXPECT_EQ(gameVM.GetHook(GameVM::WORLDGEN, *ModOf("p1"), GameVM::ON_SET_BLOCK_ENTITY_FORMAT), nullptr);
    Logged([&] { gameVM.RunHooks(GameVM::WORLDGEN, GameVM::ON_SET_BLOCK_ENTITY_FORMAT); });
    EXPECT_EQ(Seen(GameVM::WORLDGEN), "onSetBlockEntityFormat:Grovanthel");
    StartVM(GameVM::CLIENT);
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("Grovanthel"), GameVM::ON_SET_BLOCK_ENTITY_FORMAT), nullptr);
}

namespace {

// Calls the global hook named by its argument from Lua, as native code calls a mod's callback.
int CallHook(lua_State* L)
{
    Kelvane::LuaVirtualMachine* vm = Kelvane::LuaVirtualMachine::GetVirtualMachine(L);
    Kelvane::LuaCallback* cb = vm->GetGlobalHook(lua_tostring(L, 1));
    cb->CallbackBegin();
    cb->CallbackEnd(0, 0);
    return 0;
}

} // namespace

TEST_F(GameVMTest, NestedCallbacksOfDifferentModsRestoreTheCallersMod)
{
    // Mod a's callback calls mod b's, which calls a's again; each returns to its caller's mod.
    const std::string log = "trace = trace or {} local function note(w) trace[#trace + 1] = w .. '=' .. "
                            "(Mod.current and Mod.current.modId or 'none') end\n";
    WriteBaseMod();
    WriteMod("a", Package("a"),
             {{"init.lua", log + "depth = 0\nGlobalHook.add('a/fn', function() depth = depth + 1 note('a-in') "
                                 "if depth == 1 then callHook('b/fn') end note('a-out') end)\n"
                                 "return class('A')"}});
    WriteMod("b", Package("b"),
             {{"init.lua", log + "GlobalHook.add('b/fn', function() note('b-in') callHook('a/fn') note('b-out') end)\n"
                                 "return class('B')"}});
    WriteMod("c", Package("c"), {});
    LoadMods();
    StartVM(GameVM::CLIENT);
    lua_State* L = VM(GameVM::CLIENT).GetState();
    lua_pushcfunction(L, &CallHook);
    lua_setglobal(L, "callHook");
    // Native code running on behalf of mod c calls a's callback.
    gpOperatedMod_c = ModOf("c");
    Logged([&] {
        Kelvane::LuaCallback* a = VM(GameVM::CLIENT).GetGlobalHook("a/fn");
        a->CallbackBegin();
        EXPECT_TRUE(a->CallbackEnd(0, 0));
    });
    EXPECT_EQ(Eval(GameVM::CLIENT, "table.concat(trace, ' ')"), "a-in=a b-in=b a-in=a a-out=a b-out=b a-out=a");
    EXPECT_EQ(gpOperatedMod_c, ModOf("c"));
    // A callback made while no mod was operated leaves the operated mod alone.
    gpOperatedMod_c = nullptr;
    Run(GameVM::CLIENT, "GlobalHook.add('free/fn', function() trace[#trace + 1] = 'free=' .. "
                        "(Mod.current and Mod.current.modId or 'none') end)");
    gpOperatedMod_c = ModOf("b");
    Logged([&] {
        Kelvane::LuaCallback* free = VM(GameVM::CLIENT).GetGlobalHook("free/fn");
        free->CallbackBegin();
        free->CallbackEnd(0, 0);
    });
    EXPECT_EQ(Eval(GameVM::CLIENT, "trace[#trace]"), "free=b");
}

TEST_F(GameVMTest, AFailingModIsReportedAndSkippedWhileTheOthersRun)
{
    WriteBaseMod({{"init.lua", RecordingEntry({"init", "update"})}});
    WriteMod("a_raises", Package("raises"), {{"init.lua", "error('entry script broken')"}});
    WriteMod("b_badhook", Package("badhook"),
             {{"init.lua", "local M = class('M') function M:init() error('init broken') end "
                           "function M:update() Utils.RandInt('many') end return M"}});
    WriteMod("c_syntax", Package("syntax"), {{"init.lua", "local = 1"}});
    WriteMod("d_fine", Package("fine"), {{"init.lua", RecordingEntry({"init", "update"})}});
    WriteMod("e_bad_id", Package("bad-id"), {{"init.lua", "seen = 'bad id ran'"}});
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    const std::string started = StartVM(GameVM::CLIENT);
    EXPECT_NE(started.find("entry script broken"), std::string::npos) << started;
    EXPECT_NE(started.find("The entry script init.lua of the mod raises failed"), std::string::npos);
    EXPECT_NE(started.find("The entry script init.lua of the mod syntax failed"), std::string::npos);
    EXPECT_NE(started.find("the mod id \"bad-id\" cannot name Lua code"), std::string::npos);
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("raises"), GameVM::INIT), nullptr);

    int failed = 0;
    const std::string ran = Logged([&] {
        failed = gameVM.RunHooks(GameVM::CLIENT, GameVM::INIT) + gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE);
    });
    EXPECT_EQ(failed, 2);
    EXPECT_NE(ran.find("init broken"), std::string::npos) << ran;
    EXPECT_NE(ran.find("error in function 'RandInt'"), std::string::npos) << ran;
    EXPECT_EQ(Seen(GameVM::CLIENT), "init:Grovanthel init:fine update:Grovanthel update:fine");
    EXPECT_EQ(gpOperatedMod_c, nullptr);
    // The machine stays usable.
    EXPECT_EQ(Eval(GameVM::CLIENT, "1 + 1"), "2");
}

// A mod script that runs away on the thread that runs the side's machine is stopped at the
// thread's budget, however it loops: an entry script leaves its mod without hooks and says why in
// the mod's record (the loading screen and the mod list show it); a hook is stopped and not run
// again, and the other mods' hooks run on.
TEST_F(GameVMTest, AScriptPastItsBudgetIsStoppedAndTheOtherModsRunOn)
{
    WriteBaseMod({{"init.lua", RecordingEntry({"init", "update"})}});
    WriteMod("a_stuck", Package("stuck"), {{"init.lua", "while true do end"}});
    WriteMod("b_spins", Package("spins"),
             {{"init.lua", "local M = class('M') function M:update() spins = (spins or 0) + 1 "
                           "local i = 0 while true do i = i + 1 end end return M"}});
    WriteMod("c_fine", Package("fine"), {{"init.lua", RecordingEntry({"init", "update"})}});
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    Kelvane::LuaInterrupt::BudgetScope budget(150);
    const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    const std::string started = StartVM(GameVM::CLIENT);
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1) << started;
    EXPECT_NE(started.find(Kelvane::LuaInterrupt::kOverBudgetText), std::string::npos) << started;
    EXPECT_EQ(ModOf("stuck")->scriptsStopped,
              "Its script init.lua ran past its time budget of 150 ms and was stopped; its hooks do not run.");
    for (const char* id : {"Grovanthel", "spins", "fine"}) EXPECT_EQ(ModOf(id)->scriptsStopped, "") << id;
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("stuck"), GameVM::INIT), nullptr);

    int failed = 0;
    std::string ran = Logged([&] { failed = gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE); });
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 2);
    EXPECT_NE(ran.find("The update hook of the script spins/init of the mod spins ran past its time budget of 150 ms "
                       "and was stopped; it is switched off until the scripts start again."),
              std::string::npos)
        << ran;
    const std::vector<std::string> told = gameVM.TakeRunawayNotices(false);
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_NE(told[0].find("update"), std::string::npos) << told[0];
    EXPECT_EQ(gameVM.GetHook(GameVM::CLIENT, *ModOf("spins"), GameVM::UPDATE), nullptr);
    ran = Logged([&] { failed = gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE); });
    EXPECT_EQ(failed, 0) << ran;
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 2) << "the runaway hook is not run again";
    EXPECT_EQ(Eval(GameVM::CLIENT, "spins"), "1");
    EXPECT_EQ(Seen(GameVM::CLIENT), "update:Grovanthel update:fine update:Grovanthel update:fine");
    EXPECT_EQ(Eval(GameVM::CLIENT, "1 + 1"), "2");
}

namespace {

class RecordingListener : public GameVM::VMListener {
public:
    void OnStart(GameVM::VMIndex index) override { events.push_back("start" + std::to_string(index)); }
    void OnStop(GameVM::VMIndex index) override { events.push_back("stop" + std::to_string(index)); }
    Mod* GetOwnerMod() const override { return owner; }
    std::vector<std::string> events;
    Mod* owner = nullptr;
};

} // namespace

TEST_F(GameVMTest, AModuleNamedByTwoListenersIsRequiredOnceWithTheEventsOfBoth)
{
    WriteBaseMod({{"scripts/kinds/npc.lua",
                   "local N = {} loads = (loads or 0) + 1 owner = Mod.current and Mod.current.modId "
                   "function N.onHit() end function N.CheckCreateInstance() end function N.new() return {made = true} end "
                   "return N"}});
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    gameVM.AddRedirect("Grovanthel", "mods/Grovanthel");
    RecordingListener first, second;
    first.owner = ModOf("Grovanthel");
    gameVM.AddListener(&first, GameVM::CLIENT, "Grovanthel.scripts.kinds.npc", {"onHit", "onMissing"});
    gameVM.AddListener(&second, GameVM::CLIENT, "Grovanthel.scripts.kinds.npc", {"CheckCreateInstance", "onHit"});
    StartVM(GameVM::CLIENT);
    EXPECT_EQ(Eval(GameVM::CLIENT, "loads .. ' ' .. owner"), "1 Grovanthel");
    Kelvane::LuaVirtualMachine& vm = VM(GameVM::CLIENT);
    EXPECT_NE(vm.GetGlobalHook("Grovanthel.scripts.kinds.npc/onHit"), nullptr);
    EXPECT_NE(vm.GetGlobalHook("Grovanthel.scripts.kinds.npc/CheckCreateInstance"), nullptr);
    EXPECT_EQ(vm.GetGlobalHook("Grovanthel.scripts.kinds.npc/onMissing"), nullptr);
    Kelvane::LuaCallback* make = vm.GetGlobalHook("Grovanthel.scripts.kinds.npc/__new");
    ASSERT_NE(make, nullptr);
    make->CallbackBegin();
    ASSERT_TRUE(make->CallbackEnd(0, 1));
    lua_getfield(vm.GetState(), -1, "made");
    EXPECT_TRUE(lua_toboolean(vm.GetState(), -1));
    lua_pop(vm.GetState(), 2);
    EXPECT_EQ(gpOperatedMod_c, nullptr);
    // SETUP runs no listener chunks; only the CLIENT stop reaches the listeners.
    StartVM(GameVM::SETUP);
    EXPECT_EQ(Eval(GameVM::SETUP, "loads"), "nil");
    GameVM::GetInstance().Stop(GameVM::CLIENT);
    EXPECT_EQ(first.events, (std::vector<std::string>{"start0", "stop0"}));
    EXPECT_EQ(second.events, (std::vector<std::string>{"start0", "stop0"}));
    gameVM.RemoveListener(&first);
    gameVM.RemoveListener(&second);
}

TEST_F(GameVMTest, JsonTablesAppearAtTheNextStartAndReferencesAreClonedDeeply)
{
    WriteBaseMod();
    LoadMods();
    LuaJsonTableData before(Kelvane::Json::Load(R"({"name": "ore", "list": [1, 2, 3]})"));
    StartVM(GameVM::CLIENT);
    LuaJsonTableData after(Kelvane::Json::Load(R"({"late": true})"));
    Kelvane::LuaVirtualMachine& vm = VM(GameVM::CLIENT);
    ASSERT_NE(before.clientRef.ref, 0);
    EXPECT_EQ(before.serverRef.ref, 0);
    EXPECT_EQ(after.clientRef.ref, 0);

    const int copy = GameVM::GetInstance().CloneRef(GameVM::CLIENT, before.clientRef.ref);
    ASSERT_NE(copy, 0);
    lua_State* L = vm.GetState();
    vm.PushRef(copy);
    lua_setglobal(L, "copy");
    vm.PushRef(before.clientRef.ref);
    lua_setglobal(L, "orig");
    Run(GameVM::CLIENT, "copy.list[1] = 99");
    EXPECT_EQ(Eval(GameVM::CLIENT, "orig.name .. orig.list[1] .. copy.list[1]"), "ore199");
    vm.FreeRef(copy);

    // The server side gets its own table when its machine starts; a stop frees each side's.
    StartVM(GameVM::SERVER);
    EXPECT_NE(before.serverRef.ref, 0);
    EXPECT_NE(after.serverRef.ref, 0);
    GameVM::GetInstance().Stop(GameVM::CLIENT);
    EXPECT_EQ(before.clientRef.ref, 0);
}

TEST(GeneratedCode, EntryChunkFillsTheModIdAndEntryModule)
{
    EXPECT_EQ(EntryChunk("m", true),
              "local mm_m = require(\"m.world_gen_init\").new() "
              "if mm_m.init ~= nil then GlobalHook.add(\"m/world_gen_init/init\", {mm_m.init, mm_m}) end "
              "if mm_m.startGenChunk ~= nil then GlobalHook.add(\"m/world_gen_init/startGenChunk\", "
              "{mm_m.startGenChunk, mm_m}) end "
              "if mm_m.onSetBlockEntityFormat ~= nil then GlobalHook.add(\"m/world_gen_init/onSetBlockEntityFormat\", "
              "{mm_m.onSetBlockEntityFormat, mm_m}) end "
              "if mm_m.exit ~= nil then GlobalHook.add(\"m/world_gen_init/exit\", {mm_m.exit, mm_m}) end ");
    EXPECT_EQ(ClassCode(false, ModClassLayouts()[0]),
              "ModNpc = class(\"ModNpc\") \nfunction ModNpc:__init() \nself.npc = nil self.syncData = nil end \n"
              "local function __ModNpc_EnsureData(_m, n) \n_m.npc = n _m.syncData = n.syncData end \n"
              "GlobalHook.add(\"__ModNpc_EnsureData\", __ModNpc_EnsureData) \n");
    for (const char* good : {"Grovanthel", "_m1", "a_b2"}) EXPECT_TRUE(IsLuaName(good)) << good;
    for (const char* bad : {"", "1mod", "bad-id", "a\"b", "a.b", "a b"}) EXPECT_FALSE(IsLuaName(bad)) << bad;
    EXPECT_TRUE(IsModuleName("Grovanthel.scripts.npc"));
    EXPECT_FALSE(IsModuleName("a..b"));
    EXPECT_FALSE(IsModuleName("a.\")"));
}

TEST_F(GameVMTest, TheHotUpdateReloadsAModsChangedScriptInDevelopmentMode)
{
    const std::string script = "local M = class('M') function M:update() self:step() end "
                               "function M:step() seen = '%s' end return M";
    auto version = [&](const char* v) {
        std::string text = script;
        text.replace(text.find("%s"), 2, v);
        return text;
    };
    WriteBaseMod({{"init.lua", version("v1")}});
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    StartVM(GameVM::CLIENT);
    Logged([&] { gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE); });
    EXPECT_EQ(Eval(GameVM::CLIENT, "seen"), "v1");
    Logged([&] { gameVM.HotUpdate(GameVM::CLIENT); });
    Write("mods/Grovanthel/init.lua", version("v2"));
    Logged([&] {
        gameVM.HotUpdate(GameVM::CLIENT);
        gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE);
    });
    // The entry object keeps its class: the hook's method now calls the new step.
    EXPECT_EQ(Eval(GameVM::CLIENT, "seen"), "v2");
    // Outside development mode nothing is reloaded.
    Kelvane::g_debugConfig.SetDevMode(false);
    Write("mods/Grovanthel/init.lua", version("v3"));
    Logged([&] {
        gameVM.HotUpdate(GameVM::CLIENT);
        gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE);
    });
    EXPECT_EQ(Eval(GameVM::CLIENT, "seen"), "v2");
}

// A machine started when wanted: nothing runs until something asks for it, the start runs once,
// and a stop or a start of the machine forgets a start still waiting.
TEST_F(GameVMTest, AMachineStartedWhenWantedStartsOnceOnFirstUseOnly)
{
    WriteBaseMod();
    LoadMods();
    GameVM& gameVM = GameVM::GetInstance();
    gameVM.Stop(GameVM::SETUP);
    int starts = 0;
    const auto starter = [&] {
        ++starts;
        gameVM.Start(GameVM::SETUP);
    };
    gameVM.StartWhenWanted(GameVM::SETUP, starter);
    EXPECT_FALSE(gameVM.IsStarted(GameVM::SETUP));
    EXPECT_EQ(starts, 0);
    Kelvane::LuaVirtualMachine* vm = gameVM.Wanted(GameVM::SETUP);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm, gameVM.GetVM(GameVM::SETUP));
    EXPECT_EQ(gameVM.Wanted(GameVM::SETUP), vm) << "started once";
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(Eval(GameVM::SETUP, "TOOL_TYPE_BOW"), "5");

    // Forgotten by a stop, and by a start made directly.
    gameVM.Stop(GameVM::SETUP);
    gameVM.StartWhenWanted(GameVM::SETUP, starter);
    gameVM.Stop(GameVM::SETUP);
    EXPECT_EQ(gameVM.Wanted(GameVM::SETUP), nullptr);
    gameVM.StartWhenWanted(GameVM::SETUP, starter);
    StartVM(GameVM::SETUP);
    vm = gameVM.GetVM(GameVM::SETUP);
    EXPECT_EQ(gameVM.Wanted(GameVM::SETUP), vm);
    EXPECT_EQ(starts, 1);

    // A start that fails leaves no machine, and is not tried again.
    gameVM.Stop(GameVM::SETUP);
    gameVM.StartWhenWanted(GameVM::SETUP, [&] { ++starts; });
    EXPECT_EQ(gameVM.Wanted(GameVM::SETUP), nullptr);
    EXPECT_EQ(gameVM.Wanted(GameVM::SETUP), nullptr);
    EXPECT_EQ(starts, 2);
}
