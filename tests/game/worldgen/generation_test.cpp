// The base mod's world: the spawn on ground, every biome where the script puts it, and the golden
// hashes of generated chunks -- the same in any order, on the chunk thread or a test's thread, in
// a second process, and after a chunk whose script changed the noise's settings.
#include <gtest/gtest.h>

#include <array>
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
    {0, 0, -1, ""},  {0, 0, 0, ""},   {0, -1, 0, ""},   {0, 1, 1, ""},  {0, -2, 2, ""},  {0, 0, 3, ""},
    {-7, 0, 0, ""},  {-7, -3, 1, ""}, {-7, 2, 2, ""},
    {12345, 0, 0, ""}, {12345, 3, 0, ""}, {12345, -1, 1, ""}, {12345, 1, 2, ""}, {12345, -5, 3, ""},
    {kNamedSeed, 0, 0, ""}, {kNamedSeed, -1, 1, ""}, {kNamedSeed, 4, 2, ""},
};

class GenerationTest : public GenerationFixture {};

TEST_F(GenerationTest, TheSpawnStandsOnGroundAtRow360)
{
    LoadAndStart();
    for (int32_t seed : {0, 12345, -7}) {
        auto chunk = Generate(seed, 0, 0);
        EXPECT_TRUE(chunk->At(512, 360).HasFront()) << seed;
        for (int y = 0; y < 360; ++y) ASSERT_FALSE(chunk->At(512, y).HasFront()) << seed << " row " << y;
        for (int y = 360; y < 384; ++y) EXPECT_TRUE(chunk->At(512, y).HasFront()) << seed << " row " << y;
        EXPECT_FALSE(chunk->At(512, 360).HasLiquid());
    }
    // The sky above is empty; bedrock below row 3.
    auto sky = Generate(0, 0, -1);
    for (int x = 0; x < 1024; x += 97)
        for (int y = 0; y < 1024; y += 89) EXPECT_FALSE(sky->At(x, y).HasFront());
    auto deep = Generate(0, 0, 3);
    EXPECT_EQ(deep->At(100, 100).FrontID(), static_cast<uint32_t>(BlockId("bedrock")));
}

TEST_F(GenerationTest, EveryBiomeLiesInTheStatedRegion)
{
    LoadAndStart();
    // Seed 12345, chunk columns 0 to 5, rows 0 to 2: every one of the 26 biomes.
    const char* const names[] = {"forest",          "desert",        "snow_land",     "jungle",        "tainted_land",
                                 "ocean",           "badland",       "flesh",         "mushroom_fields", "volcano",
                                 "nether",          "normal_cave",   "mud_cave",      "stone_cave",    "lava_cave",
                                 "desert_cave",     "tainted_cave",  "jungle_cave",   "ice_cave",      "waste_cave",
                                 "flesh_cave",      "mushroom_cave", "magma_cave",    "andesite_cave", "diorite_cave",
                                 "granite_cave"};
    std::set<int32_t> seen;
    bool water = false, lava = false;
    const int waterId = RootRegistry(ModKind::LIQUID).FindID("water"), lavaId = RootRegistry(ModKind::LIQUID).FindID("lava");
    for (int cx = 0; cx <= 5; ++cx) {
        for (int cy = 0; cy <= 2; ++cy) {
            auto chunk = Generate(12345, cx, cy);
            GeneratorNS::WorldGenChunkBuffer& buffer = Generator(12345).Buffer();
            for (int x = 0; x < 1024; x += 4)
                for (int y = 0; y < 1024; y += 4) {
                    seen.insert(buffer.Element(x, y).biomeId);
                    const uint32_t l = chunk->At(x, y).LiquidID();
                    water = water || static_cast<int>(l) == waterId;
                    lava = lava || static_cast<int>(l) == lavaId;
                }
        }
    }
    for (const char* name : names) {
        const int id = RootRegistry(ModKind::BIOME).FindID(name);
        ASSERT_GT(id, 0) << name;
        EXPECT_TRUE(seen.count(id)) << name << " not found";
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
    const std::string command = "/proc/self/exe --gtest_filter=GenerationTest.ChildProcessPrintsAHash > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ::unsetenv("KV_WORLDGEN_CHILD");
    ASSERT_EQ(status, 0);
    const std::string text = KvTest::ReadAll(out);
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
