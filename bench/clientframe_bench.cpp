// The client's in-game frame against the same picture drawn plainly, in one process on the same
// context (Mesa's llvmpipe under Xvfb: run as
// `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_clientframe`).
//
// A 1080 x 540 view over a world of terrain (walls, three kinds of tiles with their borders,
// water, sky above the surface line), lit (the light map of a finished lighting job drawn over
// every frame, on both sides):
// - Frame_Still: the client world's frame with the camera still: the block renderer's tick (no
//   cell rebuilt, the cached layouts replayed), its passes into the world's render target and the
//   scaled copy to the window.
// - Frame_SameQuadsThroughSpriteBatcher: the peer: the very quads that frame drew, recorded once,
//   sent straight through the sprite batcher into the same render target and copied the same way.
//   The ratio Still / peer is what the renderer adds to the batcher; the goal is at most 1.5.
// - Frame_Rebatch: the camera crosses an 8-unit boundary each frame: the tile passes are laid out
//   again (no cell rebuilt but the uncovered strip).
// - Frame_FullRebuild: every record of the view rebuilt, then laid out and drawn.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kvbenchgraphics.h"
#include "kvprivatedatafolder.h"
#include "blocks/blockdatatable.h"
#include "client/clientworld.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/rendertarget.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "render/blockdrawer.h"
#include "render/blocklightcells.h"
#include "render/blockrenderer.h"
#include "render/lighting.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using namespace Kelvane;

namespace {

constexpr unsigned kWidth = 1080;
constexpr unsigned kHeight = 540;
constexpr int kSurface = 330; // the surface row; the view shows sky above it and ground below
constexpr double kCameraX = 512.0 * 16;
constexpr double kCameraY = kSurface * 16.0;

ImageInfo Noise16(unsigned char r, unsigned char g, unsigned char b, unsigned w = 16, unsigned h = 16)
{
    ImageInfo image(w, h, 4);
    for (unsigned i = 0; i < w * h; ++i) {
        const unsigned char shade = static_cast<unsigned char>((i * 37) % 23);
        image.data[int(i * 4)] = static_cast<char>(r - shade / 2);
        image.data[int(i * 4 + 1)] = static_cast<char>(g - shade / 2);
        image.data[int(i * 4 + 2)] = static_cast<char>(b - shade / 2);
        image.data[int(i * 4 + 3)] = static_cast<char>(255);
    }
    return image;
}

// Records what the passes draw, in order, and sends it on to the batcher as the game does.
class RecordingOut : public RenderNS::SpriteOut {
public:
    struct Quad {
        TextureLocation location;
        RenderNS::SourceRect source;
        float x, y;
        uint32_t colour;
    };
    void Draw(const TextureLocation& l, const RenderNS::SourceRect& s, float x, float y, uint32_t colour) override
    {
        if (recording) quads.push_back({l, s, x, y, colour});
        SpriteOut::Draw(l, s, x, y, colour);
    }
    void DrawEx(const TextureLocation& l, const RenderNS::SourceRect& s, float x, float y, const SpriteExData& ex,
                uint32_t colour) override
    {
        if (recording) quads.push_back({l, s, x, y, colour});
        SpriteOut::DrawEx(l, s, x, y, ex, colour);
    }
    void Replay(const DrawCommandList& list, double cameraX, double cameraY) override
    {
        if (recording) {
            const float dx = static_cast<float>(list.cameraX - cameraX), dy = static_cast<float>(list.cameraY - cameraY);
            for (const SpriteInfo& c : list.Commands())
                quads.push_back({c.location, c.source, std::floor(c.x + dx), std::floor(c.y + dy), c.colour});
        }
        SpriteOut::Replay(list, cameraX, cameraY);
    }
    void Quads(const std::vector<VertexPositionColor>& vertices) override
    {
        if (recording) shade = vertices;
        SpriteOut::Quads(vertices);
    }
    bool recording = false;
    std::vector<Quad> quads;
    std::vector<VertexPositionColor> shade;
};

struct World {
    World()
    {
        BenchGraphics::ServeSources();
        device = BenchGraphics::OpenWindowAndDevice(queue, "client frame bench", kWidth, kHeight);
        const auto upload = [&](const ImageInfo& image) {
            return TextureLocation(device->GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest,
                                                                                         TextureMinFilter::Nearest),
                                   false, 1);
        };
        // Tiles with a texture of 16 x 16 cells (the border pieces read beyond the first), a wall.
        table.blocks.resize(1);
        const struct {
            unsigned char r, g, b;
            int group;
        } tiles[] = {{134, 96, 67, 1}, {120, 120, 120, 2}, {90, 160, 60, 3}};
        for (const auto& t : tiles) {
            BlockData b;
            b.type = BlockNS::TILE;
            b.group = t.group;
            b.renderMode = BlockNS::RENDER_BLOCK;
            b.collision = BlockNS::SOLID;
            b.textureData = upload(Noise16(t.r, t.g, t.b, 288, 270));
            table.blocks.push_back(b);
        }
        BlockData wall;
        wall.group = 9;
        wall.renderMode = BlockNS::RENDER_BLOCK;
        wall.textureData = upload(Noise16(90, 70, 50, 288, 270));
        table.blocks.push_back(wall);
        LiquidData water;
        water.textureData = upload(Noise16(40, 80, 220));
        water.borderTextureData = water.textureData;
        water.texWidth = water.texHeight = 16;
        water.color = 0xC0FFFFFFu;
        liquids.SetRecord(1, water);
        g_blockDataTable = &table;
        g_liquidRegistry = &liquids;

        world = std::make_unique<ClientWorld>(kWidth, kHeight, ClientWorld::Application());
        WorldNS::ChunkManager& chunks = world->Chunks();
        chunks.AddChunk(0, 0);
        // Ground from the surface down: soil, then stone with veins of moss, walls behind, ponds.
        for (int x = 400; x < 640; ++x)
            for (int y = kSurface + (x % 7 == 0 ? 1 : 0); y < 420; ++y) {
                WorldNS::Unit& u = *chunks.GetUnit(x, y);
                const int depth = y - kSurface;
                if (depth > 2) u.WriteWall(4);
                if ((x / 9 + y / 5) % 11 == 0 && depth > 4) {
                    u.SetLiquidBits(1, 63);
                    continue;
                }
                if ((x + y) % 13 == 0 && depth > 6) continue; // caves
                u.WriteTileFront(depth < 6 ? 1 : ((x * 7 + y * 3) % 17 == 0 ? 3 : 2), 0);
            }
        world->Camera().JumpTo(kCameraX, kCameraY);
        Tick();
        // The lighting worker runs as in game; the frame draws the light map of a finished job
        // (noon's light, the sky above the surface line).
        world->EnterGame();
        Tick();
        lightCells = std::make_unique<RenderNS::BlockLightCells>(world->BlockRenderer());
        LightingNS::LightView view;
        const ClientCamera& c = world->Camera();
        view.viewX = c.tileX;
        view.viewY = c.tileY;
        view.width = c.viewTilesX;
        view.height = c.viewTilesY;
        view.pixelX = c.viewLeft;
        view.pixelY = c.viewTop;
        world->Lighting().BuildInput(view, *lightCells, 1.0);
        while (world->Lighting().State() != LightingNS::DONE) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The frame's quads, recorded once for the peer.
        world->BlockRenderer().Drawer().SetOutput(&out);
        out.recording = true;
        world->Render(*device, kWidth, kHeight);
        out.recording = false;
        glFinish();
        const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(
            world->Camera().width, world->Camera().height, false, 0, DepthFormat::Depth24Stencil8, 0,
            RenderTargetUsage::DiscardContents);
        peerTarget = device->GetRenderTargetManager()->Get(id);
    }
    static World& Get()
    {
        static World w;
        return w;
    }
    void Tick()
    {
        RenderNS::BlockView view;
        const ClientCamera& c = world->Camera();
        view.x = c.tileX;
        view.y = c.tileY;
        view.width = c.viewTilesX;
        view.height = c.viewTilesY;
        world->BlockRenderer().ClearCellsRebuilt();
        world->BlockRenderer().Update(view);
    }
    void Frame()
    {
        Tick();
        world->Render(*device, kWidth, kHeight);
        glFinish();
    }
    // The peer: the recorded quads through the batcher into a target of the view's size, the same
    // back-shadow quads, the same copy.
    void PeerFrame()
    {
        device->Clear(Color(0, 0, 0, 255));
        peerTarget->Bind();
        device->Clear(Color(0, 0, 0, 255));
        Sprite& sprite = *device->GetSprite();
        sprite.Begin(Sprite::Unsorted);
        for (const RecordingOut::Quad& q : out.quads)
            sprite.Draw(q.location, Vector2T<float>(q.x, q.y), q.source, Color::FromPacked(q.colour), 0.0f);
        sprite.End();
        if (!out.shade.empty()) out.SpriteOut::Quads(out.shade);
        // The same light map over it.
        world->Lighting().Draw(kCameraX - 540, kCameraY - 270);
        device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
        peerTarget->UnBind();
        device->GetBlendState()->SetBlend(Blend::One, Blend::Zero);
        sprite.Begin(Sprite::Unsorted);
        const float w = static_cast<float>(peerTarget->GetWidth()), h = static_cast<float>(peerTarget->GetHeight());
        sprite.Draw(TextureLocation(peerTarget->GetTextureID(), false, 1), Vector2T<float>(0, 0),
                    Rect<int, unsigned int>(0, 0, peerTarget->GetWidth(), peerTarget->GetHeight()),
                    Color(255, 255, 255, 255), 0.0f, Vector2T<float>(0, 0), Vector2T<float>(kWidth / w, kHeight / h),
                    false, false, 0.0f);
        sprite.End();
        device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
        glFinish();
    }

    EventQueue queue;
    GraphicsDevice* device = nullptr;
    BlockDataTable table;
    LiquidRegistry liquids;
    std::unique_ptr<ClientWorld> world;
    RecordingOut out;
    std::unique_ptr<RenderNS::BlockLightCells> lightCells;
    std::shared_ptr<RenderTarget> peerTarget;
};

void Frame_Still(benchmark::State& state)
{
    World& w = World::Get();
    w.world->Camera().JumpTo(kCameraX, kCameraY);
    for (auto _ : state) w.Frame();
    state.counters["quads"] = static_cast<double>(w.out.quads.size());
}
BENCHMARK(Frame_Still)->Unit(benchmark::kMillisecond)->UseRealTime();

void Frame_SameQuadsThroughSpriteBatcher(benchmark::State& state)
{
    World& w = World::Get();
    for (auto _ : state) w.PeerFrame();
    state.counters["quads"] = static_cast<double>(w.out.quads.size());
}
BENCHMARK(Frame_SameQuadsThroughSpriteBatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

void Frame_Rebatch(benchmark::State& state)
{
    World& w = World::Get();
    double x = kCameraX;
    for (auto _ : state) {
        // Eight units on, then back: every frame a new aligned window.
        x = x == kCameraX ? kCameraX + 128 : kCameraX;
        w.world->Camera().JumpTo(x, kCameraY);
        w.Frame();
    }
    w.world->Camera().JumpTo(kCameraX, kCameraY);
    w.Tick();
}
BENCHMARK(Frame_Rebatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void Frame_FullRebuild(benchmark::State& state)
{
    World& w = World::Get();
    w.world->Camera().JumpTo(kCameraX, kCameraY);
    for (auto _ : state) {
        w.world->BlockRenderer().RequestFullRebuild();
        w.Frame();
    }
}
BENCHMARK(Frame_FullRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
