// The client's orbs: copies made, moved and removed by client-bound 26, 79 and 28, which ignore
// ids that name no copy and change nothing when their body is short, long or broken or carries a
// place, speed or flag no orb can have; the client's own step, which follows the server's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/entitycollider.h"
#include "game/orbs/orbfloor.h"
#include "orbs/orbclient.h"
#include "orbs/orbpackets.h"
#include "orbs/orbserver.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"

using namespace OrbTest;

namespace {

// Runs server orbs and client copies side by side, each in a world of its own, so that the two
// sides meet only through packet bodies. A test makes an orb with ServerOrb, writes it with
// OrbBody, reads the body into orbs and compares the copy with the original. Bad bodies are made
// by cutting or changing such a body, or written by hand.
class OrbClientTest : public testing::Test {
protected:
    // Lets the given writer fill a new stream and returns it unread, so the result can go straight
    // to a reader, which then uses it up.
    template <class W>
    Kelvane::ByteStream OrbBody(W write)
    {
        Kelvane::ByteStream out;
        write(out);
        return out;
    }
    int Copies()
    {
        int n = 0;
        orbs.ForEachLive([&](ExperienceNS::Entity&) { ++n; });
        return n;
    }
    // A live server orb (the flush done).
    ExperienceNS::Entity& ServerOrb(bool mana, double x, double y, double sx = 0, double sy = 0)
    {
        // CreateServerOrb takes the speeds before the place, the other way round from this helper.
        // The 5 is the amount.
        ExperienceNS::Entity* o = serverOrbs.CreateServerOrb(mana, sx, sy, 5, x, y);
        // Flushes the new orb in, so it is live before a test writes or steps it. The reference
        // returned is the server's own orb, not a copy.
        serverOrbs.Prepare();
        return *o;
    }

    // The order of these members matters: the colliders are built from the worlds, and the orbs
    // from the colliders and players, so each must come after what it uses.
    OrbWorld server, client;
    EntityNS::EntityCollider serverCollider{true, server.chunks, &server.table};
    EntityNS::EntityCollider clientCollider{false, client.chunks, &client.table};
    PlayerNS::PlayerServer serverPlayers;
    PlayerNS::PlayerClient clientPlayers;
    ExperienceNS::ExperienceServer serverOrbs{server.chunks, serverCollider, serverPlayers};
    ExperienceNS::ExperienceClient orbs{&clientCollider, clientPlayers};
};

} // namespace

TEST_F(OrbClientTest, ACreationMakesACopyThatStatesMoveAndARemovalTakesAway)
{
    ExperienceNS::Entity& o = ServerOrb(true, 500.5, 300.25, 1.5, -2.0);
    Kelvane::ByteStream create = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteCreate(o, b); });
    ExperienceNS::ReadCreatePacket(orbs, create);
    ExperienceNS::Entity* copy = orbs.FindCopy(o.entityID);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isMana);
    // The server's orb has an amount of 5, but the copy is not told it and stays at 0.
    EXPECT_EQ(copy->amount, 0);
    EXPECT_DOUBLE_EQ(copy->CentreX(), o.CentreX());
    EXPECT_DOUBLE_EQ(copy->CentreY(), o.CentreY());
    EXPECT_EQ(copy->spx, 1.5);
    EXPECT_EQ(copy->spy, -2.0);
    EXPECT_EQ(copy->uniqueID, o.uniqueID);
    EXPECT_FALSE(copy->IsServerSide());

    // Several fields change at once, and the same copy pointer is used afterwards: a state updates
    // the copy in place and does not make a new one.
    o.x += 40;
    o.spx = 3.25;
    o.pullTicks = 12;
    o.target = UNIQUE_ENTITY{3, 77};
    o.attracted = true;
    Kelvane::ByteStream state = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteState(o, b); });
    ExperienceNS::ReadStatePacket(orbs, state);
    EXPECT_EQ(copy->x, o.x);
    EXPECT_EQ(copy->spx, 3.25);
    EXPECT_EQ(copy->pullTicks, 12);
    EXPECT_EQ(copy->target, (UNIQUE_ENTITY{3, 77}));
    EXPECT_TRUE(copy->attracted);

    // A second creation for the index replaces the copy.
    Kelvane::ByteStream again = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteCreate(o, b); });
    ExperienceNS::ReadCreatePacket(orbs, again);
    // Same index, so the count stays at 1. The old copy pointer is not used past this point, and
    // the copy is looked up anew.
    EXPECT_EQ(Copies(), 1);
    Kelvane::ByteStream remove = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteRemove(o.entityID, b); });
    ExperienceNS::ReadRemovePacket(orbs, remove);
    EXPECT_EQ(Copies(), 0);
    EXPECT_EQ(orbs.FindCopy(o.entityID), nullptr);
}

TEST_F(OrbClientTest, BrokenBodiesChangeNothingAndUnknownIdsAreIgnored)
{
    ExperienceNS::Entity& o = ServerOrb(false, 500, 300);
    Kelvane::ByteStream create = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteCreate(o, b); });
    ExperienceNS::ReadCreatePacket(orbs, create);
    ExperienceNS::Entity& copy = *orbs.FindCopy(o.entityID);
    const double x0 = copy.x, y0 = copy.y;

    // Differs from the copy in x and in attracted, the state's last byte, so a reader that stored
    // fields while still reading would give itself away.
    ExperienceNS::Entity moved = o;
    moved.x += 100;
    moved.attracted = true;
    const Kelvane::ByteStream full = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteState(moved, b); });
    // Every cut of the state body ends early.
    for (unsigned n = 0; n < full.ReadableCount(); ++n) {
        Kelvane::ByteStream cut;
        cut.AddBatch(full.Data(), n);
        EXPECT_THROW(ExperienceNS::ReadStatePacket(orbs, cut), std::overflow_error) << n;
        EXPECT_EQ(copy.x, x0) << n;
    }
    Kelvane::ByteStream longer;
    longer.AddBatch(full.Data(), full.ReadableCount());
    // Four bytes too many: a body that goes on after its last field is refused as a whole, with
    // another exception than one that ends early.
    longer.WriteInt32(0);
    EXPECT_THROW(ExperienceNS::ReadStatePacket(orbs, longer), std::length_error);
    EXPECT_EQ(copy.x, x0);

    // The flag bytes take 0 or 1 only: the state's last byte, the creation's third.
    Kelvane::ByteStream badFlag;
    // Takes all but the last byte of a good body and puts 7 in its place, so the length is right
    // and only the flag can be the cause.
    badFlag.AddBatch(full.Data(), full.ReadableCount() - 1);
    badFlag.Write<uint8_t>(7);
    EXPECT_THROW(ExperienceNS::ReadStatePacket(orbs, badFlag), std::invalid_argument);
    EXPECT_FALSE(copy.attracted);
    Kelvane::ByteStream badCreate;
    // Written by hand, as the writer only puts out valid flags: two ids, the flag 2, then four
    // doubles, which give the body its full length. Index 900 has no copy, so a creation let
    // through would raise the count to 2.
    badCreate.WriteVarUInt(900);
    badCreate.WriteVarUInt(1);
    badCreate.Write<uint8_t>(2);
    for (int i = 0; i < 4; ++i) badCreate.WriteDouble(1.0);
    EXPECT_THROW(ExperienceNS::ReadCreatePacket(orbs, badCreate), std::invalid_argument);
    EXPECT_EQ(Copies(), 1);

    // Places and speeds no orb can have: read whole, then ignored.
    const double inf = std::numeric_limits<double>::infinity();
    struct Bad {
        double x, y, sx, sy;
    } bads[] = {{std::nan(""), 0, 0, 0}, {0, inf, 0, 0}, {3e9, 0, 0, 0}, {0, 0, -inf, 0}, {0, 0, 0, 1e6}};
    for (const Bad& b : bads) {
        ExperienceNS::Entity broken = o;
        broken.x = b.x;
        broken.y = b.y;
        broken.spx = b.sx;
        broken.spy = b.sy;
        Kelvane::ByteStream s = OrbBody([&](Kelvane::ByteStream& out) { ExperienceNS::WriteState(broken, out); });
        // No exception is expected here, unlike the broken bodies above: the body is well formed,
        // so it is read to its end and then dropped.
        ExperienceNS::ReadStatePacket(orbs, s);
        EXPECT_EQ(copy.x, x0);
        EXPECT_EQ(copy.y, y0);
        ExperienceNS::Entity far = broken;
        // An index with no copy, so that a creation wrongly taken would add a second one and not
        // replace the first.
        far.entityID = 4000;
        Kelvane::ByteStream c = OrbBody([&](Kelvane::ByteStream& out) { ExperienceNS::WriteCreate(far, out); });
        ExperienceNS::ReadCreatePacket(orbs, c);
        EXPECT_EQ(Copies(), 1);
    }
    // Ids that name no copy, or that no map can hold.
    for (uint32_t id : {0u, 5000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        ExperienceNS::Entity other = o;
        // The cast turns 0xFFFFFFFF into -1, so negative indices are put through the readers too.
        other.entityID = static_cast<int32_t>(id);
        Kelvane::ByteStream s = OrbBody([&](Kelvane::ByteStream& out) { ExperienceNS::WriteState(other, out); });
        ExperienceNS::ReadStatePacket(orbs, s);
        Kelvane::ByteStream r;
        r.WriteVarUInt(id);
        ExperienceNS::ReadRemovePacket(orbs, r);
        Kelvane::ByteStream c = OrbBody([&](Kelvane::ByteStream& out) { ExperienceNS::WriteCreate(other, out); });
        ExperienceNS::ReadCreatePacket(orbs, c);
    }
    EXPECT_EQ(copy.x, x0);
    EXPECT_NE(orbs.FindCopy(o.entityID), nullptr);
    // A flood of creations for new indices stops at the cap; the copies standing stay.
    for (int32_t i = 0; i < ExperienceNS::ExperienceClient::MAX_COPIES + 50; ++i) orbs.CreateFromPacket(10 + i, 1, false, 5, 5, 0, 0);
    // The loop asks for 50 more than the cap allows, and the copies already standing count towards
    // it.
    EXPECT_EQ(Copies(), ExperienceNS::ExperienceClient::MAX_COPIES);
    EXPECT_NE(orbs.FindCopy(o.entityID), nullptr);
    // A creation replacing a copy already standing is still taken at the cap.
    EXPECT_NE(orbs.CreateFromPacket(o.entityID, 2, false, 5, 5, 0, 0), nullptr);
    // Makes room again below the cap. The copy was replaced in between, so the old reference is
    // not used any more; the orb is created anew and looked up again.
    for (int32_t i = 0; i < ExperienceNS::ExperienceClient::MAX_COPIES + 50; ++i) orbs.RemoveFromPacket(10 + i);
    Kelvane::ByteStream recreate = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteCreate(o, b); });
    ExperienceNS::ReadCreatePacket(orbs, recreate);
    ExperienceNS::Entity& copyAgain = *orbs.FindCopy(o.entityID);
    // A pull count beyond the cap is held at the cap.
    ExperienceNS::Entity pulled = o;
    // 1 << 30 is still a positive 32-bit number, so it tests the upper cap and not a sign. The
    // state is taken with the count cut down, not refused as a bad place would be.
    pulled.pullTicks = 1 << 30;
    Kelvane::ByteStream s = OrbBody([&](Kelvane::ByteStream& out) { ExperienceNS::WriteState(pulled, out); });
    ExperienceNS::ReadStatePacket(orbs, s);
    EXPECT_EQ(copyAgain.pullTicks, ExperienceNS::Experience::MAX_PULL_TICKS);
}

// After the one creation no packet is sent: the copy has to reach the same places by its own steps
// alone.
TEST_F(OrbClientTest, TheCopyFallsAsTheServerOrbDoes)
{
    ExperienceNS::Entity& o = ServerOrb(false, 300, ORB_FLOOR_Y - 300, 2.0, -1.0);
    Kelvane::ByteStream create = OrbBody([&](Kelvane::ByteStream& b) { ExperienceNS::WriteCreate(o, b); });
    ExperienceNS::ReadCreatePacket(orbs, create);
    ExperienceNS::Entity& copy = *orbs.FindCopy(o.entityID);
    for (int i = 0; i < 120; ++i) {
        // The server needs three calls for one step, in this order; a single Tick is the client's
        // counterpart. Both must run once a round, or the two would be a step apart.
        serverOrbs.UpdateAI();
        serverOrbs.RebuildLocator();
        serverOrbs.Update();
        orbs.Tick();
        // A tiny margin, since the creation carries the centre and the copy's corner is worked out
        // from it, which may round.
        EXPECT_NEAR(copy.x, o.x, 1e-9) << i;
        EXPECT_NEAR(copy.y, o.y, 1e-9) << i;
    }
    EXPECT_TRUE(copy.HasState(EntityNS::STATE_STAND));
    // y is the top of the box and the orb is 16 high, so it rests with its lower edge on the
    // floor.
    EXPECT_DOUBLE_EQ(copy.y, ORB_FLOOR_Y - 16);
}

TEST_F(OrbClientTest, AnOrbMovingSidewaysSparklesEverySixteenTicksInItsKindsTint)
{
    EffectRegistry registry;
    EffectType point;
    point.gfxWidth = 2;
    point.gfxHeight = 2;
    point.frameStyles = 1;
    // Longer than the 64 ticks of a case, so no effect ends while it runs and the number of live
    // ones only grows, which the counting below relies on.
    point.disappearTime = 1000;
    // The table is global and shared with other tests in the process, so it is saved here and put
    // back at the end.
    const WellKnownEffects saved = g_effects;
    g_effects.expParticular = registry.AddType(point);
    EffectNS::Effect effects(nullptr, &registry);
    effects.SetView(EffectNS::View{0, 0, 4000, 4000});
    orbs.SetEffects(&effects);
    // 64 ticks with one sparkle every 16 make 4, in either direction of travel. The last case has
    // upward speed only and must make none, so its tint of 0 is never compared.
    struct Case {
        bool mana;
        double speedX;
        int sparkles;
        uint32_t tint;
    } cases[] = {
        {false, 1.5, 4, ExperienceNS::ExperienceClient::SPARKLE_TINT},
        {true, -2.0, 4, ExperienceNS::ExperienceClient::MANA_SPARKLE_TINT},
        {false, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        orbs.Clear();
        effects.Clear();
        // High in the air, far from the floor: nothing stops the sideways motion.
        ExperienceNS::Entity* o = orbs.CreateFromPacket(9, 1, c.mana, 1000, 200, c.speedX, -3.0);
        ASSERT_NE(o, nullptr);
        int made = 0;
        for (int tick = 0; tick < 64; ++tick) {
            // Taken before the tick, as the sparkle is placed on the box where the orb stood
            // before this step moved it.
            const double left = o->x, top = o->y;
            orbs.Tick();
            // Flushes the effects made by this tick, so that the loop below can see them.
            effects.Prepare();
            int now = 0;
            effects.ForEachLive([&](EffectNS::Entity& e) {
                ++now;
                // Effects counted in earlier ticks come first and are skipped: they were checked
                // against the box of their own tick, and the orb has moved on since.
                if (now <= made) return;
                // On the orb's box as it stood, in the kind's tint.
                EXPECT_GE(e.x + e.width / 2, left - 1);
                EXPECT_LT(e.x + e.width / 2, left + 16 + 1);
                EXPECT_GE(e.y + e.height / 2, top - 1);
                EXPECT_LT(e.y + e.height / 2, top + 16 + 1);
                EXPECT_EQ(e.color.ToPacked(), c.tint);
            });
            made = now;
        }
        EXPECT_EQ(made, c.sparkles) << c.mana << " " << c.speedX;
    }
    // effects is a local of this test and dies before the fixture's orbs do, so the pointer has to
    // be taken back first.
    orbs.SetEffects(nullptr);
    g_effects = saved;
}
