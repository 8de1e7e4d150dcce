// The orbs' pictures: each kind's texture centred on its orb, kept to the view, in a grey of
// opacity 0xC8 whose brightness pulses over 64 ticks of the orb's age.
#include <gtest/gtest.h>

#include <vector>

#include "orbs/orbclient.h"
#include "players/playerclient.h"
#include "render/orbrenderer.h"

TEST(OrbRendererTest, TheBrightnessPulsesOverSixtyFourTicks)
{
    struct Case {
        int32_t age;
        uint32_t brightness;
    } cases[] = {{0, 230}, {16, 250}, {32, 230}, {48, 210}, {64, 230}, {80, 250}, {8, 244}, {-16, 210}};
    for (const Case& c : cases) {
        const uint32_t colour = RenderNS::OrbColour(c.age);
        EXPECT_EQ(colour >> 24, 0xC8u) << c.age;
        EXPECT_EQ(colour & 0xFF, c.brightness) << c.age;
        EXPECT_EQ((colour >> 8) & 0xFF, c.brightness) << c.age;
        EXPECT_EQ((colour >> 16) & 0xFF, c.brightness) << c.age;
    }
}

TEST(OrbRendererTest, EachOrbIsCentredOnItsPlaceWithItsKindsPictureAndOnlyInView)
{
    PlayerNS::PlayerClient players;
    ExperienceNS::ExperienceClient orbs(nullptr, players);
    ExperienceNS::Entity& a = *orbs.CreateFromPacket(1, 1, false, 1100.7, 520.2, 0, 0);
    ExperienceNS::Entity& b = *orbs.CreateFromPacket(2, 2, true, 1200, 600, 0, 0);
    orbs.CreateFromPacket(3, 3, false, 5000, 600, 0, 0); // far right of the view
    a.time = 16;
    RenderNS::OrbRenderer renderer;
    renderer.SetSizes(16, 16, 20, 12);
    const std::vector<RenderNS::OrbDraw> draws = renderer.Draws(orbs, 1000, 500, 800, 600);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FALSE(draws[0].isMana);
    // The centre (the box's integer halves) less half the picture, less the camera, floored.
    EXPECT_FLOAT_EQ(draws[0].x, std::floor(a.CentreX() - 8 - 1000));
    EXPECT_FLOAT_EQ(draws[0].y, std::floor(a.CentreY() - 8 - 500));
    EXPECT_EQ(draws[0].colour & 0xFF, 250u);
    EXPECT_TRUE(draws[1].isMana);
    EXPECT_FLOAT_EQ(draws[1].x, std::floor(b.CentreX() - 10 - 1000));
    EXPECT_FLOAT_EQ(draws[1].y, std::floor(b.CentreY() - 6 - 500));
    EXPECT_EQ(draws[1].colour & 0xFF, 230u);
}
