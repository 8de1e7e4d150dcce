// The tool checker: a player's swing tests the held item's box against the map (solid blocks stop
// it, fragile ones are cut on the server) and against the players under it (struck unless the
// world has no PvP, worn weapons breaking), the uses a client may ask for per cool-down, and the
// scripts' queries over the map and the players.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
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

// Numbering starts at 1 so that id 0 stays free for an empty cell, which is how the cutting test
// reads a removed block. BLOCK_COUNT is 4 and sizes the block table, leaving row 0 at its
// defaults.
enum Block : int { STONE = 1, WEB, GLASS, BLOCK_COUNT };
// Item AIs: a sword that hits players and cuts fragile blocks, a pick that only swings.
enum AI : int { SWORD_AI = 1, PICK_AI, AI_COUNT };

// The item scripts as the checker sees them: which items have a server script, which take hits
// over, and a ModifyHitPlayer that doubles the attack (or refuses).
class FakeScriptHost : public ItemScriptHost {
public:
    bool HasScript(const Item& item) override { return scripted.count(item.id) != 0; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Kelvane::Json Save(ItemStack&) override { return Kelvane::Json(); }
    void Load(ItemStack&, const Kelvane::Json&) override {}
    // Answers true for the one hook name CheckHitPlayer, and only when the item is in both sets.
    // Emptying scripted therefore switches the hook off as well, whatever checkHitPlayer still
    // holds.
    bool DefinesHook(const Item& item, const char* hook) override
    {
        return HasScript(item) && checkHitPlayer.count(item.id) != 0 && std::string(hook) == "CheckHitPlayer";
    }
    // The player is recorded and the attack doubled before the answer is given, so a refusal has
    // these effects too. A test that sets refuse can rely on the return value, not on an untouched
    // attack.
    bool ModifyHitPlayer(ItemStack&, PlayerNS::Entity& player, BaseAttack& attack) override
    {
        modified.push_back(player.entityID);
        attack.attack *= 2;
        return !refuse;
    }
    std::set<int> scripted, checkHitPlayer;
    std::vector<int32_t> modified;
    bool refuse = false;
};

// A checker of either side that records what the server's would do to the world.
class RecordingCheck : public ToolNS::Check {
public:
    RecordingCheck(const World& world, bool isServer, WorldNS::WorldMap& map) : Check(world, isServer), m_map(map) {}

    // Holds plain copies of the values at the moment of the strike, so a test can go on changing
    // the players, their facing for instance, without altering hits already recorded.
    struct Hit {
        int32_t target, userIndex, itemId, attack;
        double direction;
    };
    std::vector<Hit> hits;
    std::vector<std::pair<int, int>> cut;
    int broken = 0;

protected:
    void HitPlayer(const ToolNS::UseContext& ctx, PlayerNS::Entity& target, double direction, const BaseAttack& attack,
                   int32_t itemId) override
    {
        hits.push_back({target.entityID, ctx.userIndex, itemId, attack.attack, direction});
    }
    // The block has to leave the map here, not just be noted: the solid test that follows the
    // cutting must find the cell empty, or cut glass would still count as solid.
    void DestroyFragileBlock(int x, int y) override
    {
        cut.emplace_back(x, y);
        m_map.RemoveFront(x, y);
    }
    // Wear goes through the real WearToolInSlot, so the stack in the slot truly loses durability
    // or vanishes. Only the true result, meaning the tool broke, is counted.
    void WearSlot(PlayerNS::Entity&, Slot& slot, double amount) override
    {
        if (ToolNS::WearToolInSlot(slot, amount)) ++broken;
    }

private:
    WorldNS::WorldMap& m_map;
};

class ToolCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Block and AI tables are sized by their COUNT entries before any row is filled, since the
        // rows are reached by index. GLASS is both solid and fragile while WEB is only fragile,
        // which lets the tests tell the two properties apart.
        table.blocks.resize(BLOCK_COUNT);
        table.blocks[STONE].collision = BlockNS::SOLID;
        table.blocks[WEB].isDestroyByWeapon = true;
        table.blocks[GLASS].collision = BlockNS::SOLID;
        table.blocks[GLASS].isDestroyByWeapon = true;
        for (int cx = 0; cx <= 1; ++cx) chunks.AddChunk(cx, 0);
        ais.table.Resize(AI_COUNT);
        ItemAIData& sword = ais.table.At(SWORD_AI);
        sword.directHitPlayer = true;
        sword.destroyFragileBlocks = true;
        sword.hitDecreaseDurable = 1;
        items.registry.rows[TestItems::SWORD].ai = SWORD_AI;
        items.registry.rows[TestItems::PICK].ai = PICK_AI;
        items.registry.SetScriptHost(&host);
        host.scripted = {TestItems::SWORD, TestItems::PICK};
    }
    // The registry holds a bare pointer to host. Members are destroyed in reverse order of
    // declaration, so host goes before items, and the pointer must be cleared while both still
    // exist.
    void TearDown() override { items.registry.SetScriptHost(nullptr); }

    // A player whose box centre is (cx, cy), facing right and aiming at angle.
    PlayerNS::Entity& Add(double cx, double cy, float angle = 0.0f)
    {
        // CreatePlayer takes the box's corner, so half the width and height are taken off the
        // wanted centre. The tests can then state distances between players centre to centre: 1000
        // and 1030 are 30 pixels apart.
        const int32_t id = players.CreatePlayer(cx - PlayerNS::Entity::WIDTH / 2, cy - PlayerNS::Entity::HEIGHT / 2, Account());
        PlayerNS::Entity& p = *players.GetByEntityID(id);
        p.entityID = id;
        p.mouseAngle = angle;
        p.facing = 1;
        return p;
    }
    // A negative durable leaves the new stack's own durability alone. The returned slot belongs to
    // the player's backpack, so it shows the wear or the emptied cell after a swing.
    Slot& Hold(PlayerNS::Entity& p, int itemId, double durable = -1)
    {
        Slot& slot = *p.backpackInventory->GetSlot(p.heldSlot);
        slot.SetStackDirect(items.Stack(itemId, 1));
        if (durable >= 0) slot.GetStackRaw()->SetDurable(durable);
        return slot;
    }
    ToolNS::Check::World World() { return {&players, &chunks, &collider, &data, &table}; }
    // Runs one tick with a fresh request. The locator is rebuilt first so that it matches the
    // players added, removed or cleared since the last swing; the request is set last because the
    // update consumes it.
    void Swing(ToolNS::Check& check, PlayerNS::Entity& user)
    {
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        user.useItem = 1;
        check.UpdatePlayers();
    }

    // The order of these members matters: map and collider are built from chunks and table, which
    // must therefore be declared above them.
    TestItems items;
    ItemAIRegistry ais;
    FakeScriptHost host;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    PlayerNS::PlayerServer players;
    EntityNS::EntityCollider collider{true, chunks, &table};
    WorldNS::Data data;
};

TEST_F(ToolCheckTest, AWeaponBoxIsTestedSixPixelsSmallerAndNoSmallerThanFour)
{
    RecordingCheck check(World(), true, map);
    map.SetFront(100, 100, STONE, 0, false);
    struct Case {
        uint32_t width, height;
        int32_t testedWidth, testedHeight;
    };
    // Each side is tested as the larger of side minus 6 and 4: 100 gives 94, 20 gives 14, 8 would
    // give 2 and becomes 4. The sides 3 and 0 would go below zero, and as the fields are unsigned
    // a plain subtraction would wrap to a huge box instead of reaching the minimum.
    const Case cases[] = {{8, 8, 4, 4}, {100, 20, 94, 14}, {10, 3, 4, 4}, {0, 0, 4, 4}};
    for (const Case& c : cases) {
        bool solid = false, destroyed = false;
        // Blocks are 16 pixels wide, so 1608 is 100 * 16 + 8, the middle of block 100. Even the
        // smallest box of 4 pixels then lies wholly inside the stone, which spans 1600 to 1616.
        check.WeaponCollideWithMap({1608, 1608, c.width, c.height, 0.0f}, false, solid, destroyed);
        EXPECT_EQ(collider.GetRotatedBox().width, c.testedWidth) << c.width;
        EXPECT_EQ(collider.GetRotatedBox().height, c.testedHeight) << c.height;
        EXPECT_TRUE(solid) << c.width;
        EXPECT_FALSE(destroyed);
    }
    // Clear of the stone, nothing is touched.
    bool solid = true, destroyed = true;
    check.WeaponCollideWithMap({1800, 1608, 8, 8, 0.0f}, true, solid, destroyed);
    EXPECT_FALSE(solid);
    EXPECT_FALSE(destroyed);
    // Near chunks that are not loaded the collider tests nothing (a stone at the edge of the
    // loaded world is not found); a box that is not a number finds nothing.
    map.SetFront(2047, 100, STONE, 0, false);
    check.WeaponCollideWithMap({2047 * 16 + 8, 1608, 32, 32, 0.0f}, true, solid, destroyed);
    EXPECT_FALSE(solid);
    check.WeaponCollideWithMap({0.0 / 0.0, 1608, 32, 32, 0.0f}, true, solid, destroyed);
    EXPECT_FALSE(solid);
}

TEST_F(ToolCheckTest, TheServerCutsFragileBlocksFirstWhileTheClientOnlySeesThemSolid)
{
    struct Case {
        bool isServer, destroy;
        int block;
        bool solid, destroyed, remains;
    };
    const Case cases[] = {
        {true, true, GLASS, false, true, false},   // cut, then no longer solid
        {false, true, GLASS, true, false, true},   // the client counts it
        {true, false, GLASS, true, false, true},   // not asked to cut
        {true, true, WEB, false, true, false},     // fragile and not solid
        {true, true, STONE, true, false, true},    // stone is not fragile
    };
    for (const Case& c : cases) {
        map.SetFront(100, 100, c.block, 0, true);
        // The side is fixed when a checker is built, so each case needs its own.
        RecordingCheck check(World(), c.isServer, map);
        bool solid = false, destroyed = false;
        check.WeaponCollideWithMap({1608, 1608, 32, 32, 0.7f}, c.destroy, solid, destroyed);
        int id = 0;
        map.GetFrontID(100, 100, id);
        EXPECT_EQ(solid, c.solid) << c.isServer << c.block;
        EXPECT_EQ(destroyed, c.destroyed) << c.isServer << c.block;
        EXPECT_EQ(id != 0, c.remains) << c.isServer << c.block;
        // Empties the cell for the next case, as three of the five leave their block standing.
        map.RemoveFront(100, 100);
    }
}

TEST_F(ToolCheckTest, ASwingStrikesThePlayersUnderTheBoxOnceAndWearsTheWeapon)
{
    RecordingCheck check(World(), true, map);
    PlayerNS::Entity& user = Add(1000, 1000);
    // The attack set here arrives as 7 in the recorded hit. Although the sword is scripted, the
    // host's doubling is not applied to a direct swing; it shows only in the scripts' query,
    // tested further down.
    user.baseAttack.attack = 7;
    PlayerNS::Entity& front = Add(1030, 1000);
    // This player and the waiting one stand about as near as the one in front, so only their dying
    // and isSpawning states keep them from being struck.
    PlayerNS::Entity& dying = Add(1030, 1010);
    dying.dying = 1;
    PlayerNS::Entity& waiting = Add(1025, 995);
    waiting.isSpawning = 1;
    Add(1200, 1000); // out of reach
    Slot& slot = Hold(user, TestItems::SWORD);
    const uint32_t before = GameRandomState();
    Swing(check, user);
    // Exactly one hit also shows that the swinging player is not struck by his own weapon.
    ASSERT_EQ(check.hits.size(), 1u);
    EXPECT_EQ(check.hits[0].target, front.entityID);
    EXPECT_EQ(check.hits[0].userIndex, user.entityID);
    EXPECT_EQ(check.hits[0].itemId, TestItems::SWORD);
    EXPECT_EQ(check.hits[0].attack, 7);
    EXPECT_EQ(check.hits[0].direction, 0.0) << "facing right";
    EXPECT_EQ(slot.GetStackRaw()->GetDurable(), 99.0) << "one hit wears one";
    EXPECT_EQ(GameRandomState(), before) << "wear draws from the durability generator only";
    EXPECT_EQ(user.useItem, 0) << "the request is consumed";
    EXPECT_EQ(user.useState, 0);

    // A player facing left knocks toward the left.
    user.facing = 0;
    user.useColdTime = 0;
    Swing(check, user);
    ASSERT_EQ(check.hits.size(), 2u);
    EXPECT_DOUBLE_EQ(check.hits[1].direction, ToolNS::PI);
}

TEST_F(ToolCheckTest, WhoStrikesAndWhenTheWeaponWearsOrBreaks)
{
    // The defaults describe a plain hit: one strike and durability falling from 50 to 49. Each
    // case below changes one condition along with the results it affects. A negative durableAfter
    // means the slot must end up empty.
    struct Case {
        const char* name;
        bool isServer = true;
        bool noPvp = false;
        int32_t gameMode = 0;
        int item = TestItems::SWORD;
        bool scripted = true, takesHitsOver = false;
        double durable = 50;
        bool solidInTheWay = false;
        size_t hits = 1;
        double durableAfter = 49;
        bool broken = false;
    };
    std::vector<Case> cases(9);
    cases[0].name = "a plain hit";
    cases[1].name = "the client strikes nothing", cases[1].isServer = false, cases[1].hits = 0, cases[1].durableAfter = 50;
    cases[2].name = "no PvP", cases[2].noPvp = true, cases[2].hits = 0, cases[2].durableAfter = 50;
    cases[3].name = "creative never wears", cases[3].gameMode = 1, cases[3].durableAfter = 50;
    cases[4].name = "the last point breaks it", cases[4].durable = 0.5, cases[4].durableAfter = -1, cases[4].broken = true;
    cases[5].name = "an AI without direct hits", cases[5].item = TestItems::PICK, cases[5].hits = 0, cases[5].durableAfter = 50;
    cases[6].name = "no server script", cases[6].scripted = false, cases[6].hits = 0, cases[6].durableAfter = 50;
    cases[7].name = "the script takes hits over", cases[7].takesHitsOver = true, cases[7].hits = 0, cases[7].durableAfter = 50;
    cases[8].name = "a wall between", cases[8].solidInTheWay = true, cases[8].hits = 0, cases[8].durableAfter = 50;
    for (const Case& c : cases) {
        // Players of the previous case must go, or they would stand under the box too and add to
        // the hits.
        players.Clear();
        RecordingCheck check(World(), c.isServer, map);
        data.noPvp = c.noPvp;
        host.scripted = c.scripted ? std::set<int>{TestItems::SWORD, TestItems::PICK} : std::set<int>{};
        host.checkHitPlayer = c.takesHitsOver ? std::set<int>{TestItems::SWORD} : std::set<int>{};
        // Block (63, 62) covers pixels 1008 to 1024 across and 992 to 1008 down, so it lies
        // between the centres at 1000 and 1030. Stone is not fragile, so the sword cannot cut its
        // way through.
        if (c.solidInTheWay) map.SetFront(63, 62, STONE, 0, false); // under the box's middle
        PlayerNS::Entity& user = Add(1000, 1000);
        user.gameMode = c.gameMode;
        Add(1030, 1000);
        Slot& slot = Hold(user, c.item, c.durable);
        Swing(check, user);
        EXPECT_EQ(check.hits.size(), c.hits) << c.name;
        EXPECT_EQ(check.broken, c.broken ? 1 : 0) << c.name;
        if (c.durableAfter < 0) {
            EXPECT_TRUE(slot.IsEmpty()) << c.name;
        } else if (!slot.IsEmpty()) {
            EXPECT_EQ(slot.GetStackRaw()->GetDurable(), c.durableAfter) << c.name;
        } else {
            ADD_FAILURE() << c.name << ": the weapon broke";
        }
        map.RemoveFront(63, 62);
    }
}

TEST_F(ToolCheckTest, AdventurersNeverCutBlocksAndSwingsFollowTheCoolDown)
{
    RecordingCheck check(World(), true, map);
    PlayerNS::Entity& user = Add(1000, 1000);
    Hold(user, TestItems::SWORD);
    // The web is fragile but not solid, and no other player exists yet, so the only thing these
    // two swings can change is the list of cut blocks. Game mode 2 leaves it empty, mode 0 adds
    // the one cell.
    map.SetFront(63, 62, WEB, 0, false);
    user.gameMode = 2;
    Swing(check, user);
    EXPECT_TRUE(check.cut.empty());
    user.gameMode = 0;
    user.useColdTime = 0;
    Swing(check, user);
    EXPECT_EQ(check.cut, (std::vector<std::pair<int, int>>{{63, 62}}));

    // The sword cools down for its cold time (0 in the table: one tick); a request meanwhile is
    // dropped, not kept.
    items.registry.rows[TestItems::SWORD].ai = SWORD_AI;
    PlayerNS::Entity& target = Add(1030, 1000);
    (void)target;
    // The tick lowers the cool-down before looking at the request, so a wait of 3 costs two swings
    // and the third, reaching 0, is taken at once. Code that tested first and lowered afterwards
    // would strike one tick later.
    user.useColdTime = 3;
    Swing(check, user); // 3 -> 2: dropped
    Swing(check, user); // 2 -> 1: dropped
    EXPECT_EQ(check.hits.size(), 0u);
    Swing(check, user); // 1 -> 0: taken
    EXPECT_EQ(check.hits.size(), 1u);
    EXPECT_EQ(user.useColdTime, 1) << "a cold time of 0 still waits one tick";
    // Without a request nothing happens, whatever the cool-down.
    check.UpdatePlayers();
    check.UpdatePlayers();
    EXPECT_EQ(check.hits.size(), 1u);
}

TEST_F(ToolCheckTest, TheScriptsHitQueryFindsTheFirstLivePlayerButTheLastHit)
{
    // The checker is the client's here: unlike a direct swing, the scripts' query finds players on
    // that side as well.
    RecordingCheck check(World(), false, map);
    PlayerNS::Entity& a = Add(500, 500);
    PlayerNS::Entity& gone = Add(505, 500);
    gone.isSpawning = 1;
    EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
    const ToolNS::ObbDouble box{500, 500, 40, 40, 0.3f};
    std::shared_ptr<ItemStack> sword = items.Stack(TestItems::SWORD, 1);
    BaseAttack attack;
    attack.attack = 5;
    BaseAttack out;
    // Starts as a handle that matches nobody, so the comparison below passes only if the query
    // writes the result.
    UNIQUE_ENTITY hit{9, 9};
    EXPECT_TRUE(check.WeaponCollide(sword, box, attack, UNIQUE_ENTITY{}, out, hit));
    EXPECT_EQ(hit, (UNIQUE_ENTITY{a.entityID, a.uniqueID}));
    EXPECT_EQ(out.attack, 10) << "the item script's hook changed the attack";
    EXPECT_EQ(host.modified, std::vector<int32_t>{a.entityID});
    EXPECT_TRUE(check.hits.empty()) << "a query strikes nobody";
    // The hook may refuse; an item without a script hits as it is.
    host.refuse = true;
    EXPECT_FALSE(check.WeaponCollide(sword, box, attack, UNIQUE_ENTITY{}, out, hit));
    // A refused hit returns false but still names the player it concerned, so a caller must go by
    // the return value and not by the handle.
    EXPECT_EQ(hit.entityID, a.entityID);
    host.scripted.clear();
    EXPECT_TRUE(check.WeaponCollide(sword, box, attack, UNIQUE_ENTITY{}, out, hit));
    EXPECT_EQ(out.attack, 5);
    // The only live player was hit last: nothing, and the empty handle.
    EXPECT_FALSE(check.WeaponCollide(sword, box, attack, UNIQUE_ENTITY{a.entityID, a.uniqueID}, out, hit));
    EXPECT_EQ(hit, UNIQUE_ENTITY{});
    // A handle whose player left is skipped.
    players.RemovePlayer(a.entityID);
    EXPECT_FALSE(check.WeaponCollide(sword, box, attack, UNIQUE_ENTITY{}, out, hit));
}

TEST_F(ToolCheckTest, TheClientAsksForAUseOnlyWithAnItemThatHasAnAIAndACooledWeapon)
{
    PlayerNS::Entity& p = Add(1000, 1000);
    struct Case {
        const char* name;
        int item; // 0: an empty hand
        int32_t coldTime;
        uint8_t dying;
        bool asked;
    };
    const Case cases[] = {
        {"a sword", TestItems::SWORD, 0, 0, true},   {"an empty hand", 0, 0, 0, false},
        {"dirt has no AI", TestItems::DIRT, 0, 0, false}, {"still cooling", TestItems::SWORD, 3, 0, false},
        {"dying", TestItems::SWORD, 0, 1, false},
    };
    for (const Case& c : cases) {
        // One player serves all cases, so the hand, the request fields, the cool-down and the
        // dying state are all set again each time; a request left standing would make the next one
        // fail.
        Slot& slot = *p.backpackInventory->GetSlot(p.heldSlot);
        if (c.item) slot.SetStackDirect(items.Stack(c.item, 1));
        else slot.ClearStack();
        p.useItem = 0;
        p.actionId = 0;
        p.actionPending = 0;
        p.useColdTime = c.coldTime;
        p.dying = c.dying;
        EXPECT_EQ(ToolNS::RequestLocalUse(p), c.asked) << c.name;
        EXPECT_EQ(p.useItem, c.asked ? 1 : 0) << c.name;
        EXPECT_EQ(p.actionPending, c.asked ? 1 : 0) << c.name;
        EXPECT_EQ(p.actionId, c.asked ? c.item : 0) << c.name << ": the tool use names the item";
    }
    // A request already standing is not asked again.
    p.dying = 0;
    p.useColdTime = 0;
    p.backpackInventory->GetSlot(p.heldSlot)->SetStackDirect(items.Stack(TestItems::SWORD, 1));
    // No tick runs between the two calls, so the first request is still waiting when the second is
    // made and the second returns false.
    EXPECT_TRUE(ToolNS::RequestLocalUse(p));
    EXPECT_FALSE(ToolNS::RequestLocalUse(p));
}

TEST_F(ToolCheckTest, OnlyToolsWearAndOnlyThoseThatMayBreakLeaveTheCell)
{
    struct Case {
        const char* name;
        int item;
        double durable, amount;
        bool noLoss, noBreaking;
        bool broke, empty;
        double after;
    };
    // Wear stops at zero: 10 less 1 leaves 9, while 0.5 less 1 gives 0 and not -0.5. At zero the
    // tool breaks and its cell is emptied, unless isNoBreaking keeps it there with 0. With
    // isNoLoss nothing is taken off, and an amount that is not a number leaves the 10 unchanged.
    const Case cases[] = {
        {"worn", TestItems::SWORD, 10, 1, false, false, false, false, 9},
        {"the last half point", TestItems::SWORD, 0.5, 1, false, false, true, true, 0},
        {"never breaks", TestItems::SWORD, 0.5, 1, false, true, false, false, 0},
        {"never loses", TestItems::SWORD, 0.5, 1, true, false, false, false, 0.5},
        {"not a tool", TestItems::DIRT, 0, 1, false, false, false, false, 0},
        {"not a number", TestItems::SWORD, 10, 0.0 / 0.0, false, false, false, false, 10},
    };
    for (const Case& c : cases) {
        // Both flags are written for every case, so that a setting from one row of the table does
        // not carry over into the next.
        items.registry.rows[TestItems::SWORD].isNoLoss = c.noLoss;
        items.registry.rows[TestItems::SWORD].isNoBreaking = c.noBreaking;
        std::shared_ptr<Slot> slot = Slot::Create();
        slot->SetStackDirect(items.Stack(c.item, 1));
        slot->GetStackRaw()->SetDurable(c.durable);
        slot->GetStackRaw()->SetChangedFlags(0);
        EXPECT_EQ(ToolNS::WearToolInSlot(*slot, c.amount), c.broke) << c.name;
        EXPECT_EQ(slot->IsEmpty(), c.empty) << c.name;
        // A broken tool leaves no stack to read, so its after value is not compared.
        if (!slot->IsEmpty()) {
            EXPECT_EQ(slot->GetStackRaw()->GetDurable(), c.after) << c.name;
        }
    }
}

} // namespace
