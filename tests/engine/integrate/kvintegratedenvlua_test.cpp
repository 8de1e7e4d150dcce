/*
 * Checks how scripts hook into an IntegratedEnv: Lua callbacks added as update, start or schedule
 * listeners, run by Update() or Run() and released by OnExit(). The fixture's vm compiles the Lua
 * functions, and each callback reports itself through record(), so Calls() shows which ones ran
 * and in what order. Several tests also check that the Lua stack is balanced afterwards, since
 * these callbacks all run on the one shared vm.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <tolua++.h>

#include "integrate/kvintegratedenv.h"
#include "script/luacallback.h"
#include "support/kvluatest.h"

using namespace Kelvane;

namespace {
// FireStart() runs the start callbacks directly, so a test can fire them a second time or after
// OnExit().
class StartingEnv : public IntegratedEnv {
public:
    StartingEnv() : IntegratedEnv(false) {}
    void FireStart() { RunScriptOnStartCallback(); }
};

// Reading Calls() also empties the record, so a second call in the same test sees only the tags
// recorded since the first.
class ScriptListeners : public LuaTest::CallbackTest {
protected:
    // The recorded tags, joined with ",".
    std::string Calls() { return CallbackTest::Calls(","); }
};
} // namespace

TEST_F(ScriptListeners, UpdateListenersRunAfterTheNativeOnesInOrder)
{
    StartingEnv env;
    env.GetOnUpdateListeners().Add([this] { vm.RunCode("record('native')"); });
    env.AddOnUpdateScriptListener(Callback("function() record('a') end"));
    // A table: the function and an extra value passed before the caller's (none here).
    env.AddOnUpdateScriptListener(Callback("{ function(tag) record(tag) end, 'b' }"));
    env.Update();
    env.Update();
    EXPECT_EQ(Calls(), "native,a,b,native,a,b");
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(ScriptListeners, AFailingScriptListenerDoesNotStopTheOthers)
{
    LuaTest::LogCapture log;
    StartingEnv env;
    env.AddOnUpdateScriptListener(Callback("function() record('before') end"));
    // The error ends this callback alone. The second update shows that the failure does not
    // unregister the listeners around it either.
    env.AddOnUpdateScriptListener(Callback("function() error('listener broke') end"));
    env.AddOnUpdateScriptListener(Callback("function() record('after') end"));
    env.Update();
    env.Update();
    EXPECT_EQ(Calls(), "before,after,before,after");
    EXPECT_TRUE(log.Contains("listener broke"));
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(ScriptListeners, RemovalTakesEffectAtTheNextFiring)
{
    StartingEnv env;
    const EntityID keep = env.AddOnUpdateScriptListener(Callback("function() record('keep') end"));
    const EntityID drop = env.AddOnUpdateScriptListener(Callback("function() record('drop') end"));
    // A native listener removes a script listener that is still ahead in this firing.
    env.GetOnUpdateListeners().Add([&env, drop] { env.RemoveOnUpdateScriptListener(drop); });
    env.Update();
    EXPECT_EQ(Calls(), "keep");
    // The native listener repeats this removal on each update as well, so an id that is already
    // gone has to be accepted every time.
    env.RemoveOnUpdateScriptListener(drop); // already gone: harmless
    env.RemoveOnUpdateScriptListener(keep);
    env.Update();
    EXPECT_EQ(Calls(), "");
}

TEST_F(ScriptListeners, SchedulesAndStartListenersCallScriptsToo)
{
    StartingEnv env;
    // Ticks come two updates apart and the first one is on update 3, so seven updates give three
    // ticks.
    const EntityID every2 = env.CreateSchedule(2);
    env.GetSchedule(every2).listeners.AddScriptListener(Callback("function() record('tick') end"));
    env.AddOnStartScriptListener(Callback("function() record('start') end"));
    for (int i = 0; i < 7; ++i) env.Update();
    EXPECT_EQ(Calls(), "start,tick,tick,tick") << "the start at the first update; ticks on updates 3, 5 and 7";
    // The start has already happened, so this one runs at the next firing. That update is the
    // eighth, between the ticks on 7 and 9, which leaves "again" alone in the record.
    env.AddOnStartScriptListener(Callback("function() record('again') end"));
    env.Update();
    env.FireStart();
    EXPECT_EQ(Calls(), "again") << "a start listener runs once";
    env.ClearAllSchedules();
}

TEST_F(ScriptListeners, ExitReleasesEveryScriptCallbackAndRegistryValue)
{
    StartingEnv env;
    std::shared_ptr<LuaCallback> update = Callback("function() record('u') end");
    std::shared_ptr<LuaCallback> start = Callback("function() record('s') end");
    std::weak_ptr<LuaCallback> watchUpdate = update;
    std::weak_ptr<LuaCallback> watchStart = start;
    // Moving hands over the test's own references. If it kept one, the weak pointers could not
    // expire whatever OnExit() released.
    env.AddOnUpdateScriptListener(std::move(update));
    env.AddOnStartScriptListener(std::move(start));
    vm.RunCode("return { kept = true }");
    env.GetLuaRefRegistry().Add(&vm, "settings");
    EXPECT_TRUE(env.GetLuaRefRegistry().GetRegistry().Has(&vm, "settings"));
    env.OnExit();
    EXPECT_TRUE(watchUpdate.expired());
    EXPECT_TRUE(watchStart.expired());
    EXPECT_FALSE(env.GetLuaRefRegistry().GetRegistry().Has(&vm, "settings"));
    env.Update();
    env.FireStart();
    EXPECT_EQ(Calls(), "");
}

// A script that made a schedule and removed it during the loop's last tick: the loop ends and
// exits normally, with the schedule gone.
TEST_F(ScriptListeners, AScheduleAScriptRemovedInTheLastTickDoesNotStopTheExit)
{
    StartingEnv env;
    lua_State* L = vm.GetState();
    // Lua gets a plain pointer to the local env without owning it, so scripts may use the global
    // only while this test runs.
    tolua_pushusertype(L, &env, "IntegratedEnv");
    lua_setglobal(L, "env");
    // The listener keeps id as an upvalue, so it can remove its own schedule while that schedule
    // is still calling it.
    vm.RunCode("local id = env:createSchedule(0) "
               "env:getSchedule(id):addListener(function() record('tick') env:removeSchedule(id) end)");
    env.GetOnUpdateListeners().Add([&env] { env.Stop(); });
    env.Run();
    EXPECT_EQ(Calls(), "tick");
    EXPECT_EQ(env.ScheduleCount(), 0u);
    EXPECT_TRUE(vm.IsStackBalance());
}
