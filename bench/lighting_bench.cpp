// The light flood of one lighting job against a plain loop that relaxes each cell once from its
// eight neighbours, channel by channel, over the same seeded levels and attenuations; and, apart,
// the mesh build that follows the flood and the input that precedes it.
//
// Grids: the view of a 1080 x 540 window (68 x 34 cells, a 132 x 98 grid with its margins) and the
// largest view (192 x 192 cells, a 256 x 256 grid). The world is a hillside: open air above the
// surface line lit by the sky, stone below with a cave, torches (brightness and colour) every few
// cells in the cave and a lava pool. The "per_section" counter gives the time per 32 x 32 cells of
// the grid. Run: build/bench/bench_lighting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blocks/blockdatatable.h"
#include "render/dynamiclights.h"
#include "render/lighting.h"
#include "world/liquidregistry.h"

using namespace LightingNS;

namespace {

constexpr int32_t STONE = 1, TORCH = 2, WALL = 3;

class Hillside : public LightCellSource {
public:
    LightCell CellAt(int32_t x, int32_t y) const override
    {
        LightCell cell;
        const int32_t surface = 400 + (x * 7 % 13) - 6;
        if (y < surface) return cell;
        cell.wallId = WALL;
        const bool cave = y > surface + 12 && y < surface + 30 && (x % 40) < 32;
        if (!cave) {
            cell.frontId = STONE;
            return cell;
        }
        if ((x % 9) == 0 && y == surface + 13) cell.frontId = TORCH;
        if (y > surface + 26 && (x % 40) > 20) cell.liquidId = 2;
        return cell;
    }
};

struct Scene {
    BlockDataTable blocks;
    LiquidRegistry liquids;
    DynamicLightMap lights;
    Hillside cells;
    Renderer renderer{lights, &blocks, &liquids};
    LightView view;

    Scene(int32_t width, int32_t height)
    {
        blocks.blocks.resize(4);
        blocks.blocks[STONE].lightOpacity = 3;
        BlockData& torch = blocks.blocks[TORCH];
        torch.isLighting = true;
        torch.lightOpacity = 1;
        const uint8_t colour[4] = {32, 32, 25, 15};
        for (int c = 0; c < 4; ++c) torch.lightColor[c] = colour[c];
        blocks.blocks[WALL].lightOpacity = 3;
        view = LightView{1000, 400 - height / 2, width, height, 0, 0};
        lights.SetView(view.viewX, view.viewY, width, height);
    }
    // A fresh job's input (the last one, if any, taken over first).
    void Input()
    {
        if (renderer.State() == REQUESTED) renderer.RunJobHere();
        if (renderer.State() == DONE) renderer.Draw(0, 0);
        lights.Reset(false);
        renderer.BuildInput(view, cells, 1.0);
    }
};

void Sections(benchmark::State& state, const Renderer& renderer)
{
    const double sections = renderer.GridWidth() * renderer.GridHeight() / 1024.0;
    state.counters["per_section"] =
        benchmark::Counter(sections, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Flood(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        scene.Input();
        state.ResumeTiming();
        scene.renderer.Propagate();
    }
    Sections(state, scene.renderer);
}

// The peer: the same seeded levels and attenuations; each cell takes once, per channel, the best
// of its eight neighbours less the step's loss.
void BM_PlainRelax(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    scene.Input();
    const int32_t w = scene.renderer.GridWidth(), h = scene.renderer.GridHeight();
    std::vector<uint8_t> seeds[4], levels[4], att(static_cast<size_t>(w) * h);
    for (int c = 0; c < 4; ++c) {
        seeds[c].resize(att.size());
        for (int32_t i = 0; i < w; ++i)
            for (int32_t j = 0; j < h; ++j) seeds[c][static_cast<size_t>(i) * h + j] = scene.renderer.Level(c, i, j);
    }
    for (int32_t i = 0; i < w; ++i)
        for (int32_t j = 0; j < h; ++j) att[static_cast<size_t>(i) * h + j] = scene.renderer.Attenuation(i, j);
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < 4; ++c) levels[c] = seeds[c];
        state.ResumeTiming();
        for (int c = 0; c < 4; ++c) {
            uint8_t* l = levels[c].data();
            for (int32_t i = 1; i < w - 1; ++i)
                for (int32_t j = 1; j < h - 1; ++j) {
                    int32_t best = l[i * h + j];
                    for (int32_t di = -1; di <= 1; ++di)
                        for (int32_t dj = -1; dj <= 1; ++dj) {
                            if (di == 0 && dj == 0) continue;
                            const size_t n = static_cast<size_t>(i + di) * h + (j + dj);
                            const int32_t a = att[n];
                            const int32_t carried = l[n] - (di != 0 && dj != 0 ? (a / 5) * 7 : a);
                            if (carried > best) best = carried;
                        }
                    l[i * h + j] = static_cast<uint8_t>(best);
                }
        }
        benchmark::DoNotOptimize(levels[3].data());
    }
    Sections(state, scene.renderer);
}

void BM_MeshBuild(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    scene.Input();
    scene.renderer.Propagate();
    for (auto _ : state) scene.renderer.BuildMesh();
    Sections(state, scene.renderer);
}

void BM_Input(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        if (scene.renderer.State() == REQUESTED) scene.renderer.RunJobHere();
        if (scene.renderer.State() == DONE) scene.renderer.Draw(0, 0);
        scene.lights.Reset(false);
        state.ResumeTiming();
        scene.renderer.BuildInput(scene.view, scene.cells, 1.0);
    }
    Sections(state, scene.renderer);
}

// The 1080 x 540 window's view and the largest view.
#define VIEWS ->Args({68, 34})->Args({192, 192})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Flood) VIEWS;
BENCHMARK(BM_PlainRelax) VIEWS;
BENCHMARK(BM_MeshBuild) VIEWS;
BENCHMARK(BM_Input) VIEWS;

} // namespace
