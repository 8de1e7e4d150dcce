#pragma once
// PlayerNS::NpcLinks: what the server's player manager asks of the NPCs, which stand above the
// players: the death messages name the NPC that killed. The server world's NPC object implements
// it and installs it on its PlayerServer (PlayerServer::SetNpcLinks); while none is installed no
// NPC resolves and a death by an NPC reads as a plain kill.
//
// Main thread only, inside the server tick.
#include <cstdint>

#include "entities/uniqueentity.h"

namespace PlayerNS {

class NpcLinks {
public:
    virtual ~NpcLinks() = default;

    // The type id of the live NPC the handle names (entity index and unique id), 0 when the
    // handle names no live NPC.
    virtual int32_t LiveNpcType(const UNIQUE_ENTITY& npc) = 0;
    // Sends away the hostile NPCs (bosses apart) whose centres lie within radius pixels of the
    // point: they leave the world quietly at their next update, with no loot. A player who
    // respawns does not come back beside what killed her.
    virtual void SendAwayHostilesAround(double centreX, double centreY, double radius) = 0;
};

} // namespace PlayerNS
