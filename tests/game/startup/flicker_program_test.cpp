// A flashing light as a player sees it in the game program, on a display of the test's own: a test
// mod's lamp block ("isFlash", its light dimmed by a sine of the clock) stands on the ground right
// of the spawn at midnight. Pictures of the ground around it, taken one after another, are
// brighter and darker in turn; the ground around a steady torch left of the spawn stays as lit.
#include "game/startup/playedworld.h"

namespace {

constexpr int kLampX = kSpawnX + 6;
constexpr int kLampRow = kSurfaceRow - 1;

// The client's own player each tick, and the front standing where the lamp should be.
struct FlickerLog {
    double x = 0, y = 0;
    int stand = 0, lamp = 0;
};

std::vector<FlickerLog> FlickerLogs(const std::string& text)
{
    std::vector<FlickerLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[flicker] ")) {
        FlickerLog d;
        if (std::sscanf(line.c_str(), "%lf %lf %d %d", &d.x, &d.y, &d.stand, &d.lamp) == 4) out.push_back(d);
    }
    return out;
}

void WriteFlickerMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "FlickerDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "FlickerDemo", "displayName": "FlickerDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "data" / "blocks.json",
                     R"([{"flicker_lamp": {"textureData": "flicker_lamp.png", "type": "TILE", "renderMode": "RENDER_CUT",
                                           "renderSortedInterval": 4, "hardness": 10, "collision": "SOLID",
                                           "isLighting": true, "lightColor": [32, 32, 32, 32], "lightOpacity": 3,
                                           "isFlash": true, "flashTime": 2}}])");
    // The glowstone's picture: a lamp the player knows.
    KvTest::WriteAll(mod / "textures" / "flicker_lamp.png",
                     KvTest::ReadAll(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures/blocks/glowstone.png"));
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["FlickerPlayer"]})");
    KvTest::WriteAll(mod / "player" / "FlickerPlayer.lua", std::string(R"(
local FlickerPlayer = class("FlickerPlayer", GlobalPlayer)
function FlickerPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local lamp = MapUtils.GetFrontIDTag()") + std::to_string(kLampX) + ", " + std::to_string(kLampRow) + R"()
    local wanted = Reg.BlockID("FlickerDemo:flicker_lamp")
    print(string.format("[flicker] %.3f %.3f %d %d", p.x, p.y, p.stand and 1 or 0, lamp == wanted and 1 or 0))
end
return FlickerPlayer
)");
}

long SumBrightness(const X11Test::Picture& picture)
{
    long sum = 0;
    for (const uint32_t c : picture.pixels) sum += Brightness(c);
    return sum;
}

} // namespace

class FlickerProgramTest : public WorldPictureTest {
protected:
    // The ground under a light block (its centre given), three blocks deep: not the sky above it,
    // where clouds drift through at night and change the picture whatever the light does.
    X11Test::Picture Around(Window window, Point centre)
    {
        return display->Capture(window, centre.x - 40, centre.y + 8, 80, 48);
    }
};

TEST_F(FlickerProgramTest, AFlashingLampFlickersWhileASteadyTorchStaysAsLit)
{
    const DirtWorld world{"flicker", 20261216, kSpawnX, kSurfaceRow, kMidnight};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t lamp = static_cast<uint32_t>(blocks.Register("FlickerDemo:flicker_lamp"));
        const uint32_t torch = static_cast<uint32_t>(blocks.Register("torch"));
        chunk.At(kLampX, kLampRow).WriteTileFront(lamp, 0);
        chunk.At(kSpawnX - 6, kLampRow).WriteTileFront(torch, 0);
    });
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteFlickerMod(work);
    Program program(work, display->Name(), "flicker.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldList(window, program);
    Click(window, kFirstWorld);
    ASSERT_TRUE(WaitNewest<FlickerLog>(program, &FlickerLogs, [](const FlickerLog& d) { return d.stand != 0 && d.lamp == 1; },
                                       120000))
        << program.Text();
    const FlickerLog at = StandingStill(window, program, &FlickerLogs);
    const Point lamp = ScreenOfPlayer(at, kLampX, kLampRow);
    const Point torch = ScreenOfPlayer(at, kSpawnX - 6, kLampRow);
    Snapshot(window, "flicker_lamp");

    // Pictures one after another, until the lamp's ground has been seen both bright and dim (or a
    // minute has passed); the torch's ground taken with each.
    long lampLow = -1, lampHigh = -1, torchLow = -1, torchHigh = -1;
    X11Test::Picture dimmest, brightest;
    int pictures = 0;
    const auto swing = [](long low, long high) { return high - low; };
    KvTest::WaitFor(
        [&] {
            const X11Test::Picture around = Around(window, lamp);
            const long l = SumBrightness(around), t = SumBrightness(Around(window, torch));
            if (lampLow < 0 || l < lampLow) dimmest = around;
            if (l > lampHigh) brightest = around;
            lampLow = lampLow < 0 ? l : std::min(lampLow, l);
            lampHigh = std::max(lampHigh, l);
            torchLow = torchLow < 0 ? t : std::min(torchLow, t);
            torchHigh = std::max(torchHigh, t);
            ++pictures;
            return pictures >= 40 && swing(lampLow, lampHigh) * 20 >= lampHigh;
        },
        60000);
    const std::string seen = "the lamp's ground " + std::to_string(lampLow) + ".." + std::to_string(lampHigh) +
                             ", the torch's " + std::to_string(torchLow) + ".." + std::to_string(torchHigh) + " over " +
                             std::to_string(pictures) + " pictures";
    EXPECT_GE(swing(lampLow, lampHigh) * 20, lampHigh) << seen << "; " << Snapshot(window, "flicker_still");
    EXPECT_GT(swing(lampLow, lampHigh), 4 * swing(torchLow, torchHigh)) << seen;
    SavePicture(dimmest, "flicker_dimmest");
    SavePicture(brightest, "flicker_brightest");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
