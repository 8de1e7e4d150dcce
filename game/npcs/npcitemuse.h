#pragma once
// What a held item does to an NPC: the kind of server-bound 24 that the client's right click on
// an NPC in reach sends, and that the server's interaction checks again. Both sides read the same
// rule, so that the client never sends a use the server would only refuse.

#include <cstdint>

#include "npcs/npcentity.h"

struct Item;

namespace NpcNS {

enum ItemUseKind : int32_t { USE_NOTHING = 0, USE_MILK = 2, USE_STEW = 3, USE_SHEARS = 4 };

// An empty bucket on a cow (of any kind) milks it, a bowl on a mushroom cow fills it with stew,
// shears (tool type "SHEARS") on a sheep take its wool; anything else does nothing. held may be null.
int32_t ItemUseKindFor(const Item* held, int32_t npcTypeId);

} // namespace NpcNS
