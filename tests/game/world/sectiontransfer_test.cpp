#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/kvtestutil.h"
#include "world/sectionsynctable.h"
#include "world/sessionview.h"

using namespace WorldNS;

// ---- the sync table ------------------------------------------------------------------------

TEST(SectionSyncTable, LookupsRememberTheLastChunkAndNegativeSectionsFloor)
{
    SectionSyncTable t;
    t.AddChunk(0, 0);
    t.AddChunk(-1, -1);
    t.AddChunk(3, 4);
    EXPECT_EQ(t.Count(), 3);

    const uint64_t before = t.ListWalks();
    ASSERT_NE(t.FindChunk(3, 4), nullptr);
    const uint64_t oneWalk = t.ListWalks() - before;
    EXPECT_EQ(oneWalk, 3u) << "the list is walked to the third node";
    ASSERT_NE(t.FindChunk(3, 4), nullptr);
    EXPECT_EQ(t.ListWalks() - before, oneWalk) << "a second lookup of the same chunk walks nothing";
    EXPECT_EQ(t.FindChunk(7, 7), nullptr);
    EXPECT_TRUE(t.HasChunk(3, 4)) << "a miss leaves the remembered chunk";

    // Section (-1, -1) lies in chunk (-1, -1) at index 31 * 32 + 31.
    EXPECT_EQ(SectionSyncTable::StateIndex(-1, -1), 31 * 32 + 31);
    SectionSyncState& s = t.GetSectionState(-1, -1);
    EXPECT_EQ(&s, &t.FindChunk(-1, -1)->states[31 * 32 + 31]);
    EXPECT_EQ(t.FindSectionState(-33, 0), nullptr) << "chunk (-2, 0) is not in the table";
    EXPECT_THROW(t.GetSectionState(-33, 0), std::out_of_range);

    EXPECT_EQ(t.AddChunk(3, 4), t.FindChunk(3, 4)) << "a chunk is added once";
    EXPECT_EQ(t.Count(), 3);

    t.RemoveChunk(3, 4);
    EXPECT_FALSE(t.HasChunk(3, 4)) << "removing the remembered chunk forgets it";
    t.RemoveChunk(9, 9);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.First()->cx, 0);
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.First(), nullptr);
}

TEST(SectionSyncTable, HeldChangesListEachUnitOnce)
{
    SectionSyncState s;
    EXPECT_EQ(s.deferred, nullptr) << "nothing is allocated while nothing is held";
    s.DeferUnit(3, 4);
    s.DeferUnit(3, 4);
    s.DeferUnit(31, 0);
    s.DeferLiquid(3, 4);
    s.DeferLiquid(3, 4);
    ASSERT_NE(s.deferred, nullptr);
    ASSERT_EQ(s.deferred->deferredUnits.size(), 2u);
    EXPECT_EQ(s.deferred->deferredUnits[0], MapPos(3, 4));
    EXPECT_EQ(s.deferred->deferredUnits[1], MapPos(31, 0));
    EXPECT_EQ(s.deferred->deferredLiquids.size(), 1u);
    s.ClearDeferred();
    EXPECT_EQ(s.deferred, nullptr);

    SectionSyncNode n(0, 0);
    EXPECT_FALSE(n.HasSectionInFlight());
    n.states[500].status = SectionSyncState::SENT;
    EXPECT_TRUE(n.HasSectionInFlight());
    n.states[500].status = SectionSyncState::ACKNOWLEDGED;
    EXPECT_FALSE(n.HasSectionInFlight());
}

// ---- the session's view ----------------------------------------------------------------------

TEST(SessionView, RectanglesFollowTheCentreAndTheDefaultSize)
{
    SessionView v;
    v.SetViewCenter(100, 200);
    EXPECT_EQ(v.viewWidth, 64) << "an unreported size is taken as 64 and stored";
    EXPECT_EQ(v.clientView, (ViewRect{68, 168, 64, 64}));
    EXPECT_EQ(v.nearArea, (ViewRect{-28, 72, 257, 257}));
    EXPECT_EQ(v.loadArea, (ViewRect{-156, -56, 513, 513}));
    EXPECT_EQ(v.keepArea, (ViewRect{-220, -120, 641, 641}));
    EXPECT_EQ(v.sendArea, (ViewRect{4, 104, 192, 192}));
    EXPECT_EQ(v.sectionKeepArea, (ViewRect{-60, 40, 320, 320}));
}

TEST(SessionView, ViewSizeKeepsTheClientViewCentredAndIsHeldInRange)
{
    struct Case {
        int32_t w, h, value;
        ViewRect clientView;
        int32_t storedW, storedH, storedValue;
    };
    // From a centre of (1000, 1000) with the default 64 x 64 (client view 968, 968).
    const Case cases[] = {
        {100, 50, 32, {950, 975, 100, 50}, 100, 50, 32},
        {0, 0, 0, {968, 968, 64, 64}, 64, 64, 0},               // not reported
        {-5, INT32_MIN, -1, {968, 968, 64, 64}, 64, 64, 0},     // negative: as not reported
        {INT32_MAX, 513, 9999, {744, 744, 512, 512}, 512, 512, 256}, // cut to what a screen shows
        {1, 1, 1, {1000, 1000, 1, 1}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SessionView v;
        v.SetViewCenter(1000, 1000);
        v.SetViewSize(c.w, c.h, c.value);
        EXPECT_EQ(v.clientView, c.clientView) << c.w << " x " << c.h;
        EXPECT_EQ(v.viewWidth, c.storedW);
        EXPECT_EQ(v.viewHeight, c.storedH);
        EXPECT_EQ(v.clientViewValue, c.storedValue);
        // The other rectangles change at the next centre.
        EXPECT_EQ(v.sendArea.w, 192);
        v.SetViewCenter(1000, 1000);
        EXPECT_EQ(v.sendArea.w, c.storedW + 128);
        EXPECT_EQ(v.sectionKeepArea.h, c.storedH + 256);
    }
}

TEST(SessionView, CentresNearTheEndsOfTheRangeKeepEveryRectangleInside)
{
    for (int32_t c : {INT32_MAX, INT32_MIN, INT32_MAX - 100, INT32_MIN + 100, 0}) {
        SessionView v;
        v.SetViewSize(SessionView::MAX_VIEW_SIZE, SessionView::MAX_VIEW_SIZE, 0);
        v.SetViewCenter(c, c);
        EXPECT_LE(v.centerX, SessionView::MAX_CENTER);
        EXPECT_GE(v.centerX, -SessionView::MAX_CENTER);
        for (const ViewRect& r : {v.clientView, v.nearArea, v.loadArea, v.keepArea, v.sendArea, v.sectionKeepArea}) {
            const int64_t right = int64_t(r.x) + r.w, bottom = int64_t(r.y) + r.h;
            EXPECT_LT(right + 1024, int64_t(INT32_MAX)) << c;
            EXPECT_GT(int64_t(r.x) - 1024, int64_t(INT32_MIN)) << c;
            EXPECT_LT(bottom + 1024, int64_t(INT32_MAX)) << c;
        }
        // The chunks the rectangles reach have 32-bit units.
        EXPECT_LE((int64_t(v.keepArea.x) + v.keepArea.w) >> CHUNK_SHIFT, int64_t(INT32_MAX >> CHUNK_SHIFT));
        v.SetClientViewCenter(c, c);
        EXPECT_LT(int64_t(v.clientView.x) + v.clientView.w, int64_t(INT32_MAX));
    }
}

TEST(SessionView, AcknowledgementsCountOnlyForASectionOnItsWayAndOnlyOnce)
{
    SessionView v;
    v.sectionTable.AddChunk(0, 0);
    const auto send = [&](int sx, int sy) {
        v.sectionTable.GetSectionState(sx, sy).status = SectionSyncState::SENT;
        v.awaitedSections.Add(MapPos(sx, sy));
    };
    send(1, 2);
    send(3, 4);
    v.sectionTable.GetSectionState(5, 5).status = SectionSyncState::COMPRESSING;
    v.awaitedSections.Add(MapPos(5, 5));

    struct Case {
        int32_t sx, sy;
        bool counts;
    };
    const Case cases[] = {
        {3, 4, true},   // sent: counts
        {3, 4, false},  // a repeat
        {5, 5, false},  // still compressing: the client cannot hold it
        {6, 6, false},  // never sent
        {40, 0, false}, // a chunk the session does not know
        {-1, 0, false},
        {1, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.AcknowledgeSection(c.sx, c.sy), c.counts) << c.sx << "," << c.sy;

    EXPECT_EQ(v.knownSections.ToVector(), (std::vector<MapPos>{MapPos(3, 4), MapPos(1, 2)}));
    EXPECT_EQ(v.awaitedSections.ToVector(), (std::vector<MapPos>{MapPos(5, 5)}));
    EXPECT_EQ(v.sectionTable.GetSectionState(3, 4).status, SectionSyncState::ACKNOWLEDGED);
    EXPECT_EQ(v.sectionTable.GetSectionState(6, 6).status, SectionSyncState::NOT_SENT);

    // A flood of forged acknowledgements changes nothing and grows nothing.
    for (int i = 0; i < 100000; ++i) v.AcknowledgeSection(i % 64, (i / 64) % 64);
    EXPECT_EQ(v.knownSections.Count(), 2);
    EXPECT_EQ(v.awaitedSections.Count(), 1);
}

TEST(SessionView, ForgettingAChunkDropsItsSectionsFromBothLists)
{
    SessionView v;
    v.sectionTable.AddChunk(0, 0);
    v.sectionTable.AddChunk(-1, 0);
    v.knownSections.Add(MapPos(1, 1));
    v.knownSections.Add(MapPos(-1, 1));
    v.knownSections.Add(MapPos(2, 1));
    v.awaitedSections.Add(MapPos(-32, 31));
    v.ForgetChunk(-1, 0);
    EXPECT_EQ(v.knownSections.ToVector(), (std::vector<MapPos>{MapPos(1, 1), MapPos(2, 1)}));
    EXPECT_EQ(v.awaitedSections.Count(), 0);
    EXPECT_FALSE(v.sectionTable.HasChunk(-1, 0));
    EXPECT_TRUE(v.sectionTable.HasChunk(0, 0));
}

TEST(SectionList, RemovalKeepsTheOrderAndReusesEntries)
{
    SectionList l;
    for (int i = 0; i < 5; ++i) l.Add(MapPos(i, 0));
    l.Add(MapPos(2, 0));
    EXPECT_TRUE(l.Remove(MapPos(2, 0))) << "the first equal entry goes";
    EXPECT_FALSE(l.Remove(MapPos(9, 9)));
    EXPECT_EQ(l.ToVector(), (std::vector<MapPos>{MapPos(0, 0), MapPos(1, 0), MapPos(3, 0), MapPos(4, 0), MapPos(2, 0)}));
    EXPECT_EQ(l.RemoveIf([](const MapPos& p) { return p.x % 2 == 1; }), 2);
    EXPECT_EQ(l.ToVector(), (std::vector<MapPos>{MapPos(0, 0), MapPos(4, 0), MapPos(2, 0)}));
    EXPECT_TRUE(l.Contains(MapPos(4, 0)));
    l.Add(MapPos(7, 7));
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.ToVector().back(), MapPos(7, 7)) << "a reused entry goes to the end";
}
