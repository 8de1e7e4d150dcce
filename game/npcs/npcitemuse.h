#pragma once
// An NPC's item use as scripts ask for it (UseTool(slot, hand)): the request the tool pass takes
// once a tick. A request names a 1-based slot of the NPC's item slots and needs a skeleton whose
// hand bone carries the item. No NPC has either: no type gives NPCs item slots, and every type's
// bone module is cleared when its AI is read, so every request is refused and changes nothing.
#include <cstdint>

#include "npcs/npcentity.h"

namespace NpcNS {

// The item slots an NPC carries.
constexpr int32_t NPC_ITEM_SLOTS = 0;

// Records the request: false (nothing changed) for a slot outside 1..NPC_ITEM_SLOTS or an NPC
// without a skeleton.
bool RequestUseTool(Entity& npc, int32_t slot, int32_t hand);
// The tool pass's take of the request: true when one was waiting; the request, slot and hand are
// cleared either way.
bool TakeUseRequest(Entity& npc);

} // namespace NpcNS
