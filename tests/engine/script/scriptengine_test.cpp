// The script engine: an entrance script with global init and start functions, loaded into a VM
// of its own with the root "Entrance" bound to the script's folder.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script/scriptengine.h"
#include "support/kvluatest.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfileredirect.h"

using Kelvane::LuaVirtualMachine;
using Kelvane::ScriptEngine;
using KvTest::ThrownText;

namespace {

// Each test works on script folders written just before it runs. The path it passes to
// LoadEntrance picks the outcome: a complete script, one without init, one whose init raises an
// error, or one that does not compile.
class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests provoke errors on purpose; in this mode they go to the log instead of a dialog
        // that someone would have to close.
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        // main.lua requires 'helper' by its bare name, so init can record 'init:helper' only if
        // the entrance's own folder is searched. The global steps keeps the order of the calls.
        files.Write("scripts/main.lua",
                    "local helper = require 'helper'\n"
                    "steps = {}\n"
                    "function init() steps[#steps + 1] = 'init:' .. helper.name end\n"
                    "function start() steps[#steps + 1] = 'start' end\n");
        files.Write("scripts/helper.lua", "return { name = 'helper' }");
        files.Write("noinit/main.lua", "function start() end");
        files.Write("failing/main.lua", "function init() error('init failed') end function start() end");
        files.Write("broken/main.lua", "function init(");
    }
    // The configuration is global to the process, so development mode is put back on for whichever
    // test runs next.
    void TearDown() override { Kelvane::g_debugConfig.SetDevMode(true); }

    // Evaluates an expression in the engine's VM and returns it as text, which is why numbers and
    // booleans are compared as strings. The VM pointer is dereferenced unchecked, so LoadEntrance
    // must have run first.
    static std::string Global(ScriptEngine& engine, const char* code)
    {
        return LuaTest::EvalOn(*engine.GetRootVirtualMachine(), code);
    }

    LuaTest::ScriptFiles files;
};

TEST_F(ScriptEngineTest, TheEntranceRunsFromItsFolderAndInitAndStartFollow)
{
    ScriptEngine engine;
    EXPECT_EQ(engine.GetRootVirtualMachine(), nullptr);
    engine.LoadEntrance("scripts/main.lua");
    LuaVirtualMachine* vm = engine.GetRootVirtualMachine();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->GetFileRedirect().GetPath("Entrance"), "scripts");
    EXPECT_EQ(Global(engine, "#steps"), "0") << "loading only defines the functions";
    engine.RunInit();
    engine.RunStart();
    EXPECT_EQ(Global(engine, "table.concat(steps, ',')"), "init:helper,start");
    // The module is cached under its name qualified by the root, not under the bare 'helper' that
    // the script passed to require.
    EXPECT_EQ(Global(engine, "package.loaded['Entrance.helper'] ~= nil"), "true");
    EXPECT_TRUE(vm->IsStackBalance());
}

TEST_F(ScriptEngineTest, LoadFailuresPassOnAndTheEngineKeepsItsVM)
{
    struct Case {
        const char* path;
        const char* text; // the start of the thrown text
    };
    // The three fail at different stages: the first file runs but defines no init to register, the
    // second does not compile, and the third cannot be found at all.
    const std::vector<Case> cases = {
        {"noinit/main.lua", "LuaVirtualMachine::RegisterFunction error! function 'init' not found."},
        {"broken/main.lua", "LuaVirtualMachine::RunCode(const char*) error! Error number: 1. Error: "},
        {"absent/main.lua", "LuaVirtualMachine::RunMainCode(const char * path) error: Cannot redirect file: main.lua"},
    };
    for (const Case& c : cases) {
        ScriptEngine engine;
        const std::string text = ThrownText([&] { engine.LoadEntrance(c.path); });
        // rfind limited to position 0 is a prefix test, so the details that follow in the message
        // are not compared.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.path << ": " << text;
        ASSERT_NE(engine.GetRootVirtualMachine(), nullptr) << c.path;
        EXPECT_NE(engine.GetRootVirtualMachine()->GetState(), nullptr) << c.path;
    }
}

TEST_F(ScriptEngineTest, AnErrorInInitIsThrownAsACallError)
{
    ScriptEngine engine;
    engine.LoadEntrance("failing/main.lua");
    EXPECT_EQ(ThrownText([&] { engine.RunInit(); }), "LuaVirtualMachine::Call error!");
    EXPECT_TRUE(engine.GetRootVirtualMachine()->IsStackBalance());
    // A failed init does not block start: a throw here would fail the test.
    engine.RunStart();
}

TEST_F(ScriptEngineTest, RunningBeforeLoadingEndsTheProgram)
{
    ScriptEngine engine;
    // The death test runs the statement in a child process, so this one survives; the pattern has
    // to appear in the child's error output.
    EXPECT_DEATH(engine.RunInit(), "m_pRootVM");
    EXPECT_DEATH(engine.RunStart(), "m_pRootVM");
}

TEST_F(ScriptEngineTest, LoadingAgainReplacesTheVMAndMovesCarryIt)
{
    ScriptEngine engine;
    engine.LoadEntrance("scripts/main.lua");
    LuaVirtualMachine* firstVM = engine.GetRootVirtualMachine();
    // A new VM may be allocated at the old address, so the pointer alone cannot tell the two
    // apart. The start ID is read while the VM is alive and checked together with the pointer
    // later.
    const uint64_t firstStart = firstVM->GetStartID();
    engine.LoadEntrance("scripts/main.lua");
    EXPECT_FALSE(LuaVirtualMachine::IsStartedWith(firstVM, firstStart)) << "the previous VM was shut down";

    LuaVirtualMachine* vm = engine.GetRootVirtualMachine();
    ScriptEngine moved(std::move(engine));
    EXPECT_EQ(moved.GetRootVirtualMachine(), vm);
    EXPECT_EQ(engine.GetRootVirtualMachine(), nullptr);
    moved.RunInit();
    // This engine gets a VM of its own first, so that the move assignment has something to shut
    // down.
    ScriptEngine assigned;
    assigned.LoadEntrance("scripts/main.lua");
    LuaVirtualMachine* replaced = assigned.GetRootVirtualMachine();
    const uint64_t replacedStart = replaced->GetStartID();
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetRootVirtualMachine(), vm);
    EXPECT_FALSE(LuaVirtualMachine::IsStartedWith(replaced, replacedStart)) << "the assigned-to engine's VM is gone";
    assigned.RunStart();
    // init ran through one engine and start through another, yet both entries are in one table:
    // the VM travelled with its Lua state through both moves.
    EXPECT_EQ(Global(assigned, "table.concat(steps, ',')"), "init:helper,start");
}

TEST_F(ScriptEngineTest, InDevelopmentModeTheEntranceRootIsHotUpdated)
{
    ScriptEngine engine;
    engine.LoadEntrance("scripts/main.lua");
    const auto& roots = engine.GetRootVirtualMachine()->GetHotUpdateRootPaths();
    ASSERT_EQ(roots.Count(), 1);
    EXPECT_EQ(roots[0], "Entrance");
    EXPECT_EQ(Global(engine, "type(__do_hot_update)"), "function");
}

} // namespace
