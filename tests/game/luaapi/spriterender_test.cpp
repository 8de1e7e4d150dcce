// SpriteRender as client scripts see it: the shared drawing settings, and atlas areas drawn with
// them (pixels read back); ids, rectangles and positions from scripts that draw nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/scripting/scriptfixture.h"
#include "graphics/atlastexturemanager.h"
#include "integrate/kvintegratedenv.h"
#include "render/scriptsprite.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestpaths.h"

using Kelvane::Color;
using KvTest::ScriptFixture;

namespace {

class SpriteRenderTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        SharedScriptSprite() = ScriptSpriteSettings();
        WriteBaseMod();
        LoadMods();
        StartVM(GameVM::CLIENT);
    }
    void TearDown() override
    {
        SharedScriptSprite() = ScriptSpriteSettings();
        ScriptFixture::TearDown();
    }
    std::string ErrorOf(const std::string& code)
    {
        return Eval(GameVM::CLIENT, "select(2, pcall(function() " + code + " end))");
    }
};

TEST_F(SpriteRenderTest, OnlyTheClientHasItAndItsSettingsAreTheSharedOnes)
{
    for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        StartVM(index);
        EXPECT_EQ(Eval(index, "SpriteRender"), "nil") << GameVM::IndexName(index);
    }
    const GameVM::VMIndex C = GameVM::CLIENT;
    // The settings as the program starts them.
    EXPECT_EQ(Eval(C, "(function() local e = SpriteRender.GetSpriteEx() return e.scaleRateX .. e.scaleRateY .. "
                      "e.rotateX .. e.angle .. tostring(e.flipHorizontal) end)()"),
              "110" "0false");
    EXPECT_EQ(Eval(C, "SpriteRender.GetSourceRect().width"), "0");
    EXPECT_EQ(Eval(C, "SpriteRender.GetColor().alpha"), "0");

    // Writes through the objects scripts get reach the shared settings.
    Run(C, "local e = SpriteRender.GetSpriteEx() e.scaleRateX = 2.5 e.rotateY = 3 e.angle = 0.5 e.flipVertical = true "
           "SpriteRender.GetSourceRect():Set(1.9, -2.5, 3, 4) "
           "local c = SpriteRender.GetColor() c.red = 10 c.alpha = 255");
    const ScriptSpriteSettings& s = SharedScriptSprite();
    EXPECT_FLOAT_EQ(s.ex.scaleRateX, 2.5f);
    EXPECT_FLOAT_EQ(s.ex.rotateY, 3.0f);
    EXPECT_FLOAT_EQ(s.ex.angle, 0.5f);
    EXPECT_TRUE(s.ex.flipVertical);
    EXPECT_FALSE(s.ex.flipHorizontal);
    EXPECT_EQ(s.source.x, 1);
    EXPECT_EQ(s.source.y, -2);
    EXPECT_EQ(s.source.width, 3u);
    EXPECT_EQ(s.source.height, 4u);
    EXPECT_EQ(s.colour.ToPacked(), 0xFF00000Au);
    // A later call hands out the same settings.
    EXPECT_EQ(Eval(C, "SpriteRender.GetSourceRect().height .. SpriteRender.GetColor().red"), "410");
    SharedScriptSprite().ResetForDrawingHook();
    EXPECT_EQ(Eval(C, "SpriteRender.GetColor().green .. SpriteRender.GetSpriteEx().scaleRateX"), "2551");

    // Wrong arguments and misuse of the classes are Lua errors.
    const struct {
        const char* code;
        const char* error;
    } errors[] = {
        {"SpriteRender.Draw('x', 1, 2)", "error in function 'Draw'"},
        {"SpriteRender.Draw(1, 2)", "error in function 'Draw'"},
        {"SpriteRender.DrawEx(1, 2, 3, 4)", "error in function 'DrawEx'"},
        {"SpriteRender.DrawEx(1, nil, 3)", "error in function 'DrawEx'"},
        {"SpriteRender.GetColor(1)", "error in function 'GetColor'"},
        {"SpriteRender.GetSourceRect():Set(1, 2, 3)", "error in function 'Set'"},
        {"SpriteRender.GetSourceRect():Set(1, 2, 3, 'w')", "error in function 'Set'"},
        {"SpriteRender.GetSourceRect().Set(nil, 1, 2, 3, 4)", "Set"},
        {"SpriteRender.GetSpriteEx().angle = 'x'", "invalid type"},
        {"SpriteRender.GetSourceRect().width = {}", "invalid type"},
        {"Rectangle.new()", "new"},
        {"SpriteEx.new()", "new"},
    };
    for (const auto& e : errors) {
        const std::string result = ErrorOf(e.code);
        EXPECT_NE(result.find(e.error), std::string::npos) << e.code << " gave " << result;
    }
    // Without a graphics device drawing does nothing.
    Run(C, "SpriteRender.GetSourceRect():Set(0, 0, 2, 2) SpriteRender.Draw(1, 0, 0) SpriteRender.DrawEx(1, 0, 0)");
}

// A client machine and a window with a device; one atlas area over an uploaded image.
class SpriteRenderDrawTest : public SpriteRenderTest {
protected:
    static constexpr unsigned kWidth = 96;
    static constexpr unsigned kHeight = 64;

    void SetUp() override
    {
        SpriteRenderTest::SetUp();
        const std::string shaders = std::string(KV_SOURCE_ROOT) + "/assets_src/Builtin/Shaders";
        Kelvane::AssetManager::AddSourceMapping("Builtin/Shaders",
                                                Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(shaders)});
        Kelvane::g_gameWindow.InitWindow(&m_queue, "sprite render test", kWidth, kHeight, false,
                                         Kelvane::Size<unsigned int>(kWidth, kHeight), kHeight);
        device = new Kelvane::GraphicsDevice();
        Kelvane::g_pGraphicsDevice = device;
        device->Start();
        device->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        device->GetDepthStencilState()->SetDepthBufferEnabled(false);
        // A 6 x 6 page: the area is its 4 x 4 part at (2, 2), each pixel (x, y) of the area red
        // 60 + 40 x, green 60 + 40 y; the rest of the page blue.
        const Kelvane::ImageInfo page = GraphicsTest::MakeImage(6, 6, [](unsigned x, unsigned y) {
            if (x < 2 || y < 2) return Color(0, 0, 255, 255);
            return Color(int(60 + 40 * (x - 2)), int(60 + 40 * (y - 2)), 0, 255);
        });
        const unsigned texture = device->GetTextureManager()->LoadTextureFromImageInfo(
            page, Kelvane::TextureMagFilter::Nearest, Kelvane::TextureMinFilter::Nearest);
        area = device->GetAtlasTextureManager()->GetRegionManager().Load(
            std::make_shared<Kelvane::AtlasRegion>(device->GetTextureManager()->Get(texture), 2, 2, 4, 4));
    }
    void TearDown() override
    {
        device->OnEnd();
        delete device;
        device = nullptr;
        Kelvane::g_pGraphicsDevice = nullptr;
        SpriteRenderTest::TearDown();
    }

    // Clears, runs the script inside a sprite batch and reads the window back.
    std::vector<Color> DrawAndRead(const std::string& code)
    {
        device->Clear(Color(0, 0, 0, 255));
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin();
        Run(GameVM::CLIENT, code);
        sprite.End();
        const Kelvane::ImageInfo image = device->ReadPixels(0, 0, kWidth, kHeight);
        std::vector<Color> out;
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) out.push_back(GraphicsTest::PixelOf(image, x, y));
        return out;
    }
    static Color At(const std::vector<Color>& pixels, unsigned x, unsigned y) { return pixels[size_t(y) * kWidth + x]; }
    static int Lit(const std::vector<Color>& pixels)
    {
        int n = 0;
        for (const Color& c : pixels) n += (c.red | c.green | c.blue) != 0;
        return n;
    }
    std::string Id() const { return std::to_string(area); }

    Kelvane::EventQueue m_queue;
    Kelvane::GraphicsDevice* device = nullptr;
    unsigned area = 0;
};

TEST_F(SpriteRenderDrawTest, DrawsTheSourceRectangleOfTheAreaWithTheSharedSettings)
{
    const std::string setUp = "SpriteRender.GetSourceRect():Set(1, 0, 2, 3) "
                              "local c = SpriteRender.GetColor() c.red = 255 c.green = 255 c.blue = 255 c.alpha = 255 ";
    // Draw: the 2 x 3 part from area pixel (1, 0) at (10.7, 20) -- whole pixels, no settings.
    std::vector<Color> pixels = DrawAndRead(setUp + "SpriteRender.GetSpriteEx().scaleRateX = 3 "
                                                    "SpriteRender.Draw(" + Id() + ", 10.7, 20)");
    EXPECT_EQ(Lit(pixels), 6);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 2; ++x)
            EXPECT_TRUE(GraphicsTest::Near(At(pixels, 10 + x, 20 + y), Color(int(60 + 40 * (x + 1)), int(60 + 40 * y), 0, 255),
                                           2, false))
                << x << "," << y;

    // DrawEx: scaled 3 across, flipped horizontally, origin (1, 0) moved by origin x scale.
    pixels = DrawAndRead(setUp + "local e = SpriteRender.GetSpriteEx() e.scaleRateX = 3 e.rotateX = 1 "
                                 "e.flipHorizontal = true SpriteRender.DrawEx(" + Id() + ", 10, 20)");
    EXPECT_EQ(Lit(pixels), 18);
    // The flipped row starts with area column 2, three pixels wide, at x 10.
    EXPECT_TRUE(GraphicsTest::Near(At(pixels, 10, 20), Color(140, 60, 0, 255), 2, false));
    EXPECT_TRUE(GraphicsTest::Near(At(pixels, 12, 20), Color(140, 60, 0, 255), 2, false));
    EXPECT_TRUE(GraphicsTest::Near(At(pixels, 13, 22), Color(100, 140, 0, 255), 2, false));
    EXPECT_EQ((At(pixels, 16, 20).red | At(pixels, 9, 20).red), 0);

    // The shared colour tints.
    pixels = DrawAndRead("SpriteRender.GetSourceRect():Set(0, 0, 1, 1) SpriteRender.GetColor().green = 0 "
                         "SpriteRender.Draw(" + Id() + ", 0, 0)");
    EXPECT_TRUE(GraphicsTest::Near(At(pixels, 0, 0), Color(60, 0, 0, 255), 2, false));
}

TEST_F(SpriteRenderDrawTest, IdsRectanglesAndPositionsThatDrawNothing)
{
    const std::string white = "local c = SpriteRender.GetColor() c.red = 255 c.green = 255 c.blue = 255 c.alpha = 255 ";
    const std::string whole = "SpriteRender.GetSourceRect():Set(0, 0, 4, 4) ";
    const struct {
        std::string code;
        const char* why;
    } cases[] = {
        {whole + "SpriteRender.Draw(0, 5, 5)", "id 0"},
        {whole + "SpriteRender.DrawEx(-3, 5, 5)", "negative id"},
        {whole + "SpriteRender.Draw(0.9, 5, 5)", "id truncated to 0"},
        {whole + "SpriteRender.Draw(" + Id() + " + 1000, 5, 5)", "an id that names no area"},
        {whole + "SpriteRender.Draw(2^40, 5, 5)", "an id beyond 32 bits"},
        // An empty rectangle is not "the whole area" (as it is to the sprite batcher).
        {"SpriteRender.GetSourceRect():Set(0, 0, 0, 0) SpriteRender.Draw(" + Id() + ", 5, 5)", "empty rectangle"},
        {"SpriteRender.GetSourceRect():Set(0, 0, 0, 4) SpriteRender.Draw(" + Id() + ", 5, 5)", "zero width"},
        {"SpriteRender.GetSourceRect():Set(0, 0, 4, 0) SpriteRender.DrawEx(" + Id() + ", 5, 5)", "zero height"},
        {whole + "SpriteRender.Draw(" + Id() + ", 0/0, 5)", "NaN x"},
        {whole + "SpriteRender.DrawEx(" + Id() + ", 5, 1/0)", "infinite y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Lit(DrawAndRead(white + c.code)), 0) << c.why;
    // The block renderer's reset leaves the rectangle empty: nothing until a script sets it.
    SharedScriptSprite().ResetForDrawingHook();
    EXPECT_EQ(Lit(DrawAndRead("SpriteRender.DrawEx(" + Id() + ", 5, 5)")), 0);
    // The same calls with a valid id and rectangle do draw (the cases fail for their own reason).
    EXPECT_EQ(Lit(DrawAndRead(white + whole + "SpriteRender.Draw(" + Id() + ", 5, 5)")), 16);

    // Outside a sprite batch, or off the client's main thread, drawing is a Lua error.
    EXPECT_NE(ErrorOf("SpriteRender.Draw(" + Id() + ", 5, 5)").find("render hooks"), std::string::npos);
    Kelvane::IntegratedEnv::SetCurrentServerThread();
    device->GetSprite()->Begin();
    const std::string offThread = ErrorOf("SpriteRender.DrawEx(" + Id() + ", 5, 5)");
    device->GetSprite()->End();
    Kelvane::IntegratedEnv::SetCurrentClientThread();
    EXPECT_NE(offThread.find("client's main thread"), std::string::npos) << offThread;
}

} // namespace
