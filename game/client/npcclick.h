#pragma once
// The local player's right click on an NPC: the live NPC under the pointer, in reach of the
// player, that the held item does something to (npcs/npcitemuse.h) is named to the server with
// server-bound 24. Nothing is changed locally: the server decides and sends what changed.
#include <cstdint>

class ServerBoundPacketWriter;
namespace NpcNS {
class Npc;
}
namespace PlayerNS {
class Entity;
}

// True when a use was sent. pointerX, pointerY: the pointer in world pixels.
bool RequestUseItemOnNpc(PlayerNS::Entity& local, NpcNS::Npc& npcs, double pointerX, double pointerY,
                         ServerBoundPacketWriter& writer);
