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
#include <map>

#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"

#include "blockentities/entitykinds.h"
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
    {0, 0, 0, "3dfb97e8eb62a6d4f5a18c4a507e768c"},
    {0, -1, 0, "a7b23b80af769d780a9a008f96fd6e5b"},
    {0, 1, 1, "1bf8f96f66c1d7b85a3853eb42d9242f"},
    {0, -2, 2, "0f0e2d03a968821c6258cd6392e77a1b"},
    {0, 0, 3, "ac9cc8d20a0cbe16fbcde337f6bda188"},
    {-7, 0, 0, "4a2cc573ec6f69094712620b3400ad20"},
    {-7, -3, 1, "307c7462250efbc42973ac57ea9eda84"},
    {-7, 2, 2, "d016f05ef3b52c612b8b4e7fb4e35c54"},
    {12345, 0, 0, "91649333795fcd8f7726543b71debe45"},
    {12345, 3, 0, "22cf629ffba7b694d0f7f367953d5abc"},
    {12345, -1, 1, "538f203c04f8e16a2b58567dc25d994a"},
    {12345, 1, 2, "5aae0f0615d6aaf682dd19a61a73460b"},
    {12345, -5, 3, "ac9cc8d20a0cbe16fbcde337f6bda188"},
    {kNamedSeed, 0, 0, "e801d2c3f026cc769060532047b98197"},
    {kNamedSeed, -1, 1, "a92cd5f8c49c513bc87fd6736610766f"},
    {kNamedSeed, 4, 2, "b44945fdbc6027869529abb8a1ad5c31"},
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

TEST_F(GenerationTest, TheBaseModsFeaturesAreGenerated)
{
    LoadAndStart();
    auto count = [](const WorldNS::ChunkBuffer& c, std::initializer_list<const char*> names, bool walls) {
        std::set<uint32_t> ids;
        for (const char* n : names) ids.insert(static_cast<uint32_t>(BlockId(n)));
        int n = 0;
        for (int x = 0; x < 1024; ++x)
            for (int y = 0; y < 1024; ++y) n += ids.count(walls ? c.At(x, y).WallID() : c.At(x, y).FrontID()) != 0;
        return n;
    };
    // The mushroom fields and their caves (seed 12345, chunk (1, 0)): giant mushrooms on the
    // ground and on cave floors, decorations on both.
    auto fields = Generate(12345, 1, 0);
    ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
    EXPECT_GT(count(*fields, {"mushroom_stem"}, true), 0);
    EXPECT_GT(count(*fields, {"red_mushroom_block", "brown_mushroom_block"}, false), 0);
    auto deep = Generate(12345, 1, 1);
    ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
    EXPECT_GT(count(*deep, {"gold_ore", "diamond_ore", "emerald_ore", "lapis_ore", "redstone_ore"}, false), 0);
    EXPECT_GT(count(*deep, {"andesite_pebble", "diorite_pebble"}, false), 0);
    EXPECT_GT(count(*deep, {"stalactite"}, false), 0);
}

// The nether's rooms keep dry floors (only some hold a lava pool), and its plants stand on them:
// nether wart on soul sand, out of the lava, in every nether chunk below the spawn.
TEST_F(GenerationTest, TheNetherLeavesDryFloorsWhereNetherWartGrows)
{
    LoadAndStart();
    const uint32_t wart = static_cast<uint32_t>(BlockId("nether_wart"));
    const uint32_t soulSand = static_cast<uint32_t>(BlockId("soul_sand"));
    for (int32_t seed : {0, 12345})
        for (int32_t cx = -1; cx <= 1; ++cx) {
            auto nether = Generate(seed, cx, 2);
            ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
            int dry = 0, flooded = 0, warts = 0;
            for (int x = 0; x < 1024; ++x)
                for (int y = 1; y < 1023; ++y) {
                    const WorldNS::Unit& u = nether->At(x, y);
                    const WorldNS::Unit& above = nether->At(x, y - 1);
                    if (u.FrontID() == wart) {
                        ++warts;
                        EXPECT_EQ(nether->At(x, y + 1).FrontID(), soulSand) << seed << " " << cx << ": " << x << ", " << y;
                        EXPECT_FALSE(u.HasLiquid()) << seed << " " << cx << ": " << x << ", " << y;
                    } else if (u.HasFront() && !above.HasFront()) {
                        ++(above.HasLiquid() ? flooded : dry);
                    }
                }
            EXPECT_GT(warts, 0) << seed << " " << cx;
            EXPECT_GT(dry, flooded) << seed << " " << cx;
        }
}

namespace {

// A tree's base as the chunk keeps it: the origin (lower right) unit of a 2 x 2 trunk block whose
// tag names segment 0 without a crown.
struct TreeBase {
    int x = -1, y = -1;
    uint32_t block = 0;
};

std::vector<TreeBase> TreeBases(const WorldNS::ChunkBuffer& chunk, const std::set<uint32_t>& treeBlocks)
{
    std::vector<TreeBase> bases;
    for (int x = 0; x < 1024; ++x)
        for (int y = 0; y < 1024; ++y) {
            const WorldNS::Unit& u = chunk.At(x, y);
            if (!treeBlocks.count(u.FrontID()) || u.IsSubUnit()) continue;
            if ((u.frontTag & 0xFFFF) == 0) bases.push_back({x, y, u.FrontID()});
        }
    return bases;
}

std::set<uint32_t> TreeBlocks()
{
    std::set<uint32_t> ids;
    for (const char* n : {"tree_oak", "tree_birch", "tree_spruce", "tree_jungle", "tree_acacia", "tree_dark_oak",
                          "tree_cactus", "tree_tainted", "tree_palm", "tree_bare_oak", "tree_volcano"})
        ids.insert(static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).FindID(n)));
    return ids;
}

// The tree beside the spawn of each pinned seed: the first place right of the spawn's bare ground
// that takes one. The program's tree test fells the one of seed 12345.
struct SpawnTree {
    int32_t seed;
    int x, y; // the base's origin unit
    const char* block;
};
const SpawnTree kSpawnTrees[] = {
    {0, 530, 360, "tree_birch"},
    {12345, 522, 359, "tree_oak"},
    {-7, 522, 359, "tree_birch"},
};

} // namespace

TEST_F(GenerationTest, ForestsGrowTreesAndANewWorldHasOneBesideTheSpawn)
{
    LoadAndStart();
    const std::set<uint32_t> trees = TreeBlocks();
    const uint32_t dirt = static_cast<uint32_t>(BlockId("dirt"));
    std::string table;
    for (const SpawnTree& s : kSpawnTrees) {
        SCOPED_TRACE(s.seed);
        auto chunk = Generate(s.seed, 0, 0);
        ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
        TreeBase beside;
        for (const TreeBase& b : TreeBases(*chunk, trees))
            if (b.x > 512 && (beside.x < 0 || b.x < beside.x)) beside = b;
        ASSERT_GE(beside.x, 0) << "no tree right of the spawn";
        table += "    {" + std::to_string(s.seed) + ", " + std::to_string(beside.x) + ", " + std::to_string(beside.y) +
                 ", \"" + RootRegistry(ModKind::BLOCK).GetName(static_cast<int>(beside.block)) + "\"},\n";
        EXPECT_EQ(beside.x, s.x);
        EXPECT_EQ(beside.y, s.y);
        EXPECT_EQ(beside.block, static_cast<uint32_t>(BlockId(s.block)));
        // Near enough to reach from the spawn, clear of the ground players appear on, standing on
        // dirt (its two columns), the trunk's units above the base of the same tree.
        EXPECT_GE(beside.x, 521);
        EXPECT_LE(beside.x, 552);
        EXPECT_EQ(chunk->At(beside.x, beside.y + 1).FrontID(), dirt);
        EXPECT_EQ(chunk->At(beside.x - 1, beside.y + 1).FrontID(), dirt);
        EXPECT_EQ(chunk->At(beside.x, beside.y - 2).FrontID(), beside.block);
        // The spawn's ground: its dirt (most of it; the rest the forest's other grounds) is
        // grass-covered on top (the cover's tag 1), bare below.
        int grassy = 0;
        for (int x = 504; x <= 520; ++x) {
            for (int y = 300; y < 360; ++y) ASSERT_FALSE(chunk->At(x, y).HasFront()) << x << ", " << y;
            if (chunk->At(x, 360).FrontID() != dirt) continue;
            EXPECT_EQ(chunk->At(x, 360).frontTag, 1u) << x;
            grassy += chunk->At(x, 360).frontTag == 1;
            if (chunk->At(x, 361).FrontID() == dirt) {
                EXPECT_EQ(chunk->At(x, 361).frontTag, 0u) << x;
            }
        }
        EXPECT_GE(grassy, 9);
    }
    if (HasFailure()) std::printf("%s", table.c_str());

    // Seed 12345 from the spawn rightwards: forest (oak, birch, dark oak), flesh, mushroom fields
    // (none), volcano, then the desert's cacti and palms.
    std::map<std::string, int> kinds;
    for (int cx = 0; cx <= 3; ++cx) {
        auto chunk = Generate(12345, cx, 0);
        for (const TreeBase& b : TreeBases(*chunk, trees)) {
            ++kinds[RootRegistry(ModKind::BLOCK).GetName(static_cast<int>(b.block))];
            // Every tree stands on its type's ground, nothing in its trunk's way.
            EXPECT_TRUE(chunk->At(b.x, b.y + 1).HasFront()) << b.x << ", " << b.y;
            EXPECT_FALSE(chunk->At(b.x, b.y + 1).HasLiquid()) << b.x << ", " << b.y;
            const int X = cx * 1024 + b.x;
            EXPECT_FALSE(X >= 1600 && X < 1984) << "a tree in the mushroom fields at " << X;
        }
    }
    EXPECT_GE(kinds["tree_oak"] + kinds["tree_birch"] + kinds["tree_dark_oak"], 10);
    EXPECT_GT(kinds["tree_cactus"] + kinds["tree_palm"], 0);
    EXPECT_GT(kinds["tree_volcano"], 0);
}

TEST_F(GenerationTest, CaveBiomesRequestTheirBuildingsAndTheChunksHoldThem)
{
    LoadAndStart();
    const uint32_t brick = static_cast<uint32_t>(BlockId("stone_brick"));
    const int storage = BlockNS::KIND_STORAGE;
    int vaults = 0, chests = 0;
    for (int cx = -1; cx <= 2; ++cx) {
        for (int cy = 0; cy <= 1; ++cy) {
            auto chunk = Generate(12345, cx, cy);
            ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
            int bricks = 0;
            for (int x = 0; x < 1024; ++x)
                for (int y = 0; y < 1024; ++y) bricks += chunk->At(x, y).FrontID() == brick;
            vaults += bricks > 40;
            for (int s = 0; s < 32 * 32; ++s)
                for (const WorldNS::BlockSaverEntity& r : chunk->GetSection(s).savedEntities) chests += r.kind == storage;
        }
    }
    EXPECT_GT(vaults, 0) << "no chunk holds a vault";
    EXPECT_GT(chests, 0) << "no vault's chest was filled";
    // The surface chunks' buildings keep below the ground players walk on.
    auto surface = Generate(12345, 0, 0);
    for (int x = 0; x < 1024; ++x)
        for (int y = 0; y < 380; ++y) ASSERT_NE(surface->At(x, y).FrontID(), brick) << x << ", " << y;
}
