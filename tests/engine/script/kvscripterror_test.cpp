/*
 * Checks how a native failure reported through ReportAndThrow reaches its caller: as a Lua error
 * when a VM is marked running on the thread, as a C++ Exception when none is marked or reports are
 * being ignored. The fixture opens a bare Lua state, registers two failing natives and runs
 * scripts under a protected call, with a fake VM pointer marked by RunningLuaVMScope. The notify
 * info (collected text and ignore count) is kept per thread and outlives a test, so SetUp resets
 * it, along with the destructor counter.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <string>
#include <thread>

#include "script/kvscripterror.h"

using namespace Kelvane;

namespace {

// Only compared with null by the notification code; never dereferenced.
int g_vmToken = 0;
LuaVirtualMachine* FakeVM() { return reinterpret_cast<LuaVirtualMachine*>(&g_vmToken); }

int g_destroyed = 0;
// Shows whether C++ locals of a native frame are destroyed when a Lua error leaves it; an error
// raised by a plain longjmp would skip them.
struct CountsDestruction {
    ~CountsDestruction() { ++g_destroyed; }
};

// A native function as the bindings write it: it fails through the raising pattern.
int FailingNative(lua_State* L)
{
    CountsDestruction guard;
    // Null when the argument is neither string nor number, and a null must not reach %s.
    const char* what = lua_tostring(L, 1);
    ReportAndThrow("native failed: %s", what ? what : "?");
}

// As above, but it catches the exception itself (what happens when the report raised nothing)
// and returns the text to Lua.
int FailingNativeThatCatches(lua_State* L)
{
    try {
        ReportAndThrow(IString("caught locally"));
    } catch (const Exception& e) {
        // Lua copies the text, so it may outlive e, which ends with this handler.
        lua_pushstring(L, e.what());
        return 1;
    }
}

class LuaStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        lua_register(L, "failing", FailingNative);
        lua_register(L, "failing_catches", FailingNativeThatCatches);
        _GetNotifyInfo().notifyText = IString();
        _GetNotifyInfo().ignoreNotifyScriptExceptionTimes = 0;
        g_destroyed = 0;
    }
    void TearDown() override
    {
        lua_close(L);
        _GetNotifyInfo().notifyText = IString();
    }

    // Runs code under a protected call with the fake VM marked; returns the status and leaves the
    // error message (or first result) in message.
    int Run(const char* code, std::string& message)
    {
        RunningLuaVMScope running(FakeVM(), L);
        const int top = lua_gettop(L);
        int status = luaL_loadstring(L, code);
        // Success leaves one result and a load or run error leaves one message, so the top slot
        // holds the text either way.
        if (status == 0) status = lua_pcall(L, 0, 1, 0);
        running.Unmark();
        const char* text = lua_tostring(L, -1);
        // Copied before lua_settop, since the characters belong to the Lua value about to be
        // popped; nil becomes the empty string.
        message = text ? text : "";
        lua_settop(L, top);
        return status;
    }

    lua_State* L = nullptr;
};

} // namespace

TEST(ScriptError, WithoutARunningVMTheReportIsSilentAndTheThrowReachesTheCaller)
{
    _GetNotifyInfo().notifyText = IString();
    ASSERT_EQ(TryGetCurrentThreadRunningVM(), nullptr);
    NotifyScriptException("x");
    EXPECT_TRUE(_GetNotifyInfo().notifyText.Empty());

    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* expected;
    };
    // The single-argument form must not treat its text as a format, so %s survives; an empty text
    // still throws.
    const Case cases[] = {
        {"formatted", [] { ReportAndThrow("Cannot read file: %s (%d)", "a.txt", 3); }, "Cannot read file: a.txt (3)"},
        {"plain string", [] { ReportAndThrow(IString("plain %s text")); }, "plain %s text"},
        {"empty", [] { ReportAndThrow(IString()); }, ""},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.expected) << c.name;
            EXPECT_EQ(e.Message(), c.expected) << c.name;
        }
    }
    EXPECT_TRUE(_GetNotifyInfo().notifyText.Empty());
}

TEST_F(LuaStateFixture, ReportUnderARunningVMBecomesALuaError)
{
    std::string message;
    const int status = Run("failing('boom') return 'not reached'", message);
    EXPECT_EQ(status, LUA_ERRRUN);
    // The script sees the text bare, while the collected text gets a newline after each report.
    EXPECT_EQ(message, "native failed: boom");
    EXPECT_EQ(_GetNotifyInfo().notifyText, "native failed: boom\n");
    EXPECT_EQ(g_destroyed, 1) << "native frames unwound by the Lua error run their destructors";
    EXPECT_EQ(TryGetCurrentThreadRunningVM(), nullptr);
}

TEST_F(LuaStateFixture, ScriptsCanCatchTheReportedError)
{
    std::string message;
    // The script's own pcall takes the error, so the chunk ends normally with status 0.
    const int status = Run("local ok, err = pcall(failing, 'inner') return tostring(ok) .. '|' .. err", message);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(message, "false|native failed: inner");
}

TEST_F(LuaStateFixture, TwoReportsLeaveBothTextsInOrder)
{
    std::string message;
    EXPECT_EQ(Run("failing('one')", message), LUA_ERRRUN);
    EXPECT_EQ(Run("failing('two')", message), LUA_ERRRUN);
    EXPECT_EQ(_GetNotifyInfo().notifyText, "native failed: one\nnative failed: two\n");
}

TEST_F(LuaStateFixture, IgnoreCountSuppressesTheReport)
{
    std::string message;
    {
        IgnoreScriptExceptionScope ignore;
        EXPECT_EQ(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes, 1);
        {
            IgnoreScriptExceptionScope nested;
            EXPECT_EQ(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes, 2);
        }
        // Leaving the nested scope brings the count from 2 to 1, which still suppresses: the
        // report raises nothing, and the exception arrives at the native's catch.
        EXPECT_EQ(Run("return failing_catches()", message), 0);
        EXPECT_EQ(message, "caught locally") << "no Lua error: the exception reached the native code";
        EXPECT_TRUE(_GetNotifyInfo().notifyText.Empty());
    }
    EXPECT_EQ(_GetNotifyInfo().ignoreNotifyScriptExceptionTimes, 0);
    // Once the count is back at 0 the same call reports again.
    EXPECT_EQ(Run("return failing_catches()", message), LUA_ERRRUN);
    EXPECT_EQ(message, "caught locally");
    EXPECT_EQ(_GetNotifyInfo().notifyText, "caught locally\n");
}

TEST_F(LuaStateFixture, RunningMarkBelongsToTheOutermostScope)
{
    int otherToken = 0;
    LuaVirtualMachine* other = reinterpret_cast<LuaVirtualMachine*>(&otherToken);
    {
        RunningLuaVMScope outer(FakeVM(), L);
        EXPECT_TRUE(outer.IsMarking());
        {
            // Neither the other VM nor the null state may replace what the outer scope set, and
            // the end of this scope must not unmark the thread.
            RunningLuaVMScope nested(other, nullptr);
            EXPECT_FALSE(nested.IsMarking());
            EXPECT_EQ(TryGetCurrentThreadRunningVM(), FakeVM());
            EXPECT_EQ(TryGetCurrentThreadRunningState(), L);
        }
        EXPECT_EQ(TryGetCurrentThreadRunningVM(), FakeVM()) << "a nested scope leaves the outer mark";
        outer.Unmark();
        EXPECT_EQ(TryGetCurrentThreadRunningVM(), nullptr);
        EXPECT_EQ(TryGetCurrentThreadRunningState(), nullptr);
        outer.Unmark(); // harmless
    }
    {
        RunningLuaVMScope none(nullptr, L);
        EXPECT_FALSE(none.IsMarking());
        EXPECT_EQ(TryGetCurrentThreadRunningVM(), nullptr);
    }
}

TEST_F(LuaStateFixture, StateIsPerThread)
{
    RunningLuaVMScope running(FakeVM(), L);
    _GetNotifyInfo().notifyText = IString("main\n");
    // Starts as non-null, like "unset" below, so the values checked at the end can only come from
    // the worker.
    LuaVirtualMachine* seenVM = FakeVM();
    bool threw = false;
    std::string otherText = "unset";
    std::thread worker([&] {
        seenVM = TryGetCurrentThreadRunningVM();
        try {
            ReportAndThrow("worker %d", 1);
        } catch (const Exception&) {
            threw = true;
        }
        otherText = _GetNotifyInfo().notifyText.Str();
    });
    // The worker writes these locals by reference; joining first makes the reads below ordered
    // after its writes.
    worker.join();
    EXPECT_EQ(seenVM, nullptr);
    EXPECT_TRUE(threw) << "no VM runs on the worker: the exception reaches its caller";
    EXPECT_EQ(otherText, "");
    EXPECT_EQ(_GetNotifyInfo().notifyText, "main\n");
}
