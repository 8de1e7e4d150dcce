// The wire layer's pictures: per unit and colour present, the sheet cell its neighbour mask picks
// (through the layer's table), at the unit's floored screen position, opaque only when active;
// nothing outside the view; the layer shows while visible or held for the frame.
#include <gtest/gtest.h>

#include <vector>

#include "game/render/blockrenderfixture.h"
#include "render/wirerenderer.h"

using RenderNS::WireDraw;
using RenderNS::WireRenderer;

namespace {

class WireLayerTest : public KvTest::BlockRenderFixture {};

TEST_F(WireLayerTest, EachWiredUnitShowsTheCellItsNeighboursPick)
{
    // A red plus sign centred on (500, 500), green only at its centre (active), and a red unit
    // far outside the view.
    for (const auto& p : {std::pair<int, int>{500, 500}, {499, 500}, {501, 500}, {500, 499}, {500, 501}}) U(p.first, p.second).SetWire(1);
    U(500, 500).SetWire(2);
    U(500, 500).word1 |= 2u << WorldNS::Unit::WIRES_ACTIVE_SHIFT;
    U(800, 800).SetWire(1);
    Tick(480, 480);
    std::vector<WireDraw> draws;
    WireRenderer::Collect(*renderer, 480 * 16.0 + 0.5, 480 * 16.0 + 0.25, draws);
    ASSERT_EQ(draws.size(), 6u);
    struct Expect {
        int x, y, colour, mask;
        bool active;
    } expected[] = {
        {499, 500, 0, 8, false},             // right neighbour only
        {500, 499, 0, 4, false},             // the one below
        {500, 500, 0, 1 | 2 | 4 | 8, false}, // all four
        {500, 500, 1, 0, true},              // green alone, active
        {500, 501, 0, 2, false},
        {501, 500, 0, 1, false},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y) + " colour " + std::to_string(e.colour));
        bool found = false;
        for (const WireDraw& d : draws) {
            if (d.colour != e.colour || d.x != std::floor(16.0 * e.x - (480 * 16.0 + 0.5)) ||
                d.y != std::floor(16.0 * e.y - (480 * 16.0 + 0.25)))
                continue;
            found = true;
            EXPECT_EQ(d.cell, WireRenderer::CELL_OF_MASK[static_cast<size_t>(e.mask)]);
            EXPECT_EQ(d.active, e.active);
        }
        EXPECT_TRUE(found);
    }
    // The table is a one-to-one map of the sixteen masks onto the sixteen cells.
    std::vector<bool> used(16, false);
    for (uint8_t c : WireRenderer::CELL_OF_MASK) {
        ASSERT_LT(c, 16);
        EXPECT_FALSE(used[c]);
        used[c] = true;
    }
}

TEST_F(WireLayerTest, TheLayerShowsWhileVisibleOrHeldAndRefreshesWhenShownAgain)
{
    WireRenderer layer;
    Tick(480, 480);
    renderer->ClearRebuiltUnits();
    layer.Draw(*renderer, 0, 0, false);
    EXPECT_FALSE(layer.DrewLastFrame());
    layer.Draw(*renderer, 0, 0, true);
    EXPECT_TRUE(layer.DrewLastFrame()) << "held for the frame";
    Tick(480, 480);
    EXPECT_GT(renderer->RebuiltUnits(), 0u) << "shown after a pause: the view is rebuilt";
    layer.Draw(*renderer, 0, 0, false);
    EXPECT_FALSE(layer.DrewLastFrame());
    layer.SetVisible(true);
    EXPECT_TRUE(layer.IsVisible());
    layer.Draw(*renderer, 0, 0, false);
    EXPECT_TRUE(layer.DrewLastFrame());
    Tick(480, 480);
    renderer->ClearRebuiltUnits();
    layer.Draw(*renderer, 0, 0, false);
    Tick(480, 480);
    EXPECT_EQ(renderer->RebuiltUnits(), 0u) << "drawn last frame: nothing to refresh";
}

} // namespace
