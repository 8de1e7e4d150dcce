#pragma once
// What the projectile code needs of the projectile scripts. The script host stands above the
// projectiles: it makes an AI's per-side scripts while the data load (ScriptMaker, handed to the
// registry) and runs their hooks (ScriptHost, handed to a manager). Without either, projectiles
// fly without scripts.
//
// Main thread only (the maker: the loading thread).
#include <cstdint>
#include <memory>

#include "utils/kvjson.h"

class Mod;
struct BaseAttack;
namespace NpcNS {
struct Entity;
}
namespace PlayerNS {
class Entity;
}

namespace ProjectileNS {

struct Entity;
struct ProjectileAIData;
struct ProjectileTypeData;

// The hooks, in slot order; a recorded hook's code is its slot plus one.
enum class Hook : int {
    Init,
    Update,
    PreUpdate,
    PostUpdate,
    OnDraw,
    OnTileCollide,
    OnKilled,
    OnHitNpc,
    OnHitPlayer,
    ModifyHitNpc,
    ModifyHitPlayer,
    COUNT
};
constexpr int HOOK_COUNT = static_cast<int>(Hook::COUNT);

// The script of an AI on one side (opaque to the projectiles).
class AIScript {
public:
    virtual ~AIScript() = default;
};

// The host's state of one projectile (its instances); null for a projectile without scripts.
class ScriptState {
public:
    virtual ~ScriptState() = default;
};

class ScriptMaker {
public:
    virtual ~ScriptMaker() = default;
    // The script of one side (1 server, 0 client) for an AI's "script" object, whose "path" names
    // a Lua file below the mod's "scripts/" folder. Throws std::runtime_error when it cannot be
    // found or registered.
    virtual std::shared_ptr<AIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script) = 0;
    // The script leaves the host now (its registry goes or the row is read again).
    virtual void Retire(AIScript& script) = 0;
};

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Gives a new projectile its instances on its side: the AI script's, a copy of the type's
    // "data" table, one per global projectile script that takes it; then hands it to each. Nothing
    // for an AI without a script of that side (nor any global script).
    virtual void Attach(Entity& projectile, const ProjectileTypeData& type, const ProjectileAIData& ai,
                        bool isServer) = 0;
    // Whether the projectile carries scripts of its side.
    virtual bool HasScripts(const Entity& projectile) const = 0;
    // Init when the projectile has not been updated yet, then PreUpdate, Update and PostUpdate,
    // each only while it is not killed; nothing for a killed one.
    virtual void RunUpdateHooks(Entity& projectile) = 0;
    virtual void RunOnDraw(Entity& projectile) = 0;
    virtual void RunOnKilled(Entity& projectile) = 0;
    // The speeds before the move that collided.
    virtual void RunOnTileCollide(Entity& projectile, double speedX, double speedY) = 0;
    // ModifyHitNpc / OnHitNpc (hook chooses) with the NPC and the hit's attack, which the Modify
    // hook may change.
    virtual void RunHitNpc(Entity& projectile, Hook hook, NpcNS::Entity& npc, BaseAttack& attack) = 0;
    virtual void RunHitPlayer(Entity& projectile, Hook hook, PlayerNS::Entity& player, BaseAttack& attack) = 0;
    // The client's replay of the hook that killed the projectile on the server (killHook with
    // killHookSeed), then OnKilled with killedSeed. The hit hooks replay only with their target
    // (the caller resolves the NPC or player eventArgs names; null: that hook is skipped).
    virtual void ReplayKill(Entity& projectile, NpcNS::Entity* npc, PlayerNS::Entity* player) = 0;
    // Empties every Lua reference to the projectile before its record is reused, so that a
    // script that kept one gets an error instead of another projectile.
    virtual void ForgetReferences(const Entity& projectile) = 0;
};

} // namespace ProjectileNS
