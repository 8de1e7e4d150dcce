// Text in the engine against what it is built on, in one process (run under Xvfb:
// `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_text`).
//
// - TextFrame_LayoutAndDraw vs TextFrame_SpriteQuads: 10,000 glyphs of cached text laid out and
//   drawn every frame through the text drawer, against writing the same glyph quads (the same
//   textures, positions, sources, colours and scales) straight into the sprite batcher. Both
//   flush the batch; the rasteriser discards, so the processor's work is what is timed.
// - Rasterise_FontCache vs Rasterise_StbTrueType: first use of 3,000 CJK glyphs at 32 pixels
//   through the font's glyph cache (checks, cache pages, metrics), against stb_truetype's own
//   rasteriser for the same glyphs into one buffer.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "kvbenchgraphics.h"
#include "graphics/font.h"
#include "graphics/fontmanager.h"
#include "graphics/fontsprite.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfile.h"

using namespace Kelvane;

namespace {

const char* const kFontFile = KV_DEFAULT_FONT_FILE;

struct Context {
    Context()
    {
        BenchGraphics::ServeSources({{"Builtin/Fonts", BenchGraphics::DefaultFontFolder()}});
        device = BenchGraphics::OpenWindowAndDevice(queue, "text bench", 800, 600);
        // Only the processor's side is timed.
        glEnable(GL_RASTERIZER_DISCARD);
    }
    static Context& Get()
    {
        static Context context;
        return context;
    }
    EventQueue queue;
    GraphicsDevice* device = nullptr;
};

// 10,000 glyphs: 100 lines of 100 characters of English text.
const IString& Text()
{
    static const IString text = [] {
        const std::string words = "The quick brown fox jumps over the lazy dog while 42 stones fall_down: ";
        std::string out;
        for (int line = 0; line < 100; ++line) {
            std::string l;
            while (l.size() < 100) l += words;
            out += l.substr(0, 100) + "\n";
        }
        return IString(out);
    }();
    return text;
}

TextFeature Feature()
{
    TextFeature f;
    f.fontSize = 16;
    f.displayFontSize = 16;
    f.horizontalOverflow = TextHorizontalOverflow::Overflow;
    return f;
}

void BM_TextFrame_LayoutAndDraw(benchmark::State& state)
{
    Context& c = Context::Get();
    Sprite& sprite = *c.device->GetSprite();
    FontSprite& text = *c.device->GetFontSprite();
    const TextFeature feature = Feature();
    TextBuffer warm;
    warm.SaveTextUTF8ToBuffer(Text(), Vector2T<float>(0, 0), Size<unsigned>(800, 600), feature);
    for (auto _ : state) {
        sprite.Begin();
        text.DrawTextUTF8(Text(), Vector2T<float>(0, 0), Size<unsigned>(800, 600), feature);
        sprite.End();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TextFrame_LayoutAndDraw)->Unit(benchmark::kMicrosecond);

void BM_TextFrame_SpriteQuads(benchmark::State& state)
{
    Context& c = Context::Get();
    Sprite& sprite = *c.device->GetSprite();
    TextBuffer buffer;
    buffer.SaveTextUTF8ToBuffer(Text(), Vector2T<float>(0, 0), Size<unsigned>(800, 600), Feature());
    sprite.Begin();
    c.device->GetFontSprite()->DrawTextUTF8(Vector2T<float>(0, 0), buffer);
    sprite.End();
    std::shared_ptr<Font> font = g_fontManager.GetFontOrDefault("");
    struct Quad {
        TextureLocation location;
        Vector2T<float> at;
        Rect<int, unsigned> source;
        Color color;
    };
    std::vector<Quad> quads;
    for (const TextBuffer::Element& e : buffer.GetElements()) {
        if (!e.hasGlyph) continue;
        const Glyph& g = buffer.GetGlyphs()[static_cast<int>(e.glyphIndex)];
        if (g.source.width == 0) continue;
        quads.push_back({TextureLocation(font->GetAtlasElement(g.page).textureID, false, 1),
                         Vector2T<float>(float(e.x), float(e.y)), g.source, e.color});
    }
    SpriteExData ex;
    for (auto _ : state) {
        sprite.Begin();
        for (const Quad& q : quads) sprite.Draw(q.location, q.at, q.source, q.color, ex, 0.0f);
        sprite.End();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TextFrame_SpriteQuads)->Unit(benchmark::kMicrosecond);

// A real frame (clear, lay out, draw, swap) of 200 lines of mixed English and Chinese at 16
// pixels: the frame bench/love/text draws with LOVE 11 (bench/love/run-text.sh compares them).
void BM_TextFrame_MixedLines(benchmark::State& state)
{
    Context& c = Context::Get();
    glDisable(GL_RASTERIZER_DISCARD);
    std::string lines;
    for (int i = 1; i <= 200; ++i) {
        char line[160];
        snprintf(line, sizeof(line),
                 "Line %03d: the quick brown fox \xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95 jumps over "
                 "\xE5\xAD\x97\xE4\xBD\x93 %d%s",
                 i, i * 7, i < 200 ? "\n" : "");
        lines += line;
    }
    const IString text(lines);
    TextFeature feature = Feature();
    Sprite& sprite = *c.device->GetSprite();
    for (auto _ : state) {
        c.device->RenderStart();
        c.device->Clear(Color(0, 0, 0, 255));
        sprite.Begin();
        c.device->GetFontSprite()->DrawTextUTF8(text, Vector2T<float>(0, 0), Size<unsigned>(800, 600), feature);
        sprite.End();
        c.device->Present();
        c.device->RenderEnd();
    }
    glFinish();
    glEnable(GL_RASTERIZER_DISCARD);
}
BENCHMARK(BM_TextFrame_MixedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// 3,000 code points of the CJK block that the font has.
const std::vector<int>& CjkCodePoints(const Bytes& file)
{
    static std::vector<int> points;
    if (!points.empty()) return points;
    stbtt_fontinfo info;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(file.Data());
    stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0));
    for (int cp = 0x4E00; points.size() < 3000; ++cp)
        if (stbtt_FindGlyphIndex(&info, cp) != 0) points.push_back(cp);
    return points;
}

const Bytes& FontFile()
{
    static const Bytes file = File::ReadAsBytes(kFontFile);
    return file;
}

void BM_Rasterise_FontCache(benchmark::State& state)
{
    const std::vector<int>& points = CjkCodePoints(FontFile());
    for (auto _ : state) {
        state.PauseTiming();
        auto font = std::make_unique<Font>("bench", FontFile());
        state.ResumeTiming();
        for (int cp : points) font->AddCharacter(cp, 32);
        benchmark::DoNotOptimize(font->GetCachedGlyphCount());
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_Rasterise_FontCache)->Unit(benchmark::kMillisecond);

void BM_Rasterise_StbTrueType(benchmark::State& state)
{
    const std::vector<int>& points = CjkCodePoints(FontFile());
    const unsigned char* data = reinterpret_cast<const unsigned char*>(FontFile().Data());
    std::vector<unsigned char> bitmap;
    for (auto _ : state) {
        stbtt_fontinfo info;
        stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0));
        const float scale = stbtt_ScaleForPixelHeight(&info, 32);
        for (int cp : points) {
            const int glyph = stbtt_FindGlyphIndex(&info, cp);
            int x0, y0, x1, y1, advance, bearing;
            stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
            stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
            bitmap.assign(size_t(x1 - x0) * size_t(y1 - y0), 0);
            stbtt_MakeGlyphBitmap(&info, bitmap.data(), x1 - x0, y1 - y0, x1 - x0, scale, scale, glyph);
            benchmark::DoNotOptimize(bitmap.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_Rasterise_StbTrueType)->Unit(benchmark::kMillisecond);

} // namespace
