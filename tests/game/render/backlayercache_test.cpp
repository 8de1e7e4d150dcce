// The back layer's cache over many frames: which frames are rehearsed, put back or drawn whole, and
// how long a layer that keeps changing rests from its rehearsals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "render/backlayercache.h"
#include "support/kvgraphicstest.h"

namespace {

using Kelvane::Color;
using Plan = RenderNS::BackLayerCache::Plan;
using Cache = RenderNS::BackLayerCache;

// What a frame of the run did with the layer.
enum class Did { RESTED, KEPT, PART, WHOLE };

class BackLayerCacheTest : public GraphicsTest::DeviceTest {
protected:
    void TearDown() override
    {
        if (device) cache->Release(*device);
        EndDevice();
    }

public:
    // A layer: the colours of a full-view fill and of a small square in frame n.
    struct Layer {
        std::function<Color(int)> fill, square;
    };

protected:

    // How the caller's sign of the view goes: standing (nothing it sees moves) or new each frame
    // (the camera moving, the light map flooded again).
    enum class Sign { STANDS, MOVES };

    // One frame as the client world draws it: rested, or rehearsed and then put back or drawn
    // (whole, or in the changed box) and kept. Untold frames leave something out of their
    // rehearsal.
    Did Frame(int n, const Layer& layer, bool untold = false, Sign sign = Sign::STANDS)
    {
        Cache& cache = *this->cache;
        const auto draw = [&] {
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, kWidth, kHeight), layer.fill(n), 0.0f);
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(40, 40, 16, 16), layer.square(n), 0.0f);
        };
        if (cache.Rests(sign == Sign::MOVES ? static_cast<uint64_t>(n) : 0)) {
            draw();
            return Did::RESTED;
        }
        cache.BeginRehearsal(*device, kWidth, kHeight);
        draw();
        const Plan plan = cache.EndRehearsal(*device, untold);
        if (plan != Plan::WHOLE && cache.Restore(*device)) {
            if (plan == Plan::KEEP) return Did::KEPT;
            cache.BeginPart(*device);
            draw();
            EXPECT_TRUE(cache.EndPart(*device));
            Keep(untold, draw);
            return Did::PART;
        }
        draw();
        Keep(untold, draw);
        return Did::WHOLE;
    }

    // As the client world keeps a drawing: rehearsed again first when it would be kept.
    void Keep(bool untold, const std::function<void()>& draw)
    {
        if (cache->KeepsAfter()) {
            cache->BeginCheck(*device);
            draw();
            cache->EndCheck(*device, untold);
        }
        cache->Keep(*device);
    }

    std::vector<Did> Run(int from, int count, const Layer& layer, bool untold = false, Sign sign = Sign::STANDS)
    {
        std::vector<Did> did;
        for (int n = from; n < from + count; ++n) did.push_back(Frame(n, layer, untold, sign));
        return did;
    }

    // The index of the first frame put back as kept from there on to the end, or the count.
    static size_t KeptFrom(const std::vector<Did>& did)
    {
        size_t from = did.size();
        while (from > 0 && did[from - 1] == Did::KEPT) --from;
        return from;
    }

    static int Rehearsed(const std::vector<Did>& did)
    {
        int n = 0;
        for (const Did d : did) n += d != Did::RESTED;
        return n;
    }

    std::unique_ptr<Cache> cache = std::make_unique<Cache>();
};

Color Blue(int) { return Color(0, 0, 90, 255); }
Color Red(int) { return Color(200, 0, 0, 255); }
// A fill whose colour changes every frame (a drifting sky over all of the view).
const BackLayerCacheTest::Layer kChanging{[](int n) { return Color(0, static_cast<uint8_t>(n), 90, 255); }, Red};
const BackLayerCacheTest::Layer kStill{Blue, Red};

} // namespace

TEST_F(BackLayerCacheTest, ALayerThatKeepsChangingRestsLongerEachTimeUpToTheLongestRest)
{
    struct Case {
        const char* name;
        bool untold;
    };
    // A layer whose pixels change every frame, and one whose rehearsal cannot tell its pixels (a
    // script hook left out): neither is ever put back, so rehearsing it is waste.
    for (const Case& c : {Case{"changing", false}, Case{"untold", true}}) {
        SCOPED_TRACE(c.name);
        cache->Release(*device);
        cache = std::make_unique<Cache>();
        const std::vector<Did> did = Run(0, 2000, kChanging, c.untold);
        for (const Did d : did) ASSERT_TRUE(d == Did::RESTED || d == Did::WHOLE);
        // The first busy frames in a row, then a rest of REST_FRAMES.
        const int first = Cache::BUSY_FRAMES + (c.untold ? 0 : 1);
        EXPECT_EQ(Rehearsed({did.begin(), did.begin() + first}), first);
        EXPECT_EQ(Rehearsed({did.begin() + first, did.begin() + first + Cache::REST_FRAMES}), 0);
        // Rests grow to the longest, with the rehearsals that tell the layer still changes
        // between them: two (one to compare with, one compared) for a changing layer, one for an
        // untold one.
        const int each = c.untold ? 1 : 2;
        const std::vector<Did> late(did.end() - 2 * (Cache::MAX_REST_FRAMES + each), did.end());
        EXPECT_EQ(Rehearsed(late), 2 * each);
        EXPECT_EQ(cache->Frames() + cache->RestedFrames(), 2000u);
    }
}

TEST_F(BackLayerCacheTest, ALayerThatStandsStillAfterLongRestsIsPutBackAndItsRestsStartOver)
{
    // Long enough to reach the longest rests.
    Run(0, 1500, kChanging);
    // Still from here on: put back within a rest, and then every frame.
    const std::vector<Did> still = Run(1500, Cache::MAX_REST_FRAMES + 10, kStill);
    size_t firstKept = still.size();
    for (size_t i = 0; i < still.size() && firstKept == still.size(); ++i)
        if (still[i] == Did::KEPT) firstKept = i;
    ASSERT_LE(firstKept, static_cast<size_t>(Cache::MAX_REST_FRAMES + 3));
    for (size_t i = firstKept; i < still.size(); ++i) EXPECT_EQ(still[i], Did::KEPT) << i;
    // Forgotten (the view jumped to another place) in the middle of the longest rest: the next
    // frame is rehearsed.
    Run(3000, 1000, kChanging);
    int toRest = 0;
    while (!cache->Rests(0) && ++toRest < 2 * Cache::MAX_REST_FRAMES) Frame(4000, kChanging);
    ASSERT_LT(toRest, 2 * Cache::MAX_REST_FRAMES) << "never rested";
    cache->Invalidate();
    EXPECT_NE(Frame(4001, kStill), Did::RESTED);
    EXPECT_NE(Frame(4002, kStill), Did::RESTED);
    EXPECT_EQ(Frame(4003, kStill), Did::KEPT);
    // The square alone changes at once: its box is drawn again.
    EXPECT_EQ(Frame(0, {Blue, [](int) { return Color(0, 200, 0, 255); }}), Did::PART);
    // Changing again, the layer is given its first busy frames and its first rest over.
    const std::vector<Did> again = Run(5000, Cache::BUSY_FRAMES + Cache::REST_FRAMES + 2, kChanging);
    EXPECT_EQ(Rehearsed({again.begin(), again.begin() + Cache::BUSY_FRAMES}), Cache::BUSY_FRAMES);
    EXPECT_EQ(Rehearsed({again.begin() + Cache::BUSY_FRAMES, again.begin() + Cache::BUSY_FRAMES + Cache::REST_FRAMES}), 0);
    EXPECT_NE(again.back(), Did::RESTED);
}

TEST_F(BackLayerCacheTest, APartChangingInPlaceIsDrawnAgainEachFrameButKeptOnlyWhenItMovesOrStops)
{
    // Frame n's square: Green or Yellow in turns (a flame), standing still as Green from frame 20.
    const auto flame = [](int n) { return n < 20 && n % 2 == 1 ? Color(200, 200, 0, 255) : Color(0, 200, 0, 255); };
    // Drawn as the client world draws a frame, keeping only what KeepsAfter names.
    const auto frame = [&](int n, Kelvane::Rect<float, unsigned int> square) {
        const auto draw = [&] {
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, kWidth, kHeight), Blue(n), 0.0f);
            device->DrawRect2D(square, flame(n), 0.0f);
        };
        cache->BeginRehearsal(*device, kWidth, kHeight);
        draw();
        const Plan plan = cache->EndRehearsal(*device, false);
        if (plan != Plan::WHOLE && cache->Restore(*device)) {
            if (plan == Plan::KEEP) return std::make_pair(plan, false);
            cache->BeginPart(*device);
            draw();
            EXPECT_TRUE(cache->EndPart(*device));
        } else {
            draw();
        }
        const bool kept = cache->KeepsAfter();
        cache->Keep(*device);
        return std::make_pair(plan, kept);
    };
    // The square's tile, and the tile right of it.
    const Kelvane::Rect<float, unsigned int> here(40, 40, 16, 16), moved(72, 40, 16, 16);
    for (int n = 0; n < 4; ++n) frame(0, here);
    ASSERT_EQ(frame(0, here).first, Plan::KEEP);
    struct Step {
        int n;
        Kelvane::Rect<float, unsigned int> square;
        Plan plan;
        bool kept;
    };
    const Step steps[] = {
        // A change after a frame put back is kept; changing again in the same box it is drawn
        // there again, not kept; back as kept, it is put back.
        {1, here, Plan::PART, true},
        {2, here, Plan::PART, false},
        {3, here, Plan::KEEP, false},
        {4, here, Plan::PART, true},
        {5, here, Plan::PART, false},
        {6, here, Plan::KEEP, false},
        {7, here, Plan::PART, true},
        // Moved out of the box the frame before drew: kept; then in place again.
        {8, moved, Plan::PART, true},
        {9, moved, Plan::PART, false},
        {10, moved, Plan::KEEP, false},
        {11, moved, Plan::PART, true},
        {12, moved, Plan::PART, false},
        // Standing still as the frame before drew it, though not as kept: kept, then put back.
        {20, moved, Plan::PART, true},
        {21, moved, Plan::KEEP, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.n);
        const std::pair<Plan, bool> did = frame(s.n, s.square);
        EXPECT_EQ(did.first, s.plan);
        EXPECT_EQ(did.second, s.kept);
        // Whatever was kept, the frame shows its own square over the fill, and nothing of the
        // square where it is not.
        EXPECT_EQ(Pixel(static_cast<int>(s.square.x) + 8, static_cast<int>(s.square.y) + 8), flame(s.n));
        EXPECT_EQ(Pixel(static_cast<int>(here.x) + 8, static_cast<int>(here.y) + 8),
                  s.square.x == here.x ? flame(s.n) : Blue(0));
        EXPECT_EQ(Pixel(4, 4), Blue(0));
    }
}

TEST_F(BackLayerCacheTest, AViewThatComesToRestIsPutBackWithinAFewFramesWhateverItsRests)
{
    // A flame: the square changes every frame, the rest of the view stands.
    const Layer flame{Blue, [](int n) { return Color(static_cast<uint8_t>(100 + n % 2 * 100), 200, 0, 255); }};
    // Put back (whole, or all but the flame's box drawn again) by then, and from then on.
    const size_t soon = Cache::STILL_SIGNS + 4;
    struct Case {
        const char* name;
        // Before: how long the layer changed all over, and the sign meanwhile.
        int busy;
        Sign busySign;
        // After: the layer, and the sign.
        Layer layer;
        Sign sign;
        // Whether it is put back soon.
        bool putBack;
    };
    const Case cases[] = {
        // Lit and carved while the player fell into it, into the longest rests; then still.
        {"still after rests", 1500, Sign::MOVES, kStill, Sign::STANDS, true},
        {"a flame after rests", 1500, Sign::MOVES, flame, Sign::STANDS, true},
        // A room with a flame from the first frame: the flame's box alone is drawn again.
        {"a flame at once", 0, Sign::STANDS, flame, Sign::STANDS, true},
        // What moved the layer was not what the sign sees (clouds drifting): its rests run out
        // as before, however the sign stands.
        {"still after changes the sign did not see", 1500, Sign::STANDS, kStill, Sign::STANDS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache->Release(*device);
        cache = std::make_unique<Cache>();
        Run(0, c.busy, kChanging, false, c.busySign);
        const std::vector<Did> after = Run(c.busy, Cache::MAX_REST_FRAMES + 20, c.layer, false, c.sign);
        // The frames up to the last one drawn whole or rested.
        size_t drawn = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] == Did::WHOLE || after[i] == Did::RESTED) drawn = i + 1;
        if (c.putBack) EXPECT_LE(drawn, soon);
        else EXPECT_GT(drawn, soon);
        // At the last put back as kept; the flame's box drawn again when it shows otherwise.
        if (c.layer.square(0) == c.layer.square(1)) EXPECT_EQ(after.back(), Did::KEPT);
        else EXPECT_TRUE(after.back() == Did::KEPT || after.back() == Did::PART);
    }
}

TEST_F(BackLayerCacheTest, ALayerThatKeepsChangingAfterTheSignStandsEndsOneRestEarlyAtMost)
{
    // The player stops under drifting clouds: the sign stands, the layer still changes all over.
    Run(0, 1500, kChanging, false, Sign::MOVES);
    const uint64_t cutBefore = cache->RestsCut();
    const std::vector<Did> did = Run(1500, 2000, kChanging, false, Sign::STANDS);
    EXPECT_LE(cache->RestsCut() - cutBefore, 1u);
    // Then the longest rests with two rehearsals between them, as when the sign never moved.
    const std::vector<Did> late(did.end() - 2 * (Cache::MAX_REST_FRAMES + 2), did.end());
    EXPECT_EQ(Rehearsed(late), 4);
    // Forgotten (another place): a standing sign ends a rest again.
    cache->Invalidate();
    Run(4000, 100, kChanging, false, Sign::MOVES);
    const std::vector<Did> still = Run(4100, 20, kStill, false, Sign::STANDS);
    EXPECT_LE(KeptFrom(still), static_cast<size_t>(Cache::STILL_SIGNS + 4));
}
