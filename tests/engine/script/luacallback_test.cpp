// Lua callbacks: taking the value, the begin/end calling protocol with balanced stacks on every
// path, callback environments per stub index, and script listeners fired through listener sets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "support/kvluatest.h"
#include "utils/kvlisteners.h"

using Kelvane::EntityID;
using Kelvane::IString;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;
using LuaTest::LogCapture;
using KvTest::ThrownText;

namespace {

// Listener environments and the current stub index are static and outlive a test, so both ends of
// a test put them back to empty and 0.
class LuaCallbackTest : public LuaTest::CallbackTest {
protected:
    void SetUp() override
    {
        LuaTest::CallbackTest::SetUp();
        LuaCallback::SetCurrentStubIndex(0);
        LuaCallback::ClearEnv();
    }
    void TearDown() override
    {
        // A test may have added listeners under any index, and those capture locals of a finished
        // test body; one left behind would be called with dangling references.
        for (unsigned i = 0; i < LuaCallback::MAX_STUB_INDEX; ++i) {
            LuaCallback::SetCurrentStubIndex(i);
            LuaCallback::ClearEnv();
        }
        LuaCallback::SetCurrentStubIndex(0);
        LuaTest::CallbackTest::TearDown();
    }
};

TEST_F(LuaCallbackTest, FunctionsAndTablesGiveTheFunctionThenTheExtraValues)
{
    struct Case {
        const char* value;
        unsigned refs;
        const char* call; // what record() saw for the argument "a"
    };
    // Indexes set the order, whatever the order in the constructor, and a nil hole is skipped:
    // true, nil, 'z' leaves record plus two values, 3 references. Eight references, the function
    // and seven values, is the most a callback holds.
    const std::vector<Case> cases = {
        {"record", 1, "a"},
        {"{record, 1, 'x'}", 3, "1,x,a"},
        {"{[1] = record, [2] = 'h', [3] = 'i'}", 3, "h,i,a"},
        {"{[3] = 'c', [2] = 'b', [1] = record}", 3, "b,c,a"},
        {"{record, 1, 2, 3, 4, 5, 6, 7}", 8, "1,2,3,4,5,6,7,a"},
        {"{record, true, nil, 'z'}", 3, "true,z,a"},
    };
    for (const Case& c : cases) {
        auto callback = Callback(c.value);
        EXPECT_TRUE(vm.IsStackBalance()) << c.value << ": the value is taken off the stack";
        EXPECT_EQ(callback->GetRefCount(), c.refs) << c.value;
        callback->CallbackBegin();
        callback->Push("a");
        // The count covers what Push added; the extra values that CallbackBegin supplies are left
        // out. For {record, 1, 'x'} it is 1, although record gets three arguments.
        EXPECT_TRUE(callback->CallbackEnd(1, 0)) << c.value;
        EXPECT_TRUE(vm.IsStackBalance()) << c.value;
        // Calls() gives the calls since it was last read, or the earlier rows would still show
        // here.
        EXPECT_EQ(Calls(), c.call) << c.value;
    }
}

TEST_F(LuaCallbackTest, OtherValuesAndOversizedTablesAreRefusedWithTheStackAsItWas)
{
    struct Case {
        const char* value;
        const char* text;
    };
    // An empty table has no function and is refused like a wrong type. Nine values overrun the
    // limit of eight, and named keys count too: record with a to j makes eleven.
    const std::vector<Case> cases = {
        {"42", "error callback.\n     argument #2 is 'number'; 'function' expected.\n"},
        {"'text'", "error callback.\n     argument #2 is 'string'; 'function' expected.\n"},
        {"nil", "error callback.\n     argument #2 is 'nil'; 'function' expected.\n"},
        {"{}", "error callback.\n     argument #2 is 'table'; 'function' expected.\n"},
        {"{record, 1, 2, 3, 4, 5, 6, 7, 8}", "invalid array<T, N> subscript"},
        {"{record, a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9, j = 10}",
         "invalid array<T, N> subscript"},
    };
    // A table may be refused partway through, so this catches references taken for its first
    // values and not given back.
    const int before = LiveReferences();
    for (const Case& c : cases) {
        vm.RunCode(("return " + std::string(c.value)).c_str());
        EXPECT_EQ(ThrownText([&] { LuaCallback callback(&vm); }), c.text) << c.value;
        EXPECT_TRUE(vm.IsStackBalance(1)) << c.value << ": the value stays";
        lua_pop(L, 1);
    }
    EXPECT_EQ(LiveReferences(), before) << "a refused value takes no reference";
}

TEST_F(LuaCallbackTest, ARefusedCallbackInsideAScriptCallIsALuaErrorOnTheCallingState)
{
    // As every binding does: the value goes to the VM's own state, and a standard exception
    // becomes a Lua error on the calling state (a coroutine, maybe).
    static LuaVirtualMachine* s_vm;
    // A lambda passed as a lua_CFunction cannot capture, hence the static; it is set on each run
    // because vm belongs to one test.
    s_vm = &vm;
    lua_register(L, "takeCallback", [](lua_State* state) -> int {
        try {
            // The constructor reads the VM's own stack, while a coroutine has a stack of its own
            // where the argument lies.
            if (state != s_vm->GetState()) lua_xmove(state, s_vm->GetState(), 1);
            LuaCallback callback(s_vm);
            lua_pushboolean(state, 1);
            return 1;
        } catch (const std::exception& e) {
            lua_pushstring(state, e.what());
        }
        // Raised after the try block, when the exception and the callback are already destroyed,
        // since lua_error does not return and may jump past destructors.
        return lua_error(state);
    });
    vm.RunCode("local ok, e = pcall(takeCallback, 5) local ok2 = takeCallback(print) "
               "local co = coroutine.create(function() return pcall(takeCallback, 'text') end) "
               "local _, cok, ce = coroutine.resume(co) return ok, e, ok2, cok, ce");
    ASSERT_TRUE(vm.IsStackBalance(5));
    EXPECT_FALSE(lua_toboolean(L, -5));
    EXPECT_EQ(std::string(lua_tostring(L, -4)), "error callback.\n     argument #1 is 'number'; 'function' expected.\n");
    EXPECT_TRUE(lua_toboolean(L, -3));
    EXPECT_FALSE(lua_toboolean(L, -2)) << "refused on a coroutine too";
    const std::string onCoroutine = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
    // The index is left out here: the value was moved onto the VM's stack in the middle of
    // coroutine.resume, so its position depends on that frame. rfind with position 0 tests for a
    // prefix.
    EXPECT_EQ(onCoroutine.rfind("error callback.\n     argument #", 0), 0u) << onCoroutine;
    EXPECT_NE(onCoroutine.find("is 'string'; 'function' expected."), std::string::npos) << onCoroutine;
    lua_pop(L, 5);
}

TEST_F(LuaCallbackTest, ResultsAreAdjustedToTheAskedCount)
{
    struct Case {
        const char* function;
        unsigned results;
        std::vector<std::string> expected; // tostring of each result, bottom first
    };
    const std::vector<Case> cases = {
        {"function() end", 1, {"nil"}},
        {"function() return 1, 2, 3 end", 2, {"1", "2"}},
        {"function() return 'x' end", 3, {"x", "nil", "nil"}},
        {"function() return 'x' end", 0, {}},
    };
    for (const Case& c : cases) {
        auto callback = Callback(c.function);
        callback->CallbackBegin();
        EXPECT_TRUE(callback->CallbackEnd(0, c.results));
        ASSERT_TRUE(vm.IsStackBalance(static_cast<int>(c.results))) << c.function;
        for (unsigned i = 0; i < c.results; ++i) {
            lua_getglobal(L, "tostring");
            // With tostring on top, result i of n lies at -1 - n + i: for two results, -3 and then
            // -2. Popping the text each time keeps this true for the next i.
            lua_pushvalue(L, -1 - static_cast<int>(c.results) + static_cast<int>(i));
            lua_call(L, 1, 1);
            EXPECT_EQ(std::string(lua_tostring(L, -1)), c.expected[i]) << c.function << " #" << i;
            lua_pop(L, 1);
        }
        lua_pop(L, static_cast<int>(c.results));
    }
}

TEST_F(LuaCallbackTest, PushSendsNativeValuesOfEachKind)
{
    auto callback = Callback("record");
    callback->CallbackBegin();
    callback->Push(1.5);
    callback->Push(7u);
    callback->Push(-3);
    callback->Push(true);
    callback->Push(std::string("std"));
    callback->Push(IString("istring"));
    // A const char* converts to bool more readily than to a string class, so without a fitting
    // overload this would arrive as true. The null one below must become nil and still count among
    // the nine arguments.
    callback->Push("literal");
    callback->Push(static_cast<const char*>(nullptr));
    callback->Push(nullptr);
    callback->CallbackEnd(9, 0);
    EXPECT_EQ(Calls(), "1.5,7,-3,true,std,istring,literal,nil,nil");
}

TEST_F(LuaCallbackTest, AnErrorInTheFunctionIsLoggedAndTheStackStaysBalanced)
{
    // The table's second value arrives as self, so the pushed "!" makes the message 'bad obj!'.
    auto callback = Callback("{function(self, x) error('bad ' .. self .. x) end, 'obj'}");
    int ends = 0;
    LuaCallback::SetCallbackEndListener([&](LuaCallback&) { ++ends; });
    lua_pushstring(L, "below"); // something of the caller's own under the call
    // Counts "below" as part of the base, so the later balance check sees the two results alone;
    // set back to 1 once it is popped.
    vm.SetCurrentBaseStackCount(2);
    LogCapture log;
    callback->CallbackBegin();
    callback->Push("!");
    // Two results were asked for, so two nils are left even on failure and the caller can pop the
    // same number either way.
    EXPECT_FALSE(callback->CallbackEnd(1, 2));
    EXPECT_EQ(vm.GetCurrentBaseStackCount(), 2);
    ASSERT_TRUE(vm.IsStackBalance(2)) << "the results are nils";
    EXPECT_TRUE(lua_isnil(L, -1) && lua_isnil(L, -2));
    lua_pop(L, 2);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "below");
    lua_pop(L, 1);
    vm.SetCurrentBaseStackCount(1);
    EXPECT_EQ(ends, 1) << "end listeners pair with the begin listeners even after an error";
    EXPECT_TRUE(log.Contains("bad obj!")) << log.Text();
    EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
}

TEST_F(LuaCallbackTest, ListenersRunInOrderAroundEveryCallOfTheirStubIndex)
{
    std::vector<std::string> events;
    // Each event is the listener's name and the callback's reference count, so "create:2" also
    // shows that the references exist by the time the create listener runs.
    auto add = [&](const char* name) {
        return [&events, name](LuaCallback& cb) {
            events.push_back(std::string(name) + ":" + std::to_string(cb.GetRefCount()));
        };
    };
    LuaCallback::SetCallbackOnCreateListener(add("create"));
    LuaCallback::SetCallbackBeginListener(add("begin1"));
    LuaCallback::SetCallbackBeginListener(add("begin2"));
    LuaCallback::SetCallbackEndListener(add("end"));
    LuaCallback::SetCallbackOnReleaseListener([&](LuaCallback&) { events.push_back("release"); });
    // Listeners go to the environment of the index current when they are added; the index goes
    // back to 0 before any callback is made.
    LuaCallback::SetCurrentStubIndex(1);
    LuaCallback::SetCallbackBeginListener(add("server-begin"));
    LuaCallback::SetCurrentStubIndex(0);
    {
        auto callback = Callback("{record, 'x'}");
        callback->CallbackBegin();
        callback->CallbackEnd(0, 0);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"create:2", "begin1:2", "begin2:2", "end:2", "release"}));

    events.clear();
    LuaCallback::SetCurrentStubIndex(1);
    {
        auto callback = Callback("record");
        callback->CallbackBegin();
        callback->CallbackEnd(0, 0);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"server-begin:1"})) << "stub 0's listeners do not run under stub 1";

    events.clear();
    LuaCallback::SetCurrentStubIndex(0);
    LuaCallback::ClearEnv();
    {
        auto callback = Callback("record");
        callback->CallbackBegin();
        callback->CallbackEnd(0, 0);
    }
    EXPECT_TRUE(events.empty()) << "after ClearEnv no listener runs until new ones are added";
    LuaCallback::SetCurrentStubIndex(1);
    {
        auto callback = Callback("record");
        callback->CallbackBegin();
        callback->CallbackEnd(0, 0);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"server-begin:1"})) << "clearing stub 0 leaves stub 1's listeners";
    LuaCallback::ClearEnv();
    LuaCallback::SetCurrentStubIndex(0);
    events.clear();
    LuaCallback::SetCallbackBeginListener(add("new"));
    auto callback = Callback("record");
    callback->CallbackBegin();
    callback->CallbackEnd(0, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"new:1"}));
    // Five calls were recorded: the first with 'x' and four without arguments, which leaves four
    // bars with nothing after them.
    EXPECT_EQ(Calls(), "x||||");
}

TEST_F(LuaCallbackTest, UserDataBelongsToTheListeners)
{
    int tag = 0;
    // Gives the callback a pointer at creation that the begin listener must find again, which lets
    // listeners keep data per callback.
    LuaCallback::SetCallbackOnCreateListener([&](LuaCallback& cb) { cb.userData = &tag; });
    void* seen = nullptr;
    LuaCallback::SetCallbackBeginListener([&](LuaCallback& cb) { seen = cb.userData; });
    auto callback = Callback("record");
    callback->CallbackBegin();
    callback->CallbackEnd(0, 0);
    EXPECT_EQ(seen, &tag);
}

TEST_F(LuaCallbackTest, AnEmptyListenerFailsWithBadFunctionCall)
{
    // An empty function is accepted here and fails at the call. No CallbackEnd follows the throw,
    // so CallbackBegin itself must leave the stack balanced.
    LuaCallback::SetCallbackBeginListener(std::function<void(LuaCallback&)>());
    auto callback = Callback("record");
    EXPECT_THROW(callback->CallbackBegin(), std::bad_function_call);
    EXPECT_TRUE(vm.IsStackBalance()) << "nothing was pushed";
}

TEST_F(LuaCallbackTest, ReferencesAreReleasedOnceAndNeverIntoAnotherState)
{
    const int before = LiveReferences();
    auto callback = Callback("{record, 'a', 'b'}");
    EXPECT_EQ(LiveReferences(), before + 3);
    {
        LuaCallback copy(*callback); // a copy owns references of its own
        EXPECT_EQ(LiveReferences(), before + 6);
        // Three of the six references go; the copy's three still work because they are not shared
        // with the original.
        callback.reset();
        EXPECT_EQ(LiveReferences(), before + 3);
        copy.CallbackBegin();
        copy.CallbackEnd(0, 0);
        EXPECT_EQ(Calls(), "a,b");
    }
    EXPECT_EQ(LiveReferences(), before);

    // A callback that outlives its VM's state releases nothing, not even into a new state.
    auto stale = Callback("{record, 'old1', 'old2'}");
    vm.Shutdown();
    vm.Start();
    L = vm.GetState();
    std::vector<int> refs;
    // Four new references, one more than the stale callback holds, make it likely that old
    // reference numbers are in use again; releasing them would then free a fresh value.
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, ("fresh" + std::to_string(i)).c_str());
        refs.push_back(vm.GetRef());
    }
    stale.reset();
    for (int i = 0; i < 4; ++i) {
        vm.PushRef(refs[static_cast<size_t>(i)]);
        EXPECT_EQ(std::string(lua_tostring(L, -1)), "fresh" + std::to_string(i)) << "the new state was not touched";
        lua_pop(L, 1);
    }
}

TEST_F(LuaCallbackTest, CallingACallbackOfAStoppedVMIsAnError)
{
    auto callback = Callback("record");
    vm.Shutdown();
    EXPECT_EQ(ThrownText([&] { callback->CallbackBegin(); }), "Lua VM is not started at LuaCallback::CallbackBegin.");
    vm.Start();
    L = vm.GetState();
    EXPECT_EQ(ThrownText([&] { callback->CallbackBegin(); }), "Lua VM is not started at LuaCallback::CallbackBegin.")
        << "a restarted VM is another state";
    EXPECT_TRUE(vm.IsStackBalance());
}

TEST(LuaCallbackStub, TheStubIndexMustBeBelowFour)
{
    EXPECT_DEATH(LuaCallback::SetCurrentStubIndex(4), "index < MAX_STUB_INDEX");
    LuaCallback::SetCurrentStubIndex(3);
    EXPECT_EQ(LuaCallback::GetCurrentStubIndex(), 3u);
    // No fixture resets the index for this test, so it is put back by hand.
    LuaCallback::SetCurrentStubIndex(0);
}

// ---- script listeners fired through listener sets ----

using ScriptedSet = Kelvane::CommonListeners<std::function<void(double, const std::string&)>>;

TEST_F(LuaCallbackTest, ListenerSetsCallScriptListenersInOrderWithTheirArguments)
{
    ScriptedSet set;
    std::vector<std::string> native;
    set.AddNativeListener([&](double x, const std::string& s) { native.push_back(std::to_string(x) + s); });
    set.AddScriptListener(Callback("{record, 'first'}"));
    set.AddScriptListener(Callback("record"));
    set.Fire(2.5, std::string("go"));
    EXPECT_EQ(native.size(), 1u);
    EXPECT_EQ(Calls(), "first,2.5,go|2.5,go");
}

TEST_F(LuaCallbackTest, AScriptErrorInOneListenerLeavesTheOthersRunning)
{
    ScriptedSet set;
    set.AddScriptListener(Callback("{record, 'one'}"));
    set.AddScriptListener(Callback("function() error('listener two failed') end"));
    set.AddScriptListener(Callback("{record, 'three'}"));
    LogCapture log;
    set.Fire(1.0, std::string("e"));
    EXPECT_EQ(Calls(), "one,1,e|three,1,e");
    EXPECT_TRUE(log.Contains("listener two failed")) << log.Text();
    EXPECT_TRUE(log.Contains("stack traceback")) << log.Text();
    // A second firing shows that the error did not leave the set stuck in the middle of the first.
    set.Fire(2.0, std::string("again"));
    EXPECT_EQ(Calls(), "one,2,again|three,2,again") << "the game goes on";
}

TEST_F(LuaCallbackTest, ListenersRemovedOrAddedDuringAFiringFollowTheDeferredRules)
{
    // Natives registered with Lua cannot capture, so they reach the set and the ids through
    // statics; s_set points to a local and holds for this test alone.
    static ScriptedSet* s_set;
    static EntityID s_first, s_third;
    ScriptedSet set;
    s_set = &set;
    lua_register(L, "removeFirst", [](lua_State*) -> int {
        s_set->RemoveScriptListener(s_first);
        return 0;
    });
    lua_register(L, "removeThird", [](lua_State*) -> int {
        s_set->RemoveScriptListener(s_third);
        return 0;
    });
    lua_register(L, "addLate", [](lua_State* state) -> int {
        lua_getglobal(state, "late");
        // The constructor takes the function pushed by lua_getglobal off the stack, and the shared
        // pointer hands the callback to the set.
        s_set->AddScriptListener(std::make_shared<LuaCallback>(LuaVirtualMachine::GetVirtualMachine(state)));
        return 0;
    });
    vm.RunCode("function late() record('late') end");
    s_first = set.AddScriptListener(Callback("function() record('first') removeFirst() addLate() end"));
    set.AddScriptListener(Callback("function() record('second') removeThird() end"));
    s_third = set.AddScriptListener(Callback("function() record('third') end"));
    set.Fire(0.0, std::string());
    EXPECT_EQ(Calls(), "first|second") << "the third was removed before its turn; the late one waits";
    // Second asks again to remove the third, which is already gone, and that changes nothing;
    // late, added during the first firing, now has its turn after it.
    set.Fire(0.0, std::string());
    EXPECT_EQ(Calls(), "second|late");
}

TEST_F(LuaCallbackTest, RemovingUnknownStaleOrZeroListenerIdsIsHarmless)
{
    ScriptedSet set;
    const EntityID live = set.AddScriptListener(Callback("{record, 'live'}"));
    const EntityID gone = set.AddScriptListener(Callback("{record, 'gone'}"));
    EXPECT_TRUE(set.RemoveScriptListener(gone));
    set.Fire(0.0, std::string());
    // A default id, one already removed, a far-off index, and the live index with another version:
    // the last shows that the version must match too, or the live listener would be removed.
    const std::vector<EntityID> harmless = {EntityID(), gone, EntityID(9999, 3), EntityID(live.index, live.version + 7)};
    for (const EntityID& id : harmless) EXPECT_FALSE(set.RemoveScriptListener(id)) << id.index << "/" << id.version;
    EXPECT_FALSE(set.RemoveScriptListener(gone)) << "twice";
    set.Fire(0.0, std::string());
    EXPECT_EQ(Calls(), "live,0,|live,0,");
}

TEST_F(LuaCallbackTest, ClearingASetReleasesItsScriptCallbacks)
{
    const int before = LiveReferences();
    ScriptedSet set;
    set.AddScriptListener(Callback("{record, 'a'}"));
    set.AddScriptListener(Callback("record"));
    EXPECT_EQ(LiveReferences(), before + 3);
    // The set holds the last owners of these callbacks, as the test kept none, so dropping them
    // releases the references.
    set.Clear();
    EXPECT_EQ(LiveReferences(), before);
    set.Fire(0.0, std::string());
    EXPECT_EQ(Calls(), "");
}

} // namespace
