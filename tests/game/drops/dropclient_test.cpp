// The client's drops: copies made, moved and removed by client-bound 29, 30, 31 and 80, which
// ignore ids that name no copy and change nothing when their body is short, long or broken; and
// the client's own step, which follows the server's motion and leans the sprite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "../players/playeritemsfixture.h"
#include "blocks/blockdatatable.h"
#include "drops/dropclient.h"
#include "drops/droppackets.h"
#include "drops/dropserver.h"
#include "entities/entitycollider.h"
#include "entities/entitymotion.h"
#include "game/drops/dropfloor.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"

using PlayerItemsTest::TestItems;
using namespace DropTest;

namespace {

// A world of one chunk with a stone floor, as each side holds it.
struct Side {
    // The collider and the drops of a side hold references into these tables and chunks, so in the
    // fixture the two sides are declared before them.
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    explicit Side()
    {
        table.blocks.resize(2);
        table.blocks[STONE_BLOCK].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        // The floor covers columns 20 to 999 in rows 100 and 101, so a drop lands with its bottom
        // at 100 * 16 = 1600 pixels. Columns outside that range have no ground.
        for (int x = 20; x < 1000; ++x)
            for (int y = FLOOR_ROW; y < FLOOR_ROW + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(STONE_BLOCK, 0);
    }
};

// Both ends live in one process. The server's drops write packet bodies, the tests hand those
// bodies straight to the client's readers, and the copies are compared with the originals. No
// network or session takes part.
class DropClientTest : public testing::Test {
protected:
    DropClientTest()
    {
        // The registry is a global shared by the whole test binary, so the previous pointer is
        // kept here and put back by the destructor before the test's items go away.
        saved = g_itemRegistry;
        g_itemRegistry = &items.registry;
    }
    ~DropClientTest() override { g_itemRegistry = saved; }

    // A server drop's packet body.
    template <class W>
    Kelvane::ByteStream Body(W write)
    {
        Kelvane::ByteStream out;
        write(out);
        return out;
    }
    int CopyCount()
    {
        int n = 0;
        drops.ForEachLive([&](DropNS::Entity&) { ++n; });
        return n;
    }

    TestItems items;
    ItemRegistry* saved = nullptr;
    Side server, client;
    // The first argument tells the server's collider from the client's. Members are built in this
    // order and destroyed in reverse, so the colliders and player lists must come before the drops
    // that refer to them.
    EntityNS::EntityCollider serverCollider{true, server.chunks, &server.table};
    EntityNS::EntityCollider clientCollider{false, client.chunks, &client.table};
    PlayerNS::PlayerServer serverPlayers;
    PlayerNS::PlayerClient clientPlayers;
    DropNS::DropServer serverDrops{server.chunks, serverCollider, serverPlayers};
    DropNS::DropClient drops{client.chunks, &clientCollider, clientPlayers};
};

} // namespace

TEST_F(DropClientTest, ACreationMakesACopyThatStatesMoveAndARemovalTakesAway)
{
    // The position given is the drop's centre, which is what the copy's CentreX and CentreY are
    // compared with below. The fractions .5 and .25 are exact in binary.
    DropNS::Entity& d = *serverDrops.CreateDrop(items.stone, 17, 0, 500.5, 300.25, 1.5, -2.0);
    serverDrops.Prepare();
    Kelvane::ByteStream create = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(d, o); });
    DropNS::ReadCreatePacket(drops, create);
    DropNS::Entity* copy = drops.FindCopy(d.entityID);
    ASSERT_NE(copy, nullptr);
    EXPECT_DOUBLE_EQ(copy->CentreX(), 500.5);
    EXPECT_DOUBLE_EQ(copy->CentreY(), 300.25);
    EXPECT_EQ(copy->spx, 1.5);
    EXPECT_EQ(copy->spy, -2.0);
    EXPECT_EQ(copy->itemStack->ItemId(), items.stone);
    EXPECT_EQ(copy->itemStack->GetStackSize(), 17);
    EXPECT_EQ(copy->serverID, d.entityID);
    // The id map pairs the server's index with the uniqueID, because an index can be used again by
    // a later drop.
    EXPECT_EQ(drops.IdMap().Get(d.entityID).uniqueID, d.uniqueID);

    // Each field gets a value unlike the one it was created with, so a field that is left out or
    // read in the wrong order shows up in the comparisons below.
    d.x = 640;
    d.y = 700;
    d.baseSpeedX = 0.25;
    d.pickupDelay = 5;
    d.pullTicks = 3;
    d.target = UNIQUE_ENTITY{4, 99};
    d.attracted = true;
    Kelvane::ByteStream state = Body([&](Kelvane::ByteStream& o) { DropNS::WriteState(d, o); });
    DropNS::ReadStatePacket(drops, state);
    EXPECT_EQ(copy->x, 640);
    EXPECT_EQ(copy->y, 700);
    EXPECT_EQ(copy->baseSpeedX, 0.25);
    EXPECT_EQ(copy->pickupDelay, 5);
    EXPECT_EQ(copy->pullTicks, 3);
    EXPECT_EQ(copy->target, (UNIQUE_ENTITY{4, 99}));
    EXPECT_TRUE(copy->attracted);

    // A second creation for the index replaces the copy rather than adding one.
    Kelvane::ByteStream again = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(d, o); });
    DropNS::ReadCreatePacket(drops, again);
    EXPECT_EQ(CopyCount(), 1);

    Kelvane::ByteStream remove = Body([&](Kelvane::ByteStream& o) { DropNS::WriteRemove(d.entityID, o); });
    DropNS::ReadRemovePacket(drops, remove);
    EXPECT_EQ(drops.FindCopy(d.entityID), nullptr);
    EXPECT_EQ(CopyCount(), 0);
    // A localEntityID of 0 marks an index without a copy. Removal must clear the map entry as well
    // as the copy, or a later packet for this index would lead to a copy that is gone.
    EXPECT_EQ(drops.IdMap().Get(d.entityID).localEntityID, 0);
}

TEST_F(DropClientTest, IdsThatNameNoCopyChangeNothing)
{
    DropNS::Entity& d = *serverDrops.CreateDrop(items.stone, 1, 0, 500, 300, 0, 0);
    Kelvane::ByteStream create = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(d, o); });
    DropNS::ReadCreatePacket(drops, create);
    const DropNS::Entity before = *drops.FindCopy(d.entityID);
    // Indices around the edges: 0, unused small ones, the largest one the map takes (1 << 20), the
    // one just past it, the largest signed value, and 0xFFFFFFFF, which becomes -1 as an int32_t.
    for (uint32_t index : {0u, 2u, 77u, 1u << 20, (1u << 20) + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Kelvane::ByteStream state;
        state.WriteVarUInt(index);
        DropNS::Entity other = before;
        other.x = 1234;
        // WriteSync puts down the state without an index. The index was written by hand before it,
        // so the body can name an entity that does not exist.
        DropNS::WriteSync(other, state);
        DropNS::ReadStatePacket(drops, state);
        Kelvane::ByteStream remove;
        remove.WriteVarUInt(index);
        DropNS::ReadRemovePacket(drops, remove);
        Kelvane::ByteStream motion;
        // A motion body is the index, two doubles and two floats. It is written in full so that
        // the unknown index alone is the reason it has no effect.
        motion.WriteVarUInt(index);
        motion.WriteDouble(1.0);
        motion.WriteDouble(1.0);
        motion.WriteFloat(0.0f);
        motion.WriteFloat(0.0f);
        DropNS::ReadMotionPacket(drops, motion);
        // A creation with an index the map cannot hold makes nothing.
        if (index == 0 || index > (1u << 20)) {
            Kelvane::ByteStream c;
            c.WriteVarUInt(index);
            // After the index come the uniqueID, four doubles for place and speed, the item id and
            // the stack. The rest of this body is well formed, so a creation that fails does so
            // because of its index.
            c.WriteVarUInt(5);
            for (int i = 0; i < 4; ++i) c.WriteDouble(1.0);
            c.WriteVarInt(items.stone);
            items.Stack(items.stone)->WriteToByteStream(c, ItemStack::CHANGED_ALL);
            DropNS::ReadCreatePacket(drops, c);
        }
    }
    EXPECT_EQ(CopyCount(), 1);
    EXPECT_EQ(drops.FindCopy(d.entityID)->x, before.x);
}

TEST_F(DropClientTest, ShortLongOrBrokenBodiesChangeNothing)
{
    DropNS::Entity& d = *serverDrops.CreateDrop(items.stone, 3, 0, 500, 300, 0, 0);
    Kelvane::ByteStream create = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(d, o); });
    DropNS::ReadCreatePacket(drops, create);
    DropNS::Entity& copy = *drops.FindCopy(d.entityID);
    const double x0 = copy.x;

    DropNS::Entity moved = d;
    moved.x = 999;
    const Kelvane::ByteStream fullState = Body([&](Kelvane::ByteStream& o) { DropNS::WriteState(moved, o); });
    std::vector<uint8_t> bytes(fullState.ReadableCount());
    // Reading moves the stream's position and fullState is const, so the bytes are taken out
    // through a copy.
    Kelvane::ByteStream copyOf = fullState;
    copyOf.GetBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    // Every cut of the state body throws and leaves the copy as it was.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Kelvane::ByteStream cut;
        // With n = 0 the stream stays empty, which stands for a packet without a body.
        if (n > 0) cut.AddBatch(bytes.data(), static_cast<unsigned>(n));
        EXPECT_THROW(DropNS::ReadStatePacket(drops, cut), std::overflow_error) << n;
        // The reader has to take in the whole body before it writes to the copy. If it stored x as
        // soon as it was read, a cut after that field would leave 999 here.
        EXPECT_EQ(copy.x, x0) << n;
    }
    // One byte too many.
    Kelvane::ByteStream longer;
    longer.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    longer.WriteBoolean(true);
    // A body that is too long throws length_error, while one that is too short throws
    // overflow_error. Neither moves the copy.
    EXPECT_THROW(DropNS::ReadStatePacket(drops, longer), std::length_error);
    EXPECT_EQ(copy.x, x0);
    // Numbers that are not finite.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        DropNS::Entity broken = d;
        broken.x = bad;
        Kelvane::ByteStream s = Body([&](Kelvane::ByteStream& o) { DropNS::WriteState(broken, o); });
        // A complete body with a NaN or infinite number is dropped without an exception, unlike a
        // body of the wrong length.
        DropNS::ReadStatePacket(drops, s);
        EXPECT_EQ(copy.x, x0);
        DropNS::Entity far = d;
        far.spx = bad;
        Kelvane::ByteStream c = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(far, o); });
        DropNS::ReadCreatePacket(drops, c);
        // The creation names an index already in use, so accepting it would replace the copy. The
        // unchanged address shows that the check comes before the replacement.
        EXPECT_EQ(drops.FindCopy(d.entityID), &copy) << "a broken creation replaces nothing";
    }
    // A creation whose stack reads as no items (found by the fuzz target) makes nothing.
    Kelvane::ByteStream empty;
    empty.WriteVarUInt(8);
    empty.WriteVarUInt(1);
    for (int i = 0; i < 4; ++i) empty.WriteDouble(1.0);
    empty.WriteVarInt(items.stone);
    // The stack's change mask announces a size and the size that follows is 0. The body is
    // complete and the reader returns without throwing.
    empty.WriteVarUInt(ItemStack::CHANGED_STACK_SIZE);
    empty.WriteVarUInt(0);
    DropNS::ReadCreatePacket(drops, empty);
    EXPECT_EQ(drops.FindCopy(8), nullptr);
    // A creation naming an item the client does not have.
    Kelvane::ByteStream unknown;
    unknown.WriteVarUInt(9);
    unknown.WriteVarUInt(1);
    for (int i = 0; i < 4; ++i) unknown.WriteDouble(1.0);
    unknown.WriteVarInt(4321);
    // An empty change mask, so no stack fields follow. It is the unknown item id that makes the
    // reader throw.
    unknown.WriteVarUInt(0);
    EXPECT_ANY_THROW(DropNS::ReadCreatePacket(drops, unknown));
    EXPECT_EQ(drops.FindCopy(9), nullptr);
    EXPECT_EQ(CopyCount(), 1);
}

TEST_F(DropClientTest, TheClientsStepFollowsTheServersMotionAndLeansTheSprite)
{
    // Starting 200 pixels up with a speed to the right and upward, the 120 ticks take in the rise,
    // the fall, the landing and the slide to a stop.
    DropNS::Entity& d = *serverDrops.CreateDrop(items.stone, 1, 0, 500, FLOOR_Y - 200, 2.5, -3.0);
    serverDrops.Prepare();
    Kelvane::ByteStream create = Body([&](Kelvane::ByteStream& o) { DropNS::WriteCreate(d, o); });
    DropNS::ReadCreatePacket(drops, create);
    DropNS::Entity& copy = *drops.FindCopy(d.entityID);
    // No state packet is sent during the loop. The positions agree only if both sides work out the
    // same motion from the speeds in the creation.
    for (int i = 0; i < 120; ++i) {
        serverDrops.UpdateAI();
        serverDrops.RebuildLocator();
        serverDrops.Update();
        // The lean follows the speed the tick starts with.
        const double speed = copy.spx;
        drops.Tick();
        ASSERT_DOUBLE_EQ(copy.x, d.x) << i;
        ASSERT_DOUBLE_EQ(copy.y, d.y) << i;
        // The sprite leans by the angle between the vertical and the direction (speed, 4). At a
        // speed of 2.5, atan2(4, 2.5) is about 1.012, so the lean is about 0.559 radians, or 32
        // degrees. A negative speed leans the other way.
        const float expected =
            speed == 0.0 ? 0.0f : static_cast<float>((speed > 0 ? 1 : -1) * (M_PI / 2 - std::atan2(4.0, std::fabs(speed))));
        EXPECT_FLOAT_EQ(copy.spriteAngle, expected) << i;
    }
    EXPECT_TRUE(copy.HasState(EntityNS::STATE_STAND));
    // One more tick starts with the drop at rest, which brings the lean back to zero.
    drops.Tick();
    EXPECT_EQ(copy.spriteAngle, 0.0f);
}

TEST_F(DropClientTest, APullTargetResolvesThroughTheClientsPlayersAndIsDroppedWhenGone)
{
    Account account;
    // The index 7 and uniqueID 42 given here are the pair that the target handle below has to
    // match.
    PlayerNS::Entity* player = clientPlayers.AddRemotePlayer(false, 7, 42, 600, FLOOR_Y - 46, account);
    ASSERT_NE(player, nullptr);
    DropNS::Entity& copy = *drops.CreateFromPacket(3, 1, items.Stack(items.stone), 500, FLOOR_Y - 8, 0, 0);
    // The target is set by hand, as a state packet would set it. The tick then has to find the
    // player through clientPlayers.
    copy.target = UNIQUE_ENTITY{7, 42};
    copy.attracted = true;
    drops.Tick();
    EXPECT_TRUE(copy.attracted);
    EXPECT_GT(copy.spx, 0.0) << "pulled toward the player on its right";
    EXPECT_EQ(copy.pullTicks, 1);
    // A handle with a stale uniqueID, or a player that left, lets go.
    copy.target = UNIQUE_ENTITY{7, 41};
    drops.Tick();
    EXPECT_FALSE(copy.attracted);
    // The handle is cleared along with the flag, so nothing is left to resolve on the next tick.
    EXPECT_EQ(copy.target, UNIQUE_ENTITY{});
}
