#pragma once
// What the NPC code needs of the NPC scripts. The script host stands above the NPCs: it
// implements this and the NPC managers are handed it. Without a host NPCs run without scripts.
#include "utils/kvjson.h"

struct BaseAttack;
struct NpcAIRecord;

namespace NpcNS {

struct Entity;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Gives a new NPC its script state on a side from its AI record (its own script's instance,
    // the global scripts that take it, its data), points the data at it and runs Init. Nothing
    // for an AI without a script of that side.
    virtual void Attach(Entity& npc, const NpcAIRecord& ai, bool isServer) = 0;
    // The Save hooks' value (null when no script saves), and the Load hooks with a saved value.
    virtual Kelvane::Json RunSave(Entity& npc) = 0;
    virtual void RunLoad(Entity& npc, const Kelvane::Json& value) = 0;
    // The ModifyHit hooks; false cancels the hit.
    virtual bool RunModifyHit(Entity& npc, BaseAttack& attack) = 0;
    // Empties every Lua reference to the NPC and its members before it is freed, so that a script
    // that kept one gets an error instead of the freed memory.
    virtual void ForgetReferences(const Entity&) {}
};

} // namespace NpcNS
