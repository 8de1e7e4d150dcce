// The built-in scripts every VM runs at start ("class.lua", "util.lua", "utf8string.lua") and the
// HotfixEngine module, exercised from Lua.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kvluatest.h"

namespace {

struct Case {
    const char* expression;
    const char* result; // tostring of the expression
};

class BuiltinScriptsTest : public LuaTest::VMTest {
protected:
    // Setup runs once and the cases share one VM, so globals made by it or by an earlier RunCode
    // stay visible to each expression.
    void Check(const std::vector<Case>& cases, const char* setup = "")
    {
        vm.RunCode(setup);
        for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    }
    // The message of the error the code raises.
    std::string ErrorOf(const std::string& code) { return LuaTest::ErrorOf(L, code); }
};

TEST_F(BuiltinScriptsTest, ClassesConstructInheritAndKnowTheirKind)
{
    // Dog's ctor calls its parent with a dot and passes self by hand: with a colon, self would be
    // the Animal table and the name would land on the class. Plain has no ctor, yet new must
    // accept arguments.
    const char* setup =
        "Animal = class('Animal') "
        "function Animal:ctor(name) self.name = name end "
        "function Animal:speak() return self.name .. ' makes a sound' end "
        "function Animal.__tostring(a) return 'Animal(' .. a.name .. ')' end "
        "Dog = class('Dog', Animal) "
        "function Dog:ctor(name, trick) Dog.super.ctor(self, name) self.trick = trick end "
        "function Dog:speak() return self.name .. ' barks' end "
        "Plain = class('Plain') "
        "a = Animal.new('cat') d = Dog.new('rex', 'sit') p = Plain.new(1, 2)";
    // Lua looks for __tostring raw in an object's metatable and does not follow __index, so
    // "Animal(rex)" for a Dog shows that class() hands inherited metamethods on. iskindof must
    // answer false, not raise, for a number or a nil class.
    Check({
              {"a:speak()", "cat makes a sound"},
              {"d:speak()", "rex barks"},
              {"d.trick", "sit"},
              {"d.class == Dog", "true"},
              {"Dog.super == Animal", "true"},
              {"Dog.__cname", "Dog"},
              {"tostring(d)", "Animal(rex)"},
              {"iskindof(d, Animal)", "true"},
              {"iskindof(d, Dog)", "true"},
              {"iskindof(a, Dog)", "false"},
              {"iskindof(p, Animal)", "false"},
              {"iskindof(5, Animal)", "false"},
              {"iskindof(d, nil)", "false"},
              {"rawget(Dog, 'speak') ~= rawget(Animal, 'speak')", "true"},
              {"Animal.new('x') ~= Animal.new('x')", "true"},
          },
          setup);
    EXPECT_NE(ErrorOf("class('Bad', 5)").find("the base class must be a class table, got number"), std::string::npos);
}

TEST_F(BuiltinScriptsTest, CloneCopiesDeeplyKeepingSharingCyclesAndMetatables)
{
    // shared is reachable by two keys and src contains itself: a copy that did not remember tables
    // already visited would split shared in two and recurse through self without end.
    const char* setup =
        "shared = {1} "
        "src = {a = {b = {c = 3}}, s1 = shared, s2 = shared, list = {1, 2, 3}} "
        "src.self = src "
        "mt = {__index = function() return 'dflt' end} setmetatable(src.a, mt) "
        "copy = clone(src)";
    // The metatable is kept by reference, not cloned, so copy.a still gets 'dflt' for a missing
    // key.
    Check({
              {"copy ~= src", "true"},
              {"copy.a.b.c", "3"},
              {"copy.a.b ~= src.a.b", "true"},
              {"copy.s1 == copy.s2", "true"},
              {"copy.s1 ~= shared", "true"},
              {"copy.self == copy", "true"},
              {"getmetatable(copy.a) == mt", "true"},
              {"copy.a.missing", "dflt"},
              {"#copy.list", "3"},
              {"clone(5)", "5"},
              {"clone('s')", "s"},
              {"clone(nil)", "nil"},
          },
          setup);
    vm.RunCode("copy.a.b.c = 99");
    EXPECT_EQ(Eval("src.a.b.c"), "3");
}

TEST_F(BuiltinScriptsTest, DumpShowsValuesReadablyAndSafely)
{
    // Keys come out sorted, which makes exact text comparable although pairs() promises no order.
    // Strings are quoted inside a table but bare at the top, and the second argument limits the
    // depth: with 1, the table under a becomes {...}. In the last row Lua holds a real newline,
    // dumped as a backslash and that newline.
    Check({
              {"__dump(nil)", "nil"},
              {"__dump(12)", "12"},
              {"__dump('top')", "top"},
              {"__dump({})", "{}"},
              {"__dump({1, 'two'})", "{\n  [1] = 1,\n  [2] = \"two\",\n}"},
              {"__dump({b = 1, a = {x = true}})", "{\n  a = {\n    x = true,\n  },\n  b = 1,\n}"},
              {"__dump({['key with space'] = 1})", "{\n  [\"key with space\"] = 1,\n}"},
              {"__dump((function() local t = {} t.me = t return t end)())", "{\n  me = <cycle>,\n}"},
              {"__dump({a = {b = {}}}, 1)", "{\n  a = {...},\n}"},
              {"__dump(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom"},
              {"__dump({'a\\nb'})", "{\n  [1] = \"a\\\nb\",\n}"},
          });
    EXPECT_EQ(Eval("__dump(print):sub(1, 9)"), "function:");
}

TEST_F(BuiltinScriptsTest, StringAndTableHelpers)
{
    // Splitting keeps empty fields, so 'a,b,,c' gives four parts and '' gives one; the separator
    // is plain text, or '.' would match any character. Keys list numbers before strings, each
    // ascending.
    Check({
              {"table.concat(('a,b,,c'):split(','), '|')", "a|b||c"},
              {"#(''):split(',')", "1"},
              {"table.concat(('a.b'):split('.'), '|')", "a|b"},
              {"table.concat(('abc'):split(''), '|')", "a|b|c"},
              {"('  x y  '):trim()", "x y"},
              {"('prefix-rest'):startswith('prefix')", "true"},
              {"('x'):startswith('xy')", "false"},
              {"('file.lua'):endswith('.lua')", "true"},
              {"('x'):endswith('')", "true"},
              {"table.concat(table.keys({b = 1, a = 2, [2] = 0, [1] = 0}), ',')", "1,2,a,b"},
              {"table.count({1, 2, x = 3})", "3"},
          });
}

TEST_F(BuiltinScriptsTest, Utf8StringsCountCutAndEncodeCharacters)
{
    vm.RunCode("s = 'a\\195\\169\\228\\184\\173\\240\\159\\152\\128z'"); // a é 中 😀 z
    // Positions count characters, not bytes: s has 5 characters in 1+2+3+4+1 = 11 bytes, and -2
    // starts at the four-byte one. The reverse literal is split before "a" because a C++ hex
    // escape takes in all hex digits that follow, so \xA9a would be one escape.
    Check({
              {"utf8string.len(s)", "5"},
              {"utf8string.len('')", "0"},
              {"utf8string.sub(s, 2, 3)", "\xC3\xA9\xE4\xB8\xAD"},
              {"utf8string.sub(s, -2)", "\xF0\x9F\x98\x80z"},
              {"utf8string.sub(s, 4, 2)", ""},
              {"utf8string.sub(s, 0, 100)", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z"},
              {"utf8string.codepoint(s, 2)", "233"},
              {"utf8string.codepoint(s, 4)", "128512"},
              {"utf8string.codepoint(s, -1)", "122"},
              {"utf8string.codepoint(s, 9)", "nil"},
              {"utf8string.char(72, 233, 20013, 128512)", "H\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
              {"utf8string.reverse(s)", "z\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9" "a"},
              {"utf8string.isvalid(s)", "true"},
              {"s:utf8len()", "5"},
              {"s:utf8sub(3, 3)", "\xE4\xB8\xAD"},
              {"(function() local n = '' for i, c in utf8string.chars(s) do n = n .. i end return n end)()", "12345"},
          });
}

TEST_F(BuiltinScriptsTest, MalformedUtf8CountsEachBadByteAndNeverRaises)
{
    struct Bytes {
        const char* lua; // a Lua string literal
        int length;
        bool valid;
    };
    // Each byte outside a valid sequence counts as one character. The surrogate row has a proper
    // lead and continuation bytes but would decode to U+D800, and the row after it to U+110000,
    // one past the last code point.
    const std::vector<Bytes> cases = {
        {"'\\255'", 1, false},             // never a lead byte
        {"'\\195'", 1, false},             // cut sequence
        {"'\\192\\175'", 2, false},        // overlong encoding of '/'
        {"'\\237\\160\\128'", 3, false},   // a surrogate
        {"'\\244\\144\\128\\128'", 4, false}, // above U+10FFFF
        {"'a\\128b'", 3, false},           // a stray continuation byte
        {"'\\226\\130\\172'", 1, true},    // the euro sign
    };
    for (const Bytes& c : cases) {
        EXPECT_EQ(Eval(std::string("utf8string.len(") + c.lua + ")"), std::to_string(c.length)) << c.lua;
        EXPECT_EQ(Eval(std::string("utf8string.isvalid(") + c.lua + ")"), c.valid ? "true" : "false") << c.lua;
        // Cutting from character 1 with no end gives back the same bytes, so malformed ones are
        // neither dropped nor replaced.
        EXPECT_EQ(Eval(std::string("utf8string.sub(") + c.lua + ", 1) == " + c.lua), "true") << c.lua;
    }
    for (const char* bad : {"-1", "0x110000", "0xD800", "1.5", "'x'"})
        EXPECT_NE(ErrorOf(std::string("utf8string.char(") + bad + ")").find("utf8string.char: invalid code point"),
                  std::string::npos)
            << bad;
}

} // namespace
