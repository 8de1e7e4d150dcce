#pragma once
// What a held item does to an NPC: the kind of server-bound 24 that the client's right click on
// an NPC in reach sends, and that the server's interaction checks again. Both sides read the same
// rule, so that the client never sends a use the server would only refuse.
//
// An NPC's item use as scripts ask for it (UseTool(slot, hand)): the request the tool pass takes
// once a tick. A request names a 1-based slot of the NPC's item slots and needs a skeleton whose
// hand bone carries the item. No NPC has either: no type gives NPCs item slots, and every type's
// bone module is cleared when its AI is read, so every request is refused and changes nothing.
#include <cstdint>

#include "npcs/npcentity.h"

struct Item;

namespace NpcNS {

// The item slots an NPC carries.
constexpr int32_t NPC_ITEM_SLOTS = 0;

// Records the request: false (nothing changed) for a slot outside 1..NPC_ITEM_SLOTS or an NPC
// without a skeleton.
bool RequestUseTool(Entity& npc, int32_t slot, int32_t hand);
// The tool pass's take of the request: true when one was waiting; the request, slot and hand are
// cleared either way.
bool TakeUseRequest(Entity& npc);

enum ItemUseKind : int32_t { USE_NOTHING = 0, USE_MILK = 2, USE_STEW = 3, USE_SHEARS = 4 };

// An empty bucket on a cow (of any kind) milks it, a bowl on a mushroom cow fills it with stew,
// shears (tool type "SHEARS") on a sheep take its wool; anything else does nothing. held may be null.
int32_t ItemUseKindFor(const Item* held, int32_t npcTypeId);

} // namespace NpcNS
