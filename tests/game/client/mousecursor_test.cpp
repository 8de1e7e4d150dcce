// The client's mouse cursor: the tile under the pointer, the hold counter of the smart cursor's
// target (counting only while it holds still), the highlight's alpha it gives, and the entity the
// pointer hovers; and where the highlight of a target lies on the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "client/mousecursor.h"
#include "render/tilehighlight.h"

namespace {

// A unit is 16 pixels wide and the division rounds down, not towards zero: -0.5 and -16 both lie
// in unit -1, while -16.5 is already in unit -2.
TEST(MouseCursor, TheTileIsTheUnitUnderThePointerAndAPointerOffTheRangeClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Positions past the int32 range end at its limits. A NaN gives INT32_MIN on its own axis
    // only; the other axis still counts, so 32 gives unit 2.
    const struct {
        double x, y;
        int32_t tx, ty;
    } cases[] = {
        {0, 0, 0, 0},           {15.9, 16, 0, 1},        {-0.5, -16, -1, -1},    {-16.5, 47.99, -2, 2},
        {1e300, -1e300, INT32_MAX, INT32_MIN},           {nan, 32, INT32_MIN, 2},
    };
    for (const auto& c : cases) {
        MouseCursor cursor;
        cursor.Tick(c.x, c.y, false, 0, 0);
        EXPECT_EQ(cursor.TileX(), c.tx) << c.x;
        EXPECT_EQ(cursor.TileY(), c.ty) << c.y;
    }
}

TEST(MouseCursor, TheHoldCounterCountsTicksOfASteadyTargetAndTheHighlightFadesInOverThirtyTwo)
{
    // One tick's input and what the cursor must report right after it. The alpha is 8 times the
    // counter, capped at 255.
    struct Step {
        bool hold;
        int32_t x, y;
        int32_t counter;
        int alpha;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"no target: nothing counts", {{false, 3, 4, 0, 0}, {false, 3, 4, 0, 0}}},
        {"a steady target counts from its second tick",
         {{true, 3, 4, 0, 0}, {true, 3, 4, 1, 8}, {true, 3, 4, 2, 16}, {true, 3, 4, 3, 24}}},
        {"a target that moves starts again",
         {{true, 3, 4, 0, 0}, {true, 3, 4, 1, 8}, {true, 4, 4, 0, 0}, {true, 4, 4, 1, 8}, {true, 4, 5, 0, 0}}},
        {"a lost target clears the count and shows nothing",
         {{true, 3, 4, 0, 0}, {true, 3, 4, 1, 8}, {false, 3, 4, 0, 0}, {true, 3, 4, 0, 0}, {true, 3, 4, 1, 8}}},
    };
    // Counter and target carry over from tick to tick, so each case needs a fresh cursor. The
    // target's place is followed even on ticks without a hold; a target that comes back on the
    // same unit therefore starts from 0 because of the lost tick, not because of a move.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MouseCursor cursor;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            cursor.Tick(100, 100, s.hold, s.x, s.y);
            EXPECT_EQ(cursor.HoldCounter(), s.counter) << "tick " << i;
            EXPECT_EQ(cursor.HighlightAlpha(), s.alpha) << "tick " << i;
            EXPECT_EQ(cursor.ShowsHighlight(), s.hold) << "tick " << i;
            EXPECT_EQ(cursor.TargetX(), s.x);
            EXPECT_EQ(cursor.TargetY(), s.y);
        }
    }
    // Full after 32 ticks, and it stays full.
    MouseCursor cursor;
    // The first tick only sets the target and counts 0, so these 32 ticks give 31, and 31 * 8 =
    // 248. One more gives 32 * 8 = 256, one past what a byte of alpha holds, hence the cap at 255.
    for (int i = 0; i <= 31; ++i) cursor.Tick(0, 0, true, 9, 9);
    EXPECT_EQ(cursor.HoldCounter(), 31);
    EXPECT_EQ(cursor.HighlightAlpha(), 248);
    cursor.Tick(0, 0, true, 9, 9);
    EXPECT_EQ(cursor.HighlightAlpha(), 255);
    for (int i = 0; i < 1000; ++i) cursor.Tick(0, 0, true, 9, 9);
    EXPECT_EQ(cursor.HoldCounter(), 1032);
    EXPECT_EQ(cursor.HighlightAlpha(), 255);
    // A hidden cursor shows no highlight; a reset forgets everything.
    cursor.SetVisible(false);
    // The target is still held here with a full count, so hiding alone must suppress the
    // highlight.
    EXPECT_FALSE(cursor.ShowsHighlight());
    cursor.Reset();
    EXPECT_TRUE(cursor.IsVisible());
    EXPECT_EQ(cursor.HoldCounter(), 0);
    EXPECT_FALSE(cursor.IsHolding());
}

// Entities of a manager as the cursor walks them.
struct CursorBox {
    double x, y;
    int32_t width, height;
    int32_t entityID;
};
// FirstUnder takes any manager with a ForEachLive over entities that have these fields. The walk
// returns nothing and cannot be stopped early, so FirstUnder has to keep its first match while the
// later boxes go by.
struct CursorBoxes {
    std::vector<CursorBox> live;
    template <class F>
    void ForEachLive(F&& f)
    {
        for (const CursorBox& b : live) f(b);
    }
};

TEST(MouseCursor, TheHoveredEntityIsTheFirstLiveOneWhoseBoxHoldsThePointer)
{
    CursorBoxes boxes;
    boxes.live = {{10, 10, 20, 30, 4}, {25, 10, 20, 30, 7}, {100, 100, 0, 0, 9}};
    // Left and top edges belong to a box, right and bottom edges do not: x = 30 has left the first
    // box (10 + 20) and finds the second. At (26, 11) both boxes hold the pointer and the earlier
    // one wins. A box of no size holds nothing, not even its own corner, and 0 means no entity.
    const struct {
        double x, y;
        int32_t hovered;
    } cases[] = {
        {10, 10, 4},  {29.99, 39.99, 4}, {30, 20, 7},      {44.9, 39.9, 7}, {45, 20, 0},
        {9.99, 20, 0}, {20, 40, 0},       {100, 100, 0},    {26, 11, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(MouseCursor::FirstUnder(boxes, c.x, c.y), c.hovered) << c.x << "," << c.y;
    CursorBoxes none;
    EXPECT_EQ(MouseCursor::FirstUnder(none, 15, 15), 0);
    MouseCursor cursor;
    cursor.SetHovered(4, 2);
    EXPECT_EQ(cursor.HoveredNpc(), 4);
    EXPECT_EQ(cursor.HoveredPlayer(), 2);
}

TEST(TileHighlightPlace, TheHighlightLiesOnItsUnitRelativeToTheViewInWhiteOfTheAlpha)
{
    // The place is 16 times the unit less the view's corner, rounded down to a whole pixel: 160 -
    // 100.5 = 59.5 gives 59. The alpha goes into the top byte over white, and an alpha of 0 is
    // still placed.
    const struct {
        int32_t x, y;
        uint8_t alpha;
        double left, top;
        float px, py;
        uint32_t colour;
    } cases[] = {
        {10, 20, 255, 0, 0, 160, 320, 0xFFFFFFFFu},
        {10, 20, 8, 100.5, 200.25, 59, 119, 0x08FFFFFFu},
        {-3, -1, 0, -64, -32, 16, 16, 0x00FFFFFFu},
    };
    for (const auto& c : cases) {
        const RenderNS::TileHighlight::Placed p = RenderNS::TileHighlight::Place(c.x, c.y, c.alpha, c.left, c.top);
        EXPECT_EQ(p.x, c.px);
        EXPECT_EQ(p.y, c.py);
        EXPECT_EQ(p.colour, c.colour);
        EXPECT_EQ(p.source.x, 0);
        EXPECT_EQ(p.source.y, 0);
        EXPECT_EQ(p.source.width, 16u);
        EXPECT_EQ(p.source.height, 16u);
    }
}

} // namespace
