// A player who comes into the world at the bottom of a pool deeper than a jump, in the game
// program on a display of the test's own: she left the world standing on the floor of a pit of
// water twelve units deep (a world's spawn over water places a new player on its shore, so her
// saved place puts her in it); holding Space she swims up until her head is out of the water. A test mod's player script logs the client's own player each tick: where she is, whether
// she stands and the liquid she touches.
#include "game/startup/playedworld.h"

namespace {

constexpr int kPoolLeft = kSpawnX - 3, kPoolWidth = 8, kPoolDepth = 12;

void WriteSwimLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "SwimLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "SwimLog", "displayName": "SwimLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["SwimLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "SwimLogPlayer.lua", R"(
local SwimLogPlayer = class("SwimLogPlayer", GlobalPlayer)
function SwimLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    print(string.format("[swim] %.3f %.3f %d %d", p.x, p.y, p.stand and 1 or 0, p.touchLiquidID))
end
return SwimLogPlayer
)");
}

struct SwimLog {
    double x = 0, y = 0;
    int stand = 0, liquid = 0;
};

std::vector<SwimLog> SwimLogs(const std::string& text)
{
    std::vector<SwimLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[swim] ")) {
        SwimLog d;
        if (std::sscanf(line.c_str(), "%lf %lf %d %d", &d.x, &d.y, &d.stand, &d.liquid) == 4) out.push_back(d);
    }
    return out;
}

} // namespace

class SwimProgramTest : public WorldPictureTest {};

TEST_F(SwimProgramTest, SpaceHeldSwimsUpFromTheFloorOfAPoolDeeperThanAJump)
{
    const DirtWorld world{"pool", 20261216, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, [](NameIdMapper&, WorldNS::ChunkBuffer& chunk) {
        const uint32_t water = static_cast<uint32_t>(RootRegistry(ModKind::LIQUID).Register("water"));
        for (int x = kPoolLeft; x < kPoolLeft + kPoolWidth; ++x)
            for (int y = kSurfaceRow; y < kSurfaceRow + kPoolDepth; ++y) {
                chunk.At(x, y) = WorldNS::Unit();
                chunk.At(x, y).SetLiquidBits(water, 63);
            }
    });
    // Her place when she left: in the middle of the pool, her feet on its floor (the body is three
    // units tall).
    PlayerNS::SaveRecord record;
    record.name = Kelvane::IString("alice");
    record.isSpawning.Set(false);
    record.x.Set((kPoolLeft + 3) * 16.0);
    record.y.Set((kSurfaceRow + kPoolDepth - 3) * 16.0);
    ASSERT_TRUE(record.SaveToFile(Kelvane::IString(world.name)));
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteSwimLogMod(work);
    Program program(work, display->Name(), "swim.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldList(window, program);
    Click(window, kFirstWorld);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Screen: InGame"); }, 120000)) << program.Text();

    // On the pool's floor, in the water.
    const double surface = kSurfaceRow * 16.0, floor = (kSurfaceRow + kPoolDepth) * 16.0;
    ASSERT_TRUE(WaitNewest<SwimLog>(program, SwimLogs,
                                    [&](const SwimLog& d) { return d.stand && d.liquid > 0 && d.y > floor - 64; },
                                    120000))
        << program.Text();
    const size_t before = SwimLogs(program.Text()).size();

    // Space held: up through the water until the head (8 pixels under the body's top) is out.
    const auto headOut = [&] {
        const std::vector<SwimLog> logs = SwimLogs(program.Text());
        for (size_t i = before; i < logs.size(); ++i)
            if (logs[i].y + 8 < surface) return true;
        return false;
    };
    display->SetKey(window, XK_space, true);
    const bool out = KvTest::WaitFor(headOut, 60000);
    display->SetKey(window, XK_space, false);
    double highest = floor;
    for (const SwimLog& d : SwimLogs(program.Text())) highest = std::min(highest, d.y);
    EXPECT_TRUE(out) << "the highest the body's top came was " << highest << ", the water's surface is at " << surface
                     << "; " << Snapshot(window, "swim");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
