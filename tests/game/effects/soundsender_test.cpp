// The server's sound queue: who hears a queued sound (in-game sessions whose view, widened by 128
// tiles unless the sound is for the screen only, holds its tile), the packet it sends, the bound
// on a tick's queue and the pixel helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/soundsender.h"
#include "game/world/fakeloaderhost.h"

namespace {

using WorldTest::FakeLoaderHost;
using WorldTest::FakeSession;
using WorldTest::SessionWithView;

// The body must be one variable-length integer and nothing more. A leftover byte fails the test
// through EXPECT, which does not stop it, so the id is still returned to the caller's own check.
int32_t ReadSoundId(const WorldTest::Packet& p)
{
    Kelvane::ByteStream s = p.Stream();
    int32_t id = s.ReadIntVarLen();
    EXPECT_EQ(s.ReadableCount(), 0u) << "client-bound 18 carries the sound id only";
    return id;
}

TEST(SoundSenderTest, SessionsHearSoundsWithinTheirViewAndItsMargin)
{
    // A view that starts at 100 and is 40 wide ends at 139, so 140 is the first tile outside it.
    // The margin moves the outer columns to 100 - 128 = -28 and 139 + 128 = 267. Each unheard row
    // misses on one side only, so a wrong comparison at a single edge shows.
    struct Row {
        int32_t xTile, yTile;
        bool onScreenOnly;
        bool heard;
    };
    // View x 100..139, y 50..79.
    const Row rows[] = {
        {100, 50, true, true},       {139, 79, true, true},        {140, 60, true, false},
        {99, 60, true, false},       {120, 80, true, false},       {120, 49, true, false},
        {100 - 128, 50 - 128, false, true}, {139 + 128, 79 + 128, false, true},
        {140 + 128, 60, false, false},      {99 - 128, 60, false, false},
        {120, 80 + 128, false, false},      {120, 49 - 128, false, false},
    };
    for (const Row& row : rows) {
        FakeLoaderHost host;
        FakeSession& s = SessionWithView(host, 100, 50, 40, 30);
        SoundSender sender(host);
        sender.Add(7, row.xTile, row.yTile, row.onScreenOnly);
        sender.Broadcast();
        SCOPED_TRACE(testing::Message() << row.xTile << "," << row.yTile << " screen only " << row.onScreenOnly);
        // ASSERT rather than EXPECT, because the checks below index packets[0].
        ASSERT_EQ(s.packets.size(), row.heard ? 1u : 0u);
        if (row.heard) {
            EXPECT_EQ(s.packets[0].id, 18);
            EXPECT_EQ(ReadSoundId(s.packets[0]), 7);
        }
        EXPECT_TRUE(sender.Queued().empty());
    }
}

TEST(SoundSenderTest, OnlyInGameSessionsHearInQueueOrderAndTheQueueEmptiesEvenUnheard)
{
    FakeLoaderHost host;
    FakeSession& playing = SessionWithView(host, 0, 0, 64, 64);
    // Same view as the playing session, so nothing but the session's state can keep it from
    // hearing.
    FakeSession& placed = SessionWithView(host, 0, 0, 64, 64, WorldNS::SESSION_PLACED);
    FakeSession& far = SessionWithView(host, 100000, 100000, 64, 64);
    SoundSender sender(host);
    sender.Add(3, 10, 10, false);
    sender.Add(0, 10, 10, false);  // no sound
    sender.Add(-5, 10, 10, false); // no sound
    sender.Add(9, 20, 20, true);
    // Ids 0 and -5 are turned away when they are added, not when the queue is sent, which leaves 3
    // and 9.
    EXPECT_EQ(sender.Queued().size(), 2u);
    sender.Broadcast();
    ASSERT_EQ(playing.packets.size(), 2u);
    EXPECT_EQ(ReadSoundId(playing.packets[0]), 3);
    EXPECT_EQ(ReadSoundId(playing.packets[1]), 9);
    EXPECT_TRUE(placed.packets.empty());
    EXPECT_TRUE(far.packets.empty());
    // Sessions that come later do not receive what was sent before.
    FakeSession& late = SessionWithView(host, 0, 0, 64, 64);
    sender.Broadcast();
    EXPECT_TRUE(late.packets.empty());
    EXPECT_EQ(playing.packets.size(), 2u);
}

TEST(SoundSenderTest, ATicksQueueIsBounded)
{
    FakeLoaderHost host;
    FakeSession& s = SessionWithView(host, 0, 0, 64, 64);
    SoundSender sender(host);
    // Ten calls over the bound are refused and counted. The events are identical, so this fixes
    // how many stay and not which ones.
    for (size_t i = 0; i < SoundSender::MAX_EVENTS_PER_TICK + 10; ++i) sender.Add(1, 1, 1, false);
    EXPECT_EQ(sender.Queued().size(), SoundSender::MAX_EVENTS_PER_TICK);
    EXPECT_EQ(sender.Dropped(), 10u);
    sender.Broadcast();
    EXPECT_EQ(s.packets.size(), SoundSender::MAX_EVENTS_PER_TICK);
    // The next tick has the whole room again.
    sender.Add(1, 1, 1, false);
    EXPECT_EQ(sender.Queued().size(), 1u);
}

TEST(SoundSenderTest, ViewsAtTheEdgeOfTheWorldDoNotWrap)
{
    FakeLoaderHost host;
    // The view covers the last 64 columns and the first 64 rows of the 32-bit range; its right
    // edge plus one does not fit an int32_t.
    FakeSession& s = SessionWithView(host, INT32_MAX - 63, INT32_MIN, 64, 64);
    SoundSender sender(host);
    sender.Add(2, INT32_MAX, INT32_MIN, true);
    // The opposite corner. If the view's right edge plus the margin wrapped, it would land near
    // INT32_MIN and this sound could count as heard.
    sender.Add(2, INT32_MIN, INT32_MAX, false);
    sender.Broadcast();
    EXPECT_EQ(s.packets.size(), 1u);
}

TEST(SoundSenderTest, PixelPositionsBecomeTilesByFloor)
{
    FakeLoaderHost host;
    SoundSender sender(host);
    // 31.9 / 16 is 1.99, tile 1. -0.5 / 16 is just below zero, tile -1, where truncation would
    // give 0.
    PlaySoundAt(&sender, 31.9, -0.5, 4, true);
    PlaySoundAt(&sender, std::nan(""), 0, 4, true);
    PlaySoundAt(&sender, std::numeric_limits<double>::infinity(), 0, 4, true);
    // 1e12 / 16 is 6.25e10, beyond a 32-bit tile. Like the NaN, the infinity and the null sender,
    // it queues nothing.
    PlaySoundAt(&sender, 0, 1e12, 4, true);
    PlaySoundAt(nullptr, 0, 0, 4, true);
    ASSERT_EQ(sender.Queued().size(), 1u);
    EXPECT_EQ(sender.Queued()[0].xTile, 1);
    EXPECT_EQ(sender.Queued()[0].yTile, -1);
    EXPECT_EQ(sender.Queued()[0].onScreenOnly, 1);

    int32_t tile = 0;
    EXPECT_TRUE(PixelToTile(-16.0, tile));
    EXPECT_EQ(tile, -1);
    // -16.0 lies exactly on the edge of tile -1; a hundredth of a pixel further is already tile
    // -2.
    EXPECT_TRUE(PixelToTile(-16.01, tile));
    EXPECT_EQ(tile, -2);
}

} // namespace
