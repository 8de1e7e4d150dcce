// The block renderer's cache: records built from cells, the strips a camera move rebuilds (and
// that they leave the ring as a full rebuild would), dirty cells, animations, and the shapes
// derived from neighbours.
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include "game/render/blockrenderfixture.h"
#include "render/blocklightcells.h"
#include "support/kvresidentpages.h"

using RenderNS::BlockRenderer;
using RenderNS::CellRecord;

namespace {

class BlockRendererTest : public KvTest::BlockRenderFixture {};

// The ring takes memory only for the records written: a renderer made at the client's start (the
// menu's world) holds none of its 4.4 MB, and a reset gives back what a game wrote.
TEST_F(BlockRendererTest, TheRingTakesMemoryOnlyWhereRecordsAreWritten)
{
    const RenderNS::CellRecord& first = renderer->RingRecord(0, 0);
    const size_t ringBytes = size_t(RenderNS::BlockRenderer::RING_SIZE) * RenderNS::BlockRenderer::RING_SIZE *
                             sizeof(RenderNS::CellRecord);
    const size_t ringPages = ringBytes / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(KvTest::ResidentPages(&first, ringBytes), 0u) << "of " << ringPages;
    EXPECT_EQ(renderer->Find(500, 500), nullptr);

    const int stone = AddBlock(Tile(7, BlockNS::RENDER_BLOCK));
    Front(500, 500, stone);
    Tick(480, 480);
    ASSERT_NE(renderer->Find(500, 500), nullptr);
    EXPECT_GT(KvTest::ResidentPages(&first, ringBytes), 0u);

    renderer->Reset();
    EXPECT_EQ(KvTest::ResidentPages(&first, ringBytes), 0u);
    EXPECT_EQ(renderer->Find(500, 500), nullptr) << "a reset ring holds no record";
    Tick(480, 480);
    ASSERT_NE(renderer->Find(500, 500), nullptr) << "and builds them again";
    EXPECT_EQ(renderer->Find(500, 500)->frontId, stone);
}

TEST_F(BlockRendererTest, ARecordHoldsWhatItsCellAndBlocksSay)
{
    BlockData stoneData = Tile(7, BlockNS::RENDER_CUT, 4);
    stoneData.allowSlope = true;
    stoneData.attach = BlockNS::ATTACH_WALL;
    const int stone = AddBlock(stoneData);
    BlockData glassData = Tile(8, BlockNS::RENDER_BLOCK);
    glassData.lightTransparent = true;
    glassData.isBackground = true;
    const int glass = AddBlock(glassData);
    const int plank = AddBlock(Tile(9, BlockNS::RENDER_BLOCK));
    const int table3 = AddBlock(Furniture(3, 2));

    Front(500, 500, stone, 0xABCD, true);
    Wall(500, 500, plank);
    U(500, 500).SetFrontState(5);
    U(500, 500).SetWire(1);
    U(500, 500).SetWire(3);
    U(500, 500).word1 |= 1u << (WorldNS::Unit::WIRES_ACTIVE_SHIFT + 2); // blue active
    U(500, 500).SetAnimationIndex(6);
    Front(501, 500, glass);
    Liquid(502, 500, 3, 40);
    U(502, 500).SetFlag3(WorldNS::Unit::LIQUID_QUEUED, true);
    Liquid(503, 500, 4, 63);
    // A liquid id with the no-liquid flag set is no liquid.
    Liquid(504, 500, 5, 10);
    U(504, 500).SetFlag2(WorldNS::Unit::NO_LIQUID, true);
    PlaceFurniture(510, 505, table3);
    Tick(480, 480);

    const CellRecord& a = R(500, 500);
    EXPECT_EQ(a.frontId, stone);
    EXPECT_EQ(a.frontGroup, 7);
    EXPECT_EQ(a.wallId, plank);
    EXPECT_EQ(a.wallGroup, 9);
    EXPECT_EQ(a.frontTag, 0xABCDu);
    EXPECT_EQ(a.kind & 15, 1 | 4);
    EXPECT_EQ(a.flagsA & (1 | 8 | 32), 1 | 8 | 32);
    EXPECT_EQ(a.frontState, 5);
    EXPECT_EQ(a.wires, 0x45); // red and blue present, blue active
    EXPECT_TRUE(a.flagsA & 2);
    EXPECT_EQ(a.animationIndex, 6);
    EXPECT_GE(a.noise, 0.0f);
    EXPECT_LE(a.noise, 1.0f);
    EXPECT_FLOAT_EQ(a.noise, BlockRenderer::CellNoise(500, 500, 0));

    const CellRecord& g = R(501, 500);
    EXPECT_TRUE(g.flagsA & 16);
    EXPECT_TRUE(g.flagsB & 16);
    EXPECT_FALSE(g.flagsA & 32); // no slope flag in the cell

    EXPECT_EQ(R(502, 500).liquidId, 3);
    EXPECT_EQ(R(502, 500).liquidAmount, 40);
    EXPECT_FALSE(R(502, 500).flagsB & 4); // queued
    EXPECT_TRUE(R(503, 500).flagsB & 4);
    EXPECT_EQ(R(504, 500).liquidId, 0);
    EXPECT_EQ(R(504, 500).kind & 8, 0);

    // The furniture's origin and a sub-unit two columns left of it (x - 1 .. x + 1, y - 1 .. y).
    EXPECT_EQ(R(510, 505).kind & (2 | 32), 2 | 32);
    const CellRecord& sub = R(509, 504);
    EXPECT_EQ(sub.frontId, table3);
    EXPECT_TRUE(sub.flagsA & 4);
    EXPECT_EQ(sub.subUnitDx, 1);
    EXPECT_EQ(sub.subUnitDy, 1);
    EXPECT_EQ(sub.kind & 32, 0); // drawn once, from the origin
}

TEST_F(BlockRendererTest, ASubUnitTagGivesItsOffsetAndARecordOfAnotherUnitIsAbsent)
{
    const int box = AddBlock(Furniture(1, 1));
    U(500, 500).SetFrontIDBits(static_cast<uint32_t>(box));
    U(500, 500).SetFlag2(WorldNS::Unit::SUB_UNIT, true);
    U(500, 500).frontTag = (3u + 256) << 16 | (1u + 256);
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).subUnitDx, 3);
    EXPECT_EQ(R(500, 500).subUnitDy, 1);
    // The ring slot of (500, 500) also belongs to (756, 500) and (500, 244).
    EXPECT_EQ(renderer->Find(756, 500), nullptr);
    EXPECT_EQ(renderer->Find(500, 244), nullptr);
    // Nothing is built where no chunk is loaded.
    EXPECT_EQ(renderer->Find(-5, 10), nullptr);
}

TEST_F(BlockRendererTest, CameraMovesRebuildOnlyTheUncoveredStrips)
{
    const int w = 40, h = 30;
    Tick(480, 480, w, h);
    EXPECT_EQ(renderer->RebuiltUnits(), uint64_t(w + 66) * (h + 66));
    EXPECT_TRUE(renderer->Rebatch());
    renderer->EndFrame();

    struct Step {
        int dx, dy;
        uint64_t units;
    };
    const Step steps[] = {
        {0, 0, 0},
        {1, 0, uint64_t(3) * (h + 66)},                                   // one column strip, dx + 2 wide
        {-2, 0, uint64_t(4) * (h + 66)},                                  // 2 - dx wide on the left
        {0, 1, uint64_t(w + 66) * 3},                                     // one row strip
        {0, -3, uint64_t(w + 66) * 5},
        {2, 3, uint64_t(4) * (h + 66) + uint64_t(w + 64 - 2 + 2) * 5},    // a column and a row
        {-1, -1, uint64_t(3) * (h + 66) + uint64_t(w + 66 - 1) * 3},
    };
    int x = 480, y = 480;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
        renderer->ClearRebuiltUnits();
        x += s.dx;
        y += s.dy;
        Tick(x, y, w, h);
        EXPECT_EQ(renderer->RebuiltUnits(), s.units);
    }
    // A jump past the whole area rebuilds it all.
    renderer->ClearRebuiltUnits();
    Tick(x + 300, y, w, h);
    EXPECT_EQ(renderer->RebuiltUnits(), uint64_t(w + 66) * (h + 66));
}

TEST_F(BlockRendererTest, AStepWithinTheAlignedWindowNeedsNoNewLayout)
{
    Tick(480, 480);
    renderer->EndFrame();
    // 480 -> 481: the window stays at 480 and the new strip lies beyond it.
    Tick(481, 480);
    EXPECT_FALSE(renderer->Rebatch());
    EXPECT_EQ(renderer->AlignedX(), 480);
    // 487 -> 488 crosses an 8-unit boundary.
    Tick(487, 480);
    EXPECT_FALSE(renderer->Rebatch());
    Tick(488, 480);
    EXPECT_TRUE(renderer->Rebatch());
    EXPECT_EQ(renderer->AlignedX(), 488);
    renderer->EndFrame();
    // Negative view coordinates floor.
    EXPECT_EQ(-8, [&] {
        RenderNS::BlockView v;
        v.x = -3;
        v.y = 480;
        v.width = 40;
        v.height = 30;
        renderer->UpdateWindow(v);
        return renderer->AlignedX();
    }());
}

// Strips after any walk leave the ring as a full rebuild at the last position does.
TEST_F(BlockRendererTest, AWalkOfCameraMovesEndsWithTheRingOfAFullRebuild)
{
    const int stone = AddBlock([] {
        BlockData b = Tile(3, BlockNS::RENDER_CUT, 2);
        b.allowSlope = true;
        return b;
    }());
    const int dirt = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    const int back = AddBlock(Tile(5, BlockNS::RENDER_BLOCK));
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int x = 350; x < 700; ++x)
        for (int y = 350; y < 700; ++y) {
            const uint32_t r = next() % 10;
            if (r < 4) Front(x, y, r < 2 ? stone : dirt, 0, true);
            if (next() % 3 == 0) Wall(x, y, back);
            if (r == 9) Liquid(x, y, 1, int(next() % 64));
        }
    const int moves[][2] = {{3, 0}, {0, 5}, {-7, 2}, {9, -9}, {1, 1}, {-1, 0}, {0, -1}, {20, 13}, {-4, -30}};
    int x = 480, y = 480;
    Tick(x, y);
    for (const auto& m : moves) {
        x += m[0];
        y += m[1];
        Tick(x, y);
    }
    BlockRenderer fresh(chunks, renderer->Content());
    RenderNS::BlockView v;
    v.x = x;
    v.y = y;
    v.width = 40;
    v.height = 30;
    fresh.Update(v);
    // The shapes of the area's edge depend on cells beyond it; compare the inside.
    for (int i = x - 28; i < x + 40 + 28; ++i)
        for (int j = y - 28; j < y + 30 + 28; ++j) {
            const CellRecord* a = renderer->Find(i, j);
            const CellRecord* b = fresh.Find(i, j);
            ASSERT_NE(a, nullptr) << i << "," << j;
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(std::memcmp(a, b, sizeof(CellRecord)), 0) << "unit " << i << "," << j;
        }
}

TEST_F(BlockRendererTest, DirtyCellsAreQueuedOnceAndOnlyInsideTheWindow)
{
    const int dirt = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    Tick(480, 480);
    Front(500, 500, dirt);
    renderer->ClearRebuiltUnits();
    renderer->MarkCellDirty(500, 500);
    renderer->MarkCellDirty(500, 500);
    renderer->MarkCellDirty(480 - 40, 500); // outside the window around the view
    renderer->MarkCellDirty(480 + 40 + 32, 500); // x1 is exclusive
    Tick(480, 480);
    EXPECT_EQ(renderer->RebuiltUnits(), 9u);
    EXPECT_EQ(R(500, 500).frontId, dirt);
    // The neighbour's links follow.
    Front(501, 500, dirt);
    renderer->MarkCellDirty(501, 500);
    Tick(480, 480);
    EXPECT_TRUE(R(500, 500).frontLinks & 64);
    EXPECT_TRUE(R(501, 500).frontLinks & 2);
    // A full rebuild request starts over.
    renderer->ClearRebuiltUnits();
    renderer->RequestFullRebuild();
    Tick(480, 480);
    EXPECT_EQ(renderer->RebuiltUnits(), uint64_t(40 + 66) * (30 + 66));
}

// A changed area (an arrived section) rebuilds its own records, clipped to the area around the
// view, and only once the chunks it lies in are loaded -- not the chunk beyond its far edge.
TEST_F(BlockRendererTest, ADirtyAreaRebuildsItsRecordsInsideTheWindowOnly)
{
    const int dirt = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    Tick(990, 480);
    struct Case {
        const char* name;
        int x, y, w, h;
        uint64_t units;
    };
    // The window spans 957..1062 by 447..542; chunk (1, 0) is not loaded.
    const Case cases[] = {
        {"a section inside the window", 960, 480, 32, 32, 32 * 32},
        {"a section at the chunk's right edge", 992, 480, 32, 32, 32 * 32},
        {"a section reaching past the window's top", 960, 416, 32, 64, 32 * (480 - 447)},
        {"a section outside the window", 896, 480, 32, 32, 0},
        {"a section of a chunk not loaded", 1024, 480, 32, 32, 0},
        {"an empty area", 960, 480, 0, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = std::max(c.x, 957); i < std::min(c.x + c.w, 1024); ++i)
            for (int j = std::max(c.y, 447); j < std::min(c.y + c.h, 543); ++j) Front(i, j, dirt);
        renderer->ClearRebuiltUnits();
        renderer->MarkAreaDirty(c.x, c.y, c.w, c.h);
        Tick(990, 480);
        EXPECT_EQ(renderer->RebuiltUnits(), c.units);
        if (c.units > 0) {
            EXPECT_EQ(R(c.x + 1, std::max(c.y, 447) + 1).frontId, dirt);
        }
    }
    // Past MAX_DIRTY_AREAS in a tick, the whole area is rebuilt instead.
    renderer->ClearRebuiltUnits();
    for (size_t k = 0; k <= BlockRenderer::MAX_DIRTY_AREAS; ++k) renderer->MarkAreaDirty(960, 480, 1, 1);
    Tick(990, 480);
    EXPECT_EQ(renderer->RebuiltUnits(), 0u) << "the whole area reaches into chunk (1, 0): nothing is rebuilt";
    Tick(480, 480);
    renderer->ClearRebuiltUnits();
    for (size_t k = 0; k <= BlockRenderer::MAX_DIRTY_AREAS; ++k) renderer->MarkAreaDirty(480, 480, 1, 1);
    Tick(480, 480);
    EXPECT_EQ(renderer->RebuiltUnits(), uint64_t(40 + 66) * (30 + 66));
}

TEST_F(BlockRendererTest, SlopesFollowTheStepsBesideAnEdge)
{
    BlockData b = Tile(3, BlockNS::RENDER_BLOCK);
    b.allowSlope = true;
    const int stone = AddBlock(b);
    // A floor edge at (500, 500): empty above and upper left, a tile at lower left and below.
    Front(500, 500, stone, 0, true);
    Front(500, 501, stone);
    Front(499, 501, stone);
    Front(501, 500, stone); // the right column is filled at y: no step there
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).slopeCodes & 15, 3);
    EXPECT_EQ(R(500, 500).FrontVariant(), 1);
    // The same step on the right too: no slope.
    U(501, 500).ClearFront();
    Front(501, 501, stone);
    renderer->MarkCellDirty(501, 500);
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).slopeCodes, 0);
    EXPECT_EQ(R(500, 500).FrontVariant(), 0);
    // A ceiling edge stepping up on the right: code 12, variant 4.
    Front(520, 520, stone, 0, true);
    Front(520, 519, stone);
    Front(521, 519, stone);
    Front(519, 520, stone);
    renderer->RequestFullRebuild();
    Tick(480, 480);
    EXPECT_EQ(R(520, 520).slopeCodes & 15, 12);
    EXPECT_EQ(R(520, 520).FrontVariant(), 4);
    // Without the cell's slope flag no slope is derived.
    Front(520, 520, stone, 0, false);
    renderer->MarkCellDirty(520, 520);
    Tick(480, 480);
    EXPECT_EQ(R(520, 520).FrontVariant(), 0);
}

TEST_F(BlockRendererTest, LiquidSurfacesEdgesAndBackShadows)
{
    const int dirt = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    const int back = AddBlock(Tile(5, BlockNS::RENDER_BLOCK));
    // Liquid under a plain tile: full (63) has no open surface, 62 has.
    Front(500, 499, dirt);
    Liquid(500, 500, 1, 63);
    Front(510, 499, dirt);
    Liquid(510, 500, 1, 62);
    // A liquid cell under a liquid cell.
    Liquid(520, 499, 1, 63);
    Liquid(520, 500, 1, 63);
    // A wall with a tile to its left and above-left.
    Wall(530, 500, back);
    Front(529, 500, dirt);
    Front(529, 499, dirt);
    Tick(480, 480);
    EXPECT_EQ(R(500, 500).frontShape & 2, 0);
    EXPECT_EQ(R(510, 500).frontShape & 2, 2);
    // Open left, right and below (air around).
    EXPECT_EQ(R(510, 500).frontShape & 0b1101, 0b1101);
    EXPECT_TRUE(R(520, 500).flagsB & 2);
    EXPECT_EQ(R(520, 500).frontShape & 2, 0);
    EXPECT_EQ(R(530, 500).backShadowMask, (1u << 0) | (1u << 1));
    EXPECT_TRUE(R(530, 500).kind & 64);
}

TEST_F(BlockRendererTest, AnimationsAdvanceEndAndWaitOutsideTheRing)
{
    Tick(480, 480);
    BlockNS::Animation down;
    down.x = 500;
    down.y = 500;
    down.firstFrame = 10;
    down.frameCount = 3;
    down.ticksPerFrame = 6;
    down.counter = 18;
    down.value = 1;
    down.countUp = 0;
    ASSERT_TRUE(renderer->AddAnimation(down));
    BlockNS::Animation away = down;
    away.x = 500 + 256; // its ring slot holds another unit
    ASSERT_TRUE(renderer->AddAnimation(away));
    std::vector<int> frames;
    for (int t = 1; t <= 19; ++t) {
        Tick(480, 480);
        frames.push_back((R(500, 500).flagsB & 8) ? R(500, 500).animationFrame : -1);
    }
    std::vector<int> expected;
    for (int t = 17; t >= 0; --t) expected.push_back(10 + t / 6);
    expected.push_back(-1);
    EXPECT_EQ(frames, expected);
    ASSERT_EQ(renderer->Animations().size(), 1u);
    EXPECT_EQ(renderer->Animations()[0].x, 756);
    EXPECT_EQ(renderer->Animations()[0].counter, 18); // untouched

    // Ending the last and a middle element in one tick keeps the others.
    renderer->Reset();
    Tick(480, 480);
    auto make = [](int x, int span) {
        BlockNS::Animation a;
        a.x = x;
        a.y = 500;
        a.frameCount = span;
        a.ticksPerFrame = 1;
        a.countUp = 1;
        return a;
    };
    for (int x : {500, 501, 502, 503}) renderer->AddAnimation(make(x, x == 501 || x == 503 ? 1 : 5));
    Tick(480, 480);
    std::vector<int> left;
    for (const BlockNS::Animation& a : renderer->Animations()) left.push_back(a.x);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<int>{500, 502}));
}

TEST_F(BlockRendererTest, AnimationsThatCannotPlayAreRefused)
{
    Tick(480, 480);
    BlockNS::Animation a;
    a.x = 500;
    a.y = 500;
    a.frameCount = 4;
    a.countUp = 1;
    const struct {
        int frameCount, ticksPerFrame;
        bool kept;
    } cases[] = {{4, 0, false}, {4, -3, false}, {0, 5, false}, {-1, 5, false}, {0x10000, 0x10000, false}, {4, 2, true}};
    for (const auto& c : cases) {
        a.frameCount = c.frameCount;
        a.ticksPerFrame = c.ticksPerFrame;
        EXPECT_EQ(renderer->AddAnimation(a), c.kept) << c.frameCount << " x " << c.ticksPerFrame;
    }
    EXPECT_EQ(renderer->Animations().size(), 1u);
    for (int t = 0; t < 10; ++t) Tick(480, 480);
    EXPECT_TRUE(renderer->Animations().empty());
    // Animations waiting outside the ring fill the list up to its bound, and no further.
    a.x = 5000;
    a.ticksPerFrame = 2;
    for (size_t i = 0; i < BlockRenderer::MAX_ANIMATIONS; ++i) ASSERT_TRUE(renderer->AddAnimation(a));
    EXPECT_FALSE(renderer->AddAnimation(a));
    EXPECT_EQ(renderer->Animations().size(), BlockRenderer::MAX_ANIMATIONS);
    Tick(480, 480);
    EXPECT_EQ(renderer->Animations().size(), BlockRenderer::MAX_ANIMATIONS);
    renderer->Reset();
    // The wire form is 36 bytes and reads back as written.
    uint8_t bytes[BlockNS::Animation::WIRE_SIZE];
    a.value = 77;
    a.ToBytes(bytes);
    EXPECT_EQ(BlockNS::Animation::FromBytes(bytes).value, 77);
    EXPECT_EQ(bytes[28], 77);
}

TEST_F(BlockRendererTest, TheLightingReadsCellsFromTheRingAndBeyondItFromTheChunks)
{
    const int torch = AddBlock(Furniture(1, 1));
    const int back = AddBlock(Tile(5, BlockNS::RENDER_BLOCK));
    PlaceFurniture(500, 500, torch);
    U(500, 500).SetFrontState(3);
    Wall(500, 500, back);
    // Far outside the area around the view, in the loaded chunk.
    Wall(900, 900, back);
    Liquid(900, 900, 2, 20);
    Tick(480, 480);
    const RenderNS::BlockLightCells cells(*renderer);
    const LightingNS::LightCell a = cells.CellAt(500, 500);
    EXPECT_EQ(a.frontId, torch);
    EXPECT_EQ(a.wallId, back);
    EXPECT_EQ(a.frontState, 3);
    EXPECT_EQ(a.noise, uint8_t(std::min(255.0f, R(500, 500).noise * 256)));
    ASSERT_EQ(renderer->Find(900, 900), nullptr);
    const LightingNS::LightCell b = cells.CellAt(900, 900);
    EXPECT_EQ(b.wallId, back);
    EXPECT_EQ(b.liquidId, 2);
    const LightingNS::LightCell none = cells.CellAt(-10, 5);
    EXPECT_EQ(none.frontId + none.wallId + none.liquidId, 0);
}

TEST_F(BlockRendererTest, AViewWiderThanTheRingIsClamped)
{
    Tick(300, 300, 4096 / 16, 2160 / 16);
    EXPECT_LE(renderer->View().width + 66, BlockRenderer::RING_SIZE);
    EXPECT_LE(renderer->View().height + 66, BlockRenderer::RING_SIZE);
}

} // namespace

// The lighting's sun reaches down a column only through cells it knows: a unit of a section the
// server has sent, or any unit of a loaded chunk when the chunks were read whole (the region
// tool); never a unit of a chunk that is not loaded.
TEST_F(BlockRendererTest, TheLightingKnowsAUnitOnceItsSectionHasArrived)
{
    RenderNS::BlockLightCells arriving(*renderer);
    RenderNS::BlockLightCells whole(*renderer, true);
    WorldNS::Chunk& chunk = *chunks.GetChunk(0, 0);
    chunk.GetSection(WorldNS::SectionIndex(40, 70)).received = 1;
    const struct {
        int32_t x, y;
        bool arrived, whole;
    } units[] = {
        {40, 70, true, true},     // in the section that arrived
        {63, 95, true, true},     // its last unit
        {64, 70, false, true},    // the next section across
        {40, 96, false, true},    // the next section down
        {5000, 70, false, false}, // a chunk not loaded
        {-1, 0, false, false},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(std::to_string(u.x) + ", " + std::to_string(u.y));
        EXPECT_EQ(arriving.Known(u.x, u.y), u.arrived);
        EXPECT_EQ(whole.Known(u.x, u.y), u.whole);
    }
}
