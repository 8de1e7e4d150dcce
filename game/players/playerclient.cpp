#include "players/playerclient.h"

#include "buffs/buffregistry.h"
#include "players/playerblocklinks.h"
#include "players/playerskeleton.h"
#include "players/playerscripts.h"

namespace PlayerNS {

PlayerClient::PlayerClient(EntityNS::EntityCollider* collider) : ClientManager(false, nullptr)
{
    SetEntityCollider(collider);
    m_motionHook = [](Entity& player) { RunHook(player, Hook::Motion); };
}

Entity* PlayerClient::AddRemotePlayer(bool isLocal, int32_t serverId, uint32_t uniqueId, double x, double y,
                                      const Account& account)
{
    if (serverId < 1 || serverId > EntityNS::ClientEntityIdMap::MAX_SERVER_ID) return nullptr;
    // A server that reports a player twice replaces its copy instead of leaving a stray one.
    const int32_t old = m_idMap.Get(serverId).localEntityID;
    if (old != 0) RemovePlayer(old);
    if (isLocal && m_localIndex >= 0) RemovePlayer(m_localIndex + 1);

    const int32_t id = CreatePlayer(x, y, account);
    Entity* player = GetPlayer(id);
    player->uniqueID = uniqueId;
    player->serverID = serverId;
    if (isLocal) {
        m_localIndex = id - 1;
        player->isLocalPlayer = 1;
    }
    m_idMap.Set(serverId, {id, uniqueId});
    RunInit(*player);
    return player;
}

bool PlayerClient::RemoveRemotePlayer(int32_t serverId)
{
    const int32_t local = m_idMap.Get(serverId).localEntityID;
    if (local == 0) return false;
    m_idMap.Forget(serverId);
    RemovePlayer(local);
    return true;
}

bool PlayerClient::RemovePlayer(int32_t id)
{
    const Entity* player = GetPlayer(id);
    if (player == nullptr) return false;
    if (m_idMap.Get(player->serverID).localEntityID == id) m_idMap.Forget(player->serverID);
    if (id - 1 == m_localIndex) m_localIndex = -1;
    return Player::RemovePlayer(id);
}

Entity* PlayerClient::GetLocalPlayer() const { return m_localIndex >= 0 ? GetPlayer(m_localIndex + 1) : nullptr; }

void PlayerClient::Clear()
{
    ClientManager::Clear();
    m_localIndex = -1;
}

void PlayerClient::TickPlayer(Entity& player)
{
    player.isInvisibility = 0;
    player.baseAttack = BaseAttack();
    player.baseDefense = EntityNS::BaseDefense();
    player.ResetMovementProperties();
    // The client counts its copies down in step with the server, queuing nothing.
    if (player.buffs.HasAnyBuff()) player.buffs.Update(false);
    if (player.dying && player.deathTimer > 0) {
        // The smoke of the body rises 60 ticks after the death.
        if (player.deathTimer == 541) SpawnDeathSmoke(player);
        --player.deathTimer;
    }
    ++player.time;
    if (m_blockLinks) RunBlockCollisionHooks(player, m_blockLinks->Map());
    RunTickScripts(player);
    // After the scripts have posed the figure and chosen what it holds.
    UpdateHeldItemLight(player);
    if (g_buffs.fire > 0 && player.buffs.HasBuff(g_buffs.fire) && player.time % 4 == 0)
        SpawnBoneEffects(player, PlayerBone::ARM_A_LOWER, PlayerBone::ARM_B_LOWER);
}

} // namespace PlayerNS
