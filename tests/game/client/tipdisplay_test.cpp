// The client's tips: item, experience and level tips join the slot already showing the same
// (counts add, a level replaces), other items' tips are lifted clear, their texts come from the
// language with only the expected conversions, and the floating numbers rise, slow, grow and
// shrink away and lay out their digits centred on their place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../players/playeritemsfixture.h"
#include "client/tipdisplay.h"
#include "content/gamerandom.h"
#include "content/languagestore.h"
#include "items/itemregistry.h"

namespace {

class TipDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved = g_itemRegistry;
        g_itemRegistry = &items.registry;
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        // The level text carries a conversion no level tip has; the item text one past its two.
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_EXP_ADD_POINT", "+%d experience"],
            ["LANG_LEVEL_UP", "Level %d %n%s!"], ["LANG_COLLECT_ITEM", "%s x%d %d"]]})");
        store.Select(LANGUAGE_ENGLISH);
    }
    void TearDown() override
    {
        g_itemRegistry = saved;
        LanguageStore::GetInstance().ClearFiles();
        LanguageStore::GetInstance().Reset();
    }
    static TipNS::TipRecord Record(int32_t kind, double x, double y, int32_t value, int32_t extra = 0)
    {
        TipNS::TipRecord r;
        r.kind = kind;
        r.x = x;
        r.y = y;
        r.value = value;
        r.extra = extra;
        return r;
    }
    int Active() const { return display.Texts().ActiveCount(); }

    PlayerItemsTest::TestItems items;
    ItemRegistry* saved = nullptr;
    TipNS::TipDisplay display;
};

} // namespace

TEST_F(TipDisplayTest, ExperienceAndLevelTipsJoinTheirSlotAndTheTextsTakeOnlyTheirConversions)
{
    display.AddTextRecord(Record(TipNS::TIP_EXPERIENCE, 100, 200, 5));
    display.AddTextRecord(Record(TipNS::TIP_EXPERIENCE, 140, 260, 7));
    ASSERT_EQ(Active(), 1);
    const FloatingTexts::Slot& e = display.Texts().At(0);
    EXPECT_EQ(e.value, 12);
    EXPECT_EQ(e.text, "+12 experience");
    // The slot follows the latest tip.
    EXPECT_EQ(e.x, 140);
    EXPECT_EQ(e.y, 260);
    EXPECT_EQ(e.colour, 0xFF00FFFFu);

    display.AddTextRecord(Record(TipNS::TIP_LEVEL, 100, 200, 3));
    display.AddTextRecord(Record(TipNS::TIP_LEVEL, 100, 200, 4));
    ASSERT_EQ(Active(), 2);
    const FloatingTexts::Slot& level = display.Texts().At(1);
    EXPECT_EQ(level.value, 4);
    EXPECT_EQ(level.text, "Level 4 %n%s!");
    // Counts from the wire add up without wrapping.
    display.AddTextRecord(Record(TipNS::TIP_EXPERIENCE, 1, 1, std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(display.Texts().At(0).value, std::numeric_limits<int32_t>::max());
    // Kinds a text tip does not have show nothing.
    for (int32_t kind : {0, 4, 7, -2}) display.AddTextRecord(Record(kind, 1, 1, 1));
    EXPECT_EQ(Active(), 2);
    // An expired experience slot is not joined: a new one starts at the new amount.
    for (int i = 0; i <= FloatingTexts::LIFETIME; ++i) display.Update();
    EXPECT_EQ(Active(), 0);
    display.AddTextRecord(Record(TipNS::TIP_EXPERIENCE, 1, 1, 2));
    EXPECT_EQ(display.Texts().At(0).value, 2);
}

TEST_F(TipDisplayTest, ItemTipsAddUpPerItemAndOtherItemsAreLiftedClear)
{
    SeedGameRandom(1);
    display.AddTextRecord(Record(TipNS::TIP_ITEM, 300, 400, items.stone, 3));
    display.AddTextRecord(Record(TipNS::TIP_ITEM, 310, 405, items.stone, 4));
    ASSERT_EQ(Active(), 1);
    const FloatingTexts::Slot& stone = display.Texts().At(0);
    EXPECT_EQ(stone.itemId, items.stone);
    EXPECT_EQ(stone.value, 7);
    // The name falls back to the item's id name; the third conversion has no argument.
    EXPECT_EQ(stone.text, items.ItemOf(items.stone)->idName + " x7 %d");
    // A red of at least 191 whatever the draws.
    EXPECT_GE(stone.colour & 0xFF, 191u);
    // Another item over it goes 28 pixels higher; one far away stays where it was sent.
    display.AddTextRecord(Record(TipNS::TIP_ITEM, 320, 410, items.ruby, 1));
    ASSERT_EQ(Active(), 2);
    EXPECT_EQ(display.Texts().At(1).y, 405 - FloatingTexts::STACK_STEP);
    display.AddTextRecord(Record(TipNS::TIP_ITEM, 2000, 410, items.ruby, 1));
    EXPECT_EQ(display.Texts().At(1).value, 2);
    EXPECT_EQ(display.Texts().At(1).x, 2000);
    // An item the client lacks shows nothing; a text tip never joins another.
    display.AddTextRecord(Record(TipNS::TIP_ITEM, 1, 1, 999999, 1));
    EXPECT_EQ(Active(), 2);
    display.AddTextTip(300, 400, "hello", 1, 2, 3);
    display.AddTextTip(300, 400, "hello", 1, 2, 3);
    display.AddTextTip(300, 400, "", 1, 2, 3);
    EXPECT_EQ(Active(), 4);
}

TEST_F(TipDisplayTest, NumbersRiseSlowGrowAndShrinkAway)
{
    struct Case {
        int32_t kind;
        bool critical;
        float full;
        uint8_t red, green, blue;
    } cases[] = {
        {TipNS::TIP_DAMAGE, false, 1.0f, 212, 124, 50},
        {TipNS::TIP_DAMAGE, true, 2.0f, 212, 124, 50},
        {TipNS::TIP_HEAL, false, 1.0f, 50, 212, 50},
        {TipNS::TIP_MANA, false, 1.0f, 50, 50, 212},
    };
    for (const Case& c : cases) {
        display.Clear();
        display.AddNumberRecord(Record(c.kind, 500, 600, 42, c.critical ? 1 : 0));
        ASSERT_EQ(display.Numbers().Count(), 1u);
        const NumberTips::Number& n = display.Numbers().At(0);
        EXPECT_EQ(n.critical, c.critical);
        EXPECT_EQ(n.red, c.red);
        EXPECT_EQ(n.green, c.green);
        EXPECT_EQ(n.blue, c.blue);
        EXPECT_GE(n.delay, 0);
        EXPECT_LE(n.delay, 7);
        double lastY = n.y, lastRise = 10;
        float most = 0;
        int ticks = 0;
        while (display.Numbers().Count() == 1 && ticks < 1000) {
            display.Update();
            ++ticks;
            if (display.Numbers().Count() == 0) break;
            const NumberTips::Number& m = display.Numbers().At(0);
            // Never down, and each rise no larger than the one before (after the delay).
            EXPECT_LE(m.y, lastY);
            const double rise = lastY - m.y;
            if (m.age > m.delay + 1) {
                EXPECT_LE(rise, lastRise + 1e-9);
            }
            lastRise = rise;
            lastY = m.y;
            most = std::max(most, m.scale);
        }
        EXPECT_FLOAT_EQ(most, c.full) << c.kind;
        EXPECT_EQ(display.Numbers().Count(), 0u) << c.kind;
        // It held its full size to 64 ticks (128 critical), then shrank 0.04 a tick.
        const int hold = c.critical ? 128 : 64;
        EXPECT_GE(ticks, hold + static_cast<int>((c.full - 0.1f) / 0.04f)) << c.kind;
        EXPECT_LE(ticks, hold + static_cast<int>((c.full - 0.1f) / 0.04f) + 2) << c.kind;
    }
    // Other kinds, places that are not finite: nothing.
    display.AddNumberRecord(Record(TipNS::TIP_EXPERIENCE, 1, 1, 5));
    display.AddNumberRecord(Record(TipNS::TIP_DAMAGE, std::nan(""), 1, 5));
    EXPECT_EQ(display.Numbers().Count(), 0u);
    // A flood stops at the cap.
    for (size_t i = 0; i < NumberTips::MAX_NUMBERS + 20; ++i) display.AddNumberRecord(Record(TipNS::TIP_DAMAGE, 1, 1, 5));
    EXPECT_EQ(display.Numbers().Count(), NumberTips::MAX_NUMBERS);
}

TEST_F(TipDisplayTest, DigitsAreCentredOnTheNumbersPlace)
{
    struct Case {
        int32_t value;
        float scale;
        std::vector<int32_t> digits; // right to left
        std::vector<float> xs;
        float y;
    } cases[] = {
        {123, 1.0f, {3, 2, 1}, {106, 94, 82}, 92},
        {7, 1.0f, {7}, {94}, 92},
        {40, 2.0f, {0, 4}, {100, 76}, 83},
        {0, 1.0f, {}, {}, 0},
        {-15, 1.0f, {}, {}, 0},
        {2147483647, 0.5f, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}, {}, 96},
    };
    for (const Case& c : cases) {
        std::vector<NumberTips::DigitDraw> out;
        NumberTips::DigitsOf(c.value, c.scale, 0xFF112233u, 100.0f, 100.0f, out);
        ASSERT_EQ(out.size(), c.digits.size()) << c.value;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].digit, c.digits[i]) << c.value;
            if (!c.xs.empty()) {
                EXPECT_FLOAT_EQ(out[i].x, c.xs[i]) << c.value;
            }
            EXPECT_FLOAT_EQ(out[i].y, c.y) << c.value;
            EXPECT_EQ(out[i].colour, 0xFF112233u);
        }
    }
}
