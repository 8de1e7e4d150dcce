// A frame of the game's main menu against the same quads and texts drawn straight through the
// sprite batcher, in one process on the same context (Mesa's llvmpipe under Xvfb: run as
// `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_gui`).
//
// - MenuFrame_Gui: the GUI manager's whole frame with the pointer moving over the menu -- input
//   capture, the controls' input, hover, layout, and the drawing of every control (nine-slice
//   faces, the language icon, the texts).
// - MenuFrame_Direct: the quads of the same faces and icon, computed once, and the same texts laid
//   out once, drawn through the batcher every frame.
// Both end each frame with glFinish, so the rasteriser's work is inside the time. The goal is the
// GUI within 1.5x of the direct drawing.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "kvbenchgraphics.h"
#include "kvprivatedatafolder.h"
#include "graphics/graphicsdevice.h"
#include "graphics/renderstates.h"
#include "graphics/sprite.h"
#include "gui/clientinputstate.h"
#include "gui/guimanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

using namespace Kelvane;

namespace {

constexpr unsigned kWidth = 1080;
constexpr unsigned kHeight = 540;

struct Context {
    Context()
    {
        BenchGraphics::ServeSources({{"assets", BenchGraphics::SourceRoot() / "assets_src/assets"},
                                     // The engine's default font: the menu's texts draw with it.
                                     {"Builtin/Fonts", BenchGraphics::DefaultFontFolder()}});
        device = BenchGraphics::OpenWindowAndDevice(queue, "gui bench", kWidth, kHeight);

        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, AssetManager::ReadAsString("assets/languages/english.json").Str());
        store.Select(LANGUAGE_ENGLISH);

        GuiManager::Collaborators c;
        c.textRenderer = &text;
        c.input = &input;
        c.config = &config;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = kWidth;
            h = kHeight;
        };
        c.requestScreenState = [](int32_t) {};
        manager.Bind(c);
        manager.Build();
        manager.ShowFirstPage();
        manager.UpdateForms();
    }
    static Context& Get()
    {
        static Context context;
        return context;
    }

    EventQueue queue;
    GraphicsDevice* device = nullptr;
    TextRenderer text;
    ClientInputState input;
    ClientConfig config;
    GuiManager manager;
};

void MenuFrame_Gui(benchmark::State& state)
{
    Context& c = Context::Get();
    Sprite& sprite = *c.device->GetSprite();
    int frame = 0;
    for (auto _ : state) {
        // The pointer sweeps across the menu's buttons.
        c.input.pointerX = 340 + (frame * 7) % 400;
        c.input.pointerY = 150 + (frame * 3) % 300;
        ++frame;
        c.manager.UpdateInputCapture();
        c.manager.UpdateForms();
        sprite.Begin(Sprite::Unsorted);
        c.manager.DrawForms();
        sprite.End();
        glFinish();
    }
}
BENCHMARK(MenuFrame_Gui)->Unit(benchmark::kMicrosecond);

void MenuFrame_Direct(benchmark::State& state)
{
    Context& c = Context::Get();
    Sprite& sprite = *c.device->GetSprite();
    GuiContext& context = c.manager.Context();
    // The menu's quads and texts as its drawing makes them, computed once.
    struct Quad {
        TextureLocation location;
        NineSlicePiece piece;
        uint32_t colour;
    };
    std::vector<Quad> quads;
    std::vector<std::unique_ptr<TextRenderer>> texts;
    const GuiBase& menu = *c.manager.mainMenu;
    for (const std::unique_ptr<Control>& control : menu.controls) {
        // The buttons alone: the label under them names the music playing, and none plays here
        // (the menu leaves it hidden).
        const Button* button = dynamic_cast<const Button*>(control.get());
        if (!button) {
            if (control->IsVisible()) state.SkipWithError("a control other than a button is shown on the menu");
            continue;
        }
        const Button& b = *button;
        const UiTexture* face = context.GetTexture(b.textureIndex);
        for (const NineSlicePiece& p : NineSlicePieces(face->height, 16, b.Frame(), static_cast<float>(b.ScreenX()),
                                                       static_cast<float>(b.ScreenY()), b.width, b.height, 15))
            quads.push_back({face->location, p, b.FaceColour()});
        if (const UiTexture* icon = context.GetTexture(b.iconTexture)) {
            NineSlicePiece whole;
            whole.source = Rect<int, unsigned int>(0, 0, static_cast<unsigned>(icon->width), static_cast<unsigned>(icon->height));
            whole.x = static_cast<float>(b.height / 2 + b.ScreenX() - icon->width / 2);
            whole.y = static_cast<float>(b.height / 2 + b.ScreenY() - icon->height / 2);
            quads.push_back({icon->location, whole, 0xFFFFFFFF});
        }
        const IString& shown = b.ShownText();
        if (shown.Empty()) continue;
        auto text = std::make_unique<TextRenderer>();
        const bool withIcon = b.iconTexture != -1;
        text->Layout(static_cast<float>(b.ScreenX() + (withIcon ? b.height - 8 : 8)), static_cast<float>(b.ScreenY()),
                     shown.c_str(), static_cast<int>(shown.Str().size()), withIcon ? b.width - b.height + 8 : b.width - 16,
                     b.height, b.textAlignment, b.textScale, 1, 0, false);
        texts.push_back(std::move(text));
    }
    SpriteExData ex;
    for (auto _ : state) {
        sprite.Begin(Sprite::Unsorted);
        for (const Quad& q : quads) {
            ex.scaleRate = Vector2T<float>(q.piece.scaleX, q.piece.scaleY);
            sprite.Draw(q.location, Vector2T<float>(q.piece.x, q.piece.y), q.piece.source, Color::FromPacked(q.colour), ex,
                        0.0f);
        }
        for (const std::unique_ptr<TextRenderer>& text : texts) text->End();
        sprite.End();
        glFinish();
    }
    state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(MenuFrame_Direct)->Unit(benchmark::kMicrosecond);

} // namespace
