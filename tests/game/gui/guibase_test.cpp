// The GUI on a real device: a UI texture loads with its size, and one that cannot be loaded takes
// its index empty with a warning that names the file; a button draws its item's icon; a large
// opaque face goes without blending and leaves the same pixels.
#include <gtest/gtest.h>

#include <string>

#include "../players/playeritemsfixture.h"
#include "graphics/drawprobe.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "gui/control.h"
#include "gui/guibase.h"
#include "render/spriterender.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestfiles.h"

namespace {

using GuiTextureTest = GraphicsTest::DeviceTest;

} // namespace

TEST_F(GuiTextureTest, AUiTextureLoadsWithItsSizeAndOneThatCannotIsLoggedByItsFile)
{
    GraphicsTest::WriteAsset("assets/textures/ui/cell.png",
                             GraphicsTest::PngBytes(GraphicsTest::MakeImage(12, 7, [](unsigned, unsigned) {
                                 return Kelvane::Color(1, 2, 3, 255);
                             })));
    GraphicsTest::WriteAsset("assets/textures/ui/short.png", "\x89PNG\r\n");
    GuiContext context;
    const UiTexture* cell = context.GetTexture(context.AddTexture("textures/ui\\cell.png"));
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->location._id, 0u);
    EXPECT_EQ(cell->width, 12);
    EXPECT_EQ(cell->height, 7);

    const struct {
        const char* path;
        const char* logged;
    } cases[] = {
        {"textures/ui\\gone.png", "[WARN]The UI texture textures/ui\\gone.png is missing: there is no file "
                                  "assets/textures/ui/gone.png"},
        {"textures/ui\\short.png", "[WARN]The UI texture textures/ui\\short.png cannot be loaded from "
                                   "assets/textures/ui/short.png: "},
        {"..\\..\\secret.png", "[WARN]The UI texture ..\\..\\secret.png is refused: its path leaves the asset folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t index = -1;
        const std::string out = KvTest::Logged([&] { index = context.AddTexture(c.path); });
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        const UiTexture* empty = context.GetTexture(index);
        ASSERT_NE(empty, nullptr) << "the entry keeps its index";
        EXPECT_EQ(empty->location._id, 0u);
        EXPECT_EQ(empty->width, 0);
    }
}

// A button with an item shows that item's icon, 32 pixels, centred in the square at its left end
// (the item browser's category tabs); an item without a record draws nothing.
TEST_F(GuiTextureTest, AButtonDrawsItsItemsIconInTheSquareAtItsLeft)
{
    PlayerItemsTest::TestItems items;
    Item& ruby = *items.registry.items.at(items.ruby);
    ruby.iconTextureLocation = Upload(GraphicsTest::MakeImage(16, 16, [](unsigned, unsigned) {
        return Kelvane::Color(255, 0, 0, 255);
    }));
    ruby.iconColor = 0xFFFFFFFFu;
    const std::shared_ptr<GuiBase> form = GuiBase::Create(nullptr);
    GuiContext context;
    form->AttachToManager(&context);
    form->x = 4;
    form->y = 6;
    struct Case {
        const char* what;
        int32_t item;
        bool enabled;
        bool drawn;
    };
    const Case cases[] = {
        {"an item", items.ruby, true, true},
        {"a disabled button's item", items.ruby, false, true},
        {"no item", 0, true, false},
        {"an id without a record", 999, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button button(form.get());
        button.x = 10;
        button.y = 10;
        button.width = 100;
        button.height = 42;
        button.iconItem = c.item;
        button.enabled = c.enabled;
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin(Kelvane::Sprite::Unsorted);
        button.Draw();
        sprite.End();
        // The square is 42 high at (14, 16): the icon from (14 + 21 - 16, 16 + 21 - 16) = (19, 21), 32 wide.
        const Kelvane::Color red(255, 0, 0, 255), black(0, 0, 0, 255);
        EXPECT_TRUE(GraphicsTest::Near(Pixel(19, 21), c.drawn ? red : black, 1)) << Pixel(19, 21).ToString().c_str();
        EXPECT_TRUE(GraphicsTest::Near(Pixel(50, 52), c.drawn ? red : black, 1)) << Pixel(50, 52).ToString().c_str();
        EXPECT_TRUE(GraphicsTest::Near(Pixel(18, 21), black, 1));
        EXPECT_TRUE(GraphicsTest::Near(Pixel(51, 52), black, 1));
    }
}

// A face whose texture and colour are opaque replaces what it covers: drawn large in a batch of
// call order under the alpha blend, it goes without blending. Over a background of varied pixels
// its frame is the same bit for bit as the plain blended draw's; the draw probe (which hashes the
// blend in force) tells which way it went.
TEST_F(GuiTextureTest, AnOpaqueFaceDrawnWithoutBlendingLeavesTheSamePixels)
{
    const auto face = [](int alphaAt) {
        return GraphicsTest::MakeImage(48, 16, [alphaAt](unsigned x, unsigned y) {
            const int alpha = static_cast<int>(y * 48 + x) == alphaAt ? 128 : 255;
            return Kelvane::Color(static_cast<int>(x * 5), static_cast<int>(y * 15), static_cast<int>((x ^ y) * 9), alpha);
        });
    };
    GuiContext context;
    const int32_t opaque = context.AddTexture(UiTexture{Upload(face(-1)), 48, 16});
    const int32_t translucent = context.AddTexture(UiTexture{Upload(face(16 * 3 + 20)), 48, 16});
    const Kelvane::TextureLocation background = Upload(GraphicsTest::MakeImage(kWidth, kHeight, [](unsigned x, unsigned y) {
        return Kelvane::Color(static_cast<int>(x * 3 % 256), static_cast<int>(y * 7 % 256), static_cast<int>((x + y) % 256), 255);
    }));
    Kelvane::Sprite& sprite = *device->GetSprite();
    struct Case {
        const char* name;
        int32_t texture;
        uint32_t colour;
        int w, h;
        Kelvane::Sprite::SortMode mode;
        bool unblended;
    };
    const Case cases[] = {
        {"an opaque face", opaque, 0xFFC0B0A0u, 120, 40, Kelvane::Sprite::Unsorted, true},
        {"an opaque face in white", opaque, 0xFFFFFFFFu, 100, 41, Kelvane::Sprite::Unsorted, true},
        {"a texel not opaque", translucent, 0xFFFFFFFFu, 120, 40, Kelvane::Sprite::Unsorted, false},
        {"a colour not opaque", opaque, 0xFEFFFFFFu, 120, 40, Kelvane::Sprite::Unsorted, false},
        {"a face too small to pay", opaque, 0xFFFFFFFFu, 60, 60, Kelvane::Sprite::Unsorted, false},
        {"a batch sorted by texture", opaque, 0xFFFFFFFFu, 120, 40, Kelvane::Sprite::ByTexture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The background, a texel of the face's texture drawn before it and one after, so that a
        // batch closed early keeps every draw in its place.
        const auto frame = [&](bool throughContext) {
            device->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
            sprite.Begin(c.mode);
            sprite.Draw(background, Kelvane::Vector2T<float>(0, 0), Kelvane::Rect<int, unsigned int>(0, 0, kWidth, kHeight),
                        Kelvane::Color(255, 255, 255, 255), 0.0f);
            const Kelvane::TextureLocation location = context.GetTexture(c.texture)->location;
            sprite.Draw(location, Kelvane::Vector2T<float>(20, 30), Kelvane::Rect<int, unsigned int>(20, 3, 1, 1),
                        Kelvane::Color(255, 255, 255, 100), 0.0f);
            if (throughContext) context.DrawNineSlice(c.texture, 4, 1, 7.0f, 9.0f, c.w, c.h, c.colour);
            else DrawNineSlice(location, 4, 1, 7.0f, 9.0f, c.w, c.h, c.colour, 15);
            sprite.Draw(location, Kelvane::Vector2T<float>(30, 20), Kelvane::Rect<int, unsigned int>(20, 3, 1, 1),
                        Kelvane::Color(255, 255, 255, 100), 0.0f);
            sprite.End();
        };
        const auto pixels = [&](bool throughContext) {
            device->Clear(Kelvane::Color(0, 0, 0, 255));
            frame(throughContext);
            return Read(0, 0, kWidth, kHeight);
        };
        const auto probe = [&](bool throughContext) {
            Kelvane::DrawProbe p;
            p.Reset(kWidth, kHeight);
            device->SetDrawProbe(&p);
            frame(throughContext);
            device->SetDrawProbe(nullptr);
            return p;
        };
        EXPECT_EQ(pixels(true), pixels(false));
        EXPECT_EQ(probe(true).ChangedSince(probe(false)).width != 0, c.unblended);
        // The blend in force afterwards is the one before.
        const Kelvane::BlendState& blend = *device->GetBlendState();
        EXPECT_EQ(blend.GetColorSourceBlend(), Kelvane::Blend::SourceAlpha);
        EXPECT_EQ(blend.GetColorDestinationBlend(), Kelvane::Blend::InverseSourceAlpha);
    }
}
