// The weather elements of a client frame: 2,000 elements in view (rain streaks, snow flakes and
// ash flames in turn) -- the AI pass (keep test, liquid test over loaded chunks, each kind's
// behaviour with its light), the move and the draw pass of the renderer -- against as many plain
// records moved by their speed and handed straight to the sprite batcher by a plain loop.
//
// Both sides end with a one-pixel read-back, so that the GL work of a side is paid inside its own
// timing; between turns (untimed) the elements are made again where they started. The window is
// small: sprites outside it are clipped alike on both sides. BM_WeatherFrameRatio runs the two in
// turn and reports both medians and the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "content/gamerandom.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "kvbenchgraphics.h"
#include "kvinturn.h"
#include "render/spriterender.h"
#include "render/weatherrenderer.h"
#include "weather/weatherclient.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"

namespace {

constexpr int ELEMENTS = 2000;
constexpr unsigned WINDOW_WIDTH = 320, WINDOW_HEIGHT = 180;
constexpr double VIEW_X = 4096, VIEW_Y = 4096;
constexpr double VIEW_WIDTH = 1280, VIEW_HEIGHT = 720;

struct PlainRecord {
    double x = 0, y = 0, spx = 0, spy = 0;
    int32_t type = 0;
    CutRect cut;
    Kelvane::SpriteExData ex;
    uint32_t colour = 0;
};

struct WeatherFrameWorld {
    WeatherFrameWorld()
    {
        BenchGraphics::ServeSources();
        device = BenchGraphics::OpenWindowAndDevice(queue, "weather bench", WINDOW_WIDTH, WINDOW_HEIGHT);
        Kelvane::ImageInfo image(8, 64, 4);
        for (size_t i = 0; i < size_t(8) * 64 * 4; ++i) image.data.Data()[i] = static_cast<char>(220);
        const Kelvane::TextureLocation texture(device->GetTextureManager()->LoadTextureFromImageInfo(
                                                   image, Kelvane::TextureMagFilter::Nearest,
                                                   Kelvane::TextureMinFilter::Nearest),
                                               false, 1);
        const WeatherElementAI ais[] = {&WeatherElementNS::AIClient::Rain_AI, &WeatherElementNS::AIClient::Snow_AI,
                                        &WeatherElementNS::AIClient::Flame_AI};
        for (int32_t kind = 1; kind <= 3; ++kind) {
            registry.Record(kind).texture = texture;
            registry.Record(kind).ai = ais[kind - 1];
        }
        chunks.AddChunk(0, 0);
        ai.Init(nullptr, [this](int32_t, int32_t, uint8_t a, uint8_t, uint8_t, uint8_t) { lightSum += a; }, nullptr,
                &chunks);
        ai.SetView(WeatherElementNS::ElementView{VIEW_X, VIEW_Y, VIEW_WIDTH, VIEW_HEIGHT});
        renderer.SetView(EntityNS::RenderView{VIEW_X, VIEW_Y, int32_t(VIEW_WIDTH), int32_t(VIEW_HEIGHT)});
        Remake();
    }
    static WeatherFrameWorld& Get()
    {
        static WeatherFrameWorld world;
        return world;
    }
    // The elements and the plain records where they start.
    void Remake()
    {
        SeedGameRandom(99);
        elements.Clear();
        plain.clear();
        for (int i = 0; i < ELEMENTS; ++i) {
            const int32_t kind = 1 + i % 3;
            const double x = VIEW_X + (i % 50) * 25.0, y = VIEW_Y + (i / 50) * 16.0;
            const bool rain = kind == WeatherElementNS::KIND_RAIN;
            WeatherElementNS::Entity* e = elements.Create(kind, rain ? 2 : 8, rain ? 30 : 8, i % 3, x, y,
                                                          rain ? 0.5 : 0.0, rain ? 16.0 : 0.0);
            // A first step sets each kind's picture and tint.
            ai.UpdateEntity(*e);
            PlainRecord p;
            p.x = x, p.y = y, p.spx = e->spx, p.spy = e->spy, p.type = kind, p.cut = e->cut;
            p.ex = e->spriteEx.ToData();
            p.colour = e->color.ToPacked();
            plain.push_back(p);
        }
    }
    void Sync() { benchmark::DoNotOptimize(device->ReadPixels(0, 0, 1, 1)); }

    void Ours()
    {
        elements.Prepare();
        ai.UpdateAll();
        elements.Update();
        renderer.DrawElements();
        Sync();
    }
    void Plain()
    {
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin(Kelvane::Sprite::ByTexture);
        for (PlainRecord& p : plain) {
            p.x += p.spx;
            p.y += p.spy;
            const Kelvane::Rect<int, unsigned int> cut(p.cut.x, p.cut.y, p.cut.width, p.cut.height);
            SpriteRender::DrawEx(registry.Record(p.type).texture, cut, static_cast<float>(std::floor(p.x - VIEW_X)),
                                 static_cast<float>(std::floor(p.y - VIEW_Y)), p.ex, p.colour);
        }
        sprite.End();
        Sync();
    }

    Kelvane::EventQueue queue;
    Kelvane::GraphicsDevice* device = nullptr;
    WeatherElementRegistry registry;
    WorldNS::ChunkManager chunks;
    WeatherElementNS::WeatherElementClient elements{nullptr, &registry};
    WeatherElementNS::AIClient ai{elements};
    WeatherElementNS::Renderer renderer{&elements};
    std::vector<PlainRecord> plain;
    uint64_t lightSum = 0;
};

void BM_WeatherFrame(benchmark::State& state)
{
    WeatherFrameWorld& world = WeatherFrameWorld::Get();
    for (auto _ : state) {
        world.Ours();
        state.PauseTiming();
        world.Remake();
        state.ResumeTiming();
    }
}

void BM_WeatherPlainSprites(benchmark::State& state)
{
    WeatherFrameWorld& world = WeatherFrameWorld::Get();
    for (auto _ : state) world.Plain();
}

void BM_WeatherFrameRatio(benchmark::State& state)
{
    WeatherFrameWorld& world = WeatherFrameWorld::Get();
    KvBench::InTurn(
        state, {"weather_med_us", "batcher_med_us"}, [&] { world.Ours(); }, [&] { world.Plain(); },
        [&] { world.Remake(); });
}

BENCHMARK(BM_WeatherFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeatherPlainSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeatherFrameRatio)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
