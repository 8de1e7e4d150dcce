// The GUI's texture table on a real device: a UI texture loads with its size, and one that cannot
// be loaded takes its index empty with a warning that names the file.
#include <gtest/gtest.h>

#include <string>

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
