#pragma once
// NPC scripts. An NPC AI with a "script" (npcs/npcregistry.h) gets one NpcNS::LuaVM per side; each
// registers the AI's Lua module with GameVM and, when its side's machine starts, looks up the
// module's hooks ("<module>/<hook>"), which it forgets again when the machine stops. Mods may also
// declare global NPC scripts (the "npc_ai_global" object folder, "GlobalNpc.json"), which every
// NPC of either side carries beside its own AI's script when they accept it.
//
// A script defines a hook as a function of its module (function M:Update() ... end), self being
// the NPC's instance of the script. The runners call a hook of the NPC's own script, then the same
// hook of each global script it carries, with the NPC's random seed drawing for the side
// meanwhile. A hook that raises is reported with its mod and module and skipped; one whose answer
// is of the wrong kind likewise. Runners called while the side's machine is stopped, or for an NPC
// whose scripts belong to another start of the machine, call nothing and give their defaults.
//
// An AI's "Setup" hook runs once while the game data load, in the set-up machine, with a table
// the script fills ("modData", "skeleton"); what it filled goes back to the registry as JSON.
//
// Main thread only (the Setup hooks: the loading thread, which alone uses the set-up machine).
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "npcs/npcentity.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "scripting/scriptlistener.h"
#include "utils/kvjson.h"

struct BaseAttack;
struct lua_State;

namespace NpcNS {

// The hooks, in the order of their slots.
enum class Hook : int {
    Init,
    CanUpdate,
    Update,
    PreUpdate,
    PostUpdate,
    UpdateSkeleton,
    PreUpdateSkeleton,
    PostUpdateSkeleton,
    OnHit,
    OnLoot,
    CanDraw,
    OnDraw,
    OnRender,
    OnTileCollide,
    OnKilled,
    Load,
    Save,
    ModifyHit,
    COUNT
};
constexpr int HOOK_COUNT = static_cast<int>(Hook::COUNT);
// The hook names in slot order, as scripts define them.
const std::vector<const char*>& NpcHookNames();

extern const char* const ENTITY_TYPE_NAME; // "NpcNS::Entity"
extern const char* const CLASS_NAME;       // "Npc"

// An NPC script of one side: its module and a hook pointer per hook (null while the side's
// machine is stopped or the module does not define it).
class BaseLuaVM : public VMListener {
public:
    explicit BaseLuaVM(int side);
    // The script name + ".lua" in a folder of the mod, registered with the 18 hook names. Throws
    // std::runtime_error "Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s\nError
    // Description: %s" when registering fails.
    BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    Kelvane::LuaCallback* HookOf(Hook hook) const { return m_hooks[static_cast<int>(hook)]; }
    // The registry reference of the hook's function where the hook is that function alone (0:
    // none, or a callback with extra values), valid while HookOf has the hook.
    int HookRefOf(Hook hook) const { return m_hookRefs[static_cast<int>(hook)]; }
    // The hooks HookOf has, bit 1 << Hook each.
    uint32_t HookMask() const { return m_hookMask; }
    // The kind's data hook that hands the NPC to an instance (null while stopped).
    virtual Kelvane::LuaCallback* DataHook() const { return nullptr; }

    // ---- runners: the NPC's own script of the calling side ----
    void RunInit(Entity& npc);
    void RunUpdate(Entity& npc);
    void RunPreUpdate(Entity& npc);
    void RunPostUpdate(Entity& npc);
    void RunOnHit(Entity& npc);
    // quiet: the hooks draw from the side's own random state rather than the NPC's.
    void RunOnLoot(Entity& npc, bool quiet = false);
    void RunOnDraw(Entity& npc);
    void RunOnRender(Entity& npc);
    void RunOnKilled(Entity& npc, bool quiet = false);
    // The speeds before this tick's move.
    void RunOnTileCollide(Entity& npc, double speedX, double speedY);
    // Every script's answer is called for; true only when all agree (a script without the hook
    // agrees, nil and false disagree).
    bool RunCanUpdate(Entity& npc);
    bool RunCanDraw(Entity& npc);
    // CanDraw, then OnDraw when all agree and the NPC is not killed; nothing at all (not even a
    // batch) when no script has either hook, as for most NPCs every tick.
    void RunDrawHooks(Entity& npc);
    // The tick's pair in one batch: CanUpdate as RunCanUpdate, then, when all agree, Update as
    // RunUpdate. Answers whether Update ran.
    bool RunCanUpdateThenUpdate(Entity& npc);
    // The AI's update step in one batch: CanUpdate as RunCanUpdate, then, when all agree,
    // PreUpdate, Update and PostUpdate in turn, each only while the NPC is not killed. Answers
    // whether all agreed.
    bool RunUpdateHooks(Entity& npc);
    // The hooks may change the attack; false when any answers false or nil.
    bool RunModifyHit(Entity& npc, BaseAttack& attack);
    // The own "Save" value with "__global": {module: value} of the global scripts that save;
    // null when no script saves.
    Kelvane::Json RunSave(Entity& npc);
    // The own "Load" gets the value whole; each global script value["__global"][its module].
    void RunLoad(Entity& npc, const Kelvane::Json& value);
    // Hands the NPC to every instance it carries (the data hooks).
    void RunEnsureData(Entity& npc);
    // Whether any script the NPC carries on this side (its own, the global ones) defines the hook.
    bool HasHookFor(Entity& npc, Hook hook);

protected:
    void Init();

private:
    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};
    int m_hookRefs[HOOK_COUNT] = {};
    uint32_t m_hookMask = 0;
};

// An NPC AI's script of one side, as the registry holds it.
class LuaVM : public BaseLuaVM, public NpcAIScript {
public:
    // script: the AI's "script" object, whose "path" names the Lua file below folder. Throws
    // std::runtime_error "Cannot find lua script: %s\n" for a missing file, and the init error
    // when registering fails.
    LuaVM(int side, Mod* mod, const Kelvane::Json& script, const std::string& folder);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;
    Kelvane::LuaCallback* DataHook() const override { return m_ensureDataHook; }

private:
    Kelvane::LuaCallback* m_ensureDataHook = nullptr;
};

// A global NPC script of one side.
class GlobalScript : public RawGLuaVM<BaseLuaVM, Entity> {
public:
    using RawGLuaVM<BaseLuaVM, Entity>::RawGLuaVM;
    Kelvane::LuaCallback* DataHook() const override { return ensureDataHook; }
};
using GlobalScripts = GlobalScriptList<GlobalScript>;
// The process's list of global NPC scripts (mod name table kind 40), index 0 unused.
GlobalScripts& GetGlobalScripts();

// One instance of a script for one NPC: the registry reference (0: none) in the machine start it
// was made in. Destroying it frees the reference unless that machine has stopped since.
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
    // The data hook has handed the instance its NPC (which never moves while it lives): the hooks
    // need not hand it again before every call.
    bool dataBound = false;
};

// An NPC's script state: its own AI script's instance and one element per global script of the
// side that took it. What every scripted NPC reads each tick comes first, in one cache line.
struct alignas(64) NpcScripts final : public ScriptState {
    struct GlobalElement {
        int32_t index = 0; // the script's place in GetGlobalScripts()
        std::shared_ptr<ScriptRef> instance;
    };
    struct Prepared {
        BaseLuaVM* script;
        int ref;
        ScriptRef* instance;
    };
    explicit NpcScripts(bool server) : isServer(server) {}
    NpcScripts(const NpcScripts&) = delete;
    NpcScripts& operator=(const NpcScripts&) = delete;

    bool isServer;
    // Between PrepareHooks and FinishHooks the scripts taking part are known (found live in the
    // machine start noted here) and their instances have been handed the NPC. The list is kept
    // from tick to tick while that start runs on: the instances never change once attached, so
    // it is found again only after the machine started anew.
    bool dataReady = false;
    // Every instance of the list holds its NPC (instances are handed it once and keep it), so the
    // data hooks need not be looked at again until the list is found anew.
    bool allBound = false;
    // The hooks (bit 1 << Hook) any script taking part defined when the list was found. Within a
    // machine start a hook may go (a script stopped) but none comes, so a step whose hooks none
    // of them had calls nothing and is skipped at once.
    uint32_t preparedHooks = 0;
    const Kelvane::LuaVirtualMachine* preparedMachine = nullptr;
    uint64_t preparedStart = 0;
    // The NPC's own script, found with the list.
    BaseLuaVM* preparedOwn = nullptr;
    // The list: its only element in place where it has one (most NPCs carry their own script
    // alone), else all of them in preparedMore.
    Prepared preparedOne{};

    std::vector<Prepared> preparedMore;
    std::shared_ptr<ScriptRef> own;
    std::vector<GlobalElement> globals;

    const Prepared* PreparedBegin() const { return preparedOne.script != nullptr ? &preparedOne : preparedMore.data(); }
    size_t PreparedCount() const { return preparedOne.script != nullptr ? 1 : preparedMore.size(); }
    void SetPrepared(const Prepared* begin, const Prepared* end)
    {
        if (end - begin == 1) {
            preparedOne = *begin;
            preparedMore.clear();
        } else {
            preparedOne = Prepared{};
            preparedMore.assign(begin, end);
        }
    }

    // The NPC's state when it is of this kind (the only kind the host attaches), else null. Asked
    // several times a tick for every scripted NPC: an exact type test, no hierarchy walk.
    static NpcScripts* Of(const Entity& npc)
    {
        ScriptState* state = npc.scripts.get();
        return state != nullptr && typeid(*state) == typeid(NpcScripts) ? static_cast<NpcScripts*>(state) : nullptr;
    }
};

// The AI's script of a side, or null.
std::shared_ptr<LuaVM> ScriptOf(const NpcAIRecord& ai, bool isServer);

// The NPC code's side of the scripts (npcs/npcscripthost.h).
class ScriptHostImpl : public ScriptHost {
public:
    void Attach(Entity& npc, const NpcAIRecord& ai, bool isServer) override;
    Kelvane::Json RunSave(Entity& npc) override;
    void RunLoad(Entity& npc, const Kelvane::Json& value) override;
    bool RunModifyHit(Entity& npc, BaseAttack& attack) override;
    bool HasOnRender(Entity& npc) override;
    void RunOnRender(Entity& npc) override;
    void PrepareHooks(Entity& npc) override;
    void FinishHooks(Entity& npc) override;
    void RunInit(Entity& npc) override;
    void RunOnHit(Entity& npc) override;
    void RunOnTileCollide(Entity& npc, double speedX, double speedY) override;
    bool RunCanUpdate(Entity& npc) override;
    bool RunUpdateHooks(Entity& npc) override;
    void RunPreUpdate(Entity& npc) override;
    void RunUpdate(Entity& npc) override;
    void RunPostUpdate(Entity& npc) override;
    bool RunCanDraw(Entity& npc) override;
    void RunOnDraw(Entity& npc) override;
    void RunDrawHooks(Entity& npc) override;
    void RunOnKilled(Entity& npc) override;
    void RunKillHook(Entity& npc, bool loot, bool quiet) override;
    // In the client and server machines (a server script may hold a client NPC and the other way
    // round in tests and the integrated game).
    void ForgetReferences(const Entity& npc) override;
};
ScriptHostImpl& GetScriptHost();
// Empties the references of one Lua state to the NPC and to what scripts were handed of it.
void ForgetNpcReferences(lua_State* L, const Entity& npc);

// The registry's side of the scripts.
class ScriptMaker : public NpcScriptMaker {
public:
    std::shared_ptr<NpcAIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                            const std::string& folder) override;
    Kelvane::Json RunSetup(NpcAIScript& serverScript, Mod& mod, int counter) override;
    std::shared_ptr<NpcScriptData> MakeData(const Kelvane::Json& value) override;
    void Retire(NpcAIScript& script) override;
};
ScriptMaker& GetScriptMaker();

// The registry reference of a type's script data table in the side's machine, 0 when it has none.
int ScriptDataRef(const NpcScriptData* data, bool isServer);

} // namespace NpcNS
