#include "npcs/npcaiclient.h"

#include <cmath>

#include "entities/entitycollider.h"

namespace NpcNS {

void AIClient::UpdateEntity(Entity& npc)
{
    // A script's Kill or KillByStrike since the last update: the NPC leaves now, nothing else runs.
    if (m_npcs.ApplyKillRequest(npc)) return;
    if (!npc.netUpdate) {
        EntityNS::SnapshotState state{npc.x, npc.y, npc.spx, npc.spy};
        npc.snapshots.Interpolate(state);
        npc.x = state.x;
        npc.y = state.y;
        npc.spx = state.speedX;
        npc.spy = state.speedY;
    }
    SanitiseMotion(npc);
    m_npcs.SideUpdate(npc);
    RunBuiltin(npc);
    npc.moveAngle = std::atan2(npc.spy, npc.spx);
    if (npc.struck && ++npc.struckTimer > 12) {
        npc.struck = 0;
        npc.struckTimer = 0;
    }
    if (m_collider != nullptr && m_collider->IsAreaLoaded(npc)) UpdateNpc(npc);
    if (m_snapshots != nullptr) m_snapshots->ClearAnimationReset(npc);
}

} // namespace NpcNS
