/*
 * Resolves a buff's name to its registry id, then looks the target up by kind in the player or the
 * NPC manager and adds the buff to its own list.
 */
#include "net/serverbuffgiver.h"

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "entities/active.h"
#include "npcs/npcmanager.h"
#include "players/playerserver.h"

void ServerBuffGiver::AddBuff(int32_t targetKind, int32_t targetIndex, const char* buffName, int32_t ticks)
{
    if (buffName == nullptr || ticks < 1) return;
    const int32_t id = RootRegistry(ModKind::BUFF).FindID(buffName);
    // Registered buffs have ids from 1, so an unknown name ends here before any target is looked
    // up.
    if (id < 1) return;
    if (targetKind == ProjectileNS::REF_PLAYER && m_players) {
        PlayerNS::Entity* player = m_players->GetPlayer(targetIndex);
        if (player && !player->dying) player->buffs.AddBuff(true, id, ticks, false);
    } else if (targetKind == ProjectileNS::REF_NPC && m_npcs) {
        NpcNS::Entity* npc = m_npcs->GetByEntityID(targetIndex);
        if (npc && !npc->HasState(EntityNS::STATE_KILLED)) npc->buffs.AddBuff(true, id, ticks, false);
    }
}
