// The client's camera and its view reports: the jump and the smooth follow, a resize that keeps
// the centre, the zoom that never lets the view span more than 2960 world pixels (so the light
// grid and the block renderer's ring of 256 cells always hold the view and its margins) whatever
// the window -- 4096 x 2160 included -- and the server-bound 3 and 9 sent only on change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/clientcamera.h"
#include "client/viewreporter.h"

TEST(ClientCamera, JumpsAtOnceAndFollowsASixteenthOfTheWayPerMove)
{
    ClientCamera camera(1080, 540);
    EXPECT_EQ(camera.viewTilesX, 1080 / 16 + 1 + 1); // ceil(67.5) + 1
    EXPECT_EQ(camera.viewTilesY, 540 / 16 + 1 + 1);
    camera.JumpTo(1000.0, 700.0);
    EXPECT_DOUBLE_EQ(camera.x, 1000.0 - 540);
    EXPECT_DOUBLE_EQ(camera.y, 700.0 - 270);
    EXPECT_EQ(camera.tileX, (1000 - 540) / 16);
    EXPECT_EQ(camera.tileY, (700 - 270) / 16);

    camera.mode = ClientCamera::SMOOTH;
    const double startX = camera.x, startY = camera.y;
    const double targetX = 5000.0 - 540, targetY = -3000.0 - 270;
    const double start = std::hypot(targetX - startX, targetY - startY);
    for (int n = 1; n <= 40; ++n) {
        camera.MoveTo(5000.0, -3000.0, false);
        const double left = std::hypot(targetX - camera.x, targetY - camera.y);
        EXPECT_NEAR(left / start, std::pow(15.0 / 16.0, n), 1e-5) << n;
    }
    EXPECT_EQ(camera.mode, ClientCamera::SMOOTH);
    // The view's corner is the floored position, its tile the corner's.
    EXPECT_DOUBLE_EQ(camera.viewLeft, std::floor(camera.x));
    EXPECT_EQ(camera.tileY, static_cast<int>(std::floor(camera.viewTop / 16.0)));
    // A jump in smooth mode keeps the mode.
    camera.JumpTo(0.0, 0.0);
    EXPECT_EQ(camera.mode, ClientCamera::SMOOTH);
    EXPECT_DOUBLE_EQ(camera.x, -540.0);
}

TEST(ClientCamera, ResizeKeepsTheCentreAndCountsTheTiles)
{
    ClientCamera camera(800, 600);
    camera.JumpTo(3200.0, 1600.0);
    camera.Resize(1600, 900);
    EXPECT_EQ(camera.viewTilesX, 101);
    EXPECT_EQ(camera.viewTilesY, 58); // ceil(56.25) + 1
    EXPECT_DOUBLE_EQ(camera.x + 1600 / 2, 3200.0);
    EXPECT_DOUBLE_EQ(camera.y + 900 / 2, 1600.0);
    // After a resize the previous tile is the current one: no strip counts as uncovered.
    EXPECT_EQ(camera.previousTileX, camera.tileX);
    EXPECT_EQ(camera.previousTileY, camera.tileY);
}

TEST(ClientCamera, APositionThatIsNotANumberNeverReachesTheView)
{
    ClientCamera camera(1080, 540);
    camera.JumpTo(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(camera.x));
    EXPECT_TRUE(std::isfinite(camera.y));
    camera.mode = ClientCamera::SMOOTH;
    camera.MoveTo(1e300, -1e300, false);
    camera.MoveTo(std::numeric_limits<double>::quiet_NaN(), 0.0, false);
    EXPECT_TRUE(std::isfinite(camera.x));
    EXPECT_TRUE(std::isfinite(camera.y));
}

TEST(ClientCamera, TheViewNeverSpansMoreThanTheLightGridHoldsWhateverTheWindow)
{
    const struct {
        int32_t w, h;
        float requested;
        int32_t viewW, viewH;
    } cases[] = {
        {1080, 540, 1.0f, 1080, 540},   // the game's window: as it is
        {2960, 1000, 1.0f, 2960, 1000}, // the largest that needs no cap
        {4096, 2160, 1.0f, 2960, 1560}, // a 4K window: magnified, never more world
        {2160, 4096, 1.0f, 1560, 2960}, // turned on its side
        {8000, 8000, 1.0f, 2960, 2960},
        {1080, 540, 4.0f, 2960, 1480},  // zoomed out as far as the cap allows
        {1080, 540, 0.5f, 540, 270},    // zoomed in
        {1080, 540, 0.01f, 108, 54},    // zoomed in stops at 0.1
        {1080, 540, std::numeric_limits<float>::quiet_NaN(), 1080, 540},
    };
    for (const auto& c : cases) {
        ClientCamera camera(c.w, c.h);
        camera.requestedZoom = c.requested;
        camera.FitWindow(c.w, c.h);
        EXPECT_NEAR(camera.width, c.viewW, 1) << c.w << "x" << c.h << " at " << c.requested;
        EXPECT_NEAR(camera.height, c.viewH, 1) << c.w << "x" << c.h << " at " << c.requested;
        EXPECT_LE(camera.width, ClientCamera::MAX_VIEW_PIXELS);
        EXPECT_LE(camera.height, ClientCamera::MAX_VIEW_PIXELS);
        // The view in cells, and with the 32-cell margins on each side of the light grid, fits
        // the byte positions.
        EXPECT_LE(camera.viewTilesX, 192);
        EXPECT_LE(camera.viewTilesY, 192);
        EXPECT_LE(camera.viewTilesX + 64, 256);
    }
    // The requested zoom is kept: a smaller window later applies it uncapped again.
    ClientCamera camera(4096, 2160);
    camera.FitWindow(4096, 2160);
    EXPECT_FLOAT_EQ(camera.requestedZoom, 1.0f);
    EXPECT_LT(camera.zoom, 1.0f);
    EXPECT_TRUE(camera.FitWindow(1080, 540));
    EXPECT_FLOAT_EQ(camera.zoom, 1.0f);
    EXPECT_EQ(camera.width, 1080);
    EXPECT_FALSE(camera.FitWindow(1080, 540));
}

TEST(ViewReporter, SendsTheCentreAndTheSizeOnlyWhenTheyChange)
{
    struct Sent {
        char kind;
        int32_t a, b, c;
    };
    std::vector<Sent> sent;
    ClientCamera camera(1080, 540);
    ViewReporter::Sender sender;
    sender.centre = [&](int32_t x, int32_t y) { sent.push_back({'c', x, y, 0}); };
    sender.size = [&](int32_t w, int32_t h, int32_t g) { sent.push_back({'s', w, h, g}); };
    ViewReporter reporter(camera, sender);

    // The first step of a game sends both, even for a centre at tile (0, 0).
    camera.JumpTo(camera.viewTilesX / 2 * -16 + 540, camera.viewTilesY / 2 * -16 + 270);
    reporter.Step();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 'c');
    EXPECT_EQ(sent[0].a, 0);
    EXPECT_EQ(sent[0].b, 0);
    EXPECT_EQ(sent[1].kind, 's');
    EXPECT_EQ(sent[1].a, camera.viewTilesX + 64);
    EXPECT_EQ(sent[1].b, camera.viewTilesY + 64);
    EXPECT_EQ(sent[1].c, 32);
    reporter.Step();
    EXPECT_EQ(sent.size(), 2u);

    // A move by a tile sends the centre only; a resize the size (and the centre when it moved).
    camera.JumpTo(540 + 16 * 10, 270);
    reporter.Step();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].kind, 'c');
    camera.FitWindow(1600, 900);
    reporter.Step();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.back().kind, 's');
    EXPECT_EQ(sent.back().a, 101 + 64);

    // After a game: everything again at the next one.
    const size_t before = sent.size();
    reporter.Reset();
    reporter.Step();
    EXPECT_EQ(sent.size(), before + 2);
}
