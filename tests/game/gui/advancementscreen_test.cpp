// The advancement screen: the tree its builder lays out (boxes, link pieces, states, extent), the
// colours, icon scale, tooltip and hint rules, and the screen through the GUI manager's form pass
// without a device: the request on opening, the tree only after the answer, the drag, the hover's
// tooltip and the hint that goes once "inventory" is hovered, the button, the key and the notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advancements/advancementprogress.h"
#include "content/builtinnames.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "game/advancements/advancementfixture.h"
#include "gui/advancementscreen.h"
#include "gui/clientinputstate.h"
#include "gui/control.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "players/playerentity.h"
#include "render/textrenderer.h"
#include "support/kvtestfiles.h"
#include "utils/kvjson.h"

using AdvancementTest::TestAdvancements;
namespace Screen = AdvancementScreen;

namespace {

// inventory (0, 4) -> dirt (2, 2) arriving LEFT -> table (2, 0) arriving BOTTOM; ore (3, 4).
void AddTree(TestAdvancements& table)
{
    AdvanceNS::Data& inventory = table.Add("inventory", AdvanceNS::OPEN_ADVANCE_UI);
    inventory.cellX = 0;
    inventory.cellY = 4;
    AdvanceNS::Data& dirt = table.Add("dirt", AdvanceNS::GET_ITEM, 1, 1);
    dirt.cellX = 2;
    dirt.cellY = 2;
    dirt.parentSide = AdvanceNS::LEFT;
    AdvanceNS::Data& bench = table.Add("table", AdvanceNS::GET_ITEM, 2, 2);
    bench.cellX = 2;
    bench.cellY = 0;
    bench.parentSide = AdvanceNS::BOTTOM;
    AdvanceNS::Data& ore = table.Add("ore", AdvanceNS::GET_ITEM_GROUP, 3, 1);
    ore.cellX = 3;
    ore.cellY = 4;
    ore.parentSide = AdvanceNS::LEFT;
}

std::vector<int> Pieces(const Screen::Cell& cell)
{
    return std::vector<int>(cell.pieces, cell.pieces + cell.PieceCount());
}

} // namespace

TEST(AdvancementTree, BoxesAndLinksFollowTheTableAndTheFinishedSet)
{
    TestAdvancements table;
    AddTree(table);
    AdvanceNS::AdvancementProgress progress;
    progress.Finish(1);
    auto layout = std::make_unique<Screen::Layout>();
    layout->viewX = 77;
    // A layout never built has no cells to hold.
    EXPECT_EQ(layout->grid.capacity(), 0u);
    EXPECT_EQ(layout->At(0, 4), nullptr);
    Screen::BuildTree(*layout, table.registry, progress);
    EXPECT_TRUE(layout->ready);
    EXPECT_EQ(layout->viewX, 77) << "building keeps the view";
    EXPECT_EQ(layout->width, 4);
    EXPECT_EQ(layout->height, 5);
    EXPECT_EQ(layout->originX, 0);
    EXPECT_EQ(layout->originY, 0);

    const struct {
        int x, y, kind, state, id;
    } boxes[] = {{0, 4, Screen::BOX, Screen::FINISHED, 1},
                 {2, 2, Screen::BOX, Screen::READY, 2},
                 {2, 0, Screen::BOX, Screen::LOCKED, 3},
                 {3, 4, Screen::BOX, Screen::READY, 4}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.id);
        const Screen::Cell& cell = *layout->At(b.x, b.y);
        EXPECT_EQ(cell.Kind(), b.kind);
        EXPECT_EQ(cell.State(), b.state);
        EXPECT_EQ(cell.advancementId, b.id);
    }
    // inventory -> dirt: out to the right (1, 4), up to (1, 2), arriving into dirt's left side
    // with the head at (1, 2)'s right edge.
    EXPECT_EQ(layout->At(1, 4)->Kind(), Screen::LINK);
    EXPECT_EQ(Pieces(*layout->At(1, 3)), (std::vector<int>{Screen::LINE_BOTTOM, Screen::LINE_TOP}));
    EXPECT_EQ(Pieces(*layout->At(1, 2)),
              (std::vector<int>{Screen::LINE_BOTTOM, Screen::HEAD_RIGHT, Screen::LINE_RIGHT}));
    EXPECT_EQ(layout->At(1, 2)->State(), Screen::READY);
    // inventory -> ore shares (1, 4) and (2, 4): the shared cell holds both links' pieces once.
    EXPECT_EQ(Pieces(*layout->At(1, 4)), (std::vector<int>{Screen::LINE_LEFT, Screen::LINE_TOP, Screen::LINE_RIGHT}));
    // dirt -> table arrives from below: (2, 1) holds the line up and the head at its top edge.
    EXPECT_EQ(Pieces(*layout->At(2, 1)), (std::vector<int>{Screen::LINE_BOTTOM, Screen::HEAD_TOP, Screen::LINE_TOP}));
    EXPECT_EQ(layout->At(2, 1)->State(), Screen::LOCKED);
    EXPECT_EQ(layout->At(2, 2)->Kind(), Screen::BOX) << "a link never covers a box";

    layout->Clear();
    EXPECT_TRUE(layout->ready) << "clearing keeps ready";
    EXPECT_EQ(layout->At(0, 4)->Kind(), Screen::EMPTY);
    EXPECT_EQ(layout->width, 0);
    EXPECT_EQ(layout->At(-1, 0), nullptr);
    EXPECT_EQ(layout->At(0, 256), nullptr);
}

TEST(AdvancementTree, TheExtentTakesInLinksBeyondTheBoxesAndOnlyCellsOnTheGrid)
{
    // A parent and its child; the link's cells may reach past both boxes, or off the grid.
    const struct {
        const char* name;
        int px, py, cx, cy, side;
        int width, height;
        int linkX, linkY; // a cell the link holds (-1: none checked)
        int drawn;        // cells holding a box or a link
    } cases[] = {
        {"arrival cell right of the child", 0, 0, 2, 0, AdvanceNS::RIGHT, 4, 1, 3, 0, 4},
        {"arrival cell below both boxes", 0, 0, 2, 0, AdvanceNS::BOTTOM, 3, 2, 2, 1, 4},
        {"whole path off the grid's right edge", 255, 0, 255, 2, AdvanceNS::RIGHT, 256, 3, -1, -1, 2},
        {"arrival cell off the grid's bottom edge", 0, 255, 2, 255, AdvanceNS::BOTTOM, 3, 256, 1, 255, 3},
    };
    auto layout = std::make_unique<Screen::Layout>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAdvancements table;
        AdvanceNS::Data& parent = table.Add("parent", AdvanceNS::OPEN_ADVANCE_UI);
        parent.cellX = c.px;
        parent.cellY = c.py;
        AdvanceNS::Data& child = table.Add("child", AdvanceNS::GET_ITEM, 1, 1);
        child.cellX = c.cx;
        child.cellY = c.cy;
        child.parentSide = c.side;
        // The same layout each time: what the last case drew must not count toward this one.
        Screen::BuildTree(*layout, table.registry, AdvanceNS::AdvancementProgress());
        EXPECT_EQ(layout->width, c.width);
        EXPECT_EQ(layout->height, c.height);
        if (c.linkX >= 0) {
            EXPECT_EQ(layout->At(c.linkX, c.linkY)->Kind(), Screen::LINK);
        }
        int drawn = 0, beyond = 0;
        for (int x = 0; x < Screen::GRID; ++x)
            for (int y = 0; y < Screen::GRID; ++y)
                if (layout->At(x, y)->Kind() != Screen::EMPTY) {
                    ++drawn;
                    beyond += x >= c.width || y >= c.height;
                }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(beyond, 0) << "every drawn cell lies within the extent";
    }
}

TEST(AdvancementTree, ColoursIconsTooltipsAndTheHintFollowTheirRules)
{
    EXPECT_EQ(Screen::BoxColour(Screen::READY, 0) >> 24, 220u);
    EXPECT_EQ(Screen::BoxColour(Screen::READY, 8) >> 24, 250u);
    EXPECT_EQ(Screen::BoxColour(Screen::READY, 24) >> 24, 190u);
    EXPECT_EQ(Screen::BoxColour(Screen::LOCKED, 3), 0x78646464u);
    EXPECT_EQ(Screen::BoxColour(Screen::FINISHED, 3), 0xA0FFFFFFu);
    EXPECT_EQ(Screen::BoxColour(Screen::SKIPPED, 3), 0u);
    EXPECT_EQ(Screen::LinkColour(Screen::LOCKED), 0xB4646464u);
    EXPECT_EQ(Screen::LinkColour(Screen::READY), 0xF000FFFFu);
    EXPECT_EQ(Screen::LinkColour(Screen::FINISHED), 0xDCFFFFFFu);
    EXPECT_FLOAT_EQ(Screen::IconScale(16), 2.0f);
    EXPECT_FLOAT_EQ(Screen::IconScale(32), 1.5f);
    EXPECT_FLOAT_EQ(Screen::IconScale(0), 2.0f);

    const struct {
        int x, y, w, h, outX, outY;
    } tips[] = {
        {100, 100, 200, 40, 100, 100},  // fits
        {1200, 100, 200, 40, 1072, 124}, // right edge: 24 down, 8 before the edge
        {100, 620, 200, 40, 100, 592},   // bottom
        {1200, 600, 200, 40, 1072, 592}, // both
    };
    for (const auto& t : tips) {
        int32_t x = t.x, y = t.y;
        Screen::PlaceTooltip(x, y, t.w, t.h, 1280, 640);
        EXPECT_EQ(x, t.outX);
        EXPECT_EQ(y, t.outY);
    }
    EXPECT_EQ(Screen::HintY(100, 0), 64);
    EXPECT_EQ(Screen::HintY(100, 16), 68);
}

// The shipped texts around the screen, in every language: the hint floating over "inventory"
// (gone once that box is hovered) asks the player to point at a box, and the description of
// "inventory", the first advancement, names the key that opens the screen.
TEST(AdvancementTree, TheShippedHintAsksToPointAtABoxAndTheFirstBoxNamesTheScreensKey)
{
    const std::string root = KV_SOURCE_ROOT;
    const std::string key(1, static_cast<char>(Screen::KEY_ADVANCEMENTS));
    const auto text = [](const Kelvane::Json& rows, const std::string& name, int column) {
        for (const Kelvane::Json& row : rows.Elements())
            if (row[0].ToString() == name) return row[column].ToString();
        return std::string();
    };
    const struct {
        const char* language;
        const char* point;
    } cases[] = {{"english", "Point at"}, {"chinese", "鼠标"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string file = std::string(c.language) + ".json";
        const Kelvane::Json ui = Kelvane::Json::Parse(KvTest::ReadAll(root + "/assets_src/assets/languages/" + file));
        const std::string hint = text(ui["ui"], "LANG_OPERATION_INNER_TIP", 1);
        EXPECT_NE(hint.find(c.point), std::string::npos) << hint;
        const Kelvane::Json mod = Kelvane::Json::Parse(KvTest::ReadAll(root + "/mods/Grovanthel/languages/" + file));
        const std::string description = text(mod["advancements"], "inventory", 2);
        EXPECT_NE(description.find(" " + key + " "), std::string::npos) << description;
    }
}

namespace {

class AdvancementScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        AddTree(table);
        g_inventoryAdvancementId = 1;
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_ADVANCE_UNLOCK", "%s after %s"],
            ["LANG_ADVANCE_READY", "%s: %s"], ["LANG_ADVANCE_FINISH", "%s done"], ["LANG_OK", "OK"],
            ["LANG_OPERATION_INNER_TIP", "Hint"], ["LANG_GET_ADVANCE", "Made %s"]]})");
        store.Select(LANGUAGE_ENGLISH);
        local.Reset();
        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.input = &input;
        c.config = &config;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = 1280;
            h = 640;
        };
        c.localPlayer = [this] { return &local; };
        c.sendAdvancementRequest = [this] { ++requests; };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        Frame();
    }
    void TearDown() override
    {
        manager.Destroy();
        g_inventoryAdvancementId = 0;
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
    void PointAt(int32_t x, int32_t y)
    {
        input.pointerX = x;
        input.pointerY = y;
    }
    AdvancementLayout& Layout() { return *manager.advancementLayout; }

    TestAdvancements table;
    PlayerNS::Entity local;
    TextRenderer renderer;
    ClientInputState input;
    ClientConfig config;
    GuiManager manager;
    int requests = 0;
};

} // namespace

TEST_F(AdvancementScreenTest, OpeningAsksForTheSetAndTheTreeWaitsForTheAnswer)
{
    manager.advancements->Open();
    Frame();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(Layout().ready) << "nothing is drawn before the answer";
    Frame();
    EXPECT_FALSE(Layout().ready);

    local.advancements.ReplaceWords({0x40000000u}); // inventory finished
    Frame();
    ASSERT_TRUE(Layout().ready);
    EXPECT_EQ(Layout().At(0, 4)->State(), Screen::FINISHED);
    // The tree's 4 x 5 cells fit the area at 64 pixels: the view on their middle.
    EXPECT_EQ(Layout().cellSize, 64);
    EXPECT_EQ(Layout().viewX, 2 * 64);
    EXPECT_EQ(Layout().viewY, 5 * 64 / 2);

    // A change while it shows builds it again; dragging 100 pixels left moves the view right.
    local.advancements.Finish(2);
    Frame();
    EXPECT_EQ(Layout().At(2, 2)->State(), Screen::FINISHED);
    EXPECT_EQ(Layout().At(2, 0)->State(), Screen::READY);
    PointAt(900, 500);
    input.leftDown = input.leftHeld = true;
    Frame();
    PointAt(800, 500);
    Frame();
    input.leftHeld = false;
    input.leftUp = true;
    Frame();
    EXPECT_EQ(Layout().viewX, 2 * 64 + 100);
    // A busy client draws fewer frames than it updates: a press taken by an update no frame drew
    // still starts the drag.
    PointAt(900, 500);
    input.leftDown = input.leftHeld = true;
    manager.UpdateInputCapture();
    manager.UpdateForms();
    input.ClearFrame();
    PointAt(850, 500);
    Frame();
    EXPECT_EQ(Layout().viewX, 2 * 64 + 150);
    input.leftHeld = false;
    input.leftUp = true;
    Frame();

    // Closing and opening again asks again and waits again.
    manager.advancements->Close();
    Frame();
    manager.advancements->Open();
    Frame();
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(Layout().ready);
}

TEST_F(AdvancementScreenTest, HoveringShowsTheTooltipAndEndsTheHintForGood)
{
    manager.advancements->Open();
    Frame();
    local.advancements.ReplaceWords({0u});
    Frame();
    ASSERT_TRUE(Layout().ready);
    // The view is at (128, 160) in the tree's area of 1280 x 582 (above the button's row of 8 +
    // 42 + 8): left -512, top -131; cell (x, y) at (x*64+512, y*64+131).
    PointAt(0, 0);
    Frame();
    EXPECT_EQ(Layout().hoveredId, 0);
    EXPECT_TRUE(Layout().hintShown);
    EXPECT_EQ(Layout().hintX, 512);
    EXPECT_EQ(Layout().hintY, 4 * 64 + 131);

    PointAt(2 * 64 + 512 + 10, 0 * 64 + 131 + 10); // the locked table
    Frame();
    EXPECT_EQ(Layout().hoveredId, 3);
    EXPECT_EQ(Layout().tipText, "table after dirt");
    EXPECT_FALSE(config.knowOperation);

    PointAt(512 + 63, 4 * 64 + 131); // the ready root
    Frame();
    EXPECT_EQ(Layout().hoveredId, 1);
    EXPECT_EQ(Layout().tipText, "inventory: ");
    EXPECT_TRUE(config.knowOperation) << "hovering inventory ends the hint";
    PointAt(0, 0);
    Frame();
    EXPECT_FALSE(Layout().hintShown);

    // A locked root keeps the text it had.
    local.advancements.ReplaceWords({0u});
    Frame();
    EXPECT_EQ(Screen::TooltipText(table.registry, 1, Screen::LOCKED, "before"), "before");
    EXPECT_EQ(Screen::TooltipText(table.registry, 2, Screen::FINISHED, ""), "dirt done");
}

TEST_F(AdvancementScreenTest, TheButtonSitsAtTheBottomCentreAndCloses)
{
    Control* ok = manager.advancements->Find(Screen::OK_BUTTON);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->x, 1280 / 2 - 80);
    EXPECT_EQ(ok->y, 640 - 8 - 42);
    EXPECT_EQ(ok->width, 160);
    EXPECT_EQ(ok->height, 42);
    EXPECT_EQ(manager.advancements->width, 1280);
    manager.advancements->Open();
    Frame();
    ASSERT_TRUE(manager.advancements->shown);
    manager.advancements->onEvent(0, Screen::OK_BUTTON, ok, 0);
    Frame();
    EXPECT_FALSE(manager.advancements->shown);
}

// The tree's cells are drawn as large as lets the whole tree (with a quarter of a cell around it)
// fit its area, from 64 pixels down to 32; the view centres it, or shows a tree still too large
// from its top left corner, a quarter of a cell in.
TEST(AdvancementTree, TheCellsFitTheAreaAndTheViewCentresTheTree)
{
    struct Case {
        int32_t originX, originY, width, height; // used cells: [origin, width) x [origin, height)
        int32_t areaW, areaH;
        int32_t size, viewX, viewY;
    };
    const Case cases[] = {
        // The base mod's tree (columns 0-10, rows 1-8) over the game's window, above its hot bar.
        {0, 1, 11, 9, 1080, 426, 48, 11 * 48 / 2, (48 + 9 * 48) / 2},
        // The same on the smallest window (1080 x 1080 above its hot bar).
        {0, 1, 11, 9, 1080, 966, 64, 11 * 64 / 2, (64 + 9 * 64) / 2},
        // Too large even at 32: the first cell a quarter of a cell in from the top left.
        {2, 0, 62, 3, 1080, 426, 32, 2 * 32 - 8 + 540, 3 * 32 / 2},
        // 8 rows of 56 and a quarter cell around them need 476: 48 in 475.
        {0, 0, 1, 8, 1080, 476, 56, 28, 8 * 56 / 2},
        {0, 0, 1, 8, 1080, 475, 48, 24, 8 * 48 / 2},
        {0, 0, 1, 1, 1080, 426, 64, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in " + std::to_string(c.areaH));
        Screen::Layout layout;
        layout.originX = c.originX;
        layout.originY = c.originY;
        layout.width = c.width;
        layout.height = c.height;
        layout.cellSize = Screen::FitCellSize(layout, c.areaW, c.areaH);
        EXPECT_EQ(layout.cellSize, c.size);
        Screen::CentreView(layout, c.areaW, c.areaH);
        EXPECT_EQ(layout.viewX, c.viewX);
        EXPECT_EQ(layout.viewY, c.viewY);
    }
}

TEST_F(AdvancementScreenTest, TheKeyTogglesTheScreenAndShowTipAdvancementsBecomeNotices)
{
    table.registry.At(2).showTip = true;
    Screen::Tick(manager, local, true);
    Frame();
    EXPECT_TRUE(manager.advancements->shown);
    Screen::Tick(manager, local, true);
    Frame();
    EXPECT_FALSE(manager.advancements->shown);
    local.dying = 1;
    Screen::Tick(manager, local, true);
    Frame();
    EXPECT_FALSE(manager.advancements->shown) << "a dead player opens nothing";
    local.dying = 0;

    local.advancements.NoteMade(1); // no tip
    local.advancements.NoteMade(2);
    Screen::Tick(manager, local, false);
    Frame();
    ASSERT_EQ(Layout().notices.size(), 1u);
    EXPECT_EQ(Layout().notices[0].id, 2);
    EXPECT_TRUE(manager.advancementNotices->shown);
    // Not over the tree while it shows (it shows them finished), back once it closes.
    manager.advancements->Open();
    Frame();
    Screen::Tick(manager, local, false);
    Frame();
    EXPECT_FALSE(manager.advancementNotices->shown);
    manager.advancements->Close();
    Frame();
    Screen::Tick(manager, local, false);
    Frame();
    EXPECT_TRUE(manager.advancementNotices->shown);
    for (int t = 0; t < Screen::NOTICE_TICKS; ++t) Screen::Tick(manager, local, false);
    Frame();
    EXPECT_TRUE(Layout().notices.empty());
    EXPECT_FALSE(manager.advancementNotices->shown);

    local.advancements.NoteMade(2);
    Screen::Tick(manager, local, false);
    manager.CloseAllWindows(true);
    EXPECT_TRUE(Layout().notices.empty()) << "leaving the game clears the notices";
}
