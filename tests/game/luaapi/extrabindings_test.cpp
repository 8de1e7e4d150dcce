// The extra unit's constructors: every replaced new is called with a dot, takes its arguments from
// position 1 and hands a value Lua collects; the class table in front is an argument too many (or,
// for Inventory's fallback, the value it ignores); new_local and calling the class keep the
// generated forms; every machine of the game, private mod script machines included, has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <tolua++.h>

#include "game/luaapi/membertables.h"
#include "game/scripting/scriptfixture.h"
#include "luaapi/extrabindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/worldgenclasses.h"
#include "scripting/modscriptvm.h"

using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

class ExtraBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod({{"scripts/ctors.lua", "function Make() return Attack.new(1, 2, 3).crit + Inventory.new(4).slotCount "
                                            "+ EntityIndex.new(5, 6).uniqueID end"}});
        LoadMods();
        StartVM(GameVM::SERVER);
        L = VM(GameVM::SERVER).GetState();
        dirt.idName = "dirt";
        dirt.id = 2;
        dirt.maxStackSize = 64;
        tolua_pushusertype(L, &dirt, "Item");
        lua_setglobal(L, "dirt");
    }
    void TearDown() override
    {
        Run(GameVM::SERVER, "for k, v in pairs(_G) do if type(v) == 'userdata' then _G[k] = nil end end");
        lua_gc(L, LUA_GCCOLLECT, 0);
        ForgetReference(L, &dirt, "Item");
        ScriptFixture::TearDown();
    }
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // The error text of a chunk, or "" when it ran.
    std::string Failure(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    lua_State* L = nullptr;
    Item dirt;
};

TEST_F(ExtraBindings, EachConstructorTakesItsArgumentsWithADot)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"Account.new().name .. Account.new().skinID", "default1"},
        {"(function() local w = WorldData.new() return w.worldSeed .. ',' .. w.daySpeed .. ',' .. w.spawnXi .. ',' .. "
         "tostring(w.noAllowWrongFormatPlayerName) end)()",
         "0,1,510,true"},
        {"(function() local j = JoinData.new() return '[' .. j.playerName .. j.worldName .. j.address .. ']' .. j.port .. "
         "tostring(j.multiplayer) end)()",
         "[]0false"},
        {"(function() local a = Attack.new(10, 2.9, -5.9) return a.attack .. ',' .. a.knockBack .. ',' .. a.crit end)()",
         "10,2,-5"},
        // A count of 0 or less makes one item; without a count, one.
        {"ItemStack.new(dirt).stackSize .. ',' .. ItemStack.new(dirt, 5).stackSize .. ',' .. ItemStack.new(dirt, 0).stackSize",
         "1,5,1"},
        {"ItemStack.new(dirt):GetItem().idName", "dirt"},
        {"tostring(ItemStack.new():Valid()) .. ' ' .. tolua.type(ItemStack.new())", "false ItemStackPtr"},
        {"Inventory.new(4).slotCount .. ',' .. Inventory.new('3').slotCount", "4,3"},
        // Anything but a number, or nothing, gives an empty handle: the class table given with a colon too.
        {"tostring(Inventory.new():Valid()) .. tostring(Inventory.new('x'):Valid()) .. tostring(Inventory.new({}):Valid()) "
         ".. tostring(Inventory:new():Valid()) .. ' ' .. tolua.type(Inventory:new())",
         "falsefalsefalsefalse InventoryPtr"},
        {"EntityIndex.new(7, 9.8).entityID .. ',' .. EntityIndex.new(7, 9.8).uniqueID .. ',' .. EntityIndex.new().entityID",
         "7,9,0"},
        {"EntityIndex.new(-1, 4294967295).uniqueID", "4294967295"},
        // The level is a byte.
        {"Enchantment.new(3, 2).id .. ',' .. Enchantment.new(3, 2).level .. ',' .. Enchantment.new(3, 257).level", "3,2,1"},
        {"Buff.new(8, 600.7).id .. ',' .. Buff.new(8, 600.7).time", "8,600"},
        {"(function() local a = WorldGenArea.new(1, 2, 3, 4) return a.xi + a.yi * 10 + a.wi * 100 + a.hi * 1000 end)()",
         "4321"},
        {"(function() local a = WorldGenArea.new() return a.xi + a.yi + a.wi + a.hi end)()", "0"},
        // new_local and the class call stay the generated forms, with the class table first.
        {"Attack:new_local(1, 2, 3).crit + Attack(1, 2, 4).crit", "7"},
        {"Inventory:new_local(2).slotCount + Inventory(3).slotCount", "5"},
        {"ItemStack:new_local(dirt, 2).stackSize + ItemStack(dirt, 3).stackSize", "5"},
        {"EntityIndex:new_local(1, 2).uniqueID + EntityIndex(3, 4).uniqueID", "6"},
        {"Account:new_local().skinID + WorldData:new_local().spawnYi + JoinData:new_local().port", "21"},
        {"Enchantment:new_local(1, 2).level + Buff:new_local(1, 2).time + WorldGenArea:new_local(1, 2, 3, 4).hi", "8"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;

    // The class table in front is an argument no form takes, as is a list that fits no form.
    const char* wrong[] = {
        "Account:new()",           "Account.new(1)",          "WorldData:new()",        "JoinData:new()",
        "Attack:new(1, 2, 3)",     "Attack.new(1, 2)",        "Attack.new(1, 2, 3, 4)", "ItemStack:new(dirt)",
        "ItemStack:new()",         "ItemStack.new(nil)",      "ItemStack.new('dirt')",  "ItemStack.new(dirt, 'x')",
        "ItemStack.new(dirt, 1, 2)", "Inventory:new(5)",      "Inventory.new(1, 2)",    "Inventory.new(nil, nil)",
        "EntityIndex:new(1, 2)",   "EntityIndex:new()",       "EntityIndex.new(1)",     "Enchantment:new(1, 2)",
        "Enchantment.new(1)",      "Buff:new(1, 2)",          "Buff.new('a', 1)",       "WorldGenArea:new(1, 2, 3, 4)",
        "WorldGenArea.new(1, 2, 3)", "WorldGenArea:new()",
    };
    for (const char* code : wrong) EXPECT_TRUE(Has(Failure(code), "error in function 'new'.")) << code << " gave " << Failure(code);
    // Slot counts stay bounded.
    for (const char* code : {"Inventory.new(-1)", "Inventory.new(4097)", "Inventory.new(2^31)"})
        EXPECT_TRUE(Has(Failure(code), "slot count")) << code;
}

TEST_F(ExtraBindings, EveryRowIsDocumentedAndAnswersValidColonAndWrongCalls)
{
    std::vector<MemberTables::Block> documented = MemberTables::Read("extramembers.txt");
    // The unit's own tables; the lines on the documentation's other members are the next test's.
    documented.erase(std::remove_if(documented.begin(), documented.end(),
                                    [](const MemberTables::Block& b) { return b.header.compare(0, 7, "module ") != 0; }),
                     documented.end());
    const std::vector<RuntimeTable>& tables = ExtraTables();
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, std::string("module ") + tables[i].path);
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
    }

    int calls = 0;
    for (const RuntimeTable& t : tables) {
        const std::string path = t.path;
        // The replaced new is the unit's own function, not the generated one that new_local shares.
        EXPECT_EQ(E("rawget(" + path + ", 'new') ~= rawget(" + path + ", 'new_local')"), "true") << path;
        for (const Member& row : t.members().Rows()) {
            ASSERT_EQ(row.kind, Member::Kind::Function) << path;
            ASSERT_STREQ(row.name, "new") << path;
            std::string args;
            for (const char* expected : row.overload.expected) {
                const std::string kind = expected;
                if (kind == "number") args += ", 2";
                else if (kind == "const Item" || kind == "Item") args += ", dirt";
                else if (kind == "value") args += ", 'any'";
                else FAIL() << path << ".new takes " << kind;
            }
            const std::string list = args.empty() ? "" : args.substr(2);
            const std::string where = path + ".new(" + list + ")";
            ++calls;
            // An object of the class: the class table is its metatable.
            EXPECT_EQ(E("getmetatable(" + path + ".new(" + list + ")) == " + path), "true") << where;
            // With a colon the class table is one argument more than the form takes.
            const std::string colon = Failure("return " + path + ":new(" + list + ")");
            EXPECT_TRUE(Has(colon, "error in function 'new'.")) << where << " with a colon gave " << colon;
            const std::string wrong = Failure(path + ".new({}, {}, {}, {}, {}, {}, {})");
            EXPECT_TRUE(Has(wrong, "error in function 'new'.")) << path << ": " << wrong;
        }
    }
    EXPECT_EQ(calls, 14);
}

// The documentation's other members of the unit are bound by the units of their classes or not
// yet: the list says which, and why not, and the machines hold it to that.
TEST_F(ExtraBindings, TheListSaysWhichOfTheDocumentedMembersAreBoundAndWhyTheOthersAreNot)
{
    StartVM(GameVM::CLIENT);
    const char* present = MemberTables::PresentFunction();
    Run(GameVM::SERVER, present);
    Run(GameVM::CLIENT, present);
    int bound = 0, absent = 0;
    for (const MemberTables::Block& b : MemberTables::Read("extramembers.txt")) {
        if (b.header.compare(0, 7, "module ") == 0) continue;
        std::istringstream words(b.header);
        std::string status, path, name;
        words >> status >> path >> name;
        ASSERT_TRUE(status == "bound" || status == "absent") << b.header;
        if (status == "absent") {
            ASSERT_EQ(name.back(), ':') << "an absent member says why: " << b.header;
            name.pop_back();
            std::string why;
            std::getline(words, why);
            EXPECT_GT(why.size(), 5u) << b.header;
        }
        const std::string expected = status == "bound" ? "true" : "false";
        for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::CLIENT})
            EXPECT_EQ(Eval(index, "present('" + path + "', '" + name + "')"), expected) << b.header << " on " << index;
        ++(status == "bound" ? bound : absent);
    }
    EXPECT_GT(bound, 0);
    // Every documented member is bound now (absent 0); an absent line must say why, as above.
}

TEST_F(ExtraBindings, ValuesMadeWithADotGoBackToTheirPools)
{
    auto counts = [] {
        return std::vector<unsigned>{
            LuaValuePool<Account>::ThreadInstance().Pool().Count(),
            LuaValuePool<WorldNS::Data>::ThreadInstance().Pool().Count(),
            LuaValuePool<JoinNS::Data>::ThreadInstance().Pool().Count(),
            LuaValuePool<BaseAttack>::ThreadInstance().Pool().Count(),
            LuaValuePool<ItemStackPtr>::ThreadInstance().Pool().Count(),
            LuaValuePool<InventoryPtr>::ThreadInstance().Pool().Count(),
            LuaValuePool<UNIQUE_ENTITY>::ThreadInstance().Pool().Count(),
            LuaValuePool<EnchantmentNS::Entity>::ThreadInstance().Pool().Count(),
            LuaValuePool<BuffNS::Entity>::ThreadInstance().Pool().Count(),
            LuaValuePool<GeneratorNS::GenArea>::ThreadInstance().Pool().Count(),
        };
    };
    Run(GameVM::SERVER, "collectgarbage() collectgarbage()");
    const std::vector<unsigned> before = counts();
    Run(GameVM::SERVER, "for i = 1, 300 do local v = {Account.new(), WorldData.new(), JoinData.new(), Attack.new(i, 1, 1), "
                        "ItemStack.new(dirt, i), ItemStack.new(), Inventory.new(2), Inventory.new(), EntityIndex.new(i, i), "
                        "EntityIndex.new(), Enchantment.new(i, 1), Buff.new(i, 1), WorldGenArea.new(), "
                        "WorldGenArea.new(i, i, 1, 1)} end");
    const std::vector<unsigned> made = counts();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_GT(made[i], before[i]) << "pool " << i;
    Run(GameVM::SERVER, "collectgarbage() collectgarbage()");
    EXPECT_EQ(counts(), before);
    // Values still held are kept.
    Run(GameVM::SERVER, "kept = Attack.new(1, 2, 3)");
    Run(GameVM::SERVER, "collectgarbage() collectgarbage()");
    EXPECT_EQ(E("kept.crit"), "3");
}

TEST_F(ExtraBindings, EveryMachineHasTheDotForms)
{
    const std::string code = "Attack.new(1, 2, 3).crit + Inventory.new(4).slotCount + EntityIndex.new(5, 6).uniqueID";
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SETUP, GameVM::WORLDGEN}) {
        StartVM(index);
        EXPECT_EQ(Eval(index, code), "13") << index;
        EXPECT_TRUE(Has(Eval(index, "Attack:new(1, 2, 3)"), "error in function 'new'.")) << index;
    }
    EXPECT_EQ(E(code), "13");
    for (bool server : {true, false}) {
        ModScriptVM vm(server, ModOf("Grovanthel"), Kelvane::Json::Load(R"({"path": "ctors.lua"})"));
        const int make = vm.GetLuaFunctionRef("Make");
        ASSERT_NE(make, 0);
        vm.PushFunction(make);
        vm.CallLuaFunction(0, 1);
        EXPECT_EQ(lua_tonumber(vm.GetState(), -1), 13) << (server ? "server" : "client");
        lua_pop(vm.GetState(), 1);
        vm.FreeLuaRefSlot(make);
    }
}

TEST_F(ExtraBindings, TheEnumClassesHoldTheirNumbers)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"RecipeInputSlotType.Empty .. RecipeInputSlotType.Item .. RecipeInputSlotType.Group .. RecipeInputSlotType.OreDictionary",
         "0123"},
        {"ItemType.Block .. ItemType.Tool .. ItemType.Material .. ItemType.Projectile .. ItemType.Wire", "12354"},
        {"tostring(rawget(ItemType, 'None'))", "nil"},
        {"ClientState.LoadingResource .. ClientState.InMenu .. ClientState.Joining .. ClientState.LoadingWorld .. "
         "ClientState.SavingWorld .. ClientState.LosingConnection .. ClientState.Gaming .. ClientState.Exiting",
         "01234567"},
        {"SmartMode.None .. SmartMode.Digging .. SmartMode.Placing", "021"},
        // No client in this process: the first screen.
        {"ClientState.current", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
}
