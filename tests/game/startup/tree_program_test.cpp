// A tree felled in the game program, on a display of the test's own: a flat world whose chunk
// file holds an oak of the base mod four units right of the spawn (base, three segments, one with
// a top, and the crown). The tree shows its bark and its leaves; the player holds the axe on the
// trunk's base until it breaks, the trunk falls to the side away from the player (pictures of the
// ground to its right change further right as the segments turn; the client takes every segment
// the server tells it of), and the wood they give reaches the hot bar as the player walks over it.
#include "game/startup/playedworld.h"

namespace {

// The trunk's origin column (its right unit; the left one is a column less).
constexpr int kTreeX = kSpawnX + 4;
constexpr int kTreeSegments = 4;

// What the test mod's player script logs each tick of the client's own player: its box, whether
// it stands, the oak wood in its hot bar and the camera's view (its top-left in world pixels).
struct TreeLog {
    double x = 0, y = 0;
    int stand = 0, wood = 0;
    double viewX = 0, viewY = 0;
};

std::vector<TreeLog> TreeLogs(const std::string& text)
{
    std::vector<TreeLog> out;
    const std::string tag = "[treelog] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        TreeLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %lf %lf", &d.x, &d.y, &d.stand, &d.wood, &d.viewX,
                        &d.viewY) == 6)
            out.push_back(d);
    }
    return out;
}

void WriteTreeLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "TreeLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "TreeLog", "displayName": "TreeLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["TreeLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "TreeLogPlayer.lua", R"(
local TreeLogPlayer = class("TreeLogPlayer", GlobalPlayer)
function TreeLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local wood = 0
    for i = 0, 9 do
        local cell = p.backpackInventory:GetSlot(i)
        if cell.hasStack and Reg.ItemIDName(cell:GetStack():GetItem().id) == "log_oak" then
            wood = wood + cell:GetStack().stackSize
        end
    end
    print(string.format("[treelog] %.3f %.3f %d %d %.3f %.3f", p.x, p.y, p.stand and 1 or 0, wood,
                        MiscUtils.screenX, MiscUtils.screenY))
end
return TreeLogPlayer
)");
}

void WriteTreeWorld(const std::string& name)
{
    const DirtWorld world{name, 20261214, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        PutOak(chunk, static_cast<uint32_t>(blocks.Register("tree_oak")), kTreeX, kSurfaceRow, kTreeSegments);
    });
}

// Bark: a brown, red over green over blue, darker than the sky; leaves: a green well above red
// and blue. The clear sky is neither.
int BarkPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r > g && g > b && r - b >= 30 && r < 200;
    }
    return n;
}
int LeafPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += g > r + 25 && g > b + 25;
    }
    return n;
}
// The mean column of a picture's bark pixels; -1 for (almost) none.
double BarkCentreX(const X11Test::Picture& picture)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > g && g > b && r - b >= 30 && r < 200) {
                sum += x;
                ++n;
            }
        }
    return n >= 20 ? sum / n : -1;
}

} // namespace

class TreeProgramTest : public WorldPictureTest {
protected:
    X11Test::Picture Region(Window window, const TreeLog& view, int unitX, int unitY, int unitsW, int unitsH)
    {
        return display->Capture(window, static_cast<int>(std::lround(unitX * 16 - view.viewX)),
                                static_cast<int>(std::lround(unitY * 16 - view.viewY)), unitsW * 16, unitsH * 16);
    }
};

TEST_F(TreeProgramTest, AnAxeFellsAnOakWhoseSegmentsFallAndWhoseWoodReachesTheHotBar)
{
    WriteTreeWorld("felling");
    WritePlayerFile("felling", "alice", {{0, {"grass_axe", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteTreeLogMod(work);
    Program program(work, display->Name(), "first.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !TreeLogs(program.Text()).empty(); });
    StandingStill(window, program, &TreeLogs);
    // The view as the settled picture was drawn with.
    const TreeLog view = TreeLogs(program.Text()).back();
    ASSERT_EQ(view.wood, 0) << program.Text();

    // The trunk's bark over its ten rows, the crown's leaves above it.
    const int top = kSurfaceRow - 2 * (kTreeSegments + 1);
    const X11Test::Picture trunk = Region(window, view, kTreeX - 1, top, 2, 2 * (kTreeSegments + 1));
    EXPECT_GT(BarkPixels(trunk), 32 * 32 * 2) << Snapshot(window, "tree_standing");
    const X11Test::Picture crown = Region(window, view, kTreeX - 8, top - 8, 16, 8);
    EXPECT_GT(LeafPixels(crown), 400) << "the crown's leaves; " << SavePicture(crown, "tree_crown") << " view "
                                      << view.viewX << ", " << view.viewY;
    Snapshot(window, "tree_standing");

    // Held on the base until the trunk is gone from its column; meanwhile and for a while after,
    // where the bark is above the ground from the trunk to fourteen units right of it.
    const Point base = ScreenOfPlayer(view, kTreeX, kSurfaceRow - 1);
    auto barkColumn = [&] { return BarkCentreX(Region(window, view, kTreeX - 1, kSurfaceRow - 12, 16, 12)); };
    const double standing = barkColumn();
    display->Button(window, base.x, base.y, Button1, true);
    const bool cut = KvTest::WaitFor(
        [&] { return BarkPixels(Region(window, view, kTreeX - 1, top, 2, 2 * (kTreeSegments + 1))) < 32 * 32; }, 30000);
    display->Button(window, base.x, base.y, Button1, false);
    ASSERT_TRUE(cut) << Snapshot(window, "tree_not_cut") << program.Text();
    std::vector<double> centres;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    while (std::chrono::steady_clock::now() < until) {
        const double c = barkColumn();
        if (c >= 0 && (centres.empty() || c != centres.back())) centres.push_back(c);
    }
    Snapshot(window, "tree_fallen");
    // The segments turned to the right over many frames: the bark's middle moved right by steps.
    ASSERT_GE(centres.size(), 3u) << "nothing moved; " << Snapshot(window, "tree_no_fall");
    const double furthest = *std::max_element(centres.begin(), centres.end());
    EXPECT_GT(furthest, standing + 32) << "standing at " << standing << ", furthest " << furthest;

    // Walked to the right over where the segments landed: their wood comes into the hot bar.
    display->SetKey(window, XK_d, true);
    const bool taken = WaitNewest<TreeLog>(program, &TreeLogs, [](const TreeLog& d) { return d.wood > 0; }, 20000);
    display->SetKey(window, XK_d, false);
    ASSERT_TRUE(taken) << Snapshot(window, "tree_no_wood") << program.Text();
    Snapshot(window, "tree_wood");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    // The segments' packets were taken: none of the server's was dropped.
    EXPECT_FALSE(program.Logged("is read and dropped")) << program.Text();
}

namespace {

// A world the game generates: seed 12345 grows a tree beside the spawn (the generation tests pin
// its place and kind). The test mod's script logs the player, the wood of any tree in its hot bar,
// the camera's view and the block at the pinned base, as the client has it.
constexpr int32_t kGeneratedSeed = 12345;
constexpr int kGeneratedTreeX = 522, kGeneratedTreeY = 359; // the base's origin unit
constexpr const char* kGeneratedTree = "tree_oak";

struct GeneratedTreeLog {
    double x = 0, y = 0;
    int stand = 0, wood = 0;
    double viewX = 0, viewY = 0;
    char block[64] = {};
};

std::vector<GeneratedTreeLog> GeneratedTreeLogs(const std::string& text)
{
    std::vector<GeneratedTreeLog> out;
    const std::string tag = "[gentree] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        GeneratedTreeLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %lf %lf %63s", &d.x, &d.y, &d.stand, &d.wood,
                        &d.viewX, &d.viewY, d.block) == 7)
            out.push_back(d);
    }
    return out;
}

void WriteGeneratedTreeLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "GenTreeLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "GenTreeLog", "displayName": "GenTreeLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["GenTreeLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "GenTreeLogPlayer.lua", std::string(R"(
local GenTreeLogPlayer = class("GenTreeLogPlayer", GlobalPlayer)
function GenTreeLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local wood = 0
    for i = 0, 9 do
        local cell = p.backpackInventory:GetSlot(i)
        local name = cell.hasStack and Reg.ItemIDName(cell:GetStack():GetItem().id) or ""
        if string.find(name, "^wood_") or string.find(name, "^log_") then
            wood = wood + cell:GetStack().stackSize
        end
    end
    local id = MapUtils.GetFrontIDTag()") + std::to_string(kGeneratedTreeX) + ", " + std::to_string(kGeneratedTreeY) + R"()
    local block = (id and id > 0) and Reg.BlockIDName(id) or "none"
    print(string.format("[gentree] %.3f %.3f %d %d %.3f %.3f %s", p.x, p.y, p.stand and 1 or 0, wood,
                        MiscUtils.screenX, MiscUtils.screenY, block))
end
return GenTreeLogPlayer
)");
}

// The account "alice" and a world of the seed with no chunk yet, at noon.
void WriteGeneratedWorld(const std::string& name, int32_t seed)
{
    Account account;
    account.name = "alice";
    ASSERT_TRUE(AccountUtils::Save(account));
    ASSERT_EQ(WorldNS::CreateWorld(name, seed, 0), WorldNS::CreateWorldResult::CREATED);
    WorldNS::Data data;
    ASSERT_TRUE(WorldNS::Data::Load(name, data));
    data.dayTime = kNoon;
    data.realDayTime = kNoon;
    ASSERT_TRUE(data.Save());
}

} // namespace

// A new world of a fixed seed as the game generates it: the tree the generation tests pin beside
// the spawn is there in the client's world, drawn with its bark; the axe held on its base fells
// it, its segments turning to the side away from the player over many frames, and its wood comes
// into the hot bar.
TEST_F(TreeProgramTest, TheTreeAGeneratedWorldGrowsBesideTheSpawnIsDrawnAndFelled)
{
    WriteGeneratedWorld("grown", kGeneratedSeed);
    WritePlayerFile("grown", "alice", {{0, {"grass_axe", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteGeneratedTreeLogMod(work);
    Program program(work, display->Name(), "first.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] {
        const auto logs = GeneratedTreeLogs(program.Text());
        return !logs.empty() && std::string(logs.back().block) != "none";
    });
    StandingStill(window, program, &GeneratedTreeLogs);
    const GeneratedTreeLog view = GeneratedTreeLogs(program.Text()).back();
    ASSERT_STREQ(view.block, kGeneratedTree) << program.Text();
    ASSERT_EQ(view.wood, 0);

    // The trunk's bark over its lowest eight rows.
    auto region = [&](int unitX, int unitY, int unitsW, int unitsH) {
        return display->Capture(window, static_cast<int>(std::lround(unitX * 16 - view.viewX)),
                                static_cast<int>(std::lround(unitY * 16 - view.viewY)), unitsW * 16, unitsH * 16);
    };
    auto trunk = [&] { return BarkPixels(region(kGeneratedTreeX - 1, kGeneratedTreeY - 7, 2, 8)); };
    const int standingBark = trunk();
    EXPECT_GT(standingBark, 32 * 128 / 2) << Snapshot(window, "grown_standing");
    Snapshot(window, "grown_standing");

    const Point base = ScreenOfPlayer(view, kGeneratedTreeX, kGeneratedTreeY);
    auto barkColumn = [&] { return BarkCentreX(region(kGeneratedTreeX - 1, kGeneratedTreeY - 11, 16, 12)); };
    const double standing = barkColumn();
    display->Button(window, base.x, base.y, Button1, true);
    const bool cut = KvTest::WaitFor([&] { return trunk() < standingBark / 4; }, 30000);
    display->Button(window, base.x, base.y, Button1, false);
    ASSERT_TRUE(cut) << Snapshot(window, "grown_not_cut") << program.Text();
    std::vector<double> centres;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
    while (std::chrono::steady_clock::now() < until) {
        const double c = barkColumn();
        if (c >= 0 && (centres.empty() || c != centres.back())) centres.push_back(c);
    }
    Snapshot(window, "grown_fallen");
    ASSERT_GE(centres.size(), 3u) << "nothing moved; " << Snapshot(window, "grown_no_fall");
    const double furthest = *std::max_element(centres.begin(), centres.end());
    EXPECT_GT(furthest, standing + 32) << "standing at " << standing << ", furthest " << furthest;

    display->SetKey(window, XK_d, true);
    const bool taken = WaitNewest<GeneratedTreeLog>(program, &GeneratedTreeLogs,
                                                    [](const GeneratedTreeLog& d) { return d.wood > 0; }, 20000);
    display->SetKey(window, XK_d, false);
    ASSERT_TRUE(taken) << Snapshot(window, "grown_no_wood") << program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    EXPECT_FALSE(program.Logged("is read and dropped")) << program.Text();
}
