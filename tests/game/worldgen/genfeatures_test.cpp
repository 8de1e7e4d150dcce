// The feature passes of the generation buffer on hand-made blocks: caves (kept inside the chunk),
// lakes, ovals, giant mushrooms, decorations with their place checks, and the natural mushrooms of
// the closing pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkbuffer.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

using GeneratorNS::BufferElement;
using GeneratorNS::CaveBand;
using GeneratorNS::SettleTables;
using GeneratorNS::WorldGenChunkBuffer;
using WorldNS::Unit;

namespace {

enum FeatBlock : uint32_t {
    F_STONE = 1,
    F_CAP = 2,
    F_STEM = 3,
    F_BROWN = 4,
    F_FLOWER = 5,  // a tile that needs a plant-growing ground
    F_SOIL = 6,    // ground with a grow group
    F_BUSH = 7,    // furniture 3 x 2 on stone
    F_VINE = 8,    // hangs in a chain
    F_SAPLING = 9, // tree check
    F_KELP = 10,   // underwater check, else on stone
    F_LAMP = 11,   // hangs under stone
    F_BLOCKS = 11
};
constexpr int32_t F_WATER = 1, F_LAVA = 2;
constexpr int32_t F_PLANT_CHECK = 1, F_TREE_CHECK = 2, F_WATER_CHECK = 3, F_ON_STONE = 4, F_UNDER_STONE = 5;
constexpr int32_t F_UNDERGROUND = 2, F_SURFACE = 1, F_TREE = 4;

class GenFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        blocks.blocks.resize(F_BLOCKS + 1);
        blocks.At(F_SOIL).growGroup = 1;
        blocks.At(F_FLOWER).placeCheck = F_PLANT_CHECK;
        BlockData& bush = blocks.At(F_BUSH);
        bush.type = BlockNS::FURNITURE;
        bush.width = 3;
        bush.height = 2;
        bush.placeCheck = F_ON_STONE;
        blocks.At(F_VINE).placeCheck = F_UNDER_STONE;
        blocks.At(F_LAMP).placeCheck = F_UNDER_STONE;
        blocks.At(F_SAPLING).placeCheck = F_TREE_CHECK;
        blocks.At(F_SAPLING).treeId = F_TREE;
        blocks.At(F_KELP).placeCheck = F_WATER_CHECK;
        blocks.placeChecks.resize(6);
        blocks.placeChecks[F_ON_STONE].bottomBlocks.Add(static_cast<int32_t>(F_STONE));
        blocks.placeChecks[F_UNDER_STONE].topBlocks.Add(static_cast<int32_t>(F_STONE));
        blocks.placeChecks[F_WATER_CHECK].bottomBlocks.Add(static_cast<int32_t>(F_STONE));
        savedBlocks = g_wellKnownBlocks;
        savedLiquids = g_wellKnownLiquids;
        savedBiomes = g_wellKnownBiomes;
        g_wellKnownBlocks.placePlantCheck = F_PLANT_CHECK;
        g_wellKnownBlocks.placeTreeCheck = F_TREE_CHECK;
        g_wellKnownBlocks.placeUnderwaterCheck = F_WATER_CHECK;
        g_wellKnownBlocks.vine = F_VINE;
        g_wellKnownBlocks.mushroomStem = F_STEM;
        g_wellKnownBlocks.brownMushroomBlock = F_BROWN;
        g_wellKnownLiquids.water = F_WATER;
        g_wellKnownBiomes.underground = F_UNDERGROUND;

        biomes.biomes.resize(3);
        biomes.biomes[1].mainBlock = F_STONE;
        biomes.types.resize(3);
        noise.SetSeed(4242);
        buffer.reset(new WorldGenChunkBuffer(blocks, &biomes, noise));
        buffer->SetLiquidCount(2);
        buffer->SetTreeBaseCheck([](int32_t tree, uint32_t ground) { return tree == F_TREE && ground == F_SOIL; });
        Fresh();
    }
    // A new, empty chunk to generate.
    void Fresh()
    {
        chunk.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, 3, 1));
        buffer->Attach(chunk.get());
        buffer->PrepareChunk(nullptr);
    }
    void TearDown() override
    {
        g_wellKnownBlocks = savedBlocks;
        g_wellKnownLiquids = savedLiquids;
        g_wellKnownBiomes = savedBiomes;
    }

    BufferElement& E(int x, int y) { return buffer->Element(x, y); }
    Unit& C(int x, int y) { return chunk->At(x, y); }
    // Every unit of the area a planned front (a chunk of solid rock still to settle).
    void Plan(int x, int y, int w, int h)
    {
        for (int i = x; i < x + w; ++i)
            for (int j = y; j < y + h; ++j) E(i, j).isPresetFront = true;
    }
    // Written stone tiles.
    void Stone(int x, int y, int w, int h)
    {
        for (int i = x; i < x + w; ++i)
            for (int j = y; j < y + h; ++j) buffer->SetTileAt(i, j, F_STONE, 0, true);
    }
    // The elements and cells as they are, to see that a refused feature changed nothing.
    std::vector<char> Snapshot()
    {
        const size_t units = static_cast<size_t>(WorldNS::UNITS_PER_CHUNK);
        std::vector<char> s(units * (sizeof(BufferElement) + sizeof(Unit)));
        std::memcpy(s.data(), &E(0, 0), units * sizeof(BufferElement));
        std::memcpy(s.data() + units * sizeof(BufferElement), chunk->Units(), units * sizeof(Unit));
        return s;
    }
    int CountPlanned(int x, int y, int w, int h)
    {
        int n = 0;
        for (int i = x; i < x + w; ++i)
            for (int j = y; j < y + h; ++j) n += E(i, j).isPresetFront;
        return n;
    }

    BlockDataTable blocks;
    SettleTables biomes;
    Noise noise;
    std::unique_ptr<WorldNS::ChunkBuffer> chunk;
    std::unique_ptr<WorldGenChunkBuffer> buffer;
    WellKnownBlockIds savedBlocks;
    WellKnownLiquidIds savedLiquids;
    WellKnownBiomeIds savedBiomes;
};

TEST_F(GenFeaturesTest, NoiseCavesCarveTheirRowBandAndStayInsideTheChunk)
{
    const int32_t originY = buffer->OriginY();
    // Full strength (no fades) and a range every noise value falls in: exactly the rows top ..
    // bottom - 1 of the area are carved, and an area reaching far outside is clipped.
    Plan(0, 0, 1024, 1024);
    buffer->PerlinMakeCave(-500, -500, 3000, 3000, 0.01, 0.01, -2.0, 2.0, originY + 100, 0, originY + 110, 0);
    for (int y : {98, 99, 100, 109, 110, 111})
        for (int x : {0, 511, 1023}) EXPECT_EQ(E(x, y).isPresetFront, y < 100 || y >= 110) << x << "," << y;
    EXPECT_EQ(CountPlanned(0, 0, 1024, 1024), 1024 * 1014);

    // An area partly outside: only its inside columns are carved.
    buffer->PerlinMakeCave(1020, 200, 100, 2, 0.01, 0.01, -2.0, 2.0, originY + 0, 0, originY + 1024, 0);
    for (int x = 1015; x < 1024; ++x) EXPECT_EQ(E(x, 200).isPresetFront, x < 1020) << x;

    // A fade in: the band's first row has strength 0 and is never carved.
    buffer->PerlinMakeCave(0, 300, 1024, 20, 0.05, 0.05, -2.0, 2.0, originY + 300, 8, originY + 320, 0);
    EXPECT_EQ(CountPlanned(0, 300, 1024, 1), 1024);
    EXPECT_LT(CountPlanned(0, 301, 1024, 1), 1024);
    // A band outside the area's rows, or a low above high, carves nothing.
    const int before = CountPlanned(0, 0, 1024, 1024);
    buffer->PerlinMakeCave(0, 500, 1024, 10, 0.05, 0.05, -2.0, 2.0, originY + 600, 0, originY + 700, 0);
    buffer->PerlinMakeCave(0, 500, 1024, 10, 0.05, 0.05, 1.0, -1.0, originY + 0, 0, originY + 1024, 0);
    EXPECT_EQ(CountPlanned(0, 0, 1024, 1024), before);
}

TEST_F(GenFeaturesTest, HorizontalCavesNarrowAtBothEndsAndRestoreTheNoise)
{
    Plan(0, 0, 1024, 1024);
    noise.SetData(0.3, 5);
    // Amplitudes 0: the centre is row 400, the roof 12 rows above it; width 32 fades over 4
    // columns at each end.
    const CaveBand flat[3] = {{0.1, 0.5, 2, 0.0}, {0.1, 0.5, 2, 0.0}, {0.1, 0.5, 2, 0.0}};
    buffer->PerlinMakeCaveHorizontal(100, 400, 32, 12, flat);
    EXPECT_EQ(noise.Persistence(), 0.3);
    EXPECT_EQ(noise.Octaves(), 5);
    auto carved = [&](int x) { return 1024 - CountPlanned(x, 0, 1, 1024); };
    struct Col {
        int x, rows;
    };
    // left = 84, right = 116: columns 84..87 grow 0, 3, 6, 9 rows; 113..115 9, 6, 3.
    const Col cols[] = {{83, 0}, {84, 0}, {85, 3}, {86, 6}, {87, 9}, {88, 12}, {100, 12}, {112, 12},
                        {113, 9}, {114, 6}, {115, 3}, {116, 0}};
    for (const Col& c : cols) EXPECT_EQ(carved(c.x), c.rows) << c.x;
    EXPECT_FALSE(E(100, 388).isPresetFront);
    EXPECT_FALSE(E(100, 399).isPresetFront);
    EXPECT_TRUE(E(100, 387).isPresetFront && E(100, 400).isPresetFront);

    // A tunnel over the chunk's edges keeps to its columns and rows.
    buffer->PerlinMakeCaveHorizontal(0, 3, 4000, 50, flat);
    EXPECT_EQ(carved(500), 3);
    // An octave count the noise refuses fails before anything is carved.
    const CaveBand tooMany[3] = {{0.1, 0.5, 2, 0.0}, {0.1, 0.5, 65, 0.0}, {0.1, 0.5, 2, 0.0}};
    const std::vector<char> before = Snapshot();
    EXPECT_THROW(buffer->PerlinMakeCaveHorizontal(600, 600, 40, 10, tooMany), std::out_of_range);
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_EQ(noise.Octaves(), 5);
}

TEST_F(GenFeaturesTest, RandomDirectionCavesAreTheSameForTheSameSeedAndStayInside)
{
    Plan(0, 0, 1024, 1024);
    buffer->MakeCaveRandomDirection(512, 512);
    const int carvedMiddle = 1024 * 1024 - CountPlanned(0, 0, 1024, 1024);
    EXPECT_GT(carvedMiddle, 100);
    std::vector<char> first = Snapshot();
    // Again on a fresh chunk: the same units.
    Fresh();
    Plan(0, 0, 1024, 1024);
    buffer->MakeCaveRandomDirection(512, 512);
    EXPECT_TRUE(Snapshot() == first);
    // From the corners and outside: walks stop at the chunk's edge (ASan sees any stray write).
    for (int32_t p : {0, 1, 1022, 1023}) buffer->MakeCaveRandomDirection(p, p);
    const std::vector<char> before = Snapshot();
    for (int32_t p : {-1, 1024, INT32_MIN, INT32_MAX}) buffer->MakeCaveRandomDirection(p, 5);
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(GenFeaturesTest, LakesFillEnclosedBasinsOrNothing)
{
    // A basin: rock everywhere but a 6 x 4 hollow at columns 100..105, rows 200..203, open above
    // through column 102 up to row 190.
    auto basin = [&] {
        Fresh();
        Plan(0, 0, 1024, 1024);
        for (int x = 100; x < 106; ++x)
            for (int y = 200; y < 204; ++y) E(x, y).isPresetFront = false;
        for (int y = 190; y < 200; ++y) E(102, y).isPresetFront = false;
    };
    struct Case {
        const char* what;
        int x, y, maxUnits;
        bool ok;
        int planned;
    };
    const Case cases[] = {
        {"from the shaft", 102, 195, 1000, true, 5 + 24},
        {"exactly max units", 102, 195, 29, false, 0},
        {"one more than needed", 102, 195, 30, true, 29},
        {"from the hollow's top row", 104, 200, 1000, true, 24},
        {"from its bottom row: never upward", 104, 203, 1000, true, 6},
        {"from rock", 50, 50, 1000, true, 0},
        {"outside the chunk", -1, 50, 1000, false, 0},
    };
    for (const Case& c : cases) {
        basin();
        const bool ok = buffer->GenerateLake(c.x, c.y, F_WATER, c.maxUnits);
        EXPECT_EQ(ok, c.ok) << c.what;
        int planned = 0, marked = 0;
        for (int x = 95; x < 110; ++x)
            for (int y = 185; y < 210; ++y) {
                planned += E(x, y).isPresetLiquid;
                marked += E(x, y).check;
                if (E(x, y).isPresetLiquid) {
                    EXPECT_EQ(E(x, y).liquidId, F_WATER) << c.what;
                }
            }
        EXPECT_EQ(planned, c.planned) << c.what;
        EXPECT_EQ(marked, 0) << c.what;
    }
    // A basin reaching the chunk's bottom row, or meeting another liquid, plans nothing.
    basin();
    for (int y = 204; y < 1024; ++y) E(101, y).isPresetFront = false;
    EXPECT_FALSE(buffer->GenerateLake(102, 195, F_WATER, 1 << 30));
    basin();
    E(106, 201).isPresetFront = false;
    E(106, 201).isPresetLiquid = true;
    E(106, 201).liquidId = F_LAVA;
    std::vector<char> before = Snapshot();
    EXPECT_FALSE(buffer->GenerateLake(102, 195, F_WATER, 1000));
    EXPECT_TRUE(Snapshot() == before);
    // The same liquid beside it joins.
    E(106, 201).liquidId = F_WATER;
    EXPECT_TRUE(buffer->GenerateLake(102, 195, F_WATER, 1000));
}

TEST_F(GenFeaturesTest, OvalsKeepToTheirBoxAndChoosePerKindOfUnit)
{
    // Stone on the left half of the box, a planned liquid in one unit, nothing else.
    Stone(1000, 0, 12, 64);
    buffer->PutLiquid(1016, 30, F_WATER, 63);
    const std::vector<char> none = Snapshot();
    buffer->AddBlockRandomOval(0, 990, 0, 48, 64, true, true, true, true, true);
    EXPECT_TRUE(Snapshot() == none);

    // Walls only where there are none: every changed unit lies in the box; the box's right part
    // past column 1023 is skipped, the inside drawn up to the chunk's edge.
    buffer->AddBlockRandomOval(F_CAP, 990, 0, 48, 64, false, false, false, false, true);
    int walls = 0;
    for (int x = 900; x < 1024; ++x)
        for (int y = 0; y < 100; ++y)
            if (C(x, y).WallID() == F_CAP) {
                ++walls;
                EXPECT_TRUE(x >= 990 && y < 64) << x << "," << y;
                EXPECT_FALSE(E(x, y).isPresetBack != E(x, y).isSetBack);
            }
    EXPECT_GT(walls, 0);
    // The oval's centre (column 1014, row 32) is always inside it.
    EXPECT_EQ(C(1014, 32).WallID(), static_cast<uint32_t>(F_CAP));

    // Fronts: replacing tiles only touches the stone; filling the empty only the empty.
    buffer->AddBlockRandomOval(F_BROWN, 990, 0, 48, 64, true, false, false, false, false);
    for (int x = 990; x < 1024; ++x)
        for (int y = 0; y < 64; ++y)
            if (C(x, y).FrontID() == F_BROWN) {
                EXPECT_TRUE(x < 1012) << x << "," << y;
            }
    EXPECT_EQ(C(1016, 30).FrontID(), 0u);
    buffer->AddBlockRandomOval(F_FLOWER, 990, 0, 48, 64, false, false, true, false, false);
    for (int x = 990; x < 1024; ++x)
        for (int y = 0; y < 64; ++y)
            if (C(x, y).FrontID() == F_FLOWER) {
                EXPECT_FALSE(x >= 1000 && x < 1012) << x << "," << y;
                EXPECT_FALSE(x == 1016 && y == 30);
            }
    // Boxes of no size or far outside change nothing.
    const std::vector<char> before = Snapshot();
    buffer->AddBlockRandomOval(F_CAP, 10, 10, 0, 30, true, true, true, true, true);
    buffer->AddBlockRandomOval(F_CAP, INT32_MAX - 5, 10, INT32_MAX, 30, true, true, true, true, true);
    buffer->AddBlockRandomOval(F_CAP, -2000, -2000, 100, 100, true, true, true, true, true);
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(GenFeaturesTest, GiantMushroomsAreSymmetricFitOrWriteNothing)
{
    // A floor of stone across the chunk at row 900 and 901; many seeds give every shape.
    int shapes[3] = {0, 0, 0};
    for (int32_t seed = 0; seed < 40; ++seed) {
        noise.SetSeed(seed);
        Fresh();
        Stone(0, 900, 1024, 2);
        ASSERT_TRUE(buffer->GenerateLargeMushroom(500, 899, F_CAP, F_STEM)) << seed;
        // The cap's tiles mirror about the stem's column: its width is odd.
        int top = 1024;
        for (int y = 850; y < 900; ++y)
            for (int d = 0; d < 12; ++d) {
                EXPECT_EQ(C(500 - d, y).FrontID() == F_CAP, C(500 + d, y).FrontID() == F_CAP) << seed << " " << d;
                if (C(500 + d, y).FrontID() == F_CAP) top = std::min(top, y);
            }
        EXPECT_EQ(C(500, 899).WallID(), static_cast<uint32_t>(F_STEM)) << seed;
        const bool stemWide = C(499, 899).WallID() == F_STEM;
        const bool capWall = C(500, top + 1).WallID() == F_CAP;
        shapes[capWall ? 0 : stemWide ? 1 : 2]++;
    }
    EXPECT_GT(shapes[0], 0);
    EXPECT_GT(shapes[1] + shapes[2], 0);

    struct Case {
        const char* what;
        int x, y;
    };
    const Case refused[] = {{"x 4", 4, 899}, {"x 1020", 1020, 899}, {"y 1020", 500, 1020}, {"no ground", 500, 700},
                            {"too close to the top", 500, 20}, {"blocked above", 300, 899}};
    noise.SetSeed(7);
    Fresh();
    Stone(0, 900, 1024, 2);
    Stone(0, 21, 1024, 1);
    buffer->SetTileAt(300, 890, F_STONE, 0, false);
    const std::vector<char> before = Snapshot();
    for (const Case& c : refused) EXPECT_FALSE(buffer->GenerateLargeMushroom(c.x, c.y, F_CAP, F_STEM)) << c.what;
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(GenFeaturesTest, PlaceChecksFollowTheBlocksRule)
{
    Stone(10, 11, 1, 1);                             // stone below (10, 10)
    buffer->SetTileAt(20, 11, F_SOIL, 0, false);      // growing ground below (20, 10)
    buffer->SetTileAt(30, 9, F_STONE, 0, false);      // stone above (30, 10)
    buffer->PutLiquid(40, 10, F_WATER, 63);           // water at (40, 10), nothing below
    buffer->PutLiquid(20, 10, F_WATER, 63);           // water over the growing ground
    buffer->SetTileAt(50, 11, F_SOIL, 0, false);
    buffer->PutLiquid(60, 10, F_LAVA, 63);
    buffer->SetTileAt(60, 11, F_STONE, 0, false);
    struct Case {
        uint32_t block;
        int x, y;
        bool hanging, ok;
    };
    const Case cases[] = {
        {F_STONE, 500, 500, false, true},     // no check
        {F_FLOWER, 20, 10, false, true},      // plant check on growing ground
        {F_FLOWER, 10, 10, false, false},     // ... on stone
        {F_FLOWER, 10, 1023, false, false},   // ... the ground outside the chunk
        {F_BUSH, 10, 10, false, true},        // generic: stone below
        {F_BUSH, 20, 10, false, false},
        {F_BUSH, 10, 10, true, false},        // hanging: nothing above
        {F_LAMP, 30, 10, true, true},         // hanging under stone
        {F_LAMP, 30, 10, false, false},       // standing: nothing below
        {F_LAMP, 30, 0, true, false},         // above the chunk
        {F_SAPLING, 50, 10, false, true},     // tree check: the tree's ground, dry
        {F_SAPLING, 20, 10, false, false},    // ... under water
        {F_SAPLING, 10, 10, false, false},    // ... on other ground
        {F_KELP, 40, 10, false, true},        // underwater: in water
        {F_KELP, 60, 10, false, true},        // in lava: the generic rule (stone below)
        {F_KELP, 70, 10, false, false},       // dry, nothing below
        {F_KELP, -1, 10, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buffer->CheckPlaceRule(c.block, c.x, c.y, c.hanging), c.ok) << c.block << " at " << c.x << "," << c.y;
    // Without the tree types' ground blocks no tree passes.
    buffer->SetTreeBaseCheck(nullptr);
    EXPECT_FALSE(buffer->CheckPlaceRule(F_SAPLING, 50, 10, false));
}

TEST_F(GenFeaturesTest, DecorationsGoOnFloorsAndUnderCeilingsOfTheBiomeType)
{
    SettleTables::Biome& b = biomes.biomes[1];
    b.surface = {{F_BUSH, 0, 1}};
    b.underground = {{F_FLOWER, 3, 1}};
    b.hanging = {{F_VINE, 0, 1}};
    // A room: ceiling rows 100..101, floor rows 140..141 of stone over columns 10..60, biome 1 of
    // the underground type everywhere around it; a second, smaller room of another type.
    auto room = [&](int32_t type) {
        Fresh();
        Stone(10, 100, 51, 2);
        Stone(10, 140, 51, 2);
        for (int x = 0; x < 100; ++x)
            for (int y = 90; y < 150; ++y) {
                E(x, y).biomeType = type;
                E(x, y).biomeId = 1;
            }
    };
    room(F_UNDERGROUND);
    buffer->CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, F_SURFACE, 0);
    EXPECT_EQ(C(30, 139).FrontID(), 0u); // another type: nothing
    buffer->CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, F_UNDERGROUND, 0);
    // Floors: bushes 3 wide on stone (from the surface list without a boundary), none reaching
    // past the floor's ends.
    int bushes = 0;
    for (int x = 0; x < 100; ++x) {
        if (C(x, 139).FrontID() == F_BUSH && !C(x, 139).IsSubUnit()) ++bushes;
        if (x < 10 || x > 60) {
            EXPECT_EQ(C(x, 139).FrontID(), 0u) << x;
        }
    }
    EXPECT_GT(bushes, 5);
    // Ceilings: vine chains of 3..8 units hanging from row 102, each whole.
    int chains = 0;
    for (int x = 10; x <= 60; ++x) {
        if (C(x, 102).FrontID() != F_VINE) continue;
        ++chains;
        int n = 0;
        while (C(x, 102 + n).FrontID() == F_VINE) ++n;
        const int expected = static_cast<int>(std::floor(6.0 * std::fabs(noise.Get1D(x + 16 * 102)))) + 3;
        EXPECT_EQ(n, expected) << x;
    }
    EXPECT_GT(chains, 5);

    // With a boundary array putting the surface below row 120 (world rows), floors take the
    // underground list: flowers, which need growing ground and find stone: nothing.
    std::vector<double> line(1024, buffer->OriginY() + 120);
    const int32_t number = buffer->AddBoundaryArray(line);
    room(F_UNDERGROUND);
    Stone(70, 140, 10, 1);
    for (int x = 70; x < 80; ++x) buffer->SetTileAt(x, 140, F_SOIL, 0, false);
    buffer->CreateAllPlaceableByBiomeType(0, 0, 1024, 1024, F_UNDERGROUND, number);
    int flowers = 0;
    for (int x = 0; x < 100; ++x) {
        EXPECT_NE(C(x, 139).FrontID(), static_cast<uint32_t>(F_BUSH)) << x;
        if (C(x, 139).FrontID() == F_FLOWER) {
            ++flowers;
            EXPECT_EQ(C(x, 139).frontTag, 3u);
            EXPECT_TRUE(x >= 70 && x < 80) << x;
        }
    }
    EXPECT_GT(flowers, 0);
    // A boundary number past the arrays is an error; nothing-weights alone place nothing.
    EXPECT_THROW(buffer->CreateAllPlaceableByBiomeType(0, 0, 10, 10, F_UNDERGROUND, number + 1), std::out_of_range);
    b.surface = {{F_BUSH, 0, 0}};
    b.surfaceNothing = 5;
    b.hanging.clear();
    room(F_UNDERGROUND);
    const std::vector<char> before = Snapshot();
    buffer->CreateAllPlaceableByBiomeType(-100, -100, 5000, 5000, F_UNDERGROUND, 0);
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(GenFeaturesTest, FinishingPlantsMushroomsOnUndergroundFloorsOnly)
{
    biomes.biomes[1].mushrooms = {F_BROWN};
    biomes.biomes[1].mushroomDensity = 2.0f; // every floor tries
    auto floor = [&](int32_t type) {
        Fresh();
        Stone(0, 900, 1024, 3);
        for (int x = 0; x < 1024; ++x)
            for (int y = 880; y < 903; ++y) {
                E(x, y).biomeType = type;
                E(x, y).biomeId = 1;
            }
    };
    floor(F_SURFACE);
    const std::vector<char> before = Snapshot();
    buffer->FinishChunk();
    EXPECT_TRUE(Snapshot() == before);

    // Mushrooms stand on the floor's second row (the unit planted on is the floor's top). A
    // brown dome has no row of five tiles under its cap; other caps have it.
    for (uint32_t cap : {static_cast<uint32_t>(F_BROWN), static_cast<uint32_t>(F_CAP)}) {
        biomes.biomes[1].mushrooms = {cap};
        floor(F_UNDERGROUND);
        buffer->FinishChunk();
        int stems = 0, domes = 0;
        for (int x = 1; x < 1023; ++x) {
            if (C(x, 900).WallID() != F_STEM) continue;
            ++stems;
            if (C(x - 1, 900).WallID() != F_STEM || C(x + 1, 900).WallID() != F_STEM) continue;
            int top = 900;
            while (C(x, top - 1).WallID() == F_STEM) --top;
            if (C(x, top - 1).WallID() != cap) continue; // a flat cap: no cap walls
            ++domes;
            EXPECT_EQ(C(x, top - 1).FrontID(), cap == F_BROWN ? 0u : cap) << x;
        }
        EXPECT_GT(stems, 0) << cap;
        EXPECT_GT(domes, 0) << cap;
    }
    biomes.biomes[1].mushroomDensity = 0.0f;
    floor(F_UNDERGROUND);
    const std::vector<char> none = Snapshot();
    buffer->FinishChunk();
    EXPECT_TRUE(Snapshot() == none);
}

} // namespace
