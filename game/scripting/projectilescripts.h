#pragma once
// Projectile scripts. A projectile AI with a "script" gets one ProjectileNS::LuaVM per side; each
// registers the AI's Lua module with GameVM and, when its side's machine starts, looks up the
// module's hooks ("<module>/<hook>"). Mods may also declare global projectile scripts (the
// "projectile_ai_global" object folder, "GlobalProjectile.json"): every scripted projectile of a
// side carries an instance of each that accepts it, whose hooks run after its own script's.
//
// A script defines a hook as a function of its module (function M:Update() ... end), self being
// the projectile's instance; self.projectile is the ProjectileNS.Entity. Hooks draw the side's
// script random numbers from the projectile's seed. On the server each hook with a code records
// itself (killHook, killHookSeed, eventArgs for the hit hooks) so that a client can replay the
// one that killed the projectile with the same draws. A hook that raises is reported with its
// mod and module; the projectile lives on unless the hook had killed it before raising.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "projectiles/projectile.h"
#include "projectiles/projectilescripthost.h"
#include "scripting/scriptlistener.h"
#include "utils/kvjson.h"

namespace ProjectileNS {

// The hook names in slot order, as scripts define them.
const std::vector<const char*>& HookNames();

extern const char* const ENTITY_TYPE_NAME; // "ProjectileNS::Entity"

class BaseLuaVM : public VMListener {
public:
    // The script name + ".lua" below folder of the mod, registered with the eleven hook names.
    // Throws std::runtime_error "Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s\nError
    // Description: %s" when registering fails.
    BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    Kelvane::LuaCallback* HookOf(Hook hook) const { return m_hooks[static_cast<int>(hook)]; }
    // The kind's data hook that hands the projectile to an instance (null while stopped).
    virtual Kelvane::LuaCallback* DataHook() const { return nullptr; }

private:
    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};
};

// An AI's script of one side, as the registry holds it.
class LuaVM : public BaseLuaVM, public AIScript {
public:
    // script: the AI's "script" object, whose "path" names the Lua file below "scripts/".
    LuaVM(int side, Mod* mod, const Kelvane::Json& script);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    Kelvane::LuaCallback* DataHook() const override { return m_ensureDataHook; }

private:
    Kelvane::LuaCallback* m_ensureDataHook = nullptr;
};

// A global projectile script of one side.
class GlobalScript : public RawGLuaVM<BaseLuaVM, Entity> {
public:
    using RawGLuaVM<BaseLuaVM, Entity>::RawGLuaVM;
    Kelvane::LuaCallback* DataHook() const override { return ensureDataHook; }
};
using GlobalScripts = GlobalScriptList<GlobalScript>;
// The process's list of global projectile scripts (mod name table kind 42), index 0 unused.
GlobalScripts& GetGlobalScripts();

// One instance of a script for one projectile: a registry reference (0: none) in the machine
// start it was made in. Destroying it frees the reference unless that machine has stopped since.
struct ScriptRef {
    ScriptRef(std::shared_ptr<BaseLuaVM> script, int ref);
    ~ScriptRef();
    ScriptRef(const ScriptRef&) = delete;
    ScriptRef& operator=(const ScriptRef&) = delete;
    bool IsLive() const;

    bool isServer;
    int ref;
    std::shared_ptr<BaseLuaVM> script;
    Kelvane::LuaVirtualMachine* machine;
    uint64_t startID;
};

// A projectile's scripts: its AI script's instance, its copy of the type's "data" table, and one
// element per global script of the side that took it (in list order).
struct ProjectileScripts final : public ScriptState {
    struct GlobalElement {
        int32_t index = 0; // the script's place in GetGlobalScripts()
        std::shared_ptr<ScriptRef> instance;
    };
    explicit ProjectileScripts(bool server) : isServer(server) {}
    ~ProjectileScripts() override;

    bool isServer;
    std::shared_ptr<ScriptRef> own;
    std::vector<GlobalElement> globals;
    // The data table's copy in the side's machine (0: none) and that machine's start.
    int dataRef = 0;
    Kelvane::LuaVirtualMachine* dataMachine = nullptr;
    uint64_t dataStart = 0;

    static ProjectileScripts* Of(const Entity& projectile);
};

class ScriptHostImpl : public ScriptHost {
public:
    void Attach(Entity& projectile, const ProjectileTypeData& type, const ProjectileAIData& ai, bool isServer) override;
    bool HasScripts(const Entity& projectile) const override;
    void RunUpdateHooks(Entity& projectile) override;
    void RunOnDraw(Entity& projectile) override;
    void RunOnKilled(Entity& projectile) override;
    void RunOnTileCollide(Entity& projectile, double speedX, double speedY) override;
    void RunHitNpc(Entity& projectile, Hook hook, NpcNS::Entity& npc, BaseAttack& attack) override;
    void RunHitPlayer(Entity& projectile, Hook hook, PlayerNS::Entity& player, BaseAttack& attack) override;
    void ReplayKill(Entity& projectile, NpcNS::Entity* npc, PlayerNS::Entity* player) override;
    void ForgetReferences(const Entity& projectile) override;
};
ScriptHostImpl& GetScriptHost();
// Empties one Lua state's references to the projectile and to the members it handed out.
void ForgetProjectileReferences(lua_State* L, const Entity& projectile);

class ScriptMakerImpl : public ScriptMaker {
public:
    std::shared_ptr<AIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script) override;
    void Retire(AIScript& script) override;
};
ScriptMakerImpl& GetScriptMaker();

// The projectile's copy of its type's data table pushed (nil when it has none in L's machine).
void PushScriptData(lua_State* L, const Entity& projectile);
// The projectile's instance of its own script, or of the global script of that index, pushed
// (nil when it has none living in L's machine).
void PushOwnInstance(lua_State* L, const Entity& projectile);
void PushGlobalInstance(lua_State* L, const Entity& projectile, int32_t index);

} // namespace ProjectileNS
