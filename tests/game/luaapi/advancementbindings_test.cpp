// Advancements as scripts see them: AdvancementUtils.Get with its read-only records (nil outside
// the table, the blank entry 0), Reg.MaxAdvancementID, and PlayerNS.Entity's four functions --
// changes only on a server player (its session told through the player server's links, the hooks
// run), ids outside the table ignored, reads on any copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tolua++.h>

#include "advancements/advancementregistry.h"
#include "luaapi/advancementbindings.h"
#include "luaapi/runtimeentities.h"
#include "membertables.h"
#include "game/scripting/scriptfixture.h"
#include "players/playerserver.h"
#include "players/playersessionlinks.h"
#include "script/bindings/luabind.h"

namespace {

// Runs Lua expressions in a server VM and compares the answers with the C++ state behind them. The
// fixture loads a mod with two advancements, hosts one player in a PlayerServer and keeps a second
// entity outside it; Lua sees them as the globals p and q. What a call on p sets off comes back
// through the session links, where the recorder above the fixture turns it into text. Set-up goes
// from mod files to VM to players to globals, and teardown drops the Lua references before the
// objects go.
class AdvancementLinksForLua : public PlayerNS::SessionLinks {
public:
    void BroadcastChat(const std::string& line) override { chat.push_back(line); }
    void PlayerTeleported(PlayerNS::Entity&) override {}
    void SendAdvancement(PlayerNS::Entity&, int32_t id, bool finished) override
    {
        // Finishing advancement 2 is recorded as "2+" and clearing it as "2-", in sending order,
        // so one vector comparison checks ids, direction, order and the absence of extra packets.
        packets.push_back(std::to_string(id) + (finished ? "+" : "-"));
    }
    std::vector<std::string> chat, packets;
};

class AdvancementBindings : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Ids follow the order of the entries, starting at 1: "inventory" becomes 1 and "eat" 2,
        // whose parentId key then reads back as the number 1.
        WriteBaseMod({{"data/items.json", R"([{"apple": {"type": "MATERIALS"}}])"},
                      {"data/advancements.json",
                       R"([{"inventory": {"itemId": "apple", "showTip": true, "triggerId": "open_advance_ui"},
                            "eat": {"parentId": "inventory", "broadcase": true}}])"}});
        LoadMods();
        StartVM(GameVM::SERVER);
        L = VM(GameVM::SERVER).GetState();
        PlayerNS::g_playerServer = &players;
        players.SetSessionLinks(&links);
        Account account;
        account.name = "Ada";
        hosted = players.GetPlayer(players.CreatePlayer(10, 10, account));
        ASSERT_NE(hosted, nullptr);
        // This entity never passes through players, so it plays the client's copy.
        loose.Reset();
        SetGlobal("p", hosted);
        SetGlobal("q", &loose);
    }
    void TearDown() override
    {
        Kelvane::LuaBind::ForgetReference(L, hosted, "PlayerNS::Entity");
        Kelvane::LuaBind::ForgetReference(L, &loose, "PlayerNS::Entity");
        // links is declared after players and is therefore destroyed first; unhooking it here
        // keeps players from holding a dangling pointer.
        players.SetSessionLinks(nullptr);
        PlayerNS::g_playerServer = nullptr;
        ScriptFixture::TearDown();
    }
    void SetGlobal(const char* name, PlayerNS::Entity* e)
    {
        // Pushing this way gives Lua no ownership, so the entity must outlive the script's use of
        // it.
        tolua_pushusertype(L, e, "PlayerNS::Entity");
        lua_setglobal(L, name);
    }
    std::string E(const std::string& expression) { return Eval(GameVM::SERVER, expression); }

    lua_State* L = nullptr;
    PlayerNS::PlayerServer players{nullptr};
    AdvancementLinksForLua links;
    PlayerNS::Entity* hosted = nullptr;
    PlayerNS::Entity loose;
};

} // namespace

TEST_F(AdvancementBindings, RecordsAreReadByIdAndNilOutsideTheTable)
{
    const std::string apple = std::to_string(RootRegistry(ModKind::ITEM).FindID("apple"));
    const struct {
        const char* expression;
        std::string result;
    } reads[] = {
        {"Reg.MaxAdvancementID()", "2"},
        {"AdvancementUtils.Get(1).itemID", apple},
        {"AdvancementUtils.Get(1).showTip", "true"},
        {"AdvancementUtils.Get(1).parentID", "0"},
        {"AdvancementUtils.Get(2).parentID", "1"},
        {"AdvancementUtils.Get(2).broadcast", "true"},
        {"AdvancementUtils.Get(0).itemID", "0"},
        {"AdvancementUtils.Get(-1)", "nil"},
        {"AdvancementUtils.Get(3)", "nil"},
        {"AdvancementUtils.Get(2147483647)", "nil"},
    };
    // Two entries make 2 the highest valid id, so -1 and 3 lie just past either end.
    for (const auto& r : reads) EXPECT_EQ(E(r.expression), r.result) << r.expression;
    // Read-only: a write is an error and changes nothing.
    EXPECT_NE(E("(function() AdvancementUtils.Get(1).showTip = false end)()").find("error"), std::string::npos);
    // showTip was loaded as true, so a write that got through before the error would show up here
    // as false.
    EXPECT_TRUE(g_advancementRegistry->Find(1)->showTip);
}

TEST_F(AdvancementBindings, ThePlayersFunctionsChangeOnlyAServerPlayerWithinTheTable)
{
    // Only the first call has an effect: the second repeats it, and 3 and -1 are outside the
    // table. Advancement 2 can be finished while its parent 1 is not.
    Run(GameVM::SERVER, "p:FinishAdvancement(2) p:FinishAdvancement(2) p:FinishAdvancement(3) p:FinishAdvancement(-1)");
    EXPECT_TRUE(hosted->advancements.IsFinished(2));
    EXPECT_EQ(links.packets, (std::vector<std::string>{"2+"}));
    EXPECT_EQ(links.chat.size(), 1u) << "the flagged one is announced";
    EXPECT_EQ(E("p:IsAdvancementFinished(2)"), "true");
    EXPECT_EQ(E("p:IsAdvancementFinished(1)"), "false");
    EXPECT_EQ(E("p:IsAdvancementFinished(3)"), "false");
    EXPECT_EQ(E("p:IsAdvancementFinished(-7)"), "false");

    Run(GameVM::SERVER, "q:FinishAdvancement(1)");
    EXPECT_FALSE(loose.advancements.IsFinished(1)) << "a client's copy is not changed";
    // Finishing directly on the C++ object bypasses the binding that just refused.
    loose.advancements.Finish(1);
    EXPECT_EQ(E("q:IsAdvancementFinished(1)"), "true") << "but read";

    Run(GameVM::SERVER, "p:FinishAdvancement(1) p:ClearAdvancement(1) p:ClearAdvancement(1)");
    EXPECT_EQ(links.packets, (std::vector<std::string>{"2+", "1+", "1-"}));
    // Advancement 1 is finished again first, so the clear has both 1 and 2 to remove.
    Run(GameVM::SERVER, "p:FinishAdvancement(1) p:ClearAllAdvancement()");
    EXPECT_FALSE(hosted->advancements.IsFinished(1));
    EXPECT_FALSE(hosted->advancements.IsFinished(2));
    EXPECT_EQ(links.packets.back(), "2-");
    EXPECT_EQ(links.chat.size(), 1u) << "clearing is never announced";
}

TEST_F(AdvancementBindings, TheTablesAreTheDocumentedOnes)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("advancementmembers.txt");
    const std::vector<RuntimeTable>& tables = AdvancementBindingTables();
    // This has to be fatal, because the loop indexes documented by the positions of tables. Blocks
    // and rows must also match in order.
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Kelvane::LuaBind::Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, std::string(tables[i].typeName ? "class " : "module ") + tables[i].path);
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
    }
    // Shows that the function is really registered in the running VM, not merely listed in a
    // table.
    EXPECT_EQ(E("type(Reg.MaxAdvancementID)"), "function");
}
