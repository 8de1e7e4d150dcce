// Where the windows stand over the game: every window the GUI opens in game keeps clear of the hot
// bar and of every other form shown with it, and stays on the screen, on the game's window
// (1080 x 540), on the smallest window it allows (128 x 128, shown as 1080 x 1080), on a low wide
// window (1944 x 540) and on a large one. The screens that cover the game end above the hot bar,
// their controls at their bottom; the chat box and its log stand above it too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakecellcontainer.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "gui/advancementscreen.h"
#include "gui/cell.h"
#include "gui/clientinputstate.h"
#include "gui/drawclip.h"
#include "gui/formparts.h"
#include "gui/formplaces.h"
#include "gui/guimanager.h"
#include "gui/itemwindows.h"
#include "gui/lookupwindows.h"
#include "gui/mapscreen.h"
#include "gui/mapview.h"
#include "gui/menustate.h"
#include "render/textrenderer.h"

namespace {

class WindowPlacesTest : public testing::Test {
protected:
    void SetUp() override
    {
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.Select(LANGUAGE_ENGLISH);
        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.input = &input;
        c.config = &config;
        c.screenSize = [this](int32_t& w, int32_t& h) {
            w = width;
            h = height;
        };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        for (int32_t id = 1; id <= 14; ++id) {
            items.AddUI(id, id == ItemWindows::BACKPACK ? 41 : 30, id <= ItemWindows::OWN_CRAFTING);
            if (id > ItemWindows::OWN_CRAFTING) items.open[id] = false;
        }
        manager.SetItemContainer(&items);
        Frame();
    }
    void TearDown() override
    {
        manager.Destroy();
        LanguageStore::GetInstance().ClearFiles();
        LanguageStore::GetInstance().Reset();
    }
    void Frame()
    {
        manager.UpdateInputCapture();
        manager.UpdateForms();
        manager.DrawForms();
        input.ClearFrame();
    }
    // The game as the client shows it: the hot bar alone, every other form closed.
    void BareGame()
    {
        manager.CloseAllWindows(true);
        for (const auto& form : manager.Context().forms)
            if (form != manager.hotBar && (form->shown || form->openRequested)) form->Close();
        manager.hotBar->Open();
        Frame();
    }
    // The health and breath bars' corner at the top right.
    PlaceRect StatusBars() const
    {
        PlaceRect r;
        r.x = width - GuiManager::STATUS_BARS_WIDTH;
        r.y = 0;
        r.width = GuiManager::STATUS_BARS_WIDTH;
        r.height = GuiManager::STATUS_BARS_BOTTOM;
        return r;
    }
    // What is wrong with the forms shown: one over another (the hot bar among them), one off the
    // screen, one over the health bar, no hot bar; empty when nothing is.
    std::string Faults()
    {
        const std::vector<FormPlace> places = FormPlaces::Shown(manager);
        std::string faults;
        bool bar = false;
        for (size_t i = 0; i < places.size(); ++i) {
            const FormPlace& a = places[i];
            bar = bar || a.name == "hotbar";
            for (const PlaceRect& r : a.parts)
                if (r.x < 0 || r.y < 0 || r.x + r.width > width || r.y + r.height > height) {
                    faults += a.name + " leaves the screen; ";
                    break;
                }
            for (size_t j = i + 1; j < places.size(); ++j) {
                bool over = false;
                for (const PlaceRect& r : a.parts)
                    for (const PlaceRect& o : places[j].parts) over = over || r.Overlaps(o);
                if (over) faults += a.name + " over " + places[j].name + "; ";
            }
            // The map and the advancements cover the whole game, its bars with it.
            const bool coversGame = a.name == "map" || a.name == "advancements";
            for (const PlaceRect& r : a.parts)
                if (!coversGame && r.Overlaps(StatusBars())) {
                    faults += a.name + " over the health bar; ";
                    break;
                }
        }
        if (!bar) faults += "no hot bar; ";
        return faults;
    }

    TextRenderer renderer;
    GuiManager manager;
    ClientInputState input;
    ClientConfig config;
    FakeCellContainer items;
    int32_t width = 1080, height = 540;
};

struct Screen {
    int32_t W, H;
};
// The game's window; the smallest it allows (128 x 128) as the GUI sees it; a low wide window;
// a large one.
const Screen kScreens[] = {{1080, 540}, {1080, 1080}, {1944, 540}, {1920, 1080}};

TEST_F(WindowPlacesTest, EveryWindowOverTheGameKeepsClearOfTheHotBarAndOfTheOthers)
{
    struct Opening {
        const char* name;
        std::function<void()> open;
    };
    GuiManager& m = manager;
    const Opening openings[] = {
        {"the bare game", [] {}},
        {"the backpack", [&m] { m.ToggleBackpack(); }},
        {"the crafting table", [&m] { m.OpenWindow(ItemWindows::CRAFTING_TABLE); }},
        {"the furnace", [&m] { m.OpenWindow(ItemWindows::FURNACE); }},
        {"the brewing stand", [&m] { m.OpenWindow(ItemWindows::BREWING); }},
        {"the anvil", [&m] { m.OpenWindow(ItemWindows::ANVIL); }},
        {"the enchanting table", [&m] { m.OpenWindow(ItemWindows::ENCHANTING); }},
        {"the chest", [&m] { m.OpenWindow(ItemWindows::CHEST); }},
        {"the shooter", [&m] { m.OpenWindow(ItemWindows::SHOOTER); }},
        {"the map", [&m] { m.OpenWindow(ItemWindows::PORTAL); }},
        {"the item browser and the recipe lookup",
         [&m] {
             m.itemBrowser->Open();
             m.recipeLookup->Open();
         }},
        {"the advancements", [&m] { m.advancements->Open(); }},
        {"the pause page", [&m] { m.pause->Open(); }},
        {"the settings", [&m] { m.settings->Open(); }},
        {"the chat box", [&m] { m.chatInput->Open(); }},
        {"the death screen", [&m] { m.ShowDeathScreen(600); }},
    };
    for (const Screen& screen : kScreens) {
        width = screen.W;
        height = screen.H;
        for (const Opening& o : openings) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + o.name);
            BareGame();
            o.open();
            Frame();
            Frame();
            EXPECT_EQ(Faults(), "") << FormPlaces::Line(width, height, FormPlaces::Shown(manager));
        }
    }
}

// The screens that cover the game end above the hot bar's row; their controls stand at their
// bottom, clear of the map's and the tree's areas, which end above them.
TEST_F(WindowPlacesTest, TheMapAndTheAdvancementsEndAboveTheHotBarWithTheirControlsUnderTheirAreas)
{
    for (const Screen& screen : kScreens) {
        width = screen.W;
        height = screen.H;
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        BareGame();
        manager.OpenWindow(ItemWindows::PORTAL);
        Frame();
        const int32_t barTop = height - ItemWindows::HOT_BAR_HEIGHT;
        EXPECT_EQ(manager.map->height, barTop);
        int32_t areaW = 0, areaH = 0;
        MapScreen::MapArea(*manager.map, areaW, areaH);
        EXPECT_EQ(areaW, width);
        for (int32_t id : {MapScreen::BACK, MapScreen::NAME, MapScreen::RENAME}) {
            const Control* c = manager.map->Find(id);
            ASSERT_NE(c, nullptr);
            EXPECT_GE(c->ScreenY(), areaH) << id;
            EXPECT_LE(c->ScreenY() + c->height, barTop) << id;
        }

        BareGame();
        manager.advancements->Open();
        Frame();
        EXPECT_EQ(manager.advancements->height, barTop);
        AdvancementScreen::TreeArea(*manager.advancements, areaW, areaH);
        const Control* ok = manager.advancements->Find(AdvancementScreen::OK_BUTTON);
        ASSERT_NE(ok, nullptr);
        EXPECT_GE(ok->ScreenY(), areaH);
        EXPECT_LE(ok->ScreenY() + ok->height, barTop);
    }
}

// A block window's column (its title tab, the window, the backpack and the hot bar under it)
// keeps to the screen: the brewing stand's title stands on it.
TEST_F(WindowPlacesTest, ABlockWindowsTitleAndTheHotBarUnderItsBackpackStayOnTheScreen)
{
    for (int32_t id : {ItemWindows::BREWING, ItemWindows::ENCHANTING, ItemWindows::FURNACE, ItemWindows::CHEST}) {
        SCOPED_TRACE(id);
        BareGame();
        manager.OpenWindow(id);
        Frame();
        const GuiBase* window = nullptr;
        for (const auto& form : manager.Context().forms)
            if (form->shown && form->guiId == id) window = form.get();
        ASSERT_NE(window, nullptr);
        FormParts::Extent e;
        ASSERT_TRUE(FormParts::ControlExtent(*window, e));
        EXPECT_GE(e.top, FormParts::SCREEN_MARGIN);
        EXPECT_EQ(window->y + window->height, manager.backpack->y) << "right above the backpack";
        EXPECT_EQ(manager.hotBar->y, manager.backpack->y + manager.backpack->height) << "under the backpack";
        EXPECT_LE(manager.hotBar->y + manager.hotBar->height, height - FormParts::SCREEN_MARGIN);
    }
}

// The trash's tip stands beside the trash cell, clear of the hot bar under the backpack.
TEST_F(WindowPlacesTest, TheTrashTipStandsBesideTheTrashCell)
{
    BareGame();
    manager.ToggleBackpack();
    Frame();
    const Control* tip = manager.backpack->Find(ItemWindows::TRASH_TIP);
    const Control* trash = manager.backpack->Find(ItemWindows::TRASH_CELL);
    ASSERT_TRUE(tip && trash);
    ASSERT_TRUE(tip->visible);
    EXPECT_GE(tip->x, trash->x + trash->width);
    EXPECT_LT(tip->y, trash->y + trash->height);
    EXPECT_GT(tip->y + tip->height, trash->y);
    EXPECT_EQ(Faults(), "");
}

// The chat box stands above the hot bar's row, the log's lines above the box.
TEST_F(WindowPlacesTest, TheChatBoxStandsAboveTheHotBar)
{
    for (const Screen& screen : kScreens) {
        width = screen.W;
        height = screen.H;
        BareGame();
        manager.chatInput->Open();
        Frame();
        EXPECT_EQ(manager.chatInput->y, GuiManager::ChatBoxTop(height));
        EXPECT_LE(manager.chatInput->y + manager.chatInput->height, height - ItemWindows::HOT_BAR_HEIGHT);
    }
}

// The forms' places as the place log writes them: the form's own rectangle when it draws it, and
// each visible control that lies outside it.
TEST_F(WindowPlacesTest, APlaceHoldsTheFormsRectangleAndTheControlsOutsideIt)
{
    manager.ToggleBackpack();
    Frame();
    const std::vector<PlaceRect> parts = FormPlaces::PartsOf(*manager.backpack);
    ASSERT_FALSE(parts.empty());
    const GuiBase& b = *manager.backpack;
    EXPECT_EQ(parts[0], (PlaceRect{b.x, b.y, b.width, b.height}));
    // The trash cell and its tip stand right of the window: parts of their own; the cells inside
    // are not.
    const Control* trash = b.Find(ItemWindows::TRASH_CELL);
    EXPECT_NE(std::find(parts.begin(), parts.end(), PlaceRect{trash->ScreenX(), trash->ScreenY(), 46, 46}), parts.end());
    EXPECT_EQ(parts.size(), 3u);
    // The pause page draws no background: its controls alone.
    manager.pause->Open();
    Frame();
    EXPECT_EQ(FormPlaces::PartsOf(*manager.pause).size(), manager.pause->controls.size());
    const std::string line = FormPlaces::Line(1080, 540, FormPlaces::Shown(manager));
    EXPECT_EQ(line.rfind("1080x540 ", 0), 0u) << line;
    EXPECT_NE(line.find(" backpack " + std::to_string(b.x) + "," + std::to_string(b.y) + ",512,244 "), std::string::npos)
        << line;
}

TEST(DrawClipTest, TheWindowPixelsHoldTheGuisRectangle)
{
    struct Case {
        int32_t x, y, w, h;
        float scale;
        unsigned int W, H;
        int ex, ey;
        unsigned int ew, eh;
    };
    const Case cases[] = {
        {0, 0, 1080, 426, 1.0f, 1080, 540, 0, 0, 1080, 426},
        // The 128 x 128 window shows 1080 x 1080: the edges rounded outward.
        {0, 0, 1080, 950, 1080.0f / 128.0f, 128, 128, 0, 0, 128, 113},
        {10, 10, 20, 20, 2.0f, 100, 100, 5, 5, 10, 10},
        {11, 11, 20, 20, 2.0f, 100, 100, 5, 5, 11, 11},
        // Kept within the window.
        {-40, -40, 500, 500, 1.0f, 100, 80, 0, 0, 100, 80},
        {200, 200, 10, 10, 1.0f, 100, 80, 100, 80, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.w) + " at " + std::to_string(c.scale));
        const Kelvane::Rect<int, unsigned int> r = DrawClip::WindowPixels(c.x, c.y, c.w, c.h, c.scale, c.W, c.H);
        EXPECT_EQ(r.x, c.ex);
        EXPECT_EQ(r.y, c.ey);
        EXPECT_EQ(r.width, c.ew);
        EXPECT_EQ(r.height, c.eh);
    }
}

} // namespace
