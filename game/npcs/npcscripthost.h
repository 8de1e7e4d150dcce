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

    // ---- drawing (the client's NPC renderer and the AI's draw step) ----
    // Whether the NPC's scripts draw it themselves: any of them has an OnRender hook.
    virtual bool HasOnRender(Entity&) { return false; }
    // The OnRender hooks, with the NPC.
    virtual void RunOnRender(Entity&) {}

    // ---- The AI's hooks: each runs the NPC's own script's hook, then the global scripts' ----
    // A hook that raises is reported with its mod and module and the NPC lives on. Without
    // scripts nothing runs and the questions are answered yes.
    // The AI brackets one tick's hooks of an NPC with these: the scripts are readied for the NPC
    // once rather than at every hook.
    virtual void PrepareHooks(Entity&) {}
    virtual void FinishHooks(Entity&) {}
    virtual void RunInit(Entity&) {}
    virtual void RunOnHit(Entity&) {}
    // The speeds before this tick's move.
    virtual void RunOnTileCollide(Entity&, double /*speedX*/, double /*speedY*/) {}
    // True only when every script agrees: nil and false disagree; a hook that raises or answers
    // what is no boolean is reported and left out. True for an NPC without scripts.
    virtual bool RunCanUpdate(Entity&) { return true; }
    virtual void RunPreUpdate(Entity&) {}
    virtual void RunUpdate(Entity&) {}
    virtual void RunPostUpdate(Entity&) {}
    // The update step in its order: CanUpdate, then, when every script agrees, PreUpdate, Update
    // and PostUpdate, each only while the NPC is not killed (nothing at all for a killed NPC).
    // Answers whether CanUpdate agreed. A host may run the whole step as one batch; this one
    // calls the hooks above in turn (npcai.cpp).
    virtual bool RunUpdateHooks(Entity& npc);
    virtual bool RunCanDraw(Entity&) { return true; }
    virtual void RunOnDraw(Entity&) {}
    // The draw step: CanDraw, then OnDraw when every script agrees and the NPC is not killed. A
    // host may skip the step at once where no script has either hook; this one calls the two
    // above in turn (npcai.cpp).
    virtual void RunDrawHooks(Entity& npc);
    virtual void RunOnKilled(Entity&) {}
    // The hooks of the manager's death of an NPC: "OnKilled" (loot false), or "OnLoot" after the
    // loot lists dropped. quiet: the scripts draw their random numbers from the side's own state
    // rather than the NPC's.
    virtual void RunKillHook(Entity&, bool /*loot*/, bool /*quiet*/) {}

    // Empties every Lua reference to the NPC and its members before it is freed, so that a script
    // that kept one gets an error instead of the freed memory.
    virtual void ForgetReferences(const Entity&) {}
};

} // namespace NpcNS
