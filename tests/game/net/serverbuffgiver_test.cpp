// The buffs projectiles give on a touch (a flaming boomerang): the named buff on the live player or
// NPC of the index, recorded for the sync, never shortening a longer one; nothing for a name no
// mod registered, no time, a target that is gone, dying or of no kind.
#include <gtest/gtest.h>

#include <string>

#include "buffs/buffregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "net/serverbuffgiver.h"
#include "npcs/npcregistry.h"
#include "npcs/npcserver.h"
#include "players/account.h"
#include "players/playerserver.h"

namespace {

int32_t BuffGiverFireId()
{
    NameIdMapper& names = RootRegistry(ModKind::BUFF);
    const int32_t id = names.FindID("fire");
    return id > 0 ? id : names.Register("fire");
}

} // namespace

TEST(ServerBuffGiverTest, ATouchGivesTheNamedBuffToTheLiveTargetOnly)
{
    const int32_t fire = BuffGiverFireId();
    ASSERT_TRUE(IsRegisteredBuff(fire));
    PlayerNS::PlayerServer players;
    NpcRegistry npcTypes;
    NpcTypeRecord type;
    type.width = type.height = 20;
    type.health = 10;
    const int32_t beast = npcTypes.AddType(type, NpcAIRecord());
    NpcNS::NpcServer npcs(nullptr, &npcTypes, nullptr, 0, 0);
    ServerBuffGiver giver(&players, &npcs);
    const int32_t playerId = players.CreatePlayer(100, 100, Account());
    players.Prepare();
    PlayerNS::Entity& player = *players.GetPlayer(playerId);
    NpcNS::Entity& npc = npcs.Create(beast, 200, 100, 0, 0);
    const int32_t npcId = npc.entityID;

    struct Row {
        const char* what;
        int32_t kind, index;
        const char* name;
        int32_t ticks;
        int32_t playerTime, npcTime; // the fire each carries afterwards
    };
    const Row rows[] = {
        {"a player", ProjectileNS::REF_PLAYER, playerId, "fire", 60, 60, 0},
        {"an NPC", ProjectileNS::REF_NPC, npcId, "fire", 60, 60, 60},
        {"a shorter time keeps the longer", ProjectileNS::REF_NPC, npcId, "fire", 10, 60, 60},
        {"a longer time lengthens it", ProjectileNS::REF_PLAYER, playerId, "fire", 90, 90, 60},
        {"a name no mod registered", ProjectileNS::REF_PLAYER, playerId, "no_such_buff", 500, 90, 60},
        {"no time", ProjectileNS::REF_NPC, npcId, "fire", 0, 90, 60},
        {"a negative time", ProjectileNS::REF_NPC, npcId, "fire", -5, 90, 60},
        {"an index no player has", ProjectileNS::REF_PLAYER, playerId + 40, "fire", 500, 90, 60},
        {"an index no NPC has", ProjectileNS::REF_NPC, 1 << 30, "fire", 500, 90, 60},
        {"a target of no kind", ProjectileNS::REF_NONE, playerId, "fire", 500, 90, 60},
        {"no name", ProjectileNS::REF_PLAYER, playerId, nullptr, 500, 90, 60},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        giver.AddBuff(r.kind, r.index, r.name, r.ticks);
        EXPECT_EQ(player.buffs.TimeOf(fire), r.playerTime);
        EXPECT_EQ(npc.buffs.TimeOf(fire), r.npcTime);
    }
    // A dying player burns no more.
    player.buffs.RemoveBuff(true, fire);
    player.dying = 1;
    giver.AddBuff(ProjectileNS::REF_PLAYER, playerId, "fire", 60);
    EXPECT_EQ(player.buffs.TimeOf(fire), 0);
}
