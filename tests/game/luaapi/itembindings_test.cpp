// The item classes of the runtime unit as scripts see them: ItemStack, Slot and Inventory handles
// sharing their game records, the changed marks their setters leave for the synchronisation,
// durability loss with its per-thread generator, enchantment editing (copies handed out, never
// references into the list), slot listeners in Lua, bounded inventory sizes, empty handles, and
// the player's inventories.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tolua++.h>

#include "content/modkind.h"
#include "integrate/kvintegratedenv.h"
#include "items/itemregistry.h"
#include "content/nameidmapper.h"
#include "game/containers/containerfixture.h"
#include "game/luaapi/membertables.h"
#include "game/scripting/scriptfixture.h"
#include "items/durablerandom.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/itembindings.h"
#include "npcs/npcentity.h"
#include "players/saverecord.h"
#include "luaapi/bindingunits.h"

using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

// Runs small Lua chunks on a server machine and checks both what the script gets back and what
// happened to the native record behind the handle. SetUp publishes two native items as Lua
// globals; a test then hands over records of its own with Give, or lets the script make them, and
// reads results through E, or error texts through Failure. Because a handle and the native pointer
// share one record, a change made on one side is checked on the other. The items are members of
// the fixture that Lua knows by address, so TearDown collects the handles first, then forgets the
// items, then stops the rest. ScriptedItemBindings keeps these helpers but takes its items from
// mod data with a script behind one of them.
class ItemBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::SERVER);
        // The state belongs to the running machine, so L is fetched after StartVM and before the
        // first PushItem. A test that restarts the machine has to fetch it again.
        L = VM(GameVM::SERVER).GetState();
        // The two items differ where the rules do: a sword stacks to 1 and wears down from 100,
        // while dirt stacks to 64 and has no durability set here.
        sword.idName = "sword";
        sword.id = 1;
        sword.maxStackSize = 1;
        sword.maxDurable = 100;
        dirt.idName = "dirt";
        dirt.id = 2;
        dirt.maxStackSize = 64;
        dirt.groupID = 1;
        PushItem("sword", &sword);
        PushItem("dirt", &dirt);
    }
    void TearDown() override
    {
        // Handles the script still holds share stacks of the test's items: they go first.
        Run(GameVM::SERVER, "for k, v in pairs(_G) do if type(v) == 'userdata' then _G[k] = nil end end");
        // Clearing the globals just makes the handles garbage. The full collection runs their
        // finalizers now, while sword and dirt still exist.
        lua_gc(L, LUA_GCCOLLECT, 0);
        ForgetReference(L, &sword, "Item");
        ForgetReference(L, &dirt, "Item");
        ScriptFixture::TearDown();
    }
    // tolua_pushusertype stores the bare address without handing over ownership, so the collector
    // does not delete the item. The item must outlive its use in Lua, which is why each one pushed
    // here is forgotten in TearDown.
    void PushItem(const char* global, Item* item)
    {
        tolua_pushusertype(L, item, "Item");
        lua_setglobal(L, global);
    }
    // Hands a native value to the script as a collected handle.
    template <class T>
    void Give(const char* global, T value)
    {
        // The value is moved into a userdata the collector owns. For a handle type the caller can
        // keep its own shared pointer to the same record and watch what the script does to it.
        PushValue(L, std::move(value));
        lua_setglobal(L, global);
    }
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // The error text of a chunk, or "" when it ran.
    std::string Failure(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string out;
        // A chunk that does not compile leaves its message on the stack just as a failed call
        // does, and the short circuit then skips the call. One read of the top therefore serves
        // both cases.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) out = lua_tostring(L, -1);
        // The message has been copied into out by now; the pointer from lua_tostring is good only
        // while its value stays on the stack.
        lua_settop(L, top);
        return out;
    }
    // tostring of a value on the stack.
    std::string Text(int index)
    {
        lua_getglobal(L, "tostring");
        // Pushing the tostring function moved the value one place further from the top, so a
        // negative index is lowered by one: -1 becomes -2. A positive index counts from the bottom
        // and stays right.
        lua_pushvalue(L, index < 0 ? index - 1 : index);
        lua_call(L, 1, 1);
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    std::shared_ptr<ItemStack> Stack(Item& item, int count) { return ItemStack::Create(&item, count); }

    // Borrowed from the machine, not owned. It goes stale when the machine is stopped.
    lua_State* L = nullptr;
    Item sword, dirt;
};

TEST_F(ItemBindings, ConstructorsPropertiesAndEmptyHandles)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // A count of 0 or less gives one item, a fraction is cut (7.9 gives 7), and a new sword starts
    // at its full 100. Inventory(0) has no slots yet is Valid, because Valid asks whether the
    // handle has a record, not whether the record holds anything. The chain of "or" gives false
    // only if all three handles are empty.
    const Case cases[] = {
        {"tolua.type(ItemStack(dirt)) .. ' ' .. tolua.type(Inventory(2)) .. ' ' .. tolua.type(Inventory(2):GetSlot(0))",
         "ItemStackPtr InventoryPtr SlotPtr"},
        {"ItemStack(dirt).stackSize", "1"},
        {"ItemStack(dirt, 0).stackSize .. ',' .. ItemStack(dirt, -5).stackSize", "1,1"},
        {"ItemStack(dirt, 1000).stackSize", "1000"}, // no upper limit when made
        {"ItemStack:new_local(dirt, 7.9).stackSize .. ',' .. ItemStack.new(dirt, 3).stackSize", "7,3"},
        {"ItemStack(sword).durable .. ',' .. ItemStack(sword):GetDurable()", "100,100"},
        {"ItemStack(sword).enchantmentCount", "0"},
        {"ItemStack(dirt):GetItem().idName", "dirt"},
        {"ItemStack():Valid() or ItemStack.new():Valid() or Inventory():Valid()", "false"},
        {"ItemStack(dirt):Valid() and Inventory(0):Valid() and Inventory(1):GetSlot(0):Valid()", "true"},
        {"Inventory(3).slotCount .. ',' .. Inventory:new_local(0).slotCount", "3,0"},
        {"Inventory(2):GetSlot(1).hasStack", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;

    // Everything but Valid on an empty handle is a Lua error.
    const char* empty[] = {
        "return ItemStack().stackSize",          "ItemStack():Clone()",
        "ItemStack():SetStackSize(1)",           "ItemStack(dirt):IsItemEqual(ItemStack())",
        "ItemStack():GetItem()",                 "Inventory():GetSlot(0)",
        "return Inventory().slotCount",          "Inventory(1):AddItemStack(ItemStack())",
        "Inventory(1):QuickPushAllTo(0, 1, Inventory(), 0, 1, false)",
        "Inventory(1):CanAddItemStack(ItemStack())",
    };
    // The rows put the empty handle both in front of the colon and among the arguments, as in
    // AddItemStack(ItemStack()). Either place must raise the same kind of error.
    for (const char* code : empty) EXPECT_TRUE(Has(Failure(code), "is empty")) << code << " gave " << Failure(code);
    const char* wrong[] = {"ItemStack('dirt')", "ItemStack(dirt, 'x')", "Inventory('a')", "ItemStack(sword, 1, 2)"};
    // Calling the class reports itself as 'new', so the message is the same for a wrong type and
    // for one argument too many.
    for (const char* code : wrong) EXPECT_TRUE(Has(Failure(code), "error in function 'new'.")) << code;
}

TEST_F(ItemBindings, CountsCloningAndSplittingMarkTheStack)
{
    auto s = Stack(dirt, 20);
    s->SetChangedFlags(0);
    Give("s", ItemStackPtr(s));
    struct Case {
        const char* code;
        int count;
        int flags; // the changed mask afterwards (cleared before each row)
    };
    // The rows share one stack and run in order, each starting from the count the row before left.
    // From 30, a size of 1000 is held at 64 and marks; the -1 after it asks for 64 again and marks
    // nothing. 2^40 must also be held at 64 instead of wrapping. The splits take 5 of 20, leaving
    // 15, and then -1 takes all 15.
    const Case cases[] = {
        {"s:SetStackSize(20)", 20, 0},
        {"s:SetStackSize(30)", 30, ItemStack::CHANGED_STACK_SIZE},
        {"s:SetStackSize(1000)", 64, ItemStack::CHANGED_STACK_SIZE},
        {"s:SetStackSize(-1)", 64, 0}, // a negative size is the maximum, unchanged here
        {"s:SetStackSize(0)", 0, ItemStack::CHANGED_STACK_SIZE},
        {"s:SetStackSize(2^40)", 64, ItemStack::CHANGED_STACK_SIZE},
        {"s:SetStackSize(20) part = s:SplitStack(5)", 15, ItemStack::CHANGED_STACK_SIZE},
        {"part = s:SplitStack(-1)", 0, ItemStack::CHANGED_STACK_SIZE},
    };
    for (const Case& c : cases) {
        // Clearing the mask first makes the check below show the marks of this row alone.
        s->SetChangedFlags(0);
        Run(GameVM::SERVER, c.code);
        EXPECT_EQ(s->GetStackSize(), c.count) << c.code;
        EXPECT_EQ(s->GetChangedFlags(), c.flags) << c.code;
    }
    EXPECT_EQ(E("part.stackSize"), "15") << "the whole rest was taken";

    // The last split left the stack at 0, and the clone rows count from 20.
    s->SetStackSizeRaw(20);
    struct Clone {
        const char* expression;
        const char* result;
    };
    // Merging is bounded by the room left: 64 - 20 = 44, so 44 of 60 fit and all of 10 do, while a
    // sword with its maximum of 1 is already full and takes 0. Clone treats 0 and negative counts
    // as the whole stack and holds 1000 at 64, unlike the constructor. Passing true to
    // IsItemStackEqual leaves the size out of the comparison, so 3 and 20 count as equal.
    const Clone clones[] = {
        {"s:Clone().stackSize", "20"},
        {"s:Clone(0).stackSize .. ',' .. s:Clone(-3).stackSize", "20,20"},
        {"s:Clone(1000).stackSize", "64"},
        {"s:Clone(5).stackSize .. ',' .. s.stackSize", "5,20"},
        {"rawequal(s, s:Clone())", "false"},
        {"s:Clone():IsItemStackEqual(s)", "true"},
        {"tostring(s:Clone(3):IsItemStackEqual(s)) .. ',' .. tostring(s:Clone(3):IsItemStackEqual(s, true))", "false,true"},
        {"tostring(s:IsItemEqual(ItemStack(dirt, 3))) .. ',' .. tostring(s:IsItemEqual(ItemStack(sword)))", "true,false"},
        {"s:GetMergeCount(ItemStack(dirt, 60)) .. ',' .. s:GetMergeCount(ItemStack(dirt, 10))", "44,10"},
        {"ItemStack(sword):GetMergeCount(ItemStack(sword))", "0"},
        {"(function() local c = s:Clone(4) c:SetStackSize(9) return s.stackSize end)()", "20"},
    };
    for (const Clone& c : clones) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    std::shared_ptr<ItemStack> copy;
    Run(GameVM::SERVER, "c = s:Clone(7)");
    lua_getglobal(L, "c");
    // The userdata holds the handle by value, so its shared pointer can be read straight from it.
    // The cast relies on the global c being a stack handle. Taking a share into copy keeps the
    // record alive whatever the script does next.
    copy = static_cast<ItemStackPtr*>(tolua_tousertype(L, -1, nullptr))->stack;
    lua_pop(L, 1);
    EXPECT_EQ(copy->GetChangedFlags(), ItemStack::CHANGED_ALL) << "a copy goes whole";
    EXPECT_NE(copy.get(), s.get());
}

TEST_F(ItemBindings, EnchantmentsAreEditedInPlaceAndReadAsCopies)
{
    auto s = Stack(sword, 1);
    Give("s", ItemStackPtr(s));
    struct Case {
        const char* code;
        const char* result; // s's enchantments afterwards, "id:level" in order
        bool marked;        // CHANGED_ENCHANTMENTS set by the row
        const char* answer; // the row's value, when it has one
    };
    // The list carries over from row to row. AddEnchantment answers true when the stack ends up
    // with the id at the asked level or better, so adding 7 at level 2 over level 3 answers true
    // without a mark. An id of 0 or a level below 1 is refused with false. Fractions are cut, so
    // 1.9 is stored as 1. Marks follow real changes: clearing a list that is already empty leaves
    // none.
    const Case cases[] = {
        {"return s:AddEnchantment(7, 3)", "7:3", true, "true"},
        {"return s:AddEnchantment(7, 2)", "7:3", false, "true"}, // a lower level changes nothing
        {"return s:AddEnchantment(7, 5)", "7:5", true, "true"},
        {"return s:AddEnchantment(4, 1.9)", "7:5 4:1", true, "true"},
        {"return s:AddEnchantment(0, 1)", "7:5 4:1", false, "false"},
        {"return s:AddEnchantment(9, 0)", "7:5 4:1", false, "false"},
        {"return s:AddEnchantment(9, -2)", "7:5 4:1", false, "false"},
        {"return s:AddEnchantment(9, 1000)", "7:5 4:1 9:255", true, "true"}, // a level is one byte, held at 255
        {"return s:GetEnchantmentLevel(4) .. ',' .. s:GetEnchantmentLevel(12)", "7:5 4:1 9:255", false, "1,0"},
        {"return s:HasEnchantment(7) and not s:HasEnchantment(12) and s:HasEnchantment()", "7:5 4:1 9:255", false,
         "true"},
        {"return s.enchantmentCount", "7:5 4:1 9:255", false, "3"},
        {"local e = s:GetEnchantmentByIndex(0) return e.id .. ':' .. e.level", "7:5 4:1 9:255", false, "7:5"},
        {"s:RemoveEnchantmentByIndex(1)", "7:5 9:255", true, nullptr},
        {"s:RemoveEnchantment(12)", "7:5 9:255", false, nullptr},
        {"s:RemoveEnchantment(7)", "9:255", true, nullptr},
        {"s:ClearEnchantments()", "", true, nullptr},
        {"s:ClearEnchantments()", "", false, nullptr},
        {"return s:HasEnchantment()", "", false, "false"},
    };
    for (const Case& c : cases) {
        s->SetChangedFlags(0);
        const int top = lua_gettop(L);
        ASSERT_EQ(luaL_loadstring(L, c.code), 0) << c.code;
        // One result is always asked for, so a row that returns nothing yields nil and leaves the
        // stack in the same shape. Such rows have a null answer and skip the comparison.
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << c.code << ": " << lua_tostring(L, -1);
        if (c.answer) {
            EXPECT_EQ(Text(-1), c.answer) << c.code;
        }
        lua_settop(L, top);
        std::string list;
        for (const EnchantmentNS::Entity& e : s->GetEnchantments())
            list += (list.empty() ? "" : " ") + std::to_string(e.id) + ":" + std::to_string(e.level);
        // Comparing the text of the whole list also checks order: removing index 1 from "7:5 4:1
        // 9:255" must close the gap and give "7:5 9:255".
        EXPECT_EQ(list, c.result) << c.code;
        EXPECT_EQ((s->GetChangedFlags() & ItemStack::CHANGED_ENCHANTMENTS) != 0, c.marked) << c.code;
        // The line above checks the enchantment bit; this one checks that no other bit came with
        // it, so an edit of enchantments does not resend other parts of the stack.
        EXPECT_EQ(s->GetChangedFlags() & ~ItemStack::CHANGED_ENCHANTMENTS, 0) << c.code;
    }

    // An enchantment read out stays what it was when the list changes under it.
    Run(GameVM::SERVER, "s:AddEnchantment(3, 2) s:AddEnchantment(5, 6) e = s:GetEnchantmentByIndex(1)");
    // Emptying the list and adding ids 101 to 150 replaces its contents under the value read
    // earlier. Had e pointed into the list, it would now show another entry or freed memory.
    Run(GameVM::SERVER, "s:ClearEnchantments() for i = 1, 50 do s:AddEnchantment(i + 100, 1) end");
    EXPECT_EQ(E("e.id .. ':' .. e.level"), "5:6");
    Run(GameVM::SERVER, "e.level = 9");
    // Writing to e changed a copy: id 5 is still missing from the stack and reads as level 0, and
    // id 101 keeps its level 1.
    EXPECT_EQ(E("s:GetEnchantmentLevel(5) .. ',' .. s:GetEnchantmentLevel(101)"), "0,1");
    // A level stored as 0 is no enchantment for HasEnchantment(id).
    s->SetEnchantments(Kelvane::ArrayList<EnchantmentNS::Entity>{EnchantmentNS::Entity{7, 0}});
    // With an id, HasEnchantment looks at the level; without one it asks whether the list has any
    // entry. The single entry 7:0 therefore gives false and then true.
    EXPECT_EQ(E("tostring(s:HasEnchantment(7)) .. ',' .. tostring(s:HasEnchantment())"), "false,true");
    // The list holds one entry, so 1 is the first index past the end. 2^31 does not fit a signed
    // 32-bit index and has to be refused, not wrapped into range.
    for (const char* code : {"s:GetEnchantmentByIndex(1)", "s:GetEnchantmentByIndex(-1)", "s:RemoveEnchantmentByIndex(1)",
                             "s:RemoveEnchantmentByIndex(-1)", "s:GetEnchantmentByIndex(2^31)"})
        EXPECT_TRUE(Has(Failure(code), "invalid vector<T> subscript")) << code;
    EXPECT_EQ(s->GetEnchantments().Count(), 1) << "a refused removal removes nothing";
}

TEST_F(ItemBindings, DurabilityStaysWithinItsRangeAndMarksOnlyChanges)
{
    auto s = Stack(sword, 1);
    Give("s", ItemStackPtr(s));
    struct Case {
        double before;
        const char* code;
        double after;
        bool marked;
        const char* answer;
    };
    // LoseDurable answers whether nothing is left afterwards, not whether something was lost: 3 -
    // 5 is held at 0 and gives true, 0 - 0 gives true without a mark, and a loss of -10 repairs 50
    // to 60 and gives false. Results stay between 0 and the item's 100. An infinite loss is
    // accepted and ends at 0. A mark is left just when the stored value differs from before.
    const Case cases[] = {
        {3, "return s:LoseDurable(5)", 0, true, "true"},
        {0, "return s:LoseDurable(0)", 0, false, "true"},
        {50, "return s:LoseDurable(-10)", 60, true, "false"},
        {95, "return s:LoseDurable(-10)", 100, true, "false"},
        {50, "return s:LoseDurable(1/0)", 0, true, "true"},
        {50, "s:AddDurable(2.5)", 52.5, true, nullptr},
        {50, "s:AddDurable(-80)", 0, true, nullptr},
        {50, "s:AddDurable(80)", 100, true, nullptr},
        {100, "s:AddDurable(1)", 100, false, nullptr},
        {50, "s:SetDurable(50)", 50, false, nullptr},
        {50, "s:SetDurable(-1)", 0, true, nullptr},
        {50, "s:SetDurable(1e300)", 100, true, nullptr},
        {50, "return s.durable", 50, false, "50"},
    };
    for (const Case& c : cases) {
        s->SetDurable(c.before);
        // The mask is cleared after the starting value is set, so that setting it cannot pass for
        // a mark left by the row.
        s->SetChangedFlags(0);
        const int top = lua_gettop(L);
        ASSERT_EQ(luaL_loadstring(L, c.code), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << c.code << ": " << lua_tostring(L, -1);
        if (c.answer) {
            EXPECT_EQ(Text(-1), c.answer) << c.code;
        }
        lua_settop(L, top);
        // Exact comparison works here because each expected value, 52.5 included, has an exact
        // binary form.
        EXPECT_EQ(s->GetDurable(), c.after) << c.code;
        EXPECT_EQ(s->GetChangedFlags(), c.marked ? ItemStack::CHANGED_DURABLE : 0) << c.code;
    }
    // Not a number is no durability: refused, the stack keeps its value.
    s->SetDurable(40);
    // 0/0 gives NaN, and every ordering comparison with NaN is false, so holding a value in range
    // by comparisons does not catch it. It needs a check of its own, unlike 1/0 above.
    for (const char* code : {"s:SetDurable(0/0)", "s:AddDurable(0/0)", "s:LoseDurable(0/0)"})
        EXPECT_TRUE(Has(Failure(code), "must be a number")) << code;
    EXPECT_EQ(s->GetDurable(), 40);
    // An item that does not wear holds 0.
    Run(GameVM::SERVER, "d = ItemStack(dirt) d:AddDurable(5)");
    // With no durability to lose, the value stays 0, and LoseDurable therefore reports that
    // nothing is left.
    EXPECT_EQ(E("d.durable .. ',' .. tostring(d:LoseDurable(1))"), "0,true");
}

TEST_F(ItemBindings, TheDurabilityGeneratorDrawsLikeTheGameGenerator)
{
    struct Case {
        uint32_t state;
        uint32_t range;
        uint32_t result;
        uint32_t stateAfter;
    };
    // A step multiplies the state by 1194211693 and adds 12345, wrapping at 32 bits. From state 0
    // the product vanishes and leaves 12345.
    const uint32_t one = 12345u;                        // one step from 0
    const uint32_t two = one * 1194211693u + 12345u;    // two steps
    // A draw uses the upper 16 bits of the state, so a range above 16 bits is built from two
    // parts. For 0x30007 the high part is (12345 >> 16) % 3 = 0. The second state is 2215602558,
    // its upper half is 33807, and 33807 % 7 = 4, so the result is 4. When the low bits of the
    // range are 0, the second step is not taken.
    const Case cases[] = {
        {0, 0, 0, 0},                                   // no step for an empty range
        {0, 4, (one >> 16) % 4, one},                   // the first draw of a fresh thread is 0
        {0, 65535, (one >> 16) % 65535, one},
        {0, 0x30000, ((one >> 16) % 3) << 16, one},     // low bits 0: one step
        {0, 0x30007, ((one >> 16) % 3) << 16 | (two >> 16) % 7, two},
    };
    for (const Case& c : cases) {
        RandomGeneratorLiner g(c.state);
        EXPECT_EQ(g.Next(c.range), c.result) << c.range;
        // The state shows how many steps were taken, which the result alone cannot: an extra step
        // would shift every later draw.
        EXPECT_EQ(g.State(), c.stateAfter) << c.range;
    }
    // 12345 is below 65536, so its upper half is 0 and the first draw from state 0 is 0 for any
    // range. The table computes its values from the same constants; this line pins one to a plain
    // number.
    EXPECT_EQ((one >> 16) % 4, 0u);
}

TEST_F(ItemBindings, UnbreakingSparesUsesFromEachThreadsOwnSequence)
{
    // Registering the name gives it an id in this test's registry. The entry with the next id, at
    // level 9, is there to show that other enchantments do not add to the sum.
    const int unbreaking = RootRegistry(ModKind::ENCHANTMENT).Register("unbreaking");
    auto s = Stack(sword, 1);
    s->SetEnchantments(Kelvane::ArrayList<EnchantmentNS::Entity>{EnchantmentNS::Entity{unbreaking, 2},
                                                                 EnchantmentNS::Entity{unbreaking + 1, 9},
                                                                 EnchantmentNS::Entity{unbreaking, 1}});
    Give("s", ItemStackPtr(s));
    // Levels 2 + 1 of the same id: a use wears when a draw over 0..3 is 0.
    auto run = [&](int uses) {
        std::string out;
        // Each run gets a thread of its own because the sequence is kept per thread, and this one
        // may already have drawn. The join below comes before the result is read, so two threads
        // do not use the machine at once.
        std::thread thread([&] { out = E("(function() local t = '' for i = 1, " + std::to_string(uses) +
                                          " do s:LoseDurable(1) t = t .. s.durable .. ' ' end return t end)()"); });
        thread.join();
        return out;
    };
    // Starts from state 0, as a fresh thread does. The loop below repeats the rule with it: levels
    // 2 + 1 = 3 give a draw over four values, and the stack loses 1 when the draw is 0.
    RandomGeneratorLiner expected;
    std::string want;
    double durable = 100;
    for (int i = 0; i < 40; ++i) {
        if (expected.Next(4) == 0) durable -= 1;
        want += std::to_string(static_cast<int>(durable)) + " ";
    }
    s->SetDurable(100);
    const std::string first = run(40);
    EXPECT_EQ(first, want);
    EXPECT_EQ(first.substr(0, 3), "99 ") << "the first use on a fresh thread wears";
    // Both runs wear the same stack, so it must be full again for the second text to match the
    // first.
    s->SetDurable(100);
    EXPECT_EQ(run(40), want) << "another fresh thread starts from state 0 again";
    EXPECT_LT(s->GetDurable(), 100 - 3);
    // Of 40 uses about 10 should wear. Together the two bounds accept a loss of 4 to 24, so they
    // fail if every use wears or hardly any does.
    EXPECT_GT(s->GetDurable(), 100 - 25) << "about one use in four wears";
}

TEST_F(ItemBindings, SlotsRunTheirListenersAndMoveStacks)
{
    auto inventory = Inventory::Create(3);
    // A reference into the inventory, good as long as inventory holds its share. It lets the
    // native side look at the same slot the script calls a.
    Slot& slot = *inventory->GetSlot(0);
    Give("inv", InventoryPtr(inventory));
    Run(GameVM::SERVER, "a = inv:GetSlot(0) b = inv:GetSlot(1) c = inv:GetSlot(2) st = ItemStack(dirt, 5)");
    EXPECT_EQ(E("a:CanPush(st) and a:CanPick(st)"), "true") << "no listener allows";

    int nativeCalls = 0;
    // Refuses the first time it is asked and allows from then on. It was added after the CanPush
    // check above, so the first question is the push in the chunk below.
    slot.CanPushListeners().AddNative([&](Slot*, const std::shared_ptr<ItemStack>&) { return ++nativeCalls > 1; });
    Run(GameVM::SERVER, R"(
        calls = {}
        yes = a:AddCanPushListener(function(slot, stack)
          calls[#calls + 1] = tolua.type(slot) .. ':' .. tolua.type(stack) .. ':' .. stack.stackSize
          return true
        end)
        pushed = 0
        a:AddOnPushListener(function(slot, stack) pushed = pushed + stack.stackSize end)
        a:PushStack(st))");
    EXPECT_TRUE(slot.IsEmpty()) << "the native listener refused";
    // The script's listener was called even though the native one refused, so a refusal does not
    // cut the round short. Listeners with side effects therefore run for pushes that fail.
    EXPECT_EQ(E("#calls .. ' ' .. calls[1] .. ' ' .. pushed"), "1 SlotPtr:ItemStackPtr:5 0")
        << "every listener was asked, the on-push ones were not told";
    Run(GameVM::SERVER, "a:PushStack(st)");
    ASSERT_FALSE(slot.IsEmpty());
    EXPECT_EQ(slot.GetStack()->GetChangedFlags(), ItemStack::CHANGED_ALL);
    // The total is 5 and not 10 because the refused push did not reach the on-push listener.
    // rawequal compares handle objects, and GetStack makes a new one for the same contents, so
    // scripts have to compare stacks with IsItemStackEqual.
    EXPECT_EQ(E("pushed .. ' ' .. tostring(a.hasStack) .. ' ' .. tostring(rawequal(a:GetStack(), st))"), "5 true false");
    EXPECT_EQ(E("a:GetStack():IsItemStackEqual(st)"), "true");

    // A Lua can-listener that answers nothing refuses; removing it lets pushes through again.
    Run(GameVM::SERVER, "silent = b:AddCanPushListener(function() end) b:PushStack(ItemStack(dirt, 2))");
    // A function without a return value gives nil, and nil counts as a refusal: a can-listener
    // must answer true to let a stack through.
    EXPECT_EQ(E("b.hasStack"), "false");
    Run(GameVM::SERVER, "b:RemoveCanPushScriptListener(silent) b:PushStack(ItemStack(dirt, 2))");
    EXPECT_EQ(E("b:GetStack().stackSize"), "2");
    // Ids that name no listener of the set are ignored.
    EXPECT_EQ(Failure("b:RemoveCanPushScriptListener(silent) b:RemoveOnPickScriptListener(yes) "
                      "b:RemoveCanPickScriptListener(ListenerID())"),
              "");
    // Picks are the scripts' business: they ask and tell.
    Run(GameVM::SERVER, "picked = 0 b:AddOnPickListener(function(s, st) picked = picked + st.stackSize end) "
                        "b:AddCanPickListener(function() return false end)");
    EXPECT_EQ(E("b:CanPick(b:GetStack())"), "false");
    // OnPick tells the listeners without asking the can-pick ones, so picked becomes 2 although
    // CanPick has just answered false. It does not take the stack out either: the two items are
    // still there for the steps below.
    Run(GameVM::SERVER, "b:OnPick(b:GetStack())");
    EXPECT_EQ(E("picked"), "2");
    // A listener that raises is logged; the set answers false and the other listeners still run.
    Run(GameVM::SERVER, "n = 0 c:AddCanPushListener(function() error('no') end) "
                        "c:AddCanPushListener(function() n = n + 1 return true end)");
    // The one CanPush call reached both listeners: the first raised and counts as a refusal, the
    // second raised n to 1.
    EXPECT_EQ(E("tostring(c:CanPush(st)) .. ' ' .. n"), "false 1");

    // Decreasing, clearing, swapping.
    Slot& second = *inventory->GetSlot(1);
    // Earlier pushes may have left the mark set. Clearing it before each step makes the following
    // check speak of that step alone.
    second.SetReplaced(false);
    EXPECT_EQ(E("b:DecrStackSize(0):Valid()"), "false");
    EXPECT_FALSE(second.IsReplaced());
    EXPECT_EQ(E("b:DecrStackSize(1).stackSize .. ',' .. b:GetStack().stackSize"), "1,1");
    // One item was left, so asking for 5 gives 1. Taking the last item empties the slot, and that
    // sets the replaced mark.
    EXPECT_EQ(E("b:DecrStackSize(5).stackSize .. ',' .. tostring(b.hasStack)"), "1,false");
    EXPECT_TRUE(second.IsReplaced());
    EXPECT_EQ(E("b:DecrStackSize(1):Valid()"), "false") << "an empty slot gives an empty handle";
    EXPECT_EQ(E("b:GetStack():Valid()"), "false");
    second.SetReplaced(false);
    Run(GameVM::SERVER, "b:ClearStack()");
    EXPECT_FALSE(second.IsReplaced()) << "clearing an empty slot marks nothing";
    Slot& third = *inventory->GetSlot(2);
    third.SetReplaced(false);
    Run(GameVM::SERVER, "b:SwapStack(c)");
    EXPECT_FALSE(second.IsReplaced() || third.IsReplaced()) << "two empty slots swap nothing";
    // Keeping a share lets the check below compare addresses: the swap moves the record itself
    // into the other slot, not a copy of it.
    std::shared_ptr<ItemStack> held = slot.GetStack();
    Run(GameVM::SERVER, "a:SwapStack(c)");
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_EQ(third.GetStack(), held);
    EXPECT_TRUE(third.IsReplaced());
    slot.SetReplaced(false);
    Run(GameVM::SERVER, "a:SwapStack(a)");
    EXPECT_FALSE(slot.IsReplaced());

    // SyncAll marks the whole slot for the next synchronisation.
    third.SetReplaced(false);
    held->SetChangedFlags(0);
    // Slot c holds a stack, so the slot mark and the stack's whole mask are set. Slot a is empty
    // after the swap and still gets its slot mark, so that an empty slot can be told to the other
    // side too.
    Run(GameVM::SERVER, "c:SyncAll() a:SyncAll()");
    EXPECT_TRUE(third.IsReplaced());
    EXPECT_EQ(held->GetChangedFlags(), ItemStack::CHANGED_ALL);
    EXPECT_TRUE(slot.IsReplaced());
    // Pushing an empty handle empties the slot when allowed.
    Run(GameVM::SERVER, "b:PushStack(ItemStack(dirt)) b:PushStack(ItemStack())");
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_TRUE(Has(Failure("a:AddCanPushListener(5)"), "error")) << "a callback must be a function";
}

TEST_F(ItemBindings, InventoriesAddSortAndMoveWithinBoundedSizes)
{
    auto target = Inventory::Create(4);
    Give("target", InventoryPtr(target));
    // The inventory lives in a Lua global, so each row below works on what the rows before left in
    // it.
    Run(GameVM::SERVER, "inv = Inventory(3)");
    struct Case {
        const char* expression;
        const char* result;
    };
    // The second push splits: 4 items fill slot 0 from 60 to 64 and 6 go to slot 1. With the sword
    // in slot 2 no slot is free, yet dirt still fits because slot 1 has room for 58 more. After
    // sorting, everything moves to target, so inv is empty before its slot count is changed to 5
    // and then to 0.
    const Case cases[] = {
        {"inv:AddItemStack(ItemStack(dirt, 60)):Valid()", "false"},
        {"inv:AddItemStack(ItemStack(dirt, 10)):Valid()", "false"},
        {"inv:GetSlot(0):GetStack().stackSize .. ',' .. inv:GetSlot(1):GetStack().stackSize", "64,6"},
        {"inv:AddItemStack(ItemStack(sword)):Valid()", "false"},
        {"inv:CanAddItemStack(ItemStack(dirt))", "true"},   // slot 1 has room
        {"inv:CanAddItemStack(ItemStack(sword))", "false"},
        {"inv:AddItemStack(ItemStack(sword)).stackSize", "1"}, // the remainder
        {"(function() inv:SortAll() local t = '' for i = 0, 2 do t = t .. inv:GetSlot(i):GetStack():GetItem().idName .. "
         "inv:GetSlot(i):GetStack().stackSize .. ' ' end return t end)()",
         "sword1 dirt64 dirt6 "}, // the last dirt gave 58 to the first
        {"(function() inv:QuickPushAllTo(0, 3, target, 0, 4, false) return target:GetSlot(1):GetStack().stackSize .. ',' "
         ".. tostring(inv:GetSlot(0).hasStack) end)()",
         "64,false"},
        {"(function() target:Sort(0, 4) return target:GetSlot(0):GetStack().stackSize end)()", "1"},
        {"(function() inv:SetSlotCount(5) return inv.slotCount end)()", "5"},
        {"(function() inv:SetSlotCount(0) return inv.slotCount end)()", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    // 64 + 6 dirt and the one sword: sorting and moving neither lost nor doubled an item.
    EXPECT_EQ(target->CountItems(dirt.id), 70);
    EXPECT_EQ(target->CountItems(sword.id), 1);
    // Out-of-range slots and sizes beyond what an inventory may hold are Lua errors.
    EXPECT_TRUE(Has(Failure("target:GetSlot(4)"), "Inventory cannot get slot from index 4 because capacity is 4!"));
    EXPECT_TRUE(Has(Failure("target:GetSlot(-1)"), "Inventory cannot get slot from index -1 because capacity is 4!"));
    // The accepted counts run from 0 to 4096, so 4097 is the first one too many. The limit holds
    // for the constructor and for SetSlotCount, and a refused resize leaves target with its 4
    // slots.
    for (const char* code : {"Inventory(-1)", "Inventory(4097)", "Inventory(2^31)", "target:SetSlotCount(-1)",
                             "target:SetSlotCount(1e9)"})
        EXPECT_TRUE(Has(Failure(code), "slot count")) << code;
    EXPECT_EQ(target->GetSlotCount(), 4);
    EXPECT_EQ(E("Inventory(4096).slotCount"), "4096");
    // Bad ranges move nothing.
    Run(GameVM::SERVER, "target:QuickPushAllTo(0, 4, target, 1, 2, false) target:QuickPushAllTo(-1, 2, Inventory(3), 0, 3, "
                        "false) target:Sort(-5, 3) target:Sort(9, 1)");
    // The calls include a move from target into itself and one out into a temporary inventory. A
    // wrong move could double the dirt in the first case or lose it in the second, and the total
    // would show either.
    EXPECT_EQ(target->CountItems(dirt.id), 70);
}

TEST_F(ItemBindings, HandlesShareTheirRecordsAndGoBackToThePoolWhenCollected)
{
    // Watches the record without keeping it alive, so expired() tells exactly when the last share
    // is gone.
    std::weak_ptr<Inventory> watched;
    {
        auto inventory = Inventory::Create(2);
        watched = inventory;
        Give("kept", InventoryPtr(inventory));
    }
    // The game has dropped the inventory; the script keeps it.
    Run(GameVM::SERVER, "kept:GetSlot(1):PushStack(ItemStack(dirt, 3))");
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->CountItems(dirt.id), 3);
    // Handles left over from the push above must go before the counts are taken. Otherwise they
    // would be in the starting numbers but not in the final ones, and the comparison would fail.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned stacks = LuaValuePool<ItemStackPtr>::ThreadInstance().Pool().Count();
    const unsigned slots = LuaValuePool<SlotPtr>::ThreadInstance().Pool().Count();
    // Each turn makes one slot handle and two stack handles, 300 and 600 in all, and drops them at
    // once.
    Run(GameVM::SERVER, "for i = 1, 300 do local s = kept:GetSlot(1) local st = s:GetStack():Clone(1) end");
    Run(GameVM::SERVER, "kept = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Lua finalizes a userdata in one cycle and frees its memory in a later one, so a second full
    // pass settles what the first has released.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(watched.expired()) << "the last handle gave its share back";
    EXPECT_EQ(LuaValuePool<ItemStackPtr>::ThreadInstance().Pool().Count(), stacks);
    EXPECT_EQ(LuaValuePool<SlotPtr>::ThreadInstance().Pool().Count(), slots);
}


TEST_F(ItemBindings, EveryMemberIsDocumentedAndAnswersValidWrongNilAndEmptyCalls)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("itemmembers.txt");
    const std::vector<RuntimeTable>& tables = ItemTables();
    // Stops the test when the numbers differ, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, std::string("class ") + tables[i].path);
        // The rows are compared in order, so the text file has to list classes and members in the
        // same order as the binding tables. A member added to the tables needs its line in
        // itemmembers.txt at the same place.
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
    }

    // A fresh live object of each class for every call, with an enchantment to read and remove.
    Run(GameVM::SERVER, R"(
        function live(path)
          if path == 'ItemStack' then local s = ItemStack(sword) s:AddEnchantment(3, 1) return s end
          local inv = Inventory(3)
          inv:GetSlot(0):PushStack(ItemStack(dirt, 4))
          if path == 'Inventory' then return inv end
          return inv:GetSlot(0)
        end
        argument = {number = '0', boolean = 'false', string = "'a'", ItemStackPtr = 'ItemStack(dirt, 2)',
                    SlotPtr = 'Inventory(1):GetSlot(0)', InventoryPtr = 'Inventory(4)', ListenerID = 'ListenerID()',
                    ['PlayerNS::Entity'] = 'p', ['NpcNS::Entity'] = 'npc', Vector2 = 'Vector2(3.5, -2.25)',
                    Color = 'Color(1, 1, 1, 1)',
                    SpriteExData = 'SpriteExData()'}
    )");
    // Scripts make no slot handles; an empty one comes from the game.
    Give("emptySlot", SlotPtr());
    // Player and npc are locals that Lua knows by address, so both must be forgotten at the end of
    // the test, before they go out of scope.
    PlayerNS::Entity player;
    tolua_pushusertype(L, &player, "PlayerNS::Entity");
    lua_setglobal(L, "p");
    NpcNS::Entity npc;
    tolua_pushusertype(L, &npc, "NpcNS::Entity");
    lua_setglobal(L, "npc");
    // Calling ItemStack or Inventory without arguments makes an empty handle. Slot cannot be made
    // from a script, so its empty handle is the global given above.
    auto empty = [](const std::string& path) { return path == "Slot" ? std::string("emptySlot") : path + "()"; };
    int calls = 0;
    for (const RuntimeTable& t : tables) {
        const std::string path = t.path;
        for (const Member& row : t.members().Rows()) {
            const std::string name = row.name;
            const std::string where = path + "." + name;
            ++calls;
            // A property takes no arguments, so reading it once on a live object and once on an
            // empty handle covers it.
            if (row.kind == Member::Kind::Variable) {
                EXPECT_EQ(Failure("local v = live('" + path + "')." + name), "") << where;
                EXPECT_TRUE(Has(Failure("return " + empty(path) + "." + name), "is empty")) << where;
                continue;
            }
            if (row.kind == Member::Kind::Constructor) continue; // the constructor rows are tested above
            // These rows take a callback: a function is accepted, while a table in its place or a
            // nil self is refused. The calls name Slot outright, so a row of this kind on another
            // class would need its own branch.
            if (row.kind == Member::Kind::Raw) {
                EXPECT_EQ(Failure("live('Slot'):" + name + "(function() return true end)"), "") << where;
                EXPECT_NE(Failure("live('Slot'):" + name + "({})"), "") << where;
                EXPECT_NE(Failure("Slot." + name + "(nil, function() end)"), "") << where;
                continue;
            }
            // The JSON forms take any Lua value (and one is a class function): their own test.
            bool anyValue = false;
            for (const char* kind : row.overload.expected) anyValue = anyValue || std::string(kind) == "value";
            if (anyValue) continue;
            std::string args;
            // Entry 0 is the object itself, supplied by the colon, so the arguments start at 1.
            for (size_t k = 1; k < row.overload.expected.size(); ++k) {
                std::string kind = row.overload.expected[k];
                if (kind.compare(0, 6, "const ") == 0) kind = kind.substr(6);
                // A kind that is not listed stops the test. A member with a new kind of parameter
                // needs an entry both here and in the Lua table argument.
                ASSERT_TRUE(kind == "number" || kind == "boolean" || kind == "string" || kind == "ItemStackPtr" ||
                            kind == "SlotPtr" || kind == "InventoryPtr" || kind == "ListenerID" ||
                            kind == "PlayerNS::Entity" || kind == "NpcNS::Entity" || kind == "Vector2" || kind == "Color" ||
                            kind == "SpriteExData")
                    << where << " takes " << kind;
                // The table holds Lua source text, not objects, so each call below builds its
                // arguments afresh. Expected kinds SlotPtr and number give ",
                // Inventory(1):GetSlot(0), 0".
                args += ", " + E("argument['" + kind + "']");
            }
            // Drops the leading comma and space for calls with a colon. The dot calls below use
            // args as it is, because there it follows an explicit self.
            const std::string list = args.empty() ? "" : args.substr(2);
            EXPECT_EQ(Failure("live('" + path + "'):" + name + "(" + list + ")"), "") << where;
            // Seven tables fit none of the parameter kinds accepted above, so the call is refused
            // whatever the member takes, and the message has to name the member.
            const std::string wrong = Failure("live('" + path + "'):" + name + "({}, {}, {}, {}, {}, {}, {})");
            EXPECT_TRUE(Has(wrong, "error in function '" + name + "'.")) << where << ": " << wrong;
            EXPECT_TRUE(Has(Failure(path + "." + name + "(nil" + args + ")"), "invalid 'self' in function")) << where;
            // A hit box is a real object of an unrelated class, so this checks that self is tested
            // for its type and not just for being there.
            EXPECT_NE(Failure(path + "." + name + "(Hitbox(0, 0, 1, 1, 0)" + args + ")"), "") << where << " on a hit box";
            // Valid is the one method that has to answer on an empty handle; the rest must raise
            // an error there.
            if (name == "Valid") {
                EXPECT_EQ(E(empty(path) + ":Valid()"), "false") << where;
                continue;
            }
            EXPECT_TRUE(Has(Failure(empty(path) + ":" + name + "(" + list + ")"), "is empty")) << where;
        }
    }
    // Guards against a loop that passes because the tables were empty or nearly so.
    EXPECT_GT(calls, 50);
    ForgetReference(L, &player, "PlayerNS::Entity");
    ForgetReference(L, &npc, "NpcNS::Entity");
}

TEST_F(ItemBindings, APlayersInventoriesAreItsOwnStoreAndKeepTheirSizes)
{
    PlayerNS::Entity player;
    player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    tolua_pushusertype(L, &player, "PlayerNS::Entity");
    lua_setglobal(L, "p");
    // The sizes are read through the handles, in the order mouse, backpack, equipment, ender and
    // trash.
    EXPECT_EQ(E("p.mouseInventory.slotCount .. ',' .. p.backpackInventory.slotCount .. ',' .. "
                "p.equipmentInventory.slotCount .. ',' .. p.enderInventory.slotCount .. ',' .. p.trashInventory.slotCount"),
              "1,50,24,30,1");
    Run(GameVM::SERVER, "p.backpackInventory:GetSlot(12):PushStack(ItemStack(dirt, 9)) "
                        "p.mouseInventory:GetSlot(0):PushStack(ItemStack(sword))");
    EXPECT_EQ(player.backpackInventory->CountItems(dirt.id), 9);
    ASSERT_NE(player.backpackInventory->GetSlot(12)->GetStackRaw(), nullptr);
    EXPECT_EQ(player.mouseInventory->CountItems(sword.id), 1);
    EXPECT_EQ(E("p.backpackInventory:AddItemStack(ItemStack(dirt, 60)):Valid()"), "false");
    // 9 + 60 = 69 is more than one cell's 64, so the dirt now lies in two cells. The empty
    // remainder above says that all of it was taken.
    EXPECT_EQ(player.backpackInventory->CountItems(dirt.id), 69);
    // The inventories are never replaced: an assignment leaves the player's own.
    const Inventory* before = player.backpackInventory.get();
    // The error text is not looked at: what counts is that the native pointer and its 50 slots are
    // the same afterwards.
    Failure("p.backpackInventory = Inventory(3)");
    EXPECT_EQ(player.backpackInventory.get(), before);
    EXPECT_EQ(player.backpackInventory->GetSlotCount(), 50);
    // Nor resized: a Lua error, and the cells keep their items.
    Failure("p.backpackInventory:SetSlotCount(10)");
    EXPECT_EQ(player.backpackInventory->GetSlotCount(), 50);
    EXPECT_EQ(player.backpackInventory->CountItems(dirt.id), 69);
    ForgetReference(L, &player, "PlayerNS::Entity");
}

TEST_F(ItemBindings, APlayerOpensAndClosesContainersThroughItsQueueAndSavesItsRecordAsText)
{
    auto scripts = std::make_shared<KvTest::StandInScripts>();
    SetContainerScripts(true, scripts);
    PlayerNS::Entity player;
    player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    player.ResetContainers();
    Mod* mod = ModOf("Grovanthel");
    tolua_pushusertype(L, &player, "PlayerNS::Entity");
    lua_setglobal(L, "p");
    tolua_pushusertype(L, mod, "Mod");
    lua_setglobal(L, "mod");

    Run(GameVM::SERVER, "p:OpenGui(mod, 5, 1.9, -2)");
    ASSERT_EQ(player.guiOpenElements.size(), 1u);
    EXPECT_EQ(player.guiOpenElements[0].mod, mod);
    EXPECT_EQ(player.guiOpenElements[0].key, 5);
    // Numbers from Lua are cut toward zero: 1.9 arrives as 1, and -2 stays as it is.
    EXPECT_EQ(player.guiOpenElements[0].b, 1);
    EXPECT_EQ(player.guiOpenElements[0].c, -2);
    EXPECT_EQ(player.guiOpenElements[0].remote, 0);
    EXPECT_EQ(E("p:IsGuiOpened(mod, 5)"), "false") << "the opening waits for the player's update";
    player.UpdateContainers();
    EXPECT_EQ(E("tostring(p:IsGuiOpened(mod, 5)) .. ',' .. tostring(p:IsGuiOpened(mod, 6))"), "true,false");
    // Key 6 was not opened. Closing it must do nothing, which the single OnClose and the single
    // close element below confirm.
    Run(GameVM::SERVER, "p:CloseGui(mod, 6) p:CloseGui(mod, 5)");
    // Unlike opening, closing shows at once: the answer is already false before the player's next
    // update.
    EXPECT_EQ(E("p:IsGuiOpened(mod, 5)"), "false");
    player.UpdateContainers();
    EXPECT_EQ(scripts->Count("OnClose"), 1);
    ASSERT_EQ(player.containerCloseElements.size(), 1u) << "the client is told";
    EXPECT_EQ(player.containerCloseElements[0].key, 5);
    for (const char* code : {"p:OpenGui(nil, 1, 0, 0)", "p:CloseGui(1, 2)", "p:IsGuiOpened('x', 1)"})
        EXPECT_TRUE(Has(Failure(code), "error in function")) << code;
    SetContainerScripts(true, nullptr);

    // The save string is the player file's record, as indented JSON text.
    player.health = 37;
    player.expLevel = 4;
    lua_getglobal(L, "p");
    lua_getfield(L, -1, "GetSaveString");
    // lua_pcall wants the function below its arguments. The stack holds p and then the function,
    // so the function is moved under p, which then serves as self.
    lua_insert(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    const std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    // A line break followed by two spaces and a quote appears only if the text is indented;
    // compact JSON would have no such place.
    EXPECT_NE(text.find("\n  \""), std::string::npos) << text;
    PlayerNS::SaveRecord record;
    // Reading the text back through the record's own parser checks names and values together,
    // without tying the test to the order of the fields.
    record.FromJson(Kelvane::Json::Load(text));
    EXPECT_EQ(record.health.value, 37);
    EXPECT_EQ(record.expLevel.value, 4);
    EXPECT_TRUE(record.backpack.present);
    ForgetReference(L, &player, "PlayerNS::Entity");
    ForgetReference(L, mod, "Mod");
}

TEST_F(ItemBindings, AListenerOfAStoppedMachineIsPassedOver)
{
    auto inventory = Inventory::Create(1);
    Give("inv", InventoryPtr(inventory));
    Run(GameVM::SERVER, "inv:GetSlot(0):AddCanPushListener(function() return false end)");
    Slot& slot = *inventory->GetSlot(0);
    // The native call reaches the Lua listener, which refuses. This shows that the listener works
    // before its machine is stopped.
    EXPECT_FALSE(slot.PushStack(Stack(dirt, 1)));
    // The machine restarts (mods reloaded); the slot lives on in the game.
    GameVM::GetInstance().Stop(GameVM::SERVER);
    // The listener's function went away with its state, so the slot has to skip it. Counting it as
    // a refusal would lock the slot for good.
    EXPECT_TRUE(slot.PushStack(Stack(dirt, 2)));
    StartVM(GameVM::SERVER);
    // The old pointer refers to a state that no longer exists, and TearDown still uses L.
    L = VM(GameVM::SERVER).GetState();
    // The new machine must not be taken for the old one: the listener belonged to the state that
    // was stopped and stays out of the round here too.
    EXPECT_TRUE(slot.PushStack(Stack(dirt, 3)));
    // The push put its stack in place of the 2 items already there; had it merged them, the count
    // would be 5.
    EXPECT_EQ(slot.GetStack()->GetStackSize(), 3);
}

TEST_F(ItemBindings, OnAModScriptStateTheItemClassesWorkAndTheirValuesGoBackToThePool)
{
    // The states of mod command and UI scripts open the user-data and runtime units only.
    Kelvane::LuaVirtualMachine vm;
    vm.Start();
    lua_State* M = vm.GetState();
    OpenUserDataBindings(M);
    OpenRuntimeBindings(M);
    tolua_pushusertype(M, &sword, "Item");
    lua_setglobal(M, "sword");
    auto eval = [M](const std::string& expression) {
        const int top = lua_gettop(M);
        const std::string code = "return tostring(" + expression + ")";
        std::string out = (luaL_loadstring(M, code.c_str()) != 0 || lua_pcall(M, 0, 1, 0) != 0) ? "error: " : "";
        out += lua_tostring(M, -1) ? lua_tostring(M, -1) : "<none>";
        lua_settop(M, top);
        return out;
    };
    EXPECT_EQ(eval("Enchantment == nil and ItemStack ~= nil and Inventory ~= nil"), "true");
    EXPECT_EQ(eval("(function() local s = ItemStack(sword) s:AddEnchantment(4, 2) local e = s:GetEnchantmentByIndex(0) "
                   "return tolua.type(e) end)()"),
              "Enchantment")
        << "the data unit's class is missing here, its type is known";
    // The handles made by the checks above are collected first, so that both counts start without
    // leftovers.
    lua_gc(M, LUA_GCCOLLECT, 0);
    const unsigned enchantments = LuaValuePool<EnchantmentNS::Entity>::ThreadInstance().Pool().Count();
    const unsigned stacks = LuaValuePool<ItemStackPtr>::ThreadInstance().Pool().Count();
    // Makes 300 enchantment copies and 300 cloned stacks. Their finalizers must work on this state
    // too, although the Enchantment class is not open to its scripts.
    EXPECT_EQ(eval("(function() local s = ItemStack(sword) s:AddEnchantment(4, 2) for i = 1, 300 do "
                   "local e = s:GetEnchantmentByIndex(0) local c = s:Clone() end return 1 end)()"),
              "1");
    lua_gc(M, LUA_GCCOLLECT, 0);
    EXPECT_EQ(LuaValuePool<EnchantmentNS::Entity>::ThreadInstance().Pool().Count(), enchantments);
    EXPECT_EQ(LuaValuePool<ItemStackPtr>::ThreadInstance().Pool().Count(), stacks);
    ForgetReference(M, &sword, "Item");
}

namespace {

// Logs what it hears in the global `heard`; the globals canUse and durableOk choose its answers.
const char* const kRecorder = R"(
local Recorder = class("Recorder", ModItem)
heard = {}
local function log(self, what, player) heard[#heard + 1] = what .. ':' .. self.itemStack.stackSize .. ':' .. player.health end
function Recorder:ctor() end
function Recorder:OnHeld(player) log(self, 'OnHeld', player) end
function Recorder:OnHeldRender(player) log(self, 'OnHeldRender', player) end
function Recorder:OnUsed(player) log(self, 'OnUsed', player) end
function Recorder:OnHeldByNpc(npc) log(self, 'OnHeldByNpc', npc) end
function Recorder:OnUsedByNpc(npc) log(self, 'OnUsedByNpc', npc) end
function Recorder:CanUse(player) return canUse end
function Recorder:OnDurableEmpty(player) return durableOk end
return Recorder
)";

} // namespace

// Items come from mod data here: blade runs the recorder script and rock has none, so each event
// can be tried with and without a script. Player and npc are native objects passed by address, and
// their health values serve as marks in the recorded text.
class ScriptedItemBindings : public ItemBindings {
protected:
    void SetUp() override
    {
        // Calls the grandparent on purpose: ItemBindings::SetUp would write and load the plain
        // base mod. The globals sword and dirt are therefore missing in these tests.
        ScriptFixture::SetUp();
        WriteBaseMod({{"data/items.json", R"([{"blade": {"type": "TOOLS", "ai": "recorder", "durable": 10}},
                                              {"rock": {"type": "MATERIALS"}}])"},
                      {"data/item_config.json", R"({"ai": [{"recorder": {"script": {"path": "items/Recorder"}}}]})"},
                      {"scripts/items/Recorder.lua", kRecorder}});
        // Loading comes before the machine starts and before Id is used, because the ids looked up
        // by name below are handed out when the mod is loaded.
        LoadMods();
        // The scripts of the calling side run: the server's here.
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        StartVM(GameVM::SERVER);
        L = VM(GameVM::SERVER).GetState();
        player.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        // 42 for the player and 17 for the npc appear as the last number of each recorded entry,
        // which shows that the script received the right object.
        player.health = 42;
        tolua_pushusertype(L, &player, "PlayerNS::Entity");
        lua_setglobal(L, "p");
        npc.health = 17;
        tolua_pushusertype(L, &npc, "NpcNS::Entity");
        lua_setglobal(L, "n");
        Run(GameVM::SERVER, "blade = ItemRegistry.GetItemByID(" + std::to_string(Id("blade")) +
                                ") rock = ItemRegistry.GetItemByID(" + std::to_string(Id("rock")) + ")");
    }
    void TearDown() override
    {
        Run(GameVM::SERVER, "blade = nil rock = nil");
        ForgetReference(L, &player, "PlayerNS::Entity");
        ForgetReference(L, &npc, "NpcNS::Entity");
        // The base step still uses L to collect the remaining handles, so it comes after the lines
        // above and not before them.
        ItemBindings::TearDown();
        // Undoes the thread setting made in SetUp, so that later tests on this thread do not run
        // as the server side.
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    static int Id(const char* name) { return RootRegistry(ModKind::ITEM).FindID(name); }
    // Reads the record and empties it, so each check covers just the events since the last one. An
    // empty text means that no hook ran.
    std::string Heard()
    {
        const std::string text = E("table.concat(heard, ' ')");
        Run(GameVM::SERVER, "heard = {}");
        return text;
    }

    PlayerNS::Entity player;
    NpcNS::Entity npc;
};

TEST_F(ScriptedItemBindings, AStacksNpcEventsRunItsItemsScriptWithTheNpc)
{
    Run(GameVM::SERVER, "s = ItemStack(blade, 2) r = ItemStack(rock, 5)");
    Run(GameVM::SERVER, "s:RunOnHeldByNpcEvent(n) s:RunOnUsedByNpcEvent(n)");
    // Each entry is hook, stack size and health: 2 blades and the npc's 17.
    EXPECT_EQ(Heard(), "OnHeldByNpc:2:17 OnUsedByNpc:2:17");
    Run(GameVM::SERVER, "r:RunOnHeldByNpcEvent(n) r:RunOnUsedByNpcEvent(n)");
    EXPECT_EQ(Heard(), "") << "an item without a script hears nothing";
    EXPECT_TRUE(Has(Failure("ItemStack():RunOnUsedByNpcEvent(n)"), "is empty"));
    EXPECT_TRUE(Has(Failure("s:RunOnHeldByNpcEvent(p)"), "error in function 'RunOnHeldByNpcEvent'."))
        << "a player is no NPC";
    EXPECT_TRUE(Has(Failure("s:RunOnUsedByNpcEvent(nil)"), "error in function 'RunOnUsedByNpcEvent'."));
    // The refused calls stopped at their arguments, before any hook ran.
    EXPECT_EQ(Heard(), "");
}

TEST_F(ScriptedItemBindings, AStacksEventsRunItsItemsScriptAndAnItemWithoutOneAllows)
{
    Run(GameVM::SERVER, "s = ItemStack(blade) r = ItemStack(rock, 5)");
    Run(GameVM::SERVER, "s:RunOnHeldEvent(p) s:RunOnHeldRenderEvent(p) s:RunOnUsedEvent(p)");
    EXPECT_EQ(Heard(), "OnHeld:1:42 OnHeldRender:1:42 OnUsed:1:42");
    struct Case {
        const char* setup;
        const char* expression;
        const char* result;
    };
    // Without a script the two questions have different defaults: rock may be used even while
    // canUse is false, but RunOnDurableEmptyEvent answers false for it even while durableOk is
    // true.
    const Case cases[] = {
        {"canUse = true", "s:CanUse(p)", "true"},
        {"canUse = false", "s:CanUse(p)", "false"},
        {"canUse = false", "r:CanUse(p)", "true"},
        {"durableOk = true", "s:RunOnDurableEmptyEvent(p)", "true"},
        {"durableOk = false", "s:RunOnDurableEmptyEvent(p)", "false"},
        {"durableOk = true", "r:RunOnDurableEmptyEvent(p)", "false"},
    };
    for (const Case& c : cases) {
        Run(GameVM::SERVER, c.setup);
        EXPECT_EQ(E(c.expression), c.result) << c.setup << "; " << c.expression;
    }
    Run(GameVM::SERVER, "r:RunOnHeldEvent(p) r:RunOnUsedEvent(p)");
    EXPECT_EQ(Heard(), "") << "an item without a script hears nothing";
    EXPECT_TRUE(Has(Failure("ItemStack():RunOnHeldEvent(p)"), "is empty"));
    EXPECT_TRUE(Has(Failure("s:RunOnHeldEvent(nil)"), "error in function 'RunOnHeldEvent'."));
}

TEST_F(ScriptedItemBindings, ThePlayersHeldCellRunsItsItemsOnHeldHook)
{
    player.backpackInventory->GetSlot(3)->PushStack(ItemStack::Create(g_itemRegistry->GetItemByID(Id("blade")), 1));
    player.heldSlot = 3;
    Run(GameVM::SERVER, "p:RunHeldItemEvent()");
    EXPECT_EQ(Heard(), "OnHeld:1:42");
    player.heldSlot = 4; // an empty cell
    Run(GameVM::SERVER, "p:RunHeldItemEvent()");
    EXPECT_EQ(Heard(), "");
    // The backpack has cells 0 to 49, so -1 and 50 are the nearest values outside on either side.
    // Both must end in a Lua error.
    for (int held : {-1, 50}) {
        player.heldSlot = held;
        EXPECT_TRUE(Has(Failure("p:RunHeldItemEvent()"), "Inventory cannot get slot from index " + std::to_string(held)))
            << held;
    }
}

TEST_F(ItemBindings, AListenerThatPushesIntoItsOwnSlotIsStoppedAtABoundedDepth)
{
    auto inventory = Inventory::Create(1);
    Give("inv", InventoryPtr(inventory));
    // The listener pushes the same stack into the slot that is asking it, so each question raises
    // the next one. Without a limit this would go on until the stack overflowed.
    Run(GameVM::SERVER, "depth = 0 inv:GetSlot(0):AddCanPushListener(function(s, st) depth = depth + 1 s:PushStack(st) "
                        "return true end)");
    std::string failure;
    // The chunk runs inside Logged because the limit is reported in the log; the script itself
    // sees no error.
    const std::string log = KvTest::Logged([&] { failure = Failure("inv:GetSlot(0):PushStack(ItemStack(dirt, 2))"); });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(E("depth"), "64") << "the 65th nested run refused without calling the script";
    EXPECT_NE(log.find("nested more than 64 deep"), std::string::npos) << log;
    // Each level then allowed: the slot holds the one stack.
    EXPECT_EQ(inventory->CountItems(dirt.id), 2);
    // The machine still answers after the deep nesting.
    EXPECT_EQ(E("1 + 1"), "2");
}
