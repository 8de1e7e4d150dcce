/*
 * Keeps the client's NPC copies in step with what the server reports. The id map leads from a
 * server id to the local entity, and both creation and removal go through it, so it has to change
 * together with the entity table. Tick moves an active copy in one of two ways, the AI step for a
 * netUpdate copy or the snapshot ring for the others, and then runs the side's buff step on it.
 */
#include "npcs/npcclient.h"

#include "npcs/npcregistry.h"

namespace NpcNS {

NpcClient::NpcClient(EntityNS::Collider* collider, const NpcRegistry* registry, ScriptHost* host)
    : ClientManager(false, collider, registry, host)
{
}

Entity* NpcClient::CreateFromPacket(int32_t serverID, uint32_t uniqueID, int32_t typeId, double centreX,
                                    double centreY, double speedX, double speedY)
{
    if (serverID < 1 || serverID > EntityNS::ClientEntityIdMap::MAX_SERVER_ID) return nullptr;
    // Checked before the old copy goes: a refused creation leaves the client as it was.
    const NpcRegistry& registry = Registry();
    if (!registry.IsType(typeId)) throw UnknownNpcType(typeId);
    const NpcTypeRecord& type = registry.Type(typeId);
    // Has to run before the map entry is overwritten below, or the earlier copy would live on with
    // no server id leading to it.
    RemoveFromPacket(serverID);
    // The packet carries the centre with integer halves of the box.
    Entity& npc = Create(typeId, centreX - type.width / 2, centreY - type.height / 2, speedX, speedY);
    npc.serverID = serverID;
    npc.uniqueID = uniqueID;
    npc.snapshots.Reset();
    m_idMap.Set(serverID, EntityNS::ClientEntityIdMap::Pair{npc.entityID, uniqueID});
    return &npc;
}

bool NpcClient::RemoveFromPacket(int32_t serverID)
{
    const int32_t local = m_idMap.Get(serverID).localEntityID;
    if (local == 0) return false;
    m_idMap.Forget(serverID);
    return RemoveNow(local);
}

void NpcClient::RunNetUpdateStep(Entity& npc)
{
    if (m_netUpdateStep) m_netUpdateStep(npc);
}

void NpcClient::SideUpdate(Entity& npc)
{
    // Cleared ahead of the early return, so the flag also falls once the last buff is gone.
    npc.isInvisible = 0;
    if (!npc.buffs.HasAnyBuff()) return;
    npc.buffs.Update(false);
    ShowNpcBuffs(npc, m_buffVisuals);
}

void NpcClient::Tick()
{
    Prepare();
    ForEachLive([this](Entity& npc) {
        if (npc.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        if (npc.netUpdate) {
            RunNetUpdateStep(npc);
        } else {
            EntityNS::SnapshotState s{npc.x, npc.y, npc.spx, npc.spy};
            npc.snapshots.Interpolate(s);
            npc.x = s.x;
            npc.y = s.y;
            npc.spx = s.speedX;
            npc.spy = s.speedY;
        }
        SideUpdate(npc);
    });
}

} // namespace NpcNS
