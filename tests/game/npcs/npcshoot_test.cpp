// An NPC's use of one of its tool slots on the server: the type's "tools" fill the slots, a use
// request shoots the item's projectile along the NPC's watch angle (owned by the NPC, hitting
// players only), as many as the item's shootTimes, and the shot strikes a player in its way with
// the NPC-projectile cause. Nothing is shot for an item without a projectile or AI, a slot outside
// the NPC's, a script that shoots itself, a weapon inside stone, or on the client.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "blockactions/npcweaponcheck.h"
#include "blockactions/toolcheck.h"
#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "support/game/hookscripthost.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worlddata.h"

namespace {

// Serves both as the index of the solid entry SetUp puts in the block table and as the tile id the
// stone test writes, so the table has to be resized past it.
constexpr int kNpcShotStone = 1;

class NpcShootTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        // The bow is the working case and the others vary it: the fan shoots three with a
        // deviation, the wand names no projectile, the pebble has neither an AI nor the shootable
        // flag, and the dud has a shootTimes of 0. The order of the archer's "tools" is the slot
        // order the rows below count on.
        WriteBaseMod(
            {{"data/item_config.json", R"({"ai": [{"bow_ai": {"directHitPlayer": true}}]})"},
             {"data/items.json", R"([
                 {"bow": {"type": "TOOLS", "ai": "bow_ai", "shootable": true, "shootProjectileId": "arrow", "speed": 6, "shootTimes": 1}},
                 {"fan": {"type": "TOOLS", "ai": "bow_ai", "shootable": true, "shootProjectileId": "arrow", "speed": 6, "shootTimes": 3, "deviation": 0.2}},
                 {"wand": {"type": "TOOLS", "ai": "bow_ai", "shootable": true, "speed": 6, "shootTimes": 1}},
                 {"pebble": {"type": "TOOLS", "shootProjectileId": "arrow", "speed": 6, "shootTimes": 1}},
                 {"dud": {"type": "TOOLS", "ai": "bow_ai", "shootable": true, "shootProjectileId": "arrow", "speed": 6, "shootTimes": 0}}])"},
             {"data/projectile_config.json", R"({"ai": [{"plain": {}}]})"},
             {"data/projectiles.json", R"([{"arrow": {"ai": "plain", "width": 8, "height": 8}}])"},
             {"data/npcs.json", R"([{"archer": {"width": 20, "height": 30, "health": 100, "attack": 7,
                                               "tools": ["bow", "fan", "wand", "pebble", "dud"]}},
                                   {"plain": {"width": 20, "height": 30, "health": 100}}])"}});
        Load();
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, so it
        // must cope with pointers that were never filled.
        ASSERT_TRUE(succeeded) << progress.FailureText();
        archer = RootRegistry(ModKind::NPC).GetID("archer");
        plain = RootRegistry(ModKind::NPC).GetID("plain");
        arrow = RootRegistry(ModKind::PROJECTILE).GetID("arrow");
        g_itemRegistry->SetScriptHost(&host);
        // Two entries: id 0 keeps its defaults and stands for open space, id 1 becomes the stone.
        table.blocks.resize(2);
        table.blocks[kNpcShotStone].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        // Sections the projectiles may fly in.
        WorldNS::Chunk* chunk = chunks.GetChunk(0, 0);
        for (int i = 0; i < 32 * 32; ++i) chunk->GetSection(i).ticket = 5;
        npcs.reset(new NpcNS::NpcServer(nullptr, nullptr, nullptr, 0, 0));
        npcs->SetPlayers(&players);
        collider.reset(new EntityNS::EntityCollider(true, chunks, &table));
        // The links and the services below hold raw pointers, so the NPC server and the collider
        // have to exist before they are filled in, and the projectile server before the checker is
        // given it.
        ProjectileNS::ServerLinks links;
        links.chunks = &chunks;
        links.collider = collider.get();
        links.blocks = &table;
        links.npcs = npcs.get();
        links.players = &players;
        projectiles.reset(new ProjectileNS::ProjectileServer(links));
        ToolNS::CheckServer::Services services;
        services.players = &players;
        services.npcs = npcs.get();
        services.projectiles = projectiles.get();
        check.reset(new ToolNS::CheckServer(World(), services));
    }
    void TearDown() override
    {
        // The registry is a global while the host is a member of this fixture, so the pointer is
        // taken back before the host goes. The registry can be null when loading failed.
        if (g_itemRegistry) g_itemRegistry->SetScriptHost(nullptr);
        // Taken down users first: the checker points at the projectile and NPC servers, and the
        // projectile server points at the NPC server.
        check.reset();
        projectiles.reset();
        npcs.reset();
        ModFixture::TearDown();
    }
    // Call it once the collider is made, since it hands out the raw pointer. The server's checker
    // and the client's one are both built from it, so they look at the same world.
    ToolNS::Check::World World() { return {&players, &chunks, collider.get(), &data, &table}; }

    // The archer with its centre at (400, 400), watching along angle.
    NpcNS::Entity& Archer(double angle)
    {
        // The position is the box's corner: 390 + 20 / 2 and 385 + 30 / 2 put the centre at (400,
        // 400).
        NpcNS::Entity& npc = npcs->Create(archer, 390, 385, 0, 0);
        npc.watchAngle = angle;
        // True faces right. An angle of -2.5 has a cosine of about -0.8 and faces left; so does
        // NaN, as its comparison is false, although that row still expects a shot to the right.
        npc.SetState(EntityNS::STATE_DIR, std::cos(angle) >= 0);
        // The tick's side step gives the NPC its type's attack.
        npcs->SideUpdate(npc);
        return npc;
    }
    // The script's UseTool (1-based slot) and the tick's use pass.
    void Use(NpcNS::Entity& npc, int32_t slot, ToolNS::Check* with)
    {
        // No range check here, on purpose for the rows with bad slots: slot 6 becomes index 5, one
        // past the archer's last index of 4, and slot -1 becomes -2.
        npc.selectedTool = slot - 1;
        npc.toolUseRequest = 1;
        ToolNS::UpdateNpcUses(*npcs, with);
    }
    // The tests run the projectile server's Prepare between a use and the count they compare.
    int32_t Count() const { return projectiles->ProjectileCount(); }

    int32_t archer = 0, plain = 0, arrow = 0;
    KvTest::HookScriptHost host;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::Data data;
    PlayerNS::PlayerServer players;
    std::unique_ptr<NpcNS::NpcServer> npcs;
    std::unique_ptr<EntityNS::EntityCollider> collider;
    std::unique_ptr<ProjectileNS::ProjectileServer> projectiles;
    std::unique_ptr<ToolNS::CheckServer> check;
};

} // namespace

TEST_F(NpcShootTest, TheTypesToolsFillTheSlotsOneItemEach)
{
    NpcNS::Entity& npc = Archer(0.0);
    // Fatal checks, because the loop below indexes the slots up to 4.
    ASSERT_EQ(npc.toolSlotCount, 5);
    ASSERT_EQ(npc.toolSlots.size(), 5u);
    EXPECT_EQ(npc.hasItemSlots, 1);
    const char* names[] = {"bow", "fan", "wand", "pebble", "dud"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_FALSE(npc.toolSlots[i]->IsEmpty());
        EXPECT_EQ(npc.toolSlots[i]->GetStackRaw()->ItemId(), RootRegistry(ModKind::ITEM).GetID(names[i]));
        EXPECT_EQ(npc.toolSlots[i]->GetStackRaw()->GetStackSize(), 1);
    }
    NpcNS::Entity& other = npcs->Create(plain, 100, 100, 0, 0);
    EXPECT_EQ(other.toolSlotCount, 0);
    EXPECT_EQ(other.hasItemSlots, 0);
}

TEST_F(NpcShootTest, AUseShootsTheItemsProjectileAlongTheWatchAngleOwnedByTheNpc)
{
    struct Row {
        const char* what;
        int32_t slot;
        double angle;
        int32_t shots;
    };
    // Slots are 1-based, in the order of the archer's tools. The last row shows that a bad angle
    // still shoots instead of cancelling the use.
    const Row rows[] = {
        {"the bow to the right", 1, 0.0, 1},
        {"the bow up and left", 1, -2.5, 1},
        {"the fan shoots three", 2, 0.5, 3},
        {"a wand without a projectile", 3, 0.0, 0},
        {"an item without an AI", 4, 0.0, 0},
        {"an item that shoots nothing", 5, 0.0, 0},
        {"a slot past the NPC's slots", 6, 0.0, 0},
        {"a slot before the first", -1, 0.0, 0},
        {"a watch angle that is no number aims right", 1, std::nan(""), 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NpcNS::Entity& npc = Archer(r.angle);
        const int32_t before = Count();
        Use(npc, r.slot, check.get());
        projectiles->Prepare();
        EXPECT_EQ(Count() - before, r.shots);
        // The request is used up even when nothing was shot; otherwise the next pass would try it
        // again.
        EXPECT_EQ(npc.toolUseRequest, 0);
        // The selection returns to the first slot after every row, also after one outside the
        // slots, such as index 5.
        EXPECT_EQ(npc.selectedTool, 0);
        const double aim = std::isfinite(r.angle) ? r.angle : 0.0;
        int32_t seen = 0;
        projectiles->ForEachLive([&](ProjectileNS::Entity& p) {
            // The count of matching shots is held against the row as well as the total, so a shot
            // with a wrong or missing owner fails the row.
            if (!p.owner.Is(ProjectileNS::REF_NPC, npc.entityID, npc.uniqueID)) return;
            ++seen;
            EXPECT_EQ(p.id, arrow);
            EXPECT_TRUE(p.toPlayer);
            EXPECT_FALSE(p.toNpc) << "an NPC's shot never hits NPCs";
            // The archer type's attack of 7, since none of the items sets one.
            EXPECT_EQ(p.baseAttack.attack, 7);
            EXPECT_NEAR(std::hypot(p.spx, p.spy), 6.0, 1e-6);
            // Within the item's deviation of the aim.
            const double off = std::remainder(std::atan2(p.spy, p.spx) - aim, 2 * ToolNS::PI);
            // The remainder brings the difference of two angles into -pi to pi, so directions on
            // either side of the half turn still compare as close. The bound is the fan's
            // deviation of 0.2, and the bow is held to the same one.
            EXPECT_LE(std::fabs(off), 0.2 + 1e-6);
            // It leaves from the far end of the weapon's box, ahead of the NPC along the aim.
            const double dx = p.CentreX() - 400, dy = p.CentreY() - 400;
            // The dot product with the aim's unit vector is the distance ahead of the NPC's
            // centre. At an angle of 0 it asks for a projectile centre beyond x = 420.
            EXPECT_GT(dx * std::cos(aim) + dy * std::sin(aim), 20.0);
        });
        EXPECT_EQ(seen, r.shots);
        // Shots and shooter both go, so the next row starts with an empty field.
        projectiles->Clear();
        npcs->RemoveNow(npc.entityID);
    }
}

TEST_F(NpcShootTest, NothingIsShotByAScriptThatShootsItselfInsideStoneOrOnTheClient)
{
    struct Row {
        const char* what;
        const char* hook;
        bool stone;
        bool client;
    };
    const Row rows[] = {
        {"a script with OnShootFromNpc", "OnShootFromNpc", false, false},
        {"a script with CheckShoot", "CheckShoot", false, false},
        {"a weapon inside stone", "", true, false},
        {"the client's checker", "", false, true},
    };
    // The plain checker rather than the server's subclass, and it is given no services to shoot
    // with.
    ToolNS::Check client(World(), false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one host, so a hook left over from an earlier row would stop the later
        // shots for the wrong reason.
        host.hooks.clear();
        if (*r.hook) host.hooks.insert(r.hook);
        // Written anew for each row: the client's row comes after the stone one, and needs the
        // tiles back at 0 to show that the checker alone prevents the shot.
        for (int x = 24; x < 30; ++x)
            for (int y = 22; y < 28; ++y) chunks.FindUnit(x, y)->WriteTileFront(r.stone ? kNpcShotStone : 0, 0);
        NpcNS::Entity& npc = Archer(0.0);
        Use(npc, 1, r.client ? static_cast<ToolNS::Check*>(&client) : check.get());
        projectiles->Prepare();
        // An absolute count works without clearing, as every row must leave none behind.
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(npc.toolUseRequest, 0);
        npcs->RemoveNow(npc.entityID);
    }
}

TEST_F(NpcShootTest, TheShotStrikesThePlayerInItsWayAsAnNpcsProjectile)
{
    const int32_t id = players.CreatePlayer(470, 385, Account());
    players.Prepare();
    PlayerNS::Entity& target = *players.GetPlayer(id);
    // A known full health lets any damage end the loop below.
    target.health = target.maxHealth = 100;
    NpcNS::Entity& npc = Archer(0.0);
    Use(npc, 1, check.get());
    // The comma runs Prepare first and then yields the count; the inner parentheses keep the macro
    // from reading it as two arguments.
    ASSERT_EQ((projectiles->Prepare(), Count()), 1);
    // Stops at the first damage. The limit of 30 ticks turns a missed shot into a failed check
    // instead of an endless loop.
    for (int tick = 0; tick < 30 && target.health == 100; ++tick) {
        // Both locators are refilled from the servers before each tick, so the projectile's search
        // for targets works on current positions.
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_NPC, *npcs);
        projectiles->Tick();
    }
    EXPECT_LT(target.health, 100) << "the arrow flew into the player";
    EXPECT_EQ(npc.health, 100) << "nor does it turn on its shooter";
}
