// The map screen: the markers and the view it keeps, the rename controls' rules, the travel click
// against a drag, the rename's length rule and the information text -- through the GUI manager's
// form pass without a device.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/languagestore.h"
#include "gui/clientinputstate.h"
#include "gui/editbox.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/itemwindows.h"
#include "gui/mapscreen.h"
#include "gui/mapview.h"
#include "players/playerentity.h"
#include "render/textrenderer.h"
#include "world/mapmarkerlist.h"

namespace {

class MapScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_PORTAL_CHUNK", "Cell %d %d %n"],
            ["LANG_PORTAL_POSITION", "At %d, %d%%"], ["LANG_BACK", "Back"]]})");
        store.Select(LANGUAGE_ENGLISH);
        local.account.name = "Ann";
        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.input = &input;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = 1080;
            h = 540;
        };
        c.localPlayer = [this] { return &local; };
        c.sendPortalTravel = [this](int32_t xi, int32_t yi) { travels.emplace_back(xi, yi); };
        c.sendPortalRename = [this](int32_t x, int32_t y, const std::string& name, int32_t color) {
            renames.push_back(name);
            renameAt = {x, y};
            renameColor = color;
        };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        MapFrame();
    }
    void TearDown() override
    {
        manager.Destroy();
        LanguageStore::GetInstance().ClearFiles();
        LanguageStore::GetInstance().Reset();
    }
    void MapFrame()
    {
        manager.UpdateInputCapture();
        manager.UpdateForms();
        manager.DrawForms();
        input.ClearFrame();
    }
    // Offers the list from (x, y) and opens the map as client-bound 69 and 56 do.
    void OfferAndOpen(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals)
    {
        manager.OfferPortals(x, y, portals);
        manager.OpenWindow(ItemWindows::PORTAL);
        MapFrame();
    }
    MapView& View() { return manager.GetMenuState()->mapView; }
    // The middle of the map's area (above its controls), where the view's centre is drawn.
    int32_t MiddleY()
    {
        int32_t w = 0, h = 0;
        MapScreen::MapArea(*manager.map, w, h);
        return h / 2;
    }
    void PointAt(int32_t px, int32_t py)
    {
        input.pointerX = px;
        input.pointerY = py;
    }
    void PressAndRelease()
    {
        input.leftDown = input.leftHeld = true;
        MapFrame();
        input.leftHeld = false;
        input.leftUp = true;
        MapFrame();
    }

    TextRenderer renderer;
    GuiManager manager;
    ClientInputState input;
    PlayerNS::Entity local;
    std::vector<std::pair<int32_t, int32_t>> travels;
    std::vector<std::string> renames;
    std::pair<int32_t, int32_t> renameAt{0, 0};
    int32_t renameColor = 0;
};

} // namespace

TEST(MapViewTest, MarkersCentreOnTheirPortalsAndTheOriginGivesTheCurrentPortal)
{
    MapView view;
    view.currentColor = 0x01020304u;
    view.Reset(-5, 9, {{"A", "", 7, 100, 200}});
    EXPECT_EQ(view.viewX, -1) << "toward zero";
    EXPECT_EQ(view.viewY, 2);
    EXPECT_EQ(view.currentColor, 0x01020304u) << "no portal at the origin keeps the colour";
    EXPECT_EQ(view.currentName, "");
    const std::vector<WorldNS::Portal> list = {{"First", "Ann", 5, -5, 9}, {"B", "", 6, 1000, -1000}, {"Last", "Bob", 8, -5, 9}};
    view.Reset(-5, 9, list);
    ASSERT_EQ(view.markers.size(), 3u);
    EXPECT_EQ(view.markers[0].x, -1 - 8) << "xi = -5 divides toward zero";
    EXPECT_EQ(view.markers[0].y, 2 - 8);
    EXPECT_EQ(view.markers[0].w, 16);
    EXPECT_EQ(view.markers[1].x, 250 - 8);
    EXPECT_EQ(view.markers[1].y, -250 - 8);
    EXPECT_EQ(view.currentName, "Last") << "the last portal at the origin";
    EXPECT_EQ(view.currentOwner, "Bob");
    EXPECT_EQ(view.currentColor, 8u);
    EXPECT_EQ(view.hovered, -1);
    // Reset from its own list keeps it.
    view.Reset(1000, -1000, view.portals);
    EXPECT_EQ(view.portals.size(), 3u);
    EXPECT_EQ(view.currentName, "B");

    // Overlapping markers: the later one is under the pointer.
    view.Reset(0, 0, {{"", "", 1, 0, 0}, {"", "", 1, 8, 0}});
    EXPECT_EQ(view.MarkerAt(100, 100, 50, 50), 1);
    EXPECT_EQ(view.MarkerAt(100, 100, 43, 50), 0);
    EXPECT_EQ(view.MarkerAt(100, 100, 42, 50), 0);
    EXPECT_EQ(view.MarkerAt(100, 100, 41, 50), -1);
    EXPECT_EQ(view.MarkerAt(100, 100, 60, 42), -1) << "the bottom edge is outside";
    int32_t cx = 7, cy = 7;
    EXPECT_TRUE(view.CellAt(100, 100, 0, 0, cx, cy));
    EXPECT_EQ(cx, -1) << "the cell left of zero";
    EXPECT_EQ(cy, -1);
    EXPECT_TRUE(view.CellAt(100, 100, 50, 50, cx, cy));
    EXPECT_EQ(cx, 0);
    EXPECT_FALSE(view.CellAt(100, 100, 100, 50, cx, cy));
    EXPECT_EQ(cx, 0);
}

// Laid out for the map's area, portals a few units apart are moved apart, their names with them,
// until none covers another: each shows whole in the area, and a click on each one's middle
// chooses that one. The zoom stays at a pixel for four units while everything fits.
TEST(MapViewTest, CrowdedPortalsAreSpreadSoThatEachShowsAndIsChosen)
{
    constexpr int32_t W = 1080, H = 432;
    const MapView::NameWidth nameWidth = [](const std::string& name) { return 10 * static_cast<int32_t>(name.size()); };
    std::vector<WorldNS::Portal> list;
    const int32_t spots[][2] = {{0, 0}, {1, 0}, {2, 1}, {0, 3}, {4, 4}, {3, 2}, {0, 0}, {-2, 1}};
    for (size_t i = 0; i < std::size(spots); ++i)
        list.push_back({i % 2 ? "Gate " + std::to_string(i) : "", "", 5, 400 + spots[i][0], 800 + spots[i][1]});
    MapView view;
    view.Reset(400, 800, list, W, H, nameWidth);
    EXPECT_EQ(view.zoom, MapView::DEFAULT_ZOOM);
    ASSERT_EQ(view.markers.size(), list.size());
    for (size_t i = 0; i < view.markers.size(); ++i) {
        SCOPED_TRACE(i);
        const MapMarkerRect a = MapView::Footprint(view.markers[i], nameWidth(list[i].name));
        for (size_t j = i + 1; j < view.markers.size(); ++j) {
            const MapMarkerRect b = MapView::Footprint(view.markers[j], nameWidth(list[j].name));
            const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << "covers " << j;
        }
        // Whole in the area, and chosen by a click on its middle.
        const int32_t left = view.viewX - W / 2, top = view.viewY - H / 2;
        const MapMarkerRect& m = view.markers[i];
        EXPECT_GE(a.x - left, 0);
        EXPECT_GE(a.y - top, 0);
        EXPECT_LE(a.x + a.w - left, W);
        EXPECT_LE(a.y + a.h - top, H);
        EXPECT_EQ(view.MarkerAt(W, H, m.x + m.w / 2 - left, m.y + m.h / 2 - top), static_cast<int32_t>(i));
    }
    // The same list laid out again: the same places.
    const std::vector<MapMarkerRect> first = view.markers;
    view.Reset(400, 800, list, W, H, nameWidth);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(view.markers[i].x, first[i].x);
        EXPECT_EQ(view.markers[i].y, first[i].y);
    }
}

// Spreading compares every pair of markers each round: a full list of portals in one spot would
// take minutes to settle, so the rounds are bounded by a budget of pairs (one round at least), and
// the map still opens with every marker.
TEST(MapViewTest, SpreadingAFullListIsBoundedByItsBudgetOfPairs)
{
    const struct {
        size_t count;
        int32_t rounds;
    } cases[] = {{0, 64}, {2, 72}, {8, 96}, {200, 201}, {1000, 8}, {WorldNS::MapMarkerList::MAX_PORTALS, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(MapView::SpreadRounds(c.count), c.rounds);
    }
    std::vector<WorldNS::Portal> list(WorldNS::MapMarkerList::MAX_PORTALS, WorldNS::Portal{"Gate", "", 5, 400, 800});
    std::vector<MapMarkerRect> markers;
    for (const WorldNS::Portal& p : list) markers.push_back(MapView::MarkerOf(p));
    const MapMarkerRect stacked = markers[0];
    EXPECT_EQ(MapView::Spread(markers, std::vector<int32_t>(markers.size(), 40)), 1);
    EXPECT_NE(markers[1].x, stacked.x) << "the one round parts the first pairs";
    MapView view;
    view.Reset(400, 800, list, 1080, 432, [](const std::string& name) { return 10 * static_cast<int32_t>(name.size()); });
    EXPECT_EQ(view.markers.size(), list.size());
}

// Portals further apart than the area shows at four units a pixel: the zoom goes down until all
// show, the view centred on them; the grid's cells stay chunks (1024 units) at any zoom.
TEST(MapViewTest, PortalsFarApartAreAllShownAtAFewerPixelsAUnit)
{
    constexpr int32_t W = 1080, H = 432;
    const std::vector<WorldNS::Portal> list = {{"", "", 5, 0, 0}, {"", "", 5, 40000, -3000}, {"", "", 5, -2000, 6000}};
    MapView view;
    view.Reset(0, 0, list, W, H);
    EXPECT_LT(view.zoom, MapView::DEFAULT_ZOOM);
    EXPECT_GE(view.zoom, MapView::LEAST_ZOOM);
    for (const MapMarkerRect& m : view.markers) EXPECT_TRUE(view.MarkerInView(m, W, H));
    EXPECT_EQ(view.GridPixels(), MapView::ToPixels(MapView::GRID_UNITS, view.zoom));
    // At the zoom one step nearer they would not all show.
    const int32_t nearer = MapView::ToPixels(40000 - (-2000), view.zoom + 1);
    EXPECT_GT(nearer, W - 64 - MapView::MARKER_SIZE);
    // At the default zoom the grid's cell is the 256 pixels of a chunk.
    view.Reset(0, 0, {{"", "", 5, 0, 0}}, W, H);
    EXPECT_EQ(view.zoom, MapView::DEFAULT_ZOOM);
    EXPECT_EQ(view.GridPixels(), MapView::GRID);
}

TEST_F(MapScreenTest, TheRenameControlsShowOnlyForTheOwnerAnOperatorOrAPortalWithoutOwner)
{
    const struct {
        const char* owner;
        int32_t op;
        bool shown;
    } cases[] = {
        {"", 0, true}, {"ann", 0, true}, {"ANN", 0, true}, {"Bob", 0, false}, {"Bob", 1, true}, {"Anne", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        local.op = c.op;
        OfferAndOpen(40, 80, {{"Gate", c.owner, 5, 40, 80}, {"Far", "", 6, 4000, 80}});
        ASSERT_TRUE(manager.map->shown);
        const EditBox* box = manager.map->FindAs<EditBox>(MapScreen::NAME);
        const Control* rename = manager.map->Find(MapScreen::RENAME);
        ASSERT_TRUE(box && rename);
        EXPECT_EQ(box->visible, c.shown);
        EXPECT_EQ(rename->visible, c.shown);
        EXPECT_EQ(box->text.Str(), c.shown ? "Gate" : "");
    }
    // An unowned, unnamed portal: the controls show, the box is empty.
    local.op = 0;
    OfferAndOpen(40, 80, {{"", "", 5, 40, 80}});
    EXPECT_TRUE(manager.map->Find(MapScreen::RENAME)->visible);
    EXPECT_EQ(manager.map->FindAs<EditBox>(MapScreen::NAME)->text.Str(), "");
}

TEST_F(MapScreenTest, TheMapOpensAloneAndAClickOnAMarkerTravelsButADragNever)
{
    manager.OpenWindow(ItemWindows::CHEST);
    MapFrame();
    OfferAndOpen(400, 400, {{"Here", "", 5, 400, 400}, {"There", "", 6, 800, 400}});
    ASSERT_TRUE(manager.map->shown);
    EXPECT_FALSE(manager.chest && manager.chest->shown) << "the other windows close";

    // A drag begun off the markers moves the view and, released over a marker, travels nowhere.
    PointAt(300, 300);
    input.leftDown = input.leftHeld = true;
    MapFrame();
    PointAt(540 - 40, 270);
    input.leftHeld = true;
    MapFrame();
    // The view moves against the pointer: 200 right, 30 up.
    EXPECT_EQ(View().viewX, 100 - 200);
    EXPECT_EQ(View().viewY, 100 + 30);
    input.leftHeld = false;
    input.leftUp = true;
    MapFrame();
    EXPECT_TRUE(travels.empty());
    EXPECT_TRUE(manager.map->shown);

    // Back to the origin: the portal there sits at the screen's centre. A press on it starts no
    // drag; its release travels and closes the map.
    View().viewX = 100;
    View().viewY = 100;
    PointAt(540 + 100, MiddleY()); // "There": 100 map pixels right
    PressAndRelease();
    ASSERT_EQ(travels.size(), 1u);
    EXPECT_EQ(travels[0], std::make_pair(800, 400));
    EXPECT_EQ(View().viewX, 100) << "no drag";
    MapFrame();
    EXPECT_FALSE(manager.map->shown);

    // A client that updates twice before it draws: the release is seen by an update alone, and
    // the next drawn frame still travels.
    OfferAndOpen(400, 400, {{"Here", "", 5, 400, 400}, {"There", "", 6, 800, 400}});
    PointAt(540 + 100, MiddleY());
    input.leftDown = input.leftHeld = true;
    MapFrame();
    input.leftHeld = false;
    input.leftUp = true;
    manager.UpdateInputCapture();
    manager.UpdateForms();
    input.ClearFrame();
    MapFrame();
    ASSERT_EQ(travels.size(), 2u);
    EXPECT_EQ(travels[1], std::make_pair(800, 400));

    // A busy client whose press and release both fall in updates between two drawn frames: the
    // frame still takes the click.
    OfferAndOpen(400, 400, {{"Here", "", 5, 400, 400}, {"There", "", 6, 800, 400}});
    PointAt(540 + 100, MiddleY());
    const auto updateOnly = [&] {
        manager.UpdateInputCapture();
        manager.UpdateForms();
        input.ClearFrame();
    };
    input.leftDown = input.leftHeld = true;
    updateOnly();
    input.leftHeld = false;
    input.leftUp = true;
    updateOnly();
    updateOnly();
    MapFrame();
    ASSERT_EQ(travels.size(), 3u);
    EXPECT_EQ(travels[2], std::make_pair(800, 400));
    EXPECT_EQ(View().viewX, 100) << "no drag";
    // The edges go with the frame that took them: the next frames see no click.
    OfferAndOpen(400, 400, {{"Here", "", 5, 400, 400}, {"There", "", 6, 800, 400}});
    PointAt(540 + 100, MiddleY());
    MapFrame();
    MapFrame();
    EXPECT_EQ(travels.size(), 3u);
    EXPECT_TRUE(manager.map->shown);
    // A press and its release taken by one update travel once.
    input.leftDown = input.leftUp = true;
    MapFrame();
    ASSERT_EQ(travels.size(), 4u);
    EXPECT_EQ(travels[3], std::make_pair(800, 400));
    EXPECT_EQ(View().viewX, 100) << "no drag";
}

TEST_F(MapScreenTest, TheNameBoxTakesTheKeysOnceClicked)
{
    OfferAndOpen(40, 80, {{"", "", 5, 40, 80}});
    EXPECT_FALSE(manager.IsTextFocused());
    const Control* box = manager.map->Find(MapScreen::NAME);
    ASSERT_NE(box, nullptr);
    PointAt(box->ScreenX() + 20, box->ScreenY() + 20);
    PressAndRelease();
    EXPECT_TRUE(manager.IsTextFocused()) << "the game's keys (the backpack's E) must not close the map while typing";
    EXPECT_TRUE(travels.empty());
}

TEST_F(MapScreenTest, ARenameIsSentOnlyWithOneToNineteenBytesAndTheMapClosesEitherWay)
{
    const struct {
        std::string name;
        bool sent;
    } cases[] = {{"Gate", true}, {std::string(19, 'g'), true}, {std::string(20, 'g'), false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renames.clear();
        OfferAndOpen(40, 80, {{"Old", "", static_cast<int32_t>(0xAB000001u), 40, 80}});
        EditBox* box = manager.map->FindAs<EditBox>(MapScreen::NAME);
        ASSERT_NE(box, nullptr);
        box->SetText(Kelvane::IString(c.name));
        manager.map->RaiseEvent(1, manager.map->Find(MapScreen::RENAME));
        MapFrame();
        EXPECT_EQ(renames.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(renames[0], c.name);
            EXPECT_EQ(renameAt, std::make_pair(40, 80));
            EXPECT_EQ(static_cast<uint32_t>(renameColor), 0xAB000001u);
        }
        EXPECT_FALSE(manager.map->shown);
    }
}

TEST_F(MapScreenTest, TheInformationTextShowsTheCellOrTheHoveredPortalWithoutReadingFormats)
{
    OfferAndOpen(4000, 400, {{"", "", 5, 4000, 400}});
    PointAt(10, 10);
    MapFrame();
    // View centre (1000, 100) in the map's area of 1080 x 432: its top-left pixel is map (460, -116).
    EXPECT_EQ(View().info, "Cell 1 -1 %n");
    PointAt(540, MiddleY());
    MapFrame();
    EXPECT_EQ(View().hovered, 0);
    EXPECT_EQ(View().info, "At 4000, 400%");
}
