// What the server world's NPC object connects for an NPC's death and contact: the type's built-in
// death routine runs through the server's AI, so the snow queen's death breaks the ball where she
// came to be with its drops (and nothing else, and nothing where no ball stands); the players' death
// messages find the NPC that killed while it lives.
#include <gtest/gtest.h>

#include <memory>

#include "blocks/wellknownblocks.h"
#include "entities/entitycollider.h"
#include "game/blockactions/blockfixture.h"
#include "net/servernpcs.h"
#include "npcs/npcbuiltins.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"

namespace {

class ServerNpcHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_wellKnownBlocks.snowGlassBall = BALL;
        NpcTypeRecord type;
        type.width = 32;
        type.height = 48;
        type.health = 100;
        NpcAIRecord ai;
        ai.onKilled = NpcRoutine::ON_SNOW_QUEEN_KILLED;
        queen = registry.AddType(type, ai);
        NpcTypeRecord plain = type;
        plainType = registry.AddType(plain, NpcAIRecord());
        ServerNpcs::Services services;
        services.chunks = &world.chunks;
        services.collider = &collider;
        services.players = &world.players;
        services.effects = &world.effects;
        services.sounds = &world.sounds;
        services.registry = &registry;
        services.actions = world.actions.get();
        services.spawnQuick = 0;
        services.stopSpawn = 1;
        npcs.reset(new ServerNpcs(services));
    }
    void TearDown() override
    {
        npcs.reset();
        g_wellKnownBlocks.snowGlassBall = 0;
    }
    NpcNS::Entity& Make(int32_t type, int tileX, int tileY)
    {
        NpcNS::Entity& npc = npcs->Npcs().Create(type, tileX * 16.0, tileY * 16.0 - 48, 0, 0);
        npc.saveXi = tileX;
        npc.saveYi = tileY;
        return npc;
    }
    size_t Events(int32_t kind) const
    {
        size_t n = 0;
        for (const EffectEvent& e : world.effects.Events()) n += e.kind == kind;
        return n;
    }

    // The ball is the stone of the small world: it drops a stone item.
    static constexpr int BALL = BlockTest::STONE;
    BlockTest::BlockWorld world;
    EntityNS::EntityCollider collider{true, world.chunks, &world.blocks};
    NpcRegistry registry;
    int32_t queen = 0, plainType = 0;
    std::unique_ptr<ServerNpcs> npcs;
};

} // namespace

TEST_F(ServerNpcHooksTest, TheSnowQueensDeathBreaksOnlyTheBallWhereSheCameToBe)
{
    struct Row {
        const char* what;
        bool isQueen;
        int atPlace;  // the front at her saved place (0 none)
        int tileX;    // her saved place's column (outside the loaded chunk: -10)
        bool broken;
    };
    const Row rows[] = {
        {"the ball at her place", true, BALL, 20, true},
        {"dirt at her place", true, BlockTest::DIRT, 22, false},
        {"nothing at her place", true, 0, 24, false},
        {"her place in no loaded chunk", true, BALL, -10, false},
        {"a ball under an NPC without the routine", false, BALL, 26, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int y = 30;
        // The place and balls beside it and above it, which no death may touch.
        if (r.tileX >= 0) {
            if (r.atPlace != 0) world.map.SetFront(r.tileX, y, r.atPlace, 0, false);
            world.map.SetFront(r.tileX + 1, y, BALL, 0, false);
            world.map.SetFront(r.tileX, y - 1, BALL, 0, false);
        }
        world.drops.drops.clear();
        world.effects.Flush();
        NpcNS::Entity& npc = Make(r.isQueen ? queen : plainType, r.tileX, y);
        npc.saveXi = r.tileX;
        npcs->Npcs().Kill(npc, 0.0, 0.0, 0, false);
        if (r.tileX >= 0) {
            EXPECT_EQ(world.Front(r.tileX, y), r.broken ? 0 : r.atPlace);
            EXPECT_EQ(world.Front(r.tileX + 1, y), BALL);
            EXPECT_EQ(world.Front(r.tileX, y - 1), BALL);
        }
        EXPECT_EQ(world.drops.Count(BlockTest::STONE_ITEM), r.broken ? 1 : 0);
        EXPECT_EQ(Events(NpcNS::EFFECT_SNOW_BALL_BREAK), r.broken ? 1u : 0u);
        npcs->Npcs().Prepare();
        if (r.tileX >= 0) {
            world.map.SetFront(r.tileX + 1, y, 0, 0, false);
            world.map.SetFront(r.tileX, y - 1, 0, 0, false);
            world.map.SetFront(r.tileX, y, 0, 0, false);
        }
    }
}

TEST_F(ServerNpcHooksTest, ThePlayersAskTheNpcObjectWhichNpcAHandleNamesWhileItLives)
{
    ASSERT_EQ(world.players.GetNpcLinks(), npcs.get());
    NpcNS::Entity& npc = Make(plainType, 20, 30);
    const UNIQUE_ENTITY handle{npc.entityID, npc.uniqueID};
    EXPECT_EQ(npcs->LiveNpcType(handle), plainType);
    EXPECT_EQ(npcs->LiveNpcType(UNIQUE_ENTITY{handle.entityID, handle.uniqueID + 1}), 0) << "a stale handle";
    EXPECT_EQ(npcs->LiveNpcType(UNIQUE_ENTITY{handle.entityID + 100, handle.uniqueID}), 0) << "no NPC there";
    EXPECT_EQ(npcs->LiveNpcType(UNIQUE_ENTITY{-1, 0}), 0);
    npcs->Npcs().Kill(npc, 0.0, 0.0, 0, false);
    npcs->Npcs().Prepare();
    EXPECT_EQ(npcs->LiveNpcType(handle), 0) << "a dead NPC names nobody";
    npcs.reset();
    EXPECT_EQ(world.players.GetNpcLinks(), nullptr) << "the links leave with the NPC object";
}
