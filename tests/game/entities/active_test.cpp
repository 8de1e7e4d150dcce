#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "entities/active.h"
#include "entities/entitymotion.h"
#include "entities/packetfields.h"
#include "utils/kvbytestream.h"

using namespace EntityNS;
using Kelvane::ByteStream;

namespace {

std::vector<uint8_t> Bytes(const ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }

ByteStream StreamOf(const std::vector<uint8_t>& bytes)
{
    ByteStream s;
    if (!bytes.empty()) s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return s;
}

} // namespace

TEST(ActiveTest, ResetClearsTheRecordButKeepsTheUnusedControlBits)
{
    Active a;
    a.entityID = 4;
    a.x = 3;
    a.spy = 2;
    a.width = 10;
    a.stateBits = 0xFF;
    a.controlBits = 0xFF;
    a.snapshots.count = 5;
    a.snapshots.rate = 9;
    a.spriteEx.scaleRateX = a.spriteEx.scaleRateY = 3.0f;
    a.previous.x = 8;
    a.Reset();
    EXPECT_EQ(a.entityID, 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.spy, 0);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.stateBits, 0);
    EXPECT_EQ(a.controlBits, 0xC0);
    EXPECT_EQ(a.snapshots.count, 0);
    EXPECT_EQ(a.snapshots.rate, 1.0);
    EXPECT_EQ(a.spriteEx.scaleRateX, 1.0f);
    EXPECT_EQ(a.previous.x, 0);
}

TEST(ActiveTest, SeedsOfOneSecondFollowEachOtherAndTheCounterWraps)
{
    ThreadEntitySeedCounter() = 0;
    EXPECT_EQ(EntitySeed(1000), 1000u);
    EXPECT_EQ(EntitySeed(1000), 1001u);
    ThreadEntitySeedCounter() = 10000000;
    EXPECT_EQ(EntitySeed(50), 10000050u);
    EXPECT_EQ(ThreadEntitySeedCounter(), 0u) << "past 10,000,000 the counter starts again";
    EXPECT_EQ(EntitySeed(50), 50u);
    EXPECT_EQ(EntitySeed(0xFFFFFFFFu), 0u) << "the sum wraps in 32 bits";
}

TEST(ActiveTest, SetupPlacesTheBoxAndTheSprite)
{
    Active a;
    a.controlBits = CONTROL_INACTIVE;
    a.Setup(true, 20, 30, 2, 33, 17, 40, 50, 2.0f, 0.5f, 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(a.width, 20);
    EXPECT_EQ(a.height, 30);
    EXPECT_EQ(a.shape, 2);
    EXPECT_EQ(a.spriteEx.rotateX, 16.0f) << "integer halves";
    EXPECT_EQ(a.spriteEx.rotateY, 8.0f);
    EXPECT_EQ(a.spriteEx.scaleRateY, 0.5f);
    EXPECT_EQ(a.cut.width, 40u);
    EXPECT_EQ(a.cut.height, 50u);
    EXPECT_EQ(a.controlBits, CONTROL_INACTIVE | CONTROL_SERVER_SIDE | CONTROL_CHECK_BLOCK);
    EXPECT_EQ(a.spy, 4.0);
    a.Setup(false, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    EXPECT_FALSE(a.IsServerSide());
}

TEST(ActiveTest, TheFreeStepRemembersWhereItStarted)
{
    Active a;
    a.x = 10;
    a.y = 20;
    a.spx = 3;
    a.spy = -4;
    a.rotateAngle = 0.5;
    a.stateBits = 0xFF;
    a.previous.stateBits = 0;
    a.FreeStep();
    EXPECT_EQ(a.previous.x, 10);
    EXPECT_EQ(a.previous.y, 20);
    EXPECT_EQ(a.previous.speedY, -4);
    EXPECT_EQ(a.previous.rotateAngle, 0.5);
    EXPECT_EQ(a.previous.stateBits, 0x7F) << "the killed bit is not copied";
    EXPECT_EQ(a.stateBits, STATE_DIR | STATE_ON_SLOPE | STATE_KILLED) << "collision bits cleared, the rest kept";
    EXPECT_EQ(a.x, 13);
    EXPECT_EQ(a.y, 16);
    a.previous.stateBits = 0x80;
    a.stateBits = 0;
    a.StorePrevious();
    EXPECT_EQ(a.previous.stateBits, 0x80) << "previous keeps its own killed bit";
}

TEST(ActiveTest, FrameIndexAndCentreTiles)
{
    struct Frame {
        int frame, speed, frames, index;
    } frames[] = {{25, 4, 3, 0}, {27, 4, 4, 2}, {5, 0, 3, 0}, {5, 2, 0, 0}, {5, -1, 3, 0}};
    for (const Frame& f : frames) {
        Active a;
        a.frame = f.frame;
        a.frameSpeed = f.speed;
        a.frames = f.frames;
        EXPECT_EQ(a.GetFrameIndex(), f.index) << f.frame << " " << f.speed << " " << f.frames;
    }
    struct Tile {
        double x;
        int width, tile;
    } tiles[] = {{-8, 16, 0}, {-9, 16, -1}, {0, 28, 0}, {2, 28, 1}, {-16, 1, -1}};
    for (const Tile& t : tiles) {
        Active a;
        a.x = t.x;
        a.width = t.width;
        a.y = t.x;
        a.height = t.width;
        EXPECT_EQ(a.GetCenterTileX(), t.tile) << t.x << " " << t.width;
        EXPECT_EQ(a.GetCenterTileY(), t.tile);
    }
}

TEST(ActiveTest, TheKeyNamesTheEntityOnBothSides)
{
    Active server;
    server.SetControl(CONTROL_SERVER_SIDE, true);
    server.entityID = 7;
    server.uniqueID = 70;
    EXPECT_EQ(server.GetKey(), (UNIQUE_ENTITY{7, 70}));
    Active copy;
    copy.entityID = 2; // the client's own entry
    copy.serverID = 7;
    copy.uniqueID = 70;
    EXPECT_EQ(copy.GetKeyValue(), (UNIQUE_ENTITY{7, 70}));
    EXPECT_EQ(&copy.GetKey(), &copy.keyCache);
    EXPECT_EQ(copy.keyCache, (UNIQUE_ENTITY{7, 70}));
}

TEST(ActiveTest, RotatedBoundsAndDefenceClamping)
{
    const RotatedBounds none = Active::GetRotatedBounds(20, 10, 100, 50, 0.0);
    EXPECT_EQ(none.width, 20);
    EXPECT_EQ(none.height, 10);
    EXPECT_EQ(none.left, 90);
    EXPECT_EQ(none.top, 45);
    const RotatedBounds quarter = Active::GetRotatedBounds(20, 10, 100, 50, std::acos(-1.0) / 2);
    EXPECT_EQ(quarter.width, 10);
    EXPECT_EQ(quarter.height, 20);
    const RotatedBounds diagonal = Active::GetRotatedBounds(10, 10, 0, 0, std::acos(-1.0) / 4);
    EXPECT_EQ(diagonal.width, 14) << "2 * 5 * sqrt(2), truncated";
    EXPECT_EQ(diagonal.left, -7);

    BaseDefense d{-1, 2, -3, 4, -5, 6, -7};
    d.ClampNonNegative();
    EXPECT_EQ(d.defense, 0);
    EXPECT_EQ(d.blastDefense, 2);
    EXPECT_EQ(d.flameDefense, 0);
    EXPECT_EQ(d.projectileDefense, 4);
    EXPECT_EQ(d.breathDefense, 0);
    EXPECT_EQ(d.fallDefense, 6);
    EXPECT_EQ(d.knockBackDefense, 0);
}

TEST(PacketFieldsTest, PacketStringsHaveTheirLayout)
{
    struct Row {
        std::string text;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"", {0}},
        {"abc", {3, 'a', 'b', 'c', 0}},
        {std::string(130, 'x'), {}},
    };
    rows[2].bytes = {0x82, 0x01};
    rows[2].bytes.insert(rows[2].bytes.end(), 130, 'x');
    rows[2].bytes.push_back(0);
    for (const Row& r : rows) {
        ByteStream s;
        WritePacketString(s, r.text);
        EXPECT_EQ(Bytes(s), r.bytes) << r.text.size();
        EXPECT_EQ(ReadPacketString(s), r.text);
        EXPECT_EQ(s.ReadableCount(), 0u);
    }
}

TEST(PacketFieldsTest, ReadingAPacketStringChecksItsLengthAndStopsAtAZero)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool throws;
        std::string text;
        unsigned left;
    } rows[] = {
        {"embedded zero", {3, 'a', 0, 'b', 0, 9}, false, "a", 1},
        {"no closing byte", {3, 'a', 'b', 'c'}, true, "", 0},
        {"length beyond the packet", {10, 'a', 'b', 0}, true, "", 0},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 0}, true, "", 0},
        {"cut in the length", {0x80}, true, "", 0},
        {"empty packet", {}, true, "", 0},
        {"closing byte not zero", {1, 'a', 'z', 7}, false, "a", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ByteStream s = StreamOf(r.bytes);
        if (r.throws) {
            EXPECT_THROW(ReadPacketString(s), std::overflow_error);
        } else {
            EXPECT_EQ(ReadPacketString(s), r.text);
            EXPECT_EQ(s.ReadableCount(), r.left);
        }
    }
}

TEST(EntityMotionTest, TheRecordHasItsLayoutAndAStandingEntityTravelsWithoutFalling)
{
    Active a;
    a.entityID = 300;
    a.x = 1.5;
    a.y = -2.0;
    a.spx = 1.5;
    a.spy = 0.25;
    ByteStream s;
    WriteEntityMotion(s, a);
    const std::vector<uint8_t> expected = {0xAC, 0x02,                                     // varint 300
                                           0, 0, 0, 0, 0, 0, 0xF8, 0x3F,                   // f64 1.5
                                           0, 0, 0, 0, 0, 0, 0x00, 0xC0,                   // f64 -2
                                           0, 0, 0xC0, 0x3F,                               // f32 1.5
                                           0, 0, 0x80, 0x3E};                              // f32 0.25
    EXPECT_EQ(Bytes(s), expected);
    const EntityMotion m = ReadEntityMotion(s);
    EXPECT_EQ(m.entityID, 300);
    EXPECT_EQ(m.x, 1.5);
    EXPECT_EQ(m.y, -2.0);
    EXPECT_EQ(m.speedX, 1.5f);
    EXPECT_EQ(m.speedY, 0.25f);

    a.SetState(STATE_STAND, true);
    a.spy = 7.0;
    ByteStream standing;
    WriteEntityMotion(standing, a);
    EXPECT_EQ(ReadEntityMotion(standing).speedY, 0.0f);

    // Every cut-short record throws, none reads outside its bytes.
    const std::vector<uint8_t> whole = expected;
    for (size_t n = 0; n < whole.size(); ++n) {
        ByteStream cut = StreamOf(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        EXPECT_THROW(ReadEntityMotion(cut), std::overflow_error) << n;
    }
}
