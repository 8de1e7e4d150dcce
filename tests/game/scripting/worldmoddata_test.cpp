// The mods' world data across a restart of the hosted world: the first world saver of each mod is
// asked at the shut-down's save and its value kept in base.dat under the mod's id; the next start
// hands it to the mod's first world loader between the init and start hooks. A mod whose saver
// fails, or that has none, keeps what the world held for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blocks/blockdatatable.h"
#include "game/scripting/scriptfixture.h"
#include "net/connectiontarget.h"
#include "net/integratedserver.h"
#include "scripting/serverscripts.h"
#include "world/worlddata.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

namespace fs = std::filesystem;

const char kSaverWorld[] = "moddata";

const char kSaverBaseEntry[] = R"(
seen = {}
local M = class('M')
function M:init()
  local mod = Mod.GetByID('Grovanthel')
  mod:RegisterWorldServerSaver(function() return {count = count or 0, names = {'a', 'b'}} end)
  mod:RegisterWorldServerSaver(function() return 'not asked' end)
  mod:RegisterWorldServerLoader(function(data) seen[#seen + 1] = 'loaded:' .. data.count .. ':' .. data.names[2] end)
  seen[#seen + 1] = 'init'
end
function M:start() seen[#seen + 1] = 'start' end
return M
)";

const char kSaverFailingEntry[] = R"(
local M = class('M')
function M:init()
  Mod.GetByID('m1'):RegisterWorldServerSaver(function() if failing then error('nothing to save') end return 'm1 data' end)
end
return M
)";

class WorldModDataTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kSaverWorld).Str()));
    }
    void TearDown() override
    {
        fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kSaverWorld).Str()));
        ScriptFixture::TearDown();
    }

    // Hosts the world (as saved, or new), runs code on the server machine after its start, checks
    // what the machine saw, and shuts it down (which saves).
    void Host(const std::string& code, const std::string& seenAtStart)
    {
        WorldNS::Data world;
        if (WorldNS::Data::Exists(kSaverWorld)) {
            ASSERT_TRUE(WorldNS::Data::Load(kSaverWorld, world));
        }
        world.worldName = kSaverWorld;
        GameServerScripts scripts;
        ConnectionTarget target;
        BlockDataTable blocks;
        blocks.blocks.resize(1);
        const Kelvane::Json noMods = Kelvane::Json::MakeObject();
        IntegratedServer::Options options;
        options.scripts = &scripts;
        options.blocks = &blocks;
        options.modManifest = &noMods;
        options.ignoreHeartbeat = 0;
        IntegratedServer server(&target, world, 0, IntegratedServer::HOSTED_PLAYER_LIMIT, options);
        Logged([&] { EXPECT_TRUE(server.StartOnServerThread()); });
        EXPECT_EQ(Eval(GameVM::SERVER, "table.concat(seen, ' ')"), seenAtStart);
        Run(GameVM::SERVER, code);
        Logged([&] { server.RequestShutdown(true); });
        EXPECT_TRUE(server.IsStopped());
    }
    Kelvane::Json Saved()
    {
        WorldNS::Data saved;
        EXPECT_TRUE(WorldNS::Data::Load(kSaverWorld, saved));
        return saved.exData;
    }
};

TEST_F(WorldModDataTest, SaversAndLoadersCarryTheModsDataAcrossARestart)
{
    WriteBaseMod({{"init.lua", kSaverBaseEntry}});
    WriteMod("m1", Package("m1"), {{"init.lua", kSaverFailingEntry}});
    WriteMod("m2", Package("m2"));
    LoadMods();

    // A new world: nothing to load.
    Host("count = 41", "init start");
    Kelvane::Json first = Saved();
    ASSERT_TRUE(first.IsObject()) << first.Dump();
    EXPECT_EQ(first["Grovanthel"]["count"].ToInt(), 41);
    EXPECT_EQ(first["Grovanthel"]["names"][0].ToString(), "a");
    EXPECT_EQ(first["m1"].ToString(), "m1 data");
    EXPECT_FALSE(first.HasKey("m2"));

    // The next start hands it back; a saver that fails leaves the mod's entry as it was.
    Host("count = 42 failing = true", "init loaded:41:b start");
    Kelvane::Json second = Saved();
    EXPECT_EQ(second["Grovanthel"]["count"].ToInt(), 42);
    EXPECT_EQ(second["m1"].ToString(), "m1 data");

    Host("", "init loaded:42:b start");
}

} // namespace
