// Listener functions: every add...Listener turns a Lua callback into a shared LuaCallback on the
// owner's script list and returns a pooled ListenerID; the remove functions take it back.
// Dispatch runs through the engine's own listener sets, here fired as the engine fires them.
#include <functional>
#include <string>

#include "audio/kvaudio.h"
#include "engine/script/bindings/luabindtestsupport.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// Drives the listener bindings from Lua and reads the outcome back as text. Callbacks call the Lua
// function record, which appends a line to a global log; a test then fires a listener set from C++
// and compares LogText(), which also empties the log, so each check sees just what ran since the
// last one. The input and audio objects are globals that outlive a test, so the fixture clears
// their listeners before the VM goes down. A table of owners runs one add, fire, remove sequence
// over several kinds of list, while the tests of order, errors and coroutines fire the scroll
// list.
class LuaListenersVM : public BindTest::VMTest {
protected:
    void SetUp() override
    {
        // The base class comes first because everything after it needs the Lua state L.
        VMTest::SetUp();
        // Lua gets a plain pointer to the fixture's member and does not own it; lua_setglobal pops
        // the value, which keeps the stack level for the later balance checks.
        tolua_pushusertype(L, &env, "IntegratedEnv");
        lua_setglobal(L, "env");
        scheduleID = env.CreateSchedule(0);
        PushValue(L, ScheduleHandle{&env, scheduleID});
        lua_setglobal(L, "schedule");
        // table.concat takes strings and numbers but raises on nil or a boolean, so callbacks may
        // record just those. Entries are joined by '|': after record('first') and
        // record('second'), logText() gives "first|second" and leaves an empty log.
        Eval(L, "log = {} function record(...) log[#log + 1] = table.concat({...}, ' ') end "
                "function logText() local t = table.concat(log, '|') log = {} return t end");
    }
    void TearDown() override
    {
        // The registered callbacks refer to functions of this Lua state, so the lists are emptied
        // while the state still exists.
        g_input.ClearAllListeners();
        g_audio.ClearAllListeners();
        env.ClearAllSchedules();
        VMTest::TearDown();
    }
    // Reading resets the log: a second call with no firing in between returns "".
    std::string LogText() { return Eval(L, "return logText()"); }

    IntegratedEnv env{false};
    EntityID scheduleID;
};

// One kind of owner: how a script adds and removes, and how the engine fires.
struct Owner {
    const char* name;
    // Pasted after "id = ", so it has to be a single expression; it finds cb as a global.
    const char* add;    // a Lua expression of a callback cb giving the id
    // Reads the global id, and other statements are pasted before and after it in one chunk, so it
    // must stand as a complete statement.
    const char* remove; // a Lua statement removing the id
    // Called several times per owner, so it must leave the input ready to fire again.
    std::function<void(IntegratedEnv&)> fire;
    // Empty for an event without arguments; the expected log line is then the bare name, with no
    // space after it.
    const char* arguments; // what the callback receives, as record writes it
};

// The hot key entry adds with (LeftControl, C) and removes with (C, LeftControl), so its removal
// succeeds only if both orders reach the same listener list.
const Owner kOwners[] = {
    {"Mouse scroll", "Input.mouse:addScrollListener(cb)", "Input.mouse:removeScrollListener(id)",
     [](IntegratedEnv&) { g_input.GetMouse().SetScroll(1.5, -2); }, "1.5 -2"},
    {"KeyTrigger down", "Input.keyboard:getPressDownTrigger(Keys.A):addListener(cb)",
     "Input.keyboard:getPressDownTrigger(Keys.A):removeListener(id)",
     [](IntegratedEnv&) {
         // The press fires the listener; the release lets the next call count as a new press.
         g_input.GetKeyboard().KeyDown(Keys::A);
         g_input.GetKeyboard().KeyUp(Keys::A);
     },
     ""},
    {"KeyTrigger up", "Input.keyboard:getPressUpTrigger(Keys.B):addListener(cb)",
     "Input.keyboard:getPressUpTrigger(Keys.B):removeListener(id)",
     [](IntegratedEnv&) {
         // The up trigger needs a key that is down, so the press has to come first.
         g_input.GetKeyboard().KeyDown(Keys::B);
         g_input.GetKeyboard().KeyUp(Keys::B);
     },
     ""},
    {"HotKeyCombination", "Input.keyboard:getHotKeys(Keys.LeftControl, Keys.C):addListener(cb)",
     "Input.keyboard:getHotKeys(Keys.C, Keys.LeftControl):removeListener(id)",
     [](IntegratedEnv&) {
         // The modifier goes down before C and comes up after it, so the combination is complete
         // when C is pressed and nothing stays held for the next call.
         Keyboard& k = g_input.GetKeyboard();
         k.KeyDown(Keys::LeftControl);
         k.KeyDown(Keys::C);
         k.KeyUp(Keys::C);
         k.KeyUp(Keys::LeftControl);
     },
     ""},
};

} // namespace

TEST_F(LuaListenersVM, EachAdderFeedsItsOwnersListAndEachRemoveTakesTheListenerOut)
{
    for (const Owner& o : kOwners) {
        // cb and id are globals because the add and remove texts run in later chunks too. The name
        // is baked into the callback, so a listener of an earlier owner that fired by mistake
        // would show up under its own name.
        Eval(L, std::string("cb = function(...) record('") + o.name + "', ...) end id = " + o.add);
        EXPECT_EQ(Eval(L, "return tolua.type(id)"), "ListenerID") << o.name;
        o.fire(env);
        // For the first owner this expects "Mouse scroll 1.5 -2": the name, a space, then the
        // event's arguments as record joins them.
        EXPECT_EQ(LogText(), std::string(o.name) + (*o.arguments ? " " : "") + o.arguments) << o.name;
        Eval(L, o.remove);
        o.fire(env);
        EXPECT_EQ(LogText(), "") << o.name;
        // Removing again, or an id made by the class, or one of another list: nothing happens.
        Eval(L, std::string(o.remove) + " id = ListenerID() " + o.remove);
        o.fire(env);
        EXPECT_EQ(LogText(), "") << o.name;
    }
}

// These lists are not fired here, so print serves as a callback that is never run; what is checked
// is the type of the id and that removal accepts it.
TEST_F(LuaListenersVM, AddersOfListsFiredElsewhereReturnIdsThatTheirRemoveFunctionsTake)
{
    const struct {
        const char* add;
        const char* remove;
    } cases[] = {
        {"Audio.addMusicFinishedListener(print)", "Audio.removeMusicFinishedListener(id)"},
        {"schedule:addListener(print)", "schedule:removeListener(id)"},
        {"env:addOnUpdateListener(print)", "env:removeOnUpdateListener(id)"},
        {"env:addOnStartListener(print)", "env:removeOnStartListener(id)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(L, std::string("id = ") + c.add + " return tolua.type(id)"), "ListenerID") << c.add;
        // The removal is written twice in one chunk, so the second one meets an id already taken
        // out and must pass without an error.
        EXPECT_EQ(Eval(L, std::string(c.remove) + " " + c.remove), "") << c.remove;
    }
}

// The callbacks look up first and late as globals when they run, not when they are added; by then
// the assignments are done, so a callback can name its own id or that of a listener added after
// it.
TEST_F(LuaListenersVM, ListenersRunInTheOrderAddedAndARemovalInsideACallbackTakesEffectAtOnce)
{
    // The first removes itself; the second still runs in that dispatch, alone in the next one.
    Eval(L, "first = Input.mouse:addScrollListener(function() record('first') "
            "Input.mouse:removeScrollListener(first) end) "
            "second = Input.mouse:addScrollListener(function() record('second') end)");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "first|second");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "second");
    // Drops the surviving 'second' listener, which would otherwise add its entry to the log of the
    // next part.
    g_input.ClearAllListeners();
    // An earlier callback removing a later one keeps it from running in that dispatch already.
    Eval(L, "Input.mouse:addScrollListener(function() record('early') Input.mouse:removeScrollListener(late) end) "
            "late = Input.mouse:addScrollListener(function() record('late') end)");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "early");
}

TEST_F(LuaListenersVM, AListenerAddedInsideACallbackRunsFromTheNextDispatch)
{
    // The added flag keeps the outer callback from adding one more inner listener on every firing.
    Eval(L, "added = false Input.mouse:addScrollListener(function() record('outer') if not added then added = true "
            "Input.mouse:addScrollListener(function() record('inner') end) end end)");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "outer");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "outer|inner");
}

TEST_F(LuaListenersVM, ATableCallbackPassesItsExtraValuesBeforeTheEventsArguments)
{
    // The first element is the function and the rest go in front of the event's values, so a
    // scroll of (3, 4) calls it with (obj, 'tag', 3, 4).
    Eval(L, "local obj = {name = 'obj'} "
            "Input.mouse:addScrollListener({function(self, tag, x, y) record(self.name, tag, x, y) end, obj, 'tag'})");
    g_input.GetMouse().SetScroll(3, 4);
    EXPECT_EQ(LogText(), "obj tag 3 4");
}

TEST_F(LuaListenersVM, ACollectedListenerIDLeavesItsListenerRegistered)
{
    ObjectPool<EntityID>& pool = LuaObjectPool<EntityID>::ThreadInstance();
    // A full collection first returns the slots of ids that are already garbage, so the count
    // taken next is a steady baseline.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    Eval(L, "Input.mouse:addScrollListener(function() record('still here') end)");
    // The script discards the returned id, yet it holds its pool slot until the collector runs.
    EXPECT_EQ(pool.Count(), before + 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
    // The listener still fires once its id is gone: the id names the registration and does not own
    // it.
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "still here");
}

TEST_F(LuaListenersVM, ListenerIDsMadeByTheClassNameNothingAndAreCollected)
{
    ObjectPool<EntityID>& pool = LuaObjectPool<EntityID>::ThreadInstance();
    for (const char* code : {"ListenerID()", "ListenerID:new_local()", "ListenerID:new()"}) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        const unsigned before = pool.Count();
        Eval(L, std::string("made = ") + code);
        lua_getglobal(L, "made");
        const EntityID* id = static_cast<const EntityID*>(tolua_tousertype(L, -1, nullptr));
        // The pointer stays usable after the pop because the global made still refers to the
        // object.
        lua_pop(L, 1);
        ASSERT_NE(id, nullptr) << code;
        EXPECT_EQ(id->index, 0u) << code;
        EXPECT_EQ(id->version, 0u) << code;
        EXPECT_EQ(pool.Count(), before + 1) << code;
        Eval(L, "made = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(pool.Count(), before) << code << ": the slot went back";
        // Made in a loop, the values go back as the collector runs, so the pool stays small.
        Eval(L, std::string("for i = 1, 20000 do local id = ") + code + " end");
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(pool.Count(), before) << code;
        // Buffers times slots per buffer is the pool's capacity; below 20000 means slots were
        // reused during the loop, not one taken for each pass.
        EXPECT_LT(static_cast<unsigned>(pool.BufferCount()) * ObjectPool<EntityID>::kCount, 20000u) << code;
    }
    for (const char* code : {"ListenerID(1)", "ListenerID:new_local(1)", "ListenerID:new(nil)"})
        EXPECT_EQ(ErrorOf(L, code).substr(0, 25), "error in function 'new'.\n") << code;
}

TEST_F(LuaListenersVM, CallbacksThatAreNotCallableAddNothing)
{
    // The object is argument 1, so a bad callback is reported as argument #2. The last case has a
    // function followed by eight extra values, more than a callback can store.
    const struct {
        const char* code;
        const char* piece;
    } cases[] = {
        {"return Input.mouse:addScrollListener(5)", "error callback.\n     argument #2 is 'number'"},
        {"return Input.mouse:addScrollListener()", "error callback."},
        {"return Input.mouse:addScrollListener({})", "error callback."},
        {"return Input.mouse:addScrollListener({print, 1, 2, 3, 4, 5, 6, 7, 8})", "invalid array<T, N> subscript"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(L, c.code);
        EXPECT_NE(error.find(c.piece), std::string::npos) << c.code << ": " << error;
    }
    // Fires once to show that none of the refused calls left a listener behind.
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(vm.IsStackBalance());
}

// A nil object passes the type check and is refused later, under the name of the C++ function; an
// object of a foreign type is refused by the check itself, under the Lua name.
TEST_F(LuaListenersVM, AddersCheckTheirObject)
{
    const struct {
        const char* code;
        std::string expected;
    } cases[] = {
        {"Mouse.addScrollListener(nil, print)", "invalid 'self' in function 'AddScriptScrollListener'"},
        {"Mouse.addScrollListener(Color(), print)", ArgumentError("addScrollListener", 1, "Color", "Mouse")},
        {"KeyTrigger.addListener(5, print)", ArgumentError("addListener", 1, "number", "KeyTrigger")},
        {"IntegratedEnv.addOnUpdateListener(nil, print)", "invalid 'self' in function 'AddOnUpdateScriptListener'"},
        {"Schedule.addListener(env, print)", ArgumentError("addListener", 1, "IntegratedEnv", "Schedule")},
        {"Input.mouse:removeScrollListener(nil)", ArgumentError("removeScrollListener", 2, "nil", "value")},
        {"Input.mouse:removeScrollListener(Color())", ArgumentError("removeScrollListener", 2, "Color", "const ListenerID")},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(L, c.code), c.expected) << c.code;
}

TEST_F(LuaListenersVM, AnErrorInsideAListenerIsReportedAndTheOthersStillRun)
{
    // The capture has to exist before the firing, since the error goes to the log and does not
    // come back to the caller.
    LuaTest::LogCapture log;
    Eval(L, "Input.mouse:addScrollListener(function() record('before') end) "
            "Input.mouse:addScrollListener(function() error('listener broke') end) "
            "Input.mouse:addScrollListener(function() record('after') end)");
    g_input.GetMouse().SetScroll(0, 0);
    EXPECT_EQ(LogText(), "before|after");
    EXPECT_TRUE(log.Contains("listener broke"));
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST_F(LuaListenersVM, AddersWorkFromCoroutines)
{
    // The coroutine has finished by the time the listener fires, so the callback must be able to
    // run without the thread that registered it. It declares one parameter, so the scroll's second
    // value is dropped and the log reads "co 9".
    Eval(L, "coroutine.wrap(function() id = Input.mouse:addScrollListener(function(x) record('co', x) end) end)()");
    g_input.GetMouse().SetScroll(9, 0);
    EXPECT_EQ(LogText(), "co 9");
    // A refused callback raises on the coroutine and leaves the VM's stack as it was.
    EXPECT_EQ(Eval(L, "local ok = coroutine.resume(coroutine.create(function() "
                      "Input.mouse:addScrollListener(5) end)) return ok"),
              "false");
    EXPECT_TRUE(vm.IsStackBalance());
    // An id obtained on a coroutine is equally good on the main thread.
    EXPECT_EQ(Eval(L, "Input.mouse:removeScrollListener(id)"), "");
}
