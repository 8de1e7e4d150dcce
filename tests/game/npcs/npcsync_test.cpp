// The NPC sync: the flags word, the full record in both modes and the short record both ways,
// records that end early or carry places and speeds no NPC can have (refused, nothing changed);
// the server's pass for one and two sessions: creation, motion paced by the update interval,
// the standing NPC's last motion, property changes, removal when the view loses the NPC, the
// client-simulated NPCs' full records and hurts; and the client's copies built by those packets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "npcs/npcclient.h"
#include "npcs/npcmanager.h"
#include "npcs/npcpackets.h"
#include "npcs/npcsync.h"
#include "npcs/npcsyncserver.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"

using KvTest::ModFixture;
using NpcNS::Entity;
using NpcNS::SynEntity;

namespace {

// NaN gets a row of its own beside infinity because each comparison with it is false, so a test of
// the form "greater than the limit" would let it through.
constexpr double SYNC_NAN = std::numeric_limits<double>::quiet_NaN();
constexpr double SYNC_INF = std::numeric_limits<double>::infinity();

// A session collecting the packets it is sent, as (id, body).
struct SyncSessions : NpcNS::SyncHost {
    // Kept as bytes rather than decoded, so a test can check the order of ids, the body's length,
    // or play it into a client. Reading uses a stream up, so readers work on a copy of the body.
    struct Packet {
        int32_t id;
        Kelvane::ByteStream body;
    };
    // The known table lives here and outlasts a pass: it is what lets the sync tell a first sight
    // of an NPC from a later one. Replacing or clearing it makes the session new to the NPCs
    // again.
    struct One {
        NpcNS::SyncSession session;
        EntityNS::KnownEntityTable known;
        std::vector<Packet> sent;
    };
    std::vector<One> sessions;
    // One stream and one pending id serve all sessions, so only one packet can be open at a time:
    // each BeginPacket has to be closed by its EndPacket before the next one starts.
    Kelvane::ByteStream stream;
    int32_t pending = 0;

    void Add(WorldNS::ViewRect view, int32_t interval)
    {
        sessions.emplace_back();
        One& o = sessions.back();
        o.session.view = view;
        o.session.updateInterval = interval;
        // Numbers start at 1, since the size is read after the element was added: the first
        // session is 1, the second 2.
        o.session.number = static_cast<int32_t>(sessions.size());
    }
    // Hands out copies of the sessions with pointers into the vector, made afresh on each call. An
    // Add may move the elements, so pointers from an earlier call must not be used after one.
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override
    {
        out.clear();
        for (size_t i = 0; i < sessions.size(); ++i) {
            NpcNS::SyncSession s = sessions[i].session;
            s.known = &sessions[i].known;
            // The handle is the session's index dressed as a pointer, and EndPacket casts it back.
            // It must not be dereferenced, and for session 0 it is normally a null pointer, so
            // null does not mean "no session" here.
            s.handle = reinterpret_cast<void*>(i);
            out.push_back(s);
        }
    }
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession&, int32_t id) override
    {
        // A new stream each time; otherwise the bytes of the packet before would stand in front of
        // this one's.
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndPacket(const NpcNS::SyncSession& s) override
    {
        // Stores a copy of the stream, because the next BeginPacket overwrites the shared one.
        sessions[reinterpret_cast<size_t>(s.handle)].sent.push_back(Packet{pending, stream});
    }
    std::vector<int32_t> Ids(size_t i) const
    {
        std::vector<int32_t> ids;
        for (const Packet& p : sessions[i].sent) ids.push_back(p.id);
        return ids;
    }
    int Count(size_t i, int32_t id) const
    {
        int n = 0;
        for (const Packet& p : sessions[i].sent) n += p.id == id;
        return n;
    }
    // Drops the collected packets only. The known tables stay, so the next pass still treats the
    // NPCs as known and sends differences, not creations.
    void ClearSent()
    {
        for (One& o : sessions) o.sent.clear();
    }
};

// Joins a server's NPCs, the sync and the collecting host. A test changes an Entity directly,
// calls ServerTick, then either inspects host.sessions or passes the packets on with Deliver to an
// NpcClient of its own.
class NpcSyncWorld : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // The walker's odd width matters: 21 / 2 is 10 in integers, so a creation that used 10.5
        // would show in the centre. The flier names no gravity.
        WriteBaseMod({{"data/npcs.json", R"([{
            "sync_walker": {"width": 21, "height": 30, "health": 15, "maxSpeed": 1.5, "gravity": true},
            "sync_flier": {"width": 16, "height": 16, "health": 5}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        walker = RootRegistry(ModKind::NPC).GetID("sync_walker");
        flier = RootRegistry(ModKind::NPC).GetID("sync_flier");
        chunks.AddChunk(0, 0);
    }

    // The server's tick as far as the sync cares: flush, one tick counted, grid 0, the pass.
    void ServerTick()
    {
        // The order counts. The flush comes first so that NPCs made or removed since the last tick
        // are settled before time is counted, and the locator is rebuilt after the test has moved
        // NPCs, so the pass looks them up where they are now.
        server.Prepare();
        server.ForEachLive([](Entity& npc) { ++npc.time; });
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, server);
        sync.SyncToSessions(host);
        NpcNS::EndSyncTick(server);
    }
    // Every packet a session was sent, through the client's readers.
    void Deliver(size_t session, NpcNS::NpcClient& client)
    {
        for (SyncSessions::Packet& p : host.sessions[session].sent) {
            Kelvane::ByteStream body = p.body;
            NpcNS::ReadPacket(p.id, client, body);
        }
        host.sessions[session].sent.clear();
    }

    int32_t walker = 0, flier = 0;
    WorldNS::ChunkManager chunks;
    NpcNS::Npc server{true, nullptr};
    // Has to stand below server and chunks: members are built in the order of declaration, and
    // this one is built from both.
    NpcNS::NpcSync sync{server, chunks};
    SyncSessions host;
};

// Values picked to expose a faulty record: walkTimer 17 and phaseLength 90 would show a swap, the
// negative stateTimer a lost sign, and the randSeed with its top bit set a cut width. hurry and
// climbing keep a new Entity's values.
void SetSyncValues(Entity& npc)
{
    npc.x = 100.5;
    npc.y = -32.25;
    npc.spx = 1.5;
    npc.spy = -0.75;
    npc.randSeed = 0xDEADBEEF;
    npc.state = 5;
    npc.walkTimer = 17;
    npc.phaseLength = 90;
    npc.time = 1234;
    npc.playerTargetIndex = UNIQUE_ENTITY{3, 77};
    npc.walking = 1;
    npc.animation = 2;
    npc.animationTickTime = 9;
    npc.stateTimer = -4;
    npc.stateBits = EntityNS::STATE_DIR | EntityNS::STATE_STAND | EntityNS::STATE_ON_SLOPE;
    npc.angry = 1;
    npc.noMove = 1;
}

// An NPC standing on ground since it was made (what every session was told already).
void SyncStanding(Entity& npc)
{
    // The bit is set before the values are taken as sent, so standing belongs to what counts as
    // told already. The other order would leave it out of that.
    npc.SetState(EntityNS::STATE_STAND, true);
    NpcNS::RefreshSentProperties(npc);
}

// Doubles are compared with == on purpose: a record carries them whole, so no rounding is allowed
// for. The result does not say which field differs; the callers' row traces narrow that down.
// Fields such as id, uniqueID and health are not compared.
bool SameSyncValues(const Entity& a, const Entity& b)
{
    return a.x == b.x && a.y == b.y && a.spx == b.spx && a.spy == b.spy && a.randSeed == b.randSeed &&
           a.state == b.state && a.walkTimer == b.walkTimer && a.phaseLength == b.phaseLength && a.time == b.time &&
           a.playerTargetIndex == b.playerTargetIndex && a.walking == b.walking && a.animation == b.animation &&
           a.animationTickTime == b.animationTickTime && a.stateTimer == b.stateTimer && a.stateBits == b.stateBits &&
           a.angry == b.angry && a.noMove == b.noMove && a.hurry == b.hurry && a.climbing == b.climbing;
}

} // namespace

// Each row goes both ways: the word is built from the fields, then stateBits is overwritten with
// the killed bit alone and the word is applied on top, so the other state bits can only have come
// from the word.
TEST(NpcSyncRecordTest, TheFlagsWordCarriesTheStateBitsAndFourMoodBitsAndKeepsKilled)
{
    struct Row {
        uint8_t stateBits;
        uint8_t climbing, angry, hurry, noMove;
        int32_t flags;
    };
    // The state bits keep their places, and climbing adds 0x80, angry 0x100, hurry 0x200 and
    // noMove 0x400. The last row sums them all: 0x41 + 0x80 + 0x100 + 0x200 + 0x400 = 0x7C1. The
    // rows with a single mood field show which bit is whose.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0},
        {0x7F, 0, 0, 0, 0, 0x7F},
        {EntityNS::STATE_DIR, 1, 0, 0, 0, 0x81},
        {EntityNS::STATE_STAND, 0, 1, 0, 0, 0x102},
        {0, 0, 0, 1, 0, 0x200},
        {0, 0, 0, 0, 1, 0x400},
        {0x41, 1, 1, 1, 1, 0x7C1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        Entity npc;
        npc.stateBits = r.stateBits;
        npc.climbing = r.climbing;
        npc.angry = r.angry;
        npc.hurry = r.hurry;
        npc.noMove = r.noMove;
        EXPECT_EQ(NpcNS::FlagsOf(npc), r.flags);
        // The killed bit is the NPC's own: reading a flags word leaves it.
        npc.stateBits = EntityNS::STATE_KILLED;
        NpcNS::ApplyFlags(npc, r.flags);
        EXPECT_EQ(npc.stateBits, r.stateBits | EntityNS::STATE_KILLED);
        EXPECT_EQ(npc.climbing, r.climbing);
        EXPECT_EQ(npc.angry, r.angry);
        EXPECT_EQ(npc.hurry, r.hurry);
        EXPECT_EQ(npc.noMove, r.noMove);
    }
}

TEST(NpcSyncRecordTest, APlainRecordCarriesTheNpcsValues)
{
    Entity from;
    SetSyncValues(from);
    Kelvane::ByteStream s;
    // Plain mode sends the NPC's own values and needs no snapshot, so null will do for it.
    NpcNS::WriteNpcSyncData(nullptr, from, s, false);
    Entity to;
    NpcNS::ReadNpcSyncData(nullptr, to, s, false);
    // The reader must take exactly what the writer put in: a byte left over would be read as the
    // start of whatever follows in the same stream.
    EXPECT_EQ(s.ReadableCount(), 0u);
    EXPECT_TRUE(SameSyncValues(from, to));
    EXPECT_EQ(to.resyncRequest, 0) << "plain mode asks for no resync";
    EXPECT_FALSE(to.syncSnapshot) << "plain mode makes no snapshot";
}

// A baseline record holds the snapshot's values in full, then the fields in which the NPC differs
// from it as tagged values, an end tag, and the NPC's own flags and user data. The reader gives
// the first part to the NPC and the sum of both to the NPC's snapshot.
TEST(NpcSyncRecordTest, ABaselineRecordPutsTheNpcAtTheStepsStartAndTheSnapshotAtItsEnd)
{
    // Each row changes one field between the snapshot (the step's start) and the NPC (its end).
    struct Row {
        const char* what;
        void (*change)(Entity&);
        size_t changeBytes; // tag byte and value
    };
    // The sizes count one tag byte and the value: a double makes 1 + 8 = 9, the seed 1 + 4 = 5.
    // The small ones fit varints with seven bits a byte: time 1235 takes two bytes, hence 3, and
    // stateTimer -5, as an unsigned 32-bit number, takes five, hence 6.
    const Row rows[] = {
        {"nothing", [](Entity&) {}, 0},
        {"x", [](Entity& n) { n.x += 3.0; }, 9},
        {"y", [](Entity& n) { n.y -= 1.0; }, 9},
        {"speedX", [](Entity& n) { n.spx = -2.0; }, 9},
        {"speedY", [](Entity& n) { n.spy = 6.0; }, 9},
        {"seed", [](Entity& n) { n.randSeed = 1; }, 5},
        {"state", [](Entity& n) { n.state = 19; }, 2},
        {"walkTimer", [](Entity& n) { n.walkTimer = 18; }, 2},
        {"phaseLength", [](Entity& n) { n.phaseLength = 12; }, 2},
        {"time", [](Entity& n) { n.time = 1235; }, 3},
        {"target", [](Entity& n) { n.playerTargetIndex = UNIQUE_ENTITY{4, 1}; }, 3},
        {"walking", [](Entity& n) { n.walking = 0; }, 2},
        {"animation", [](Entity& n) { n.animation = 3; }, 2},
        {"animationTickTime", [](Entity& n) { n.animationTickTime = 10; }, 2},
        {"stateTimer", [](Entity& n) { n.stateTimer = -5; }, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Entity server;
        SetSyncValues(server);
        SynEntity start;
        // Captured before the row's change, so the snapshot keeps the old value and the NPC has
        // the new one. After the change the two would be equal and the list of changes empty.
        start.Capture(server);
        r.change(server);
        server.angry = 0; // the flags change too: the second word is the NPC's
        Kelvane::ByteStream plain, baseline;
        NpcNS::WriteNpcSyncData(&start, server, plain, false);
        NpcNS::WriteNpcSyncData(&start, server, baseline, true);
        // Baseline mode adds the snapshot's flags and user data, the changes and the end tag.
        Kelvane::ByteStream emptyData;
        UserData().Write(emptyData);
        // The time row, for example, comes to plain + 4 + empty user data + 3 + 1. This holds only
        // while old and new value encode to the same length, as 1234 and 1235 do, because plain
        // holds the new value and the first part of baseline the old one. Keep to that when adding
        // rows.
        EXPECT_EQ(baseline.Count(), plain.Count() + 4 + emptyData.Count() + r.changeBytes + 1);

        Entity client;
        NpcNS::ReadNpcSyncData(nullptr, client, baseline, true);
        EXPECT_EQ(baseline.ReadableCount(), 0u);
        // Built anew from SetSyncValues, since server has been changed by now. Its angry is 1, so
        // the comparison also shows that the NPC took the first flags word and not the second.
        Entity atStart;
        SetSyncValues(atStart);
        EXPECT_TRUE(SameSyncValues(client, atStart)) << "the NPC takes the step's start";
        ASSERT_TRUE(client.syncSnapshot);
        Entity atEnd;
        // Applied to a blank Entity, so a value missing from the snapshot would show as a new
        // Entity's value. angry must come out as 0, from the second flags word.
        client.syncSnapshot->ApplyTo(atEnd);
        EXPECT_TRUE(SameSyncValues(atEnd, server)) << "the snapshot takes the step's end";
        EXPECT_EQ(client.resyncRequest, 1);
    }
}

// A reader that meets a tag it does not know must step over that one byte and go on. If it took a
// value after the tag, the end tag and the flags would be read as something else.
TEST(NpcSyncRecordTest, UnknownTagsAreSkippedWithoutAValue)
{
    Entity server;
    SetSyncValues(server);
    SynEntity start;
    start.Capture(server);
    Kelvane::ByteStream s;
    NpcNS::WriteNpcSyncData(&start, server, s, true);
    // Splice tags 15 and 255 before the end tag: the list ends where it did. Nothing changed, so
    // the end tag stands just before the last flags word and user data.
    std::vector<uint8_t> bytes(s.Count());
    s.GetBatch(bytes.data(), s.Count());
    Kelvane::ByteStream emptyData;
    UserData().Write(emptyData);
    // Counted from the back, because the part in front has varints in it: user data, then 4 bytes
    // of flags, then the single byte of the end tag.
    const size_t endTag = bytes.size() - 4 - emptyData.Count() - 1;
    // Checks the computed place before anything is inserted there; if the record's tail changed,
    // the test stops here and does not splice into the middle of a value.
    ASSERT_EQ(bytes[endTag], 0);
    // Inserting at the end tag's place pushes it back, so the list now reads 15, 255, 0.
    bytes.insert(bytes.begin() + static_cast<long>(endTag), {15, 255});
    Kelvane::ByteStream spliced;
    spliced.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    Entity client;
    NpcNS::ReadNpcSyncData(nullptr, client, spliced, true);
    EXPECT_EQ(spliced.ReadableCount(), 0u);
    EXPECT_TRUE(SameSyncValues(client, server));
}

// The readers must take in the whole record before they touch the NPC. Each proper prefix is
// tried, from no bytes to one short of the whole, with x preset to 7 as the mark that nothing was
// written.
TEST(NpcSyncRecordTest, RecordsThatEndEarlyChangeNothing)
{
    Entity server;
    SetSyncValues(server);
    SynEntity start;
    start.Capture(server);
    // Gives the baseline record one change of nine bytes, so some cuts fall between its tag and
    // its value or inside the value.
    server.x += 5.0;
    for (bool baselineMode : {false, true}) {
        Kelvane::ByteStream whole;
        NpcNS::WriteNpcSyncData(&start, server, whole, baselineMode);
        for (unsigned cut = 0; cut < whole.Count(); ++cut) {
            SCOPED_TRACE(std::to_string(baselineMode) + " cut at " + std::to_string(cut));
            Kelvane::ByteStream part;
            // GetBatch uses up what it reads, so it works on a copy and whole stays complete for
            // the next cut.
            Kelvane::ByteStream copy = whole;
            std::vector<uint8_t> bytes(cut);
            if (cut) copy.GetBatch(bytes.data(), cut);
            part.AddBatch(bytes.data(), cut);
            Entity client;
            client.x = 7.0;
            // The error is the stream's own for reading past its end, unlike the BadSyncRecord
            // thrown for complete records with impossible values.
            EXPECT_THROW(NpcNS::ReadNpcSyncData(nullptr, client, part, baselineMode), std::overflow_error);
            EXPECT_EQ(client.x, 7.0);
            EXPECT_EQ(client.resyncRequest, 0);
            EXPECT_FALSE(client.syncSnapshot);
        }
    }
    Kelvane::ByteStream whole;
    NpcNS::WriteNpcShortSyncData(server, whole);
    for (unsigned cut = 0; cut < whole.Count(); ++cut) {
        SCOPED_TRACE("short record cut at " + std::to_string(cut));
        Kelvane::ByteStream part;
        Kelvane::ByteStream copy = whole;
        std::vector<uint8_t> bytes(cut);
        if (cut) copy.GetBatch(bytes.data(), cut);
        part.AddBatch(bytes.data(), cut);
        Entity client;
        client.x = 7.0;
        EXPECT_THROW(NpcNS::ReadNpcShortSyncData(part, client), std::overflow_error);
        EXPECT_EQ(client.x, 7.0);
        // x alone would not show a reader that stored the other fields first, so time is checked
        // as well.
        EXPECT_EQ(client.time, 0);
    }
}

TEST(NpcSyncRecordTest, PlacesAndSpeedsNoNpcCanHaveAreRefused)
{
    struct Row {
        const char* what;
        double x, y, spx, spy;
    };
    // One bad field a row, so a check missing for one field cannot hide behind another. 3.0e9 is
    // finite but above 2,147,483,647, the largest 32-bit integer, so a test for finite numbers
    // alone would not refuse it.
    const Row rows[] = {
        {"x not a number", SYNC_NAN, 0, 0, 0},
        {"y infinite", 0, -SYNC_INF, 0, 0},
        {"x beyond the collider", 3.0e9, 0, 0, 0},
        {"speedX not a number", 0, 0, SYNC_NAN, 0},
        {"speedY faster than a chunk a tick", 0, 0, 0, 20000.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Entity bad;
        bad.x = r.x;
        bad.y = r.y;
        bad.spx = r.spx;
        bad.spy = r.spy;
        // In baseline mode the record opens with this snapshot's harmless values and the bad one
        // arrives only as a tagged change. The refusal must therefore cover the changes too, and
        // come before the harmless part has been given to the NPC.
        SynEntity fine;
        for (bool baselineMode : {false, true}) {
            Kelvane::ByteStream s;
            NpcNS::WriteNpcSyncData(&fine, bad, s, baselineMode);
            Entity client;
            client.x = 7.0;
            EXPECT_THROW(NpcNS::ReadNpcSyncData(nullptr, client, s, baselineMode), NpcNS::BadSyncRecord);
            EXPECT_EQ(client.x, 7.0);
            EXPECT_FALSE(client.syncSnapshot);
        }
        Kelvane::ByteStream shortRecord;
        NpcNS::WriteNpcShortSyncData(bad, shortRecord);
        Entity client;
        client.x = 7.0;
        EXPECT_THROW(NpcNS::ReadNpcShortSyncData(shortRecord, client), NpcNS::BadSyncRecord);
        EXPECT_EQ(client.x, 7.0);
    }
}

TEST(NpcSyncRecordTest, TheShortRecordMovesTheNpcAndTheStartOfItsNextSweep)
{
    for (bool noMove : {false, true}) {
        Entity from;
        SetSyncValues(from);
        // Overrides the 1 set by SetSyncValues, so both answers of the reader are seen: it returns
        // the record's noMove.
        from.noMove = noMove;
        Kelvane::ByteStream s;
        NpcNS::WriteNpcShortSyncData(from, s);
        Entity to;
        EXPECT_EQ(NpcNS::ReadNpcShortSyncData(s, to), noMove);
        EXPECT_EQ(s.ReadableCount(), 0u);
        EXPECT_EQ(to.x, from.x);
        EXPECT_EQ(to.spy, from.spy);
        EXPECT_EQ(to.time, from.time);
        EXPECT_EQ(to.randSeed, from.randSeed);
        EXPECT_EQ(to.stateBits, from.stateBits);
        // The previous place must jump along with the NPC. Left at its old value, the next sweep
        // would run from there to 100.5, across ground the NPC never crossed.
        EXPECT_EQ(to.previous.x, from.x);
        EXPECT_EQ(to.previous.y, from.y);
        EXPECT_EQ(to.previous.speedX, from.spx);
        EXPECT_EQ(to.previous.speedY, from.spy);
        // Fields the short record does not carry stay.
        EXPECT_EQ(to.state, 0);
    }
}

TEST_F(NpcSyncWorld, AnNpcIsSentFromItsFirstTickAndOnlyInsideTheView)
{
    // Session 0 sees the chunk's left part, session 1 a view far to the right.
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 0);
    // Views count in units of 16 pixels: 64 of them are 1024 pixels, and this one starts at 8000,
    // far from the NPC at 100.5.
    host.Add(WorldNS::ViewRect{500, 0, 64, 64}, 0);
    Entity& npc = server.Create(walker, 100.5, 320.0, 0.0, 0.0);
    SyncStanding(npc);
    // Made this tick: the pass leaves it for the next.
    EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, server);
    sync.SyncToSessions(host);
    EXPECT_TRUE(host.sessions[0].sent.empty());
    ServerTick();
    const std::vector<int32_t> created = host.Ids(0);
    // 37, 75 with health and hurt and the attack values, then the four key properties.
    const std::vector<int32_t> want = {37, 75, 40, 40, 93, 40, 40, 40, 40};
    // The order is part of the check: the creation comes first, because the packets after it name
    // a copy that only it makes.
    EXPECT_EQ(created, want);
    EXPECT_TRUE(host.sessions[1].sent.empty()) << "outside the view nothing is sent";
    // The creation carries the centre with integer halves: width 21 at 100.5 is 110.5.
    Kelvane::ByteStream body = host.sessions[0].sent[0].body;
    EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), npc.entityID);
    EXPECT_EQ(body.ReadVarUInt(), npc.uniqueID);
    EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), walker);
    EXPECT_EQ(body.ReadDouble(), 110.5);
    // 320 plus half the height of 30. The fields are read in the order they were written, so the
    // reads above cannot be swapped or left out.
    EXPECT_EQ(body.ReadDouble(), 335.0);
    // Nothing changed: nothing more.
    host.ClearSent();
    ServerTick();
    EXPECT_TRUE(host.sessions[0].sent.empty());
}

TEST_F(NpcSyncWorld, MotionGoesOutEveryIntervalthPassAndOnceMoreAfterStopping)
{
    struct Row {
        int32_t interval;
        int moving;        // passes with a move
        int want;          // motion packets over those passes and 6 still ones
    };
    // With an interval of 0 or 1 each of the 6 moving passes sends, and one more follows the stop:
    // 7. With 3, every third of the 6 sends, which is 2, and the one after the stop makes 3.
    const Row rows[] = {
        {0, 6, 7},
        {1, 6, 7},
        {3, 6, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.interval);
        // A fresh host forgets the last row's known table and packets, and the Clear below removes
        // that row's NPC, so each row starts with a creation. That creation is dropped before the
        // counting begins.
        host = SyncSessions();
        host.Add(WorldNS::ViewRect{0, 0, 64, 64}, r.interval);
        server.Clear();
        Entity& npc = server.Create(walker, 100.0, 320.0, 0.0, 0.0);
        ServerTick();
        host.ClearSent();
        int motions = 0, angles = 0;
        // The six still passes give the longest interval two more turns, so a motion repeated
        // while the NPC stands would push the count over the wanted number.
        for (int pass = 0; pass < r.moving + 6; ++pass) {
            if (pass < r.moving) {
                npc.x += 1.0;
                npc.spx = 1.0;
                npc.watchAngle += 0.25;
                npc.SetState(EntityNS::STATE_STAND, true);
            } else {
                npc.spx = 0.0;
            }
            ServerTick();
            motions += host.Count(0, NpcNS::PACKET_MOTION);
            angles += host.Count(0, NpcNS::PACKET_WATCH_ANGLE);
            // Count looks at all collected packets, so without this a packet would be counted
            // again on each later pass.
            host.ClearSent();
        }
        EXPECT_EQ(motions, r.want);
        // The angle goes out no more often than the motion, even though it changes on each moving
        // pass.
        EXPECT_LE(angles, motions);
        EXPECT_GT(angles, 0);
    }
}

TEST_F(NpcSyncWorld, ChangedPropertiesGoToEverySessionThatKnowsTheNpcInTheirOwnForm)
{
    struct Row {
        const char* what;
        void (*change)(Entity&);
        int32_t index;
        size_t valueBytes;
    };
    // valueBytes is what is left after the entity id and the property's index: 1 byte for angry
    // and dir, 4 for the others. The changes pile up on one NPC, so a row also shows that the
    // earlier rows' values are not sent again.
    const Row rows[] = {
        {"state", [](Entity& n) { n.state = 7; }, NpcNS::PROPERTY_STATE, 4},
        {"angry", [](Entity& n) { n.angry = 1; }, NpcNS::PROPERTY_ANGRY, 1},
        {"dir", [](Entity& n) { n.SetState(EntityNS::STATE_DIR, true); }, NpcNS::PROPERTY_DIR, 1},
        {"health", [](Entity& n) { n.health = 3; }, NpcNS::PROPERTY_HEALTH, 4},
        {"tag", [](Entity& n) { n.tag = 0x15; }, NpcNS::PROPERTY_TAG, 4},
        {"touchLiquidID", [](Entity& n) { n.touchLiquidID = 2; }, NpcNS::PROPERTY_TOUCH_LIQUID, 4},
    };
    // The two intervals differ on purpose: the session with 3 must get the property in the same
    // tick as the one with 0, as only motion waits for the interval.
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 3);
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 0);
    Entity& npc = server.Create(walker, 100.0, 320.0, 0.0, 0.0);
    SyncStanding(npc);
    ServerTick();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        host.ClearSent();
        r.change(npc);
        ServerTick();
        for (size_t s = 0; s < 2; ++s) {
            ASSERT_EQ(host.Ids(s), std::vector<int32_t>{NpcNS::PACKET_PROPERTY});
            Kelvane::ByteStream body = host.sessions[s].sent[0].body;
            EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), npc.entityID);
            EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), r.index);
            EXPECT_EQ(body.ReadableCount(), r.valueBytes);
        }
        host.ClearSent();
        ServerTick();
        EXPECT_TRUE(host.sessions[0].sent.empty()) << "sent once";
    }
}

TEST_F(NpcSyncWorld, LeavingTheViewOrTheWorldSendsOneRemovalAndComingBackCreatesAgain)
{
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 0);
    Entity& npc = server.Create(walker, 100.0, 320.0, 0.0, 0.0);
    SyncStanding(npc);
    // Kept aside, since npc must not be read once the server has removed it, and the removal
    // packet still has to name this id.
    const int32_t id = npc.entityID;
    ServerTick();
    host.ClearSent();
    npc.x = 5000.0; // beyond the view's 1024 pixels
    ServerTick();
    EXPECT_EQ(host.Ids(0), std::vector<int32_t>{NpcNS::PACKET_REMOVE});
    host.ClearSent();
    ServerTick();
    EXPECT_TRUE(host.sessions[0].sent.empty()) << "exactly one removal";
    // The removal also ended the session's knowledge of the NPC, so it needs the full set again,
    // not just a motion.
    npc.x = 100.0;
    ServerTick();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_CREATE), 1);
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 1);
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_BASE_ATTACK), 1);
    host.ClearSent();
    server.Remove(npc);
    // The NPC is gone from the server by now, so the removal has to come from what the session
    // still knows.
    ServerTick();
    ASSERT_EQ(host.Ids(0), std::vector<int32_t>{NpcNS::PACKET_REMOVE});
    Kelvane::ByteStream body = host.sessions[0].sent[0].body;
    EXPECT_EQ(static_cast<int32_t>(body.ReadVarUInt()), id);
}

// The order of the parts matters, as they share one running timer: a first hit starts it, a hit
// while it runs gives only a hurt packet, and a hit after it has run out gives a full record
// again.
TEST_F(NpcSyncWorld, AClientSimulatedNpcGetsFullRecordsOnHitsHurtsBetweenAndOneEvery129Passes)
{
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 0);
    Entity& npc = server.Create(flier, 100.0, 320.0, 0.5, 0.0);
    npc.netUpdate = 1;
    ServerTick();
    host.ClearSent();
    // The snapshot is the step's baseline: the AI captures it at each step's start.
    const auto step = [&] {
        // Needs a snapshot to exist, which is why one ServerTick runs before the first step.
        // Capturing just before the pass means that the pass sees no difference unless something
        // changes in between.
        npc.syncSnapshot->Capture(npc);
        npc.snapshotMoveMode = npc.moveMode;
        ServerTick();
    };
    step();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_MOTION), 0) << "no motion for a client-simulated NPC";
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 0);
    host.ClearSent();
    // The first hit: a full record; the second within 64 ticks: a hurt packet.
    npc.struckSinceSync = 1;
    step();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 1);
    host.ClearSent();
    // Ten steps stay well inside the 64 ticks, so the next hit falls while the timer still runs.
    // What these steps send is cleared, not counted.
    for (int i = 0; i < 10; ++i) step();
    host.ClearSent();
    npc.struckSinceSync = 1;
    step();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 0);
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_HURT), 1);
    host.ClearSent();
    // After the timer returns to 0 the next hit is a full record again.
    for (int i = 0; i < 64; ++i) step();
    host.ClearSent();
    npc.struckSinceSync = 1;
    step();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 1);
    host.ClearSent();
    // Left alone, a full record at least every 129 passes.
    int full = 0;
    for (int i = 0; i < 129; ++i) {
        step();
        full += host.Count(0, NpcNS::PACKET_ALL_DATA);
        host.ClearSent();
    }
    // At least one, not exactly one: where in its cycle the timer stands when the loop starts is
    // left open.
    EXPECT_GE(full, 1);
    // Turning round is a full record at once.
    npc.SetState(EntityNS::STATE_DIR, !npc.HasState(EntityNS::STATE_DIR));
    // Calls ServerTick and not step: step would capture the turned NPC first, and then there would
    // be no difference from the snapshot to send.
    ServerTick();
    EXPECT_EQ(host.Count(0, NpcNS::PACKET_ALL_DATA), 1);
}

TEST_F(NpcSyncWorld, TheClientsCopiesFollowTheServersNpcs)
{
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 0);
    // A longer interval than session 0's, so b gets fewer motions and has to fill in the ticks
    // between them.
    host.Add(WorldNS::ViewRect{0, 0, 64, 64}, 2);
    NpcNS::NpcClient a(nullptr), b(nullptr);
    Entity& npc = server.Create(walker, 100.5, 320.0, 0.0, 0.0);
    // Set before the first pass, so the value must arrive together with the creation.
    npc.health = 9;
    ServerTick();
    Deliver(0, a);
    Deliver(1, b);
    for (NpcNS::NpcClient* c : {&a, &b}) {
        Entity* copy = c->FindCopy(npc.entityID);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->id, walker);
        // The creation carries the centre, 110.5, and the client takes the same integer half of 21
        // off again: 110.5 - 10 = 100.5.
        EXPECT_EQ(copy->x, 100.5);
        EXPECT_EQ(copy->health, 9);
        EXPECT_EQ(copy->uniqueID, npc.uniqueID);
    }
    // Motion, played back by the client tick; session 1 at every second pass.
    for (int i = 0; i < 4; ++i) {
        npc.x += 2.0;
        npc.spx = 2.0;
        ServerTick();
        Deliver(0, a);
        Deliver(1, b);
        // Each round delivers before it ticks, so the copies step with the newest motion they were
        // sent.
        a.Tick();
        b.Tick();
    }
    // No server pass runs here; the copies play out what they hold. Both must end at exactly 100.5
    // + 4 * 2 = 108.5 and not drift past it, though the last speed sent was 2.
    for (int i = 0; i < 20; ++i) {
        a.Tick();
        b.Tick();
    }
    EXPECT_EQ(a.FindCopy(npc.entityID)->x, npc.x);
    EXPECT_EQ(b.FindCopy(npc.entityID)->x, npc.x);
    // A property, then the removal.
    npc.tag = 0x15;
    ServerTick();
    Deliver(0, a);
    EXPECT_EQ(a.FindCopy(npc.entityID)->tag, 0x15);
    server.Remove(npc);
    ServerTick();
    Deliver(0, a);
    EXPECT_EQ(a.CopyCount(), 0);
}
