// The region tool run as a program on a world written with the game's chunk-file code: the
// square of ore the test put beside the floor shows where the rectangle puts it, tiles join
// without seams, midnight is darker than noon, and the picture replaces its target whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/blocks/basemodfixture.h"
#include "graphics/image.h"
#include "support/kvtestpaths.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;

namespace {

class RegionTool : public KvTest::BaseModFixture {
protected:
    void SetUp() override
    {
        BaseModFixture::SetUp();
        LoadOk();
        out = fs::path(Abs("pictures"));
        fs::create_directories(out);
    }

    // A world of the name: a floor of stone on row 220 from x 400 to 600, and with the square a
    // block of 6 x 6 gold ore at 498..503, 214..219 standing on it. Written where the tool looks
    // (the per-user data folder of the game under XDG_DATA_HOME).
    void WriteWorld(const std::string& name, bool square, bool lamp = false)
    {
        WorldNS::Data data;
        data.worldName = name;
        data.worldSeed = 4242;
        ASSERT_TRUE(data.Save());
        WorldNS::ChunkBuffer buffer(WorldNS::ChunkBuffer::SAVE, 0, 0);
        const uint32_t stone = static_cast<uint32_t>(BlockId("stone"));
        const uint32_t gold = static_cast<uint32_t>(BlockId("gold_ore"));
        ASSERT_GT(stone, 0u);
        ASSERT_GT(gold, 0u);
        for (int x = 400; x < 600; ++x)
            for (int y = 220; y < 230; ++y) WorldNS::ChunkManager::SetFrontInUnits(buffer.Units(), x, y, stone, 0, false);
        if (square)
            for (int x = 498; x < 504; ++x)
                for (int y = 214; y < 220; ++y) WorldNS::ChunkManager::SetFrontInUnits(buffer.Units(), x, y, gold, 0, false);
        // A glowstone in the air at 492, 210.
        if (lamp)
            WorldNS::ChunkManager::SetFrontInUnits(buffer.Units(), 492, 210, static_cast<uint32_t>(BlockId("glowstone")), 0,
                                                   false);
        WorldNS::ChunkFiles files(name);
        files.Save(buffer);
        const fs::path from = WorldNS::Data::WorldFolder(name).Str();
        const fs::path to = fs::path(std::getenv("XDG_DATA_HOME")) / "Grovanthel" / "worlds" / name;
        if (fs::absolute(from) != fs::absolute(to)) {
            fs::create_directories(to.parent_path());
            fs::remove_all(to);
            fs::copy(from, to, fs::copy_options::recursive);
        }
        ASSERT_TRUE(fs::exists(to / "chunks" / "0.0.dat"));
    }

    // Runs the tool from the build folder; its exit code.
    int Run(const std::string& args)
    {
        const std::string command = "cd \"" + std::string(KV_BUILD_ROOT) + "\" && \"" + KV_REGION + "\" " + args +
                                    " > \"" + Abs("tool.log") + "\" 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const
    {
        std::ifstream in(Abs("tool.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Kelvane::ImageInfo Picture(const std::string& file)
    {
        return Kelvane::Image::LoadPNGFromFile(Kelvane::IString((out / file).string()), false);
    }
    static Kelvane::Color At(const Kelvane::ImageInfo& image, unsigned x, unsigned y)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data.Data()) + (size_t(y) * image.width + x) * 4;
        return Kelvane::Color(p[0], p[1], p[2], p[3]);
    }
    static int Brightness(const Kelvane::ImageInfo& image)
    {
        long sum = 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data.Data());
        for (size_t i = 0; i < size_t(image.width) * image.height; ++i) sum += p[i * 4] + p[i * 4 + 1] + p[i * 4 + 2];
        return static_cast<int>(sum / long(image.width * image.height));
    }

    fs::path out;
};

TEST_F(RegionTool, TheSquareShowsWhereTheRectanglePutsItAndTilesJoinWithoutSeams)
{
    WriteWorld("square", true);
    WriteWorld("plain", false);
    // Units 488..519 x 200..231: the square's top-left corner at pixel (10 * 16, 14 * 16). In
    // tiles of 8 units its right edge is a tile's edge: its outline reaches into the next tile.
    const std::string rect = " --rect 488 200 32 32 --hour 12 --out ";
    ASSERT_EQ(Run("--world square" + rect + "\"" + (out / "square.png").string() + "\" --tile 32"), 0) << Log();
    ASSERT_EQ(Run("--world plain" + rect + "\"" + (out / "plain.png").string() + "\" --tile 32"), 0) << Log();
    // Named by its folder's path, in tiles of 8 units.
    const std::string folder = (fs::path(std::getenv("XDG_DATA_HOME")) / "Grovanthel" / "worlds" / "square").string();
    ASSERT_EQ(Run("--world \"" + folder + "\"" + rect + "\"" + (out / "tiled.png").string() + "\" --tile 8"), 0) << Log();
    const Kelvane::ImageInfo square = Picture("square.png"), plain = Picture("plain.png"), tiled = Picture("tiled.png");
    ASSERT_EQ(square.width, 512u);
    ASSERT_EQ(square.height, 512u);
    ASSERT_EQ(tiled.width, 512u);

    // Inside the square the pictures differ; away from it (past the shade it casts) they agree.
    int differing = 0, inside = 0;
    for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 512; ++x) {
            const bool same = At(square, x, y) == At(plain, x, y);
            const bool inSquare = x >= 10 * 16 && x < 16 * 16 && y >= 14 * 16 && y < 20 * 16;
            const bool far = x < 4 * 16 || x >= 22 * 16 || y < 8 * 16 || y >= 26 * 16;
            if (inSquare) inside += !same;
            if (far) differing += !same;
        }
    EXPECT_GT(inside, 6 * 16 * 6 * 16 * 3 / 4);
    EXPECT_EQ(differing, 0);
    // Sky above, stone below the floor line: the two are not one colour.
    EXPECT_NE(At(plain, 256, 20), At(plain, 256, 340));

    // Drawn in tiles of 8 units, the picture is the same.
    int seams = 0;
    for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 512; ++x) {
            const Kelvane::Color a = At(square, x, y), b = At(tiled, x, y);
            if (std::abs(a.red - b.red) > 2 || std::abs(a.green - b.green) > 2 || std::abs(a.blue - b.blue) > 2) ++seams;
        }
    EXPECT_EQ(seams, 0);
}

TEST_F(RegionTool, MidnightIsDarkerThanNoonButAroundALightBlock)
{
    WriteWorld("clock", true, true);
    const std::string rect = " --rect 488 200 32 32 --out ";
    ASSERT_EQ(Run("--world clock --hour 12" + rect + "\"" + (out / "noon.png").string() + "\""), 0) << Log();
    ASSERT_EQ(Run("--world clock --hour 0" + rect + "\"" + (out / "midnight.png").string() + "\""), 0) << Log();
    const Kelvane::ImageInfo noon = Picture("noon.png"), midnight = Picture("midnight.png");
    EXPECT_GT(Brightness(noon), Brightness(midnight) + 20);
    // At midnight the air beside the glowstone is lit, the air far from it is not.
    auto level = [](const Kelvane::Color& c) { return c.red + c.green + c.blue; };
    const int beside = level(At(midnight, (493 - 488) * 16 + 8, (210 - 200) * 16 + 8));
    const int away = level(At(midnight, (515 - 488) * 16 + 8, (205 - 200) * 16 + 8));
    EXPECT_GT(beside, away + 60) << beside << " vs " << away;
}

TEST_F(RegionTool, ThePictureReplacesItsTargetWholeAndBadArgumentsChangeNothing)
{
    WriteWorld("whole", false);
    const fs::path target = out / "whole.png";
    std::ofstream(target) << "old picture";
    EXPECT_NE(Run("--world nowhere --rect 488 200 8 8 --out \"" + target.string() + "\""), 0);
    EXPECT_NE(Log().find("no world \"nowhere\""), std::string::npos) << Log();
    EXPECT_NE(Run("--world ../whole --rect 488 200 8 8 --out \"" + target.string() + "\""), 0);
    const struct {
        const char* args;
    } bad[] = {{"--rect 488 200 8 8"},
               {"--world whole --seed 3 --rect 488 200 8 8"},
               {"--world whole --rect 488 200 0 8"},
               {"--world whole --rect 488 200 8 8 --hour 25"},
               {"--world whole --rect 488 200 8 8 --tile 4"},
               {"--world whole --rect 0 0 65536 65536"},
               {"--world whole --rect x 200 8 8"}};
    for (const auto& b : bad) EXPECT_EQ(Run(std::string(b.args) + " --out \"" + target.string() + "\""), 2) << b.args;
    {
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old picture");
    }
    ASSERT_EQ(Run("--world whole --rect 488 200 8 8 --out \"" + target.string() + "\""), 0) << Log();
    EXPECT_EQ(Picture("whole.png").width, 128u);
    // Nothing but the picture is left in its folder.
    for (const auto& entry : fs::directory_iterator(out)) EXPECT_EQ(entry.path().filename(), "whole.png");

    // A damaged chunk file is drawn as the seed makes the chunk, and left where and as it is.
    const fs::path chunk = fs::path(std::getenv("XDG_DATA_HOME")) / "Grovanthel" / "worlds" / "whole" / "chunks" / "0.0.dat";
    std::ofstream(chunk, std::ios::binary | std::ios::trunc) << "not a chunk";
    ASSERT_EQ(Run("--world whole --rect 488 200 8 8 --out \"" + target.string() + "\""), 0) << Log();
    EXPECT_NE(Log().find("chunk 0,0 is damaged"), std::string::npos) << Log();
    std::ifstream in(chunk, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a chunk");
    EXPECT_EQ(std::distance(fs::directory_iterator(chunk.parent_path()), fs::directory_iterator()), 1);
}

} // namespace
