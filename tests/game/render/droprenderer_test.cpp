// What the drop renderer draws: every copy whose icon reaches into the view, at its centre in
// whole view pixels, with its item and lean; copies beyond the view's edge by more than half an
// icon are left out.
#include <gtest/gtest.h>

#include "../players/playeritemsfixture.h"
#include "drops/dropclient.h"
#include "players/playerclient.h"
#include "render/droprenderer.h"
#include "world/chunkmanager.h"

TEST(DropRendererTest, DropsInViewAreDrawnAtTheirCentreInWholePixels)
{
    PlayerItemsTest::TestItems items;
    WorldNS::ChunkManager chunks;
    PlayerNS::PlayerClient players;
    DropNS::DropClient drops(chunks, nullptr, players);
    DropNS::Entity& a = *drops.CreateFromPacket(1, 1, items.Stack(items.stone), 1100.7, 520.2, 0, 0);
    a.spriteAngle = 0.5f;
    drops.CreateFromPacket(2, 2, items.Stack(items.ruby), 1000 - 16, 600, 0, 0);     // its icon ends at the left edge
    drops.CreateFromPacket(3, 3, items.Stack(items.ruby), 1000 - 14, 600, 0, 0);     // its icon reaches in
    drops.CreateFromPacket(4, 4, items.Stack(items.ruby), 1000 + 640 + 17, 600, 0, 0); // right of the view
    drops.CreateFromPacket(5, 5, items.Stack(items.ruby), 1200, 500 + 480 + 15, 0, 0); // just below, reaching in
    const std::vector<RenderNS::DropDraw> draws = RenderNS::DropDraws(drops, 1000.5, 500.0, 640, 480);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].itemId, items.stone);
    EXPECT_EQ(draws[0].x, 100.0f); // floor(1100.7 - 1000.5)
    EXPECT_EQ(draws[0].y, 20.0f);
    EXPECT_EQ(draws[0].angle, 0.5f);
    EXPECT_EQ(draws[1].x, -15.0f); // floor(986 - 1000.5)
    EXPECT_EQ(draws[2].y, 495.0f);
}
