#include "players/player.h"

#include "players/playeritems.h"
#include "players/playerscripts.h"
#include "players/playerskeleton.h"
#include "players/skinregistry.h"

namespace PlayerNS {

Player::Player(bool isServer, EntityNS::Collider* collider) : EntityNS::Manager<Entity>(isServer, collider) {}

int32_t Player::CreatePlayer(double x, double y, const Account& account)
{
    // A new player is reset already (its constructor resets it); the table wrote its handle. A
    // second reset would rebuild its containers' watcher for nothing.
    Entity* player = Create(EntityNS::ENTRY_LIVE);
    const int32_t id = player->entityID;
    // Its side bit: one without it would be named by a server id it does not have.
    player->SetControl(EntityNS::CONTROL_SERVER_SIDE, m_isServer);
    player->x = x;
    player->y = y;
    player->account = account;
    player->SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
    player->initPending = 1;
    // A skin id that names no skin (an old account, a hostile packet) wears the default skin.
    if (g_skinRegistry && g_skinRegistry->ResolveId(player->account.skinId) > 0)
        player->account.skinId = g_skinRegistry->ResolveId(player->account.skinId);
    player->skeleton = BuildPlayerSkeleton(player->account.skinId);
    AttachScripts(*player);
    RunHook(*player, Hook::Awake);
    return id;
}

bool Player::RemovePlayer(int32_t id) { return DestroyNow(id); }

void Player::ReleaseEntity(Entity* object)
{
    for (const bool server : {true, false})
        if (ScriptHooks* hooks = SideScripts(server)) hooks->ForgetReferences(*object);
    // The containers' Lua objects go now, while their machines run.
    object->ResetContainers();
    EntityNS::Manager<Entity>::ReleaseEntity(object);
}

void Player::RunInit(Entity& entity)
{
    entity.initPending = 0;
    RunHook(entity, Hook::Init);
}

void Player::RunOnHitByNpc(Entity& entity, NpcNS::Entity& npc)
{
    RunHooksWithNpc(entity, {Hook::OnHit}, Hook::OnHitByNpc, npc);
}

void Player::RunOnHitByProjectile(Entity& entity, void* projectile)
{
    RunHooksWithObject(entity, {}, Hook::OnHitByProjectile, projectile, "ProjectileNS::Entity");
}

void Player::PreUpdateEntity(Entity& entity)
{
    // The relay leaves the client's action for one tick only.
    if (!m_isServer) entity.actionId = 0;
    // The first join waits for the side's scripts (as in every running game) to be heard.
    if (entity.firstJoinPending && SideScripts(m_isServer)) {
        entity.firstJoinPending = 0;
        RunHooks(entity, {Hook::OnFirstTimeJoin, Hook::Update});
    } else {
        RunHook(entity, Hook::Update);
    }
    entity.UpdateContainers();
}

void Player::RunTickScripts(Entity& entity)
{
    if (m_isServer) RunHook(entity, Hook::RecalculateProperties);
    else RunHooks(entity, {Hook::RecalculateProperties, Hook::UpdateSkeleton});
    // The items of the server's players, and of the client's own player only.
    if (m_isServer || entity.isLocalPlayer) NotifyItemCounts(entity);
}

bool Player::IsLocalPlayer(int32_t) const { return false; }

void Player::TickAllPlayers()
{
    ForEachLive([this](Entity& player) { TickPlayer(player); });
}

void Player::DetectWatcherChanges()
{
    if (m_isServer) return;
    ForEachLive([](Entity& player) {
        player.remoteDataWatcher.WriteChangedBatch();
        for (ContainerElement& e : player.containerElements) e.container->dataWatcher.WriteChangedBatch();
    });
}

void Player::ClearTickState()
{
    ForEachLive([](Entity& player) {
        player.knockbackSpeedX = 0.0;
        player.knockbackSpeedY = 0.0;
        player.landed = 0;
        player.knockbackPending = 0;
        player.buffs.ClearChanges();
    });
}

void Player::RelayServerActions()
{
    ForEachLive([](Entity& player) {
        if (player.actionBroadcast) {
            player.actionBroadcast = 0;
            player.actionId = 0;
            player.actionValue = 0;
        }
        if (player.actionPending) {
            player.actionPending = 0;
            player.actionBroadcast = 1;
        }
    });
}

void Player::RelayClientActions()
{
    ForEachLive([](Entity& player) {
        if (player.actionPending) {
            player.actionPending = 0;
            player.actionId = 0;
            player.actionValue = 0;
        }
        if (player.actionBroadcast) {
            player.actionBroadcast = 0;
            player.actionPending = 1;
        }
    });
}

Account JoinAccount(const Account& sent, const Kelvane::IString& loginName)
{
    Account account = sent;
    account.name = loginName;
    return account;
}

} // namespace PlayerNS
