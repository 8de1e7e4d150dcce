// The GUI on a real device: a UI texture loads with its size, and one that cannot be loaded takes
// its index empty with a warning that names the file; a button draws its item's icon.
#include <gtest/gtest.h>

#include <string>

#include "../players/playeritemsfixture.h"
#include "graphics/sprite.h"
#include "gui/control.h"
#include "gui/guibase.h"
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
