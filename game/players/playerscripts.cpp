/*
 * Forwards the player code's hook calls to the script runners of the player's side. Two pointers,
 * one per side, are the only changing state: SetSideScripts fills them and every call looks up its
 * runner through Of or SideScripts. A call made while the side has no runner does nothing, or
 * returns the neutral answer its caller can work with.
 */
#include "players/playerscripts.h"

#include "players/playerentity.h"

namespace PlayerNS {

// Indexed by the value of Hook, so the order here must follow the enum exactly; a name out of
// place would bind a script's function to another hook.
const char* const HOOK_NAMES[HOOK_COUNT] = {
    "Awake",          "Init",           "Motion",
    "CanUpdate",      "Update",         "PreUpdate",
    "PostUpdate",     "RecalculateProperties", "UpdateSkeleton",
    "PreUpdateSkeleton", "PostUpdateSkeleton", "OnHit",
    "OnHitByNpc",     "OnHitByProjectile", "CanDraw",
    "OnDraw",         "CanRender",      "OnRender",
    "OnFirstTimeJoin", "OnTileCollide", "OnInventoryChanged",
    "OnInventoryItemAdded", "OnInventoryItemRemoved", "OnAdvancementMade",
    "OnAdvancementRemoved", "OnKilled",  "OnKillNpc",
    "OnRespawn",      "Load",           "Save",
    "LoadCSC",        "SaveCSC",
};

const std::vector<const char*>& EventNames()
{
    // Every hook, the two specific hit hooks too: the machine binds only registered names, so a
    // hook left out of the list would never run however a script defines it.
    static const std::vector<const char*> names(HOOK_NAMES, HOOK_NAMES + HOOK_COUNT);
    return names;
}

namespace {

// The two sides' runners: the script host's objects, installed once the host exists.
ScriptHooks* s_sideScripts[2] = {nullptr, nullptr};

// Slot 1 is the server's and slot 0 the client's, the same mapping SideScripts and SetSideScripts
// use.
ScriptHooks* Of(const Entity& player) { return s_sideScripts[player.IsServerSide() ? 1 : 0]; }

} // namespace

ScriptHooks* SideScripts(bool isServer) { return s_sideScripts[isServer ? 1 : 0]; }

// Stores the bare pointer and frees nothing, so whoever installed the runners must take them out
// with null before destroying them.
void SetSideScripts(bool isServer, ScriptHooks* hooks) { s_sideScripts[isServer ? 1 : 0] = hooks; }

bool SideDefines(bool isServer, Hook hook)
{
    ScriptHooks* s = SideScripts(isServer);
    return s != nullptr && s->Defines(hook);
}

void AttachScripts(Entity& player)
{
    if (ScriptHooks* s = Of(player)) s->AttachScripts(player);
}

void RunHooks(Entity& player, std::initializer_list<Hook> hooks)
{
    if (ScriptHooks* s = Of(player)) s->RunHooks(player, hooks);
}

void RunHook(Entity& player, Hook hook, int32_t a, int32_t b)
{
    if (ScriptHooks* s = Of(player)) s->RunHook(player, hook, a, b);
}

void RunHooksWithNpc(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, NpcNS::Entity& npc)
{
    if (ScriptHooks* s = Of(player)) s->RunHooksWithNpc(player, plain, npcHook, npc);
}

void RunHooksWithObject(Entity& player, std::initializer_list<Hook> plain, Hook hook, void* object, const char* typeName)
{
    if (ScriptHooks* s = Of(player)) s->RunHooksWithObject(player, plain, hook, object, typeName);
}

bool CanRender(Entity& player)
{
    ScriptHooks* s = Of(player);
    // Without runners the answer is yes; a false here would hide every player when no script host
    // exists.
    return s == nullptr || s->CanRender(player);
}

Kelvane::Json RunSave(Entity& player)
{
    ScriptHooks* s = Of(player);
    // The empty Json is the same null that a runner returns when no script defines a save hook, so
    // callers need no separate case.
    return s ? s->RunSave(player) : Kelvane::Json();
}

void RunLoad(Entity& player, const Kelvane::Json& json)
{
    if (ScriptHooks* s = Of(player)) s->RunLoad(player, json);
}

Kelvane::Json RunSaveCSC(Entity& player)
{
    ScriptHooks* s = Of(player);
    return s ? s->RunSaveCSC(player) : Kelvane::Json();
}

void RunLoadCSC(Entity& player, const Kelvane::Json& json)
{
    if (ScriptHooks* s = Of(player)) s->RunLoadCSC(player, json);
}

} // namespace PlayerNS
