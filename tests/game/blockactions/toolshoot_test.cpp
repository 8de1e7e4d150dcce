// Shooting uses: the ammunition a weapon takes, the mana and solid gates, the consumption roll,
// the server's shot (count, spread, speed and attack), what a shot spends (ammunition, mana,
// wear) and when nothing is spent: creative players, scripts that shoot themselves, weapons that
// shoot nothing, the client.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/items/itemfixture.h"
#include "items/itemai.h"
#include "items/itemscripthost.h"
#include "items/slot.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

using KvTest::TestItems;

namespace {

// Runs the tool check one update at a time and compares the shots that reach a recording
// projectile maker with what left the player's backpack, mana and weapon wear. The fixture edits
// the shared test item rows into weapons and ammunition, rebuilds the registry from them, and
// hands the maker to the server through its services. A test then creates a player, puts the
// weapon in cell 0 and the rounds in a later cell, and calls Use. Item edits and recorded shots
// last until the test ends, so tests with several rows undo, overwrite or count past what earlier
// rows left.
constexpr int kShotStone = 1;
// kShotAICount sizes the AI table in SetUp, so it must stay one above the highest id here.
constexpr int kGunAI = 1, kBowAI = 2, kStaffAI = 3, kShotAICount = 4;
// The test items as weapons and ammunition: the pick is a gun of ammunition kind 7 and level 2,
// the apple a bullet of level 0, the gem a bullet of level 2, the sword a staff that spends mana,
// the dirt an arrow of another kind.
constexpr int kGun = TestItems::PICK, kPlainBullet = TestItems::APPLE, kGoodBullet = TestItems::GEM,
              kStaff = TestItems::SWORD, kArrow = TestItems::DIRT;
// All different, so the type of a recorded shot tells whether it came from the weapon's row or
// from the round's.
constexpr int kGunShot = 11, kPlainShot = 12, kGoodShot = 13, kStaffShot = 14, kThroughShot = 15;

// Stands in for the script side: tests choose by item id which items have a script, and by name
// which hooks exist. The hook names are shared by all scripted items.
class ShotScriptHost : public ItemScriptHost {
public:
    bool HasScript(const Item& item) override { return scripted.count(item.id) != 0; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Kelvane::Json Save(ItemStack&) override { return Kelvane::Json(); }
    void Load(ItemStack&, const Kelvane::Json&) override {}
    bool DefinesHook(const Item& item, const char* hook) override
    {
        // A hook needs a scripted item as well, so clearing scripted hides the hooks too.
        return HasScript(item) && hooks.count(std::string(hook)) != 0;
    }
    std::set<int> scripted;
    std::set<std::string> hooks;
};

// Takes the place of the world's projectile creation: it keeps the arguments of player shots for
// the tests to read and creates nothing.
struct RecordingMaker : ToolNS::ProjectileMaker {
    struct Shot {
        int32_t type;
        BaseAttack attack;
        int32_t owner;
        double x, y, speedX, speedY;
    };
    std::vector<Shot> shots;
    bool MakePlayerShot(int32_t type, const BaseAttack& attack, int32_t owner, uint32_t, double x, double y, double sx,
                        double sy) override
    {
        // The unnamed uint32_t argument is not kept, so no test can check it.
        shots.push_back(Shot{type, attack, owner, x, y, sx, sy});
        return true;
    }
    bool MakeNpcShot(int32_t, const BaseAttack&, int32_t, uint32_t, double, double, double, double) override
    {
        ++npcShots;
        return true;
    }
    int npcShots = 0;
    bool MakeLoose(int32_t, const BaseAttack&, int32_t, double, double, double, double) override
    {
        // Fails the running test at once, even if that test never looks at the maker.
        ADD_FAILURE() << "a use makes no projectile of no one";
        return false;
    }
    // Only kThroughShot passes blocks; the other types stay subject to the solid gate.
    bool ShootsThroughBlocks(int32_t type) const override { return type == kThroughShot; }
    int32_t LargerSide(int32_t) const override { return 16; }
};

class ToolShootTest : public testing::Test {
public:
    void SetUp() override
    {
        // Index 0 is the empty block and index 1 is kShotStone; another test block needs a larger
        // size.
        table.blocks.resize(2);
        table.blocks[kShotStone].collision = BlockNS::SOLID;
        // The only chunk loaded. Tests dereference FindUnit without a null check, so their unit
        // coordinates must lie inside it.
        chunks.AddChunk(0, 0);
        ais.table.Resize(kShotAICount);
        ais.table.At(kGunAI).consumeItems = true;
        // Two points of wear for each use that shoots: the three uses in the gun test cost 6.
        ais.table.At(kGunAI).shootDecreaseDurable = 2;
        ais.table.At(kStaffAI).consumeMana = true;
        auto& rows = items.registry.rows;
        ItemTypeData& gun = rows[kGun];
        gun.ai = kGunAI;
        gun.shootable = true;
        gun.ammo = 7;
        gun.ammoLevel = 2;
        gun.shootProjectileId = kGunShot;
        gun.speed = 10;
        gun.shootTimes = 1;
        gun.enchantments.clear();
        for (int id : {kPlainBullet, kGoodBullet, kArrow}) {
            rows[id].type = PROJECTILES;
            // Kind 7 matches the gun and kind 8 does not, which makes the arrow the round that
            // must be passed over.
            rows[id].ammo = id == kArrow ? 8 : 7;
            rows[id].max = 99;
        }
        // The level 2 gun is expected to shoot kGunShot even with this round, so kPlainShot
        // turning up there would mean the round's projectile was wrongly used.
        rows[kPlainBullet].projectileId = kPlainShot;
        rows[kGoodBullet].ammoLevel = 2;
        rows[kGoodBullet].projectileId = kGoodShot;
        rows[kGoodBullet].speed = 5;
        rows[kGoodBullet].damage = 3;
        ItemTypeData& staff = rows[kStaff];
        staff.ai = kStaffAI;
        staff.shootable = true;
        staff.shootProjectileId = kStaffShot;
        staff.shootTimes = 1;
        staff.speed = 4;
        staff.consumeMana = 5;
        // No stack exists yet: the items are made again from the edited rows.
        items.registry.items.clear();
        items.registry.Build();
        items.registry.SetScriptHost(&host);
        host.scripted = {kGun, kStaff};
        // Set before the server is constructed from services on the next line.
        services.projectiles = &maker;
        server.reset(new ToolNS::CheckServer(World(), services));
    }
    // Members are destroyed in reverse order, so host goes before items; detaching it here keeps
    // the registry from holding a pointer to a dead host.
    void TearDown() override { items.registry.SetScriptHost(nullptr); }

    ToolNS::Check::World World() { return {&players, &chunks, &collider, &data, &table}; }
    // Takes the centre of the player, while CreatePlayer is given the corner, hence the half
    // sizes. Facing 1 with angle 0 aims along positive x, which the speed and angle checks rely
    // on.
    PlayerNS::Entity& Shooter(double cx = 800, double cy = 800)
    {
        const int32_t id = players.CreatePlayer(cx - PlayerNS::Entity::WIDTH / 2, cy - PlayerNS::Entity::HEIGHT / 2, Account());
        PlayerNS::Entity& p = *players.GetByEntityID(id);
        p.facing = 1;
        p.mouseAngle = 0.0f;
        p.mana = 100;
        p.baseAttack = BaseAttack{4, 1, 0};
        return p;
    }
    Slot& Put(PlayerNS::Entity& p, int cell, int itemId, int count)
    {
        Slot& slot = *p.backpackInventory->GetSlot(cell);
        slot.SetStackDirect(items.Stack(itemId, count));
        return slot;
    }
    // An empty cell counts as 0, so a test may spend the last round without a special case.
    int Count(PlayerNS::Entity& p, int cell)
    {
        const ItemStack* s = p.backpackInventory->GetSlot(cell)->GetStackRaw();
        return s ? s->GetStackSize() : 0;
    }
    // Plays one use. The locator is rebuilt first because players may have been created or removed
    // since the last call, and the cooldown is zeroed so that uses can follow one another without
    // waiting.
    void Use(ToolNS::Check& check, PlayerNS::Entity& p)
    {
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        p.useItem = 1;
        p.useColdTime = 0;
        check.UpdatePlayers();
    }
    // Edits an item in place: stacks of it keep pointing at it.
    void SetItem(int id, void (*edit)(Item&)) { edit(*const_cast<Item*>(items.Get(id))); }

    TestItems items;
    ItemAIRegistry ais;
    ShotScriptHost host;
    RecordingMaker maker;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    PlayerNS::PlayerServer players;
    // Takes chunks and table at construction, so it must stay declared after both.
    EntityNS::EntityCollider collider{true, chunks, &table};
    WorldNS::Data data;
    ToolNS::CheckServer::Services services;
    std::unique_ptr<ToolNS::CheckServer> server;
};

} // namespace

TEST_F(ToolShootTest, TheWeaponTakesTheFirstAmmunitionOfItsKindAndLevel)
{
    struct Row {
        int cell3, cell10, cell20; // item ids (0 empty)
        int weaponLevel;
        int found;
    };
    // The expected value is a cell index, or -1 for none. A round of exactly the weapon's level
    // wins over cell order, and level 0 is the fallback. In the first row cell 3 holds level 0 and
    // cell 10 level 2, so a level 2 gun gets 10.
    const Row rows[] = {
        {kPlainBullet, kGoodBullet, 0, 2, 10},   // level 2 wanted: the level-2 cell, though later
        {kPlainBullet, 0, 0, 2, 3},              // none of level 2: a level-0 cell
        {kArrow, kPlainBullet, 0, 2, 10},        // another kind never counts
        {kGoodBullet, kPlainBullet, 0, 0, 3},    // a weapon of level 0 takes the first of any level
        {kArrow, 0, 0, 0, -1},
        {0, 0, kGoodBullet, 1, -1},              // level 1 wanted: neither 2 nor (absent) 0
        {0, 0, 0, 2, -1},
    };
    for (const Row& r : rows) {
        PlayerNS::Entity& p = Shooter();
        if (r.cell3) Put(p, 3, r.cell3, 5);
        if (r.cell10) Put(p, 10, r.cell10, 5);
        if (r.cell20) Put(p, 20, r.cell20, 5);
        // A copy, so changing its level leaves the registry's gun alone for the other rows.
        Item weapon = *items.Get(kGun);
        weapon.ammoLevel = r.weaponLevel;
        EXPECT_EQ(ToolNS::Check::FindAmmunition(p, weapon), r.found)
            << r.cell3 << " " << r.cell10 << " " << r.cell20 << " level " << r.weaponLevel;
        // The next row gets a new player, so no rounds of this row remain in the backpack.
        players.RemovePlayer(p.entityID);
    }
}

TEST_F(ToolShootTest, AGunShootsItsAmmunitionAndSpendsOneRoundAndWear)
{
    PlayerNS::Entity& p = Shooter();
    Put(p, 0, kGun, 1);
    Put(p, 5, kGoodBullet, 10);
    // Read before the first shot, since the wear check below is a difference over all three.
    const double durable = p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable();
    for (int shot = 1; shot <= 3; ++shot) {
        Use(*server, p);
        ASSERT_EQ(maker.shots.size(), static_cast<size_t>(shot));
        EXPECT_EQ(Count(p, 5), 10 - shot) << "noConsumeChance 0 always consumes";
    }
    const RecordingMaker::Shot& s = maker.shots[0];
    EXPECT_EQ(s.type, kGoodShot) << "the ammunition's projectile";
    EXPECT_EQ(s.owner, p.entityID);
    EXPECT_EQ(s.attack.attack, 4 + 3) << "the player's attack plus the round's damage";
    EXPECT_NEAR(std::hypot(s.speedX, s.speedY), 15.0, 1e-9) << "the weapon's speed plus the round's";
    EXPECT_NEAR(s.speedY, 0.0, 1e-9) << "deviation 0 shoots along the aim";
    EXPECT_GT(s.x, 800) << "from the far end of the use box";
    EXPECT_EQ(p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable(), durable - 6) << "two a shot";
    EXPECT_EQ(p.useState, 0) << "the server ends the shooting use";

    // A level-0 round in a level-2 gun: the gun's own projectile.
    Put(p, 5, kPlainBullet, 3);
    Use(*server, p);
    EXPECT_EQ(maker.shots.back().type, kGunShot);
    EXPECT_EQ(Count(p, 5), 2);
}

// Uses only chances at or beyond the two ends, 1 and above or 0 and below, so the result does not
// depend on the random numbers drawn.
TEST_F(ToolShootTest, TheConsumptionRollFollowsTheChanceToKeep)
{
    struct Row {
        double noConsumeChance;
        int spentOfTen;
    };
    const Row rows[] = {{1.0, 0}, {5.0, 0}, {0.0, 10}, {-3.0, 10}};
    for (const Row& r : rows) {
        // Stays in the registry after the row, but each row writes its own value before shooting.
        const_cast<Item*>(items.Get(kGun))->noConsumeChance = r.noConsumeChance;
        PlayerNS::Entity& p = Shooter();
        Put(p, 0, kGun, 1);
        Put(p, 1, kGoodBullet, 50);
        for (int i = 0; i < 10; ++i) Use(*server, p);
        EXPECT_EQ(50 - Count(p, 1), r.spentOfTen) << r.noConsumeChance;
        players.RemovePlayer(p.entityID);
    }
    // Four rows of ten uses: keeping the round must not stop the shot.
    EXPECT_EQ(maker.shots.size(), 40u) << "every use shot";
    EXPECT_EQ(maker.npcShots, 0) << "a player's shots are the player's";
}

TEST_F(ToolShootTest, WhatStopsAShotSpendsNothing)
{
    // Each setUp brings in one obstacle. The lambdas capture nothing so that they convert to plain
    // function pointers, which is why the fixture is passed in.
    struct Row {
        const char* what;
        void (*setUp)(ToolShootTest&, PlayerNS::Entity&);
    };
    const Row rows[] = {
        {"no ammunition", [](ToolShootTest& t, PlayerNS::Entity& p) { t.Put(p, 5, kArrow, 10); }},
        {"a script that shoots itself",
         [](ToolShootTest& t, PlayerNS::Entity&) { t.host.hooks = {"OnShootFromPlayer"}; }},
        {"a script that checks its shots", [](ToolShootTest& t, PlayerNS::Entity&) { t.host.hooks = {"CheckShoot"}; }},
        {"no server script", [](ToolShootTest& t, PlayerNS::Entity&) { t.host.scripted.clear(); }},
        {"a weapon that shoots nothing",
         [](ToolShootTest& t, PlayerNS::Entity&) { t.SetItem(kGun, [](Item& r) { r.shootTimes = 0; }); }},
        {"a negative shot count",
         [](ToolShootTest& t, PlayerNS::Entity&) { t.SetItem(kGun, [](Item& r) { r.shootTimes = -4; }); }},
        {"an item that is no shooter",
         [](ToolShootTest& t, PlayerNS::Entity&) { t.SetItem(kGun, [](Item& r) { r.shootable = false; }); }},
        {"a wall in the way", [](ToolShootTest& t, PlayerNS::Entity& p) {
             // Fills units 48 to 55 by 46 to 53 around the shooter with solid stone, so the place
             // the shot would leave from is blocked.
             for (int x = 48; x < 56; ++x)
                 for (int y = 46; y < 54; ++y) t.chunks.FindUnit(x, y)->WriteTileFront(kShotStone, 0);
             (void)p;
         }},
    };
    for (const Row& r : rows) {
        PlayerNS::Entity& p = Shooter();
        Put(p, 0, kGun, 1);
        // The row's text is compared here and again below, so renaming that row means changing
        // both comparisons.
        if (std::string(r.what) != "no ammunition") Put(p, 5, kGoodBullet, 10);
        r.setUp(*this, p);
        const double durable = p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable();
        // The maker is not cleared between rows, so the count before the use is the reference.
        const size_t shots = maker.shots.size();
        Use(*server, p);
        EXPECT_EQ(maker.shots.size(), shots) << r.what;
        EXPECT_EQ(p.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable(), durable) << r.what;
        if (std::string(r.what) != "no ammunition") {
            EXPECT_EQ(Count(p, 5), 10) << r.what;
        }
        // Back to the plain gun for the next row.
        players.RemovePlayer(p.entityID);
        host.hooks.clear();
        host.scripted = {kGun, kStaff};
        // Restores the two item fields that rows change; a row that edits another field must have
        // it reset here too.
        SetItem(kGun, [](Item& row) {
            row.shootTimes = 1;
            row.shootable = true;
        });
        for (int x = 48; x < 56; ++x)
            for (int y = 46; y < 54; ++y) chunks.FindUnit(x, y)->ClearFront();
    }
}

TEST_F(ToolShootTest, SeveralShotsSpreadWithinTheDeviationAndHugeCountsAreCapped)
{
    SetItem(kGun, [](Item& r) {
        r.shootTimes = 5;
        r.deviation = 0.2;
    });
    PlayerNS::Entity& p = Shooter();
    Put(p, 0, kGun, 1);
    Put(p, 5, kGoodBullet, 10);
    Use(*server, p);
    ASSERT_EQ(maker.shots.size(), 5u);
    // The aim is angle 0, so the angle of the speed vector is itself the deviation, and 1e-9
    // allows for rounding.
    for (const RecordingMaker::Shot& s : maker.shots) EXPECT_LE(std::fabs(std::atan2(s.speedY, s.speedX)), 0.2 + 1e-9);
    EXPECT_EQ(Count(p, 5), 9) << "one round for the whole volley";

    SetItem(kGun, [](Item& r) { r.shootTimes = 2000000000; });
    // Cleared so that the size checked below is that of one use alone.
    maker.shots.clear();
    Use(*server, p);
    EXPECT_EQ(maker.shots.size(), static_cast<size_t>(ToolNS::MAX_SHOT_PROJECTILES));
}

TEST_F(ToolShootTest, ManaGatesAStaffExceptForCreativePlayers)
{
    PlayerNS::Entity& p = Shooter();
    Put(p, 0, kStaff, 1);
    // Enough for two shots at 5 each: 12, 7, 2. The third use finds 2, which is below 5, and must
    // leave it untouched.
    p.mana = 12;
    Use(*server, p);
    Use(*server, p);
    EXPECT_EQ(maker.shots.size(), 2u);
    EXPECT_EQ(p.mana, 2);
    Use(*server, p);
    EXPECT_EQ(maker.shots.size(), 2u) << "too little mana";
    EXPECT_EQ(p.mana, 2);
    EXPECT_EQ(maker.shots[0].type, kStaffShot);

    // Mana is still 2, so a shot now shows that creative mode skips the gate as well as the cost.
    p.gameMode = GAME_MODE_CREATIVE;
    Use(*server, p);
    EXPECT_EQ(maker.shots.size(), 3u);
    EXPECT_EQ(p.mana, 2) << "a creative player spends no mana";

    // The staff player is still in the world and is updated too, so the total of 4 also shows that
    // he did not shoot again.
    PlayerNS::Entity& gunner = Shooter(1200, 800);
    gunner.gameMode = GAME_MODE_CREATIVE;
    Put(gunner, 0, kGun, 1);
    Put(gunner, 7, kGoodBullet, 4);
    const double durable = gunner.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable();
    Use(*server, gunner);
    EXPECT_EQ(maker.shots.size(), 4u);
    EXPECT_EQ(Count(gunner, 7), 4) << "nor ammunition";
    EXPECT_EQ(gunner.backpackInventory->GetSlot(0)->GetStackRaw()->GetDurable(), durable) << "nor wear";
}

TEST_F(ToolShootTest, ProjectilesThatPassBlocksLeaveFromInsideThem)
{
    SetItem(kStaff, [](Item& r) { r.shootProjectileID = kThroughShot; });
    // The same units as the wall that stops the gun in WhatStopsAShotSpendsNothing.
    for (int x = 48; x < 56; ++x)
        for (int y = 46; y < 54; ++y) chunks.FindUnit(x, y)->WriteTileFront(kShotStone, 0);
    PlayerNS::Entity& p = Shooter();
    Put(p, 0, kStaff, 1);
    Use(*server, p);
    ASSERT_EQ(maker.shots.size(), 1u);
    EXPECT_EQ(maker.shots[0].type, kThroughShot);
}

TEST_F(ToolShootTest, TheClientNeverShootsNorSpends)
{
    // A plain Check built with false plays the client's part, in place of the fixture's server.
    ToolNS::Check client(World(), false);
    PlayerNS::Entity& p = Shooter();
    Put(p, 0, kGun, 1);
    Put(p, 5, kGoodBullet, 10);
    p.useState = 1;
    Use(client, p);
    EXPECT_TRUE(maker.shots.empty());
    EXPECT_EQ(Count(p, 5), 10);
}
