// The legacy item slot (SPIE) as scripts see it: its reads of the held entity and item row, the
// count operations, moves between two slots that neither make nor lose items, and Create, which
// refuses an id no item has and a count beyond the item's maximum with a Lua error and leaves the
// slot as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "game/items/itemfixture.h"
#include "items/legacyslot.h"
#include "luaapi/bindingunits.h"
#include "script/luavirtualmachine.h"

namespace {

// The slots a and b are C++ members handed to Lua as userdata, so a script and an assertion look
// at the same two objects. A test drives them through Eval and checks them either by the returned
// text or directly through SPIE.
class LegacySlotBindings : public testing::Test {
protected:
    void SetUp() override
    {
        vm = std::make_unique<Kelvane::LuaVirtualMachine>();
        vm->Start();
        L = vm->GetState();
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        // Pushing a user type looks up the metatable registered under its name, so the bindings
        // have to be open before this.
        tolua_pushusertype(L, &a, "SPIE");
        lua_setglobal(L, "a");
        tolua_pushusertype(L, &b, "SPIE");
        lua_setglobal(L, "b");
    }
    void TearDown() override { vm.reset(); }
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    // Adds up what both slots hold of one id, so a count that merely moved between them leaves the
    // sum unchanged.
    int64_t Items(int id) const
    {
        return (SPIE::ItemId(a) == id ? SPIE::Count(a) : 0) + (SPIE::ItemId(b) == id ? SPIE::Count(b) : 0);
    }

    KvTest::TestItems items;
    SPIE a, b;
    std::unique_ptr<Kelvane::LuaVirtualMachine> vm;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(LegacySlotBindings, ReadsCountsAndMoves)
{
    using KvTest::TestItems;
    struct Case {
        const char* code;
        const char* result;
    };
    // The cases share the slots and run in order, each starting from what the last one left. With
    // 4 in a and 62 in b, MoveTo can pass on only 2 before b reaches 64. MoveFrom then takes 62
    // back, leaving 64 and 2, still 66 in all.
    const Case cases[] = {
        {"a.hasItem", "false"}, {"a.id", "0"}, {"a.count", "0"}, {"a.maxCount", "0"}, {"a:SetCount(5)", "0"},
        {"a:AddCount(5)", "0"}, {"a:GetEnchantmentLevel(1)", "0"},
        {"a:Create(1, 10)", "true"}, {"a.hasItem", "true"}, {"a.id", "1"}, {"a.count", "10"}, {"a.maxCount", "64"},
        {"a.type", "1"}, {"a.toolType", "0"},
        {"a:SetCount(100)", "64"}, {"a:AddCount(-60)", "4"}, {"a:AddCount(2^31)", "64"}, {"a:SetCount(4)", "4"},
        {"b:Create(1, 62)", "true"}, {"a:MoveTo(b)", "2"}, {"a.count", "2"}, {"b.count", "64"},
        {"b:MoveFrom(a)", "0"}, {"a:MoveFrom(b)", "62"}, {"b.count", "2"}, {"a.count", "64"},
        {"a:RemoveOne()", "false"}, {"a.count", "63"},
        {"b:Create(3)", "true"}, {"b.toolType", "0"}, {"b:AddEnchantment(1, 2)", "false"},
        {"a:Create(0, 5)", "false"}, {"a.hasItem", "false"}, {"a:Create(2, -1)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.result) << c.code;
}

TEST_F(LegacySlotBindings, CreateRefusesWhatNoItemOrSlotHolds)
{
    ASSERT_EQ(Eval("a:Create(1, 7)"), "true");
    // The maximum of item 1 is 64, so 65 is the first count refused. The powers of two lie beyond
    // 32-bit range and must not wrap into a valid id or count.
    for (const char* code : {"a:Create(99, 1)", "a:Create(2^31, 1)", "a:Create(1, 65)", "a:Create(3, 2)", "a:Create(1, 2^40)"}) {
        const std::string result = Eval(code);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << code << " gave " << result;
        EXPECT_EQ(SPIE::ItemId(a), 1) << code;
        EXPECT_EQ(SPIE::Count(a), 7) << code;
    }
    EXPECT_EQ(Items(1), 7);
}
