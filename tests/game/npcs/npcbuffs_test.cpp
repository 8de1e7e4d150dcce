// NPCs' buffs: the server's rules (healing, strikes, defence and attack, levitation, fire and what
// spares it), liquids that give and take buffs, cooked drops of a burning NPC, the client's
// count-down, invisibility and particles, the sync of lists (37) and changes (46, 47) with ids the
// client does not know dropped, and saves that keep the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "buffs/buffpackets.h"
#include "buffs/buffregistry.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "npcs/npcclient.h"
#include "npcs/npcpackets.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"
#include "npcs/npcserver.h"
#include "npcs/npcsync.h"
#include "npcs/npcsyncserver.h"
#include "support/kvtestutil.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using NpcNS::Entity;

namespace {

// Stands in for the world an NpcServer writes to. It keeps only the item ids, in the order
// CreateDrop is called, so a test can compare both which items fell and in what sequence; counts
// and positions are ignored, and sounds and effects are discarded.
struct BuffDropOutlet : NpcNS::ServerOutlet {
    std::vector<int32_t> items;
    void CreateDrop(int32_t itemId, int32_t, double, double, double, double) override { items.push_back(itemId); }
    void PlaySound(int32_t, double, double, bool) override {}
    void Effect(int32_t, int32_t, int32_t, double, double, int32_t, double, double) override {}
};

// Collects what the NPC sync sends one session, as (id, body).
struct BuffSyncHost : NpcNS::SyncHost {
    // Owns a copy of the finished body, so it stays valid after the host's one stream is reset for
    // the next packet.
    struct Sent {
        int32_t id;
        Kelvane::ByteStream body;
    };
    NpcNS::SyncSession session;
    // Lives in the host rather than in the session copy, so what the client has already been told
    // about survives from one sync pass to the next. That memory separates a new NPC, sent whole,
    // from a known one, sent as changes.
    EntityNS::KnownEntityTable known;
    std::vector<Sent> sent;
    Kelvane::ByteStream stream;
    int32_t pending = 0;
    // Offers exactly one session. The copy handed out points at this host's own table, so the host
    // must outlive the pass.
    void CollectNpcSessions(std::vector<NpcNS::SyncSession>& out) override
    {
        out.clear();
        NpcNS::SyncSession s = session;
        s.known = &known;
        out.push_back(s);
    }
    // All packets share one stream, so only one can be open at a time. The id is parked in pending
    // until EndPacket pairs it with the body.
    Kelvane::ByteStream& BeginPacket(const NpcNS::SyncSession&, int32_t id) override
    {
        stream = Kelvane::ByteStream();
        pending = id;
        return stream;
    }
    void EndPacket(const NpcNS::SyncSession&) override { sent.push_back(Sent{pending, stream}); }
    // Counts packets sent since the list was last cleared; each comparison adds 0 or 1.
    int Count(int32_t id) const
    {
        int n = 0;
        for (const Sent& s : sent) n += s.id == id;
        return n;
    }
};

// Loads a tiny mod with every well-known buff and two NPC types, then builds a server whose drops
// land in the outlet. "ram" has cooked lists, defence 4 and attack 12; "bare" has none of these,
// which makes it the case for missing lists and for clamping at 0. Counts and possibilities are
// all 1, so the expected drops need no luck.
class NpcBuffsTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        std::string buffs = "[{";
        // Builds one JSON object with an empty record for each name. The text starts as two
        // characters, so the size test leaves out the comma before the first name only, giving
        // [{"a": {}, "b": {}}].
        for (const char* name : WellKnownBuffNameList())
            buffs += std::string(buffs.size() > 2 ? ", " : "") + "\"" + name + "\": {}";
        buffs += "}]";
        WriteBaseMod({{"data/buffs.json", buffs},
                      {"data/items.json", R"([{"mutton": {}}, {"cooked_mutton": {}}, {"horn": {}}, {"charred_horn": {}}])"},
                      {"data/npcs.json", R"([{
            "ram": {"width": 20, "height": 30, "health": 100, "defense": 4, "attack": 12,
                    "drops": [{"item": "mutton", "min": 1, "max": 1}],
                    "burnDrops": [{"item": "cooked_mutton", "min": 1, "max": 1}],
                    "loots": [{"item": "horn", "count": [1], "possibility": 1}],
                    "burnLoots": [{"item": "charred_horn", "count": [1], "possibility": 1}]},
            "bare": {"width": 16, "height": 16, "health": 10, "drops": [{"item": "mutton", "min": 1, "max": 1}],
                     "loots": [{"item": "horn", "count": [1], "possibility": 1}]}}])"}});
        wellKnown = {WellKnownBuffNames};
        Load();
        // A fatal failure here makes gtest skip the test body, so no test runs with ids that were
        // never looked up. TearDown still runs, and resetting an empty server pointer does
        // nothing.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ram = RootRegistry(ModKind::NPC).GetID("ram");
        bare = RootRegistry(ModKind::NPC).GetID("bare");
        mutton = RootRegistry(ModKind::ITEM).GetID("mutton");
        cooked = RootRegistry(ModKind::ITEM).GetID("cooked_mutton");
        horn = RootRegistry(ModKind::ITEM).GetID("horn");
        charredHorn = RootRegistry(ModKind::ITEM).GetID("charred_horn");
        server = std::make_unique<NpcNS::NpcServer>(nullptr, nullptr, nullptr, 0, 0);
        server->SetOutlet(&outlet);
    }
    void TearDown() override
    {
        // The server goes first, while the outlet it points to and the loaded registries are still
        // there.
        server.reset();
        ModFixture::TearDown();
    }
    // Looks the id up in the loaded registry on each call, so it is usable only after Load, which
    // is why the tables below are built inside the test bodies.
    static int32_t Buff(const char* name) { return RootRegistry(ModKind::BUFF).GetID(name); }

    int32_t ram = 0, bare = 0, mutton = 0, cooked = 0, horn = 0, charredHorn = 0;
    BuffDropOutlet outlet;
    std::unique_ptr<NpcNS::NpcServer> server;
};

} // namespace

// Each row gives a fresh NPC its buffs, runs one SideUpdate at a chosen tick and checks health,
// defence and attack together, so a buff that touches the wrong value fails too.
TEST_F(NpcBuffsTest, TheServersRulesActOnTheirTicks)
{
    struct Row {
        std::vector<const char*> buffs;
        int32_t time;
        int32_t health;  // from 50 of 100
        int32_t defense; // the type's 4
        int32_t attack;  // the type's 12
    };
    // Healing and harm are paired with a tick where they are due and one where they are not:
    // happiness acts at 64 but not at 65. Different buffs add up, as sadness and resistance give 4
    // - 2 + 4 = 6, and at tick 64 happiness and regeneration each heal 1, giving 52. The same buff
    // twice does not: two "weak" still take 8 from 12, leaving 4.
    const Row rows[] = {
        {{"happiness"}, 64, 51, 4, 12},       {{"happiness"}, 65, 50, 4, 12},
        {{"health_boost"}, 4, 51, 4, 12},     {{"health_boost"}, 6, 50, 4, 12},
        {{"regeneration"}, 8, 51, 4, 12},     {{"regeneration"}, 12, 50, 4, 12},
        {{"poison"}, 16, 49, 4, 12},          {{"poison"}, 8, 50, 4, 12},
        {{"hurt"}, 32, 49, 4, 12},            {{"wither"}, 16, 49, 4, 12},
        {{"wither"}, 17, 50, 4, 12},          {{"resistance"}, 3, 50, 8, 12},
        {{"sadness"}, 3, 50, 2, 12},          {{"sadness", "resistance"}, 3, 50, 6, 12},
        {{"strength"}, 3, 50, 4, 22},         {{"weak"}, 3, 50, 4, 4},
        {{"weak", "weak"}, 3, 50, 4, 4},      {{"fire"}, 32, 49, 4, 12},
        {{"fire"}, 16, 50, 4, 12},            {{"fire", "fire_defense"}, 32, 50, 4, 12},
        {{"happiness", "regeneration"}, 64, 52, 4, 12},
        {{"vision"}, 64, 50, 4, 12},
    };
    for (const Row& r : rows) {
        Entity& npc = server->Create(ram, 100, 100, 0, 0);
        npc.health = 50;
        npc.time = r.time;
        for (const char* b : r.buffs) npc.buffs.AddBuff(true, Buff(b), 100, false);
        server->SideUpdate(npc);
        std::string what = std::to_string(r.time);
        for (const char* b : r.buffs) what += std::string(" ") + b;
        EXPECT_EQ(npc.health, r.health) << what;
        EXPECT_EQ(npc.defense.defense, r.defense) << what;
        EXPECT_EQ(npc.baseAttack.attack, r.attack) << what;
        // One SideUpdate costs exactly one tick of buff time, whether or not the rule was due on
        // that tick.
        EXPECT_EQ(npc.buffs.TimeOf(Buff(r.buffs[0])), 99) << "counted down, " << what;
        server->Remove(npc);
        server->Prepare();
    }
    // Healing stops at the maximum; defence and attack never go below 0.
    Entity& full = server->Create(ram, 100, 100, 0, 0);
    // Tick 64 is one on which regeneration heals, so health staying at 100 shows the cap and not a
    // tick without healing.
    full.time = 64;
    full.buffs.AddBuff(true, Buff("regeneration"), 100, false);
    full.buffs.AddBuff(true, Buff("sadness"), 100, false);
    server->SideUpdate(full);
    EXPECT_EQ(full.health, 100);
    EXPECT_EQ(full.defense.defense, 2);
    // This type has no attack of its own, so taking 8 from 0 would give -8 without the clamp.
    Entity& weakling = server->Create(bare, 100, 100, 0, 0);
    weakling.buffs.AddBuff(true, Buff("weak"), 100, false);
    server->SideUpdate(weakling);
    EXPECT_EQ(weakling.baseAttack.attack, 0);
}

TEST_F(NpcBuffsTest, FireSparesTheLavaProofAndWaitsLongerForFlameDefence)
{
    struct Row {
        int32_t flameDefense;
        int32_t time;
        bool antiLava;
        bool burns;
    };
    // The NPC's flame defence comes from its defence record, which the update rebuilds from the
    // type: only 0 here, so the period is 32 ticks.
    for (const Row& r : {Row{0, 64, false, true}, Row{0, 48, false, false}, Row{0, 64, true, false}, Row{0, 0, false, true}}) {
        Entity& npc = server->Create(ram, 100, 100, 0, 0);
        npc.time = r.time;
        npc.isAntiLava = r.antiLava;
        npc.buffs.AddBuff(true, Buff("fire"), 100, false);
        server->SideUpdate(npc);
        EXPECT_EQ(npc.health < 100, r.burns) << r.time << " " << r.antiLava;
    }
}

// Negative speed is upwards. In the air an update changes the speed by -0.8125 but never past -1:
// 2.0 becomes 1.1875, 0 becomes -0.8125, and -1.0 and -3.0 both end at -1. A standing NPC gets -1
// at once, whatever its speed was. The steps are exact binary fractions, so the comparison can be
// strict.
TEST_F(NpcBuffsTest, LevitationLiftsAtAGentlePace)
{
    struct Row {
        bool stand;
        double speedY, want;
    };
    for (const Row& r : {Row{true, 3.0, -1.0}, Row{false, 0.0, -0.8125}, Row{false, -3.0, -1.0}, Row{false, -1.0, -1.0},
                         Row{false, 2.0, 1.1875}}) {
        Entity& npc = server->Create(ram, 100, 100, 0, 0);
        npc.SetState(EntityNS::STATE_STAND, r.stand);
        npc.spy = r.speedY;
        npc.time = 1;
        npc.buffs.AddBuff(true, Buff("levitation"), 100, false);
        server->SideUpdate(npc);
        EXPECT_DOUBLE_EQ(npc.spy, r.want) << r.stand << " " << r.speedY;
    }
}

TEST_F(NpcBuffsTest, LiquidsGiveAndTakeBuffsRecordedForTheSync)
{
    LiquidRegistry liquids;
    LiquidData hot;
    // Touching liquid 1 gives 300 ticks of fire and takes poison away. Tick 3 below is one on
    // which neither buff does harm.
    hot.buffs.push_back(LiquidBuff{Buff("fire"), 300});
    hot.noBuffs.push_back(Buff("poison"));
    liquids.SetRecord(1, hot);
    NpcNS::SpawnWorld world;
    world.liquids = &liquids;
    world.lava = 1;
    server->SetSpawnWorld(world);
    Entity& npc = server->Create(ram, 100, 100, 0, 0);
    npc.buffs.AddBuff(true, Buff("poison"), 50, false);
    // Adding the poison by hand queued a change as well; clearing it leaves only what the liquid
    // does for the final check.
    npc.buffs.ClearChanges();
    npc.touchLiquidID = 1;
    npc.time = 3;
    server->SideUpdate(npc);
    EXPECT_TRUE(npc.buffs.HasBuff(Buff("fire")));
    // The fire is added and then counted down within the same update, so 299 ticks are left.
    EXPECT_EQ(npc.buffs.TimeOf(Buff("fire")), 299);
    EXPECT_FALSE(npc.buffs.HasAnyBuff() && npc.buffs.TimeOf(Buff("poison")) > 0);
    // The queued change still says 300, because it is recorded when the buff is added, before the
    // count-down. Order matters in this comparison: the liquid's gifts are queued before its
    // removals.
    EXPECT_EQ(npc.buffs.Changes(), (std::vector<BuffChange>{BuffChange{Buff("fire"), 300, false, false},
                                                            BuffChange{Buff("poison"), 0, true, false}}));
}

// A burning NPC's drops and loot both come from its cooked lists.
TEST_F(NpcBuffsTest, ABurningNpcDropsItsCookedLists)
{
    struct Row {
        bool fire, antiLava;
        std::vector<int32_t> want;
    };
    // Drops come before loot in each list. A lava-proof NPC with the fire buff does not count as
    // burning, so it keeps the plain lists.
    const Row rows[] = {
        {false, false, {mutton, horn}},
        {true, false, {cooked, charredHorn}},
        {true, true, {mutton, horn}},
    };
    for (const Row& r : rows) {
        outlet.items.clear();
        Entity& npc = server->Create(ram, 100, 100, 0, 0);
        npc.isAntiLava = r.antiLava;
        if (r.fire) npc.buffs.AddBuff(true, Buff("fire"), 100, false);
        // Kill is called without a SideUpdate, so the buff list is brought up to date by hand
        // first.
        npc.buffs.Update(true);
        server->Kill(npc, 0.0, 0.0, 0, true);
        EXPECT_EQ(outlet.items, r.want) << r.fire << " " << r.antiLava;
    }
    // A type without cooked lists drops nothing while burning.
    outlet.items.clear();
    // The plain mutton and horn are no fallback: fire selects the cooked lists even when they are
    // empty.
    Entity& plain = server->Create(bare, 100, 100, 0, 0);
    plain.buffs.AddBuff(true, Buff("fire"), 100, false);
    plain.buffs.Update(true);
    server->Kill(plain, 0.0, 0.0, 0, true);
    EXPECT_TRUE(outlet.items.empty());
}

TEST_F(NpcBuffsTest, TheClientCountsDownShowsAndHidesWithoutQueuing)
{
    EffectRegistry effects;
    EffectType dot;
    dot.width = dot.height = 2;
    dot.gfxWidth = dot.gfxHeight = 2;
    dot.frameStyles = 1;
    dot.disappearTime = 10;
    const int32_t dotId = effects.AddType(dot);
    // Every kind of particle is mapped to the same small type, so the rows can check how many
    // appear without depending on which effect a buff picks.
    g_effects.heal = g_effects.chip = g_effects.smoke = g_effects.poison = dotId;
    g_effects.flameStar = g_effects.fireFlame = dotId;
    EffectNS::Effect particles(nullptr, &effects);
    particles.SetView(EffectNS::View{0, 0, 1000, 1000});
    std::vector<int32_t> lights;
    NpcNS::BuffVisuals visuals;
    visuals.effects = &particles;
    // Keeps four numbers per light in one flat list: tile x, tile y, duration and the first colour
    // byte.
    visuals.delayedLight = [&](int32_t x, int32_t y, int32_t duration, uint8_t c0, uint8_t, uint8_t, uint8_t) {
        lights.insert(lights.end(), {x, y, duration, c0});
    };
    NpcNS::NpcClient client(nullptr);
    client.SetBuffVisuals(visuals);

    struct Row {
        const char* buff;
        int32_t time;
        unsigned particles;
        bool invisible;
    };
    // Particles come on certain ticks, while invisibility holds on every tick: at 33 no particle
    // appears but the NPC is still hidden. Luck is tried at tick 0, when periodic rules such as
    // fire's are due, so its zero means it has no particles.
    const Row rows[] = {
        {"regeneration", 8, 1, false}, {"regeneration", 9, 0, false}, {"fire", 8, 2, false},
        {"fire", 0, 2, false},         {"invisibility", 32, 1, true}, {"invisibility", 33, 0, true},
        {"glowing", 16, 1, false},     {"poison", 16, 1, false},      {"luck", 0, 0, false},
    };
    int32_t serverID = 1;
    for (const Row& r : rows) {
        Entity* npc = client.CreateFromPacket(serverID++, 1, ram, 100, 100, 0, 0);
        ASSERT_NE(npc, nullptr);
        npc->time = r.time;
        npc->buffs.AddBuff(false, Buff(r.buff), 5, false);
        // Earlier rows' particles are still in the pool, so only the growth across this one update
        // is compared.
        const unsigned before = particles.Count();
        client.SideUpdate(*npc);
        EXPECT_EQ(particles.Count() - before, r.particles) << r.buff << " at " << r.time;
        EXPECT_EQ(npc->isInvisible != 0, r.invisible) << r.buff;
        EXPECT_EQ(npc->buffs.TimeOf(Buff(r.buff)), 4) << r.buff;
        EXPECT_TRUE(npc->buffs.Changes().empty()) << "a client queues nothing";
    }
    // The glow lights the centre's tile for 32 ticks: box 20 x 30 at (90, 85) centres on (100, 100).
    EXPECT_EQ(lights, (std::vector<int32_t>{6, 6, 32, 28}));

    // Invisibility ends with its buff.
    Entity* hidden = client.CreateFromPacket(serverID++, 1, ram, 100, 100, 0, 0);
    hidden->buffs.AddBuff(false, Buff("invisibility"), 1, false);
    // Uses up the single tick the buff had, so the SideUpdate that follows finds no invisibility
    // buff.
    hidden->buffs.Update(false);
    client.SideUpdate(*hidden);
    EXPECT_FALSE(hidden->isInvisible) << "the buff ran out before the rules";
    // The table is global and now holds ids from this test's local registry, so it must be put
    // back for the tests that follow.
    g_effects = WellKnownEffects();
}

TEST_F(NpcBuffsTest, ListsAndChangesReachTheClientAndUnknownIdsAreDropped)
{
    WorldNS::ChunkManager chunks;
    chunks.AddChunk(0, 0);
    NpcNS::Npc npcs(true, nullptr);
    NpcNS::NpcSync sync(npcs, chunks);
    BuffSyncHost host;
    host.session.view = WorldNS::ViewRect{0, 0, 64, 64};
    // One server tick in the order the sync relies on: new NPCs go live, buffs count down, the
    // locator is rebuilt so the session's view can find them, packets are written, and only then
    // are the queued changes cleared. Clearing them earlier would lose the changes before they
    // were sent.
    auto tick = [&] {
        npcs.Prepare();
        npcs.ForEachLive([](Entity& npc) {
            ++npc.time;
            npc.buffs.Update(true);
        });
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, npcs);
        sync.SyncToSessions(host);
        NpcNS::EndSyncTick(npcs);
    };
    NpcNS::NpcClient client(nullptr);
    // Plays the collected packets into the client, reading from a copy because reading advances
    // the stream. Emptying the list afterwards makes the next Count cover only the next tick.
    auto deliver = [&] {
        for (BuffSyncHost::Sent& s : host.sent) {
            Kelvane::ByteStream body = s.body;
            NpcNS::ReadPacket(s.id, client, body);
        }
        host.sent.clear();
    };
    Entity& npc = npcs.Create(ram, 100, 320, 0, 0);
    npc.buffs.AddBuff(true, Buff("fire"), 100, false);
    npc.buffs.AddBuff(true, Buff("speed"), 3, false);
    tick();
    EXPECT_EQ(host.Count(NpcNS::PACKET_ADD_BUFF), 0) << "a new NPC's list comes whole with 37";
    deliver();
    Entity* copy = client.FindCopy(npc.entityID);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->buffs.Entries().size(), 2u);
    EXPECT_TRUE(copy->buffs.HasBuff(Buff("fire"))) << "the copy's bits are ready at once";
    // The tick counts down before it syncs, so the list goes out with 99 of the 100 ticks left.
    EXPECT_EQ(copy->buffs.TimeOf(Buff("fire")), 99);

    npc.buffs.AddBuff(true, Buff("poison"), 40, true);
    npc.buffs.RemoveBuff(true, Buff("fire"));
    tick();
    EXPECT_EQ(host.Count(NpcNS::PACKET_ADD_BUFF), 1);
    EXPECT_EQ(host.Count(NpcNS::PACKET_REMOVE_BUFF), 1);
    deliver();
    EXPECT_FALSE(copy->buffs.HasBuff(Buff("fire")));
    // A change carries the time it was queued with, so the copy gets 40 although the server's own
    // buff has already dropped to 39. The client is never updated here, so its copy does not count
    // down either.
    EXPECT_EQ(copy->buffs.TimeOf(Buff("poison")), 40);
    EXPECT_TRUE(npc.buffs.Changes().empty()) << "the pass empties the queue";

    npc.buffs.RemoveBuff(true, BuffList::REMOVE_ALL);
    tick();
    deliver();
    EXPECT_FALSE(copy->buffs.HasAnyBuff());

    // Forged changes: ids this client does not hold are logged and dropped.
    struct Row {
        int32_t packet;
        uint32_t buff;
        uint32_t ticks;
    };
    // Besides an unknown id, the rows try id 0, a real buff with no time, and values that turn
    // negative as signed 32-bit numbers: 0xFFFFFFFF is -1 and 0xFFFFFFFD is -3. All must be
    // refused for adding and removing alike.
    const Row rows[] = {{NpcNS::PACKET_ADD_BUFF, 9999, 10}, {NpcNS::PACKET_ADD_BUFF, 0, 10},
                        {NpcNS::PACKET_ADD_BUFF, static_cast<uint32_t>(Buff("fire")), 0},
                        {NpcNS::PACKET_ADD_BUFF, 0xFFFFFFFFu, 10}, {NpcNS::PACKET_REMOVE_BUFF, 9999, 0},
                        {NpcNS::PACKET_REMOVE_BUFF, 0xFFFFFFFDu, 0}};
    // One known buff is put on the copy first, so a forged add would raise the count above 1 and a
    // forged removal would bring it to 0.
    copy->buffs.AddBuff(false, Buff("speed"), 50, false);
    copy->buffs.Update(false);
    for (const Row& r : rows) {
        Kelvane::ByteStream body;
        // Both packets begin with the NPC's id and the buff's id; only the add goes on with the
        // time and a flag.
        body.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
        body.WriteVarUInt(r.buff);
        if (r.packet == NpcNS::PACKET_ADD_BUFF) {
            body.WriteVarUInt(r.ticks);
            body.WriteBoolean(false);
        }
        // Starts as true, so the check can pass only if ReadPacket really ran and returned false.
        bool applied = true;
        KvTest::Logged([&] { applied = NpcNS::ReadPacket(r.packet, client, body); });
        EXPECT_FALSE(applied) << r.packet << " " << r.buff;
        EXPECT_EQ(copy->buffs.Entries().size(), 1u) << r.packet << " " << r.buff;
    }
    // A list in 37 naming an unknown buff keeps the others.
    Kelvane::ByteStream create;
    create.WriteVarUInt(500);
    create.WriteVarUInt(1);
    create.WriteVarUInt(static_cast<uint32_t>(ram));
    // Writes 100, 100, 0, 0, the position followed by the speed.
    for (int i = 0; i < 4; ++i) create.WriteDouble(i < 2 ? 100.0 : 0.0);
    create.WriteVarUInt(2);
    // Two pairs of id and time. The unknown one comes first, so the reader must still consume its
    // time to find the speed buff behind it.
    for (const uint32_t v : {9999u, 10u, static_cast<uint32_t>(Buff("speed")), 10u}) create.WriteVarUInt(v);
    KvTest::Logged([&] { EXPECT_TRUE(NpcNS::ReadPacket(NpcNS::PACKET_CREATE, client, create)); });
    ASSERT_NE(client.FindCopy(500), nullptr);
    EXPECT_EQ(client.FindCopy(500)->buffs.Entries().size(), 1u);
}

// Takes an NPC through the whole chain of Capture, JSON, read and Restore. No update runs in
// between, so the times must come back exactly as they were given.
TEST_F(NpcBuffsTest, ASavedNpcKeepsItsBuffs)
{
    Entity& npc = server->Create(ram, 100, 100, 0, 0);
    npc.buffs.AddBuff(true, Buff("regeneration"), 300, false);
    npc.buffs.AddBuff(true, Buff("fire"), 20, false);
    const NpcNS::SaverEntity record = NpcNS::Capture(npc, nullptr);
    const Kelvane::Json saved = NpcNS::WriteSaverJson(record, RootRegistry(ModKind::NPC));
    NpcNS::SaverEntity read;
    std::string why;
    ASSERT_EQ(NpcNS::ReadSaverJson(saved, RootRegistry(ModKind::NPC), read, why), NpcNS::ReadResult::OK) << why;
    Entity& back = NpcNS::Restore(read, *server);
    EXPECT_EQ(back.buffs.TimeOf(Buff("regeneration")), 300);
    EXPECT_EQ(back.buffs.TimeOf(Buff("fire")), 20);
    EXPECT_EQ(back.buffs.Changes().size(), 2u) << "loaded buffs are told to the clients";

    // A broken entry keeps the NPC and what came before it.
    NpcNS::SaverEntity broken = read;
    // The record holds its buffs as JSON, so the entry without a time is met only in Restore.
    // Speed, read before it, stays; poison is not added.
    broken.buffs = Kelvane::Json::Parse(R"([{"id": "speed", "time": 5}, {"id": "poison"}])");
    // A pointer, because the lambda has to hand the restored NPC out and a reference cannot be set
    // later.
    Entity* partly = nullptr;
    KvTest::Logged([&] { partly = &NpcNS::Restore(broken, *server); });
    EXPECT_EQ(partly->buffs.TimeOf(Buff("speed")), 5);
    EXPECT_EQ(partly->buffs.Count(), 1);
}
