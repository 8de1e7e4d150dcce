#pragma once
// The buffs the projectiles' built-in touch functions give (a flaming boomerang sets its target
// on fire): the buff of a name on a player or an NPC of the server, through the target's buff
// list, recorded for the sync. Main thread, inside the server tick.
#include <cstdint>

#include "projectiles/projectileserver.h"

namespace NpcNS {
class Npc;
}
namespace PlayerNS {
class PlayerServer;
}

class ServerBuffGiver : public ProjectileNS::BuffGiver {
public:
    // Either may be null: its kind gets no buff.
    ServerBuffGiver(PlayerNS::PlayerServer* players, NpcNS::Npc* npcs) : m_players(players), m_npcs(npcs) {}

    // A name no mod registered, a target that is gone or dying, or ticks below 1 give nothing.
    void AddBuff(int32_t targetKind, int32_t targetIndex, const char* buffName, int32_t ticks) override;

private:
    PlayerNS::PlayerServer* m_players;
    NpcNS::Npc* m_npcs;
};
