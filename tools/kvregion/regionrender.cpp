/*
 * Loads the part of a world that a rectangle needs and paints it tile by tile into one picture,
 * which is saved as a PNG. Run starts the game and hands over to Draw, which sets up the window
 * and graphics device and loads the content. ChunkSource then fills a chunk manager from world
 * files or the generator, and RegionPainter reads those chunks through the block renderer and the
 * lighting. The order matters: content comes before chunks, and the source must be opened before
 * the painter is built, because opening sets the global noise seed that the painter copies.
 */
#include "regionrender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/loadingprogress.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/rendertarget.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "integrate/kvintegratedenv.h"
#include "loader/gamedata.h"
#include "render/blocklightcells.h"
#include "render/blockrenderer.h"
#include "render/dynamiclights.h"
#include "render/lighting.h"
#include "render/sky.h"
#include "scripting/worldgenscripts.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkjobs.h"
#include "world/chunkmanager.h"
#include "world/encodedfile.h"
#include "world/liquidregistry.h"
#include "world/worlddata.h"
#include "worldgen/noise.h"

using namespace Kelvane;

namespace RegionTool {

namespace {

// Units around a tile that the renderer and the lighting read: the renderer's 33 and the
// lighting's widened view with its own margin.
constexpr int32_t RENDER_MARGIN = 8;
constexpr int32_t LIGHT_MARGIN = 32;
// The sum is 8 + 33 + 32 + 32 + 1 = 106 units on each side. Raising either margin above widens the
// loaded area with it; a pass that reads further than this would meet chunks that were not loaded.
constexpr int32_t READ_MARGIN = RENDER_MARGIN + 33 + LIGHT_MARGIN + 32 + 1;

void Fail(const std::string& text) { std::fprintf(stderr, "kvregion: %s\n", text.c_str()); }

// The chunks of the region: read from the world's files where it has them (without changing
// them), generated from the seed elsewhere.
class ChunkSource {
public:
    // Both references are kept, not copied, so the options and the chunk manager must outlive the
    // source.
    ChunkSource(const Options& options, WorldNS::ChunkManager& chunks) : m_options(options), m_chunks(chunks) {}
    ~ChunkSource()
    {
        // The stop call pairs with the ThreadStarted call in LoadChunk. A region read wholly from
        // files never starts the generator, so there is nothing to stop.
        if (m_generator && m_generatorStarted) m_generator->ThreadStopping();
    }

    // Settles the seed, sets up the chunk files if a world was named, and makes the generator. It
    // must succeed before Load, since LoadChunk uses the generator without checking it.
    bool Open()
    {
        int32_t seed = m_options.seed;
        if (!m_options.world.empty()) {
            // A path names a world folder anywhere; a plain name one of the data folder's worlds.
            std::string folder = m_options.world;
            if (folder.find('/') == std::string::npos) {
                if (!WorldNS::Data::IsValidWorldName(folder)) {
                    Fail("\"" + folder + "\" is not a world name");
                    return false;
                }
                folder = WorldNS::Data::WorldFolder(folder).Str();
            }
            Json base;
            std::string text;
            const IString basePath(folder + "/base.dat");
            // Either file is enough to go on, so a world whose base.dat is missing but whose
            // backup is present is still tried.
            if (File::IsPathExist(basePath) || File::IsPathExist(IString(folder + "/base.dat.bak"))) {
                try {
                    // The check does two jobs: it accepts only text that parses to an object with
                    // no diagnostics, and it leaves the parsed value in base for use below.
                    text = WorldNS::ReadEncodedTextWithBackup(basePath, [&base](const std::string& t) {
                        std::vector<std::string> diagnostics;
                        base = Json::Load(t, &diagnostics);
                        return base.IsObject() && diagnostics.empty();
                    });
                } catch (...) {
                    // Neither the file nor its backup could be read.
                    text.clear();
                }
            }
            // Empty text covers both a missing file and a failed read. It is tested as well as
            // base, because base can still hold the value of a text the check refused.
            if (text.empty() || !base.IsObject()) {
                Fail("no world \"" + m_options.world + "\" (no readable base.dat in " + folder + ")");
                return false;
            }
            WorldNS::Data data;
            data.ApplyJson(base);
            seed = data.worldSeed;
            m_files.reset(new WorldNS::ChunkFiles(
                WorldNS::ChunkFiles::InFolder(folder + "/chunks", WorldNS::ChunkFileRegistries::Game())));
        }
        // The world's seed, as the server sets it when it hosts the world: the generation and the
        // drawing's block variants read it (the game data's load seeds it from the clock).
        GetGlobalNoise().SetSeed(seed);
        m_generator = MakeScriptedWorldGenerator(seed);
        return true;
    }

    // Every chunk that units x0..x1, y0..y1 (inclusive) lie in.
    bool Load(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        // The shift rounds down for negative units too: unit -1 lies in chunk -1, where a division
        // would give chunk 0 and miss the column left of the origin. Both ends are inclusive.
        for (int64_t cx = x0 >> WorldNS::CHUNK_SHIFT; cx <= (x1 >> WorldNS::CHUNK_SHIFT); ++cx)
            for (int64_t cy = y0 >> WorldNS::CHUNK_SHIFT; cy <= (y1 >> WorldNS::CHUNK_SHIFT); ++cy)
                if (!LoadChunk(static_cast<int32_t>(cx), static_cast<int32_t>(cy))) return false;
        return true;
    }

private:
    bool LoadChunk(int32_t cx, int32_t cy)
    {
        if (m_chunks.GetChunk(cx, cy)) return true;
        // Tested before anything is read or generated, so a rectangle near the coordinate limits
        // ends with a message, even when only its margin crosses them.
        if (!WorldNS::ChunkManager::HoldsUnits(cx, cy)) {
            Fail("the region reaches past the world's coordinates");
            return false;
        }
        // Files and generator both fill this separate buffer; the chunk joins the manager only
        // once its units are ready to copy.
        auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, cx, cy);
        bool read = false;
        if (m_files && m_files->HasFile(cx, cy)) {
            const IString path = m_files->ChunkPath(cx, cy);
            std::string bytes;
            if (File::ReadQuietly(path, bytes)) {
                std::string problem;
                read = m_files->ReadFileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *buffer, problem);
                if (!read) Fail("chunk " + std::to_string(cx) + "," + std::to_string(cy) + " is damaged (" + problem +
                                "); drawn as the world would generate it");
            }
        }
        if (!read) {
            // Started at the first chunk that needs generating, and once only; the flag also tells
            // the destructor whether a stop is due.
            if (!m_generatorStarted) {
                m_generator->ThreadStarted();
                m_generatorStarted = true;
            }
            m_generator->Generate(*buffer);
        }
        WorldNS::Chunk* chunk = m_chunks.AddChunk(cx, cy);
        if (!chunk) return false;
        chunk->CopyUnitsFrom(*buffer);
        return true;
    }

    const Options& m_options;
    WorldNS::ChunkManager& m_chunks;
    std::unique_ptr<WorldNS::ChunkFiles> m_files;
    std::shared_ptr<WorldNS::ChunkGenerator> m_generator;
    bool m_generatorStarted = false;
};

// Every texture the content registered, loaded now (they would otherwise load on first draw).
void LoadEveryTexture(GraphicsDevice& device)
{
    TextureManager& textures = *device.GetTextureManager();
    // Textures are loaded here ahead of their first use, so collection is turned off before the
    // loop.
    textures.SetGCEnabled(false);
    const int slots = textures.SlotCount();
    for (int id = 1; id <= slots; ++id) {
        const std::shared_ptr<Texture> texture = textures.TryGet(static_cast<unsigned int>(id));
        // Slots may be empty, hence the null test. Only textures that are not loaded yet and can
        // be loaded again are woken; the rest are left alone.
        if (texture && texture->GetLoadingState() == LoadingState::Disabled && texture->CanReload()) texture->Awake(true);
    }
}

bool LoadContent()
{
    LoadingProgress progress;
    GameData data(progress);
    g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);
    data.Start();
    // The result is only asked for after the join, when loading has finished.
    data.Join();
    g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(false);
    if (!data.Succeeded()) {
        Fail("the game's content did not load: " + progress.FailureText());
        return false;
    }
    LoadEveryTexture(*g_pGraphicsDevice);
    return true;
}

// Members are built in the order they are declared, and that order is needed: m_cells takes
// m_renderer, and m_lighting takes m_lights. The content tables must be loaded and the noise seed
// set before construction, as Content() reads them then.
class RegionPainter {
public:
    RegionPainter(const Options& options, WorldNS::ChunkManager& chunks)
        : m_options(options),
          m_renderer(chunks, Content()),
          m_cells(m_renderer, true),
          m_lighting(m_lights, g_blockDataTable, g_liquidRegistry),
          m_sky(false)
    {
        m_environment = BgpNS::MenuSkyEnvironment(DayTimeOfHour(options.hour));
    }

    // The whole picture, rows from the top.
    bool Paint(ImageInfo& picture)
    {
        const int32_t width = m_options.width * 16, height = m_options.height * 16;
        picture = ImageInfo(static_cast<unsigned>(width), static_cast<unsigned>(height), 4);
        const int32_t tile = m_options.tile;
        GraphicsDevice& device = *g_pGraphicsDevice;
        // The target holds a full tile; smaller tiles at the right and bottom edges use only its
        // top left part.
        const unsigned targetSide = static_cast<unsigned>(tile * 16);
        const unsigned id = device.GetRenderTargetManager()->LoadRenderTarget(
            targetSide, targetSide, false, 0, DepthFormat::Depth24Stencil8, 0, RenderTargetUsage::DiscardContents);
        std::shared_ptr<RenderTarget> target = device.GetRenderTargetManager()->Get(id);
        // The sky over the whole region, as one view.
        BgpNS::SkyCamera camera;
        // Doubles, because a pixel position can pass 32 bits: x = 2^30 units is 2^34 pixels.
        camera.x = double(m_options.x) * 16;
        camera.y = double(m_options.y) * 16;
        camera.width = width;
        camera.height = height;
        m_sky.Update(m_environment, camera);
        for (int32_t ty = 0; ty < m_options.height; ty += tile)
            for (int32_t tx = 0; tx < m_options.width; tx += tile) {
                // The last column and row take what is left: a width of 300 with tiles of 128
                // gives 128, 128 and 44.
                const int32_t tw = std::min(tile, m_options.width - tx), th = std::min(tile, m_options.height - ty);
                target->Bind();
                DrawTile(tx, ty, tw, th, width, height);
                const ImageInfo part = device.ReadPixels(0, 0, static_cast<unsigned>(tw * 16), static_cast<unsigned>(th * 16));
                // Undoes the PushResolution made in DrawTile, so each tile leaves the stack as it
                // found it. The pixels are read before this, while the target is still bound.
                device.GetSprite()->GetSpritePass().PopResolution();
                target->UnBind();
                // A unit is 16 pixels of 4 bytes, so a row of the tile is tw * 64 bytes. In a
                // region 10 units wide with tiles of 8, the second tile has tx = 8 and tw = 2: its
                // row r copies 128 bytes to pixel r * 160 + 128 of the picture.
                for (int32_t row = 0; row < th * 16; ++row)
                    std::copy_n(part.data.Data() + size_t(row) * size_t(tw) * 64, size_t(tw) * 64,
                                picture.data.Data() + (size_t(ty * 16 + row) * size_t(width) + size_t(tx) * 16) * 4);
            }
        device.GetRenderTargetManager()->UnloadByID(id);
        return true;
    }

private:
    static RenderNS::BlockContent Content()
    {
        RenderNS::BlockContent content;
        content.blocks = g_blockDataTable;
        content.liquids = g_liquidRegistry;
        content.noiseSeed = GetGlobalNoise().Seed();
        return content;
    }

    // One tile drawn in the region's coordinates: the viewport shows the tile's part of a canvas
    // as large as the region, so every pass lays out exactly what the whole region would show.
    void DrawTile(int32_t tx, int32_t ty, int32_t tw, int32_t th, int32_t regionWidth, int32_t regionHeight)
    {
        GraphicsDevice& device = *g_pGraphicsDevice;
        device.GetSprite()->GetSpritePass().PushResolution(
            Size<unsigned int>(static_cast<unsigned>(regionWidth), static_cast<unsigned>(regionHeight)));
        // The negative origin slides the region's canvas so that the tile's corner lands at the
        // target's corner: tx = 128 puts the canvas at -2048 pixels.
        device.SetViewport(Viewport(-tx * 16, -ty * 16, static_cast<unsigned>(regionWidth), static_cast<unsigned>(regionHeight)));
        device.Clear(Color(0, 0, 0, 255));
        m_sky.Draw();

        const double cameraX = double(m_options.x) * 16, cameraY = double(m_options.y) * 16;
        // The renderer sees the tile and 8 units around it: cells beside the tile reach into it
        // with their outlines, liquid spills and furniture, as they do in the whole region.
        RenderNS::BlockView view;
        // For a region at x = 100, the first tile of 128 units gives a view that starts at 92 and
        // is 144 wide.
        view.x = m_options.x + tx - RENDER_MARGIN;
        view.y = m_options.y + ty - RENDER_MARGIN;
        view.width = tw + 2 * RENDER_MARGIN;
        view.height = th + 2 * RENDER_MARGIN;
        m_renderer.Reset();
        m_renderer.Update(view);
        // The depth buffer is off, so the order of this list decides what covers what: walls go
        // first and fronts last.
        for (RenderNS::BlockPass pass :
             {RenderNS::BlockPass::WALLS, RenderNS::BlockPass::BACK_SHADOWS, RenderNS::BlockPass::FURNITURE,
              RenderNS::BlockPass::BACKGROUND_FRONTS, RenderNS::BlockPass::LIQUIDS, RenderNS::BlockPass::FRONTS})
            m_renderer.Draw(pass, cameraX, cameraY);
        m_renderer.EndFrame();

        LightingNS::LightView light;
        light.viewX = m_options.x + tx - LIGHT_MARGIN;
        light.viewY = m_options.y + ty - LIGHT_MARGIN;
        light.width = tw + 2 * LIGHT_MARGIN;
        light.height = th + 2 * LIGHT_MARGIN;
        light.pixelX = double(light.viewX) * 16;
        light.pixelY = double(light.viewY) * 16;
        // The light is drawn last, over the finished blocks. Its job needs the input built here
        // and must have run before Draw; if no input is built, the tile keeps its unlit picture.
        if (m_lighting.BuildInput(light, m_cells, m_environment.light)) {
            m_lighting.RunJobHere();
            m_lighting.Draw(cameraX, cameraY);
        }
    }

    const Options& m_options;
    RenderNS::BlockRenderer m_renderer;
    RenderNS::BlockLightCells m_cells;
    DynamicLightMap m_lights;
    LightingNS::Renderer m_lighting;
    BgpNS::Sky m_sky;
    BgpNS::SkyEnvironment m_environment;
};

int Draw(const Options& options)
{
    EventQueue queue;
    g_gameWindow.InitWindow(&queue, "kvregion", 64, 64, false, Size<unsigned int>(64, 64), 64);
    auto device = std::make_unique<GraphicsDevice>();
    // Set before the device starts, since LoadContent and RegionPainter reach the device through
    // this global.
    g_pGraphicsDevice = device.get();
    // Failure is the default; only a PNG that was really saved turns it to 0.
    int rc = 1;
    try {
        device->Start();
        device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
        device->GetDepthStencilState()->SetDepthBufferEnabled(false);
        if (LoadContent()) {
            // Declared before the source, which refers to it, so it is destroyed after it. Both
            // are gone before the game data is released below.
            WorldNS::ChunkManager chunks;
            ChunkSource source(options, chunks);
            // With --rect 0 0 100 50 this loads units -106 to 206 across and -106 to 156 down.
            if (source.Open() &&
                source.Load(int64_t(options.x) - READ_MARGIN, int64_t(options.y) - READ_MARGIN,
                            int64_t(options.x) + options.width + READ_MARGIN, int64_t(options.y) + options.height + READ_MARGIN)) {
                ImageInfo picture;
                {
                    RegionPainter painter(options, chunks);
                    painter.Paint(picture);
                }
                Bytes png;
                Image::SaveAsPNGToMemory(picture, png);
                // Through a temporary file beside the target, renamed over it.
                if (File::Save(IString(options.out), png)) {
                    std::printf("wrote %s (%u x %u)\n", options.out.c_str(), picture.width, picture.height);
                    rc = 0;
                } else {
                    Fail("cannot write " + options.out);
                }
            }
        }
    } catch (const std::exception& e) {
        Fail(e.what());
        rc = 1;
    } catch (...) {
        Fail("an unknown error");
        rc = 1;
    }
    // Reached after success and caught errors alike. The game data is released while the device
    // still exists, and the global is cleared last.
    ReleaseGameData();
    device->OnEnd();
    device.reset();
    g_pGraphicsDevice = nullptr;
    return rc;
}

} // namespace

// Turns a clock hour into seconds counted from 6 o'clock: 6 gives 0, 12 gives 21600, and both 0
// and 24 give 64800. Adding 24 keeps hours before 6 positive. The final remainder catches rounding
// up to a full day: 5.9999 rounds to 86400 and becomes 0.
int32_t DayTimeOfHour(double hour)
{
    const double shifted = std::fmod(hour - 6.0 + 24.0, 24.0);
    return static_cast<int32_t>(std::lround(shifted * 3600.0)) % 86400;
}

int Run(const Options& options)
{
    // The game's product name: its per-user data folder holds the worlds.
    Game::Start("Grovanthel", "Grovanthel Developers", true);
    IntegratedEnv::SetCurrentClientThread();
    const int rc = Draw(options);
    Game::Exit();
    return rc;
}

} // namespace RegionTool
