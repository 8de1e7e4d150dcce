// PlayerNS.Entity's session and place: the biome (and its type) a server player's session was last
// found in, and the client environment's biome for a client copy; the session's address and port,
// empty for the in-process connections every session of this game is.
#include <gtest/gtest.h>

#include <string>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "net/envirmentclient.h"
#include "net/scriptworld.h"
#include "players/playerserver.h"
#include "players/playersessionlinks.h"
#include "script/bindings/luabind.h"
#include "world/worlddata.h"
#include "worldgen/biomes.h"

namespace {

// Checks what Lua reads for a player's biome, biome type, address and port, on a server VM and a
// client VM. On the server the biome comes through the session links, which this stub answers with
// one settable number whichever player is asked about; on the client it comes from the environment
// in ScriptWorlds::Client(). The type is then looked up in g_biomeRegistry. A test sets the stub
// and the environment, then reads p, q and c from Lua, and TearDown clears the shared pointers
// afterwards.
class BiomeLinks : public PlayerNS::SessionLinks {
public:
    void BroadcastChat(const std::string&) override {}
    void PlayerTeleported(PlayerNS::Entity&) override {}
    int32_t PlayerBiome(const PlayerNS::Entity&) override { return biome; }
    int32_t biome = 0;
};

class PlayerPlace : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::SERVER);
        StartVM(GameVM::CLIENT);
        savedBiomes = g_biomeRegistry;
        // Four biomes with IDs 0 to 3 get types 10 to 13, so ID and type never coincide: biome 2
        // must read as \"2,12\", and a swapped or skipped lookup shows up.
        biomes.biomes.resize(4);
        for (int i = 0; i < 4; ++i) biomes.biomes[static_cast<size_t>(i)].biomeType = 10 + i;
        g_biomeRegistry = &biomes;
        // Connects p to the stub: without these links the server would not get its biome from
        // links.biome.
        players.SetSessionLinks(&links);
        PlayerNS::g_playerServer = &players;
        Account account;
        account.name = "Wanda";
        hosted = players.GetPlayer(players.CreatePlayer(10, 10, account));
        ASSERT_NE(hosted, nullptr);
        loose.Reset();
        loose.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
        // This entity is not given server-side control, unlike loose, and is pushed only to the
        // client VM as c.
        copy.Reset();
        Push(GameVM::SERVER, "p", hosted);
        Push(GameVM::SERVER, "q", &loose);
        Push(GameVM::CLIENT, "c", &copy);
    }
    void TearDown() override
    {
        Kelvane::LuaBind::ForgetReference(VM(GameVM::SERVER).GetState(), hosted, "PlayerNS::Entity");
        Kelvane::LuaBind::ForgetReference(VM(GameVM::SERVER).GetState(), &loose, "PlayerNS::Entity");
        Kelvane::LuaBind::ForgetReference(VM(GameVM::CLIENT).GetState(), &copy, "PlayerNS::Entity");
        // The environment set by a test is a local of that test and is already destroyed when
        // TearDown runs, so the pointer to it must not stay behind.
        ScriptWorlds::Client().clientEnvironment = nullptr;
        PlayerNS::g_playerServer = nullptr;
        // The registry in use is a member of this fixture, so the earlier pointer has to be back
        // before the fixture is destroyed.
        g_biomeRegistry = savedBiomes;
        ScriptFixture::TearDown();
    }
    void Push(GameVM::VMIndex index, const char* name, PlayerNS::Entity* e)
    {
        lua_State* L = VM(index).GetState();
        tolua_pushusertype(L, e, "PlayerNS::Entity");
        lua_setglobal(L, name);
    }

    // Declared before players, which is given a pointer to it: members are destroyed in reverse
    // order, so the links outlive the player server.
    BiomeLinks links;
    BiomeNS::Registry biomes;
    BiomeNS::Registry* savedBiomes = nullptr;
    PlayerNS::PlayerServer players;
    PlayerNS::Entity* hosted = nullptr;
    PlayerNS::Entity loose;
    PlayerNS::Entity copy;
};

} // namespace

TEST_F(PlayerPlace, TheBiomeIsTheSessionsOnTheServerAndTheEnvironmentsOnAClient)
{
    WorldNS::Data world;
    EnvirmentNS::EnvirmentClient environment(world, false, &biomes);
    struct Case {
        int32_t sessionBiome;    // what the hosted player's session was last found in
        int32_t clientBiome;     // the client environment's current biome (-1: no environment)
        const char* hostedPlayer; // p.biomeID,p.biomeType
        const char* clientCopy;   // c.biomeID,c.biomeType
    };
    const Case cases[] = {
        {0, -1, "0,10", "0,10"}, // nothing found yet, a client without a world: biome 0
        {2, 3, "2,12", "3,13"},
        {3, 1, "3,13", "1,11"},
        {9, 9, "9,0", "9,0"},    // a biome the registry does not hold has no type
        {-4, 0, "-4,0", "0,10"},
    };
    for (const Case& k : cases) {
        // The stub returns its field at the moment of the call, so the next read from Lua sees
        // this value without any session being updated.
        links.biome = k.sessionBiome;
        if (k.clientBiome < 0) {
            ScriptWorlds::Client().clientEnvironment = nullptr;
        } else {
            environment.SetEnvironment(1, k.clientBiome);
            ScriptWorlds::Client().clientEnvironment = &environment;
        }
        EXPECT_EQ(Eval(GameVM::SERVER, "p.biomeID .. ',' .. p.biomeType"), k.hostedPlayer) << k.sessionBiome;
        EXPECT_EQ(Eval(GameVM::CLIENT, "c.biomeID .. ',' .. c.biomeType"), k.clientCopy) << k.clientBiome;
        // The stub would answer for this entity too, so a steady 0 while links.biome is 2, 3, 9 or
        // -4 shows that its session biome is not used. Type 10 is simply that of biome 0.
        EXPECT_EQ(Eval(GameVM::SERVER, "q.biomeID .. ',' .. q.biomeType"), "0,10") << "a player no server holds";
    }
    // TearDown puts the saved registry back, so the null pointer lasts no longer than this test.
    g_biomeRegistry = nullptr;
    EXPECT_EQ(Eval(GameVM::SERVER, "p.biomeType"), "0") << "without biomes";
}

TEST_F(PlayerPlace, InProcessSessionsHaveNoAddressOrPortAndThePlaceIsReadOnly)
{
    for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::CLIENT}) {
        const std::string who = index == GameVM::SERVER ? "p" : "c";
        // The brackets make an empty address visible in the joined text, giving \"[] 0\" with port
        // 0.
        EXPECT_EQ(Eval(index, "'[' .. " + who + ".ip .. '] ' .. " + who + ".portNumber"), "[] 0");
        for (const char* member : {"ip", "portNumber", "biomeID", "biomeType"}) {
            // An assignment is a statement, while Eval is given an expression, so it is wrapped in
            // a function that is called at once; the refusal then comes back as error text.
            const std::string set = "(function() " + who + "." + member + " = 1 end)()";
            EXPECT_NE(Eval(index, set).find("error"), std::string::npos) << set;
        }
    }
}
