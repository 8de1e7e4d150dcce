// The built-in routines' dispatch while the routines themselves are not built: no routine acts.
#include "npcs/npcbuiltins.h"

namespace NpcNS {

bool RunBuiltinRoutine(NpcRoutine, AI&, Entity&) { return false; }

} // namespace NpcNS
