// The NPCs of a client frame: 500 NPCs in view (400 drawn by the default routine, 100 sheep with
// their wool), every one wounded -- the layer 0 and layer 1 passes of the NPC renderer and its
// health-bar pass -- against the same sprites handed straight to the sprite batcher by a plain
// loop over the same entities (one batch for the bodies, one for the bars).
//
// Both sides end with a one-pixel read-back, so that the GL work of a side is paid inside its own
// timing. The window is small: sprites outside it are clipped alike on both sides, so the ratio
// shows what the renderer adds over the batcher rather than the software rasteriser's fill rate.
// BM_NpcFrameRatio runs the two in turn and reports both medians and the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "kvbenchgraphics.h"
#include "kvinturn.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "render/npcrenderer.h"
#include "render/spriterender.h"

namespace {

constexpr int NPCS = 500;
constexpr int SHEEP_EVERY = 5;
constexpr unsigned WINDOW_WIDTH = 320, WINDOW_HEIGHT = 180;
// The view in world pixels: every NPC lies inside it.
constexpr int32_t VIEW_WIDTH = 1280, VIEW_HEIGHT = 720;
constexpr double VIEW_X = 8192, VIEW_Y = 4096;

Kelvane::ImageInfo SolidImage(unsigned width, unsigned height, uint8_t shade)
{
    Kelvane::ImageInfo image(width, height, 4);
    for (size_t i = 0; i < size_t(width) * height * 4; ++i) image.data.Data()[i] = static_cast<char>(shade);
    return image;
}

struct NpcFrameWorld {
    NpcFrameWorld()
    {
        BenchGraphics::ServeSources();
        device = BenchGraphics::OpenWindowAndDevice(queue, "npc draw bench", WINDOW_WIDTH, WINDOW_HEIGHT);
        const auto upload = [&](const Kelvane::ImageInfo& image) {
            return Kelvane::TextureLocation(device->GetTextureManager()->LoadTextureFromImageInfo(
                                                image, Kelvane::TextureMagFilter::Nearest, Kelvane::TextureMinFilter::Nearest),
                                            false, 1);
        };
        sheet = upload(SolidImage(128, 64, 200));
        bar = upload(SolidImage(32, 8, 255));
        NpcTypeRecord walker;
        walker.width = 20;
        walker.height = 28;
        walker.health = 100;
        walker.gfxWidth = 32;
        walker.gfxHeight = 32;
        walker.gfxOffsetX = -6;
        walker.gfxOffsetY = -4;
        walker.texture = sheet;
        walkerId = registry.AddType(walker, NpcAIRecord());
        NpcAIRecord sheepAI;
        sheepAI.draw = NpcRoutine::SHEEP_DRAW;
        sheepId = registry.AddType(walker, sheepAI);
        for (int i = 0; i < NPCS; ++i) {
            const bool isSheep = i % SHEEP_EVERY == 0;
            NpcNS::Entity& npc =
                npcs.Create(isSheep ? sheepId : walkerId, VIEW_X + (i % 40) * 31.5, VIEW_Y + (i / 40) * 55.25, 0, 0);
            npc.cut = CutRect{(i % 4) * 32, 0, 32, 32};
            npc.spriteEx.flipHorizontal = i % 2 == 0;
            npc.health = 1 + i % 99;
            npc.tag = i % 16;
            if (i % 3 == 0) npc.foreground = 1;
        }
        renderer.SetView(EntityNS::RenderView{VIEW_X, VIEW_Y, VIEW_WIDTH, VIEW_HEIGHT});
        renderer.SetHealthBarTexture(bar, 32, 8);
    }
    static NpcFrameWorld& Get()
    {
        static NpcFrameWorld world;
        return world;
    }
    void Sync() { benchmark::DoNotOptimize(device->ReadPixels(0, 0, 1, 1)); }

    // The renderer's passes of one frame.
    void Ours()
    {
        renderer.DrawAll(0, Kelvane::Sprite::Unsorted);
        renderer.DrawAll(1, Kelvane::Sprite::Unsorted);
        renderer.DrawHealthBars();
        Sync();
    }
    // The same sprites by hand: the bodies and wool of both layers in the entities' order, then
    // the bars.
    void Plain()
    {
        Kelvane::Sprite& sprite = *device->GetSprite();
        const uint32_t* palette = NpcNS::SheepPalette().data();
        for (int layer = 0; layer < 2; ++layer) {
            sprite.Begin(Kelvane::Sprite::Unsorted);
            npcs.ForEachLive([&](NpcNS::Entity& npc) {
                if (npc.foreground != layer) return;
                const float x = static_cast<float>(std::floor(npc.gfxOffsetX + npc.x - VIEW_X));
                const float y = static_cast<float>(std::floor(npc.gfxOffsetY + npc.y - VIEW_Y));
                const Kelvane::Rect<int, unsigned int> cut(npc.cut.x, npc.cut.y, npc.cut.width, npc.cut.height);
                const bool isSheep = npc.id == sheepId;
                SpriteRender::DrawEx(sheet, cut, x, y, npc.spriteEx.ToData(),
                                     isSheep ? NpcNS::WHITE : npc.color.ToPacked());
                if (isSheep && (npc.tag & NpcNS::TAG_SHEARED) == 0) {
                    const Kelvane::Rect<int, unsigned int> wool(npc.cut.x, npc.cut.y + int(npc.cut.height),
                                                                npc.cut.width, npc.cut.height);
                    SpriteRender::DrawEx(sheet, wool, x, y, npc.spriteEx.ToData(), palette[npc.tag & 15]);
                }
            });
            sprite.End();
        }
        sprite.Begin(Kelvane::Sprite::Unsorted);
        npcs.ForEachLive([&](NpcNS::Entity& npc) {
            const double r = double(npc.health) / npc.maxHealth;
            const float x = static_cast<float>(std::floor(npc.x + npc.width / 2 - 16 - VIEW_X));
            const float y = static_cast<float>(std::floor(npc.y + npc.height + 8 - VIEW_Y));
            SpriteRender::Draw(bar, Kelvane::Rect<int, unsigned int>(0, 4, 32, 4), x, y, NpcNS::BAR_FRAME_COLOUR);
            const unsigned filled = static_cast<unsigned>(32 * r);
            if (filled > 0)
                SpriteRender::Draw(bar, Kelvane::Rect<int, unsigned int>(0, 0, filled, 4), x, y,
                                   NpcNS::HealthBarColour(r));
        });
        sprite.End();
        Sync();
    }

    Kelvane::EventQueue queue;
    Kelvane::GraphicsDevice* device = nullptr;
    Kelvane::TextureLocation sheet, bar;
    NpcRegistry registry;
    NpcNS::Npc npcs{false, nullptr, &registry, nullptr};
    NpcNS::Renderer renderer{&npcs};
    int32_t walkerId = 0, sheepId = 0;
};

void BM_NpcFrame(benchmark::State& state)
{
    NpcFrameWorld& world = NpcFrameWorld::Get();
    for (auto _ : state) world.Ours();
}

void BM_PlainSprites(benchmark::State& state)
{
    NpcFrameWorld& world = NpcFrameWorld::Get();
    for (auto _ : state) world.Plain();
}

void BM_NpcFrameRatio(benchmark::State& state)
{
    NpcFrameWorld& world = NpcFrameWorld::Get();
    KvBench::InTurn(
        state, {"renderer_med_us", "batcher_med_us"}, [&] { world.Ours(); }, [&] { world.Plain(); }, [] {});
}

BENCHMARK(BM_NpcFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NpcFrameRatio)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace
