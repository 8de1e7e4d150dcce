// What moves in a client frame beyond the blocks: 2,000 projectiles, 5,000 effects and 2,000
// weather elements in view, each kind's update (the projectiles' AI pass with their predicted
// fall, the effects' life, fading and light, the weather's behaviours and light), the dynamic
// light map's step, and the draw of all three through their renderers -- against as many plain
// records (9,000) moved by their speed and handed straight to the sprite batcher.
//
// Both sides end with a one-pixel read-back, so that the GL work of a side is paid inside its own
// timing; between turns (untimed) everything is made again where it started. The window is small:
// sprites outside it are clipped alike on both sides. BM_ClientMoversRatio runs the two in turn
// and reports both medians and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "kvbenchgraphics.h"
#include "kvinturn.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "render/dynamiclights.h"
#include "render/effectrenderer.h"
#include "render/projectilerenderer.h"
#include "render/spriterender.h"
#include "render/weatherrenderer.h"
#include "weather/weatherclient.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"

namespace {

// Measures one client frame of moving sprites against a bare loop that shifts and draws the same
// number of records. A single MoversWorld, built on first use, holds the window, registries,
// clients, renderers and records for all four benchmarks. Its Remake places everything and copies
// each mover into the plain records; Ours then advances and draws the game's movers, while Plain
// does the same for the records. Ours changes the state it runs on, so a Remake has to come
// between two of its runs. The stages benchmark repeats the calls of Ours with a clock reading
// between them.
constexpr int PROJECTILES = 2000, EFFECTS = 5000, ELEMENTS = 2000;
constexpr unsigned MOVERS_WINDOW_WIDTH = 320, MOVERS_WINDOW_HEIGHT = 180;
constexpr double MOVERS_VIEW_X = 4096, MOVERS_VIEW_Y = 4096;
constexpr double MOVERS_VIEW_WIDTH = 1280, MOVERS_VIEW_HEIGHT = 720;

// One mover of the plain side: a position in world pixels, a speed added once per pass, and what
// the batcher needs to draw it. The colour stays all ones unless Remake overwrites it, as it does
// for weather.
struct MoverRecord {
    double x = 0, y = 0, spx = 0, spy = 0;
    Kelvane::TextureLocation texture;
    Kelvane::Rect<int, unsigned int> cut;
    Kelvane::SpriteExData ex;
    uint32_t colour = 0xFFFFFFFFu;
};

// The light callbacks capture this, and the clients, renderers and AI hold addresses of sibling
// members, so the object must stay where it was built. Members are declared in order of
// dependence: registries come before the clients that point at them, and clients before their
// renderers.
struct MoversWorld {
    MoversWorld()
    {
        BenchGraphics::ServeSources();
        // The device has to exist before the texture below, which is loaded through its texture
        // manager.
        device = BenchGraphics::OpenWindowAndDevice(queue, "client movers bench", MOVERS_WINDOW_WIDTH,
                                                    MOVERS_WINDOW_HEIGHT);
        Kelvane::ImageInfo image(16, 64, 4);
        // Fills all 16 * 64 * 4 = 4096 bytes with one value, so a cut shows the same picture
        // wherever in the image it falls.
        for (size_t i = 0; i < size_t(16) * 64 * 4; ++i) image.data.Data()[i] = static_cast<char>(200);
        texture = Kelvane::TextureLocation(device->GetTextureManager()->LoadTextureFromImageInfo(
                                               image, Kelvane::TextureMagFilter::Nearest,
                                               Kelvane::TextureMinFilter::Nearest),
                                           false, 1);
        // Projectiles: a shot of 8 x 8 that the client moves itself (a predicted fall).
        ProjectileNS::ProjectileTypeData shot;
        // The AI is registered first because the type stores the index that AddAI returns.
        shot.ai = projectileTypes.AddAI(ProjectileNS::ProjectileAIData());
        shot.texture = texture;
        shot.width = shot.height = 8;
        shot.gfxWidth = shot.gfxHeight = 8;
        shot.frames = 2;
        shot.frameSpeed = 4;
        shot.gravity = true;
        shot.trajectoryPrediction = true;
        shotType = projectileTypes.AddType(shot);
        // Effects: a lit spark that fades and slows over a life longer than a run.
        EffectType spark;
        spark.textureData = texture;
        spark.width = spark.height = 6;
        spark.gfxWidth = spark.gfxHeight = 8;
        spark.frameStyles = 1;
        spark.frames = 2;
        spark.frameSpeed = 4;
        spark.disappearTime = 100000;
        spark.fadeAlpha = true;
        spark.slowSpeed = true;
        spark.isLighting = true;
        const uint8_t glow[4] = {12, 20, 10, 4};
        std::copy(glow, glow + 4, spark.lightColor);
        sparkType = effectTypes.AddType(spark);
        // Weather: rain, snow and ash flames in turn.
        const WeatherElementAI ais[] = {&WeatherElementNS::AIClient::Rain_AI, &WeatherElementNS::AIClient::Snow_AI,
                                        &WeatherElementNS::AIClient::Flame_AI};
        // Kinds count from 1 and the array from 0, so kind 3 takes ais[2], the flame. Remake
        // creates the same three kinds with 1 + i % 3; a new kind needs both places changed.
        for (int32_t kind = 1; kind <= 3; ++kind) {
            weatherTypes.Record(kind).texture = texture;
            weatherTypes.Record(kind).ai = ais[kind - 1];
        }
        // The view covers tiles 256 to 335 across and 256 to 300 down, at 16 pixels a tile, so
        // this one chunk holds the blocks under all the movers. No tile is written to it.
        chunks.AddChunk(0, 0);
        links.chunks = &chunks;
        // The links must carry the chunks before they are handed over here, and the client must
        // exist before the renderer that takes its raw pointer.
        projectiles.reset(new ProjectileNS::ProjectileClient(links, &projectileTypes));
        projectileRenderer.reset(new ProjectileNS::Renderer(projectiles.get()));
        // Effects and weather feed the same light map, so the light step works on the lights of
        // both.
        effects.SetLightSink([this](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
            lights.Add(x, y, a, r, g, b);
        });
        weatherAI.Init(
            &effects, [this](int32_t x, int32_t y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) { lights.Add(x, y, a, r, g, b); },
            nullptr, &chunks);
        const EntityNS::RenderView view{MOVERS_VIEW_X, MOVERS_VIEW_Y, int32_t(MOVERS_VIEW_WIDTH), int32_t(MOVERS_VIEW_HEIGHT)};
        weatherAI.SetView(WeatherElementNS::ElementView{MOVERS_VIEW_X, MOVERS_VIEW_Y, MOVERS_VIEW_WIDTH, MOVERS_VIEW_HEIGHT});
        weatherRenderer.SetView(view);
        projectileRenderer->SetView(view);
        effects.SetView(EffectNS::View{MOVERS_VIEW_X, MOVERS_VIEW_Y, MOVERS_VIEW_WIDTH, MOVERS_VIEW_HEIGHT});
        // The light map counts in tiles where the other views use pixels: 4096 / 16 = 256 for the
        // corner, 80 by 45 for the size.
        lights.SetView(int32_t(MOVERS_VIEW_X / 16), int32_t(MOVERS_VIEW_Y / 16), int32_t(MOVERS_VIEW_WIDTH / 16),
                       int32_t(MOVERS_VIEW_HEIGHT / 16));
        // Comes last, since it creates movers from the registered types and runs the weather AI
        // with the view set above.
        Remake();
    }
    static MoversWorld& Get()
    {
        static MoversWorld world;
        return world;
    }
    // Everything where it starts, and the plain records alike.
    void Remake()
    {
        // Reseeding gives the behaviours that draw on the game's random numbers the same sequence
        // after every remake, so runs stay comparable.
        SeedGameRandom(7);
        projectiles->Clear();
        effects.Clear();
        elements.Clear();
        plain.clear();
        const auto record = [this](double x, double y, double spx, double spy, const Kelvane::TextureLocation& t,
                                   const Kelvane::SpriteExData& ex) {
            MoverRecord r;
            r.x = x, r.y = y, r.spx = spx, r.spy = spy, r.texture = t, r.ex = ex;
            r.cut = Kelvane::Rect<int, unsigned int>(0, 0, 8, 8);
            plain.push_back(r);
        };
        for (int i = 0; i < PROJECTILES; ++i) {
            // The grid keeps every shot in view: the last, i = 1999, is in column 49 and row 39,
            // at 1196, 488 from the view's corner.
            const double x = MOVERS_VIEW_X + 20 + (i % 50) * 24.0, y = MOVERS_VIEW_Y + 20 + (i / 50) * 12.0;
            projectiles->Create(true, shotType, BaseAttack{}, true, true, 0, x, y, 1.5, -1.0);
            record(x, y, 1.5, -1.0, texture, Kelvane::SpriteExData());
        }
        for (int i = 0; i < EFFECTS; ++i) {
            // The last spark, i = 4999, lands at 1247.5, 696 from the corner, still inside 1280 x
            // 720.
            const double x = MOVERS_VIEW_X + 10 + (i % 100) * 12.5, y = MOVERS_VIEW_Y + 10 + (i / 100) * 14.0;
            effects.CreateInView(sparkType, 0xFFFFFFFFu, x, y, 0.3, -0.2, 0.05, 1, 1);
            record(x, y, 0.3, -0.2, texture, Kelvane::SpriteExData());
        }
        // Done here once for the whole batch, outside the timing; Ours calls only Tick on the
        // effects.
        effects.Prepare();
        for (int i = 0; i < ELEMENTS; ++i) {
            const int32_t kind = 1 + i % 3;
            const double x = MOVERS_VIEW_X + (i % 50) * 25.0, y = MOVERS_VIEW_Y + (i / 50) * 16.0;
            const bool rain = kind == WeatherElementNS::KIND_RAIN;
            WeatherElementNS::Entity* e = elements.Create(kind, rain ? 2 : 8, rain ? 30 : 8, i % 3, x, y,
                                                          rain ? 0.5 : 0.0, rain ? 16.0 : 0.0);
            // Snow and ash are created with no speed. One AI pass before the copy lets the record
            // take the speed, cut, colour and sprite data that the behaviour has set.
            weatherAI.UpdateEntity(*e);
            record(x, y, e->spx, e->spy, texture, e->spriteEx.ToData());
            // The same picture: each kind's own cut.
            plain.back().cut = Kelvane::Rect<int, unsigned int>(e->cut.x, e->cut.y, e->cut.width, e->cut.height);
            plain.back().colour = e->color.ToPacked();
        }
    }
    void Sync() { benchmark::DoNotOptimize(device->ReadPixels(0, 0, 1, 1)); }

    void Ours()
    {
        // Lights added by the ticks below wait for this call in the next frame. Remake leaves the
        // light map alone, so they are still there after it.
        lights.Update();
        projectiles->Tick();
        effects.Tick();
        elements.Prepare();
        weatherAI.UpdateAll();
        elements.Update();
        projectileRenderer->DrawAll(0, Kelvane::Sprite::ByTexture);
        // DrawFront takes no arguments and relies on what this call was given, so the pair must
        // stay in this order, with the weather drawn between the two layers.
        effectLayers.DrawBack(effects, MOVERS_VIEW_X, MOVERS_VIEW_Y, MOVERS_VIEW_WIDTH, MOVERS_VIEW_HEIGHT);
        weatherRenderer.DrawElements();
        effectLayers.DrawFront();
        Sync();
    }
    void Plain()
    {
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin(Kelvane::Sprite::ByTexture);
        for (MoverRecord& p : plain) {
            p.x += p.spx;
            p.y += p.spy;
            // Positions are floored to whole pixels after the move: the first shot goes from 4116
            // to 4117.5, which is 21.5 from the view's edge and is drawn at 21.
            SpriteRender::DrawEx(p.texture, p.cut, static_cast<float>(std::floor(p.x - MOVERS_VIEW_X)),
                                 static_cast<float>(std::floor(p.y - MOVERS_VIEW_Y)), p.ex, p.colour);
        }
        sprite.End();
        Sync();
    }

    Kelvane::EventQueue queue;
    Kelvane::GraphicsDevice* device = nullptr;
    Kelvane::TextureLocation texture;
    ProjectileRegistry projectileTypes;
    int32_t shotType = 0;
    EffectRegistry effectTypes;
    int32_t sparkType = 0;
    WeatherElementRegistry weatherTypes;
    WorldNS::ChunkManager chunks;
    ProjectileNS::ClientLinks links;
    std::unique_ptr<ProjectileNS::ProjectileClient> projectiles;
    std::unique_ptr<ProjectileNS::Renderer> projectileRenderer;
    EffectNS::Effect effects{nullptr, &effectTypes};
    WeatherElementNS::WeatherElementClient elements{nullptr, &weatherTypes};
    WeatherElementNS::AIClient weatherAI{elements};
    WeatherElementNS::Renderer weatherRenderer{&elements};
    DynamicLightMap lights;
    EffectRender::LayeredDraw effectLayers;
    std::vector<MoverRecord> plain;
};

void BM_ClientMoversFrame(benchmark::State& state)
{
    MoversWorld& world = MoversWorld::Get();
    for (auto _ : state) {
        world.Ours();
        state.PauseTiming();
        world.Remake();
        state.ResumeTiming();
    }
    // Read after the last Remake, so it tells how many sparks were placed, not how many outlived a
    // frame. A value below 5000 means some were not created.
    state.counters["effects"] = world.effects.Count();
}

void BM_ClientMoversPlainSprites(benchmark::State& state)
{
    MoversWorld& world = MoversWorld::Get();
    for (auto _ : state) world.Plain();
}

void BM_ClientMoversRatio(benchmark::State& state)
{
    MoversWorld& world = MoversWorld::Get();
    // The counter names follow the order of the callbacks; the last callback puts both sides back
    // to the same start.
    KvBench::InTurn(
        state, {"movers_med_us", "batcher_med_us"}, [&] { world.Ours(); }, [&] { world.Plain(); },
        [&] { world.Remake(); });
}

// Where a frame of ours goes: each stage's median (update of each kind, the light step, the draws
// with the read-back).
void BM_ClientMoversStages(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    MoversWorld& world = MoversWorld::Get();
    const char* names[] = {"light_us", "projectiles_us", "effects_us", "weather_us", "draw_us"};
    std::vector<double> times[5];
    for (auto _ : state) {
        auto t = Clock::now();
        // Each lap runs from the previous one, so lap(3) covers Prepare, UpdateAll and Update
        // together. The time is taken before the push_back, whose small cost therefore falls into
        // the next stage.
        auto lap = [&](int i) {
            const auto now = Clock::now();
            times[i].push_back(std::chrono::duration<double, std::micro>(now - t).count());
            t = now;
        };
        // These calls mirror Ours step by step; a change to the frame there has to be made here
        // too, or the stages no longer describe it.
        world.lights.Update();
        lap(0);
        world.projectiles->Tick();
        lap(1);
        world.effects.Tick();
        lap(2);
        world.elements.Prepare();
        world.weatherAI.UpdateAll();
        world.elements.Update();
        lap(3);
        world.projectileRenderer->DrawAll(0, Kelvane::Sprite::ByTexture);
        world.effectLayers.DrawBack(world.effects, MOVERS_VIEW_X, MOVERS_VIEW_Y, MOVERS_VIEW_WIDTH, MOVERS_VIEW_HEIGHT);
        world.weatherRenderer.DrawElements();
        world.effectLayers.DrawFront();
        world.Sync();
        lap(4);
        state.PauseTiming();
        world.Remake();
        state.ResumeTiming();
    }
    // The index ties a name to its lap number, so names, times and the lap calls must keep one
    // order.
    for (int i = 0; i < 5; ++i) state.counters[names[i]] = KvBench::Median(times[i]);
}

BENCHMARK(BM_ClientMoversStages)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientMoversFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientMoversPlainSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientMoversRatio)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
