// The extension registration: enum tables, NetMode.current, and the modules GlobalHook,
// JsonUtil, Registry and Hotfix, run as real Lua code in started VMs.
#include <string>
#include <thread>

#include "engine/script/bindings/luabindtestsupport.h"
#include "script/luacallback.h"
#include "utils/kvdebugconfig.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using LuaTest::ErrorOf;
using LuaTest::Eval;

// ---- enum tables ----------------------------------------------------------------------------------

TEST(LuaEnumTables, EveryNameIsAPlainNumberFieldOfItsTable)
{
    BindTest::State L;
    // Counts the constants of all the enum tables together, so that a name added to or dropped
    // from any one of them shows up in the total checked at the end.
    int names = 0;
    for (const CatalogueEntry& e : ExtensionCatalogue()) {
        if (e.kind != CatalogueEntry::Kind::Class) continue;
        // An enum table is a class table of its own type, with no constructor.
        luaL_getmetatable(L, e.name);
        // The global goes on top of the metatable, and the two must be the very same table. The
        // raw comparison keeps an __eq metamethod from answering for them.
        lua_getglobal(L, e.name);
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << e.name;
        lua_pop(L, 2);
        for (const Member& row : e.members()->Rows()) {
            if (row.kind != Member::Kind::Constant) continue;
            // rawget goes past __index, so the number must be stored in the table itself and not
            // come from a getter or a base. Lua prints a whole number without decimals, which is
            // why the text of the int can be compared directly.
            EXPECT_EQ(Eval(L, std::string("return rawget(") + e.name + ", '" + row.name + "')"),
                      std::to_string(static_cast<int>(row.constant)))
                << e.name << "." << row.name;
            ++names;
        }
    }
    // One addend for each table, 192 in all; the 160 is Keys, which the next test counts again
    // from Lua. Adding an enum or a value to the bindings means changing this sum.
    EXPECT_EQ(names, 3 + 4 + 6 + 3 + 2 + 3 + 4 + 2 + 2 + 3 + 160);
}

TEST(LuaEnumTables, NamesAndValuesAsScriptsReadThem)
{
    BindTest::State L;
    // Scripts depend on the spelling as it is bound: TBottomop gives 16 while Bottom is just nil,
    // since reading an unknown name raises no error. The count over Keys looks at numbers only,
    // because the table can also hold entries that are not enum values.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return TextAlignment.TBottomop, TextAlignment.Bottom", "16,nil"},
        {"return TextAlignment.Left, TextAlignment.Right, TextAlignment.HCenter, TextAlignment.Top, "
         "TextAlignment.VCenter",
         "1,2,4,8,32"},
        {"return TextEditLineType.SingleLine, TextEditLineType.MultiLineSubmit, TextEditLineType.MultiLineNextLine",
         "0,1,2"},
        {"return NetMode.Client, NetMode.Server, NetMode.Normal", "0,1,2"},
        {"return UISpriteStyle.Slices9, CameraProjection.Orthographic, CanvasDisplayMode.WorldSpace", "3,1,2"},
        {"return SliderDirection.BottomTop, TextVerticalOverflow.Overflow, TextHorizontalOverflow.Wrap", "3,1,0"},
        {"return Keys.None, Keys.A, Keys.Z, Keys.F24, Keys.OemClear, Keys.OemEnlW, Keys.Pause", "0,65,90,135,254,244,19"},
        {"local n = 0 for k, v in pairs(Keys) do if type(v) == 'number' then n = n + 1 end end return n", "160"},
        {"return Keys.Bottom, Keys[1]", "nil,nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // The tables have no constructor, so calling one like a class must raise an error and not make
    // an object.
    EXPECT_EQ(ErrorOf(L, "NetMode()"), "Attempt to call a non-callable object.");
}

TEST(LuaEnumTables, NetModeCurrentTellsTheSideOfTheCallingThread)
{
    // The expected numbers are the NetMode values of the test above: 0 for Client, 1 for Server
    // and 2 for Normal, which is what a thread without a mark reads.
    const struct {
        int mark; // 0 client, 1 server, 2 none
        const char* expected;
    } cases[] = {{0, "0"}, {1, "1"}, {2, "2"}};
    for (const auto& c : cases) {
        std::string seen;
        // Each case gets a new thread, so that no mark is left over from the case before and the
        // test's own thread stays unmarked. The lambda works on locals by reference, which holds
        // because the join comes before they are read or go out of scope.
        std::thread t([&] {
            if (c.mark == 0) IntegratedEnv::SetCurrentClientThread();
            if (c.mark == 1) IntegratedEnv::SetCurrentServerThread();
            BindTest::State L;
            seen = Eval(L, "return NetMode.current, type(NetMode.current)");
        });
        t.join();
        EXPECT_EQ(seen, std::string(c.expected) + ",number") << c.mark;
    }
}

// ---- GlobalHook ---------------------------------------------------------------------------------

using LuaExtensionVM = BindTest::VMTest;

TEST_F(LuaExtensionVM, GlobalHookAddsNamedCallbacksThatNativeCodeCalls)
{
    // IDs are given in the order of the additions, starting at 1, so the four calls must stay in
    // this order for the checks below to hold.
    ASSERT_EQ(Eval(L, "GlobalHook.add('first', function(...) seen = table.concat({...}, ' ') end)"), "");
    ASSERT_EQ(Eval(L, "local obj = {name = 'obj'} "
                      "GlobalHook.add('method', {function(self, a) seen = self.name .. ':' .. a end, obj})"),
              "");
    // A name need not be a string: the number is found again by its text, \"12\", and the nil name
    // of the next call is accepted too and takes an ID of its own.
    ASSERT_EQ(Eval(L, "GlobalHook.add(12, function() end)"), "");
    ASSERT_EQ(Eval(L, "GlobalHook.add(nil, function() end)"), "");
    EXPECT_EQ(vm.GetGlobalHookID(IString("first")), 1u);
    EXPECT_EQ(vm.GetGlobalHookID(IString("method")), 2u);
    EXPECT_EQ(vm.GetGlobalHookID(IString("12")), 3u);
    EXPECT_EQ(vm.GetGlobalHookID(IString("")), 4u);
    // 0 is kept for names that were not added, so it can never be the ID of a hook; the lookup by
    // name then gives a null pointer.
    EXPECT_EQ(vm.GetGlobalHookID(IString("absent")), 0u);
    EXPECT_EQ(vm.GetGlobalHook(IString("absent")), nullptr);

    LuaCallback* hook = vm.GetGlobalHook(IString("first"));
    ASSERT_NE(hook, nullptr);
    // A call is built in a fixed order: begin, push the arguments from left to right, then end
    // with the number pushed and the number of results wanted. Here 7 and 'x' are two arguments
    // and no result, and the hook joins them to '7 x'.
    hook->CallbackBegin();
    hook->Push(7);
    hook->Push(std::string("x"));
    EXPECT_TRUE(hook->CallbackEnd(2, 0));
    EXPECT_EQ(Eval(L, "return seen"), "7 x");
    // The table form calls the function with its extra values first: a method of the object.
    LuaCallback* method = vm.GetGlobalHook(2u);
    ASSERT_NE(method, nullptr);
    // Only the 5 is pushed and counted. The callback itself puts obj in front of it, so the
    // function runs with self = obj and a = 5 and writes 'obj:5'.
    method->CallbackBegin();
    method->Push(5);
    EXPECT_TRUE(method->CallbackEnd(1, 0));
    EXPECT_EQ(Eval(L, "return seen"), "obj:5");
}

TEST_F(LuaExtensionVM, AHookNameCanBeAddedOnceAndKeepsItsFirstID)
{
    Eval(L, "GlobalHook.add('h', function() return 1 end)");
    const std::string duplicate = "Cannot add global hook, the hook name is exist:h";
    // Called directly, and from code that the VM runs (where the engine raises its report).
    EXPECT_EQ(ErrorOf(L, "GlobalHook.add('h', function() return 2 end)"), duplicate);
    // The outcome of the pcall goes into globals because the chunk runs through RunVM, and the
    // next line reads them back from the same state.
    EXPECT_TRUE(RunVM("ok, err = pcall(GlobalHook.add, 'h', function() end)"));
    EXPECT_EQ(Eval(L, "return ok, err"), "false," + duplicate);
    EXPECT_EQ(vm.GetGlobalHookID(IString("h")), 1u);
    LuaCallback* hook = vm.GetGlobalHook(1u);
    ASSERT_NE(hook, nullptr);
    hook->CallbackBegin();
    // One result is asked for and stays on the stack, so it has to be popped after the check. The
    // value 1 shows that the first function still answers; the refused duplicate would have
    // returned 2.
    EXPECT_TRUE(hook->CallbackEnd(0, 1));
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
}

TEST_F(LuaExtensionVM, AHookThatIsNoCallbackIsRefusedAndNotAdded)
{
    const struct {
        const char* code;
        const char* piece;
    } cases[] = {
        {"GlobalHook.add('a', 5)", "error callback."},
        {"GlobalHook.add('a')", "error callback."},
        {"GlobalHook.add('a', {})", "error callback."},
        {"GlobalHook.add('a', {print, 1, 2, 3, 4, 5, 6, 7, 8})", "invalid array<T, N> subscript"},
    };
    // Only a piece of each message is compared. The empty table fails like a missing callback, as
    // it has no function to call, while the last case fails on its size: print and eight values
    // make nine entries.
    for (const auto& c : cases) {
        const std::string error = ErrorOf(L, c.code);
        EXPECT_NE(error.find(c.piece), std::string::npos) << c.code << ": " << error;
    }
    EXPECT_EQ(vm.GetGlobalHookID(IString("a")), 0u);
    // Eight entries are the most a callback holds.
    EXPECT_EQ(Eval(L, "GlobalHook.add('a', {print, 1, 2, 3, 4, 5, 6, 7})"), "");
    // The ID is still 1, so the four refused attempts above used up no number.
    EXPECT_EQ(vm.GetGlobalHookID(IString("a")), 1u);
}

TEST(LuaExtensionNoVM, MembersThatNeedAVirtualMachineRefuseAStateWithoutOne)
{
    BindTest::State L;
    // print is a valid callback, so the error comes from the lookup of the machine for this state
    // and not from a check of the arguments.
    for (const char* code : {"GlobalHook.add('x', print)", "Hotfix.updateNextTick()", "Input.mouse:addScrollListener(print)"})
        EXPECT_EQ(ErrorOf(L, code), "Cannot get key from dictionary.") << code;
}

// ---- JsonUtil ------------------------------------------------------------------------------------

TEST(LuaJsonUtil, ToJsonWritesTheIndentedTextOfALuaValue)
{
    BindTest::State L;
    // Whole numbers within 32 bits are written as integers, so -2147483648 keeps its form, while
    // 3000000000 is above 2147483647 and is written as a real with '.0'. A string that reads as a
    // number loses its quotes, an empty table becomes an array, and functions and engine objects
    // become null.
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"3", "3"},
        {"3.5", "3.5"},
        {"3000000000", "3000000000.0"},
        {"0.1234567", "0.1234567"},
        {"-2147483648", "-2147483648"},
        {"'12'", "12"},
        {"'ab'", "\"ab\""},
        {"'a\"b'", "\"a\\\"b\""},
        {"nil", "null"},
        {"", "null"},
        {"true", "true"},
        {"{}", "[]"},
        {"{10, 20}", "[10, 20]"},
        {"{a = 1}", "{\n  \"a\" : 1\n}"},
        {"{{1}, {b = false}}", "[[1], {\n    \"b\" : false\n  }]"},
        {"print", "null"},
        {"Color(1, 2, 3)", "null"},
    };
    // The value is pasted between the brackets of the call, so the empty entry calls toJson with
    // no argument at all.
    for (const auto& c : cases) EXPECT_EQ(Eval(L, std::string("return JsonUtil.toJson(") + c.value + ")"), c.expected) << c.value;
    // Mixed keys make an object named by the keys' text forms.
    EXPECT_EQ(Eval(L, "local t = JsonUtil.fromJson(JsonUtil.toJson({[1] = 'x', y = 2})) return t['1'], t.y"), "x,2");
    // Member names survive the trip whatever they hold.
    EXPECT_EQ(Eval(L, "local t = JsonUtil.fromJson(JsonUtil.toJson({['q\"\\\\n'] = 1})) return t['q\"\\\\n']"), "1");
    // Control bytes in names and strings, a zero byte among them, are escaped and come back as
    // they were.
    EXPECT_EQ(Eval(L, "local s = 'a\\0\\1\\n\\t\\31b\\127\\8' "
                      "local text = JsonUtil.toJson({[s] = s, list = {s}}) "
                      "for i = 1, #text do local b = text:byte(i) assert(b >= 32 or b == 10, text) end "
                      "local t = JsonUtil.fromJson(text) "
                      "return t[s] == s, t.list[1] == s, #t[s]"),
              "true,true,9");
}

TEST(LuaJsonUtil, ToJsonRefusesCyclicTablesWithALuaError)
{
    BindTest::State L;
    const std::string error = ErrorOf(L, "local t = {} t.self = t return JsonUtil.toJson(t)");
    EXPECT_NE(error.find("PopJson"), std::string::npos) << error;
    // The error leaves from deep inside the nested conversion; nothing pushed on the way down may
    // remain on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
    // The state goes on.
    EXPECT_EQ(Eval(L, "return JsonUtil.toJson({1})"), "[1]");
}

TEST(LuaJsonUtil, FromJsonGivesTheLuaValueOfTheFirstJsonValue)
{
    BindTest::State L;
    // Text that cannot be parsed gives nil and no error, and whatever follows the first value is
    // ignored, so '1 2' gives 1. A null inside an object leaves no key, and inside an array it
    // leaves a hole: the 3 of '[1, null, 3]' stays at index 3.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local t = JsonUtil.fromJson('[1, 2, 3]') return #t, t[1], t[2], t[3]", "3,1,2,3"},
        {"local t = JsonUtil.fromJson('{\"a\": null}') return type(t), next(t)", "table,nil"},
        {"return JsonUtil.fromJson('x')", "nil"},
        {"return JsonUtil.fromJson('')", "nil"},
        {"return JsonUtil.fromJson('1 2')", "1"},
        {"return JsonUtil.fromJson(nil)", "nil"},
        {"return JsonUtil.fromJson()", "nil"},
        // The engine's parser wants a number followed by something: one that ends the text is null.
        {"return JsonUtil.fromJson(12), JsonUtil.fromJson('12 ')", "nil,12"},
        {"return JsonUtil.fromJson('[3000000000, -2147483648, 0.5]')[1]", "3000000000"},
        {"local t = JsonUtil.fromJson('[3000000000, -2147483648, 0.5]') return t[2], t[3]", "-2147483648,0.5"},
        {"local t = JsonUtil.fromJson('{\"a\": {\"b\": [true, \"s\"]}}') return t.a.b[1], t.a.b[2]", "true,s"},
        {"local t = JsonUtil.fromJson('[1, null, 3]') return t[1], t[2], t[3]", "1,nil,3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // Nil, a missing argument and a number are all accepted above; a table is refused with an
    // argument error before any parsing.
    EXPECT_EQ(ErrorOf(L, "JsonUtil.fromJson({})"), ArgumentError("fromJson", 1, "table", "string"));
}

// ---- Registry ------------------------------------------------------------------------------------

class LuaRegistryVM : public BindTest::VMTest {
protected:
    void SetUp() override
    {
        // The base must run first, since it provides the state L used here. Lua gets only a
        // pointer to the fixture's registry and does not own it, so collecting the userdata does
        // not delete the object.
        VMTest::SetUp();
        tolua_pushusertype(L, &registry, "Registry");
        lua_setglobal(L, "registry");
    }
    void TearDown() override
    {
        // The stored values are references into the Lua state, so they are released before the
        // base takes that state down.
        registry.RemoveAll();
        VMTest::TearDown();
    }
    LuaRefRegistryWrapper registry;
};

TEST_F(LuaRegistryVM, ANameKeepsItsFirstValueUntilRemoved)
{
    // The cases share one state and run in order: 't' is added in the fourth and read again by
    // later ones. Adding a taken name changes nothing, so 'k' stays 1 after add('k', 2), and
    // removing an unknown name does no harm. The value of 't' outlives a collection with no other
    // reference to it, so the registry keeps it alive.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"registry:add('k', 1) registry:add('k', 2) return registry:get('k')", "1"},
        {"registry:remove('k') return registry:get('k')", "nil"},
        {"registry:remove('never added') return registry:get('never added')", "nil"},
        {"local t = {v = 5} registry:add('t', t) t = nil collectgarbage() return registry:get('t').v", "5"},
        {"registry:add('n') return registry:get('n')", "nil"},
        {"return Registry.get(registry, 't').v", "5"},
        // From a coroutine, the names are the state's own.
        {"return coroutine.wrap(function() registry:add('co', 'x') return registry:get('co'), registry:get('t').v end)()",
         "x,5"},
        {"registry:remove('co') return registry:get('co')", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
}

TEST_F(LuaRegistryVM, EachStateSeesOnlyItsOwnNames)
{
    LuaVirtualMachine other;
    other.Start();
    lua_State* L2 = other.GetState();
    // Both states hold the same C++ object, so any separation of the names has to come from the
    // registry itself.
    tolua_pushusertype(L2, &registry, "Registry");
    lua_setglobal(L2, "registry");
    Eval(L, "registry:add('shared', 'mine')");
    EXPECT_EQ(Eval(L2, "return registry:get('shared')"), "nil");
    Eval(L2, "registry:add('shared', 'theirs')");
    // The second add was neither refused as a duplicate nor written over the first: 'shared' is
    // 'mine' in one state and 'theirs' in the other.
    EXPECT_EQ(Eval(L, "return registry:get('shared')"), "mine");
    EXPECT_EQ(Eval(L2, "return registry:get('shared')"), "theirs");
    // The other machine ends with this test body, before TearDown runs, so its entries have to be
    // removed here while it still exists.
    registry.RemoveAll(&other);
}

TEST_F(LuaRegistryVM, ArgumentsAreCheckedAndErrorsNameTheModuleFunction)
{
    // Positions count the registry itself as argument 1, so the name is 2, the value is 3 and a
    // surplus argument to add is 4. A number as self fails the type check, but nil passes it and
    // is caught later with a message of its own.
    const struct {
        const char* code;
        std::string expected;
    } cases[] = {
        {"registry:add(nil, 1)", ArgumentError("Registry.add", 2, "nil", "string")},
        {"registry:add('a', 1, 2)", ArgumentError("Registry.add", 4, "number", "[no object]")},
        {"registry:get({})", ArgumentError("Registry.get", 2, "table", "string")},
        {"registry:get('a', 1)", ArgumentError("Registry.get", 3, "number", "[no object]")},
        {"registry:remove()", ArgumentError("Registry.remove", 2, "[no object]", "string")},
        {"Registry.add(5, 'a', 1)", ArgumentError("Registry.add", 1, "number", "Registry")},
        {"Registry.get(nil, 'a')", "invalid 'self' in function 'Get'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(L, c.code), c.expected) << c.code;
}

// ---- Hotfix --------------------------------------------------------------------------------------

TEST_F(LuaExtensionVM, UpdateNextTickLogsAndMarksTheVMOnlyInDevelopmentMode)
{
    // The debug configuration is global to the process, so the mode found here is put back at the
    // end for the tests that follow.
    const bool devMode = g_debugConfig.IsDevMode();
    for (const bool dev : {false, true}) {
        g_debugConfig.SetDevMode(dev);
        // A new capture for each pass, so that the message logged in the first cannot satisfy the
        // check in the second.
        LuaTest::LogCapture log;
        Eval(L, "hotUpdated = false function __do_hot_update() hotUpdated = true end");
        // The request only notes the update and ignores extra arguments; the script's function
        // must not have run yet.
        EXPECT_EQ(Eval(L, "Hotfix.updateNextTick(1, 2) return hotUpdated"), "false");
        EXPECT_TRUE(log.Contains("Ready to hotfix.")) << dev;
        // This is the step that calls __do_hot_update, and only if the machine was marked. The
        // message is logged in both modes, but the flag turns true only in the pass with
        // development mode on.
        vm.CheckHotUpdate();
        EXPECT_EQ(Eval(L, "return hotUpdated"), dev ? "true" : "false") << dev;
    }
    g_debugConfig.SetDevMode(devMode);
}
