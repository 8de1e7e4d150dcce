// The light flood without a device: the bucket queue's order, the seeding of blocks, liquids, sky
// and dynamic lights, the flood's levels and borders, the lighting states, the clamps of light
// values and dark alphas, the view cap, the fading lights, and the worker's start and stop; with
// one, the meshes drawn and what their opaque darkness hides from a rehearsal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "graphics/drawprobe.h"
#include "render/dynamiclights.h"
#include "render/lightbucketqueue.h"
#include "render/lighting.h"
#include "support/kvgraphicstest.h"
#include "world/liquidregistry.h"

using namespace LightingNS;

namespace {

// ---- bucket queue ------------------------------------------------------------------------------

TEST(LightBucketQueue, PopsTheGreatestKeyFirstEachBucketInPushOrder)
{
    LightBucketQueue queue;
    const std::vector<std::pair<int, int>> pushes = {{5, 1}, {160, 2}, {5, 3}, {3999, 4}, {0, 5}, {160, 6}, {5, 7}};
    for (const auto& p : pushes) queue.Push(p.first, BytePosition{static_cast<uint8_t>(p.second), 0});
    std::vector<BytePosition> out;
    const std::vector<std::pair<int, std::vector<int>>> expected = {
        {3999, {4}}, {160, {2, 6}}, {5, {1, 3, 7}}, {0, {5}}};
    for (const auto& e : expected) {
        ASSERT_FALSE(queue.Empty());
        EXPECT_EQ(queue.PopTop(out), e.first);
        std::vector<int> got;
        for (const BytePosition& p : out) got.push_back(p.x);
        EXPECT_EQ(got, e.second) << e.first;
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.PopTop(out), -1);
    EXPECT_TRUE(out.empty());
}

TEST(LightBucketQueue, GrowsPastItsNodesAndHeapAndRefusesKeysOutOfRange)
{
    LightBucketQueue queue;
    // 30000 positions over 300 keys: more nodes than the first 20000 and more buckets than 100.
    for (int n = 0; n < 30000; ++n) queue.Push(n % 300, BytePosition{static_cast<uint8_t>(n % 256), static_cast<uint8_t>(n / 256)});
    std::vector<BytePosition> out;
    size_t total = 0;
    int previous = 300;
    while (!queue.Empty()) {
        const int key = queue.PopTop(out);
        EXPECT_LT(key, previous);
        previous = key;
        EXPECT_EQ(out.size(), 100u);
        total += out.size();
    }
    EXPECT_EQ(total, 30000u);
    EXPECT_THROW(queue.Push(-1, BytePosition{}), std::out_of_range);
    EXPECT_THROW(queue.Push(4000, BytePosition{}), std::out_of_range);
}

// ---- flood -------------------------------------------------------------------------------------

// A world of cells set by hand; everything else empty.
class FakeCells : public LightCellSource {
public:
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        const auto it = cells.find({x, y});
        return it == cells.end() ? LightCell() : it->second;
    }
    std::map<std::pair<int32_t, int32_t>, LightCell> cells;
};

class Flood : public ::testing::Test {
protected:
    void SetUp() override
    {
        blocks.blocks.resize(4);
        BlockData& lamp = blocks.blocks[LAMP];
        lamp.isLighting = true;
        lamp.lightOpacity = 1;
        lamp.lightColor[0] = 32;
        lamp.lightColor[1] = 32;
        BlockData& stone = blocks.blocks[STONE];
        stone.lightOpacity = 20;
        BlockData& bright = blocks.blocks[BRIGHT];
        bright.isLighting = true;
        bright.lightOpacity = 1;
        bright.lightColor[0] = 255;
        bright.lightColor[2] = 200;
    }

    // A job for a 40 x 40 view at (0, 1000): below the sky line and above the nether's, so no
    // sky light.
    void Run(double ambient = 1.0, int32_t viewX = 0, int32_t viewY = 1000, int32_t size = 40, int64_t tick = 0)
    {
        // A job left from an earlier run is finished and taken over first.
        if (renderer.State() == REQUESTED) renderer.RunJobHere();
        if (renderer.State() == DONE) renderer.Draw(0, 0);
        lights.SetView(viewX, viewY, size, size);
        lights.Reset(false);
        for (const auto& d : dynamic) lights.Add(d.first.first, d.first.second, d.second, 0, 0, 0);
        LightView view{viewX, viewY, size, size, 0.0, 0.0, tick};
        ASSERT_TRUE(renderer.BuildInput(view, cells, ambient));
        renderer.Propagate();
        renderer.BuildMesh();
    }
    uint8_t At(int c, int32_t x, int32_t y) const
    {
        return renderer.Level(c, x - renderer.OriginX(), y - renderer.OriginY());
    }
    void Place(int32_t x, int32_t y, int32_t front) { cells.cells[{x, y}].frontId = front; }

    static constexpr int LAMP = 1, STONE = 2, BRIGHT = 3;
    BlockDataTable blocks;
    LiquidRegistry liquids;
    DynamicLightMap lights;
    Renderer renderer{lights, &blocks, &liquids};
    FakeCells cells;
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint8_t>> dynamic;
};

// A flashing light dims and brightens with the client's clock, a sine of the tick over its flash
// time; a cell of another noise flickers out of step.
TEST_F(Flood, AFlashingLightFlickersWithTheClockOutOfStepWithItsNeighbours)
{
    BlockData& lamp = blocks.blocks[LAMP];
    lamp.isFlash = true;
    lamp.flashTime = 4;
    Place(10, 1010, LAMP);
    Place(30, 1010, LAMP);
    cells.cells[{30, 1010}].noise = 1;
    const struct {
        int64_t tick;
        uint8_t quiet, other; // the brightness of the lamp of noise 0 and of noise 1
    } rows[] = {{0, 152, 145}, {6, 145, 153}, {13, 153, 160}, {19, 160, 151}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tick);
        Run(1.0, 0, 1000, 40, r.tick);
        EXPECT_EQ(At(0, 10, 1010), r.quiet);
        EXPECT_EQ(At(0, 30, 1010), r.other);
    }
    // A steady lamp keeps its full light whatever the tick.
    lamp.isFlash = false;
    Run(1.0, 0, 1000, 40, 6);
    EXPECT_EQ(At(0, 10, 1010), 160);
}

TEST_F(Flood, ALampLightsItsNeighboursAndFadesOutAfterThirtyOneSteps)
{
    Place(20, 1020, LAMP);
    Run();
    EXPECT_EQ(At(0, 20, 1020), 160);
    EXPECT_EQ(At(1, 20, 1020), 160);
    EXPECT_EQ(At(2, 20, 1020), 0);
    for (const auto& n : std::vector<std::pair<int, int>>{{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        EXPECT_EQ(At(0, 20 + n.first, 1020 + n.second), 155);
    for (const auto& n : std::vector<std::pair<int, int>>{{-1, -1}, {1, 1}, {-1, 1}, {1, -1}})
        EXPECT_EQ(At(0, 20 + n.first, 1020 + n.second), 153);
    EXPECT_EQ(At(0, 51, 1020), 5);
    EXPECT_EQ(At(0, 52, 1020), 0);
    EXPECT_EQ(At(1, 51, 1020), 5);
}

TEST_F(Flood, AnOpaqueBlockStopsLightAndTheStrongerSourceWins)
{
    Place(20, 1020, LAMP);
    for (int y = 1000; y < 1040; ++y) Place(23, y, STONE);
    dynamic = {{{20, 1020}, 12}};
    Run();
    EXPECT_EQ(At(0, 20, 1020), 160) << "the lamp's 160 beats the dynamic 60";
    EXPECT_EQ(At(0, 22, 1020), 150);
    // The stone wall absorbs 100 levels: what passes is weak.
    EXPECT_EQ(At(0, 23, 1020), 145);
    EXPECT_LT(At(0, 24, 1020), 50);
}

TEST_F(Flood, ASourceNearTheGridsLowEdgeSpreadsOnlyTowardsLargerPositions)
{
    // Grid x = 10 (origin -32): no spreading to smaller x.
    Place(-22, 1020, LAMP);
    Run();
    EXPECT_EQ(At(0, -22, 1020), 160);
    EXPECT_EQ(At(0, -21, 1020), 155);
    EXPECT_EQ(At(0, -23, 1020), 0);
}

TEST_F(Flood, LightValuesAboveThirtyTwoCountAsThirtyTwo)
{
    Place(20, 1020, BRIGHT);
    dynamic = {{{10, 1010}, 255}};
    Run();
    EXPECT_EQ(At(0, 20, 1020), 160) << "255 units would wrap to level 251";
    EXPECT_EQ(At(2, 20, 1020), 160);
    EXPECT_EQ(At(0, 10, 1010), 160);
    EXPECT_EQ(Renderer::LevelOf(255), 160);
    EXPECT_EQ(Renderer::LevelOf(32, 5), 155);
    EXPECT_EQ(Renderer::LevelOf(1, 9), 0);
}

TEST_F(Flood, TheSkyLightsOpenCellsAboveTheSurfaceOrBelowTheNetherLine)
{
    struct Case {
        double ambient;
        int32_t viewY;
        int32_t litY, darkY;
        uint8_t level;
    };
    for (const Case& c : {Case{1.0, 380, 400, 430, 160}, Case{0.2, 380, 400, 430, 30},
                          Case{1.0, 2420, 2460, 2440, 60}}) {
        SCOPED_TRACE(c.viewY);
        Run(c.ambient, 0, c.viewY, 80);
        EXPECT_EQ(At(0, 10, c.litY), c.level);
        EXPECT_LT(At(0, 10, c.darkY), c.level);
    }
}

TEST_F(Flood, BlindnessCapsSourcesAndNightVisionLightsEveryOpenCell)
{
    Place(20, 380, LAMP);
    lights.SetView(0, 380, 40, 40);
    lights.Reset(false);
    lights.state = LIGHTING_STATE_BLINDNESS;
    LightView view{0, 380, 40, 40, 0, 0};
    ASSERT_TRUE(renderer.BuildInput(view, cells, 1.0));
    EXPECT_EQ(At(0, 20, 380), 10);
    EXPECT_EQ(At(0, 10, 390), 40) << "the sky gives a quarter";
    renderer.Propagate();
    renderer.BuildMesh();
    renderer.RunJobHere();
    renderer.Draw(0, 0); // no device: takes the job over only

    lights.Reset(false);
    lights.state = LIGHTING_STATE_NIGHT_VISION;
    Place(10, 1010, STONE);
    view.viewY = 1000;
    ASSERT_TRUE(renderer.BuildInput(view, cells, 1.0));
    EXPECT_EQ(At(0, 5, 1005), 100);
    EXPECT_EQ(At(0, 10, 1010), 0) << "an opaque block gets none";
}

TEST_F(Flood, DarkAlphasAndTintsClampInsteadOfWrapping)
{
    EXPECT_EQ(Renderer::DarknessAlpha(0), 255);
    EXPECT_EQ(Renderer::DarknessAlpha(4 * 160), 7);
    EXPECT_EQ(Renderer::DarknessAlpha(4 * 200), 0) << "a sum past 660 would wrap to a dark alpha";
    EXPECT_EQ(Renderer::DarknessAlpha(4 * 255), 0);
    EXPECT_EQ(Renderer::TintByte(4 * 160), 61);
    EXPECT_EQ(Renderer::TintByte(0), 0);
    EXPECT_EQ(Renderer::TintByte(4 * 255), 98);

    Place(20, 1020, LAMP);
    Run();
    // Vertex (i, j) sums grid cells (24 + i .. 25 + i, 24 + j .. 25 + j).
    const int32_t i = 20 - renderer.OriginX() - 24, j = 1020 - renderer.OriginY() - 24;
    const auto& dark = renderer.DarknessVertices()[static_cast<size_t>(i) * renderer.MeshRows() + j];
    EXPECT_EQ(dark.color.alpha, Renderer::DarknessAlpha(160 + 155 + 155 + 153));
    const auto& tint = renderer.ColourVertices()[static_cast<size_t>(i) * renderer.MeshRows() + j];
    EXPECT_EQ(tint.color.red, Renderer::TintByte(160 + 155 + 155 + 153));
    EXPECT_EQ(tint.color.green, 0);
    EXPECT_FLOAT_EQ(dark.position.x, 16.0f * i);
}

TEST_F(Flood, ViewsWiderThanTheGridAreCappedWhateverTheWindow)
{
    // A 4096 x 2160 window shows 256 x 135 cells.
    lights.SetView(0, 1000, 256, 135);
    lights.Reset(false);
    LightView view{0, 1000, 256, 135, 0, 0};
    ASSERT_TRUE(renderer.BuildInput(view, cells, 1.0));
    EXPECT_EQ(renderer.GridWidth(), 256);
    EXPECT_EQ(renderer.GridHeight(), 135 + 64);
    renderer.Propagate();
    renderer.BuildMesh();
    EXPECT_EQ(renderer.MeshColumns(), 207);
    EXPECT_EQ(renderer.MeshRows(), 135 + 64 - 49);
}

// ---- the sun down the columns -------------------------------------------------------------------

// A world drawn as text, one string a row from the top, at (X0, Y0): '#' stone, '.' air, 'g' glass
// (a light-transparent block), 'w' air before a wall, '~' water, '?' a cell not yet arrived. Above
// the picture is open air, below it stone, and beside it its edge columns go on.
class PictureCells : public LightCellSource {
public:
    static constexpr int32_t X0 = 0, Y0 = 406;
    static constexpr int STONE = 2, GLASS = 4, WALL = 5, WATER = 1;

    explicit PictureCells(std::vector<std::string> rows) : m_rows(std::move(rows)) {}
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        LightCell cell;
        switch (Symbol(x, y)) {
        case '#': cell.frontId = STONE; break;
        case 'g': cell.frontId = GLASS; break;
        case 'w': cell.wallId = WALL; break;
        case '~': cell.liquidId = WATER; break;
        default: break;
        }
        return cell;
    }
    bool Known(int32_t x, int32_t y) const override { return Symbol(x, y) != '?'; }
    char Symbol(int32_t x, int32_t y) const
    {
        if (y < Y0) return '.';
        if (y >= Y0 + static_cast<int32_t>(m_rows.size())) return '#';
        const std::string& row = m_rows[static_cast<size_t>(y - Y0)];
        const int32_t i = std::min(std::max(x - X0, 0), static_cast<int32_t>(row.size()) - 1);
        return row[static_cast<size_t>(i)];
    }
    int32_t Width() const { return static_cast<int32_t>(m_rows.front().size()); }
    int32_t Height() const { return static_cast<int32_t>(m_rows.size()); }

private:
    std::vector<std::string> m_rows;
};

// The light of a picture at noon, as a picture: stone stays '#', an open cell shows 'S' at the
// full sky level, '+' when some light reached it and ' ' when none did.
std::vector<std::string> LitPicture(const std::vector<std::string>& world)
{
    BlockDataTable blocks;
    blocks.blocks.resize(6);
    blocks.blocks[PictureCells::STONE].lightOpacity = 20;
    blocks.blocks[PictureCells::GLASS].lightOpacity = 1;
    blocks.blocks[PictureCells::GLASS].lightTransparent = true;
    blocks.blocks[PictureCells::WALL].lightOpacity = 8;
    LiquidRegistry liquids;
    liquids.SetRecord(PictureCells::WATER, LiquidData());
    DynamicLightMap lights;
    Renderer renderer(lights, &blocks, &liquids);
    const PictureCells cells(world);
    const LightView view{PictureCells::X0, PictureCells::Y0, cells.Width(), cells.Height(), 0.0, 0.0};
    lights.SetView(view.viewX, view.viewY, view.width, view.height);
    lights.Reset(false);
    EXPECT_TRUE(renderer.BuildInput(view, cells, 1.0));
    renderer.Propagate();
    std::vector<std::string> out;
    for (int32_t j = 0; j < cells.Height(); ++j) {
        std::string row;
        for (int32_t i = 0; i < cells.Width(); ++i) {
            const int32_t x = PictureCells::X0 + i, y = PictureCells::Y0 + j;
            const uint8_t level = renderer.Level(0, x - renderer.OriginX(), y - renderer.OriginY());
            const char symbol = cells.Symbol(x, y);
            row += symbol == '#' || symbol == 'g' ? symbol : level >= 160 ? 'S' : level > 0 ? '+' : ' ';
        }
        out.push_back(row);
    }
    return out;
}

// The sky line is world row 416, the picture's eleventh row. A hillside that runs down below it
// stays in the sun, as do the ground under glass and the floor of a pit open to the sky; a cave
// under the hill, the water, the cells behind a wall and below it, and those not yet arrived and
// below them get only the light that spreads to them; the cave above the line is lit as every
// open cell there is.
TEST(SunColumns, TheSunLightsEachColumnDownToItsFirstCellThatStopsIt)
{
    const std::vector<std::string> world = {
        "#...............................",  // 406
        "##..............................",
        "###.............................",
        "####............................",
        "##..#...........................",  // 410: a cave above the line
        "##..##..........................",
        "#######.........................",
        "########........................",
        "#########.......................",
        "##########......................",  // 415
        "###########.....................",  // 416: the sky line
        "##....######........gg....ww....",  // a cave below it; glass; a wall
        "##....#######.............ww.??.",  // cells not arrived yet
        "##....########..................",
        "#################..####~~#######",  // 420: a pit, water
        "#################..####~~#######",
        "#################..#############",
        "#################..#############",
        "################################",
    };
    const std::vector<std::string> expected = {
        "#SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "##SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "###SSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "####SSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "##SS#SSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "##SS##SSSSSSSSSSSSSSSSSSSSSSSSSS",
        "#######SSSSSSSSSSSSSSSSSSSSSSSSS",
        "########SSSSSSSSSSSSSSSSSSSSSSSS",
        "#########SSSSSSSSSSSSSSSSSSSSSSS",
        "##########SSSSSSSSSSSSSSSSSSSSSS",
        "###########SSSSSSSSSSSSSSSSSSSSS",
        "##    ######SSSSSSSSggSSSS++SSSS",
        "##    #######SSSSSSSSSSSSS++S++S",
        "##    ########SSSSSSSSSSSS++S++S",
        "#################SS####++#######",
        "#################SS####++#######",
        "#################SS#############",
        "#################SS#############",
        "################################",
    };
    ASSERT_EQ(Renderer::SKY_LINE, PictureCells::Y0 + 10) << "the line must cross the picture";
    const std::vector<std::string> lit = LitPicture(world);
    for (size_t j = 0; j < expected.size(); ++j) EXPECT_EQ(lit[j], expected[j]) << "world row " << PictureCells::Y0 + j;
}

// ---- the worker --------------------------------------------------------------------------------

// Waits for the worker; the bound only turns a hang into a failure.
bool WaitFor(Renderer& renderer, RequestState state)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (renderer.State() != state) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(Flood, TheWorkerFloodsAJobAndPublishesTheBrightness)
{
    Place(20, 1020, LAMP);
    renderer.Start();
    EXPECT_TRUE(renderer.IsRunning());
    lights.SetView(0, 1000, 40, 40);
    lights.Reset(false);
    ASSERT_TRUE(renderer.BuildInput(LightView{0, 1000, 40, 40, 0, 0}, cells, 1.0));
    EXPECT_FALSE(renderer.BuildInput(LightView{0, 1000, 40, 40, 0, 0}, cells, 1.0)) << "one job at a time";
    ASSERT_TRUE(WaitFor(renderer, DONE));
    EXPECT_EQ(renderer.LightLevelAt(20, 1020), 160);
    EXPECT_EQ(renderer.LightLevelAt(21, 1020), 155);
    EXPECT_EQ(renderer.LightLevelAt(5000, 1020), 0);
    renderer.Draw(0, 0);
    EXPECT_EQ(renderer.State(), IDLE);
    renderer.Stop();
    EXPECT_FALSE(renderer.IsRunning());
    renderer.Stop();
}

TEST(LightingWorker, ARendererThatNeverRanIsFreedAtOnceAndARunningOneIsWaitedFor)
{
    DynamicLightMap lights;
    {
        Renderer idle(lights, nullptr, nullptr);
        idle.Stop();
    }
    FakeCells cells;
    for (int round = 0; round < 3; ++round) {
        auto renderer = std::make_unique<Renderer>(lights, nullptr, nullptr);
        renderer->Start();
        renderer->Start();
        lights.SetView(0, 100, 120, 80);
        lights.Reset(false);
        // A job in flight when the renderer goes: the destructor waits for the worker first.
        ASSERT_TRUE(renderer->BuildInput(LightView{0, 100, 120, 80, 0, 0}, cells, 1.0));
        renderer.reset();
    }
    Renderer restarted(lights, nullptr, nullptr);
    restarted.Start();
    restarted.Stop();
    restarted.Start();
    ASSERT_TRUE(restarted.BuildInput(LightView{0, 100, 40, 40, 0, 0}, cells, 1.0));
    ASSERT_TRUE(WaitFor(restarted, DONE));
    EXPECT_EQ(restarted.LightLevelAt(10, 110), 160);
}

// ---- batched quads -----------------------------------------------------------------------------

// A mesh of columns x rows vertices, column by column, every vertex of one colour but those given.
std::vector<Kelvane::VertexPositionColor> MeshOf(int32_t columns, int32_t rows, Kelvane::Color fill,
                                                  const std::vector<std::pair<int, Kelvane::Color>>& others = {})
{
    std::vector<Kelvane::VertexPositionColor> mesh;
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j)
            mesh.emplace_back(Kelvane::Vector3T<float>(16.0f * i, 16.0f * j, 0.0f), fill);
    for (const auto& o : others) mesh[size_t(o.first)].color = o.second;
    return mesh;
}

// A mesh of columns x rows vertices, column by column, vertex (i, j) of colour(i, j).
template <class Colour>
std::vector<Kelvane::VertexPositionColor> MeshBy(int32_t columns, int32_t rows, Colour&& colour)
{
    std::vector<Kelvane::VertexPositionColor> mesh = MeshOf(columns, rows, Kelvane::Color());
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) mesh[size_t(i * rows + j)].color = colour(i, j);
    return mesh;
}

TEST(LightQuads, QuadsOfOneColourMergeIntoRectanglesAndClearQuadsGoOnlyWhenAsked)
{
    const Kelvane::Color dark(0, 0, 0, 255), clear(0, 0, 0, 0), dim(0, 0, 0, 90);
    const auto alpha = [](int a) { return Kelvane::Color(0, 0, 0, uint8_t(a)); };
    // 5 x 3 vertices: 4 quads in each of 2 rows. Vertex (i, j) is number i * 3 + j.
    const struct {
        const char* name;
        std::vector<Kelvane::VertexPositionColor> mesh;
        int32_t columns, rows;
        bool dropClear;
        size_t triangles;
    } cases[] = {
        {"one colour: one rectangle", MeshOf(5, 3, dark), 5, 3, false, 2},
        {"clear kept", MeshOf(5, 3, clear), 5, 3, false, 2},
        {"clear dropped", MeshOf(5, 3, clear), 5, 3, true, 0},
        // Vertex (2, 1) is a corner of quads 1 and 2 of both rows; quads 0 and 3 of both rows
        // stand one above the other.
        {"one corner differs", MeshOf(5, 3, dark, {{7, dim}}), 5, 3, false, 2 * (4 + 2)},
        // The same corner clear in a clear mesh: its quads are clear too and go.
        {"clear everywhere but alpha", MeshOf(5, 3, clear, {{7, Kelvane::Color(9, 9, 9, 0)}}), 5, 3, true, 0},
        {"a lit corner in the clear", MeshOf(5, 3, clear, {{7, dim}}), 5, 3, true, 2 * 4},
        {"too small", MeshOf(1, 3, dark), 1, 3, false, 0},
        // Rows of one alpha each, or columns: quads that shade alike stay apart.
        {"shading down", MeshBy(8, 3, [&](int32_t, int32_t j) { return alpha(60 * j); }), 8, 3, false, 2 * 2 * 7},
        {"shading across", MeshBy(3, 8, [&](int32_t i, int32_t) { return alpha(60 * i); }), 3, 8, false, 2 * 2 * 7},
        // Dim at column 4 below row 1: row 0 is one flat run, rows 1-2 share a narrower one; quad
        // (3, 1) is graded, quad (3, 2) shades across.
        {"flat runs carry down only where the row below has the same",
         MeshBy(5, 4, [&](int32_t i, int32_t j) { return i == 4 && j >= 2 ? dim : dark; }), 5, 4, false, 2 * 4},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> indices{1, 2, 3};
        Renderer::BatchQuads(c.mesh, c.columns, c.rows, c.dropClear, indices);
        EXPECT_EQ(indices.size(), c.triangles * 3) << c.name;
        ASSERT_EQ(indices.size() % 6, 0u) << c.name;
        // Every rectangle is two triangles in the mesh's winding, and every quad kept lies in one.
        std::map<std::pair<int32_t, int32_t>, int> covered;
        const auto colour = [&](int32_t i, int32_t j) { return c.mesh[size_t(i * c.rows + j)].color.ToPacked(); };
        for (size_t k = 0; k < indices.size(); k += 6) {
            for (size_t n = 0; n < 6; ++n) ASSERT_LT(indices[k + n], c.mesh.size()) << c.name;
            const int32_t i0 = int32_t(indices[k]) / c.rows, j0 = int32_t(indices[k]) % c.rows;
            const int32_t i1 = int32_t(indices[k + 2]) / c.rows, j1 = int32_t(indices[k + 2]) % c.rows;
            ASSERT_LT(i0, i1) << c.name;
            ASSERT_LT(j0, j1) << c.name;
            EXPECT_EQ(indices[k + 1], uint32_t(i1 * c.rows + j0)) << c.name;
            EXPECT_EQ(indices[k + 3], indices[k]) << c.name;
            EXPECT_EQ(indices[k + 4], indices[k + 2]) << c.name;
            EXPECT_EQ(indices[k + 5], uint32_t(i0 * c.rows + j1)) << c.name;
            // A rectangle of more than one quad holds one colour.
            if ((i1 - i0) * (j1 - j0) > 1) {
                for (int32_t i = i0; i <= i1; ++i)
                    for (int32_t j = j0; j <= j1; ++j)
                        EXPECT_EQ(colour(i, j), colour(i0, j0)) << c.name << " at " << i << ", " << j;
            }
            for (int32_t i = i0; i < i1; ++i)
                for (int32_t j = j0; j < j1; ++j) ++covered[{i, j}];
        }
        for (int32_t i = 0; i + 1 < c.columns; ++i)
            for (int32_t j = 0; j + 1 < c.rows; ++j) {
                const bool clearQuad = colour(i, j) >> 24 == 0 && colour(i + 1, j) >> 24 == 0 &&
                                       colour(i, j + 1) >> 24 == 0 && colour(i + 1, j + 1) >> 24 == 0;
                EXPECT_EQ((covered[{i, j}]), c.dropClear && clearQuad ? 0 : 1) << c.name << " quad " << i << ", " << j;
            }
    }
}

class LightDrawn : public GraphicsTest::DeviceTest {
protected:
    // The frame the light goes over: stripes of colours and alphas, alpha below 255 too.
    void Stripes()
    {
        device->GetBlendState()->SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        for (unsigned k = 0; k < kWidth / 8; ++k)
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(float(k * 8), 0, 8, kHeight),
                               Kelvane::Color(k * 37 % 256, k * 91 % 256, k * 13 % 256, 100 + k * 17 % 156), 0.0f);
    }
    // Stripes of colours and alphas (alpha below 255 too, which the additive mesh raises), then the
    // two meshes through the given triangles as the renderer draws them; the pixels read back.
    std::vector<Kelvane::Color> DrawOver(std::vector<Kelvane::VertexPositionColor> colour,
                                         std::vector<Kelvane::VertexPositionColor> darkness,
                                         const std::vector<uint32_t>& colourIndices,
                                         const std::vector<uint32_t>& darknessIndices)
    {
        Kelvane::BlendState& blend = *device->GetBlendState();
        Stripes();
        const auto draw = [&](std::vector<Kelvane::VertexPositionColor>& mesh, const std::vector<uint32_t>& indices) {
            if (indices.empty()) return;
            device->ApplyNormalColorPass();
            device->_DrawIndexedPrimitives(Kelvane::PrimitiveType::TriangleList,
                                           reinterpret_cast<const unsigned char*>(mesh.data()), 0,
                                           static_cast<unsigned int>(mesh.size()), indices.data(),
                                           Kelvane::IndexBuffer::ThirtyTwoBits, 0,
                                           static_cast<unsigned int>(indices.size() / 3),
                                           Kelvane::VertexPositionColor::vertexDeclaration);
        };
        blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::One);
        draw(colour, colourIndices);
        blend.SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        draw(darkness, darknessIndices);
        return Read(0, 0, kWidth, kHeight);
    }
};

// Stone below row 412 with, underground, a cave of rows 600-615 lit by torches of brightness
// and colour every 7 cells (unlit stretches between some of them), and a lamp on the ground at
// (104, 411): what the light map meets at the surface and in a dug-out cave.
class CaveAndGround : public LightCellSource {
public:
    CaveAndGround()
    {
        blocks.blocks.resize(3);
        blocks.blocks[1].lightOpacity = 3;
        BlockData& torch = blocks.blocks[2];
        torch.isLighting = true;
        torch.lightOpacity = 1;
        const uint8_t colour[4] = {32, 32, 25, 15};
        for (int c = 0; c < 4; ++c) torch.lightColor[c] = colour[c];
    }
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        LightCell cell;
        if (x == 104 && y == 411) cell.frontId = 2;
        else if (y >= 600 && y < 616 && x >= 90 && x < 170) cell.frontId = y == 604 && x % 7 == 0 && x % 35 ? 2 : 0;
        else if (y >= 412) cell.frontId = 1;
        return cell;
    }
    BlockDataTable blocks;
};

TEST_F(LightDrawn, BatchedQuadsDrawTheSamePixelsAsEveryQuad)
{
    // Daylight (a clear sky), dusk (a sky of one dim alpha over the ground's shading) and a cave
    // underground: clear, flat, shading-down, shading-across and graded quads all occur.
    const struct {
        const char* name;
        int32_t viewX, viewY;
        double ambient;
    } cases[] = {
        {"a lamp on the ground by day", 80, 392, 1.0},
        {"the ground at dusk", 80, 392, 0.4},
        {"torches in a cave", 85, 585, 1.0},
    };
    const CaveAndGround scene;
    // Quads that shade alike down or across: merged into one rectangle, their pixels would come out
    // a step apart here and there.
    size_t shadingAlike = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicLightMap lights;
        Renderer renderer(lights, &scene.blocks, nullptr);
        const int32_t w = 60, h = 40;
        lights.SetView(c.viewX, c.viewY, w, h);
        lights.Reset(false);
        ASSERT_TRUE(renderer.BuildInput(LightView{c.viewX, c.viewY, w, h, 16.0 * c.viewX, 16.0 * c.viewY}, scene,
                                        c.ambient));
        renderer.RunJobHere();
        const int32_t columns = renderer.MeshColumns(), rows = renderer.MeshRows();
        const std::vector<Kelvane::VertexPositionColor>& colour = renderer.ColourVertices();
        const std::vector<Kelvane::VertexPositionColor>& darkness = renderer.DarknessVertices();

        // Neighbouring quads that shade alike down or across.
        const auto alpha = [&](int32_t i, int32_t j) { return darkness[size_t(i * rows + j)].color.alpha; };
        for (int32_t i = 0; i + 2 < columns; ++i)
            for (int32_t j = 0; j + 2 < rows; ++j) {
                const bool down = alpha(i, j) != alpha(i, j + 1) && alpha(i, j) == alpha(i + 1, j) &&
                                  alpha(i, j) == alpha(i + 2, j) && alpha(i, j + 1) == alpha(i + 1, j + 1) &&
                                  alpha(i, j + 1) == alpha(i + 2, j + 1);
                const bool across = alpha(i, j) != alpha(i + 1, j) && alpha(i, j) == alpha(i, j + 1) &&
                                    alpha(i, j) == alpha(i, j + 2) && alpha(i + 1, j) == alpha(i + 1, j + 1) &&
                                    alpha(i + 1, j) == alpha(i + 1, j + 2);
                shadingAlike += down || across;
            }
        std::set<uint32_t> tints, alphas;
        for (const auto& v : colour) tints.insert(v.color.ToPacked());
        for (const auto& v : darkness) alphas.insert(v.color.alpha);
        EXPECT_GT(tints.size(), 3u);
        EXPECT_GT(alphas.size(), 10u);
        EXPECT_TRUE(alphas.count(255) && *alphas.begin() < 100) << "dark and lit";

        std::vector<uint32_t> every;
        for (int32_t i = 0; i + 1 < columns; ++i)
            for (int32_t j = 0; j + 1 < rows; ++j) {
                const uint32_t o = uint32_t(i * rows + j), n = uint32_t(rows);
                every.insert(every.end(), {o, o + n, o + n + 1, o, o + n + 1, o + 1});
            }
        std::vector<uint32_t> colourBatch, darknessBatch;
        Renderer::BatchQuads(colour, columns, rows, false, colourBatch);
        Renderer::BatchQuads(darkness, columns, rows, true, darknessBatch);
        EXPECT_LT(darknessBatch.size(), every.size() * 3 / 4);
        EXPECT_LT(colourBatch.size(), every.size());

        // The whole mesh passes through the window piece by piece, off the cell grid.
        size_t differing = 0, pieces = 0;
        for (int32_t x = 5; x < 16 * columns; x += int32_t(kWidth))
            for (int32_t y = 11; y < 16 * rows; y += int32_t(kHeight)) {
                std::vector<Kelvane::VertexPositionColor> shiftedColour = colour, shiftedDarkness = darkness;
                for (auto* mesh : {&shiftedColour, &shiftedDarkness})
                    for (Kelvane::VertexPositionColor& v : *mesh) {
                        v.position.x -= float(x);
                        v.position.y -= float(y);
                    }
                const std::vector<Kelvane::Color> full = DrawOver(shiftedColour, shiftedDarkness, every, every);
                const std::vector<Kelvane::Color> batched =
                    DrawOver(shiftedColour, shiftedDarkness, colourBatch, darknessBatch);
                ASSERT_EQ(full.size(), batched.size());
                for (size_t k = 0; k < full.size(); ++k) differing += full[k].ToPacked() != batched[k].ToPacked();
                ++pieces;
            }
        EXPECT_GT(pieces, 30u);
        EXPECT_EQ(differing, 0u);
    }
    EXPECT_GT(shadingAlike, 100u);
}

// Open sky over stone with a lamp of brightness and blue at the surface, lit for a view at cell
// (100, 406): clear and dark, evenly lit and graded, tinted and untinted quads all occur.
// Stone (block 1) from row `top` down, and a lamp (block 2) in it at (105, 1004) when lit.
class LampInRock : public LightCellSource {
public:
    explicit LampInRock(bool lamp, int32_t top = INT32_MIN) : m_lamp(lamp), m_top(top) {}
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        LightCell cell;
        if (m_lamp && x == 105 && y == 1004) cell.frontId = 2;
        else if (y >= m_top) cell.frontId = 1;
        return cell;
    }

private:
    bool m_lamp;
    int32_t m_top;
};

// The stone and the lamp of LampInRock.
void SetLampInRockBlocks(BlockDataTable& blocks)
{
    blocks.blocks.resize(3);
    blocks.blocks[1].lightOpacity = 20;
    blocks.blocks[2].isLighting = true;
    blocks.blocks[2].lightOpacity = 1;
    blocks.blocks[2].lightColor[0] = 32;
}

class LampOnStone : public LightCellSource {
public:
    LampOnStone()
    {
        blocks.blocks.resize(3);
        blocks.blocks[1].lightOpacity = 20;
        BlockData& lamp = blocks.blocks[2];
        lamp.isLighting = true;
        lamp.lightOpacity = 1;
        lamp.lightColor[0] = 32;
        lamp.lightColor[2] = 20;
    }
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        LightCell cell;
        if (x == 104 && y == 411) cell.frontId = 2;
        else if (y >= 412) cell.frontId = 1;
        return cell;
    }
    // A finished job of the renderer for the view, not yet taken over.
    // A view of w x h cells.
    void Light(Renderer& renderer, DynamicLightMap& lights, int32_t w, int32_t h) const
    {
        lights.SetView(100, 406, w, h);
        lights.Reset(false);
        ASSERT_TRUE(renderer.BuildInput(LightView{100, 406, w, h, 1600, 6496}, *this, 1.0));
        renderer.RunJobHere();
    }
    BlockDataTable blocks;
};

TEST_F(LightDrawn, TheRenderersDrawShowsWhatEveryQuadBlendedShowsAndWithAnUnseenAlphaItsColours)
{
    LampOnStone scene;
    DynamicLightMap lights;
    Renderer kept(lights, &scene.blocks, nullptr), dropping(lights, &scene.blocks, nullptr);
    dropping.SetFrameAlphaUnseen(true);
    scene.Light(kept, lights, kWidth / 16, kHeight / 16);
    scene.Light(dropping, lights, kWidth / 16, kHeight / 16);

    // The meshes hold what each way treats apart: untinted and tinted light, opaque, translucent
    // and clear darkness.
    size_t untinted = 0, tinted = 0, opaque = 0, translucent = 0;
    for (const auto& v : kept.ColourVertices()) (v.color.red | v.color.green | v.color.blue) ? ++tinted : ++untinted;
    for (const auto& v : kept.DarknessVertices()) v.color.alpha == 255 ? ++opaque : ++translucent;
    EXPECT_GT(untinted, 100u);
    EXPECT_GT(tinted, 3u);
    EXPECT_GT(opaque, 100u);
    EXPECT_GT(translucent, 100u);

    // Every quad of both meshes blended, as the renderer once drew them.
    const int32_t columns = kept.MeshColumns(), rows = kept.MeshRows();
    const float shift = 16.0f * (Renderer::MESH_OFFSET - Renderer::MARGIN);
    std::vector<Kelvane::VertexPositionColor> colour = kept.ColourVertices(), darkness = kept.DarknessVertices();
    for (auto* mesh : {&colour, &darkness})
        for (Kelvane::VertexPositionColor& v : *mesh) {
            v.position.x += shift;
            v.position.y += shift;
        }
    std::vector<uint32_t> every;
    for (int32_t i = 0; i + 1 < columns; ++i)
        for (int32_t j = 0; j + 1 < rows; ++j) {
            const uint32_t o = uint32_t(i * rows + j), c = uint32_t(rows);
            every.insert(every.end(), {o, o + c, o + c + 1, o, o + c + 1, o + 1});
        }
    const std::vector<Kelvane::Color> reference = DrawOver(colour, darkness, every, every);

    const auto drawn = [&](Renderer& renderer) {
        Stripes();
        device->RenderStart();
        renderer.Draw(1600, 6496);
        device->RenderEnd();
        return Read(0, 0, kWidth, kHeight);
    };
    const std::vector<Kelvane::Color> whole = drawn(kept), unseen = drawn(dropping);
    ASSERT_EQ(whole.size(), reference.size());
    ASSERT_EQ(unseen.size(), reference.size());
    size_t differing = 0, colourDiffering = 0, alphaDiffering = 0;
    for (size_t k = 0; k < reference.size(); ++k) {
        const Kelvane::Color r = reference[k], u = unseen[k];
        if (whole[k].ToPacked() != r.ToPacked()) ++differing;
        if (u.red != r.red || u.green != r.green || u.blue != r.blue) ++colourDiffering;
        if (u.alpha != r.alpha) ++alphaDiffering;
    }
    EXPECT_EQ(differing, 0u) << "opaque darkness unblended, clear darkness left out: the same pixels";
    EXPECT_EQ(colourDiffering, 0u) << "untinted light left out: the same colours";
    // The untinted quads were left out indeed: only their raising of the stripes' alpha is gone.
    EXPECT_GT(alphaDiffering, 0u);
}

TEST_F(LightDrawn, DrawingWhatWasTakenOverIgnoresAJobFinishedSince)
{
    // A frame may draw its light more than once (rehearsed, drawn again to compare): each drawing
    // lights it with the mesh the frame took over, never with a job that finished meanwhile.
    LampOnStone scene;
    DynamicLightMap lights;
    Renderer renderer(lights, &scene.blocks, nullptr);
    scene.Light(renderer, lights, kWidth / 16, kHeight / 16);
    const auto drawn = [&](bool takeOver) {
        Stripes();
        device->RenderStart();
        if (takeOver) renderer.Draw(1600, 6496);
        else renderer.DrawTaken(1600, 6496);
        device->RenderEnd();
        return Read(0, 0, kWidth, kHeight);
    };
    const auto differing = [](const std::vector<Kelvane::Color>& x, const std::vector<Kelvane::Color>& y) {
        size_t n = x.size() != y.size() ? 1 : 0;
        for (size_t k = 0; k < std::min(x.size(), y.size()); ++k) n += x[k].ToPacked() != y[k].ToPacked();
        return n;
    };
    const std::vector<Kelvane::Color> day = drawn(true);
    EXPECT_EQ(differing(drawn(false), day), 0u) << "the mesh taken over, drawn again";
    // Dusk: another job done, not yet taken over.
    ASSERT_EQ(renderer.State(), IDLE);
    ASSERT_TRUE(renderer.BuildInput(LightView{100, 406, kWidth / 16, kHeight / 16, 1600, 6496}, scene, 0.2));
    renderer.RunJobHere();
    ASSERT_EQ(renderer.State(), DONE);
    EXPECT_EQ(differing(drawn(false), day), 0u);
    EXPECT_EQ(renderer.State(), DONE) << "drawing what was taken over takes nothing over";
    const std::vector<Kelvane::Color> dusk = drawn(true);
    EXPECT_GT(differing(dusk, day), 0u);
    EXPECT_EQ(differing(drawn(false), dusk), 0u);
}

TEST_F(LightDrawn, WhatOpaqueDarknessCoversAcrossTheViewNeedNotBeDrawnUnderIt)
{
    // Stone with a lamp or not, the sky at dusk or not; cameras off the cell grid too.
    struct Case {
        const char* name;
        int32_t viewY;
        double ambient;
        bool lamp;
        double dx, dy;
        // Rows cut above and below the shown ones; none shown.
        bool cutAbove, cutBelow, none;
    };
    // The lamp lights the mesh's vertex rows 9-14 (view rows 16-96 for a camera on the grid).
    const Case cases[] = {
        {"a lamp in the rock", 1000, 0.2, true, 0, 0, false, true, false},
        {"a lamp in the rock, camera between cells", 1000, 0.2, true, -5, -11, true, true, false},
        {"no light at all", 1000, 0.2, false, 3, 7, false, true, true},
        {"the open sky over the ground", 406, 0.6, false, 9, 2, false, true, false},
    };
    for (const Case& c : cases) {
        const LampInRock cells(c.lamp, 412);
        BlockDataTable blocks;
        SetLampInRockBlocks(blocks);
        DynamicLightMap lights;
        Renderer renderer(lights, &blocks, nullptr);
        renderer.SetFrameAlphaUnseen(true);
        lights.SetView(100, c.viewY, kWidth / 16, kHeight / 16);
        lights.Reset(false);
        const double cx = 1600 + c.dx, cy = 16.0 * c.viewY + c.dy;
        ASSERT_TRUE(renderer.BuildInput(LightView{100, c.viewY, kWidth / 16, kHeight / 16, cx, cy}, cells, c.ambient));
        renderer.RunJobHere();
        const Renderer::Rows shown = renderer.ShownRows(cx, cy, kWidth, kHeight);
        EXPECT_EQ(shown.top > 0, c.cutAbove) << c.name << " " << shown.top;
        EXPECT_EQ(shown.bottom < static_cast<int32_t>(kHeight), c.cutBelow) << c.name << " " << shown.bottom;
        EXPECT_EQ(shown.top >= shown.bottom, c.none) << c.name << " " << shown.top << ".." << shown.bottom;

        // The frame drawn whole, then only over the shown rows with magenta left elsewhere: the
        // same pixels once the light is drawn.
        Stripes();
        device->RenderStart();
        renderer.Draw(cx, cy);
        device->RenderEnd();
        const std::vector<Kelvane::Color> whole = Read(0, 0, kWidth, kHeight);
        device->Clear(Kelvane::Color(255, 0, 255, 255));
        Kelvane::RasterizerState& rasterizer = *device->GetRasterizerState();
        rasterizer.SetScissorTestEnabled(true);
        device->SetScissorRect(Kelvane::Rect<int, unsigned int>(
            0, shown.top, kWidth, static_cast<unsigned int>(std::max(shown.bottom - shown.top, 0))));
        if (shown.bottom > shown.top) {
            device->GetBlendState()->SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
            for (unsigned k = 0; k < kWidth / 8; ++k)
                device->DrawRect2D(Kelvane::Rect<float, unsigned int>(float(k * 8), 0, 8, kHeight),
                                   Kelvane::Color(k * 37 % 256, k * 91 % 256, k * 13 % 256, 100 + k * 17 % 156), 0.0f);
        }
        rasterizer.SetScissorTestEnabled(false);
        device->RenderStart();
        renderer.Draw(cx, cy);
        device->RenderEnd();
        const std::vector<Kelvane::Color> cut = Read(0, 0, kWidth, kHeight);
        ASSERT_EQ(whole.size(), cut.size());
        size_t differing = 0;
        for (size_t k = 0; k < whole.size(); ++k) differing += whole[k].ToPacked() != cut[k].ToPacked();
        EXPECT_EQ(differing, 0u) << c.name << " rows " << shown.top << ".." << shown.bottom;
    }
}

TEST_F(LightDrawn, ARehearsalTellsNothingDrawnWhollyUnderOpaqueDarknessAndItsPixelsAgree)
{
    // A chip of 4 pixels drawn or not before the light map, in stone lit by a lamp or not.
    struct Case {
        const char* name;
        bool lamp;
        double dx, dy;
        float chipX, chipY;
        // Whether the rehearsals tell the two frames apart.
        bool told;
    };
    // The lamp's cell lies at view pixels 80-95, 64-79 for a camera on the grid.
    const Case cases[] = {
        {"no light at all", false, 0, 0, 50, 50, false},
        {"no light, the camera between cells", false, 3, 7, 50, 50, false},
        {"no light, the chip at the view's corner", false, 0, 0, 0, 0, false},
        {"beside a lamp", true, 0, 0, 84, 68, true},
        {"beside a lamp, the camera between cells", true, -5, -11, 84, 68, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LampInRock cells(c.lamp);
        BlockDataTable blocks;
        SetLampInRockBlocks(blocks);
        DynamicLightMap lights;
        Renderer renderer(lights, &blocks, nullptr);
        lights.SetView(100, 1000, kWidth / 16, kHeight / 16);
        lights.Reset(false);
        const double cx = 1600 + c.dx, cy = 16000 + c.dy;
        ASSERT_TRUE(renderer.BuildInput(LightView{100, 1000, kWidth / 16, kHeight / 16, cx, cy}, cells, 0.2));
        renderer.RunJobHere();
        renderer.ShownRows(cx, cy, kWidth, kHeight);
        // The frame the light goes over (a clear would be unknown to a rehearsal: a full rectangle).
        const auto frame = [&](bool chip) {
            device->GetBlendState()->SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, kWidth, kHeight), Kelvane::Color(90, 120, 60, 255),
                               0.0f);
            if (chip)
                device->DrawRect2D(Kelvane::Rect<float, unsigned int>(c.chipX, c.chipY, 4, 4),
                                   Kelvane::Color(255, 255, 255, 255), 0.0f);
            renderer.DrawTaken(cx, cy);
        };
        const auto rehearse = [&](bool chip) {
            Kelvane::DrawProbe probe;
            probe.Reset(kWidth, kHeight);
            device->SetDrawProbe(&probe);
            frame(chip);
            device->SetDrawProbe(nullptr);
            return probe;
        };
        // The passes fill their constants when first used: the first rehearsal is not compared.
        rehearse(false);
        const Kelvane::Rect<int, unsigned int> changed = rehearse(true).ChangedSince(rehearse(false));
        EXPECT_EQ(changed.width != 0 && changed.height != 0, c.told);
        // What the rehearsals do not tell apart, the pixels do not either.
        device->RenderStart();
        frame(false);
        const std::vector<Kelvane::Color> without = Read(0, 0, kWidth, kHeight);
        frame(true);
        const std::vector<Kelvane::Color> with = Read(0, 0, kWidth, kHeight);
        device->RenderEnd();
        EXPECT_EQ(with == without, !c.told);
    }
}

TEST(LightingInput, AStillInputKeepsTheLastMeshesAndAnyChangeFloodsAgain)
{
    LampOnStone scene;
    DynamicLightMap lights;
    const int32_t side = 40;
    const auto light = [&](Renderer& renderer, int32_t viewX, double ambient, bool lamp) {
        lights.SetView(viewX, 400, side, side);
        lights.Reset(false);
        if (lamp) lights.Add(viewX + 5, 430, 32, 0, 32, 0);
        return renderer.BuildInput(LightView{viewX, 400, side, side, 0, 0}, scene, ambient);
    };
    const auto lit = [&](const Renderer& renderer) {
        std::vector<uint8_t> levels;
        for (int32_t x = 95; x < 135; ++x)
            for (int32_t y = 400; y < 440; ++y) levels.push_back(renderer.LightLevelAt(x, y));
        return levels;
    };

    // By default every input is flooded, the same or not.
    Renderer always(lights, &scene.blocks, nullptr);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(light(always, 100, 1.0, false));
        EXPECT_EQ(always.State(), REQUESTED) << round;
        always.RunJobHere();
        always.Draw(0, 0);
    }
    EXPECT_EQ(always.UnchangedInputs(), 0u);
    EXPECT_EQ(always.RequestedJobs(), 2u);

    Renderer renderer(lights, &scene.blocks, nullptr);
    renderer.SetKeepUnchanged(true);
    ASSERT_TRUE(light(renderer, 100, 1.0, false));
    ASSERT_EQ(renderer.State(), REQUESTED);
    renderer.RunJobHere();
    const auto colour = renderer.ColourVertices();
    const auto darkness = renderer.DarknessVertices();
    const std::vector<uint8_t> first = lit(renderer);
    renderer.Draw(0, 0);

    // The same input again: no job, the meshes and brightness stand.
    ASSERT_TRUE(light(renderer, 100, 1.0, false));
    EXPECT_EQ(renderer.State(), DONE);
    EXPECT_EQ(renderer.UnchangedInputs(), 1u);
    EXPECT_EQ(renderer.RequestedJobs(), 1u);
    renderer.RunJobHere();
    renderer.Draw(0, 0);
    EXPECT_EQ(renderer.State(), IDLE);
    EXPECT_EQ(lit(renderer), first);
    EXPECT_TRUE(renderer.ColourVertices() == colour && renderer.DarknessVertices() == darkness);

    // Each change floods again, and a change taken back floods again too.
    const struct {
        const char* name;
        int32_t viewX;
        double ambient;
        bool lamp;
        bool lampOut;
        // The brightness around the lamp changes (a move of the view alone does not).
        bool relights;
    } changes[] = {
        {"the view moved a cell", 101, 1.0, false, false, false},
        {"back again", 100, 1.0, false, false, false},
        {"dusk", 100, 0.5, false, false, true},
        {"a dynamic light", 100, 1.0, true, false, true},
        {"the lamp put out", 100, 1.0, false, true, true},
    };
    std::vector<uint8_t> previous = first;
    uint64_t requested = renderer.RequestedJobs();
    for (const auto& c : changes) {
        if (c.lampOut) scene.blocks.blocks[2].isLighting = false;
        ASSERT_TRUE(light(renderer, c.viewX, c.ambient, c.lamp)) << c.name;
        EXPECT_EQ(renderer.State(), REQUESTED) << c.name;
        EXPECT_EQ(renderer.UnchangedInputs(), 1u) << c.name;
        EXPECT_EQ(renderer.RequestedJobs(), ++requested) << c.name;
        renderer.RunJobHere();
        renderer.Draw(0, 0);
        const std::vector<uint8_t> now = lit(renderer);
        if (c.relights) {
            EXPECT_NE(now, previous) << c.name;
        }
        previous = now;
    }
    scene.blocks.blocks[2].isLighting = true;
}

// ---- drawn -------------------------------------------------------------------------------------

TEST_F(LightDrawn, AtNightTheViewIsDarkButAroundALightBlock)
{
    BlockDataTable blocks;
    blocks.blocks.resize(3);
    blocks.blocks[1].lightOpacity = 20;
    BlockData& lamp = blocks.blocks[2];
    lamp.isLighting = true;
    lamp.lightOpacity = 1;
    lamp.lightColor[0] = 32;
    lamp.lightColor[1] = 32;
    // Stone everywhere, a lamp at cell (105, 1004): screen pixels 80..95 x 64..79 for a camera
    // at cell (100, 1000).
    class Stone : public LightCellSource {
    public:
        LightCell CellAt(int32_t x, int32_t y) const override
        {
            LightCell cell;
            cell.frontId = x == 105 && y == 1004 ? 2 : 1;
            return cell;
        }
    } cells;
    DynamicLightMap lights;
    Renderer renderer(lights, &blocks, nullptr);
    lights.SetView(100, 1000, kWidth / 16, kHeight / 16);
    lights.Reset(false);
    ASSERT_TRUE(renderer.BuildInput(LightView{100, 1000, kWidth / 16, kHeight / 16, 1600, 16000}, cells, 0.2));
    renderer.RunJobHere();

    device->Clear(Kelvane::Color(255, 255, 255, 255));
    device->RenderStart();
    renderer.Draw(1600, 16000);
    device->RenderEnd();
    // The darkness mesh's vertices sit on cell corners and average the four cells right of and
    // below them: the lamp's light peaks half a cell up-left of its own cell.
    const Kelvane::Color lit = Pixel(80, 64);
    EXPECT_GT(lit.red, 200) << lit.ToString().c_str();
    EXPECT_GT(lit.green, 100) << lit.ToString().c_str();
    for (const auto& p : std::vector<std::pair<int, int>>{{2, 2}, {150, 2}, {2, 120}, {150, 120}, {2, 64}, {150, 64}}) {
        const Kelvane::Color dark = Pixel(p.first, p.second);
        EXPECT_LT(dark.red + dark.green + dark.blue, 10) << p.first << "," << p.second << " " << dark.ToString().c_str();
    }
    EXPECT_EQ(renderer.State(), IDLE);
}

// ---- dynamic lights ----------------------------------------------------------------------------

TEST(DynamicLights, SourcesMergeChannelByChannelInsideTheWindowOnly)
{
    DynamicLightMap map;
    map.Add(5, 5, 10, 0, 0, 0);
    EXPECT_TRUE(map.Sources().empty()) << "closed until the first partial reset";
    map.SetView(0, 0, 300, 40);
    map.Reset(false);
    map.Add(5, 5, 10, 20, 0, 0);
    map.Add(5, 5, 4, 30, 1, 0);
    map.Add(-33, 5, 10, 0, 0, 0);
    map.Add(224, 5, 10, 0, 0, 0);
    map.Add(223, 5, 10, 0, 0, 0);
    ASSERT_EQ(map.Sources().size(), 2u);
    const LightSource& s = map.Sources()[0];
    EXPECT_EQ(s.channel[0], 10);
    EXPECT_EQ(s.channel[1], 30);
    EXPECT_EQ(s.channel[2], 1);
    EXPECT_EQ(map.Sources()[1].x, 223);
}

TEST(DynamicLights, AFadingLightWeakensOverTheJobsAfterItsStart)
{
    DynamicLightMap map;
    map.SetView(0, 0, 40, 40);
    map.Reset(false);
    map.AddDelay(3, 3, 3, 32, 0, 0, 0);
    EXPECT_EQ(map.DelayCount(), 0u) << "shorter than 4";
    map.AddDelay(3, 3, 4, 32, 0, 0, 0);
    std::vector<int> seen;
    for (int job = 0; job < 6; ++job) {
        // The input reads the sources, then the next tick updates.
        map.MarkTaken();
        map.MarkConsumed();
        map.Update();
        seen.push_back(map.Sources().empty() ? 0 : map.Sources()[0].channel[0]);
    }
    EXPECT_EQ(seen, (std::vector<int>{24, 16, 8, 0, 0, 0}));
    EXPECT_EQ(map.DelayCount(), 0u);
    map.state = LIGHTING_STATE_BLINDNESS;
    map.Reset(true);
    EXPECT_EQ(map.state, LIGHTING_STATE_NORMAL);
}

TEST(DynamicLights, FadingLightsStopGrowingAtTheirBoundAndMakeRoomAsTheyEnd)
{
    DynamicLightMap map;
    map.SetView(0, 0, 40, 40);
    map.Reset(false);
    for (size_t i = 0; i < DynamicLightMap::MAX_DELAYS + 1000; ++i) map.AddDelay(3, 3, 4, 32, 0, 0, 0);
    EXPECT_EQ(map.DelayCount(), DynamicLightMap::MAX_DELAYS);
    // Four jobs fade them out; the fifth update lets the spent ones go.
    for (int job = 0; job < 5; ++job) {
        map.MarkTaken();
        map.MarkConsumed();
        map.Update();
    }
    EXPECT_EQ(map.DelayCount(), 0u);
    map.AddDelay(3, 3, 4, 32, 0, 0, 0);
    EXPECT_EQ(map.DelayCount(), 1u);
}

} // namespace
