// The back layer's cache over many frames: which frames are rehearsed, put back or drawn whole, and
// how long a layer that keeps changing rests from its rehearsals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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

    // One frame as the client world draws it: rested, or rehearsed and then put back or drawn
    // (whole, or in the changed box) and kept. Untold frames leave something out of their
    // rehearsal.
    Did Frame(int n, const Layer& layer, bool untold = false)
    {
        Cache& cache = *this->cache;
        const auto draw = [&] {
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, kWidth, kHeight), layer.fill(n), 0.0f);
            device->DrawRect2D(Kelvane::Rect<float, unsigned int>(40, 40, 16, 16), layer.square(n), 0.0f);
        };
        if (cache.Rests()) {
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
            cache.Keep(*device);
            return Did::PART;
        }
        draw();
        cache.Keep(*device);
        return Did::WHOLE;
    }

    std::vector<Did> Run(int from, int count, const Layer& layer, bool untold = false)
    {
        std::vector<Did> did;
        for (int n = from; n < from + count; ++n) did.push_back(Frame(n, layer, untold));
        return did;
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
    while (!cache->Rests()) Frame(4000, kChanging);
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
