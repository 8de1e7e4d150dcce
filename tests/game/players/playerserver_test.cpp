/*
 * Exercises the server's rules for players: damage, death and respawn, bed homes, liquids, falls,
 * experience, teleports, items, and the sounds and effects they queue. Fake links stand in for the
 * drops, sessions and NPCs and record what the server asks of them. The generator is seeded in
 * SetUp, and Draws repeats its steps on a copy, so a test can predict a random result and also how
 * many numbers were taken. Global registries are swapped in for a test and put back afterwards.
 * Most tests either call a rule directly or advance one player with TickPlayer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "content/languagestore.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/cellref.h"
#include "items/itemregistry.h"
#include "players/playerproperties.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "playeritemsfixture.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

using namespace PlayerNS;

namespace {

// Used as the angle that pushes to the left; 0 pushes to the right.
constexpr double PI = 3.14159265358979323846;

// What the player server asked of the drops and the sessions.
struct FakeLinks : WorldLinks, SessionLinks {
    struct Drop {
        int32_t itemId, count;
        double x, y, speedX, speedY;
        int32_t delay;
    };
    std::vector<Drop> drops;
    std::vector<int32_t> pickUps; // the players that looked for drops, by id
    std::vector<std::string> broadcasts;
    std::vector<int32_t> teleported;

    void PickUpTouchingDrops(Entity& player) override { pickUps.push_back(player.entityID); }
    void CreateDrop(const ItemStackPtr& stack, double x, double y, double sx, double sy, int32_t delay) override
    {
        // Copies the id and the count at the moment of the call, so later changes to the stack do
        // not alter the record.
        drops.push_back({stack.Get().ItemId(), stack.Get().GetStackSize(), x, y, sx, sy, delay});
    }
    void BroadcastChat(const std::string& line) override { broadcasts.push_back(line); }
    void PlayerTeleported(Entity& player) override { teleported.push_back(player.entityID); }
    void TellPlayer(Entity& player, const std::string& line) override { told.push_back({player.entityID, line}); }
    std::vector<std::pair<int32_t, std::string>> told;

    // Adds up one item over the recorded drops, so a test can check that nothing is lost or
    // doubled however many drops it was split into.
    int64_t DroppedItems(int32_t id) const
    {
        int64_t n = 0;
        for (const Drop& d : drops)
            if (d.itemId == id) n += d.count;
        return n;
    }
};

// The game's generator, stepped on a copy: the draws a rule is expected to take.
struct Draws {
    // Taken when the object is created, so create it directly before the call under test; a draw
    // made in between would put the prediction out of step.
    uint32_t state = GameRandomState();
    uint32_t Next()
    {
        // The multiplication wraps at 32 bits, as unsigned arithmetic does. Only the upper 16 bits
        // are handed out, so a draw lies between 0 and 65535.
        state = state * 1194211693u + 12345u;
        return state >> 16;
    }
};

// Gives each message key a short text of its own, so the finished line shows which key was chosen
// and where the names went. The store is a singleton, so its earlier files are cleared first.
void LoadDeathTexts()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [
        ["LANG_DEATH_UNKNOWN", "%s u1"], ["LANG_DEATH_UNKNOWN2", "%s u2"], ["LANG_DEATH_UNKNOWN3", "%s u3"],
        ["LANG_DEATH_UNKNOWN4", "%s u4"], ["LANG_DEATH_FALL", "%s f1"], ["LANG_DEATH_FALL2", "%s f2"],
        ["LANG_DEATH_FALL3", "%s f3"], ["LANG_DEATH_FALL4", "%s f4"], ["LANG_DEATH_LAVA", "%s l1"],
        ["LANG_DEATH_LAVA2", "%s l2"], ["LANG_DEATH_KILLED", "%s was killed"], ["LANG_DEATH_PLAYER", "%s by %s"],
        ["LANG_DEATH_NPC", "%s by npc %s"], ["LANG_DEATH_ONLY", "%s only"],
        ["LANG_DEATH_PLAYER_TOOL", "%s by %s with %s"], ["LANG_DEATH_NPC_TOOL", "%s by npc %s with %s"],
        ["LANG_DEATH_NPC_PROJECTILE", "%s by npc %s shooting %s"], ["LANG_NO_BED", "no bed"]]})");
    store.Select(LANGUAGE_ENGLISH);
}

class PlayerServerTest : public ::testing::Test {
protected:
    // Puts the fixture's items behind the global registry pointer for the length of a test and
    // fixes the seed, so that each run sees the same draws.
    void SetUp() override
    {
        m_oldItems = g_itemRegistry;
        g_itemRegistry = &items.registry;
        server.SetWorldLinks(&links);
        server.SetSessionLinks(&links);
        SeedGameRandom(12345);
    }
    // The registry is a member of this fixture, so the global must stop pointing at it before the
    // fixture is destroyed.
    void TearDown() override { g_itemRegistry = m_oldItems; }

    // Goes through the server's own creation and RunInit, so the player is one the server knows by
    // id. Health is set after RunInit so that the tests can count down from 100.
    Entity& NewPlayer(const char* name = "Ann", double x = 100, double y = 100)
    {
        Account a;
        a.name = name;
        Entity& p = *server.GetPlayer(server.CreatePlayer(x, y, a));
        server.RunInit(p);
        p.health = 100;
        return p;
    }
    int64_t BackpackCount(Entity& p, int id) const { return p.backpackInventory->CountItems(id); }

    PlayerItemsTest::TestItems items;
    FakeLinks links;
    PlayerServer server;

private:
    ItemRegistry* m_oldItems = nullptr;
};

// An attack with the remaining fields left at their defaults. The critical chance is in percent.
BaseAttack Attack(int32_t attack, int32_t knockBack = 0, int32_t crit = 0)
{
    BaseAttack a;
    a.attack = attack;
    a.knockBack = knockBack;
    a.crit = crit;
    return a;
}

} // namespace

// ---- damage ------------------------------------------------------------------------------------------

TEST_F(PlayerServerTest, TheDamageFormulaFollowsDefenceReasonAndCritical)
{
    // One strike: the reason decides which special defence counts, and crit is a chance in
    // percent.
    struct Case {
        const char* what;
        int32_t reason, attack, crit;
        EntityNS::BaseDefense defense;
    };
    EntityNS::BaseDefense four;
    four.defense = 4;
    EntityNS::BaseDefense hundred;
    hundred.defense = 100;
    EntityNS::BaseDefense fall;
    fall.fallDefense = 2;
    EntityNS::BaseDefense blast;
    blast.blastDefense = 1;
    EntityNS::BaseDefense arrows;
    arrows.projectileDefense = 3;
    const Case cases[] = {
        {"attack 10 against defence 4", REASON_UNKNOWN, 10, 0, four},
        {"the same, always critical", REASON_UNKNOWN, 10, 100, four},
        {"attack 1 against defence 100 deals the minimum", REASON_UNKNOWN, 1, 0, hundred},
        {"the minimum doubled on a critical hit", REASON_UNKNOWN, 1, 100, hundred},
        {"fall defence counts twice for a fall", REASON_FALL, 20, 0, fall},
        {"fall defence counts nothing for another reason", REASON_DROWN, 20, 0, fall},
        {"blast defence counts twice for an explosion", REASON_BOOM, 20, 0, blast},
        {"projectile defence counts for projectiles", REASON_PLAYER_PROJECTILE, 20, 0, arrows},
        {"a critical chance above 100 is 100", REASON_UNKNOWN, 10, 5000, four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity& p = NewPlayer();
        p.baseDefense = c.defense;
        // Created after NewPlayer and directly before the strike, so that its two predicted draws
        // are the strike's own.
        Draws draws;
        // The first draw becomes a fraction from 0 up to but not including 1, which raises the
        // attack by less than a quarter.
        const double r = draws.Next() / 65536.0;
        // The second draw decides the critical hit: % 100 gives 0 to 99, so a chance of 0 never
        // hits and 100 does so each time.
        const bool critical = static_cast<int32_t>(draws.Next() % 100) < std::min(c.crit, 100);
        // Each point of defence takes off half a point. Attack 10 against defence 4 gives 10 to
        // 12.5, less 2, so 8 to 10.5.
        double damage = (1.0 + 0.25 * r) * c.attack - 0.5 * c.defense.defense;
        if (c.reason == REASON_FALL) damage -= 2.0 * c.defense.fallDefense;
        if (c.reason == REASON_BOOM) damage -= 2.0 * c.defense.blastDefense;
        if (c.reason == REASON_PLAYER_PROJECTILE) damage -= c.defense.projectileDefense;
        // The floor of 1 applies before the doubling: attack 1 against defence 100 deals 1, or 2
        // when critical.
        damage = std::max(damage, 1.0) * (critical ? 2.0 : 1.0);
        DamageSource source;
        source.reason = c.reason;
        EXPECT_TRUE(StrikePlayer(server, source, p, Attack(c.attack, 0, c.crit), 0, false, 0.0));
        // The fraction is dropped only at the end, so 10.4 takes 10 points.
        EXPECT_EQ(p.health, 100 - static_cast<int32_t>(damage));
        EXPECT_EQ(GameRandomState(), draws.state) << "two draws, no more";
        // The next case starts with a new player at full health and without this one's defence.
        server.RemovePlayer(p.entityID);
    }
    // The bounds the edge cases name.
    Entity& p = NewPlayer();
    p.baseDefense = four;
    StrikePlayer(server, DamageSource{}, p, Attack(10), 0, false, 0.0);
    // Checked with plain numbers as well, because the expectation above repeats the formula and
    // could repeat a mistake in it.
    EXPECT_GE(p.health, 100 - 10);
    EXPECT_LE(p.health, 100 - 8);
}

TEST_F(PlayerServerTest, StrikesThatDoNotApplyChangeNothingAndDrawNothing)
{
    // prepare puts the player into the state that should ward off the strike; the last three cases
    // use an untouched player and an attack that cannot apply.
    struct Case {
        const char* what;
        void (*prepare)(Entity&);
        BaseAttack attack;
        double angle;
    };
    const Case cases[] = {
        {"a creative player", [](Entity& p) { p.gameMode = 1; }, Attack(50), 0.0},
        {"an invincible player", [](Entity& p) { p.isInvincible = 1; }, Attack(50), 0.0},
        {"a dying player", [](Entity& p) { p.dying = 1; }, Attack(50), 0.0},
        {"an attack of nothing", [](Entity&) {}, Attack(0, 0, 0), 0.0},
        {"an angle that is not a number", [](Entity&) {}, Attack(50), std::nan("")},
        {"an infinite angle", [](Entity&) {}, Attack(50), std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity& p = NewPlayer();
        c.prepare(p);
        const uint32_t before = GameRandomState();
        EXPECT_FALSE(StrikePlayer(server, DamageSource{}, p, c.attack, HIT_SOUND_DEFAULT, true, c.angle));
        EXPECT_EQ(p.health, 100);
        // The refusal has to come before any draw. A strike that does nothing but still used the
        // generator would shift the random results that follow it.
        EXPECT_EQ(GameRandomState(), before);
        server.RemovePlayer(p.entityID);
    }
    // A client's copy of a player never takes damage from the server's formula.
    PlayerNS::PlayerServer other;
    // The player belongs to the fixture's server, so the other manager has to refuse it even
    // though it is given a valid entity.
    Entity& p = NewPlayer();
    EXPECT_FALSE(StrikePlayer(other, DamageSource{}, p, Attack(50), 0, false, 0.0)) << "not this manager's player";
    EXPECT_EQ(p.health, 100);
    // By id: only a player of this manager.
    for (const int32_t id : {0, -1, p.entityID + 100}) EXPECT_FALSE(server.StrikeByIndex(DamageSource{}, id, Attack(50), false, 0.0));
    EXPECT_EQ(p.health, 100);
    // The same call with the right id does strike, so the refusals above come from the ids and not
    // from the attack.
    EXPECT_TRUE(server.StrikeByIndex(DamageSource{}, p.entityID, Attack(50), false, 0.0));
    EXPECT_LT(p.health, 100);
}

TEST_F(PlayerServerTest, KnockBackFollowsTheAngleTheDefenceAndTheGround)
{
    // speedX and speedY are the player's speeds before the strike, vx and vy the speeds it should
    // be given. Negative y is upwards.
    struct Case {
        const char* what;
        int32_t knockBack, knockBackDefense;
        bool stands;
        double speedX, speedY, angle;
        double vx, vy;
    };
    // The push is added to the present speed and then held at 10: 1 - 6 = -5, while 7 + 6 = 13
    // becomes 10. In the air half the push is taken from the vertical speed: 1 - 8 / 2 = -3. A
    // speed already beyond 10 is not cut back, so -14 stays.
    const Case cases[] = {
        {"knock-back 6 to the right of a standing player", 6, 0, true, 0.0, 0.0, 0.0, 6.0, -3.0},
        {"knock-back 6 to the left", 6, 0, true, 1.0, 0.0, PI, -5.0, -3.0},
        {"full defence: no push, still lifted off the ground", 6, 1, true, 2.0, 0.0, 0.0, 2.0, -3.0},
        {"in the air the push lifts by half", 8, 0, false, 0.0, 1.0, 0.0, 8.0, -3.0},
        {"the push is at most 10", 50, 0, false, 0.0, 0.0, 0.0, 10.0, -5.0},
        {"faster than 10 keeps its own speed", 6, 0, false, -14.0, 0.0, PI, -14.0, -3.0},
        {"a push past 10 is held at 10", 6, 0, false, 7.0, 0.0, 0.0, 10.0, -3.0},
        {"straight up counts as the left", 6, 0, false, 0.0, 0.0, PI / 2, -6.0, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity& p = NewPlayer();
        p.baseDefense.knockBackDefense = c.knockBackDefense;
        p.SetState(EntityNS::STATE_STAND, c.stands);
        p.spx = c.speedX;
        p.spy = c.speedY;
        // An attack of 1 keeps the player alive, which matters because a killed player gets no
        // push.
        ASSERT_TRUE(StrikePlayer(server, DamageSource{}, p, Attack(1, c.knockBack), 0, false, c.angle));
        EXPECT_EQ(p.knockbackPending, 1);
        // Compared with a small tolerance, since an angle such as PI is itself rounded.
        EXPECT_DOUBLE_EQ(p.knockbackSpeedX, c.vx);
        EXPECT_DOUBLE_EQ(p.knockbackSpeedY, c.vy);
        EXPECT_EQ(p.spx, c.speedX) << "the client moves its player";
        server.RemovePlayer(p.entityID);
    }
}

TEST_F(PlayerServerTest, AHitWithInvincibilityBlinksAndArmourWearsExceptForUnknownAndSuicide)
{
    // The fixture's items are registered without a tool type. The helmet needs one here, since the
    // cell wears its piece only when the type fits.
    items.registry.items[items.helmet]->toolType = "HELMET";
    const double full = items.Stack(items.helmet)->GetDurable();
    // The three reasons differ only in the armour: the invincibility is expected for each, the
    // wear for the fall alone.
    for (const int32_t reason : {REASON_UNKNOWN, REASON_SUICIDE, REASON_FALL}) {
        SCOPED_TRACE(reason);
        Entity& p = NewPlayer();
        p.health = 1000;
        p.equipmentInventory->GetSlot(0)->SetStackDirect(items.Stack(items.helmet));
        DamageSource source;
        source.reason = reason;
        // Attack 40 deals at least 40: a helmet wear of 5, 0.625 durability.
        ASSERT_TRUE(StrikePlayer(server, source, p, Attack(40), 0, true, 0.0));
        EXPECT_EQ(p.isInvincible, 1);
        EXPECT_EQ(p.invincibleTime, PlayerServer::HIT_INVINCIBLE_TICKS);
        const double durable = p.equipmentInventory->GetSlot(0)->GetStackRaw()->GetDurable();
        if (reason == REASON_FALL) {
            EXPECT_LT(durable, full);
        } else {
            EXPECT_EQ(durable, full);
        }
        server.RemovePlayer(p.entityID);
    }
    // Worn out, the piece is gone; an item of another type in the cell is left alone.
    Entity& p = NewPlayer();
    p.health = 1000;
    std::shared_ptr<ItemStack> helmet = items.Stack(items.helmet);
    // Less than the 0.625 that such a hit wears off, so this hit uses it up.
    helmet->SetDurable(0.1);
    p.equipmentInventory->GetSlot(0)->SetStackDirect(helmet);
    p.equipmentInventory->GetSlot(1)->SetStackDirect(items.Stack(items.helmet));
    StrikePlayer(server, DamageSource{REASON_FALL, {}, 0}, p, Attack(40), 0, false, 0.0);
    // A used-up piece leaves an empty cell, not a stack with no durability left.
    EXPECT_TRUE(p.equipmentInventory->GetSlot(0)->IsEmpty());
    EXPECT_EQ(p.equipmentInventory->GetSlot(1)->GetStackRaw()->GetDurable(), full) << "not a chestplate";
}

// Follows one death from the fatal strike through the waiting time to the respawn.
TEST_F(PlayerServerTest, TheLastHitKillsWithAMessageAndTheDeadRespawnLater)
{
    LoadDeathTexts();
    Entity& killer = NewPlayer("Bob");
    Entity& p = NewPlayer("Ann");
    // The strike deals at least 10, more than the 5 left, so health has to stop at 0 and not go
    // below it.
    p.health = 5;
    DamageSource source;
    source.reason = REASON_PLAYER;
    // The killer is named by entity id and unique id together; the message looks the handle up
    // when it is made.
    source.source = UNIQUE_ENTITY{killer.entityID, killer.uniqueID};
    ASSERT_TRUE(StrikePlayer(server, source, p, Attack(10, 6), 0, false, 0.0));
    EXPECT_EQ(p.health, 0);
    EXPECT_EQ(p.dying, 1);
    EXPECT_EQ(p.deathTimer, PlayerServer::DEATH_TICKS);
    EXPECT_EQ(p.knockbackPending, 0) << "the dead are not pushed";
    ASSERT_EQ(links.broadcasts.size(), 1u);
    EXPECT_EQ(links.broadcasts[0], "Ann by Bob");
    // No second death while dying.
    EXPECT_FALSE(StrikePlayer(server, source, p, Attack(10), 0, false, 0.0));
    EXPECT_EQ(links.broadcasts.size(), 1u);
    // Dying, nothing is picked up.
    server.Update();
    // Update ran with both players present, and only the living one looked for drops.
    EXPECT_EQ(links.pickUps, std::vector<int32_t>{killer.entityID});

    // Moves the body away from where it fell, so the position checked later can only come from the
    // respawn.
    p.x = p.y = 7;
    for (int i = 0; i < PlayerServer::DEATH_TICKS; ++i) server.TickPlayer(p);
    EXPECT_EQ(p.dying, 1) << "600 ticks of waiting";
    // The loop uses up the timer and this one further tick performs the respawn, so it happens on
    // tick DEATH_TICKS + 1.
    server.TickPlayer(p);
    EXPECT_EQ(p.dying, 0);
    // Spawn points are kept in units of 16 pixels, while positions are in pixels.
    EXPECT_EQ(p.x, PlayerServer::WORLD_SPAWN_X * 16.0);
    EXPECT_EQ(p.y, PlayerServer::WORLD_SPAWN_Y * 16.0);
    EXPECT_EQ(p.teleported, 1);
    EXPECT_EQ(p.isInvincible, 1);
    // Health is left at 0 by the respawn itself, so code that calls it must not count on a healed
    // player.
    EXPECT_EQ(p.health, 0) << "the scripts restore health";
    EXPECT_EQ(links.teleported, std::vector<int32_t>{p.entityID});
}

// The breath bar shows while breath is short: a player who joins, or respawns after drowning,
// breathes freely at once rather than refilling her lungs on dry land for seconds.
TEST_F(PlayerServerTest, JoiningAndRespawningPlayersHaveFullBreath)
{
    Entity& p = NewPlayer();
    EXPECT_EQ(p.breathRate, 1.0);
    EXPECT_FALSE(PropertyChanged(p, PROP_BREATH_RATE)) << "the client's fresh copy is full too";
    // The state of a player who has drowned: no breath left and still marked as unable to breathe.
    p.breathRate = 0.0;
    p.isNoBreathing = 1;
    p.dying = 1;
    server.Respawn(p);
    EXPECT_EQ(p.breathRate, 1.0);
    EXPECT_EQ(p.isNoBreathing, 0);
    // A player whose entity is used again starts full as well.
    p.Reset();
    EXPECT_EQ(p.breathRate, 1.0);
}

// A world whose spawn lies in a lake: a player without a spawn point of its own respawns on the
// nearest dry shore, not on the lake's floor, where it would drown again and again.
TEST_F(PlayerServerTest, APlayerRespawnsBesideALakeOverTheWorldsSpawnNotOnItsFloor)
{
    BlockDataTable blocks;
    blocks.blocks.resize(2);
    blocks.blocks[1].collision = BlockNS::SOLID;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map(chunks, blocks);
    chunks.AddChunk(0, 0);
    // The left edge lies 6 units from the spawn column and the right edge 20, so the search has a
    // clear nearest side.
    const int lake0 = PlayerServer::WORLD_SPAWN_X - 6, lake1 = PlayerServer::WORLD_SPAWN_X + 20;
    for (int x = 400; x <= 700; ++x) {
        const bool lake = x >= lake0 && x <= lake1;
        // The ground is at row 400 on the shores and at row 420 under the lake, and the water
        // reaches from row 396 down to that floor.
        map.SetFront(x, lake ? 420 : 400, 1, 0, false);
        for (int y = 396; lake && y < 420; ++y) chunks.SetLiquidAt(x, y, 1, 63);
    }
    server.SetWorld(&chunks, &map);
    Entity& p = NewPlayer();
    p.dying = 1;
    server.Respawn(p);
    // The box is 28 pixels wide and covers two units, lake0 - 2 and lake0 - 1, which puts it
    // directly beside the water. From row 396 its 46 pixels end in row 398, above the ground at
    // 400.
    EXPECT_EQ(p.x, (lake0 - 2) * 16.0) << "the left shore is nearer";
    EXPECT_EQ(p.y, 396 * 16.0);
    // The chunks and the map are locals and are destroyed before the fixture's server, so it must
    // let go of them here.
    server.SetWorld(nullptr, nullptr);
}

// Compares the two ways to the player's own spawn point: Respawn after a death and GoHome for the
// living. Both place the player and leave a bed check for a later tick.
TEST_F(PlayerServerTest, APlayerWithASpawnPointRespawnsThereAndLooksForItsBed)
{
    Entity& p = NewPlayer();
    p.hasSpawn = 1;
    p.spawnXi = 40;
    // A negative unit, to show that the conversion keeps the sign: -3 * 16 = -48.
    p.spawnYi = -3;
    p.dying = 1;
    p.fallCounter = 30;
    server.Respawn(p);
    EXPECT_EQ(p.x, 640.0);
    EXPECT_EQ(p.y, -48.0);
    EXPECT_EQ(p.bedCheckPending, 1);
    // A fall count kept from before the death would hurt the player on landing at the new place.
    EXPECT_EQ(p.fallCounter, 0);
    EXPECT_EQ(p.invincibleTime, PlayerServer::RESPAWN_INVINCIBLE_TICKS);
    // GoHome takes it there only with a spawn point.
    p.x = p.y = 0;
    p.bedCheckPending = 0;
    EXPECT_TRUE(server.GoHome(p));
    EXPECT_EQ(p.x, 640.0);
    EXPECT_EQ(p.bedCheckPending, 1);
    p.hasSpawn = 0;
    p.x = 3;
    // Without a spawn point GoHome reports false and leaves the player where it is, with no
    // fallback to the world's spawn.
    EXPECT_FALSE(server.GoHome(p));
    EXPECT_EQ(p.x, 3.0);
}

// Sent to its spawn point, a player looks for its bed once the units under its head are loaded
// (a bed clicked at its origin (x, y) puts the spawn at (x - 1, y - 2)). Only a spawn point a bed
// made needs its bed: with the bed gone it is forgotten and the player is told. A home made where
// the player stood (no bed) stays whatever stands there, also after a death; one read from a file
// (which does not say who made it) is kept when no bed is found, and needs its bed once one was.
// While the units are not loaded the check waits and reads nothing.
TEST_F(PlayerServerTest, OnlyASpawnPointABedMadeIsForgottenWithoutItsBed)
{
    LoadDeathTexts();
    enum : int { DIRT = 1, BED = 2 };
    constexpr int32_t BED_GROUP = 5;
    BlockDataTable table;
    table.blocks.resize(3);
    table.blocks[DIRT].collision = BlockNS::SOLID;
    table.blocks[BED].type = BlockNS::FURNITURE;
    table.blocks[BED].width = 4;
    table.blocks[BED].height = 2;
    table.blocks[BED].subGroup = BED_GROUP;
    // A copy of the whole set, put back at the end, since the ids are global and this test changes
    // the bed's group.
    const WellKnownBlockIds wellKnown = g_wellKnownBlocks;
    g_wellKnownBlocks.subGroupBed = BED_GROUP;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map(chunks, table);
    chunks.AddChunk(0, 0);
    // The origin of the bed. The spawn point that belongs to it is (519, 397), one unit to the
    // left and two up.
    constexpr int BX = 520, BY = 399;
    for (int x = 500; x < 540; ++x) map.SetFront(x, BY + 1, DIRT, 0, false);
    server.SetWorld(&chunks, &map);

    enum class Made { BY_BED, BY_COMMAND, FROM_FILE };
    // Makes the same spawn point in three ways. A bed also records it as the bed's point, a
    // command sets only the point, and a file brings it in through Capture and Apply.
    const auto makeHome = [&](Entity& p, Made made) {
        p.hasSpawn = 1;
        p.spawnXi = BX - 1;
        p.spawnYi = BY - 2;
        if (made == Made::BY_BED) {
            p.hasBedSpawn = 1;
            p.bedSpawnXi = p.spawnXi;
            p.bedSpawnYi = p.spawnYi;
        } else if (made == Made::FROM_FILE) {
            SaveRecord record;
            record.Capture(p);
            // Cleared between Capture and Apply, so the spawn point the test goes on with is the
            // one the record restored.
            p.hasSpawn = 0;
            record.Apply(p);
        }
    };
    // keeps says whether the spawn point should survive the check. Only a home made by a bed, with
    // that bed gone, loses it, and it makes no difference whether the player came by death or by
    // /home.
    const struct {
        const char* what;
        Made made;
        bool bedStands, byDeath, keeps;
    } rows[] = {
        {"bed home, bed stands, /home", Made::BY_BED, true, false, true},
        {"bed home, bed stands, death", Made::BY_BED, true, true, true},
        {"bed home, bed gone, /home", Made::BY_BED, false, false, false},
        {"bed home, bed gone, death", Made::BY_BED, false, true, false},
        {"command home, /home", Made::BY_COMMAND, false, false, true},
        {"command home, death", Made::BY_COMMAND, false, true, true},
        {"command home where a bed stands, death", Made::BY_COMMAND, true, true, true},
        {"home from file, no bed, death", Made::FROM_FILE, false, true, true},
        {"home from file, bed stands, death", Made::FROM_FILE, true, true, true},
    };
    for (const auto& row : rows) {
        links.told.clear();
        // The map is shared by the rows, so each row sets or clears the bed itself and does not
        // depend on the row before.
        if (row.bedStands) ASSERT_EQ(map.SetFront(BX, BY, BED, 0, false), WorldNS::WorldMap::OK) << row.what;
        else map.RemoveFront(BX, BY);
        Entity& p = NewPlayer();
        makeHome(p, row.made);
        if (row.byDeath) {
            p.dying = 1;
            server.Respawn(p);
        } else {
            ASSERT_TRUE(server.GoHome(p)) << row.what;
        }
        // Arriving only marks the check as due; the tick below carries it out.
        EXPECT_EQ(p.bedCheckPending, 1) << row.what;
        server.TickPlayer(p);
        EXPECT_EQ(p.bedCheckPending, 0) << row.what;
        EXPECT_EQ(p.hasSpawn, row.keeps ? 1 : 0) << row.what;
        // A forgotten point is also reset to 0, so no old coordinates remain behind the cleared
        // flag.
        EXPECT_EQ(p.spawnXi, row.keeps ? BX - 1 : 0) << row.what;
        ASSERT_EQ(links.told.size(), row.keeps ? 0u : 1u) << row.what;
        if (!row.keeps) {
            EXPECT_EQ(links.told[0].second, "no bed") << row.what;
        }
    }

    // A home read from a file whose bed was found needs that bed from then on; one whose bed was
    // not found is a home without a bed from then on.
    for (const bool bedFound : {true, false}) {
        // Goes home twice with the same player. The first check settles what kind of home the
        // file's point is; the second runs with no bed in either case and shows what was
        // remembered.
        links.told.clear();
        if (bedFound) ASSERT_EQ(map.SetFront(BX, BY, BED, 0, false), WorldNS::WorldMap::OK);
        else map.RemoveFront(BX, BY);
        Entity& p = NewPlayer();
        makeHome(p, Made::FROM_FILE);
        ASSERT_TRUE(server.GoHome(p));
        server.TickPlayer(p);
        // Removed in both passes, so the only difference left is whether the first check had found
        // a bed.
        map.RemoveFront(BX, BY);
        ASSERT_TRUE(server.GoHome(p));
        server.TickPlayer(p);
        EXPECT_EQ(p.hasSpawn, bedFound ? 0 : 1) << bedFound;
    }

    // A bed home in a chunk that is not loaded: the check waits, the point stays.
    Entity& p = NewPlayer();
    p.hasSpawn = p.hasBedSpawn = 1;
    // Only chunk (0, 0) is loaded, and a chunk is 1024 units wide, so column 3000 lies two chunks
    // further on.
    p.spawnXi = p.bedSpawnXi = 3000;
    p.spawnYi = p.bedSpawnYi = 500;
    links.told.clear();
    ASSERT_TRUE(server.GoHome(p));
    // Several ticks, because a check that gave up after the first would take the unloaded units
    // for a missing bed and forget the home.
    for (int i = 0; i < 3; ++i) server.TickPlayer(p);
    EXPECT_EQ(p.bedCheckPending, 1);
    EXPECT_EQ(p.hasSpawn, 1);
    EXPECT_TRUE(links.told.empty());

    server.SetWorld(nullptr, nullptr);
    // Runs after the server has let go of the local map, and gives the other tests their bed group
    // back.
    g_wellKnownBlocks = wellKnown;
}

TEST_F(PlayerServerTest, DeathMessagesNameTheReasonAndWhatStillResolves)
{
    LoadDeathTexts();
    Entity& victim = NewPlayer("Ann");
    Entity& attacker = NewPlayer("Bob");
    // The handle of a live player; the cases use it as it is, with a changed unique id, and with a
    // reason that looks for an NPC.
    const UNIQUE_ENTITY bob{attacker.entityID, attacker.uniqueID};
    struct Case {
        const char* what;
        DamageSource source;
        std::vector<std::string> texts; // the reason's texts in order; one is drawn when several
    };
    // When the killer's handle does not resolve, or the weapon has no item, the message falls back
    // to the plain text for a killing. A reason without a table of its own, here 99, gets the ONLY
    // text.
    const Case cases[] = {
        {"a fall, one of four", {REASON_FALL, {}, 0}, {"Ann f1", "Ann f2", "Ann f3", "Ann f4"}},
        {"lava, one of two", {REASON_LAVA, {}, 0}, {"Ann l1", "Ann l2"}},
        {"unknown, one of four", {REASON_UNKNOWN, {}, 0}, {"Ann u1", "Ann u2", "Ann u3", "Ann u4"}},
        {"a player", {REASON_PLAYER, bob, 0}, {"Ann by Bob"}},
        {"a player's weapon without an item", {REASON_PLAYER_ITEM, bob, 0}, {"Ann was killed"}},
        {"a player that is gone", {REASON_PLAYER, {bob.entityID, bob.uniqueID + 1}, 0}, {"Ann was killed"}},
        {"an NPC", {REASON_NPC, bob, 0}, {"Ann was killed"}},
        {"a reason of no table", {99, {}, 0}, {"Ann only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draws draws;
        // A number is drawn only when there are several texts to choose from; with one text the
        // predicted state stays where it was.
        const size_t expected = c.texts.size() > 1 ? draws.Next() % c.texts.size() : 0;
        EXPECT_EQ(server.DeathMessage(c.source, victim), c.texts[expected]);
        // Also proves that a reason with a single text leaves the generator alone.
        EXPECT_EQ(GameRandomState(), draws.state);
    }
}

namespace {

// NPCs as the death messages see them: one live NPC of type 3 under one handle. The areas the
// respawns clear of hostiles are recorded ({centre x, centre y, radius}).
struct OneNpcLinks : NpcLinks {
    UNIQUE_ENTITY live{7, 70};
    std::vector<std::array<double, 3>> sentAway;
    // A type of 0 tells the caller that the handle names no live NPC.
    int32_t LiveNpcType(const UNIQUE_ENTITY& npc) override { return npc == live ? 3 : 0; }
    void SendAwayHostilesAround(double x, double y, double radius) override { sentAway.push_back({x, y, radius}); }
};

} // namespace

// A respawn clears the hostiles from around the place it puts the player (not from where she
// died), the world spawn and a spawn point alike, and makes her invincible as a respawn does.
TEST_F(PlayerServerTest, ARespawnSendsTheHostilesAroundItsPlaceAway)
{
    OneNpcLinks npcs;
    server.SetNpcLinks(&npcs);
    Entity& p = NewPlayer("Ann");
    // Far from both respawn places, so an area centred on the place of death would show in the
    // checks.
    p.x = p.y = 7;
    p.dying = 1;
    server.Respawn(p);
    Entity& q = NewPlayer("Bob");
    q.hasSpawn = 1;
    q.spawnXi = 40;
    q.spawnYi = -3;
    q.dying = 1;
    server.Respawn(q);
    // Unlinked before the checks: a failing ASSERT returns at once, and the server would be left
    // with a pointer to this local object.
    server.SetNpcLinks(nullptr);
    ASSERT_EQ(npcs.sentAway.size(), 2u);
    // The area is centred on the middle of the player's box and not on its corner, hence the half
    // width and half height.
    EXPECT_EQ(npcs.sentAway[0][0], PlayerServer::WORLD_SPAWN_X * 16.0 + p.width / 2.0);
    EXPECT_EQ(npcs.sentAway[0][1], PlayerServer::WORLD_SPAWN_Y * 16.0 + p.height / 2.0);
    EXPECT_EQ(npcs.sentAway[1][0], 640.0 + q.width / 2.0);
    EXPECT_EQ(npcs.sentAway[1][1], -48.0 + q.height / 2.0);
    for (const auto& area : npcs.sentAway) EXPECT_EQ(area[2], PlayerServer::RESPAWN_CLEAR_RADIUS);
    EXPECT_EQ(p.isInvincible, 1);
    EXPECT_EQ(q.invincibleTime, PlayerServer::RESPAWN_INVINCIBLE_TICKS);
}

// Sets the NPC reasons against live and dead handles, with and without the item or projectile that
// the text needs.
TEST_F(PlayerServerTest, DeathMessagesNameTheNpcThatKilledWhileItStillLives)
{
    LoadDeathTexts();
    Entity& victim = NewPlayer("Ann");
    OneNpcLinks npcs;
    const LanguageStore& texts = LanguageStore::GetInstance();
    // Asks the store for the names by id, as the death texts loaded above contain none. The
    // expectation then holds for whatever the store returns for these ids.
    const std::string beast = texts.Get(LangTable::NPC_NAME, 3).Str();
    const std::string sword = texts.Get(LangTable::ITEM_NAME, 5).Str();
    const std::string arrow = texts.Get(LangTable::PROJECTILE_NAME, 2).Str();
    // The same entity id with another unique id, as when the id has passed on to a new NPC. The
    // message must not name the newcomer.
    const UNIQUE_ENTITY live = npcs.live, gone{7, 71};
    struct Case {
        const char* what;
        bool linked;
        DamageSource source;
        std::string text;
    };
    const Case cases[] = {
        {"an NPC's touch", true, {REASON_NPC, live, 0}, "Ann by npc " + beast},
        {"an NPC's item", true, {REASON_NPC_ITEM, live, 5}, "Ann by npc " + beast + " with " + sword},
        {"an NPC's projectile", true, {REASON_NPC_PROJECTILE, live, 2}, "Ann by npc " + beast + " shooting " + arrow},
        {"an NPC's item without an item id", true, {REASON_NPC_ITEM, live, 0}, "Ann was killed"},
        {"an NPC's projectile without a projectile id", true, {REASON_NPC_PROJECTILE, live, 0}, "Ann was killed"},
        {"an NPC that is gone", true, {REASON_NPC, gone, 0}, "Ann was killed"},
        {"an NPC's item, the NPC gone", true, {REASON_NPC_ITEM, gone, 5}, "Ann was killed"},
        {"no NPCs installed", false, {REASON_NPC, live, 0}, "Ann was killed"},
        // A player's handle is no NPC's, even where the numbers meet.
        {"a player's reason with the NPC's handle", true, {REASON_PLAYER, live, 0}, "Ann was killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, because one of them runs without any NPC links.
        server.SetNpcLinks(c.linked ? &npcs : nullptr);
        EXPECT_EQ(server.DeathMessage(c.source, victim), c.text);
    }
    server.SetNpcLinks(nullptr);
}

// ---- the tick ----------------------------------------------------------------------------------------

class PlayerWorldTest : public PlayerServerTest {
protected:
    // Ids chosen by this fixture. The water and lava ids are also entered as the well-known
    // liquids below; acid stays a liquid that merely does damage.
    static constexpr int WATER = 1, LAVA = 2, ACID = 3;

    // Adds a loaded chunk and three liquids to the base fixture. The base has to be set up first,
    // as it prepares the server used here.
    void SetUp() override
    {
        PlayerServerTest::SetUp();
        chunks.AddChunk(0, 0);
        // No block map is given: the liquid tests need only the chunks.
        server.SetWorld(&chunks, nullptr);
        LiquidData water, lava, acid;
        lava.damage = 10;
        acid.damage = 4;
        liquids.SetRecord(WATER, water);
        liquids.SetRecord(LAVA, lava);
        liquids.SetRecord(ACID, acid);
        m_oldLiquids = g_liquidRegistry;
        g_liquidRegistry = &liquids;
        m_oldWellKnown = g_wellKnownLiquids;
        g_wellKnownLiquids.water = WATER;
        g_wellKnownLiquids.lava = LAVA;
    }
    // Undoes the setup in reverse order, so the global liquid registry no longer points at this
    // fixture's member when the base finishes.
    void TearDown() override
    {
        g_liquidRegistry = m_oldLiquids;
        g_wellKnownLiquids = m_oldWellKnown;
        PlayerServerTest::TearDown();
    }
    // Fills the units under the player's box (units 10-11 by 10-12 for a player at 160, 160).
    void Flood(int id, int amount)
    {
        for (int x = 10; x <= 11; ++x)
            for (int y = 10; y <= 12; ++y) chunks.SetLiquidAt(x, y, id, amount);
    }

    WorldNS::ChunkManager chunks;
    LiquidRegistry liquids;

private:
    LiquidRegistry* m_oldLiquids = nullptr;
    WellKnownLiquidIds m_oldWellKnown;
};

TEST_F(PlayerWorldTest, TheTouchedLiquidIsTheFirstWhoseSurfaceTheBoxReaches)
{
    Entity& p = NewPlayer("Ann", 160, 160); // box 160..188 x 160..206: units 10-11 x 10-12
    struct Case {
        const char* what;
        int x, y, amount;
        int32_t expected;
    };
    // The height of a surface is the amount's share of 63 times 16 pixels, rounded down. An amount
    // of 12 gives int(3.04) = 3 pixels, so its top lies at 205, one pixel above the feet at 206.
    const Case cases[] = {
        {"a full cell under the feet", 10, 12, 63, ACID},
        // Row 12 spans 192..208; a surface of int(1 / 63 * 16) = 0 pixels lies at 208, below the feet.
        {"a film too thin to reach", 10, 12, 1, 0},
        // Level 8 stands int(8 / 63 * 16) = 2 pixels: its top at 206, the feet at 206 touch nothing.
        {"a surface exactly at the feet", 11, 12, 8, 0},
        {"a surface a pixel above the feet", 11, 12, 12, ACID},
        {"a cell beside the box", 12, 11, 63, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chunks.SetLiquidAt(c.x, c.y, ACID, c.amount);
        // A liquid id that no case expects: it has to move into oldInLiquid, and touchLiquidID has
        // to be replaced even when nothing is touched.
        p.touchLiquidID = 7;
        UpdateTouchLiquid(p, chunks);
        EXPECT_EQ(p.oldInLiquid, 7);
        EXPECT_EQ(p.touchLiquidID, c.expected);
        // Leaves a single wet cell for each case; one left over could answer for the next.
        chunks.RemoveLiquidAt(c.x, c.y);
    }
    // Over an area that is not wholly loaded, nothing is found.
    Flood(ACID, 63);
    // The left edge falls into unit -1, which belongs to the chunk on the left, and that one was
    // not added.
    p.x = -8;
    UpdateTouchLiquid(p, chunks);
    EXPECT_EQ(p.touchLiquidID, 0);
}

// The checks read the cells around the player every tick: a section in its compact form stays so
// (a read that expanded it would be compacted again by the loader, over and over).
TEST_F(PlayerWorldTest, TouchingLiquidAndBreathingLeaveCompactSectionsCompact)
{
    Entity& p = NewPlayer("Ann", 160, 160);
    Flood(ACID, 63);
    WorldNS::Chunk* c = chunks.GetChunk(0, 0);
    ASSERT_NE(c, nullptr);
    // Compacts the entire chunk first, so that a single expanded section afterwards can only come
    // from the reads under test.
    for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) c->CompactSectionColumn(sx);
    ASSERT_EQ(c->ExpandedSectionCount(), 0);
    UpdateTouchLiquid(p, chunks);
    EXPECT_EQ(p.touchLiquidID, ACID);
    EXPECT_EQ(c->ExpandedSectionCount(), 0);
    // The breath's look at the head's cell too.
    chunks.SetLiquidAt(10, 10, WATER, 63);
    // Compacted again, because the write just above may have expanded the section it went into.
    for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) c->CompactSectionColumn(sx);
    server.TickPlayer(p);
    // Shows that the breath check really read the water over the head; the count of 0 below would
    // prove nothing if it had been skipped.
    EXPECT_EQ(p.isNoBreathing, 1);
    EXPECT_EQ(c->ExpandedSectionCount(), 0);
}

TEST_F(PlayerWorldTest, LiquidsHurtEverySixteenthTickAndLavaSparesTheImmune)
{
    // immune sets the flag before the tick; hurts is what the first tick should do.
    struct Case {
        const char* what;
        int liquid;
        bool immune;
        bool hurts;
    };
    const Case cases[] = {
        {"lava", LAVA, false, true},
        {"a harmful liquid that is not lava", ACID, false, true},
        {"water does no harm", WATER, false, false},
        {"lava and its immunity, which the tick resets before it counts", LAVA, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flood(c.liquid, 63);
        Entity& p = NewPlayer("Ann", 160, 160);
        p.isLavaImmune = c.immune;
        // Harm falls on ticks whose time is a multiple of 16. The first tick runs at 16 and the 15
        // that follow at 17 to 31, so none of those may hurt.
        p.time = 16;
        server.TickPlayer(p);
        EXPECT_EQ(p.touchLiquidID, c.liquid);
        EXPECT_EQ(p.health < 100, c.hurts);
        // Invincible for a while after the hit; and never on the ticks between.
        const int32_t health = p.health;
        // Cleared so that the unbroken health is due to the timing and not to the invincibility
        // after the hit.
        p.isInvincible = 0;
        for (int i = 0; i < 15; ++i) server.TickPlayer(p);
        EXPECT_EQ(p.health, health);
        server.RemovePlayer(p.entityID);
    }
}

// Steps the water at the head over the limit between 32 and 33 and watches the breath turn from
// filling to emptying.
TEST_F(PlayerWorldTest, DeepWaterOverTheHeadStopsTheBreathAndThenDrowns)
{
    Entity& p = NewPlayer("Ann", 160, 160); // the head's unit: (10, 10)
    p.breathRate = 0.5;
    chunks.SetLiquidAt(10, 10, WATER, 32);
    server.TickPlayer(p);
    EXPECT_EQ(p.isNoBreathing, 0) << "32 is not deep enough";
    // Breath comes back at 0.005 a tick and goes at 0.001, so 0.5 becomes 0.505 here and 0.504
    // after the tick under water.
    EXPECT_DOUBLE_EQ(p.breathRate, 0.505);
    chunks.SetLiquidAt(10, 10, WATER, 33);
    server.TickPlayer(p);
    EXPECT_EQ(p.isNoBreathing, 1);
    EXPECT_DOUBLE_EQ(p.breathRate, 0.504);
    // Out of breath: a hit of 3 every 32nd tick, without invincibility.
    p.breathRate = 0.0;
    // The time is read before it advances: the first tick runs at 31 and does nothing, the second
    // at 32 and hurts.
    p.time = 31;
    server.TickPlayer(p);
    EXPECT_EQ(p.health, 100);
    server.TickPlayer(p);
    EXPECT_LT(p.health, 100);
    // An attack of 3 deals 3 to 3.75, which is cut to 3, so the loss stays within this bound.
    EXPECT_GE(p.health, 96);
    EXPECT_EQ(p.isInvincible, 0);
    // Lava over the head is no water.
    chunks.SetLiquidAt(10, 10, LAVA, 63);
    server.TickPlayer(p);
    EXPECT_EQ(p.isNoBreathing, 0);
}

// A tick at a downward speed of 12 or more adds one to the count, and landing turns the count into
// damage and clears it.
TEST_F(PlayerWorldTest, AFallCountedOverTwentyTicksHurtsOnLanding)
{
    Entity& p = NewPlayer();
    p.spy = 12.0;
    for (int i = 0; i < 31; ++i) server.TickPlayer(p);
    EXPECT_EQ(p.fallCounter, 31);
    EXPECT_EQ(p.health, 100);
    p.spy = 0.0;
    // This landing is seen by the standing state; the one further down uses the landed flag alone.
    p.SetState(EntityNS::STATE_STAND, true);
    server.TickPlayer(p);
    // Attack (31 - 20) / 2 = 5: 5 to 6.25 points.
    EXPECT_GE(p.health, 94);
    EXPECT_LE(p.health, 95);
    EXPECT_EQ(p.fallCounter, 0);
    // A slow fall never counts, a short one does no harm.
    p.SetState(EntityNS::STATE_STAND, false);
    // Just below the limit of 12, so the tick leaves the count at 0.
    p.spy = 11.9;
    server.TickPlayer(p);
    EXPECT_EQ(p.fallCounter, 0);
    p.spy = 12.0;
    // The earlier landing may have left the player invincible, and that would hide damage from
    // this fall.
    p.isInvincible = 0;
    for (int i = 0; i < 21; ++i) server.TickPlayer(p);
    const int32_t health = p.health;
    // Set without the standing state, so a landing reported only through the flag has to end the
    // fall too.
    p.landed = 1;
    p.spy = 0;
    server.TickPlayer(p);
    EXPECT_EQ(p.health, health) << "(21 - 20) / 2 is 0";
    EXPECT_EQ(p.fallCounter, 0);
}

// ---- stats -------------------------------------------------------------------------------------------

TEST(PlayerStatsTest, ExperienceLevelsUpAndDownByTheirThresholds)
{
    // The rest is the experience left over after paying for the levels. Going up from a level
    // costs level * 2 + 7.
    struct Case {
        const char* what;
        int32_t level, rest, amount;
        int32_t expectedLevel, expectedRest;
    };
    // Going from level a to b costs (b * b + 6b) - (a * a + 6a). From 0 to 46337 that is
    // 2147395591, which leaves 88056 of the largest gain. From INT32_MIN the cost is 0 again at -6
    // - INT32_MIN = 2147483642, so a rest of 0 suffices. Neither end of the range may wrap.
    const Case cases[] = {
        {"30 from nothing: 7, 9, 11 paid", 0, 0, 30, 3, 3},
        {"just short of the next level", 2, 0, 10, 2, 10},
        {"a negative amount only lowers the rest", 5, 2, -10, 5, -8},
        {"the largest gain", 0, 0, INT32_MAX, 46337, 88056},
        {"a level far below zero pays its way up at once", INT32_MIN, 0, 0, 2147483642, 0},
        {"the rest saturates at the low end", 0, INT32_MIN, -5, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity p;
        p.expLevel = c.level;
        p.remainExp = c.rest;
        p.InsideAddExp(c.amount);
        // What a plain walk of the thresholds gives, where it is short enough to take.
        if (c.level >= 0 && c.rest >= 0) {
            // Held in 64 bits, so the sum of the rest and the gain cannot overflow in the check
            // itself. The walk takes one step a level, 46337 for the largest gain.
            int64_t level = c.level, rest = int64_t(c.rest) + c.amount;
            while (rest >= level * 2 + 7) rest -= level++ * 2 + 7;
            EXPECT_EQ(p.expLevel, level);
            EXPECT_EQ(p.remainExp, rest);
        }
        EXPECT_EQ(p.expLevel, c.expectedLevel);
        EXPECT_EQ(p.remainExp, c.expectedRest);
    }
    Entity p;
    p.expLevel = 3;
    p.remainExp = 10;
    // The rest keeps its share of the bar: level 3 needs 13 and level 2 needs 11, so 10 becomes
    // 8.46 and is cut to 8.
    EXPECT_TRUE(p.RemoveExpLevel(1));
    EXPECT_EQ(p.expLevel, 2);
    EXPECT_EQ(p.remainExp, 8) << "10 / 13 x 11";
    // Taking more levels than there are, or a negative number, is refused as a whole and takes
    // nothing.
    EXPECT_FALSE(p.RemoveExpLevel(3));
    EXPECT_FALSE(p.RemoveExpLevel(-1));
    EXPECT_EQ(p.expLevel, 2);
    p.remainExp = 1000; // a script's value beyond the threshold stays below the new one
    // Level 1 needs 9, so the oversized rest is held at 8, one short of a level gained straight
    // back.
    EXPECT_TRUE(p.RemoveExpLevel(1));
    EXPECT_EQ(p.remainExp, 8);
}

// Pushes each value past its limit and past the range of 32 bits. Too much is cut to the maximum,
// while a sum that does not fit the type is refused and leaves the value alone.
TEST(PlayerStatsTest, HealthManaAndFoodStayInTheirBoundsAndNeverWrap)
{
    Entity p;
    p.health = 90;
    EXPECT_TRUE(p.Heal(30));
    EXPECT_EQ(p.health, 100);
    // 100 + INT32_MAX does not fit in 32 bits; a plain addition would wrap to a negative health
    // instead of stopping at the maximum.
    EXPECT_TRUE(p.Heal(INT32_MAX));
    EXPECT_EQ(p.health, 100);
    p.health = -10;
    EXPECT_FALSE(p.Heal(INT32_MIN)) << "below 32 bits";
    EXPECT_EQ(p.health, -10);
    p.mana = 95;
    EXPECT_TRUE(p.AddMagic(10));
    EXPECT_EQ(p.mana, 100);
    p.maxMana = INT32_MAX - 1;
    // One more than the type can hold is refused, while the addition of 1 below reaches INT32_MAX
    // exactly and is taken.
    EXPECT_FALSE(p.AddMaxMagic(2));
    EXPECT_EQ(p.maxMana, INT32_MAX - 1);
    EXPECT_TRUE(p.AddMaxMagic(1));
    EXPECT_EQ(p.maxMana, INT32_MAX);

    p.hunger = 90;
    p.foodSaturation = 10;
    EXPECT_TRUE(p.AddFood(30, 40));
    EXPECT_EQ(p.hunger, 100);
    // The saturation ends at 40 and not at 10 + 40, so the second argument is not simply added to
    // what was there.
    EXPECT_EQ(p.foodSaturation, 40);
    p.hunger = 20;
    EXPECT_TRUE(p.AddFood(5, 80));
    // The limit is the hunger after the meal, 20 + 5, and not the value before it.
    EXPECT_EQ(p.foodSaturation, 25) << "never above the hunger";
    p.hunger = INT32_MIN + 1;
    EXPECT_FALSE(p.AddFood(-5, 0));
}

// The command mode normally follows the game mode. Only a player leaving creative with keep set
// holds on to the old one, and a refused change leaves both alone.
TEST(PlayerStatsTest, GameModesChangeOnlyOnTheServerAndOnlyToKnownModes)
{
    struct Case {
        const char* what;
        bool server;
        int32_t gameMode, mode;
        bool keep;
        bool changed;
        int32_t expectedMode, expectedCommandMode;
    };
    const Case cases[] = {
        {"survival to creative", true, 0, 1, false, true, 1, 1},
        {"creative to adventure", true, 1, 2, false, true, 2, 2},
        {"creative keeps its command mode", true, 1, 0, true, true, 0, 1},
        {"keeping matters only for creative", true, 2, 0, true, true, 0, 0},
        {"an unknown mode", true, 0, 3, false, false, 0, 0},
        {"a negative mode", true, 0, -1, false, false, 0, 0},
        {"a client copy", false, 0, 1, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity p;
        // Decides whether the entity counts as the server's own or a client's copy; the copy in
        // the last row must refuse the change.
        p.SetControl(EntityNS::CONTROL_SERVER_SIDE, c.server);
        p.gameMode = c.gameMode;
        p.commandGameMode = c.gameMode;
        EXPECT_EQ(p.SetGameMode(c.mode, c.keep), c.changed);
        EXPECT_EQ(p.gameMode, c.expectedMode);
        EXPECT_EQ(p.commandGameMode, c.expectedCommandMode);
    }
}

// ---- teleports ---------------------------------------------------------------------------------------

TEST_F(PlayerServerTest, TeleportsMoveTheBoxAndTellTheSessionButRefuseImpossiblePlaces)
{
    Entity& p = NewPlayer();
    EXPECT_TRUE(server.Teleport(p, 320.5, -64.0, true));
    EXPECT_EQ(p.x, 320.5);
    EXPECT_EQ(p.y, -64.0);
    EXPECT_EQ(p.teleported, 1);
    EXPECT_EQ(links.teleported.size(), 1u);
    // 1e300 is finite but far outside any world, so a test for finite numbers alone would let it
    // through. Each bad value is tried on both axes.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        p.teleported = 0;
        EXPECT_FALSE(server.Teleport(p, bad, 0.0, false));
        EXPECT_FALSE(server.Teleport(p, 0.0, bad, false));
        EXPECT_EQ(p.x, 320.5);
        EXPECT_EQ(p.teleported, 0);
    }
    // Still the single call from the first teleport: a refused one must not be announced to the
    // session.
    EXPECT_EQ(links.teleported.size(), 1u);
    EXPECT_TRUE(server.TeleportToSpawn(p, 3, 4, false));
    // TeleportToSpawn takes units, so 3 and 4 become 48 and 64 pixels.
    EXPECT_EQ(p.x, 48.0);
    EXPECT_EQ(p.y, 64.0);
    // The dead stay where they fell (a command's, a script's or a portal's teleport alike); the
    // respawn still places them.
    p.teleported = 0;
    p.dying = 1;
    EXPECT_FALSE(server.Teleport(p, 900.0, 900.0, false));
    EXPECT_FALSE(server.TeleportToWorldSpawn(p));
    EXPECT_EQ(p.x, 48.0);
    EXPECT_EQ(p.teleported, 0);
    // Respawn succeeds on the very player that Teleport has just refused, so the ban on moving the
    // dead must not reach it.
    server.Respawn(p);
    EXPECT_EQ(p.dying, 0);
    EXPECT_EQ(p.teleported, 1);
    EXPECT_EQ(p.x, PlayerServer::WORLD_SPAWN_X * 16.0);
}

// ---- items -------------------------------------------------------------------------------------------

TEST_F(PlayerServerTest, AddBackpackFillsStacksThenAnEmptyCellAndDropsTheRest)
{
    // placed and dropped need not add up to count: of 200 items one call handles a single stack of
    // 99, and the remainder is neither placed nor dropped.
    struct Case {
        const char* what;
        int32_t count;
        int32_t existing;    // items of the kind already in cell 3
        bool full;           // every other cell holds a ruby
        int32_t placed;      // into cells
        int32_t dropped;     // as a drop
    };
    const Case cases[] = {
        {"a few into an empty backpack", 5, 0, false, 5, 0},
        {"at most one stack a call", 200, 0, false, 99, 0},
        {"onto the stack that has room", 10, 95, false, 10, 0},
        {"a full backpack drops everything", 7, 0, true, 0, 7},
        {"the room of the last stack, the rest dropped", 10, 95, true, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        links.drops.clear();
        Entity& p = NewPlayer();
        // Reuses the flag of the case to turn the player, so that drops are seen flying both ways:
        // 4.0 with the bit set and -4.0 without it.
        p.SetState(EntityNS::STATE_DIR, c.full);
        if (c.full)
            for (int i = 0; i < Inventories::BACKPACK_SLOTS; ++i)
                p.backpackInventory->GetSlot(i)->SetStackDirect(items.Stack(items.ruby));
        // Written after the rubies so that it replaces the one in cell 3. With 95 of 99 there, 4
        // more fit and 6 of the 10 are dropped.
        if (c.existing) p.backpackInventory->GetSlot(3)->SetStackDirect(items.Stack(items.stone, c.existing));
        EXPECT_EQ(server.AddBackpack(p, items.stone, c.count), c.placed);
        EXPECT_EQ(BackpackCount(p, items.stone), c.existing + c.placed);
        EXPECT_EQ(links.DroppedItems(items.stone), c.dropped);
        if (c.dropped) {
            ASSERT_EQ(links.drops.size(), 1u);
            EXPECT_EQ(links.drops[0].delay, PlayerServer::OVERFLOW_PICKUP_DELAY);
            EXPECT_EQ(links.drops[0].speedX, c.full ? 4.0 : -4.0);
            EXPECT_EQ(links.drops[0].x, p.x);
            EXPECT_EQ(links.drops[0].y, p.y);
        }
        if (c.placed && !c.existing && !c.full) {
            // In an empty backpack the items go to the first cell.
            EXPECT_EQ(p.backpackInventory->GetSlot(0)->GetStackRaw()->GetStackSize(), c.placed);
        }
        server.RemovePlayer(p.entityID);
    }
    // Ids that name no item and counts of zero or less have to return 0 and leave the backpack
    // without stones.
    Entity& p = NewPlayer();
    for (const auto& bad : {std::pair<int, int>{0, 5}, {-1, 5}, {9999, 5}, {items.stone, 0}, {items.stone, -3}})
        EXPECT_EQ(server.AddBackpack(p, bad.first, bad.second), 0);
    EXPECT_EQ(p.backpackInventory->CountItems(items.stone), 0);
}

// Drops one item and then the rest of the stack, checking after each step that the backpack and
// the drops together still hold 10.
TEST_F(PlayerServerTest, DroppingAnItemTakesItFromItsStackSoItNeverExistsTwice)
{
    Entity& p = NewPlayer();
    p.SetState(EntityNS::STATE_DIR, true);
    // The cell and this variable share one stack. DropItem has to reduce that stack itself, or the
    // items would lie on the ground and stay in the backpack.
    std::shared_ptr<ItemStack> stack = items.Stack(items.stone, 10);
    p.backpackInventory->GetSlot(2)->SetStackDirect(stack);
    // The last argument asks for a single item; with false the whole remaining stack goes.
    EXPECT_TRUE(server.DropItem(p, stack, true));
    EXPECT_EQ(BackpackCount(p, items.stone), 9);
    ASSERT_EQ(links.drops.size(), 1u);
    EXPECT_EQ(links.drops[0].count, 1);
    EXPECT_EQ(links.drops[0].speedX, 4.0);
    // The drop starts from the middle of the 28 by 46 box, raised by 6 pixels.
    EXPECT_EQ(links.drops[0].x, p.x + 14);
    EXPECT_EQ(links.drops[0].y, p.y + 23 - 6);
    EXPECT_TRUE(server.DropItem(p, stack, false));
    EXPECT_EQ(BackpackCount(p, items.stone), 0);
    EXPECT_TRUE(p.backpackInventory->GetSlot(2)->IsEmpty());
    EXPECT_EQ(links.DroppedItems(items.stone), 10);
    // The variable still points to the stack, which is now used up, so dropping it again must not
    // create a second drop.
    EXPECT_FALSE(server.DropItem(p, stack, false)) << "nothing left";
    // A client's copy drops nothing.
    Entity copy;
    copy.SetControl(EntityNS::CONTROL_SERVER_SIDE, false);
    EXPECT_FALSE(server.DropItem(copy, items.Stack(items.stone, 3), false));
    // Two drops in all: neither the empty stack nor the client's copy has added one.
    EXPECT_EQ(links.drops.size(), 2u);
}

// Leaves two places for stones, a started stack in the hot bar and one free cell at the end of the
// backpack, to show which is tried first.
TEST_F(PlayerServerTest, QuickMovingIntoThePlayerFillsTheBackpackBeforeTheHotBar)
{
    Entity& p = NewPlayer();
    p.backpackInventory->GetSlot(4)->SetStackDirect(items.Stack(items.stone, 90));
    for (int i = Inventories::HOT_BAR_SLOTS; i < Inventories::BACKPACK_SLOTS - 1; ++i)
        p.backpackInventory->GetSlot(i)->SetStackDirect(items.Stack(items.ruby));
    std::shared_ptr<Slot> source = Slot::Create();
    source->SetStackDirect(items.Stack(items.stone, 99));
    // The free cell 49 takes all 99, although cell 4 in the hot bar had room for 9 of them.
    EXPECT_EQ(QuickMoveToInventory(p, CellRef(source)), 99);
    EXPECT_EQ(p.backpackInventory->GetSlot(49)->GetStackRaw()->GetStackSize(), 99) << "the backpack's free cell first";
    EXPECT_EQ(p.backpackInventory->GetSlot(4)->GetStackRaw()->GetStackSize(), 90);
    source->SetStackDirect(items.Stack(items.stone, 20));
    // Now the rest of the backpack is full, so 9 go onto the stack of 90 in cell 4 and the other
    // 11 into a further cell of the hot bar.
    EXPECT_EQ(QuickMoveToInventory(p, CellRef(source)), 20);
    EXPECT_EQ(p.backpackInventory->GetSlot(4)->GetStackRaw()->GetStackSize(), 99);
    EXPECT_EQ(BackpackCount(p, items.stone), 99 + 90 + 20);
}

TEST_F(PlayerServerTest, OnlyThePlayersThatAreAliveLookForDrops)
{
    Entity& a = NewPlayer("Ann");
    Entity& b = NewPlayer("Bob");
    b.dying = 1;
    server.Update();
    EXPECT_EQ(links.pickUps, std::vector<int32_t>{a.entityID});
    server.SetWorldLinks(nullptr);
    server.Update();
    // Without links Update has nobody to ask and must simply pass over the pick-up, so the count
    // stays at 1.
    EXPECT_EQ(links.pickUps.size(), 1u);
}

// ---- sounds and effects ------------------------------------------------------------------------------

namespace {

// A host with no sessions: the queues are read before any flush.
struct QuietHost : WorldNS::ChunkLoaderHost {
    // Answers with an empty list, so there is nobody to send to and the queued sounds and effects
    // can be examined.
    void CollectSessions(std::vector<WorldNS::ServerSession>& out) override { out.clear(); }
    // One scratch stream serves whichever packet is begun; its content is not looked at.
    Kelvane::ByteStream& BeginPacket(const WorldNS::ServerSession&, int32_t) override { return stream; }
    void EndPacket(const WorldNS::ServerSession&) override {}
    void WriteWeather(const WorldNS::ServerSession&) override {}
    void CapturePlayers(WorldNS::SaveUnit&) override {}
    void UnitWritten(const WorldNS::SaveUnit&, bool) override {}
    bool HasLeftPlayers() override { return false; }
    bool SaveModData(const Mod&, Kelvane::Json&) override { return false; }
    int32_t GetShutdownState() override { return 0; }
    void SetShutdownState(int32_t) override {}
    bool IsChunkLogOn() override { return false; }
    WorldNS::Data& GetWorldData() override { return world; }
    Kelvane::ByteStream stream;
    WorldNS::Data world;
};

} // namespace

// Reads the queues after each event. The list of sounds is never emptied in between, so its
// expected size grows from 1 to 4.
TEST_F(PlayerWorldTest, SplashesExperienceAndHitsQueueTheirSoundsAndEffects)
{
    QuietHost host;
    SoundSender sounds(host);
    EffectBroadcaster effects(host);
    server.SetEffects(&sounds, &effects);
    // The sound ids are global; the copy is put back at the end. The ids set below are all
    // different, so each queued sound shows which event caused it.
    const WellKnownSounds oldSounds = g_sounds;
    g_sounds.splash = 11;
    g_sounds.orb = 12;
    g_sounds.weapon = 13;
    liquids.At(WATER).color = 0xFF112233u;

    // Falling into water fast enough: one splash with the water's colour at the box centre.
    Entity& p = NewPlayer("Ann", 160, 160);
    Flood(WATER, 63);
    // The water was not touched before this tick, so the player enters it now and is fast enough
    // to splash.
    p.spy = 5.0;
    server.TickPlayer(p);
    ASSERT_EQ(effects.Events().size(), 1u);
    const EffectEvent& e = effects.Events()[0];
    EXPECT_EQ(e.kind, EffectEventKind::SPLASH);
    // The colour travels in a signed field; the cast back to unsigned restores the same 32 bits
    // for the comparison.
    EXPECT_EQ(static_cast<uint32_t>(e.i3), 0xFF112233u);
    // The middle of the box at 160, 160: 160 + 28 / 2 = 174 and 160 + 46 / 2 = 183.
    EXPECT_EQ(e.x, 174.0);
    EXPECT_EQ(e.y, 183.0);
    ASSERT_EQ(sounds.Queued().size(), 1u);
    EXPECT_EQ(sounds.Queued()[0].soundId, 11);
    EXPECT_EQ(sounds.Queued()[0].onScreenOnly, 0);
    // Staying in, or moving slowly across the surface, splashes nothing.
    server.TickPlayer(p);
    for (int x = 10; x <= 11; ++x)
        for (int y = 10; y <= 12; ++y) chunks.RemoveLiquidAt(x, y);
    // The water is gone, so this tick crosses the surface on the way out, too slowly to splash.
    p.spy = 2.0;
    server.TickPlayer(p);
    EXPECT_EQ(effects.Events().size(), 1u);

    // Experience plays the orb for those who see the player; a strike with a sound of its own plays it.
    server.AddExperience(p, 30);
    EXPECT_EQ(p.expLevel, 3);
    ASSERT_EQ(sounds.Queued().size(), 2u);
    EXPECT_EQ(sounds.Queued()[1].soundId, 12);
    EXPECT_EQ(sounds.Queued()[1].onScreenOnly, 1);
    // An invincible player would not be struck, and then no sound would be queued.
    p.isInvincible = 0;
    ASSERT_TRUE(StrikePlayer(server, DamageSource{}, p, Attack(1), 77, false, 0.0));
    ASSERT_EQ(sounds.Queued().size(), 3u);
    EXPECT_EQ(sounds.Queued()[2].soundId, 77);
    // The sound is placed by the unit of the box centre: 174 / 16 is 10 and 183 / 16 is 11 after
    // rounding down.
    EXPECT_EQ(sounds.Queued()[2].xTile, 10);
    EXPECT_EQ(sounds.Queued()[2].yTile, 11);
    static_cast<Player&>(server).PlayLocalSound(p);
    ASSERT_EQ(sounds.Queued().size(), 4u);
    EXPECT_EQ(sounds.Queued()[3].soundId, 13);
    EXPECT_EQ(sounds.Queued()[3].onScreenOnly, 1);
    g_sounds = oldSounds;
}
