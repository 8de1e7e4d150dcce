// Crops as a player sees them in the game program, on a display of the test's own: four wheat
// plants on the ground right of the spawn, written at growth stages 0 to 3. Each is drawn from its
// stage's picture: the seedling and the ripe plant look different, and neither is bare ground.
#include "game/startup/playedworld.h"

namespace {

constexpr int kCropRow = kSurfaceRow - 1;
constexpr int kFirstCropX = kSpawnX + 4;

// The client's own player each tick, and the tags of the first and last crop (-1 when the unit
// holds no front).
struct CropLog {
    double x = 0, y = 0;
    int stand = 0, firstTag = -1, lastTag = -1;
};

std::vector<CropLog> CropLogs(const std::string& text)
{
    std::vector<CropLog> out;
    const std::string tag = "[crops] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        CropLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d", &d.x, &d.y, &d.stand, &d.firstTag,
                        &d.lastTag) == 5)
            out.push_back(d);
    }
    return out;
}

void WriteCropLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "CropLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "CropLog", "displayName": "CropLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["CropLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "CropLogPlayer.lua", std::string(R"(
local CropLogPlayer = class("CropLogPlayer", GlobalPlayer)
function CropLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local _, first = MapUtils.GetFrontIDTag()") + std::to_string(kFirstCropX) + ", " + std::to_string(kCropRow) + R"()
    local _, last = MapUtils.GetFrontIDTag()" + std::to_string(kFirstCropX + 3) + ", " + std::to_string(kCropRow) + R"()
    print(string.format("[crops] %.3f %.3f %d %d %d", p.x, p.y, p.stand and 1 or 0, first or -1, last or -1))
end
return CropLogPlayer
)");
}

} // namespace

class CropsProgramTest : public WorldPictureTest {};

TEST_F(CropsProgramTest, EachGrowthStageOfACropIsDrawnFromItsOwnPicture)
{
    const DirtWorld world{"crops", 20261215, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t wheat = static_cast<uint32_t>(blocks.Register("wheat"));
        for (uint32_t stage = 0; stage < 4; ++stage) chunk.At(kFirstCropX + int(stage), kCropRow).WriteTileFront(wheat, stage);
    });
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteCropLogMod(work);
    Program program(work, display->Name(), "crops.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !CropLogs(program.Text()).empty(); });
    display->MovePointer(window, 4, 4);
    const CropLog seen = StandingStill(window, program, CropLogs);
    auto unit = [&](int x, int y) {
        const Point p = ScreenOfPlayer(seen, x, y);
        return Settled(window, p.x - 8, p.y - 8, 16, 16);
    };
    const X11Test::Picture seedling = unit(kFirstCropX, kCropRow);
    const X11Test::Picture ripe = unit(kFirstCropX + 3, kCropRow);
    const X11Test::Picture bare = unit(kFirstCropX + 5, kCropRow);
    const CropLog after = CropLogs(program.Text()).back();
    Snapshot(window, "crops_stages");
    // A seedling needs three random growths to ripen; it cannot have done so in these seconds.
    ASSERT_LT(after.firstTag, 3) << program.Text();
    ASSERT_EQ(after.lastTag, 3) << program.Text();
    EXPECT_GT(Differing(seedling, ripe, 24), 12) << Snapshot(window, "crops_alike");
    EXPECT_GT(Differing(seedling, bare, 24), 4) << "the seedling is drawn; " << Snapshot(window, "crops_bare");
    EXPECT_GT(Differing(ripe, bare, 24), 12) << "the ripe plant is drawn; " << Snapshot(window, "crops_bare");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
