// Stopping scripts that do not return: a stop requested from another thread (or by a poll of the
// script's own thread) ends the script call running at that moment with a Lua error, whatever the
// script does to hold on, and leaves calls made afterwards alone. The loops here make a closure
// each turn, which LuaJIT never compiles: compiled code does not run the hook.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kvmessagebox.h"
#include "script/luacallback.h"
#include "script/luainterrupt.h"
#include "support/kvluatest.h"
#include "support/kvtestutil.h"

using Kelvane::LuaCallback;
using LuaTest::LogCapture;
namespace LuaInterrupt = Kelvane::LuaInterrupt;

namespace {

std::atomic<bool> s_started{false};
std::atomic<int> s_callsSeenRunning{-1};

// started(): the script tells the test it is under way.
int Started(lua_State*)
{
    s_callsSeenRunning.store(LuaInterrupt::RunningCallCount());
    s_started.store(true);
    return 0;
}

class LuaInterruptTest : public LuaTest::VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        s_started.store(false);
        lua_pushcfunction(L, &Started);
        lua_setglobal(L, "started");
    }
    void TearDown() override
    {
        LuaInterrupt::SetCurrentThreadLongCallPoll(nullptr);
        VMTest::TearDown();
    }

    // Runs the call on this thread while another thread asks for a stop once the script has
    // told it is under way; the text of what the call threw.
    template <class F>
    std::string StoppedWhileRunning(F call)
    {
        std::thread requester([] {
            while (!s_started.load()) std::this_thread::yield();
            LuaInterrupt::RequestStop();
        });
        std::string thrown = "<nothing thrown>";
        try {
            call();
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        requester.join();
        return thrown;
    }
};

const char* const kEndless = "while true do local f = function() end end";

} // namespace

// The stop reaches the script however it runs: a chunk, a callback, a loop that catches errors
// with pcall, a loop inside a coroutine. It is logged with its trace, never shown in a box, and
// the next call runs as usual.
TEST_F(LuaInterruptTest, AStopEndsTheRunningCallHoweverTheScriptHoldsOn)
{
    const struct {
        const char* name;
        std::string code;
        bool asCallback;
    } cases[] = {
        {"a chunk", std::string("started() ") + kEndless, false},
        {"a callback", std::string("return function() started() ") + kEndless + " end", true},
        {"pcall in the loop", std::string("started() while true do pcall(function() ") + kEndless + " end) end", false},
        {"a coroutine", std::string("started() local co = coroutine.create(function() ") + kEndless +
                            " end) while true do coroutine.resume(co) end",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_started.store(false);
        LogCapture log;
        const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
        std::string thrown;
        if (c.asCallback) {
            vm.RunCode(c.code.c_str());
            const auto callback = std::make_shared<LuaCallback>(&vm);
            bool returned = true;
            thrown = StoppedWhileRunning([&] {
                callback->CallbackBegin();
                returned = callback->CallbackEnd(0, 0);
            });
            EXPECT_FALSE(returned) << "a callback reports the failed call";
        } else {
            thrown = StoppedWhileRunning([&] { vm.RunCode(c.code.c_str()); });
        }
        if (!c.asCallback) {
            EXPECT_NE(thrown.find(LuaInterrupt::kStoppedText), std::string::npos) << thrown;
        }
        EXPECT_TRUE(LuaInterrupt::IsCurrentCallStopped());
        EXPECT_TRUE(log.Contains(LuaInterrupt::kStoppedText)) << log.Text();
        EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
        EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes) << "no box for a stopped script";
        EXPECT_TRUE(vm.IsStackBalance()) << vm.GetStackCount();
        EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 3000000 do local f = function() end n = n + 1 end "
                       "return n end)()"),
                  "3000000")
            << "the next call runs to its end";
        EXPECT_FALSE(LuaInterrupt::IsCurrentCallStopped());
    }
}

// A stop asked for while no script runs, or before a call begins, leaves the calls made afterwards
// alone; while a call runs, it is counted as running.
TEST_F(LuaInterruptTest, AStopReachesOnlyTheCallsRunningAtTheRequest)
{
    LuaInterrupt::RequestStop();
    EXPECT_EQ(Eval("(function() started() local n = 0 for i = 1, 3000000 do local f = function() end n = n + 1 end "
                   "return n end)()"),
              "3000000");
    EXPECT_EQ(s_callsSeenRunning.load(), 1) << "this thread's call";
    EXPECT_EQ(LuaInterrupt::RunningCallCount(), 0);
    EXPECT_FALSE(LuaInterrupt::IsCurrentCallStopped());
}

// The long-call poll: a call that runs long asks it now and then, and a stop it requests ends the
// call; short calls never ask.
TEST_F(LuaInterruptTest, ALongCallRunsThePollOfItsThreadWhichMayStopIt)
{
    static int polls = 0;
    polls = 0;
    LuaInterrupt::SetCurrentThreadLongCallPoll([] {
        if (++polls == 2) LuaInterrupt::RequestStop();
    });
    EXPECT_EQ(Eval("(function() for i = 1, 1000 do local f = function() end end return 'short' end)()"), "short");
    EXPECT_EQ(polls, 0);
    const std::string thrown = KvTest::ThrownText([&] { vm.RunCode(kEndless); });
    EXPECT_NE(thrown.find(LuaInterrupt::kStoppedText), std::string::npos) << thrown;
    EXPECT_EQ(polls, 2);
    LuaInterrupt::SetCurrentThreadLongCallPoll(nullptr);
    EXPECT_EQ(Eval("'after'"), "after");
}

namespace {

// The budget tests: the thread's budget for the test's life, and a VM kept interruptible.
class LuaBudgetTest : public LuaInterruptTest {
protected:
    void SetUp() override
    {
        LuaInterruptTest::SetUp();
        LuaInterrupt::KeepInterruptible(L);
    }

    LuaInterrupt::BudgetScope budget{kBudgetMs};
    static constexpr unsigned kBudgetMs = 200;
};

// Whether the state holds a compiled trace after the code ran (the traces flushed before).
bool CompiledAfter(Kelvane::LuaVirtualMachine& vm, const std::string& code)
{
    vm.RunCode("jit.flush()");
    vm.RunCode(code.c_str());
    return LuaTest::EvalOn(vm, "require('jit.util').traceinfo(1) ~= nil") == "true";
}

} // namespace

// A call that runs past its thread's budget is stopped with its own text, counted, and shown as
// any script error is; in a state kept interruptible that holds for loops LuaJIT would compile,
// made by loadstring or required as a module (from the chunk cache's bytecode on a second start
// too), and a pcall inside cannot hold it. The next call runs as usual.
TEST_F(LuaBudgetTest, ACallPastItsThreadsBudgetIsStoppedHoweverItLoops)
{
    LuaTest::ScriptFiles files;
    files.Write("budget/loop.lua", "return function() started() local i = 0 while true do i = i + 1 end end");
    // The loop two functions down, after a sibling without one and a string constant.
    files.Write("budget/deep.lua", "local name = 'deep' local function plain(x) return x end "
                                   "local function outer() return function() started() local i = 0 "
                                   "while true do i = plain(i) + 1 end end end "
                                   "return function() return outer()() end");
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"an empty loop", "loadstring('started() while true do end')()"},
        {"a counting loop", "loadstring('started() local i = 0 while true do i = i + 1 end')()"},
        {"a numeric for", "loadstring('started() for i = 1, math.huge do end')()"},
        {"pcall in the loop", "loadstring('started() while true do pcall(function() while true do end end) end')()"},
        {"a required module", "require('budget.loop')()"},
        {"the module again, from the cache", "package.loaded['budget.loop'] = nil require('budget.loop')()"},
        {"a loop two functions down in a module", "require('budget.deep')()"},
        {"that module again, from the cache", "package.loaded['budget.deep'] = nil require('budget.deep')()"},
    };
    for (int start = 0; start < 2; ++start) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (start == 0 ? ", first start" : ", second start"));
            LogCapture log;
            const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
            const unsigned stops = LuaInterrupt::CurrentThreadOverBudgetCount();
            const std::string thrown = KvTest::ThrownText([&] { vm.RunCode(c.code); });
            EXPECT_NE(thrown.find(LuaInterrupt::kOverBudgetText), std::string::npos) << thrown;
            EXPECT_EQ(LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
            EXPECT_TRUE(log.Contains(LuaInterrupt::kOverBudgetText)) << log.Text();
            EXPECT_GT(Kelvane::GetMessageBoxRequestCount(), boxes) << "shown as a script error is";
            EXPECT_TRUE(vm.IsStackBalance()) << vm.GetStackCount();
            EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 100000 do n = n + 1 end return n end)()"), "100000");
            EXPECT_FALSE(LuaInterrupt::IsCurrentCallOverBudget());
        }
        // A new state of the process loads the module's bytecode from the chunk cache, which carries
        // no mark of its own.
        vm.Shutdown();
        vm.Start();
        L = vm.GetState();
        lua_pushcfunction(L, &Started);
        lua_setglobal(L, "started");
        LuaInterrupt::KeepInterruptible(L);
    }
}

// The budget belongs to the thread: without one a long call runs to its end, and a call within it
// is not stopped.
TEST_F(LuaBudgetTest, CallsWithinTheBudgetOrWithoutOneRunToTheirEnd)
{
    EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 1000 do n = n + 1 end return n end)()"), "1000");
    LuaInterrupt::SetCurrentThreadBudget(0);
    vm.RunCode("return loadstring('local n = 0 for i = 1, 30000000 do n = n + 1 end return n')()");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "30000000");
    lua_pop(L, 1);
    EXPECT_FALSE(LuaInterrupt::IsCurrentCallOverBudget());
}

// A state kept interruptible compiles the engine's code (a chunk the VM runs) and a script's
// functions that can only run their course, but no script function with a loop or a tail call;
// another state compiles them all.
TEST_F(LuaInterruptTest, AStateKeptInterruptibleCompilesNoScriptFunctionThatCanLoop)
{
    const std::string engineLoop = "local s = 0 for i = 1, 100000 do s = s + i end";
    const auto callingScript = [](const std::string& function) {
        return "local f = loadstring([[return " + function + "]])() local s = 0 for i = 1, 100000 do s = f(s) end";
    };
    const struct {
        const char* what;
        std::string code;
        bool compiledWhenKept;
    } cases[] = {
        {"the engine's loop", engineLoop, true},
        {"a script's loop", "loadstring('" + engineLoop + "')()", false},
        {"a script's function without a loop", callingScript("function(s) return (s * 3 + 1) % 1000 end"), true},
        {"a script's function with a loop", callingScript("function(s) for i = 1, 2 do s = s + i end return s end"),
         false},
        {"a script's function with a goto back", callingScript("function(s) ::again:: s = s + 1 if s % 2 == 1 then "
                                                                "goto again end return s end"),
         false},
        {"a script's function with a tail call", callingScript("function(s) return math.floor(s) end"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(CompiledAfter(vm, c.code)) << "a state not kept compiles it";
    }
    LuaInterrupt::KeepInterruptible(L);
    EXPECT_TRUE(LuaInterrupt::IsKeptInterruptible(L));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompiledAfter(vm, c.code), c.compiledWhenKept) << "kept";
    }
}

namespace {

// A callback of the function an expression makes, loaded as a script is (the VM's own chunks
// are the engine's code, which LuaJIT compiles).
std::unique_ptr<LuaCallback> CallbackOf(Kelvane::LuaVirtualMachine& vm, const std::string& function)
{
    vm.RunCode(("return loadstring([==[return " + function + "]==])()").c_str());
    return std::make_unique<LuaCallback>(&vm);
}

// Calls cb through the protocol with one number argument and one result: the call's success and
// its result as text.
std::pair<bool, std::string> CallWith(LuaCallback& cb, double argument)
{
    lua_State* L = cb.GetLuaState();
    cb.CallbackBegin();
    cb.Push(argument);
    const bool ok = cb.CallbackEnd(1, 1);
    const char* text = lua_tostring(L, -1);
    std::string result = text ? text : (lua_isnil(L, -1) ? "nil" : "?");
    lua_pop(L, 1);
    return {ok, result};
}

// inner(x): calls s_inner through the protocol from inside a script (a callback inside a callback).
LuaCallback* s_inner = nullptr;
int CallInner(lua_State* L)
{
    const double x = lua_tonumber(L, 1);
    CallWith(*s_inner, x);
    return 0;
}

// The budget tests with a runaway listener that switches every callback it hears of off.
class LuaRunawayTest : public LuaBudgetTest {
protected:
    void SetUp() override
    {
        LuaBudgetTest::SetUp();
        LuaCallback::ClearEnv();
        LuaCallback::SetCallbackRunawayListener([this](LuaCallback& cb) {
            heard.push_back(cb.Describe());
            cb.SwitchOff();
        });
        lua_pushcfunction(L, &CallInner);
        lua_setglobal(L, "inner");
    }
    void TearDown() override
    {
        LuaCallback::ClearEnv();
        s_inner = nullptr;
        LuaBudgetTest::TearDown();
    }
    std::vector<std::string> heard;
};

} // namespace

// A callback whose call runs past the budget is heard of once by the runaway listener, which
// switches it off here; from then on the protocol calls nothing (no budget spent, no error shown)
// and leaves its results nil with the stack as it was, while other callbacks run on. A callback
// that raises, or returns, is never heard of; neither is one without a listener to hear it.
TEST_F(LuaRunawayTest, ACallbackThatRanAwayIsHeardOfOnceAndCallsNothingOnceSwitchedOff)
{
    vm.RunCode("spins = 0");
    auto spinning = CallbackOf(vm, "function(x) spins = spins + 1 if x > 0 then while true do end end return x end");
    auto raising = CallbackOf(vm, "function(x) error('broken ' .. x) end");
    auto fine = CallbackOf(vm, "function(x) return x * 2 end");
    const int top = lua_gettop(L);

    EXPECT_EQ(CallWith(*spinning, 0), std::make_pair(true, std::string("0"))) << "within its budget it runs";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(CallWith(*raising, i).first, false);
    EXPECT_FALSE(raising->IsSwitchedOff()) << "an error is no runaway";
    EXPECT_TRUE(heard.empty());

    const unsigned stops = LuaInterrupt::CurrentThreadOverBudgetCount();
    EXPECT_EQ(CallWith(*spinning, 1), std::make_pair(false, std::string("nil")));
    EXPECT_EQ(LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find(":1"), std::string::npos) << "named where it was defined: " << heard[0];
    EXPECT_TRUE(spinning->IsSwitchedOff());

    const unsigned boxes = Kelvane::GetMessageBoxRequestCount();
    for (double x : {1.0, 0.0}) EXPECT_EQ(CallWith(*spinning, x), std::make_pair(false, std::string("nil")));
    EXPECT_EQ(LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1) << "a switched-off callback is not run";
    EXPECT_EQ(Kelvane::GetMessageBoxRequestCount(), boxes);
    EXPECT_EQ(Eval("spins"), "2");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(CallWith(*fine, 21), std::make_pair(true, std::string("42")));
    EXPECT_EQ(heard.size(), 1u);

    // A copy keeps the switch.
    LuaCallback copy(*spinning);
    EXPECT_TRUE(copy.IsSwitchedOff());

    // Without a listener nothing is switched off: the call is stopped each time.
    LuaCallback::ClearEnv();
    auto unheard = CallbackOf(vm, "function(x) while true do end end");
    EXPECT_FALSE(CallWith(*unheard, 1).first);
    EXPECT_FALSE(unheard->IsSwitchedOff());
    EXPECT_EQ(LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 2);
}

// When a callback runs inside another and runs away, the stop is the inner one's: it alone is
// switched off, and the outer one, which fails with it this time, runs as usual afterwards. A
// global hook is named by its name.
TEST_F(LuaRunawayTest, OnlyTheInnermostCallbackThatRanAwayIsSwitchedOff)
{
    vm.RunCode("outerRuns = 0");
    auto innerHook = CallbackOf(vm, "function(x) if x > 0 then while true do end end end");
    vm.AddGlobalHook("Spinner/OnTick", std::shared_ptr<LuaCallback>(std::move(innerHook)));
    s_inner = vm.GetGlobalHook("Spinner/OnTick");
    auto outer = CallbackOf(vm, "function(x) outerRuns = outerRuns + 1 inner(x) return x end");

    EXPECT_FALSE(CallWith(*outer, 1).first);
    ASSERT_EQ(heard, std::vector<std::string>{"Spinner/OnTick"});
    EXPECT_TRUE(s_inner->IsSwitchedOff());
    EXPECT_FALSE(outer->IsSwitchedOff());
    EXPECT_EQ(CallWith(*outer, 1), std::make_pair(true, std::string("1")));
    EXPECT_EQ(Eval("outerRuns"), "2");
    EXPECT_EQ(heard.size(), 1u);
}
