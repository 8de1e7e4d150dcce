// Private script machines: loading with required modules, the load and call errors that name the
// mod and script, the operated mod around nested calls, and the constants of the data unit.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "game/scripting/scriptfixture.h"
#include "script/bindings/lualazyclasses.h"
#include "scripting/modscriptvm.h"

using KvTest::ScriptFixture;

// Runs scripts in private machines, each built from a side, a mod and a JSON description of a
// script and its required modules. SetUp writes and loads two mods; a test then builds a
// ModScriptVM, looks up a function reference, pushes the function and its arguments, calls it and
// reads the results off that machine's own Lua stack. The operated mod is state shared outside the
// machines, so the tests also check what it holds after a call returns, nests or fails.
class ModScriptVMTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // cmd.lua calls require at its top level, so it cannot even load unless the description
        // names the helper. Nested calls a global `other`, which a test must set first; Lua is
        // case-sensitive, so the `Other` of other.lua is a different function.
        WriteBaseMod({{"scripts/cmd.lua", "local helper = require('helper') "
                                          "function Run(x) return helper.twice(x), Mod.current.modId, netMode end "
                                          "function Fail() error('command broke') end "
                                          "function Nested() other() return Mod.current.modId end"},
                      {"scripts/lib/helper.lua", "return {twice = function(x) return x * 2 end}"},
                      {"scripts/other.lua", "function Other() return Mod.current.modId end"},
                      {"scripts/syntax.lua", "function ("},
                      {"scripts/raises.lua", "error('at load')"},
                      {"scripts/classes.lua", "local before = rawget(_G, 'WorldData') "
                                              "function Make() local d = WorldData.new() d.worldName = 'w' "
                                              "return before, d.worldName, rawget(_G, 'WorldData') ~= nil end"}});
        WriteMod("m1", Package("m1"), {{"scripts/m1.lua", "function Who() return Mod.current.modId end"}});
        LoadMods();
    }
    static Kelvane::Json Object(const std::string& json) { return Kelvane::Json::Load(json); }
    // The machine lives only inside the try block. A successful load gives "loaded", so a test
    // expecting an error fails on the comparison.
    static std::string LoadError(bool server, Mod* mod, const std::string& json)
    {
        try {
            ModScriptVM vm(server, mod, Object(json));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "loaded";
    }
};

TEST_F(ModScriptVMTest, AScriptRunsWithItsRequiresNetModeAndItsModOperated)
{
    for (bool server : {true, false}) {
        // Each entry of "requires" pairs the name given to require with a path below scripts. JSON
        // turns the doubled backslash into one, and that path finds the file written with forward
        // slashes.
        ModScriptVM vm(server, ModOf("Grovanthel"),
                       Object(R"({"path": "cmd.lua", "requires": [["helper", "lib\\helper.lua"]]})"));
        lua_State* L = vm.GetState();
        const int run = vm.GetLuaFunctionRef("Run");
        // Reference 0 stands for a function the script does not define, as the lookup of "Missing"
        // shows.
        ASSERT_NE(run, 0);
        EXPECT_EQ(vm.GetLuaFunctionRef("Missing"), 0);
        vm.PushFunction(run);
        lua_pushnumber(L, 21);
        vm.CallLuaFunction(1, 3);
        // Results lie in return order with the last on top: 21 doubled is 42 at -3, the mod's id
        // at -2 and netMode at -1, which is 0 on the server and 1 on the client.
        EXPECT_EQ(lua_tonumber(L, -3), 42);
        EXPECT_STREQ(lua_tostring(L, -2), "Grovanthel");
        EXPECT_EQ(lua_tonumber(L, -1), server ? 0 : 1);
        lua_pop(L, 3);
        EXPECT_EQ(OperatedMod(server ? ScriptSide::SERVER : ScriptSide::CLIENT), nullptr);
        vm.FreeLuaRefSlot(run);
        vm.FreeLuaRefSlot(run); // a second free, 0 and unknown references do nothing
        vm.FreeLuaRefSlot(0);
        vm.FreeLuaRefSlot(1000);
        // A freed reference still pushes one value, nil, so the stack needs its pop here as well.
        vm.PushFunction(run);
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
}

// A machine per command and side: the game's classes wait in each until a script first uses them,
// and then behave as if registered at the start.
TEST_F(ModScriptVMTest, ClassesAreBuiltOnFirstUse)
{
    for (bool server : {true, false}) {
        ModScriptVM vm(server, ModOf("Grovanthel"), Object(R"({"path": "classes.lua"})"));
        lua_State* L = vm.GetState();
        // The count is taken after classes.lua has loaded. Its top-level rawget bypasses
        // metatables, so looking for WorldData there does not count as a first use.
        const int pending = Kelvane::LuaBind::PendingClassCount(L);
        EXPECT_GT(pending, 10);
        vm.PushFunction(vm.GetLuaFunctionRef("Make"));
        vm.CallLuaFunction(0, 3);
        EXPECT_TRUE(lua_isnil(L, -3)) << "built before its first use";
        EXPECT_STREQ(lua_tostring(L, -2), "w");
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 3);
        // Only a drop is required, not a drop by exactly one, so building further classes along
        // with WorldData is allowed.
        EXPECT_LT(Kelvane::LuaBind::PendingClassCount(L), pending);
    }
}

namespace {

// A plain Lua C function receives only the calling state, so the inner machine is reached through
// this pointer. It must be set before the outer script runs and cleared before that machine goes
// away.
ModScriptVM* g_inner = nullptr;

// Called from the outer machine's script: runs m1's function in its own machine.
int CallInner(lua_State* L)
{
    g_inner->PushFunction(g_inner->GetLuaFunctionRef("Who"));
    g_inner->CallLuaFunction(0, 1);
    // The string belongs to the inner machine and is sure to live only while it is on that stack,
    // so it is copied into the outer state before the pop.
    lua_pushstring(L, lua_tostring(g_inner->GetState(), -1));
    lua_pop(g_inner->GetState(), 1);
    return 1;
}

} // namespace

TEST_F(ModScriptVMTest, NestedCallsGiveTheOperatedModBackToTheirCaller)
{
    ModScriptVM outer(true, ModOf("Grovanthel"), Object(R"({"path": "cmd.lua", "requires": [["helper", "lib\\helper.lua"]]})"));
    ModScriptVM inner(true, ModOf("m1"), Object(R"({"path": "m1.lua"})"));
    g_inner = &inner;
    lua_State* L = outer.GetState();
    lua_pushcfunction(L, &CallInner);
    lua_setglobal(L, "other");
    Mod* before = ModOf("m1");
    // m1 differs both from null and from the outer machine's mod, so the check after the call can
    // tell a restored value from a cleared or leftover one.
    gpOperatedMod_s = before;
    outer.PushFunction(outer.GetLuaFunctionRef("Nested"));
    outer.CallLuaFunction(0, 1);
    // After m1's call inside, the outer script still runs as the base mod.
    EXPECT_STREQ(lua_tostring(L, -1), "Grovanthel");
    lua_pop(L, 1);
    EXPECT_EQ(gpOperatedMod_s, before);
    g_inner = nullptr;
}

TEST_F(ModScriptVMTest, FailuresNameTheModAndScript)
{
    Mod* base = ModOf("Grovanthel");
    EXPECT_EQ(LoadError(true, base, R"({"path": "none.lua"})"), "Cannot find lua script: scripts\\none.lua\n");
    EXPECT_EQ(LoadError(true, base, R"({"path": "cmd.lua", "requires": [["x", "gone.lua"]]})"),
              "Cannot find lua script: scripts\\gone.lua\n");
    for (const char* script : {"syntax.lua", "raises.lua"}) {
        // One script fails to parse and the other raises while its top level runs, yet both must
        // give the same heading and error number.
        const std::string error = LoadError(false, base, std::string(R"({"path": ")") + script + "\"}");
        // rfind with position 0 tests for a prefix; the text after it, which differs between the
        // scripts, is left open.
        EXPECT_EQ(error.rfind("Lua Virtual Machine Init Error.\nMod ID: Grovanthel\nLua Path: scripts\\" +
                                  std::string(script) + "\nError Description: Lua Parsing Error.\nError Number: 1\n",
                              0),
                  0u)
            << error;
    }
    EXPECT_EQ(LoadError(true, base, R"({"path": "cmd.lua", "requires": "not a list"})").rfind("Lua Virtual", 0), 0u)
        << "cmd.lua needs its helper";

    ModScriptVM vm(true, base, Object(R"({"path": "cmd.lua", "requires": [["helper", "lib\\helper.lua"]]})"));
    // The height is noted before the function is pushed, so the later comparison shows that a
    // failed call leaves neither the function nor an error value behind.
    const int top = lua_gettop(vm.GetState());
    vm.PushFunction(vm.GetLuaFunctionRef("Fail"));
    try {
        vm.CallLuaFunction(0, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Lua Runtime Error.\nMod ID: Grovanthel\nLua Path: scripts\\cmd.lua\nError Description: ", 0),
                  0u);
        EXPECT_NE(text.find("command broke"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(vm.GetState()), top);
    // The operated mod must be given back on the throwing path too, not only after a normal
    // return.
    EXPECT_EQ(gpOperatedMod_s, nullptr);
}
