// PlayerRef and the block code's parameter records as scripts see them: a reference resolves on
// the reading thread's side and finds nothing once its player has gone (or its entry was reused);
// parameter records are changed in place by the hooks they are handed to; members of the wrong
// kind and nil are refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "blocks/blockdatatable.h"
#include "game/luaapi/membertables.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/referencebindings.h"
#include "net/scriptworld.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace Kelvane::LuaBind;

namespace {

// Binds the reference and parameter classes into a bare Lua machine and checks that scripts and
// C++ see the same objects. The fixture owns separate server and client worlds and publishes their
// addresses through ScriptWorlds; the current thread's side decides which of them a player
// reference is looked up in. Tests push their own C++ objects as Lua globals, run snippets through
// Eval or Failure, then inspect the objects directly. The published worlds and the thread's side
// are shared state, so TearDown puts them back.
class ReferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The entries are pointers into this fixture. The server side gets only the server's
        // players and the client side only the client's, so a lookup on the wrong side cannot find
        // a player by accident.
        ScriptWorlds::Server() = ScriptWorld{&serverChunks, &serverMap, &serverPlayers, nullptr, nullptr, nullptr, nullptr};
        ScriptWorlds::Client() = ScriptWorld{&clientChunks, &clientMap, nullptr, nullptr, nullptr, &clientPlayers, nullptr};
        vm = std::make_unique<Kelvane::LuaVirtualMachine>();
        vm->Start();
        L = vm->GetState();
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        account.name = "Ayla";
    }
    void TearDown() override
    {
        // The machine goes first, while the objects its globals point to still exist. The worlds
        // are then emptied so that no pointer into this fixture outlives it, and the thread
        // returns to the client side because some tests leave it on the server's.
        vm.reset();
        ScriptWorlds::Server() = ScriptWorld();
        ScriptWorlds::Client() = ScriptWorld();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
    }
    template <class T>
    void Push(const char* global, T* object, const char* type)
    {
        // The Lua value holds the object's address and does not own it, so the C++ object must
        // outlive the script's use of the global.
        tolua_pushusertype(L, object, type);
        lua_setglobal(L, global);
    }
    std::string Eval(const std::string& expression)
    {
        const int top = lua_gettop(L);
        std::string out;
        // The expression must be one that can follow return. A load or run error leaves its
        // message on the stack in place of the result, so both paths read the same top entry and a
        // failure differs by its prefix.
        if (luaL_loadstring(L, ("return tostring(" + expression + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    std::string Failure(const std::string& code)
    {
        // Runs statements rather than an expression. An empty string means success, which is why
        // the tests compare with "" when a snippet should work.
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Declaration order matters: the maps are built from the chunk managers and the block table,
    // so those must come first.
    BlockDataTable blocks;
    WorldNS::ChunkManager serverChunks, clientChunks;
    WorldNS::WorldMap serverMap{serverChunks, blocks}, clientMap{clientChunks, blocks};
    PlayerNS::PlayerServer serverPlayers;
    PlayerNS::PlayerClient clientPlayers;
    Account account;
    std::unique_ptr<Kelvane::LuaVirtualMachine> vm;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(ReferencesTest, EveryClassIsDocumentedInRegistrationOrder)
{
    const std::vector<MemberTables::Block> documented = MemberTables::Read("referencemembers.txt");
    const std::vector<RuntimeTable>& tables = ReferenceTables();
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(documented.size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<std::string> bound;
        for (const Member& row : tables[i].members().Rows()) bound.push_back(MemberTables::RowText(row));
        EXPECT_EQ(documented[i].header, std::string("class ") + tables[i].path);
        EXPECT_EQ(bound, documented[i].rows) << documented[i].header;
    }
    // A dotted path also shows that the class sits in a nested table, as PlaceParameter does in
    // BlockNS.
    for (const char* path : {"BlockEntityRef", "PlayerRef", "BlockNS.PlaceParameter", "BlockNS.ClickParameter", "BlockNS.DestroyParameter",
                             "ParameterStrike"})
        EXPECT_EQ(Eval("type(" + std::string(path) + ")"), "table") << path;
}

TEST_F(ReferencesTest, APlayerReferenceResolvesOnTheReadingSideAndFindsNothingOnceThePlayerHasGone)
{
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    const int32_t id = serverPlayers.CreatePlayer(10, 20, account);
    PlayerNS::Entity* player = serverPlayers.GetPlayer(id);
    ASSERT_NE(player, nullptr);
    ModPlayerEntityRef ref;
    Push("r", &ref, "ModPlayerEntityRef");
    Push("p", player, "PlayerNS::Entity");

    EXPECT_EQ(Eval("r.ref"), "nil");
    EXPECT_EQ(Failure("r:SetRef(p)"), "");
    EXPECT_TRUE(ref.valid);
    // The reference keeps a handle of entityID and uniqueID, not a pointer, which lets it be
    // looked up afresh on either side.
    EXPECT_EQ(ref.handle, player->GetKeyValue());
    EXPECT_EQ(Eval("r.ref == p"), "true");
    EXPECT_EQ(Eval("r.ref.x"), "10");

    // The client's copy of the same player answers the same reference on the client's side.
    PlayerNS::Entity* copy = clientPlayers.AddRemotePlayer(false, player->entityID, player->uniqueID, 50, 60, account);
    ASSERT_NE(copy, nullptr);
    // Only the side changes here, not the reference: the same handle now yields the copy at x 50
    // instead of the server's player at x 10.
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    EXPECT_EQ(Eval("r.ref.x"), "50");
    // The server's player still exists, so a nil here shows that the client side does not fall
    // back to the server's list.
    ASSERT_TRUE(clientPlayers.RemoveRemotePlayer(player->entityID));
    EXPECT_EQ(Eval("r.ref"), "nil");

    // Gone, and its entry taken by another player: the uniqueID differs.
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    // Copied while the handle still names the first player, to compare with the entry handed out
    // next. From the removal on, the test no longer reads player or the global p.
    const UNIQUE_ENTITY old = ref.handle;
    ASSERT_TRUE(serverPlayers.RemovePlayer(id));
    EXPECT_EQ(Eval("r.ref"), "nil");
    const int32_t again = serverPlayers.CreatePlayer(30, 40, account);
    // Without the reused entityID the nil below would prove nothing about the uniqueID, so the
    // test stops if the entry was not taken again.
    ASSERT_EQ(again, old.entityID);
    EXPECT_EQ(Eval("r.ref"), "nil");

    // A reference made from a client copy names the server's id.
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    // 7 is the entityID and 99 the uniqueID, both chosen here rather than handed out by the
    // server's list.
    PlayerNS::Entity* other = clientPlayers.AddRemotePlayer(false, 7, 99, 1, 2, account);
    ASSERT_NE(other, nullptr);
    Push("c", other, "PlayerNS::Entity");
    EXPECT_EQ(Failure("r:SetRef(c)"), "");
    EXPECT_EQ(ref.handle.entityID, 7);
    EXPECT_EQ(ref.handle.uniqueID, 99u);
    EXPECT_EQ(Eval("r.ref == c"), "true");
    // The server has no player under that handle.
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    EXPECT_EQ(Eval("r.ref"), "nil");

    EXPECT_EQ(Failure("r:SetRef(nil)"), "");
    EXPECT_FALSE(ref.valid);
    // Clearing resets the handle as well as the flag, so no old id stays behind in the record.
    EXPECT_EQ(ref.handle, UNIQUE_ENTITY());
    EXPECT_EQ(Eval("r.ref"), "nil");

    // Wrong arguments and a nil self.
    EXPECT_TRUE(Has(Failure("r:SetRef({})"), "error in function 'SetRef'."));
    // r is a bound object too, but of another class, so the check must look at the class and not
    // just at whether a bound object was passed.
    EXPECT_TRUE(Has(Failure("r:SetRef(r)"), "error in function 'SetRef'."));
    // The dot call passes nil as self; the message differs from that for a wrong argument.
    EXPECT_TRUE(Has(Failure("PlayerRef.SetRef(nil, nil)"), "invalid 'self' in function 'SetRef'"));
}

TEST_F(ReferencesTest, HooksChangeParameterRecordsInPlace)
{
    BlockNS::DestroyParameter destroy;
    BlockNS::PlaceParameter place;
    ParameterStrike strike;
    Push("d", &destroy, "BlockNS::DestroyParameter");
    Push("pp", &place, "BlockNS::PlaceParameter");
    Push("s", &strike, "ParameterStrike");

    // Also pins the defaults of a fresh record: drops on, boom off, both levels 0.
    EXPECT_EQ(Eval("tostring(d.dropItem) .. tostring(d.boom) .. d.silkTouch .. d.fortune"), "truefalse00");
    // Whole-number fields drop the fraction, so 2.9 is stored as 2, and negative values are kept
    // as given.
    EXPECT_EQ(Failure("d.dropItem = false d.silkTouch = 2.9 d.fortune = -3 d.boom = true d.showEffect = false d.playSound = false"), "");
    EXPECT_FALSE(destroy.dropItem);
    EXPECT_EQ(destroy.silkTouch, 2);
    EXPECT_EQ(destroy.fortune, -3);
    EXPECT_TRUE(destroy.boom);
    EXPECT_FALSE(destroy.showEffect);
    EXPECT_FALSE(destroy.playSound);
    EXPECT_EQ(Failure("pp.placeDir = 3 s.lootingLevel = 4"), "");
    EXPECT_EQ(place.placeDir, 3);
    EXPECT_EQ(strike.lootingLevel, 4);

    for (const char* wrong : {"d.silkTouch = {}", "d.boom = 'x'", "pp.placeDir = {}", "s.lootingLevel = s"})
        EXPECT_TRUE(Has(Failure(wrong), "invalid type in variable assignment.")) << wrong;
    // Still the 2 from before: a refused assignment leaves the field as it was.
    EXPECT_EQ(destroy.silkTouch, 2);
    // A null pointer is pushed as nil, so a script can test for it like any missing value.
    tolua_pushusertype(L, nullptr, "BlockNS::DestroyParameter");
    lua_setglobal(L, "none");
    EXPECT_EQ(Eval("none"), "nil");
}

TEST_F(ReferencesTest, AClickParametersMembersAreReferencesIntoItAndRefuseNil)
{
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    const int32_t id = serverPlayers.CreatePlayer(10, 20, account);
    PlayerNS::Entity* player = serverPlayers.GetPlayer(id);
    BlockNS::ClickParameter click;
    ModPlayerEntityRef other;
    Push("k", &click, "BlockNS::ClickParameter");
    Push("p", player, "PlayerNS::Entity");
    Push("o", &other, "ModPlayerEntityRef");

    // A member read out is the record's own: setting it through the reference changes the record.
    EXPECT_EQ(Failure("k.playerRef:SetRef(p)"), "");
    EXPECT_TRUE(click.playerRef.valid);
    EXPECT_EQ(Eval("k.playerRef.ref == p"), "true");
    // The local holds a reference to the member, so writing its field reaches the record without
    // assigning the member back.
    EXPECT_EQ(Failure("local i = k.playerEntityIndex i.entityID = 5"), "");
    EXPECT_EQ(click.playerEntityIndex.entityID, 5);

    // Assigning copies: the record keeps its own after the source changes.
    EXPECT_EQ(Failure("k.playerRef = o"), "");
    // o has not been set yet, so copying it also overwrites the valid reference made above.
    EXPECT_FALSE(click.playerRef.valid);
    EXPECT_EQ(Failure("o:SetRef(p)"), "");
    EXPECT_FALSE(click.playerRef.valid);
    EXPECT_EQ(Failure("k.playerEntityIndex = p:GetKeyConst()"), "");
    EXPECT_EQ(click.playerEntityIndex, player->GetKeyValue());

    // Nil is refused here although SetRef takes it to clear a reference: assignment needs a source
    // object of the member's class to copy from.
    for (const char* wrong : {"k.playerRef = nil", "k.playerEntityIndex = nil", "k.playerRef = k", "k.playerEntityIndex = 3"})
        EXPECT_TRUE(Has(Failure(wrong), "invalid type in variable assignment.")) << wrong;
    EXPECT_EQ(click.playerEntityIndex, player->GetKeyValue());
}
