/*
 * Mirrors the server's drops on the client. Packets create and remove copies through m_idMap,
 * which leads from a server index to the local handle; between packets Tick steps each copy with
 * the shared motion code and lets Update sweep the result. Pull targets stay server handles and
 * are resolved afresh on each step.
 */
#include "drops/dropclient.h"

#include <cmath>
#include <utility>

#include "items/itemstack.h"
#include "players/playerclient.h"

namespace DropNS {

DropClient::DropClient(WorldNS::ChunkManager& chunks, EntityNS::Collider* collider, PlayerNS::PlayerClient& players)
    : ClientManager(false, collider), m_chunks(chunks), m_players(players)
{
}

Entity* DropClient::CreateFromPacket(int32_t serverIndex, uint32_t uniqueID, std::shared_ptr<ItemStack> stack,
                                     double x, double y, double speedX, double speedY)
{
    if (!stack || serverIndex < 1 || serverIndex > EntityNS::ClientEntityIdMap::MAX_SERVER_ID) return nullptr;
    // Done before Create: once the map entry points at the new copy, nothing would lead to an
    // older one and it would linger.
    RemoveFromPacket(serverIndex);
    Entity& drop = Create(true, 0, std::move(stack), x, y, speedX, speedY);
    drop.serverID = serverIndex;
    const int32_t local = drop.entityID;
    drop.uniqueID = uniqueID;
    m_idMap.Set(serverIndex, EntityNS::ClientEntityIdMap::Pair{local, uniqueID});
    return &drop;
}

bool DropClient::RemoveFromPacket(int32_t serverIndex)
{
    const int32_t local = m_idMap.Get(serverIndex).localEntityID;
    if (local == 0) return false;
    // The local id was read beforehand, since Forget drops the link that leads to the copy.
    m_idMap.Forget(serverIndex);
    return DestroyNow(local);
}

PlayerNS::Entity* DropClient::ResolvePlayer(const UNIQUE_ENTITY& serverHandle) const
{
    return serverHandle.entityID != 0 ? m_players.ResolveServerHandle(serverHandle) : nullptr;
}

void DropClient::Tick()
{
    Prepare();
    ForEachLive([this](Entity& drop) {
        if (drop.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        UpdateDrop(drop);
        CountTick(drop);
    });
    Update();
}

void DropClient::UpdateDrop(Entity& drop)
{
    // The sprite leans with the horizontal speed.
    const double speed = std::fabs(drop.spx);
    // The angle equals atan(speed / 4) with the sign of the motion: 4 pixels a tick to the right
    // leans pi/4, and higher speeds approach pi/2.
    drop.spriteAngle = drop.spx == 0.0 ? 0.0f
                                       : static_cast<float>((drop.spx > 0.0 ? 1.0 : -1.0) *
                                                            (M_PI / 2 - std::atan2(4.0, speed)));
    // The client never picks a target; it only lets go of one that no longer resolves.
    if (drop.target.entityID != 0 && ResolvePlayer(drop.target) == nullptr) {
        drop.target = UNIQUE_ENTITY();
        drop.attracted = false;
    }
    StepMotion(drop, ResolvePlayer(drop.target), m_chunks);
    drop.FreeStep();
}

} // namespace DropNS
