// The server's tip queue: records go, in order, to the sessions whose view holds their place, as
// client-bound 20 (texts) and 21 (numbers) with the 32-byte record as the body; the lists empty
// each tick and refuse what cannot be shown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tips/tipsender.h"
#include "utils/kvbytestream.h"

namespace {

// Plays the host that Broadcast calls: it offers one session per entry in views and keeps each
// finished packet as session, id and raw body, in the order the packets were ended, so the tests
// can check both order and content.
struct TipSessions : TipNS::TipHost {
    struct Sent {
        int session;
        int32_t id;
        std::vector<uint8_t> body;
    };
    std::vector<WorldNS::ViewRect> views;
    std::vector<Sent> sent;
    Kelvane::ByteStream stream;
    int32_t pending = 0;
    int current = 0;
    // Each TipSession points into this vector, so it must stay alive and keep its size for as long
    // as those sessions are in use.
    std::vector<int> handles;

    void CollectTipSessions(std::vector<TipNS::TipSession>& out) override
    {
        out.clear();
        // Sized once before the loop: growing it while handing out addresses could move the
        // storage and leave the earlier handles dangling.
        handles.resize(views.size());
        for (size_t i = 0; i < views.size(); ++i) {
            handles[i] = static_cast<int>(i);
            out.push_back(TipNS::TipSession{views[i], &handles[i]});
        }
    }
    Kelvane::ByteStream& BeginTipPacket(const TipNS::TipSession& s, int32_t id) override
    {
        // A fresh stream for each packet keeps bytes of the last one out of the next body.
        stream = Kelvane::ByteStream();
        pending = id;
        current = *static_cast<int*>(s.handle);
        return stream;
    }
    void EndTipPacket(const TipNS::TipSession&) override
    {
        std::vector<uint8_t> body(stream.ReadableCount());
        // The body is copied out here because the next BeginTipPacket replaces the stream.
        if (!body.empty()) stream.GetBatch(body.data(), static_cast<unsigned>(body.size()));
        sent.push_back(Sent{current, pending, std::move(body)});
    }
};

// Decodes a captured body with ReadTipRecord, so the tests compare fields and need not know the
// byte offsets.
TipNS::TipRecord RecordOf(const std::vector<uint8_t>& body)
{
    Kelvane::ByteStream in;
    in.AddBatch(body.data(), static_cast<unsigned>(body.size()));
    return TipNS::ReadTipRecord(in);
}

} // namespace

TEST(TipSenderTest, RecordsGoToTheSessionsThatSeeThemInOrderAndTheListsEmpty)
{
    TipNS::TipSender tips;
    TipSessions sessions;
    // Session 0 sees pixels 0..1599 x 0..1599; session 1 sees 1600..3199 across.
    sessions.views = {WorldNS::ViewRect{0, 0, 100, 100}, WorldNS::ViewRect{100, 0, 100, 100}};
    // The add calls return the record's index in its own list, so item and damage both get 0, then
    // experience and mana both get 1.
    EXPECT_EQ(tips.AddItem(5, 3, 100.5, 200.25), 0);
    EXPECT_EQ(tips.AddNumber(TipNS::TIP_DAMAGE, 42, true, 1700, 50), 0);
    // A view of 100 units is 1600 pixels wide: 1599.9 still belongs to session 0, while 1600 is
    // already the first pixel of session 1.
    EXPECT_EQ(tips.AddNumber(TipNS::TIP_EXPERIENCE, 9, false, 1599.9, 1599.9), 1);
    EXPECT_EQ(tips.AddNumber(TipNS::TIP_MANA, 4, false, 1600, 10), 1);
    tips.Broadcast(sessions);
    ASSERT_EQ(sessions.sent.size(), 4u);
    // Texts first (item, experience to session 0), then numbers (damage and mana to session 1).
    EXPECT_EQ(sessions.sent[0].session, 0);
    EXPECT_EQ(sessions.sent[0].id, TipNS::PACKET_TEXT_TIP);
    EXPECT_EQ(sessions.sent[0].body.size(), static_cast<size_t>(TipNS::TipRecord::SIZE));
    const TipNS::TipRecord item = RecordOf(sessions.sent[0].body);
    EXPECT_EQ(item.kind, TipNS::TIP_ITEM);
    EXPECT_EQ(item.value, 5);
    EXPECT_EQ(item.extra, 3);
    EXPECT_EQ(item.x, 100.5);
    EXPECT_EQ(item.y, 200.25);
    EXPECT_EQ(RecordOf(sessions.sent[1].body).kind, TipNS::TIP_EXPERIENCE);
    EXPECT_EQ(sessions.sent[2].session, 1);
    EXPECT_EQ(sessions.sent[2].id, TipNS::PACKET_NUMBER_TIP);
    const TipNS::TipRecord damage = RecordOf(sessions.sent[2].body);
    EXPECT_EQ(damage.kind, TipNS::TIP_DAMAGE);
    EXPECT_EQ(damage.value, 42);
    // The flag passed to AddNumber comes back in the low byte of extra; the mask leaves the higher
    // bits out of the check.
    EXPECT_EQ(damage.extra & 0xFF, 1);
    EXPECT_EQ(RecordOf(sessions.sent[3].body).kind, TipNS::TIP_MANA);
    EXPECT_TRUE(tips.List(TipNS::TEXT_TIPS).empty());
    EXPECT_TRUE(tips.List(TipNS::NUMBER_TIPS).empty());
    // Nothing queued: nothing sent.
    sessions.sent.clear();
    tips.Broadcast(sessions);
    EXPECT_TRUE(sessions.sent.empty());
}

TEST(TipSenderTest, PlacesThatAreNotFiniteAndFloodsAreRefused)
{
    TipNS::TipSender tips;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(tips.AddItem(1, 1, std::nan(""), 0), -1);
    EXPECT_EQ(tips.AddNumber(TipNS::TIP_DAMAGE, 1, false, 0, inf), -1);
    EXPECT_TRUE(tips.List(TipNS::TEXT_TIPS).empty());
    // Reaching exactly MAX_RECORDS also shows that the refused infinite place above took no room
    // in the number list.
    for (size_t i = 0; i < TipNS::TipSender::MAX_RECORDS; ++i) ASSERT_GE(tips.AddNumber(TipNS::TIP_DAMAGE, 1, false, 0, 0), 0);
    EXPECT_EQ(tips.AddNumber(TipNS::TIP_DAMAGE, 1, false, 0, 0), -1);
    EXPECT_EQ(tips.List(TipNS::NUMBER_TIPS).size(), TipNS::TipSender::MAX_RECORDS);
    // A record of the list itself is copied before the list grows.
    tips.Clear();
    tips.AddItem(7, 2, 1, 1);
    // The argument refers to the list's own first element, and forty adds give a growing list
    // several chances to move it; reading it after such a move would spoil the copied value.
    for (int i = 0; i < 40; ++i) tips.Add(TipNS::TEXT_TIPS, tips.List(TipNS::TEXT_TIPS)[0]);
    for (const TipNS::TipRecord& r : tips.List(TipNS::TEXT_TIPS)) EXPECT_EQ(r.value, 7);
    // A short record ends early.
    Kelvane::ByteStream cut;
    // Four bytes of the 32 are there, so the reader must throw and not return a half-filled
    // record.
    cut.WriteInt32(1);
    EXPECT_THROW(TipNS::ReadTipRecord(cut), std::overflow_error);
}
