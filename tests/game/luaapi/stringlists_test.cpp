// The string and JSON lists, and the buff and position lists of the extra unit: a script's own
// MyArrayList_std__string_ and MyArrayList_JsonModder_ (empty, pooled, collected or deleted) and
// the game's views (TArrayList_std__string_). Elements are numbered from 1; reading or writing
// outside 1 .. count is a Lua error for all, and string elements take strings, numbers (their
// text) and nil (the empty text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "luaapi/definitionlists.h"
#include "luaapi/jsonlists.h"
#include "luaapi/stringlists.h"
#include "script/bindings/luavalues.h"

using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

// Runs list expressions in a server VM and compares their results, or their error texts, with what
// is expected. The fixture lends scripts its own vector as the global names, so writes from Lua
// can be checked directly in C++. Lists that scripts create come from a per-thread pool instead,
// and the tests follow that pool's count through creation, collection and deletion. Vectors lent
// to Lua stay owned by C++, so each is unhooked from the VM before it goes away.
class StringLists : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::SERVER);
        L = VM(GameVM::SERVER).GetState();
        names = {"Ayla", "Brom"};
        // Lua gets the address of the fixture's vector, not a copy, which is why names[1] = 42 in
        // a script changes names here. The VM has to be started first, because L is its state.
        tolua_pushusertype(L, &names, "TArrayList<std::string>");
        lua_setglobal(L, "names");
    }
    void TearDown() override
    {
        // The global is cleared first so that scripts can no longer reach the vector, then the
        // VM's reference to its address is dropped. Both steps need the VM, so they come before
        // the base class's TearDown.
        Run(GameVM::SERVER, "names = nil");
        ForgetReference(L, &names, "TArrayList<std::string>");
        ScriptFixture::TearDown();
    }
    // A failing script yields its error message as the result, so the same call serves for values
    // and, together with Has, for expected errors.
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    lua_State* L = nullptr;
    std::vector<std::string> names;
};

TEST_F(StringLists, TheGamesListIsReadAndWrittenInPlaceWithinItsCount)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // The cases share one list and run in order: the reads see Ayla and Brom before the last two
    // cases overwrite them. An index is cut to a whole number, so 2.9 reads element 2. The number
    // 42 is stored as its text and nil as an empty string, leaving {"42", ""}.
    const Case cases[] = {
        {"names.count", "2"},
        {"names[1] .. names[2]", "AylaBrom"},
        {"names[2.9]", "Brom"},
        {"(function() names[1] = 42 return names[1] end)()", "42"},
        {"(function() names[2] = nil return '[' .. names[2] .. ']' end)()", "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    EXPECT_EQ(names, (std::vector<std::string>{"42", ""}));
    // With two elements, index 3 is already outside: writing there is refused and does not append.
    // NaN and 2^40 get the same subscript error as 0 and -1.
    for (const char* bad : {"names[0]", "names[3]", "names[-1]", "names[0/0]", "names[2^40]", "(function() names[3] = 'x' end)()",
                            "(function() names[0] = 'x' end)()"})
        EXPECT_TRUE(Has(E(bad), "invalid vector<T> subscript")) << bad;
    // Index 1 is valid here, so it is the value that is refused: neither a table nor a whole list
    // can become a string element.
    for (const char* bad : {"(function() names[1] = {} end)()", "(function() names[1] = names end)()"})
        EXPECT_TRUE(Has(E(bad), "error in function '.seti'")) << bad;
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(StringLists, AScriptsOwnListIsEmptyPooledAndGoesBack)
{
    // The pool belongs to the thread and may already have lists in use, so later checks compare
    // with this starting count and not with zero.
    const unsigned before = LuaValuePool<ScriptStringList>::ThreadInstance().Pool().Count();
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"MyArrayList_std__string_().length", "0"},
        {"MyArrayList_std__string_:new_local().count", "0"},
        {"MyArrayList_std__string_():GetLength() + MyArrayList_std__string_():Length()", "0"},
        {"tolua.type(MyArrayList_std__string_())", "MyArrayList<std::string>"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    // An empty list has no valid index, so even a write to element 1 fails.
    for (const char* bad : {"MyArrayList_std__string_()[1]", "MyArrayList_std__string_()[0]",
                            "(function() MyArrayList_std__string_()[1] = 'x' end)()"})
        EXPECT_TRUE(Has(E(bad), "invalid vector<T> subscript")) << bad;
    // new_local takes no arguments, and its error names the function 'new'.
    EXPECT_TRUE(Has(E("MyArrayList_std__string_:new_local(1)"), "error in function 'new'"));
    // new stays the script's until delete; a second delete is refused, not a second give-back.
    Run(GameVM::SERVER, "kept = MyArrayList_std__string_:new()");
    Run(GameVM::SERVER, "collectgarbage() collectgarbage()");
    // The collection has given back the temporary lists of the cases above, so the one extra entry
    // is kept.
    EXPECT_EQ(LuaValuePool<ScriptStringList>::ThreadInstance().Pool().Count(), before + 1);
    Run(GameVM::SERVER, "kept:delete()");
    EXPECT_EQ(LuaValuePool<ScriptStringList>::ThreadInstance().Pool().Count(), before);
    // The variable kept still holds a value after the delete, but that value no longer counts as a
    // list, so method calls and field reads both fail on self.
    EXPECT_TRUE(Has(E("kept:delete()"), "invalid 'self' in function 'delete'"));
    EXPECT_TRUE(Has(E("kept.count"), "invalid 'self'"));
    // Each list becomes unreachable when its loop pass ends. After collection the count must be
    // back at its start, which shows that none of the 200 was lost from the pool.
    Run(GameVM::SERVER, "kept = nil for i = 1, 200 do local l = MyArrayList_std__string_() end collectgarbage() collectgarbage()");
    EXPECT_EQ(LuaValuePool<ScriptStringList>::ThreadInstance().Pool().Count(), before);
}

TEST_F(StringLists, TheBuffAndPositionListsAreReadByTheirCountOnly)
{
    // These vectors live on this function's stack while Lua holds their addresses, so they must
    // stay in scope until the references are dropped at the end.
    std::vector<BuffNS::Entity> buffs(2);
    buffs[0].id = 3;
    buffs[1].id = 5;
    buffs[1].time = 600;
    std::vector<WorldNS::MapPos> positions(1);
    positions[0].x = -7;
    positions[0].y = 12;
    tolua_pushusertype(L, &buffs, "ArrayList<Buff>");
    lua_setglobal(L, "buffs");
    tolua_pushusertype(L, &positions, "ArrayList<MapPos>");
    lua_setglobal(L, "positions");
    struct Case {
        const char* expression;
        const char* result;
    };
    // A script reads a position's x and y under the names xi and yi, here -7 and 12.
    const Case cases[] = {
        {"buffs.count .. ',' .. buffs[1].id .. ',' .. buffs[2].id .. ',' .. buffs[2].time", "2,3,5,600"},
        {"positions.count .. ',' .. positions[1].xi .. ',' .. positions[1].yi", "1,-7,12"},
        {"tolua.type(buffs) .. ' ' .. tolua.type(positions)", "ArrayList<Buff> ArrayList<MapPos>"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    for (const char* bad : {"buffs[0]", "buffs[3]", "positions[2]", "positions[-1]"})
        EXPECT_TRUE(Has(E(bad), "invalid vector<T> subscript")) << bad;
    // Lists of the game's are never a script's to grow.
    EXPECT_TRUE(Has(E("(function() buffs[3] = buffs[1] end)()"), "error"));
    EXPECT_EQ(buffs.size(), 2u);
    Run(GameVM::SERVER, "buffs = nil positions = nil collectgarbage()");
    // The globals are already nil, but the VM's references to these two addresses must also go
    // before the vectors are destroyed on return.
    ForgetReference(L, &buffs, "ArrayList<Buff>");
    ForgetReference(L, &positions, "ArrayList<MapPos>");
}

// A script's own JSON list: nothing of the game fills one, so it stays empty; its element reads and
// writes are refused within the same rules as the string list's, and it goes back to its pool.
TEST_F(StringLists, AScriptsJsonListIsEmptyPooledAndGoesBack)
{
    const unsigned before = LuaValuePool<ScriptJsonList>::ThreadInstance().Pool().Count();
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"MyArrayList_JsonModder_().length", "0"},
        {"MyArrayList_JsonModder_:new_local().count", "0"},
        {"MyArrayList_JsonModder_():GetLength() + MyArrayList_JsonModder_():Length()", "0"},
        {"tolua.type(MyArrayList_JsonModder_())", "MyArrayList<JsonModder>"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    for (const char* bad : {"MyArrayList_JsonModder_()[1]", "MyArrayList_JsonModder_()[0]", "MyArrayList_JsonModder_()[-1]"})
        EXPECT_TRUE(Has(E(bad), "invalid vector<T> subscript")) << bad;
    // Only a JsonModder is an element's value; a script has none to give.
    for (const char* bad : {"(function() MyArrayList_JsonModder_()[1] = nil end)()",
                            "(function() MyArrayList_JsonModder_()[1] = 'x' end)()",
                            "(function() MyArrayList_JsonModder_()[1] = MyArrayList_JsonModder_() end)()"})
        EXPECT_TRUE(Has(E(bad), "error in function '.seti'")) << bad;
    // The first call passes an argument that new_local does not take; the second uses a dot
    // instead of a colon, so the class itself is not passed. Both are reported under 'new'.
    for (const char* bad : {"MyArrayList_JsonModder_:new_local(1)", "MyArrayList_JsonModder_.new()"})
        EXPECT_TRUE(Has(E(bad), "error in function 'new'")) << bad;
    Run(GameVM::SERVER, "kept = MyArrayList_JsonModder_:new()");
    Run(GameVM::SERVER, "collectgarbage() collectgarbage()");
    EXPECT_EQ(LuaValuePool<ScriptJsonList>::ThreadInstance().Pool().Count(), before + 1) << "new stays the script's";
    Run(GameVM::SERVER, "kept:delete()");
    // Deleting gives the list back at once, without waiting for a collection.
    EXPECT_EQ(LuaValuePool<ScriptJsonList>::ThreadInstance().Pool().Count(), before);
    EXPECT_TRUE(Has(E("kept:delete()"), "invalid 'self' in function 'delete'"));
    EXPECT_TRUE(Has(E("kept.length"), "invalid 'self'"));
    Run(GameVM::SERVER, "kept = nil for i = 1, 200 do local l = MyArrayList_JsonModder_() end collectgarbage() collectgarbage()");
    EXPECT_EQ(LuaValuePool<ScriptJsonList>::ThreadInstance().Pool().Count(), before);
}
