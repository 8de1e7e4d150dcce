#pragma once
// Block-entity scripts. A block-entity AI with a "script" gets one BlockNS::EntityLuaVM per side;
// each registers the AI's Lua module with GameVM and, when its side's machine starts, binds the
// module's hooks ("<module>/<hook>") and the kind's data hook "__ModBlockEntity_EnsureData";
// when the machine stops, they are all null again.
//
// A script defines a hook as a function of its module (function M:Update() ... end), self being
// the entity's instance: the module's new(), whose `blockEntity` and `syncData` the data hook sets
// to the entity (a BlockNS.ModEntity) and its mod data when the instance is made. The entities
// use their type's server script only: every hook runs in the SERVER machine, with the entity's
// own random seed drawing for the server side meanwhile, and the side's own state drawing again
// afterwards (also when one entity's hook made another's run).
//
// An entity gets its instance when its type is set (SetType), or, when the machine was not
// running then or has restarted since, before its next hook. A hook that raises is reported with
// its traceback and skipped: the operation carries on as if the hook had not been there.
//
// Main thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "blockentities/entityscript.h"
#include "scripting/luajsontable.h"
#include "scripting/scriptlistener.h"
#include "utils/kvjson.h"

struct lua_State;

namespace BlockNS {

// The hooks, in the order of their slots (PreUpdate and PostUpdate are bound but not called).
enum class EntityHook : int {
    Init,
    OnPlaced,
    CanUpdate,
    Update,
    PreUpdate,
    PostUpdate,
    OnKilled,
    OnClicked,
    OnActivated,
    Load,
    Save,
    COUNT
};
constexpr int ENTITY_HOOK_COUNT = static_cast<int>(EntityHook::COUNT);
// The hook names in slot order, as scripts define them.
const std::vector<const char*>& EntityHookNames();

// The Lua type the entities are handed to scripts as, and the kind name of the scripts.
extern const char* const ENTITY_TYPE_NAME; // "BlockNS::ModEntity"
extern const char* const ENTITY_KIND_NAME; // "BlockEntity"

// An AI's script of one side: its module and one hook pointer per hook (null while the side's
// machine is stopped or the module does not define it).
class EntityBaseLuaVM : public VMListener {
public:
    // The script name + ".lua" in a folder of the mod, registered with the hook names. Throws
    // std::runtime_error "Cannot find lua script: %s\n" for a missing file, and "Lua Virtual
    // Machine Init Error.\nMod ID: %s\nModule: %s\nError Description: %s" when registering fails.
    EntityBaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    Kelvane::LuaCallback* HookOf(EntityHook hook) const { return m_hooks[static_cast<int>(hook)]; }

private:
    Kelvane::LuaCallback* m_hooks[ENTITY_HOOK_COUNT] = {};
};

class EntityLuaVM : public EntityBaseLuaVM, public EntityScript {
public:
    // script: the AI's "script" object, whose "path" names the Lua file below folder (".lua" is
    // added when the path lacks it).
    EntityLuaVM(int side, Mod* mod, const Kelvane::Json& script, const std::string& folder);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    Kelvane::LuaCallback* EnsureDataHook() const { return m_ensureDataHook; }

    // The AI's script of the same side that "default" names (kept, not read). Held weakly: an AI
    // may name itself, and a strong hold would then keep its scripts (and their modules'
    // registrations) alive after the type table let them go.
    void SetDefault(const std::shared_ptr<EntityLuaVM>& fallback) { m_default = fallback; }
    std::shared_ptr<EntityLuaVM> GetDefault() const { return m_default.lock(); }

    // ---- EntityScript ----
    bool Running() const override;
    bool Attach(ModEntity& entity, const EntityScriptData* data) override;
    void Update(ModEntity& entity) override;
    void OnPlaced(ModEntity& entity) override;
    void OnKilled(ModEntity& entity) override;
    void OnClicked(ModEntity& entity, const ClickParameter& click) override;
    void Load(ModEntity& entity, const Kelvane::Json& value) override;
    Kelvane::Json Save(ModEntity& entity) override;
    bool Saves() const override { return Running() && HookOf(EntityHook::Save) != nullptr; }
    void Activated(ModEntity& entity, bool activated) override;

    // Hooks that raised since the script was made (their failures were reported).
    uint64_t Failures() const { return m_failures; }

private:
    // The entity's live instance reference in the running machine, making one first when the entity
    // has none there; 0 when no instance can be had.
    int InstanceOf(ModEntity& entity, Kelvane::LuaVirtualMachine& vm);
    // Ends a call begun on the hook's callback with the instance and args more arguments pushed,
    // under the entity's seed; a raise is reported. False when it raised.
    bool Invoke(ModEntity& entity, EntityHook hook, Kelvane::LuaCallback* cb, unsigned args, unsigned results);
    // The hook called with the instance and the arguments pushArgs pushes; its results (results of
    // them) left on the stack for onResults, which pops them. False when it did not run or raised.
    template <class Push, class Read>
    bool Call(ModEntity& entity, EntityHook hook, unsigned results, Push pushArgs, Read onResults);
    // The hook called with the instance alone, without the callback listeners: for calls made in
    // a row under the seed and the operated mod (GameVM::OwnedCallScope) the caller sets. A raise
    // is reported. False when it raised.
    bool CallInRow(ModEntity& entity, EntityHook hook, Kelvane::LuaCallback* cb, lua_State* L, int instance,
                   unsigned results);
    void ReportRaise(const ModEntity& entity, EntityHook hook);

    std::weak_ptr<EntityLuaVM> m_default;
    Kelvane::LuaCallback* m_ensureDataHook = nullptr;
    uint64_t m_failures = 0;
};

// What one entity holds of its script: the instance's reference and its copy of the type's data,
// both in the machine start they were made in (freed there, unless it has stopped since).
class EntityInstance : public EntityScriptInstance {
public:
    EntityInstance(EntityLuaVM* script, int ref);
    ~EntityInstance() override;
    EntityInstance(const EntityInstance&) = delete;
    EntityInstance& operator=(const EntityInstance&) = delete;

    int ObjectRef() const override { return IsLive() ? ref : 0; }
    const void* ObjectRegistry() const override;
    // The reference lives in the running machine of its side.
    bool IsLive() const;

    EntityLuaVM* script;
    int ref;
    GameVMRef data{true};
    Kelvane::LuaVirtualMachine* machine;
    uint64_t startID;
};

// An AI's "data" as a Lua table in both machines.
class EntityDataTable : public EntityScriptData {
public:
    explicit EntityDataTable(const Kelvane::Json& value) : table(value) {}
    LuaJsonTableData table;
};

// The block entities' side of the script host: it makes the AIs' scripts while the game data load,
// and empties scripts' references to freed entities in the CLIENT and SERVER machines.
class EntityScriptHost : public EntityScriptMaker, public EntityReferenceKeeper {
public:
    std::shared_ptr<EntityScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                             const std::string& folder) override;
    std::shared_ptr<EntityScriptData> MakeData(const Kelvane::Json& value) override;
    void SetDefault(EntityScript& script, const std::shared_ptr<EntityScript>& fallback) override;
    // Only on the thread that installed the host, which runs the machines: another thread (a
    // chunk worker) touches no Lua state.
    void Forget(const void* object, const char* const* typeNames, size_t typeCount) override;
    // Becomes the reference keeper, for the calling thread's machines.
    void Install();

private:
    std::atomic<std::thread::id> m_thread{};
};
// The one host; GameVM installs it as the reference keeper when a side's machine starts.
EntityScriptHost& GetEntityScriptHost();

} // namespace BlockNS
