// Conversions between Json values and Lua values, both ways, with real Lua tables.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "script/luajson.h"
#include "support/kvluatest.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using Kelvane::Json;

namespace Kelvane {
// Failures show the JSON text.
void PrintTo(const Json& value, std::ostream* out)
{
    *out << value.Dump();
}
} // namespace Kelvane

namespace {

class LuaJsonTest : public LuaTest::VMTest {
protected:
    // RunCode leaves the value of the expression on the stack, and PopJson converts and removes
    // it.
    Json FromLua(const std::string& expression)
    {
        vm.RunCode(("return " + expression).c_str());
        return vm.PopJson();
    }
};

struct ToJsonCase {
    const char* lua;
    const char* json; // the expected value, parsed
};

TEST_F(LuaJsonTest, LuaValuesBecomeJson)
{
    // A table becomes an array when its keys are all whole numbers from 0 up, even written as
    // strings: '007' counts as 7. One other name, a negative or a fractional key makes it an
    // object with every number key turned into text. Boolean and table keys are dropped, so {[{}]
    // = 1} ends as an empty object while {} is an empty array. Strings that Lua reads as numbers
    // become numbers, as ' 0x10 ' becomes 16.
    const std::vector<ToJsonCase> cases = {
        {"{10, 20, 30}", "[10, 20, 30]"},
        {"{}", "[]"},
        {"{a = 1}", "{\"a\": 1}"},
        {"{[1] = 'x', b = 2}", "{\"1\": \"x\", \"b\": 2}"},
        {"{[-1] = 5}", "{\"-1\": 5}"},
        {"{[1.5] = 'half'}", "{\"1.5\": \"half\"}"},
        {"{['007'] = 'bond'}", "[\"bond\"]"},
        {"3", "3 "},
        {"3.5", "3.5 "},
        {"'42'", "42 "},
        {"' 0x10 '", "16 "},
        {"'4x'", "\"4x\""},
        {"''", "\"\""},
        {"true", "true"},
        {"false", "false"},
        {"nil", "null"},
        {"print", "null"},
        {"coroutine.create(print)", "null"},
        {"-0", "0 "},
        {"2147483647", "2147483647 "},
        {"-2147483648", "-2147483648 "},
        {"{a = {b = {c = {1, {d = true}}}}}", "{\"a\": {\"b\": {\"c\": [1, {\"d\": true}]}}}"},
        {"{a = print, b = 1}", "{\"a\": null, \"b\": 1}"},
        {"{[true] = 1, x = 2}", "{\"x\": 2}"},
        {"{[{}] = 1}", "{}"},
    };
    for (const ToJsonCase& c : cases) {
        const Json got = FromLua(c.lua);
        EXPECT_EQ(got, Json::Load(c.json)) << c.lua << " gave " << got.Dump();
        // Checked per case, so a value left behind is reported with the expression that caused it.
        EXPECT_TRUE(vm.IsStackBalance()) << c.lua;
    }
}

TEST_F(LuaJsonTest, NumbersAreIntegralOnlyWhenTheyFitAnInt)
{
    struct Case {
        const char* lua;
        bool integral;
        double value;
    };
    // The limits are those of a 32-bit int: 2147483647 still fits, 2147483648 and -2147483649 are
    // one step outside and stay doubles. Infinity and NaN are numbers too, but not integral.
    const std::vector<Case> cases = {
        {"3", true, 3},           {"3.5", false, 3.5},         {"3000000000", false, 3000000000.0},
        {"2147483648", false, 2147483648.0}, {"-2147483649", false, -2147483649.0}, {"'42'", true, 42},
        {"1e300 * 1e300", false, 0}, {"0/0", false, 0},
    };
    for (const Case& c : cases) {
        const Json got = FromLua(c.lua);
        EXPECT_EQ(got.IsIntegral(), c.integral) << c.lua;
        EXPECT_TRUE(got.IsNumber()) << c.lua;
        // A value of 0 marks the infinity and NaN rows, where only the kind is checked; NaN would
        // not even equal itself.
        if (c.value != 0) {
            EXPECT_EQ(got.ToDouble(), c.value) << c.lua;
        }
    }
}

TEST_F(LuaJsonTest, ArrayElementsComeOutInKeyOrderWhateverTheTableLayout)
{
    // Keys are compared as numbers: '10' follows 9, though as text it would come first. Gaps close
    // up, so keys 2, 10 and 100 give three elements, and key 0 comes before key 1. The table
    // filled from 20 down matters because pairs promises no order.
    const std::vector<ToJsonCase> cases = {
        {"{[3] = 'c', [1] = 'a', [2] = 'b'}", "[\"a\", \"b\", \"c\"]"},
        {"(function() local t = {} for i = 20, 1, -1 do t[i] = i end return t end)()",
         "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]"},
        {"{[10] = 'ten', [2] = 'two', [100] = 'hundred'}", "[\"two\", \"ten\", \"hundred\"]"},
        {"{['10'] = 'ten', [9] = 'nine'}", "[\"nine\", \"ten\"]"},
        {"{[0] = 'zero', 'one'}", "[\"zero\", \"one\"]"},
    };
    for (const ToJsonCase& c : cases) EXPECT_EQ(FromLua(c.lua), Json::Load(c.json)) << c.lua;
}

TEST_F(LuaJsonTest, CyclicAndTooDeepTablesAreRefusedAndTheValueIsStillRemoved)
{
    struct Case {
        const char* lua;
        const char* text;
    };
    // The cycles close at the table itself, through a second table and two members down. The last
    // table has no cycle but 600 levels below the outermost one, which is past the limit of 512.
    const std::vector<Case> cases = {
        {"(function() local t = {} t.self = t return t end)()", "PopJson error! The table is cyclic."},
        {"(function() local a, b = {}, {} a[1] = b b[1] = a return a end)()", "PopJson error! The table is cyclic."},
        {"(function() local t = {} t.x = {y = {z = t}} return t end)()", "PopJson error! The table is cyclic."},
        {"(function() local t = {} local c = t for i = 1, 600 do c.n = {} c = c.n end return t end)()",
         "PopJson error! The table is nested deeper than 512 levels."},
    };
    for (const Case& c : cases) {
        // Run outside the checked call, so that the text compared below can only come from
        // PopJson.
        vm.RunCode((std::string("return ") + c.lua).c_str());
        EXPECT_EQ(KvTest::ThrownText([&] { vm.PopJson(); }), c.text) << c.lua;
        EXPECT_TRUE(vm.IsStackBalance()) << c.lua;
    }
    // A table reached twice without a cycle is converted twice.
    EXPECT_EQ(FromLua("(function() local s = {1} return {a = s, b = s} end)()"), Json::Load("{\"a\": [1], \"b\": [1]}"));
}

TEST(LuaJsonBareState, PopJsonOfAnEmptyStackIsAnError)
{
    // A plain state without a VM around it, passed to the free function; here the stack can really
    // be empty.
    lua_State* bare = luaL_newstate();
    EXPECT_EQ(KvTest::ThrownText([&] { Kelvane::PopJson(bare); }), "PopJson error! There is no value to convert.");
    // Nothing may be popped when there was nothing to convert.
    EXPECT_EQ(lua_gettop(bare), 0);
    lua_close(bare);
}

TEST_F(LuaJsonTest, MemberNamesSurviveADumpAndAParse)
{
    // The text is unescaped twice, by C++ and then by Lua: the four backslashes reach Lua as two
    // and end as one in the name, and \\n becomes a line break.
    const Json got = FromLua("{['say \"hi\"\\n'] = 1, ['back\\\\slash'] = true, plain = 'v'}");
    // Asserted before the round trip, since a name mangled on the way from Lua would still survive
    // a dump and a parse.
    ASSERT_TRUE(got.HasKey("say \"hi\"\n"));
    ASSERT_TRUE(got.HasKey("back\\slash"));
    const std::string text = got.Dump();
    EXPECT_EQ(Json::Load(text), got) << text;
}

TEST_F(LuaJsonTest, JsonValuesBecomeLuaValues)
{
    struct Case {
        const char* json;
        const char* check; // Lua code over v that must be true
    };
    // A null member leaves no field, and array elements are numbered from 1. A member named "1"
    // keeps its string key, so v[1] stays nil.
    const std::vector<Case> cases = {
        {"null", "v == nil"},
        {"{\"a\": 1, \"b\": \"x\"}", "v.a == 1 and v.b == 'x'"},
        {"{\"n\": null}", "next(v) == nil"},
        {"[1, \"a\", null]", "v[1] == 1 and v[2] == 'a' and v[3] == nil"},
        {"[]", "type(v) == 'table' and next(v) == nil"},
        {"[[1, 2], {\"k\": [true]}]", "v[1][2] == 2 and v[2].k[1] == true"},
        {"3.25 ", "v == 3.25"},
        {"-7 ", "v == -7"},
        {"false", "v == false"},
        {"\"\"", "v == ''"},
        {"{\"1\": \"one\"}", "v['1'] == 'one' and v[1] == nil"},
    };
    for (const Case& c : cases) {
        vm.PushJson(Json::Load(c.json));
        // Takes the value off the stack as well, so the loop leaves nothing behind.
        lua_setglobal(L, "v");
        EXPECT_EQ(Eval(c.check), "true") << c.json;
    }
    // The length is given because a std::string made from the bare literal would end at the zero
    // byte, after "ab".
    Json withZero(std::string("ab\0cd", 5));
    vm.PushJson(withZero);
    size_t length = 0;
    // The length has to be asked for here too; read as a C string the text would be "ab" even when
    // all five bytes arrived.
    const char* text = lua_tolstring(L, -1, &length);
    EXPECT_EQ(std::string(text, length), std::string("ab\0cd", 5)) << "a string reaches Lua whole, its zero byte kept";
    lua_pop(L, 1);
}

TEST_F(LuaJsonTest, RoundTripsKeepStringsNumbersBooleansAndNesting)
{
    // Only values that can come back unchanged are used. An empty object would return as an empty
    // array, a null member would vanish, and a string such as "42" would return as a number.
    const char* documents[] = {
        "{\"name\": \"stone\", \"hardness\": 1.5, \"solid\": true, \"drops\": [\"a\", \"b\"], \"tags\": {\"x\": 1}}",
        "[[], {\"e\": []}, [1, [2, [3]]]]",
        "[\"\\\"quoted\\\"\", \"back\\\\slash\"]",
    };
    for (const char* text : documents) {
        const Json original = Json::Load(text);
        vm.PushJson(original);
        EXPECT_EQ(vm.PopJson(), original) << text;
    }
}

TEST_F(LuaJsonTest, TooDeepJsonIsRefusedBeforeAnythingIsPushed)
{
    Json deep;
    Json* at = &deep;
    // Each step creates the member "n" and moves into it, so the loop nests 520 objects, 8 more
    // than the limit, with the number 1 innermost.
    for (int i = 0; i < 520; ++i) at = &(*at)["n"];
    *at = Json(1);
    EXPECT_EQ(KvTest::ThrownText([&] { vm.PushJson(deep); }), "PushJson error! The value is nested deeper than 512 levels.");
    // A refusal part way down would show here if it left its tables on the stack.
    EXPECT_TRUE(vm.IsStackBalance());
}

// A flat value reaches Lua as its decoded tree does, and the reader stands past it: each
// document is stored between two other values.
TEST_F(LuaJsonTest, FlatValuesBecomeTheLuaValuesTheirTreesBecome)
{
    const char* documents[] = {
        "null", "3.25", "-7", "true", "\"text\"", "[]", "{}", "[1, \"a\", null, [2, {}]]",
        "{\"a\": 1, \"b\": {\"c\": [true, null]}, \"n\": null, \"1\": \"one\"}",
    };
    for (const char* text : documents) {
        const Json value = Json::Load(text);
        Kelvane::FlatJson doc;
        // The document reads [1, value, 2]; the numbers on both sides show where reading starts
        // and ends.
        doc.EncodeArrayHead(3);
        doc.EncodeInt(1);
        doc.Encode(value);
        doc.EncodeInt(2);
        doc.BeginReading();
        ASSERT_EQ(doc.ReadArrayHead(0), 3u);
        // Moves the reader past the first number, so the push below starts in the middle of the
        // document.
        EXPECT_EQ(doc.ReadValue(1), Json(1));
        Kelvane::PushFlatJson(L, doc, 1);
        const Json viaFlat = vm.PopJson();
        // The tree takes the same way through Lua before the comparison. Comparing with value
        // itself would fail for {}, which comes back as [], and for the null member, which is
        // lost.
        vm.PushJson(value);
        EXPECT_EQ(viaFlat, vm.PopJson()) << text;
        // This gives 2 only if the push consumed exactly the records of its value, neither fewer
        // nor more.
        EXPECT_EQ(doc.ReadValue(1), Json(2)) << "read past the value: " << text;
        EXPECT_TRUE(vm.IsStackBalance()) << text;
    }

    // Repeated members, which only a piecewise writer makes: the last one counts, a null one
    // leaves no field.
    Kelvane::FlatJson repeated;
    // The head counts written members, not distinct names: two for a and two for b.
    repeated.EncodeObjectHead(4);
    repeated.EncodeKey("a");
    repeated.EncodeInt(1);
    repeated.EncodeKey("a");
    repeated.EncodeInt(2);
    repeated.EncodeKey("b");
    repeated.EncodeInt(3);
    repeated.EncodeKey("b");
    repeated.EncodeNull();
    repeated.BeginReading();
    Kelvane::PushFlatJson(L, repeated, 0);
    lua_setglobal(L, "v");
    // The second a replaces 1 by 2. The null for b has to remove the 3 set before it; merely
    // skipping nulls would leave "2,3".
    EXPECT_EQ(Eval("tostring(v.a) .. ',' .. tostring(v.b)"), "2,nil");
}

// A document that turns out damaged part way through a value throws what the reader throws, and
// the tables pushed until then are taken off again.
TEST_F(LuaJsonTest, ADamagedFlatValueThrowsAndLeavesTheStackAsItWas)
{
    Kelvane::FlatJson doc;
    // The head promises two elements. The first, [1], is sound, so the reader meets the bad byte
    // only after tables have been pushed.
    doc.EncodeArrayHead(2);
    doc.EncodeArrayHead(1);
    doc.EncodeInt(1);
    doc.Structure().Write(static_cast<uint8_t>(0xEE)); // no type byte
    doc.BeginReading();
    // Taken before the push, as the level to which the failed call must return.
    const int top = lua_gettop(L);
    const std::string thrown = KvTest::ThrownText([&] { Kelvane::PushFlatJson(L, doc, 0); });
    // Only the fact that something was thrown is checked, since the wording is the reader's.
    EXPECT_FALSE(thrown.empty());
    EXPECT_EQ(lua_gettop(L), top);
}

// A Lua value written flat holds the very records its Json encodes to. Plain tables, keyed by
// strings alone or by whole numbers from 0 up alone, are written so; the rest is left to the Json
// converter (false), whose rules and errors settle them, and the value stays on the stack.
TEST_F(LuaJsonTest, LuaValuesWrittenFlatHoldTheRecordsOfTheirJson)
{
    struct Case {
        const char* lua;
        bool direct; // written without the Json converter
    };
    // 2147483647 is the highest key written directly; 2^31 is one past it. As a plain value 2^40
    // is no problem. A function inside a table is written as null, but one standing alone is left
    // to the converter. One unsuitable key refuses the whole value, even in a nested table.
    const std::vector<Case> cases = {
        {"{10, 20, 30}", true},
        {"{}", true},
        {"{a = 1, b = {c = {1, {d = true}}}, s = 'x', n = '12', f = 2.5}", true},
        {"{[0] = 'zero', [1] = 'one', [3] = 'three'}", true},
        {"{[2147483647] = 1, [5] = 2}", true},
        {"{a = print, b = coroutine.create(print)}", true},
        {"3", true},
        {"' 0x10 '", true},
        {"'4x'", true},
        {"true", true},
        {"2^40", true},
        {"{[1] = 'x', b = 2}", false},
        {"{[1] = 'x', ['1'] = 'y'}", false},
        {"{['007'] = 'bond'}", false},
        {"{[-1] = 5}", false},
        {"{[1.5] = 'half'}", false},
        {"{[2^31] = 1}", false},
        {"{[true] = 1, x = 2}", false},
        {"{[{}] = 1}", false},
        {"{a = {[true] = 1}}", false},
        {"print", false},
        {"nil", false},
        {"(function() local t = {} t.me = t return t end)()", false},
    };
    for (const Case& c : cases) {
        vm.RunCode((std::string("return ") + c.lua).c_str());
        // Measured with the value already on the stack, so an equal top afterwards means that it
        // was neither removed nor added to.
        const int top = lua_gettop(L);
        Kelvane::FlatJson flat;
        const bool direct = Kelvane::WriteFlatJson(L, -1, flat);
        EXPECT_EQ(lua_gettop(L), top) << c.lua;
        EXPECT_EQ(direct, c.direct) << c.lua;
        // The value is still there for the converter (which refuses only the cyclic table).
        std::string error;
        // Runs for both outcomes, since PopJson also takes the value off the stack, even when it
        // refuses it.
        try {
            vm.PopJson();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Both sides are true for a case that converts and false for the cyclic one, recognised by
        // "t.me" in its text; so an unexpected error and a missing one both fail.
        EXPECT_EQ(error.empty(), std::string(c.lua).find("t.me") == std::string::npos) << c.lua << ": " << error;
        if (!direct) continue;
        // The value was consumed above, so the expression runs again to make a fresh one for the
        // tree.
        vm.RunCode((std::string("return ") + c.lua).c_str());
        Kelvane::FlatJson tree;
        tree.Encode(vm.PopJson());
        // Compared byte for byte, which also demands the same order of members. The counts are
        // passed because the records may contain zero bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat.Structure().Data()), flat.Structure().Count()),
                  std::string(reinterpret_cast<const char*>(tree.Structure().Data()), tree.Structure().Count()))
            << c.lua;
        // The second buffer is compared on its own, so a failure tells which of the two differs.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat.Data().Data()), flat.Data().Count()),
                  std::string(reinterpret_cast<const char*>(tree.Data().Data()), tree.Data().Count()))
            << c.lua;
        EXPECT_TRUE(vm.IsStackBalance()) << c.lua;
    }
}

} // namespace

