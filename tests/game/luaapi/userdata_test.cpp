// Mod-defined user-data classes: scalar and array accessors over the value's storage, their
// errors, DataOf, and the plain UserData class.
#include <gtest/gtest.h>

#include <string>

#include <tolua++.h>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "entities/scriptrefs.h"
#include "game/scripting/scriptfixture.h"
#include "items/userdata.h"
#include "script/bindings/luabind.h"
#include "utils/kvjson.h"

using KvTest::ScriptFixture;

class UserDataBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod({{"data/items.json", R"([{"gem": {"type": "MATERIALS", "max": 64}},
                                               {"twig": {"type": "MATERIALS", "max": 16}}])"}});
        LoadMods();
        gem = RootRegistry(ModKind::ITEM).GetID("gem");
        twig = RootRegistry(ModKind::ITEM).GetID("twig");
        // Slots: ints a 0, b 1, list 2..7 (6 elements: 2 and 3 inline, 4..7 in the list);
        // doubles d 0, ds 1..3; bools f 0, fl 1..40; item slots hand 0, bag 1..2; a string
        // without storage.
        typeIndex = g_userDataTypes->DefineFromJson(
            Kelvane::Json::Load(R"([["int", "a"], ["int", "b"], ["int[6]", "list"], ["double", "d"],
                ["double[3]", "ds"], ["bool", "f"], ["bool[40]", "fl"], ["string", "s"], ["ItemSlot", "hand"],
                ["ItemSlot[2]", "bag"]])"),
            0, "Grovanthel", "npc", "Stats");
        typeName = g_userDataTypes->Get(typeIndex).fullName;
        StartVM(GameVM::CLIENT);
        value.SetType(typeIndex);
        L = VM(GameVM::CLIENT).GetState();
        tolua_pushusertype(L, &value, typeName.c_str());
        lua_setglobal(L, "v");
        tolua_pushusertype(L, &plain, "UserData");
        lua_setglobal(L, "plain");
    }
    std::string E(const std::string& expression) { return Eval(GameVM::CLIENT, expression); }

    int typeIndex = 0;
    int32_t gem = 0, twig = 0;
    std::string typeName;
    UserData value;
    UserData plain;
    lua_State* L = nullptr;
};

TEST_F(UserDataBindings, ScalarAndArrayFieldsReachTheirSlots)
{
    Run(GameVM::CLIENT, "v.a = 7.9 v.b = -3 v.d = 2.5 v.f = true "
                        "for i = 1, 6 do v.list[i] = i * 10 end v.ds[3] = 0.25 v.fl[34] = 1 v.fl[1] = false");
    EXPECT_EQ(value.GetInt(0), 7);
    EXPECT_EQ(value.GetInt(1), -3);
    EXPECT_EQ(value.GetInt(2), 10);
    EXPECT_EQ(value.GetInt(3), 20);
    EXPECT_EQ(value.IntCount(), 8); // elements 3 to 6 went to the list
    EXPECT_EQ(value.GetInt(7), 60);
    EXPECT_EQ(value.GetDouble(3), 0.25);
    EXPECT_TRUE(value.GetBool(0));
    // fl[34] is slot 1 + 33 = 34: word 1, mask 0x20000000.
    EXPECT_TRUE(value.GetBool(34));
    EXPECT_FALSE(value.GetBool(33));
    EXPECT_EQ(E("v.a + v.b + v.list[6]"), "64");
    EXPECT_EQ(E("v.d .. ' ' .. tostring(v.f) .. ' ' .. tostring(v.fl[34]) .. ' ' .. tostring(v.fl[33])"),
              "2.5 true true false");
    // Array element writes convert: a text that is no number is 0, any value sets a bool by truth.
    Run(GameVM::CLIENT, "v.list[1] = 'x' v.fl[2] = 'yes'");
    EXPECT_EQ(value.GetInt(2), 0);
    EXPECT_TRUE(value.GetBool(2));
    EXPECT_EQ(E("v.s"), "nil");
}

TEST_F(UserDataBindings, BadAccessesAreLuaErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"v.list[0]", "array indexing out of range."},
        {"v.list[7]", "array indexing out of range."},
        {"v.list['x']", "invalid type in array indexing."},
        {"(function() v.fl[41] = true end)()", "array indexing out of range."},
        {"(function() v.a = 'seven' end)()", "invalid type in variable assignment."},
        {"(function() v.f = 1 end)()", "invalid type in variable assignment."},
        {"v:DataOf()", "error in function 'DataOf'."},
        {"v:DataOf('a', 'b')", "error in function 'DataOf'."},
        {"v.DataOf(nil, 'a')", "invalid 'self' in function 'DataOf'"},
    };
    for (const Case& c : cases) {
        const std::string result = E(c.code);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.code << " gave " << result;
    }
    // An accessor given another object names the kind, not the field.
    lua_getglobal(L, typeName.c_str());
    lua_getfield(L, -1, ".get");
    lua_getfield(L, -1, "a");
    lua_setglobal(L, "getA");
    lua_pop(L, 2);
    EXPECT_NE(E("getA(plain)").find("invalid 'self' in accessing variable 'ivar'"), std::string::npos);
    EXPECT_NE(E("getA(nil)").find("invalid 'self' in accessing variable 'ivar'"), std::string::npos);
}

TEST_F(UserDataBindings, DataOfAndThePlainClass)
{
    EXPECT_EQ(E("v:DataOf('Stats')"), "true");
    EXPECT_EQ(E("v:DataOf('Other')"), "false");
    EXPECT_EQ(E("plain:DataOf('Stats')"), "false");
    EXPECT_EQ(E("plain.a"), "nil");
    EXPECT_EQ(E("UserData ~= nil and _G['" + typeName + "'] ~= nil"), "true");
}

// An array a script keeps follows its record's reference: once the owner has gone and the
// reference is forgotten, the kept array is an error rather than a read of the record's freed
// lists. Reading the field again gives the same table while the record lives.
TEST_F(UserDataBindings, AKeptArrayFailsOnceItsRecordIsForgotten)
{
    UserData owned;
    owned.SetType(typeIndex);
    tolua_pushusertype(L, &owned, typeName.c_str());
    lua_setglobal(L, "w");
    Run(GameVM::CLIENT, "kept = w.list kept[6] = 5 flags = w.fl");
    EXPECT_EQ(owned.GetInt(7), 5);
    EXPECT_EQ(E("rawequal(kept, w.list)"), "true");
    Kelvane::LuaBind::ForgetReference(L, &owned, typeName.c_str());
    for (const char* code : {"kept[6]", "(function() kept[6] = 1 end)()", "flags[1]", "w.a"})
        EXPECT_NE(E(code).find("invalid 'self'"), std::string::npos) << code << " gave " << E(code);
    EXPECT_EQ(owned.GetInt(7), 5);
    // The value pushed before stays as it was.
    EXPECT_EQ(E("v.list[1]"), "0");
}

// An item-slot field is the slot itself: a script reads it and changes it through the slot's own
// functions, an element of an item-slot array likewise; neither can be assigned, and an index
// outside the array is an error. A slot kept past its record's end is an error too.
TEST_F(UserDataBindings, ItemSlotFieldsHandOutTheSlotsThemselves)
{
    Run(GameVM::CLIENT, "v.hand:Create(" + std::to_string(gem) + ", 5) v.bag[2]:Create(" + std::to_string(twig) +
                            ", 3) v.bag[2]:AddCount(-1)");
    EXPECT_EQ(SPIE::ItemId(value.ItemSlot(0)), gem);
    EXPECT_EQ(SPIE::Count(value.ItemSlot(0)), 5);
    EXPECT_TRUE(value.ItemSlot(1).IsEmpty());
    EXPECT_EQ(SPIE::ItemId(value.ItemSlot(2)), twig);
    EXPECT_EQ(SPIE::Count(value.ItemSlot(2)), 2);
    // A change made natively is what the script reads; moving between two fields moves items.
    value.ItemSlot(0).item->count = 9;
    EXPECT_EQ(E("v.hand.count .. ' ' .. tostring(v.bag[1].hasItem) .. ' ' .. v.bag[2].id"), "9 false " + std::to_string(twig));
    EXPECT_EQ(E("v.bag[1]:MoveFrom(v.hand)"), "9");
    EXPECT_TRUE(value.ItemSlot(0).IsEmpty());
    EXPECT_EQ(SPIE::Count(value.ItemSlot(1)), 9);

    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"(function() v.hand = nil end)()", "cannot be assigned"},
        {"(function() v.bag[1] = v.hand end)()", "value of const array cannot be changed"},
        {"v.bag[0]", "array indexing out of range."},
        {"v.bag[3]", "array indexing out of range."},
    };
    for (const Case& c : cases) {
        const std::string result = E(c.code);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.code << " gave " << result;
    }
    EXPECT_EQ(E("v.hand.hasItem"), "false") << "the refused assignment hid nothing";
    EXPECT_EQ(SPIE::Count(value.ItemSlot(1)), 9);

    // A slot kept past its record: forgotten with it, it is an error, never freed memory.
    UserData owned;
    owned.SetType(typeIndex);
    tolua_pushusertype(L, &owned, typeName.c_str());
    lua_setglobal(L, "w");
    Run(GameVM::CLIENT, "keptHand = w.hand keptBag = w.bag[2]");
    ForgetUserDataReferences(L, owned);
    for (const char* code : {"keptHand.count", "keptBag:Clear()", "w.hand"})
        EXPECT_NE(E(code).find("invalid 'self'"), std::string::npos) << code << " gave " << E(code);
}
