// PlayerNS.Entity's buff functions: changes only on a server player of the hosted world (recorded
// for the sync, never accumulating), reads on any copy, and GetBuffList as a read-only
// TArrayList_Buff__ of copies that outlives the list's entries.
#include <gtest/gtest.h>

#include <string>

#include <tolua++.h>

#include "buffs/buffregistry.h"
#include "game/scripting/scriptfixture.h"
#include "script/bindings/luabind.h"
#include "players/playerserver.h"

namespace {

// Drives the buff functions from Lua on a server VM and checks the results against the C++ buff
// state of two players. The script global p is an entity created through the player server that
// g_playerServer points to, while q stands alone with the server-side control flag set, so being
// hosted is what q lacks. A test changes p from Lua, moves time on with buffs.Update and compares
// both sides. SetUp has to load the mod before it can look up buff IDs, and TearDown resets the
// process-wide pointers and IDs that SetUp filled in.
class PlayerBuffBindings : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod({{"data/buffs.json", R"([{"glow": {}, "burn": {}, "health_cold": {}}])"}});
        LoadMods();
        StartVM(GameVM::SERVER);
        L = VM(GameVM::SERVER).GetState();
        glow = RootRegistry(ModKind::BUFF).GetID("glow");
        burn = RootRegistry(ModKind::BUFF).GetID("burn");
        cold = RootRegistry(ModKind::BUFF).GetID("health_cold");
        // RemoveAllBuffExceptHealthCold is tested against this ID, so it must name the buff from
        // the test mod before any script runs.
        g_buffs.healthCold = cold;
        PlayerNS::g_playerServer = &players;
        Account account;
        account.name = "Buffy";
        hosted = players.GetPlayer(players.CreatePlayer(10, 10, account));
        ASSERT_NE(hosted, nullptr);
        loose.Reset();
        loose.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        SetGlobal("p", hosted);
        SetGlobal("q", &loose);
    }
    void TearDown() override
    {
        // Both entities were pushed to Lua as usertypes, so their references are dropped while L
        // is still usable, before the base TearDown.
        Kelvane::LuaBind::ForgetReference(L, hosted, "PlayerNS::Entity");
        Kelvane::LuaBind::ForgetReference(L, &loose, "PlayerNS::Entity");
        PlayerNS::g_playerServer = nullptr;
        g_buffs = WellKnownBuffs();
        ScriptFixture::TearDown();
    }
    void SetGlobal(const char* name, PlayerNS::Entity* e)
    {
        tolua_pushusertype(L, e, "PlayerNS::Entity");
        lua_setglobal(L, name);
    }
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }

    lua_State* L = nullptr;
    PlayerNS::PlayerServer players{nullptr};
    // Points to the entity that players holds, so it must not be deleted here.
    PlayerNS::Entity* hosted = nullptr;
    PlayerNS::Entity loose;
    int32_t glow = 0, burn = 0, cold = 0;
};

} // namespace

TEST_F(PlayerBuffBindings, ChangesActOnlyOnTheHostedServerPlayer)
{
    const std::string g = std::to_string(glow), b = std::to_string(burn), c = std::to_string(cold);
    // Four calls leave three buffs: the second glow call, with 40, is below the 100 already there
    // and changes nothing in the time, yet it still counts as a recorded change.
    Run(GameVM::SERVER, "p:AddBuff(" + g + ", 100) p:AddBuff(" + g + ", 40) p:AddBuff(" + b + ", 7) p:AddBuff(" + c +
                            ", 9)");
    EXPECT_EQ(hosted->buffs.TimeOf(glow), 100) << "the longer time stays; nothing accumulates";
    EXPECT_EQ(hosted->buffs.Changes().size(), 4u) << "recorded for the sync";
    Run(GameVM::SERVER, "q:AddBuff(" + g + ", 100)");
    EXPECT_FALSE(loose.buffs.HasAnyBuff()) << "a player no server holds is not changed";
    // Zero, unregistered and negative IDs, and a time of zero, must leave the three buffs from
    // above as they are.
    for (const char* code : {"p:AddBuff(0, 5)", "p:AddBuff(99, 5)", "p:AddBuff(-2, 5)", "p:AddBuff(1, 0)",
                             "p:RemoveBuff(0)", "p:RemoveBuff(99)"})
        Run(GameVM::SERVER, code);
    EXPECT_EQ(hosted->buffs.Count(), 3);

    EXPECT_EQ(E("p:HasAnyBuff()"), "true");
    EXPECT_EQ(E("p:HasBuff(" + g + ")"), "false") << "the bits follow at the next count-down";
    // One count-down step sets the bits that HasBuff reads and takes 1 from each time: glow 100 to
    // 99, burn 7 to 6, cold 9 to 8. The values expected below depend on this single step.
    hosted->buffs.Update(true);
    struct Case {
        std::string expression, result;
    };
    const Case cases[] = {
        {"p:HasBuff(" + g + ")", "true"},  {"p:HasBuff(0)", "false"},  {"p:HasBuff(-1)", "false"},
        {"p:HasBuff(99)", "false"},        {"p:HasBuff(2147483647)", "false"},
        {"p:GetBuffList().count", "3"},
        {"p:GetBuffList()[1].id .. ',' .. p:GetBuffList()[1].time", g + ",99"},
        {"p:GetBuffList()[3].id", c},      {"q:HasAnyBuff()", "false"},  {"q:GetBuffList().count", "0"},
        {"tolua.type(p:GetBuffList()) .. ' ' .. tolua.type(p:GetBuffList()[1])", "TArrayList<Buff*> Buff"},
    };
    for (const Case& k : cases) EXPECT_EQ(E(k.expression), k.result) << k.expression;

    // A kept list holds copies: the entries going does not reach it.
    Run(GameVM::SERVER, "kept = p:GetBuffList() p:RemoveAllBuffExceptHealthCold()");
    EXPECT_EQ(hosted->buffs.Count(), 1);
    EXPECT_EQ(hosted->buffs.TimeOf(cold), 8);
    // Forty direct additions of glow churn the player's entries after the removal; the kept list
    // must still give burn with 6 in its second place.
    for (int i = 0; i < 40; ++i) hosted->buffs.AddBuff(false, glow, 5 + i, false);
    EXPECT_EQ(E("kept[2].id .. ',' .. kept[2].time"), b + ",6");
    Run(GameVM::SERVER, "p:RemoveAllBuff()");
    EXPECT_FALSE(hosted->buffs.HasAnyBuff());
    // The last change recorded for RemoveAllBuff carries ID -1 and time 0 instead of the ID of a
    // removed buff.
    EXPECT_EQ(hosted->buffs.Changes().back(), (BuffChange{-1, 0, true, false}));
    EXPECT_EQ(E("kept.count"), "3");
    // The list is numbered 1 .. count; an element takes a Buff, in the script's copy alone.
    for (const char* bad : {"kept[0]", "kept[4]", "kept[-1]", "kept[0/0]", "q:GetBuffList()[1]",
                            "(function() kept[4] = kept[1] end)()"})
        EXPECT_NE(E(bad).find("invalid vector<T> subscript"), std::string::npos) << bad;
    // Index 1 is valid here, so it is the value that is refused: nil, a number and a whole list
    // each raise the assignment error, not the subscript error.
    for (const char* bad : {"(function() kept[1] = nil end)()", "(function() kept[1] = 5 end)()",
                            "(function() kept[1] = kept end)()"})
        EXPECT_NE(E(bad).find("error in function '.seti'"), std::string::npos) << bad;
    // Overwrites the glow entry with burn's values, so slot 1 reads burn with 6 and the count
    // stays 3.
    Run(GameVM::SERVER, "kept[1] = kept[2]");
    EXPECT_EQ(E("kept[1].id .. ',' .. kept[1].time .. ',' .. kept.count"), b + ",6,3");
    EXPECT_FALSE(hosted->buffs.HasAnyBuff()) << "the player's buffs stay as they are";
}
