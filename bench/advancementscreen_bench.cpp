// A frame of the advancement screen with 300 advancements -- the dimming, the boxes and the link
// pieces of the cells in view -- against the same quads, computed once
// from the screen's own tree, drawn straight through the sprite batcher with the same dimming, in
// turn on one context (Mesa's llvmpipe under Xvfb: run as
// `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_advancementscreen`). Both end each
// frame with glFinish. The goal is the screen within 1.5x of the direct drawing.
//
// The process runs with the heaps the game has in a world, where the screen is shown: the
// renderer takes and frees its frame's memory again each frame, and under the C library's own
// 128 KiB of freed top it went back to the system and was faulted in again every frame -- in
// proportion to the quads drawn, so more for the screen's cells than for its peer's, and more
// as the machine is loaded.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <vector>

#include "advancements/advancementprogress.h"
#include "advancements/advancementregistry.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "gui/advancementscreen.h"
#include "gui/clientinputstate.h"
#include "gui/guimanager.h"
#include "input/kveventqueue.h"
#include "kvbenchgraphics.h"
#include "kvinturn.h"
#include "kvprivatedatafolder.h"
#include "platform/kvlargeblock.h"
#include "players/playerentity.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"
#include "startup/gamemain.h"
#include "utils/kvassetmanager.h"

using namespace Kelvane;

namespace {

constexpr unsigned kScreenWidth = 1080;
constexpr unsigned kScreenHeight = 540;
constexpr int kAdvancements = 300;

struct ScreenContext {
    ScreenContext()
    {
        // As the game's heaps are from its menu on.
        Platform::KeepHeapSlack(GameMain::RUN_HEAP_SLACK);
        Platform::KeepFreedHeapTop(GameMain::RUN_HEAP_TOP);
        BenchGraphics::ServeSources({{"assets", BenchGraphics::SourceRoot() / "assets_src/assets"},
                                     {"Builtin/Fonts", BenchGraphics::DefaultFontFolder()}});
        device = BenchGraphics::OpenWindowAndDevice(queue, "advancement screen bench", kScreenWidth, kScreenHeight);
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, AssetManager::ReadAsString("assets/languages/english.json").Str());
        // Rows of twenty, each advancement two cells right of the one before it, the rows' first
        // ones under each other: links across and down.
        for (int i = 1; i <= kAdvancements; ++i) RootRegistry(ModKind::ADVANCEMENT).Register("a" + std::to_string(i));
        table.Resize(kAdvancements);
        for (int i = 1; i <= kAdvancements; ++i) {
            AdvanceNS::Data& a = table.At(i);
            a.cellX = ((i - 1) % 20) * 2;
            a.cellY = ((i - 1) / 20) * 2;
            a.parentId = (i - 1) % 20 != 0 ? i - 1 : (i > 20 ? i - 20 : 0);
            a.parentSide = (i - 1) % 20 != 0 ? AdvanceNS::LEFT : AdvanceNS::TOP;
            a.triggerId = AdvanceNS::GET_ITEM;
        }
        store.Select(LANGUAGE_ENGLISH);
        local.Reset();
        for (int i = 1; i <= kAdvancements; i += 3) local.advancements.Finish(i);
        config.knowOperation = true;

        GuiManager::Collaborators c;
        c.textRenderer = &text;
        c.input = &input;
        c.config = &config;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = kScreenWidth;
            h = kScreenHeight;
        };
        c.localPlayer = [this] { return &local; };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        manager.advancements->Open();
        manager.UpdateForms();
        local.advancements.ReplaceWords(local.advancements.Words());
        manager.UpdateForms();
        // The screen builds its tree in its per-frame update, once the answer to its opening came.
        AdvancementScreen::Update(manager);
        // The pointer rests left of the tree: no tooltip, the same quads on both sides.
        input.pointerX = 5;
        input.pointerY = 5;
    }
    static ScreenContext& Get()
    {
        static ScreenContext context;
        return context;
    }

    EventQueue queue;
    GraphicsDevice* device = nullptr;
    AdvancementRegistry table;
    PlayerNS::Entity local;
    TextRenderer text;
    ClientInputState input;
    ClientConfig config;
    GuiManager manager;
};

void BM_AdvancementScreenAgainstItsQuadsInTurn(benchmark::State& state)
{
    ScreenContext& c = ScreenContext::Get();
    Sprite& sprite = *c.device->GetSprite();
    const AdvancementLayout& layout = *c.manager.advancementLayout;
    if (!layout.ready) {
        state.SkipWithError("the tree was not built");
        return;
    }
    // The same quads, from the same tree and view.
    struct Quad {
        TextureLocation location;
        Rect<int, unsigned int> source;
        float x, y;
        uint32_t colour;
    };
    std::vector<Quad> quads;
    const GuiContext& context = c.manager.Context();
    const UiTexture* box = context.GetTexture(c.manager.NamedTexture("advance_box"));
    const UiTexture* arrow = context.GetTexture(c.manager.NamedTexture("advance_arrow"));
    const int32_t left = layout.viewX - static_cast<int32_t>(kScreenWidth) / 2;
    const int32_t top = layout.viewY - static_cast<int32_t>(kScreenHeight) / 2;
    for (int32_t x = 0; x < layout.width; ++x)
        for (int32_t y = 0; y < layout.height; ++y) {
            const AdvancementScreen::Cell& cell = *layout.At(x, y);
            const float px = static_cast<float>(x * 64 - left), py = static_cast<float>(y * 64 - top);
            if (px <= -64 || py <= -64 || px >= kScreenWidth || py >= kScreenHeight) continue;
            if (cell.Kind() == AdvancementScreen::LINK && arrow)
                for (int i = 0; i < cell.PieceCount(); ++i)
                    quads.push_back({arrow->location, Rect<int, unsigned int>((cell.pieces[i] - 1) * 64, 0, 64, 64), px, py,
                                     AdvancementScreen::LinkColour(cell.State())});
            else if (cell.Kind() == AdvancementScreen::BOX && box)
                quads.push_back({box->location, Rect<int, unsigned int>(0, 0, 64, 64), px, py,
                                 AdvancementScreen::BoxColour(cell.State(), 0)});
        }
    const Rect<float, unsigned int> screen(0, 0, kScreenWidth, kScreenHeight);
    KvBench::InTurn<std::micro>(
        state, {"screen_us", "direct_us"},
        [&] {
            sprite.Begin(Sprite::Unsorted);
            AdvancementScreen::Draw(c.manager);
            sprite.End();
            glFinish();
        },
        [&] {
            sprite.Begin(Sprite::Unsorted);
            sprite.End();
            c.device->DrawRect2D(screen, Color::FromPacked(0xB4000000u), 0.0f);
            sprite.Begin(Sprite::Unsorted);
            for (const Quad& q : quads) SpriteRender::Draw(q.location, q.source, q.x, q.y, q.colour);
            sprite.End();
            glFinish();
        });
    state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_AdvancementScreenAgainstItsQuadsInTurn)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
