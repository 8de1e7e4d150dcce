#pragma once
// The player's scripts as the player code sees them. Mods register global player scripts; every
// player, on either side, carries one instance of each script of its side (a Lua table, the
// script's per-player data) and the game runs the scripts' hooks at fixed points of its life.
//
// The Lua side lives with the game's script host, which stands above the players: it makes one
// PlayerNS::ScriptHooks per side and installs it here (SetSideScripts). The managers, the client's
// motion and drawing and the server's joins and saves reach the hooks through the side's object;
// while none is installed (no script host, as in plain tests) every hook is skipped, CanRender is
// true and the save hooks give null.
//
// Every batch of hook calls binds the player first: the scripts' data tables get the player, and
// the side's script random numbers draw from the player's randSeed until the batch ends. A hook
// that raises is reported (log and script-error notification) and skipped; the other scripts
// and the caller's work go on. Main thread only; the server's hooks run with the thread switched
// to the server side.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "utils/kvjson.h"

namespace NpcNS {
struct Entity;
}

namespace PlayerNS {

class Entity;

// The hooks, in binding order (the order of their event names, with the two specific hit hooks
// after "OnHit"). HOOK_NAMES gives the names.
enum class Hook : int {
    Awake,
    Init,
    Motion,
    CanUpdate,
    Update,
    PreUpdate,
    PostUpdate,
    RecalculateProperties,
    UpdateSkeleton,
    PreUpdateSkeleton,
    PostUpdateSkeleton,
    OnHit,
    OnHitByNpc,
    OnHitByProjectile,
    CanDraw,
    OnDraw,
    CanRender,
    OnRender,
    OnFirstTimeJoin,
    OnTileCollide,
    OnInventoryChanged,
    OnInventoryItemAdded,
    OnInventoryItemRemoved,
    OnAdvancementMade,
    OnAdvancementRemoved,
    OnKilled,
    OnKillNpc,
    OnRespawn,
    Load,
    Save,
    LoadCSC,
    SaveCSC,
    COUNT
};
constexpr int HOOK_COUNT = static_cast<int>(Hook::COUNT);
extern const char* const HOOK_NAMES[HOOK_COUNT];
// The event names a player script registers: every hook, "OnHitByNpc" and "OnHitByProjectile"
// included (a name not registered is never bound).
const std::vector<const char*>& EventNames();

// One script instance of a player, made by the script host, which stands above the players and
// alone looks into it; freed with the player (its Lua data goes with it, unless the machine it
// lives in has stopped since).
class ScriptInstance {
public:
    virtual ~ScriptInstance() = default;
};
struct ScriptElement {
    int32_t index = 0; // the script's entry in the global script list (from 1)
    std::shared_ptr<ScriptInstance> instance;
};
using ScriptList = std::vector<ScriptElement>;

// The hook runners of one side.
class ScriptHooks {
public:
    virtual ~ScriptHooks() = default;

    // Gives the player one instance of every registered script of the side, in registration
    // order (its list is replaced). Scripts whose class declines the player get none.
    virtual void AttachScripts(Entity& player) = 0;
    // Binds the player once and runs each hook of every script, hook after hook, with the data
    // table as the only argument. Hooks that expect further arguments or results are not run
    // here (use the calls below).
    virtual void RunHooks(Entity& player, std::initializer_list<Hook> hooks) = 0;
    void RunHook(Entity& player, Hook hook) { RunHooks(player, {hook}); }
    // A hook with two integer arguments after the data table (item id and count, advancement id).
    virtual void RunHook(Entity& player, Hook hook, int32_t a, int32_t b) = 0;
    // In one batch: each of the plain hooks of every script (as RunHooks), then the NPC hook of
    // every script with the NPC after the data table ("OnHit" then "OnHitByNpc"; "OnKillNpc").
    virtual void RunHooksWithNpc(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, NpcNS::Entity& npc) = 0;
    // The same with another kind's object (pushed as typeName) after the data table: a projectile
    // for "OnHitByProjectile".
    virtual void RunHooksWithObject(Entity&, std::initializer_list<Hook>, Hook, void*, const char*) {}
    // "CanRender" of every script: false when any answers false (a raising hook or one that
    // answers something other than a boolean counts as no answer); true when none is defined.
    virtual bool CanRender(Entity& player) = 0;
    // {"__global": {module: value}} of the scripts that define "Save", or null when none does. A
    // hook that raises or answers a value JSON cannot hold is reported and stores null.
    virtual Kelvane::Json RunSave(Entity& player) = 0;
    // "Load" of every script that defines it and whose module is a key of json["__global"].
    virtual void RunLoad(Entity& player, const Kelvane::Json& json) = 0;
    // The client-side character data: as RunSave and RunLoad, for the scripts that define "Save"
    // (resp. "Load"), through "SaveCSC" (null stored when missing) and "LoadCSC".
    virtual Kelvane::Json RunSaveCSC(Entity& player) = 0;
    virtual void RunLoadCSC(Entity& player, const Kelvane::Json& json) = 0;
    // Whether any script of the side defines the hook (the callers skip their work otherwise).
    virtual bool Defines(Hook hook) const = 0;
    // Empties every reference the side's machine holds to the player and the members it handed
    // out (and to its skeleton, when the player holds the last share of it), before the player is
    // freed: a script that kept one then gets an error instead of freed memory.
    virtual void ForgetReferences(const Entity& player) = 0;
};

// The side's hook runners (server true), or null while no script host installed one.
ScriptHooks* SideScripts(bool isServer);
// Installs (or with null removes) the side's hook runners; the object outlives its installation.
void SetSideScripts(bool isServer, ScriptHooks* hooks);

// Whether any script of the side defines the hook (false without runners).
bool SideDefines(bool isServer, Hook hook);

// The side's runners applied to a player of that side; nothing (true, null) without them.
void AttachScripts(Entity& player);
void RunHooks(Entity& player, std::initializer_list<Hook> hooks);
inline void RunHook(Entity& player, Hook hook) { RunHooks(player, {hook}); }
void RunHook(Entity& player, Hook hook, int32_t a, int32_t b);
void RunHooksWithNpc(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, NpcNS::Entity& npc);
void RunHooksWithObject(Entity& player, std::initializer_list<Hook> plain, Hook hook, void* object, const char* typeName);
bool CanRender(Entity& player);
Kelvane::Json RunSave(Entity& player);
void RunLoad(Entity& player, const Kelvane::Json& json);
Kelvane::Json RunSaveCSC(Entity& player);
void RunLoadCSC(Entity& player, const Kelvane::Json& json);

} // namespace PlayerNS
