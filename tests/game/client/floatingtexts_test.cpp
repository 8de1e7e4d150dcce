// The floating texts the server sends: twenty slots, the lowest on the screen reused when all are
// taken, overlapping texts pushed apart, a lifetime of 128 ticks, growing in and shrinking out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/floatingtexts.h"
#include "type/kvcolor.h"

TEST(FloatingTextsTest, TextsTakeFreeSlotsAndTheLowestIsReusedWhenAllAreTaken)
{
    FloatingTexts t;
    struct Refused {
        const char* what;
        std::string text;
        double x, y;
    };
    const Refused refused[] = {
        {"an empty text", "", 0, 0},
        {"x not finite", "a", std::numeric_limits<double>::quiet_NaN(), 0},
        {"y not finite", "a", 0, std::numeric_limits<double>::infinity()},
    };
    for (const Refused& r : refused) EXPECT_EQ(t.Add(r.text, r.x, r.y, 1, 2, 3), -1) << r.what;
    EXPECT_EQ(t.ActiveCount(), 0);
    // Far apart, so that none pushes another.
    for (int i = 0; i < FloatingTexts::SLOTS; ++i) EXPECT_EQ(t.Add("t", 1000.0 * i, i == 7 ? 900.0 : 10.0 * i, 1, 2, 3), i);
    EXPECT_EQ(t.Add("new", 0, 0, 255, 0, 0), 7) << "slot 7 stands lowest";
    EXPECT_EQ(t.At(7).text, "new");
    EXPECT_EQ(t.At(7).colour, 0xFF0000FFu);
    // With equal heights the first of them goes, slot 0 included.
    FloatingTexts same;
    for (int i = 0; i < FloatingTexts::SLOTS; ++i) same.Add("t", 1000.0 * i, 50.0, 1, 2, 3);
    EXPECT_EQ(same.Add("new", 0, 0, 1, 2, 3), 0);
    // A text longer than the bound is cut before a character, never inside one.
    std::string longText(FloatingTexts::MAX_TEXT - 1, 'a');
    longText += "\xE2\x82\xAC tail";
    FloatingTexts cut;
    cut.Add(longText, 0, 0, 1, 2, 3);
    EXPECT_EQ(cut.At(0).text, std::string(FloatingTexts::MAX_TEXT - 1, 'a'));
}

TEST(FloatingTextsTest, OverlappingTextsArePushedApartAndTextsExpire)
{
    FloatingTexts t;
    t.Add("first", 100, 100, 1, 2, 3);
    t.Add("second", 150, 110, 1, 2, 3); // within 24 high and 200 wide of the first
    t.Add("apart", 1000, 100, 1, 2, 3);
    t.Update();
    EXPECT_EQ(t.At(0).y, 100.0);
    EXPECT_EQ(t.At(1).y, 109.0) << "the later slot moves up";
    EXPECT_EQ(t.At(2).y, 100.0);
    for (int i = 0; i < 40; ++i) t.Update();
    EXPECT_LE(std::fabs(t.At(1).y - t.At(0).y), 24.0);
    EXPECT_GE(std::fabs(t.At(1).y - t.At(0).y), 23.0) << "pushed until they no longer overlap";
    FloatingTexts life;
    life.Add("a", 0, 0, 1, 2, 3);
    for (int i = 0; i < FloatingTexts::LIFETIME; ++i) life.Update();
    EXPECT_TRUE(life.At(0).active) << "128 ticks old";
    life.Update();
    EXPECT_FALSE(life.At(0).active);
    EXPECT_TRUE(life.Draws(0, 0).empty());
}

TEST(FloatingTextsTest, ATextGrowsInShrinksOutAndPulses)
{
    struct Case {
        int age;
        float scale, lowered;
        int pulse;
    };
    const Case cases[] = {
        {0, 0.0f, 32.0f, 0},   {8, 0.5f, 16.0f, 24},  {16, 1.0f, 0.0f, 0},
        {24, 1.0f, 0.0f, -24}, {120, 0.5f, 0.0f, -24}, {128, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        FloatingTexts t;
        t.Add("a", 300.7, 200.2, 100, 250, 10);
        for (int i = 0; i < c.age; ++i) t.Update();
        const std::vector<FloatingTexts::Draw> draws = t.Draws(100.0, 50.0);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].x, 100.0f); // floor(300.7 - 100 - 100)
        EXPECT_EQ(draws[0].y, 126.0f + c.lowered); // floor(200.2 - 24 - 50)
        EXPECT_FLOAT_EQ(draws[0].scale, c.scale);
        const Kelvane::Color colour = Kelvane::Color::FromPacked(draws[0].colour);
        EXPECT_EQ(colour.red, 100 + c.pulse);
        EXPECT_EQ(colour.green, std::min(255, 250 + c.pulse));
        EXPECT_EQ(colour.blue, std::max(0, 10 + c.pulse));
        EXPECT_EQ(colour.alpha, 255);
    }
}
