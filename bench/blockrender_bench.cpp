// The block renderer's costs on the CPU for a 1080 x 540 view (68 x 34 cells) of a made-up
// terrain: a tick after a one-unit camera step (the uncovered strips) against a tick that
// rebuilds the whole area, a still tick, a tick and frame after an 8-unit step (the tile passes
// laid out again) and a frame that replays them. Sprites go to an output that keeps nothing, so only the renderer is timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "blocks/blockdatatable.h"
#include "render/blockdrawer.h"
#include "render/blockrenderer.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

namespace {

// Times the renderer's ticks and frames against an output that only adds up what it is asked to
// draw. A Scene fills part of one chunk with repeatable terrain, ties a BlockRenderer to its own
// tables and to that output, and runs one Update, so the timed loops start from an area already
// built. The tick benchmarks call Update alone, while the frame benchmarks also go through Frame,
// which draws the passes and then ends the frame. Each benchmark builds its own Scene before its
// loop, so no state passes between them.
class NullOut : public RenderNS::SpriteOut {
public:
    void Begin() override {}
    void End() override {}
    void Draw(const Kelvane::TextureLocation&, const RenderNS::SourceRect&, float, float, uint32_t) override { ++count; }
    void DrawEx(const Kelvane::TextureLocation&, const RenderNS::SourceRect&, float, float, const Kelvane::SpriteExData&,
                uint32_t) override
    {
        ++count;
    }
    // Adds the list's size instead of visiting its commands, which keeps the output's own cost out
    // of the replay timing.
    void Replay(const DrawCommandList& list, double, double) override { count += list.Commands().size(); }
    // Four vertices make one quad: 24 vertices add 6 to the count.
    void Quads(const std::vector<Kelvane::VertexPositionColor>& v) override { count += v.size() / 4; }
    size_t count = 0;
};

// The renderer gets pointers to the table, liquids and output held in this object, so a Scene has
// to stay at one address while its renderer is in use.
struct Scene {
    WorldNS::ChunkManager chunks;
    BlockDataTable table;
    LiquidRegistry liquids;
    std::unique_ptr<RenderNS::BlockRenderer> renderer;
    NullOut out;
    RenderNS::BlockView view;

    Scene()
    {
        chunks.AddChunk(0, 0);
        // Fills slot 0 so that the first tile gets id 1. Dirt, stone and wall become ids 1, 2 and
        // 3 with texture ids 2, 3 and 4, all distinct from the water's 90.
        table.blocks.resize(1);
        auto tile = [&](int group, int mode, int interval, bool slope) {
            BlockData b;
            b.group = group;
            b.renderMode = mode;
            b.renderSortedInterval = interval;
            b.allowSlope = slope;
            b.textureData._id = static_cast<unsigned>(table.blocks.size() + 1);
            table.blocks.push_back(b);
            return static_cast<uint32_t>(table.blocks.size() - 1);
        };
        const uint32_t dirt = tile(3, BlockNS::RENDER_CUT, 4, true);
        const uint32_t stone = tile(4, BlockNS::RENDER_CUT, 4, true);
        const uint32_t wall = tile(5, BlockNS::RENDER_BLOCK, 1, false);
        LiquidData water;
        water.texWidth = water.texHeight = 64;
        water.textureData._id = 90;
        liquids.SetRecord(1, water);
        uint32_t seed = 99;
        // The fixed seed and the wrapping 32-bit product give every Scene the same terrain. The
        // high half is returned because the low bits of such a generator repeat after short
        // periods.
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        for (int x = 300; x < 700; ++x) {
            const int surface = 480 + static_cast<int>(next() % 4);
            for (int y = surface; y < 700; ++y) {
                WorldNS::Unit& u = *chunks.GetUnit(x, y);
                const uint32_t r = next() % 100;
                // One roll decides the unit: 0 to 7 is liquid, 8 to 11 stays without a front, and
                // 12 to 99 is a sloped tile, dirt in the first six rows and stone below.
                if (r < 8) {
                    u.SetLiquidBits(1, 63);
                } else if (r >= 12) {
                    u.WriteTileFront(y < surface + 6 ? dirt : stone, 0);
                    u.SetFlag2(WorldNS::Unit::FRONT_SLOPE, true);
                }
                if (y > surface + 2) u.WriteWall(wall);
            }
        }
        RenderNS::BlockContent content;
        content.blocks = &table;
        content.liquids = &liquids;
        renderer = std::make_unique<RenderNS::BlockRenderer>(chunks, content);
        renderer->Drawer().SetOutput(&out);
        view.x = 466;
        view.y = 462;
        // At 16 pixels a unit, 1080 / 16 = 67.5 and 540 / 16 = 33.75 round up to these sizes. Rows
        // 462 to 495 take in open space above the surface, which lies at 480 to 483, and the
        // ground under it.
        view.width = 68;
        view.height = 34;
        // Pays for the first build here, so that a still tick or a small step is not timed with
        // it.
        renderer->Update(view);
    }

    // The camera is in pixels, hence the callers' factor of 16.
    void Frame(double cx, double cy)
    {
        for (RenderNS::BlockPass pass :
             {RenderNS::BlockPass::WALLS, RenderNS::BlockPass::BACK_SHADOWS, RenderNS::BlockPass::FURNITURE,
              RenderNS::BlockPass::BACKGROUND_FRONTS, RenderNS::BlockPass::LIQUIDS, RenderNS::BlockPass::FRONTS,
              RenderNS::BlockPass::FRONT_CRACKS})
            renderer->Draw(pass, cx, cy);
        renderer->EndFrame();
    }
};

void BM_TickFullRebuild(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        // Asked for again before each Update, since with an unchanged view the next tick would
        // otherwise be a still one.
        scene.renderer->RequestFullRebuild();
        scene.renderer->Update(scene.view);
    }
}
BENCHMARK(BM_TickFullRebuild);

void BM_TickCameraStep(benchmark::State& state)
{
    Scene scene;
    int step = 1;
    for (auto _ : state) {
        scene.view.x += step;
        // Swings the view between 466 and 467, so each tick uncovers a strip yet the view never
        // drifts off the terrain, which ends at column 699.
        step = -step;
        scene.renderer->Update(scene.view);
    }
}
BENCHMARK(BM_TickCameraStep);

void BM_TickStill(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) scene.renderer->Update(scene.view);
}
BENCHMARK(BM_TickStill);

void BM_FrameLaidOut(benchmark::State& state)
{
    // Steps of 8 units move the aligned window: every frame is laid out again (after the tick
    // that rebuilt the uncovered strips).
    Scene scene;
    int step = 8;
    for (auto _ : state) {
        scene.view.x += step;
        step = -step;
        scene.renderer->Update(scene.view);
        scene.Frame(scene.view.x * 16.0, scene.view.y * 16.0);
    }
}
BENCHMARK(BM_FrameLaidOut);

void BM_FrameReplayed(benchmark::State& state)
{
    Scene scene;
    scene.Frame(scene.view.x * 16.0, scene.view.y * 16.0);
    // The frame before the loop laid the passes out. With no Update in between and a shift of 3
    // pixels, less than one unit, these frames can reuse that layout at a slightly different
    // camera position.
    for (auto _ : state) scene.Frame(scene.view.x * 16.0 + 3, scene.view.y * 16.0);
    state.counters["sprites"] = static_cast<double>(scene.out.count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameReplayed);

} // namespace
