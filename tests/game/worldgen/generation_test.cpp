// The base mod's world: the spawn on ground, every biome where the script puts it, and the golden
// hashes of generated chunks -- the same in any order, on the chunk thread or a test's thread, in
// a second process, and after a chunk whose script changed the noise's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <chrono>
#include <filesystem>

#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"

#include "game/worldgen/generationfixture.h"
#include "world/chunkjobs.h"
#include "world/chunkthread.h"
#include "world/worlddatautils.h"
#include "worldgen/biomes.h"

using KvTest::GenerationFixture;

namespace {

struct Golden {
    int32_t seed;
    int32_t cx, cy;
    const char* md5;
};

// Seeds: 0, a negative one, 12345 and the seed of a world named by the text "Grovanthel".
const int32_t kNamedSeed = static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("Grovanthel")));

const Golden kGolden[] = {
    {0, 0, -1, "24d3edc7b4a41c1ddec5f5a1b48c3ec2"},
    {0, 0, 0, "a937958653ab58f4305e6a854e16885f"},
    {0, -1, 0, "9b573bdae75ef8ad2b07ccc6bee6e549"},
    {0, 1, 1, "63d11baf9f12d6a7135ee368e880fd7c"},
    {0, -2, 2, "a5b8ed5b746263c567c6ce533f707b41"},
    {0, 0, 3, "ac9cc8d20a0cbe16fbcde337f6bda188"},
    {-7, 0, 0, "833d33b2fbb8721f75207639aeebb13a"},
    {-7, -3, 1, "5cca0263e2651c159d82acda1140ede2"},
    {-7, 2, 2, "45e95fbd9f5b73d3482f6cff975983cf"},
    {12345, 0, 0, "ba894a0de45aad7b048b77dcee60417d"},
    {12345, 3, 0, "98fff988e99ca94f43b846bb6187c1bc"},
    {12345, -1, 1, "b02b9b7479d64df03312fd6a9069f970"},
    {12345, 1, 2, "4596c895304465ad8eeaecc4039d52aa"},
    {12345, -5, 3, "ac9cc8d20a0cbe16fbcde337f6bda188"},
    {kNamedSeed, 0, 0, "ff6888e01f17602b17957e757377cda4"},
    {kNamedSeed, -1, 1, "cdfbc843f502ca51a530de1aa2c36465"},
    {kNamedSeed, 4, 2, "8ac05c60949e5a67ec5c62fd6bbf0530"},
};

class GenerationTest : public GenerationFixture {};

TEST_F(GenerationTest, TheSpawnStandsOnGroundAtRow360)
{
    LoadAndStart();
    for (int32_t seed : {0, 12345, -7}) {
        auto chunk = Generate(seed, 0, 0);
        // The compile logs its program as information; nothing fails.
        ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << seed << lastLog;
        // Level ground 8 columns to either side, so a body two units wide stands at row 360 too.
        for (int x = 504; x <= 520; ++x) {
            for (int y = 0; y < 360; ++y) ASSERT_FALSE(chunk->At(x, y).HasFront()) << seed << " " << x << ", " << y;
            for (int y = 360; y < 384; ++y) ASSERT_TRUE(chunk->At(x, y).HasFront()) << seed << " " << x << ", " << y;
            EXPECT_FALSE(chunk->At(x, 360).HasLiquid()) << seed << " " << x;
        }
    }
    // The sky above is empty; bedrock below row 3.
    auto sky = Generate(0, 0, -1);
    for (int x = 0; x < 1024; x += 97)
        for (int y = 0; y < 1024; y += 89) EXPECT_FALSE(sky->At(x, y).HasFront());
    auto deep = Generate(0, 0, 3);
    EXPECT_EQ(deep->At(100, 100).FrontID(), static_cast<uint32_t>(BlockId("bedrock")));
}

// Where the base mod's script puts each biome for seed 12345, in world units (x0, y0, x1, y1,
// ends excluded), kept 64 units inside the borders, which wave by up to a section: regions of 512
// columns at the surface (the spawn's two forest, then the ten surface biomes in their order from
// the place the seed chooses), each region's own cave below its surface, the deep caves by 768
// columns, the lava caves above the nether, the nether in chunk row 2.
struct StatedRegion {
    const char* biome;
    int32_t x0, y0, x1, y1;
};
const StatedRegion kRegions[] = {
    {"forest", 64, 200, 960, 560},           {"flesh", 1088, 200, 1472, 560},
    {"mushroom_fields", 1600, 200, 1984, 560}, {"volcano", 2112, 200, 2496, 560},
    {"desert", 3136, 200, 3520, 560},        {"snow_land", 3648, 200, 4032, 560},
    {"jungle", 4160, 200, 4544, 560},        {"tainted_land", 4672, 200, 5056, 560},
    {"ocean", 5184, 200, 5568, 560},         {"badland", 5696, 200, 6080, 560},
    {"normal_cave", 64, 620, 960, 820},      {"flesh_cave", 1088, 620, 1472, 820},
    {"mushroom_cave", 1600, 620, 1984, 820}, {"magma_cave", 2112, 620, 2496, 820},
    {"desert_cave", 3136, 620, 3520, 820},   {"ice_cave", 3648, 620, 4032, 820},
    {"jungle_cave", 4160, 620, 4544, 820},   {"tainted_cave", 4672, 620, 5056, 820},
    {"mud_cave", 5184, 620, 5568, 820},      {"waste_cave", 5696, 620, 6080, 820},
    {"stone_cave", 64, 1000, 704, 1400},     {"andesite_cave", 832, 1000, 1472, 1400},
    {"diorite_cave", 1600, 1000, 2240, 1400}, {"granite_cave", 2368, 1000, 3008, 1400},
    {"lava_cave", 64, 1600, 6080, 2000},     {"nether", 64, 2100, 6080, 3000},
};

TEST_F(GenerationTest, EveryBiomeLiesInTheStatedRegion)
{
    LoadAndStart();
    ASSERT_EQ(sizeof(kRegions) / sizeof(kRegions[0]), 26u);
    // Per region: sampled units of the biome's layer, and of those the biome's own.
    struct Count {
        int id = 0, type = 0, layer = 0, own = 0;
    };
    std::vector<Count> counts;
    for (const StatedRegion& r : kRegions) {
        Count c;
        c.id = RootRegistry(ModKind::BIOME).FindID(r.biome);
        ASSERT_GT(c.id, 0) << r.biome;
        c.type = g_biomeRegistry->Biome(c.id).biomeType;
        counts.push_back(c);
    }
    bool water = false, lava = false;
    const int waterId = RootRegistry(ModKind::LIQUID).FindID("water"), lavaId = RootRegistry(ModKind::LIQUID).FindID("lava");
    for (int cx = 0; cx <= 5; ++cx) {
        for (int cy = 0; cy <= 2; ++cy) {
            auto chunk = Generate(12345, cx, cy);
            ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
            GeneratorNS::WorldGenChunkBuffer& buffer = Generator(12345).Buffer();
            for (size_t i = 0; i < counts.size(); ++i) {
                const StatedRegion& r = kRegions[i];
                const int x0 = std::max(r.x0 - cx * 1024, 0), x1 = std::min(r.x1 - cx * 1024, 1024);
                const int y0 = std::max(r.y0 - cy * 1024, 0), y1 = std::min(r.y1 - cy * 1024, 1024);
                for (int x = x0; x < x1; x += 4)
                    for (int y = y0; y < y1; y += 4) {
                        const GeneratorNS::BufferElement& e = buffer.Element(x, y);
                        if (e.biomeType != counts[i].type) continue;
                        ++counts[i].layer;
                        counts[i].own += e.biomeId == counts[i].id;
                    }
            }
            for (int x = 0; x < 1024; x += 2)
                for (int y = 0; y < 1024; y += 2) {
                    const uint32_t l = chunk->At(x, y).LiquidID();
                    water = water || static_cast<int>(l) == waterId;
                    lava = lava || static_cast<int>(l) == lavaId;
                }
        }
    }
    for (size_t i = 0; i < counts.size(); ++i) {
        // Found, and the region's layer is the biome's own (a unit may wave across a border).
        EXPECT_GE(counts[i].layer, 100) << kRegions[i].biome;
        EXPECT_GE(counts[i].own * 100, counts[i].layer * 97) << kRegions[i].biome << ": " << counts[i].own << " of "
                                                            << counts[i].layer;
    }
    EXPECT_TRUE(water);
    EXPECT_TRUE(lava);
}

TEST_F(GenerationTest, GoldenHashesOfGeneratedChunks)
{
    LoadAndStart();
    std::string table;
    for (const Golden& g : kGolden) {
        const std::string md5 = SavedCellsHash(*Generate(g.seed, g.cx, g.cy));
        table += "    {" + std::to_string(g.seed) + ", " + std::to_string(g.cx) + ", " + std::to_string(g.cy) + ", \"" +
                 md5 + "\"},\n";
        EXPECT_EQ(md5, g.md5) << "seed " << g.seed << " chunk (" << g.cx << ", " << g.cy << ")";
    }
    if (HasFailure()) std::printf("%s", table.c_str());
}

const Golden* Find(int32_t seed, int32_t cx, int32_t cy)
{
    for (const Golden& g : kGolden)
        if (g.seed == seed && g.cx == cx && g.cy == cy) return &g;
    return nullptr;
}

TEST_F(GenerationTest, TheSameHashesComeInAnyOrderAndOnAnyThread)
{
    LoadAndStart();
    // Backwards through the table, with other chunks and seeds between.
    for (int i = static_cast<int>(sizeof(kGolden) / sizeof(kGolden[0])) - 1; i >= 0; i -= 3) {
        const Golden& g = kGolden[i];
        Generate(g.seed, g.cx + 5, g.cy);
        EXPECT_EQ(SavedCellsHash(*Generate(g.seed, g.cx, g.cy)), g.md5) << g.seed << " " << g.cx << "," << g.cy;
    }
    // On a thread of its own, whose generator starts and stops the machine there.
    GameVM::GetInstance().Stop(GameVM::WORLDGEN);
    const Golden& g = *Find(12345, 3, 0);
    std::string onThread;
    std::thread worker([&] {
        auto generator = std::static_pointer_cast<GeneratorNS::WorldGenerator>(MakeScriptedWorldGenerator(g.seed));
        generator->ThreadStarted();
        WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, g.cx, g.cy);
        KvTest::Logged([&] { generator->Generate(chunk); });
        onThread = SavedCellsHash(chunk);
        generator->ThreadStopping();
    });
    worker.join();
    EXPECT_EQ(onThread, g.md5);
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::WORLDGEN));
    // On the server's chunk thread, as a generate job.
    {
        auto generator = MakeScriptedWorldGenerator(0);
        WorldNS::NoChunkFiles files;
        WorldNS::ChunkThread thread(files, *generator);
        thread.Start();
        const Golden& h = *Find(0, 1, 1);
        WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, h.cx, h.cy);
        ASSERT_TRUE(thread.Submit(&chunk, WorldNS::ChunkThread::GENERATE_JOB));
        for (int i = 0; i < 60000 && !chunk.IsReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(chunk.IsReady());
        EXPECT_FALSE(chunk.Failed());
        thread.Stop();
        EXPECT_EQ(SavedCellsHash(chunk), h.md5);
    }
    EXPECT_FALSE(GameVM::GetInstance().IsStarted(GameVM::WORLDGEN));
}

// Run by the next test in a process of its own: prints the hash of the chunk named by
// KV_WORLDGEN_CHILD ("seed cx cy").
TEST_F(GenerationTest, ChildProcessPrintsAHash)
{
    const char* request = std::getenv("KV_WORLDGEN_CHILD");
    if (request == nullptr) GTEST_SKIP() << "run by TheSameHashesComeFromASecondProcess";
    int seed = 0, cx = 0, cy = 0;
    ASSERT_EQ(std::sscanf(request, "%d %d %d", &seed, &cx, &cy), 3);
    LoadAndStart();
    std::printf("\nHASH:%s\n", SavedCellsHash(*Generate(seed, cx, cy)).c_str());
}

TEST_F(GenerationTest, TheSameHashesComeFromASecondProcess)
{
    const Golden& g = *Find(kNamedSeed, -1, 1);
    const std::string out = (std::filesystem::path(KvTest::TempRoot()) / "child-hash.txt").string();
    ::setenv("KV_WORLDGEN_CHILD", (std::to_string(g.seed) + " " + std::to_string(g.cx) + " " + std::to_string(g.cy)).c_str(), 1);
    // The shell would be /proc/self/exe: the test program's own path.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' --gtest_filter=GenerationTest.ChildProcessPrintsAHash > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ::unsetenv("KV_WORLDGEN_CHILD");
    const std::string text = KvTest::ReadAll(out);
    ASSERT_EQ(status, 0) << text;
    const size_t at = text.find("HASH:");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + 5, 32), g.md5);
}

// A mod whose script turns the noise's settings, compiles a program of its own and writes nothing.
const char* const kMeddlingScript = R"(
local M = class("Meddling")
function M:startGenChunk(cx, cy, noise, buffer)
    if cx == 7 then
        noise:SetData(0.77, 6)
    end
end
return M
)";

TEST_F(GenerationTest, AChunkWhoseScriptChangedTheNoiseLeavesTheNextAlone)
{
    WriteMod("meddling", Package("meddling"), {{"world_gen_init.lua", kMeddlingScript}});
    LoadAndStart();
    for (const Golden* g : {Find(0, 0, 0), Find(12345, -1, 1), Find(-7, 2, 2)}) {
        Generate(g->seed, 7, g->cy);
        EXPECT_EQ(SavedCellsHash(*Generate(g->seed, g->cx, g->cy)), g->md5) << g->seed << " " << g->cx << "," << g->cy;
    }
}

} // namespace
