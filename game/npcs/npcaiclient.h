#pragma once
// NpcNS::AIClient: the client's NPC AI. Per NPC and tick: an NPC the server simulates plays back
// the positions it was sent; then the manager's side step and the type's built-in client routine;
// the movement angle from the speed; the strike timer; and, where the world around the NPC is
// there, UpdateNpc (an NPC the client simulates, "netUpdate", falls and makes its free move there,
// which the client manager's MoveAll sweeps). The client's AI makes no other moves.
#include "npcs/npcai.h"

namespace NpcNS {

class AIClient : public AI {
public:
    AIClient(Npc& manager, EntityNS::EntityCollider* collider) : AI(manager, collider, false, false) {}

    void UpdateEntity(Entity& npc) override;
};

} // namespace NpcNS
