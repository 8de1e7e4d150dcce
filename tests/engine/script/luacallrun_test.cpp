// Runs of protected calls made in a row: each call gives its results or, after a Lua error
// (logged with its trace), nils in their place and false, and the run goes on; the VM counts as
// running on the thread for the whole run and no longer after it; a stop requested during one
// call ends that call alone; a run made from inside a script call leaves the outer frame intact;
// a run ended early puts its mark down.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "script/kvscripterror.h"
#include "script/luacallrun.h"
#include "script/luainterrupt.h"
#include "support/kvluatest.h"

using Kelvane::LuaCallRun;
using LuaTest::LogCapture;
namespace LuaInterrupt = Kelvane::LuaInterrupt;

namespace {

std::atomic<bool> s_runStarted{false};

// started(): the script tells the test it is under way.
int RunStarted(lua_State*)
{
    s_runStarted.store(true);
    return 0;
}

// marked(): whether the VM is marked running on the thread while the script runs.
int RunMarked(lua_State* L)
{
    lua_pushboolean(L, Kelvane::TryGetCurrentThreadRunningState() == L ? 1 : 0);
    return 1;
}

class LuaCallRunTest : public LuaTest::VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        s_runStarted.store(false);
        lua_pushcfunction(L, &RunStarted);
        lua_setglobal(L, "started");
        lua_pushcfunction(L, &RunMarked);
        lua_setglobal(L, "marked");
    }

    // Pushes the global function and its arguments (numbers), calls it in the run; the call's
    // success, and its one result as text ("nil" for none).
    std::string CallIn(LuaCallRun& run, const char* function, int argument)
    {
        lua_getglobal(L, function);
        lua_pushnumber(L, argument);
        const bool ok = run.Call(1, 1);
        const char* text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        const std::string result = std::string(ok ? "ok " : "failed ") + (text ? text : "?");
        lua_pop(L, 1);
        return result;
    }
};

} // namespace

TEST_F(LuaCallRunTest, EachCallGivesItsResultsAndAnErrorLeavesNilsWhileTheRunGoesOn)
{
    vm.RunCode("function double(n) return n * 2 end "
               "function fail(n) error('broken ' .. n) end "
               "function seen(n) return tostring(marked()) .. ' ' .. n end");
    const int base = vm.GetCurrentBaseStackCount();
    const int top = lua_gettop(L);
    LogCapture log;
    {
        LuaCallRun run(vm);
        EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), &vm) << "marked for the whole run";
        const struct {
            const char* function;
            int argument;
            const char* expected;
        } calls[] = {
            {"double", 21, "ok 42"},   {"seen", 1, "ok true 1"}, {"fail", 7, "failed nil"},
            {"seen", 2, "ok true 2"}, {"double", 4, "ok 8"},     {"fail", 8, "failed nil"},
        };
        for (const auto& c : calls) {
            EXPECT_EQ(CallIn(run, c.function, c.argument), c.expected) << c.function << " " << c.argument;
            EXPECT_EQ(lua_gettop(L), top) << c.function;
            EXPECT_EQ(vm.GetCurrentBaseStackCount(), base) << c.function;
            EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), &vm) << "marked again after " << c.function;
        }
    }
    EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), nullptr);
    EXPECT_EQ(LuaInterrupt::RunningCallCount(), 0);
    EXPECT_TRUE(log.Contains("broken 7")) << log.Text();
    EXPECT_TRUE(log.Contains("broken 8")) << log.Text();
    EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
}

// A stop requested while one call of the run is under way ends that call; the calls that begin
// after it run to their end.
TEST_F(LuaCallRunTest, AStopEndsTheCallRunningAtTheRequestAndNotTheRunsNextCalls)
{
    vm.RunCode("function endless(n) started() while true do local f = function() end end end "
               "function count(n) local c = 0 for i = 1, n do local f = function() end c = c + 1 end return c end");
    LogCapture log;
    LuaCallRun run(vm);
    std::thread requester([] {
        while (!s_runStarted.load()) std::this_thread::yield();
        LuaInterrupt::RequestStop();
    });
    const std::string stopped = CallIn(run, "endless", 0);
    requester.join();
    EXPECT_EQ(stopped, "failed nil");
    EXPECT_TRUE(LuaInterrupt::IsCurrentCallStopped());
    EXPECT_TRUE(log.Contains(LuaInterrupt::kStoppedText)) << log.Text();
    EXPECT_EQ(CallIn(run, "count", 3000000), "ok 3000000");
    EXPECT_FALSE(LuaInterrupt::IsCurrentCallStopped());
    EXPECT_EQ(CallIn(run, "count", 3000000), "ok 3000000");
}

// A native function that a script called makes a run of its own: its errors are caught inside
// it, the script's frame and the outer call's mark are untouched.
TEST_F(LuaCallRunTest, ARunMadeInsideAScriptCallLeavesTheOuterFrameAlone)
{
    static Kelvane::LuaVirtualMachine* machine = nullptr;
    machine = &vm;
    lua_pushcfunction(L, [](lua_State* state) -> int {
        LuaCallRun run(*machine);
        std::string text;
        for (const char* function : {"fail", "double", "fail"}) {
            lua_getglobal(state, function);
            lua_pushnumber(state, 5);
            const bool ok = run.Call(1, 1);
            text += std::string(ok ? "ok " : "failed ") + (lua_isnil(state, -1) ? "nil" : lua_tostring(state, -1)) + ";";
            lua_pop(state, 1);
        }
        lua_pushstring(state, text.c_str());
        return 1;
    });
    lua_setglobal(L, "inner");
    vm.RunCode("function double(n) return n * 2 end function fail(n) error('inner broken ' .. n) end");
    LogCapture log;
    EXPECT_EQ(Eval("(function(a, b) local r = inner() return a .. r .. b .. tostring(marked()) end)('<', '>')"),
              "<failed nil;ok 10;failed nil;>true");
    EXPECT_TRUE(log.Contains("inner broken 5")) << log.Text();
    EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), nullptr);
    EXPECT_TRUE(vm.IsStackBalance()) << vm.GetStackCount();
}

// A run starts when asked and may end before its destructor: its mark goes with it and it can start
// again; a run that has not started leaves the thread unmarked.
TEST_F(LuaCallRunTest, ARunEndedEarlyPutsDownItsMarkAndStartsAgain)
{
    vm.RunCode("function double(n) return n * 2 end");
    LuaCallRun run;
    EXPECT_FALSE(run.IsGoing());
    EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), nullptr);
    for (int round = 1; round <= 2; ++round) {
        run.Start(vm);
        EXPECT_TRUE(run.IsGoing());
        EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), &vm) << round;
        EXPECT_EQ(LuaInterrupt::RunningCallCount(), 1) << round;
        EXPECT_EQ(CallIn(run, "double", round), "ok " + std::to_string(2 * round));
        run.End();
        EXPECT_FALSE(run.IsGoing());
        EXPECT_EQ(Kelvane::TryGetCurrentThreadRunningVM(), nullptr) << round;
        EXPECT_EQ(LuaInterrupt::RunningCallCount(), 0) << round;
    }
}
