// The engine UI against what it is built on, in one process (run under Xvfb:
// `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_ui`).
//
// - Frame_ImageNodes vs Frame_SpriteQuads: a canvas of 10,000 image nodes (Simple sprites over 8
//   textures) updated and drawn, against submitting the same quads straight through the sprite
//   batcher. The rasteriser discards, so the processor's work is timed. Frame_Slices9Nodes and
//   Frame_TextNodes report the other picture kinds (10,000 nine-slices, 2,000 texts).
// - Touch_RoutedDown vs Touch_PlainLoop: a touch down routed through the touch panel into a canvas
//   of 10,000 nodes (hit near the bottom of the drawing order), against a back-to-front loop over
//   the same rectangles.
// - Frame_ImageNodesInTurn and Touch_InTurn run the first two pairs in turn, one call of each side
//   per iteration, for ratios that the load of a shared machine does not skew.
// - Cached_Subtree vs Direct_Subtree: an unchanged subtree of 2,000 nodes under a node with
//   enableRenderTarget against the same subtree drawn directly; frame time on the renderer
//   (Mesa's llvmpipe under Xvfb), each frame waited for.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "graphics/fontmanager.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "kvbenchgraphics.h"
#include "kvinturn.h"
#include "ui/ui.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

struct Context {
    Context()
    {
        IntegratedEnv::SetCurrentClientThread();
        BenchGraphics::ServeSources({{"Builtin/Fonts", BenchGraphics::DefaultFontFolder()}});
        device = BenchGraphics::OpenWindowAndDevice(queue, "ui bench", kWidth, kHeight);
        for (int t = 0; t < 8; ++t) {
            ImageInfo image(16, 16, 4);
            for (int i = 0; i < 16 * 16; ++i) {
                char* p = image.data.Data() + i * 4;
                p[0] = static_cast<char>(t * 30);
                p[1] = static_cast<char>(255 - t * 30);
                p[2] = static_cast<char>(i);
                p[3] = static_cast<char>(255);
            }
            const unsigned id =
                device->GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest, TextureMinFilter::Nearest);
            locations.push_back(TextureLocation(id, false, 1));
            g_uiTexturePool.Register(("t" + std::to_string(t)).c_str(), locations.back());
        }
    }
    static Context& Get()
    {
        static Context context;
        return context;
    }
    EventQueue queue;
    GraphicsDevice* device = nullptr;
    std::vector<TextureLocation> locations;
};

// Where node i of n lies: a grid over the window.
Rect<float, unsigned int> Place(int i)
{
    return Rect<float, unsigned int>(static_cast<float>((i * 7) % (kWidth - 16)), static_cast<float>((i * 13) % (kHeight - 16)),
                                     16, 16);
}

// Node i of n takes texture i / (n / 8): eight runs of one texture each, as a UI's atlas pages
// would give.
int TextureOf(int i, int count) { return i / ((count + 7) / 8); }

CanvasWrapper ImageCanvas(int count, SpriteStyle style)
{
    CanvasWrapper canvas("bench", 0, 0, kWidth, kHeight);
    for (int i = 0; i < count; ++i) {
        const Rect<float, unsigned int> r = Place(i);
        ImageWrapper image("", r.x, r.y, r.width, r.height);
        image.GetSpriteInfo().SetTextureName(("t" + std::to_string(TextureOf(i, count))).c_str());
        image.GetSpriteInfo().SetStyle(style);
        if (style == SpriteStyle::Slices9) image.GetSpriteInfo().SetSlices9(Slices9(4, 4, 4, 4));
        canvas.AddChild(image);
    }
    return canvas;
}

void RunCanvasFrames(benchmark::State& state, const CanvasWrapper& canvas, int items)
{
    Sprite& sprite = *Context::Get().device->GetSprite();
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        canvas.Update();
        sprite.Begin();
        canvas.Render();
        sprite.End();
    }
    glFinish();
    glDisable(GL_RASTERIZER_DISCARD);
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_Frame_ImageNodes(benchmark::State& state)
{
    Context::Get();
    RunCanvasFrames(state, ImageCanvas(10000, SpriteStyle::Simple), 10000);
}
BENCHMARK(BM_Frame_ImageNodes)->Unit(benchmark::kMicrosecond);

// The peer: the same quads as the image canvas's, submitted straight through the sprite batcher.
class PeerQuads {
public:
    PeerQuads()
    {
        Context& c = Context::Get();
        for (int i = 0; i < 10000; ++i) {
            const Rect<float, unsigned int> r = Place(i);
            m_quads.push_back(Quad{c.locations[static_cast<size_t>(TextureOf(i, 10000))], Vector2T<float>(r.x, r.y)});
        }
    }
    void Frame(Sprite& sprite) const
    {
        const Rect<int, unsigned int> source(0, 0, 16, 16);
        const Color white(255, 255, 255, 255);
        sprite.Begin();
        for (const Quad& q : m_quads) sprite.Draw(q.location, q.at, source, white, 0.0f);
        sprite.End();
    }

private:
    struct Quad {
        TextureLocation location;
        Vector2T<float> at;
    };
    std::vector<Quad> m_quads;
};

void BM_Frame_SpriteQuads(benchmark::State& state)
{
    Context& c = Context::Get();
    Sprite& sprite = *c.device->GetSprite();
    const PeerQuads quads;
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) quads.Frame(sprite);
    glFinish();
    glDisable(GL_RASTERIZER_DISCARD);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Frame_SpriteQuads)->Unit(benchmark::kMicrosecond);

// The image canvas's frame and the peer's in turn.
void BM_Frame_ImageNodesInTurn(benchmark::State& state)
{
    Sprite& sprite = *Context::Get().device->GetSprite();
    const CanvasWrapper canvas = ImageCanvas(10000, SpriteStyle::Simple);
    const PeerQuads quads;
    glEnable(GL_RASTERIZER_DISCARD);
    KvBench::InTurn(
        state, {"ours_med_us", "peer_med_us"},
        [&] {
            canvas.Update();
            sprite.Begin();
            canvas.Render();
            sprite.End();
        },
        [&] { quads.Frame(sprite); });
    glFinish();
    glDisable(GL_RASTERIZER_DISCARD);
}
BENCHMARK(BM_Frame_ImageNodesInTurn)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_Frame_Slices9Nodes(benchmark::State& state)
{
    Context::Get();
    RunCanvasFrames(state, ImageCanvas(10000, SpriteStyle::Slices9), 10000);
}
BENCHMARK(BM_Frame_Slices9Nodes)->Unit(benchmark::kMicrosecond);

void BM_Frame_TextNodes(benchmark::State& state)
{
    Context::Get();
    CanvasWrapper canvas("bench", 0, 0, kWidth, kHeight);
    for (int i = 0; i < 2000; ++i) {
        const Rect<float, unsigned int> r = Place(i);
        TextWrapper text("", r.x, r.y, 80, 20);
        text.SetFontSize(12);
        text.SetText(("item " + std::to_string(i)).c_str());
        canvas.AddChild(text);
    }
    RunCanvasFrames(state, canvas, 2000);
}
BENCHMARK(BM_Frame_TextNodes)->Unit(benchmark::kMicrosecond);

// ---- touches ------------------------------------------------------------------------------------

// The node a point picks: the last one drawn that holds it.
int Topmost(const std::vector<Rect<float, unsigned int>>& rects, const Vector2T<float>& p)
{
    for (size_t i = rects.size(); i-- > 0;) {
        const Rect<float, unsigned int>& r = rects[i];
        if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return static_cast<int>(i);
    }
    return -1;
}

std::vector<Rect<float, unsigned int>> Rects()
{
    std::vector<Rect<float, unsigned int>> rects;
    for (int i = 0; i < 10000; ++i) rects.push_back(Place(i));
    return rects;
}

// A point of node 3, early in the drawing order: almost every node is tested on the way to it.
Vector2T<float> TouchPoint() { return Vector2T<float>(Place(3).x + 1, Place(3).y + 1); }

void BM_Touch_RoutedDown(benchmark::State& state)
{
    Context::Get();
    CanvasWrapper canvas = ImageCanvas(10000, SpriteStyle::Simple);
    const Vector2T<float> point = TouchPoint();
    const int expected = Topmost(Rects(), point);
    const Vector2T<float> normalized(point.x / kWidth, point.y / kHeight);
    int hits = 0;
    canvas.GetChild(static_cast<unsigned>(expected))
        .GetTouchDownListeners()
        .Add([&](Node*, const TouchLocation&, const Vector2T<float>&) { ++hits; });
    // Each down timed alone: the up that ends the touch is not part of it.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_input.AddEvent(0, TouchState::Down, normalized, true, true);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        g_input.AddEvent(0, TouchState::Up, normalized, true, true);
        g_input.Update();
    }
    if (hits != static_cast<int>(state.iterations())) state.SkipWithError("the touch missed its node");
    state.SetItemsProcessed(state.iterations());
    state.counters["node"] = expected;
}
BENCHMARK(BM_Touch_RoutedDown)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_Touch_PlainLoop(benchmark::State& state)
{
    const std::vector<Rect<float, unsigned int>> rects = Rects();
    const Vector2T<float> point = TouchPoint();
    const int expected = Topmost(rects, point);
    int hits = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int found = Topmost(rects, point);
        benchmark::DoNotOptimize(found);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        hits += found == expected;
    }
    if (hits != static_cast<int>(state.iterations())) state.SkipWithError("the loop missed");
    state.SetItemsProcessed(state.iterations());
    state.counters["node"] = expected;
}
BENCHMARK(BM_Touch_PlainLoop)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The routed touch down and the plain loop in turn; the up that ends each touch is not timed.
void BM_Touch_InTurn(benchmark::State& state)
{
    Context::Get();
    CanvasWrapper canvas = ImageCanvas(10000, SpriteStyle::Simple);
    const std::vector<Rect<float, unsigned int>> rects = Rects();
    const Vector2T<float> point = TouchPoint();
    const int expected = Topmost(rects, point);
    const Vector2T<float> normalized(point.x / kWidth, point.y / kHeight);
    int hits = 0, found = 0;
    canvas.GetChild(static_cast<unsigned>(expected))
        .GetTouchDownListeners()
        .Add([&](Node*, const TouchLocation&, const Vector2T<float>&) { ++hits; });
    KvBench::InTurn(
        state, {"ours_med_us", "peer_med_us"}, [&] { g_input.AddEvent(0, TouchState::Down, normalized, true, true); },
        [&] {
            const int f = Topmost(rects, point);
            benchmark::DoNotOptimize(f);
            found += f == expected;
        },
        [&] {
            g_input.AddEvent(0, TouchState::Up, normalized, true, true);
            g_input.Update();
        });
    if (hits != static_cast<int>(state.iterations()) || found != static_cast<int>(state.iterations()))
        state.SkipWithError("a touch missed its node");
}
BENCHMARK(BM_Touch_InTurn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// ---- render-target caching ----------------------------------------------------------------------

CanvasWrapper SubtreeCanvas(bool cached)
{
    CanvasWrapper canvas("bench", 0, 0, kWidth, kHeight);
    PanelWrapper group("group", 0, 0, kWidth, kHeight);
    group.SetEnableRenderTarget(cached);
    canvas.AddChild(group);
    for (int i = 0; i < 2000; ++i) {
        const Rect<float, unsigned int> r = Place(i);
        ImageWrapper image("", r.x, r.y, 32, 32);
        image.GetSpriteInfo().SetTextureName(("t" + std::to_string(i % 8)).c_str());
        image.GetSpriteInfo().SetStyle(SpriteStyle::Filled);
        image.GetSpriteInfo().SetColor(Color(255, 255, 255, 200));
        group.AddChild(image);
    }
    return canvas;
}

void RunFrames(benchmark::State& state, const CanvasWrapper& canvas)
{
    GraphicsDevice& device = *Context::Get().device;
    Sprite& sprite = *device.GetSprite();
    for (auto _ : state) {
        canvas.Update();
        device.Clear(Color(0, 0, 0, 255));
        sprite.Begin();
        canvas.Render();
        sprite.End();
        glFinish();
    }
}

void BM_Cached_Subtree(benchmark::State& state)
{
    Context::Get();
    RunFrames(state, SubtreeCanvas(true));
}
BENCHMARK(BM_Cached_Subtree)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Direct_Subtree(benchmark::State& state)
{
    Context::Get();
    RunFrames(state, SubtreeCanvas(false));
}
BENCHMARK(BM_Direct_Subtree)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
