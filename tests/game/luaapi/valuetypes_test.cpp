// The data unit's value classes: their constructors in every form, fields and errors, and every
// value a script makes going back to its pool when Lua collects it.
#include <gtest/gtest.h>

#include <string>

#include "game/scripting/scriptfixture.h"
#include "luaapi/gameluaclasses.h"

using KvTest::ScriptFixture;
using namespace Kelvane::LuaBind;

// Drives the Lua value classes from script text and compares what comes back as text. Each test
// evaluates short expressions in the server VM; a wrong call is matched by a fragment of its error
// message. Pool counts taken around full garbage collections show whether script-made values are
// given back. The last test goes the other way: it pushes C++ locals into Lua by reference, lets
// scripts write them, reads the results natively, and must clear those globals before the locals
// go out of scope.
class ValueTypes : public ScriptFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the mod's files are written before LoadMods, and the
        // VM starts last, once the content is loaded.
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::SERVER);
    }
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }
    // Two passes, because Lua runs a userdata's finaliser in one cycle and can free the object
    // itself only in a later one.
    void Collect() { Run(GameVM::SERVER, "collectgarbage() collectgarbage()"); }
};

TEST_F(ValueTypes, ConstructorsFieldsAndErrors)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // Numbers are cut to the field's type: 9.8 becomes 9, a level of 257 wraps to 1 as in a byte
    // (257 - 256), and 600 - 1.5 is stored as 598. The pair -1 and 4294967295 shows that entityID
    // is signed while uniqueID holds the full unsigned 32-bit range.
    const Case cases[] = {
        {"EntityIndex.new().entityID", "0"},
        {"(function() local e = EntityIndex(7, 9.8) return e.entityID .. ',' .. e.uniqueID end)()", "7,9"},
        {"EntityIndex:new_local(-1, 4294967295).entityID .. ',' .. EntityIndex(-1, 4294967295).uniqueID", "-1,4294967295"},
        {"(function() local a = Attack(5, 6, 7) return a.attack + a.knockBack + a.crit end)()", "18"},
        {"(function() local a = Attack.new(5, 6, 7) a:Restore() return a.attack + a.knockBack + a.crit end)()",
         "0"},
        {"(function() local e = Enchantment(3, 2) e.level = 257 return e.id .. ',' .. e.level end)()", "3,1"},
        {"(function() local b = Buff:new_local(8, 600) b.time = b.time - 1.5 return b.time end)()", "598"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    struct Bad {
        const char* expression;
        const char* error;
    };
    // A constructor needs its full argument list, and the call form Attack(1, 2) reports its error
    // under 'new'. The self error of Restore carries the name 'SetDefault', so the text to match
    // is not the name the script used.
    const Bad bad[] = {
        {"Attack(1, 2)", "error in function 'new'."},
        {"EntityIndex(1)", "error in function 'new'."},
        {"Buff('a', 1)", "error in function 'new'."},
        {"Attack.Restore(nil)", "invalid 'self' in function 'SetDefault'"},
        {"(function() local b = Buff(1, 2) b.id = 'x' end)()", "invalid type in variable assignment."},
    };
    for (const Bad& b : bad) {
        const std::string result = E(b.expression);
        EXPECT_NE(result.find(b.error), std::string::npos) << b.expression << " gave " << result;
    }
}

TEST_F(ValueTypes, HitboxesOverlapAsAxisAlignedOrTurnedBoxes)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    // Width and height are whole numbers (7.9 becomes 7) while x and y keep their fractions. The
    // centre uses integer halves rounded towards zero: 10.5 + 15 / 2 gives 10.5 + 7 = 17.5, and 0
    // + -3 / 2 gives -1. Hitbox.new takes the class as its first argument, unlike Attack.new
    // above, which is called with the values alone.
    const Case cases[] = {
        {"(function() local h = Hitbox(1.5, 2, 7.9, 9, 0.25) "
         "return h.x .. ',' .. h.y .. ',' .. h.width .. ',' .. h.height .. ',' .. h.angle end)()",
         "1.5,2,7,9,0.25"},
        {"(function() local h = Hitbox(10.5, 0, 15, -3, 0) return h.centerX .. ',' .. h.centerY end)()", "17.5,-1"},
        {"Hitbox:new_local(0, 0, 1, 1, 0).width + Hitbox.new(Hitbox, 0, 0, 2, 2, 0).width", "3"},
        // Axis-aligned: strict, so touching boxes are apart.
        {"Hitbox(0, 0, 10, 10, 0):Overlap(Hitbox(9.5, 9.5, 10, 10, 0))", "true"},
        {"Hitbox(0, 0, 10, 10, 0):Overlap(Hitbox(10, 0, 10, 10, 0))", "false"},
        {"Hitbox(0, 0, 10, 10, 0):OverlapAABB(Hitbox(0, 10, 10, 10, 0))", "false"},
        // Turned: a 2 x 2 box at 45 degrees reaches 1.414 along x.
        {"Hitbox(-1, -1, 2, 2, math.pi / 4):Overlap(Hitbox(1.2, -1, 2, 2, 0))", "true"},
        {"Hitbox(-1, -1, 2, 2, math.pi / 4):Overlap(Hitbox(1.5, -1, 2, 2, 0))", "false"},
        {"Hitbox(1.2, -1, 2, 2, 0):Overlap(Hitbox(-1, -1, 2, 2, math.pi / 4))", "true"},
        // OverlapAABB ignores the angles.
        {"Hitbox(-1, -1, 2, 2, math.pi / 4):OverlapAABB(Hitbox(1.2, -1, 2, 2, 0))", "false"},
        // A box with a field that is not finite overlaps nothing.
        {"Hitbox(0/0, 0, 10, 10, 1):Overlap(Hitbox(0, 0, 10, 10, 0))", "false"},
        {"Hitbox(0, 0, 10, 10, 0/0):Overlap(Hitbox(0, 0, 10, 10, 0))", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    struct Bad {
        const char* expression;
        const char* error;
    };
    // Four numbers are one short, since the angle has no default. An object of another class is
    // refused just as nil is, and Defense can be named by a script but not called.
    const Bad bad[] = {
        {"Hitbox(1, 2, 3, 4)", "error in function 'new'."},
        {"Hitbox(0, 0, 1, 1, 0):Overlap(nil)", "error in function 'Overlap'."},
        {"Hitbox(0, 0, 1, 1, 0):Overlap(Attack(1, 2, 3))", "error in function 'Overlap'."},
        {"Hitbox(0, 0, 1, 1, 0):OverlapAABB()", "error in function 'OverlapAABB'."},
        {"Hitbox.Overlap(nil, Hitbox(0, 0, 1, 1, 0))", "invalid 'self' in function 'Overlap'"},
        {"(function() local h = Hitbox(0, 0, 1, 1, 0) h.width = 'wide' end)()", "invalid type in variable assignment."},
        {"Defense()", "Attempt to call a non-callable object."},
    };
    for (const Bad& b : bad) {
        const std::string result = E(b.expression);
        EXPECT_NE(result.find(b.error), std::string::npos) << b.expression << " gave " << result;
    }
}

TEST_F(ValueTypes, EveryValueAScriptMakesGoesBackToItsPool)
{
    // Collecting first keeps garbage left by earlier scripts out of the baselines; otherwise the
    // counts could end below them.
    Collect();
    const int attacks = LuaValuePool<BaseAttack>::ThreadInstance().Pool().Count();
    const int handles = LuaValuePool<UNIQUE_ENTITY>::ThreadInstance().Pool().Count();
    const int boxes = LuaValuePool<Hitbox>::ThreadInstance().Pool().Count();
    // Each round makes three Attacks, one through each constructor form, plus one EntityIndex and
    // one Hitbox, so a form that failed to give its value back would leave about 500 extra in its
    // pool.
    Run(GameVM::SERVER, "for i = 1, 500 do local a = Attack.new(i, 0, 0) local b = Attack:new_local(i, 1, 1) "
                        "local c = Attack(i, 2, 2) local e = EntityIndex.new(i, i) "
                        "local h = Hitbox.new(Hitbox, i, 0, 1, 1, 0) end");
    // The rise proves that the loop really drew on this pool; without it the equal counts below
    // could pass with nothing ever allocated.
    EXPECT_GT(LuaValuePool<BaseAttack>::ThreadInstance().Pool().Count(), attacks);
    Collect();
    EXPECT_EQ(LuaValuePool<BaseAttack>::ThreadInstance().Pool().Count(), attacks);
    EXPECT_EQ(LuaValuePool<UNIQUE_ENTITY>::ThreadInstance().Pool().Count(), handles);
    EXPECT_EQ(LuaValuePool<Hitbox>::ThreadInstance().Pool().Count(), boxes);
    // Values still held are kept.
    Run(GameVM::SERVER, "kept = Attack(1, 2, 3)");
    // The global is a root for the collector, so this pass must leave the value and its pool entry
    // alone.
    Collect();
    EXPECT_EQ(E("kept.crit"), "3");
}

// Values no API hands out, pushed under their type names as the game would: user-data storage
// indexed from 1 (inline values, then the list; other indexes are errors), flag words over bits
// 1-32 (other indexes read false and write nothing), and points.
TEST_F(ValueTypes, UserDataStorageFlagWordsAndPointsAreIndexedFromLua)
{
    // These objects live on the test's stack and Lua gets references to them, not values of its
    // own, so they must outlast every use from the script.
    UserVar<int32_t> ints(6);
    UserVar<double> doubles(4);
    BitFlags flags;
    EntityNS::Point point{1.5, -2.0};
    lua_State* L = VM(GameVM::SERVER).GetState();
    PushReference(L, &ints, "UserVar<int>");
    lua_setglobal(L, "ints");
    PushReference(L, &doubles, "UserVar<double>");
    lua_setglobal(L, "doubles");
    PushReference(L, &flags, "BitFlags");
    lua_setglobal(L, "flags");
    PushReference(L, &point, "Point");
    lua_setglobal(L, "point");

    struct Case {
        const char* expression;
        const char* result;
    };
    // Writing -3.9 to an int stores -3, and doubles[1], never written, reads 0, so the sum is
    // 0.25. Index 7 of six ints and index 5 of four doubles are the first ones past the end. The
    // type pushed as UserVar<int> is reached from Lua as UserVar_int_.
    const Case cases[] = {
        {"(function() ints[1] = 7 ints[4] = -3.9 ints[5] = 11 ints[6] = 12 return ints[1] .. ',' .. ints[4] .. ',' .. ints[6] end)()",
         "7,-3,12"},
        {"(function() doubles[2] = 0.25 return doubles[2] + doubles[1] end)()", "0.25"},
        {"(function() flags[1] = true flags[32] = true flags[33] = true flags[0] = true return tostring(flags[1]) .. tostring(flags[2]) .. tostring(flags[32]) .. tostring(flags[33]) .. tostring(flags[0]) end)()",
         "truefalsetruefalsefalse"},
        {"(function() point.x = point.x + point.y return point.x end)()", "-0.5"},
        {"tostring(pcall(function() return ints[7] end))", "false"},
        {"tostring(pcall(function() ints[0] = 1 end))", "false"},
        {"tostring(pcall(function() return doubles[5] end))", "false"},
        {"tostring(UserVar_int_.new == nil and BitFlags.new == nil and Point.new == nil)", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(E(c.expression), c.result) << c.expression;
    // Native reads show that the script's writes landed in these very objects.
    EXPECT_EQ(ints.At(1), 7);
    EXPECT_EQ(ints.At(4), -3);
    EXPECT_EQ(ints.At(5), 11);
    EXPECT_EQ(doubles.At(2), 0.25);
    // Bit 1 is 0x00000001 and bit 32 is 0x80000000; the writes to 33 and 0 added nothing.
    EXPECT_EQ(flags.bits, 0x80000001u);
    EXPECT_EQ(point.x, -0.5);
    // The globals are dropped and collected while the locals still exist, so the VM is not left
    // with references to dead stack objects.
    for (const char* name : {"ints", "doubles", "flags", "point"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    Collect();
}
