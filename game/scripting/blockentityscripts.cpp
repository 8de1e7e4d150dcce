/*
 * Runs the Lua hooks of block entities, with one script instance per entity as the hooks' self.
 * EntityLuaVM binds the hooks when its machine starts; Attach then builds an entity's instance and
 * runs Init. The other operations except Update go through Call, which gets the instance from
 * InstanceOf, pushes it and the arguments, and lets Invoke run the hook under the entity's seed.
 * Update has a shorter path through CallInRow for its two hooks. An EntityInstance remembers the
 * machine and the start it was made in, so a reference from an ended start is neither used nor
 * freed.
 */
#include "scripting/blockentityscripts.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include <lua.hpp>

#include "blockentities/definitions.h"
#include "blockentities/modentity.h"
#include "content/mod.h"
#include "script/bindings/luabind.h"
#include "script/luacallback.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "scripting/scriptrandom.h"
#include "scripting/stubindexscope.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace BlockNS {

const char* const ENTITY_TYPE_NAME = "BlockNS::ModEntity";
const char* const ENTITY_KIND_NAME = "BlockEntity";

const std::vector<const char*>& EntityHookNames()
{
    // The order must follow EntityHook: HookName indexes this list by the enum value, and the hook
    // array has ENTITY_HOOK_COUNT slots filled from it. EntityHook::Update is 3, for example, and
    // names[3] is "Update".
    static const std::vector<const char*> names{"Init",     "OnPlaced", "CanUpdate",   "Update", "PreUpdate", "PostUpdate",
                                                "OnKilled", "OnClicked", "OnActivated", "Load",   "Save"};
    return names;
}

namespace {

const char* const kClickType = "BlockNS::ClickParameter";
// Compared with GetSide() when Attach picks a data table; any other side takes the client's.
constexpr int kServerSide = 1;

const char* HookName(EntityHook hook) { return EntityHookNames()[static_cast<size_t>(hook)]; }

// The script file of a "script" object: "path" without a trailing ".lua".
std::string ScriptName(const Json& script)
{
    std::string path;
    // A script that is not an object, or whose path is missing or not a string, gives an empty
    // name.
    if (const Json* value = script.IsObject() ? script.TryGetMember("path") : nullptr)
        if (value->IsString()) path = value->ToString();
    // "doors/iron.lua" becomes "doors/iron". The comparison is case-sensitive, so "iron.LUA" stays
    // whole.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

// While a hook of an entity runs, its seed draws the server scripts' random numbers; afterwards
// the side's own state does, whatever drew before.
class SeedScope {
public:
    // The seed's address is handed over, not its value, so the entity must outlive the scope.
    explicit SeedScope(ModEntity& entity) { ScriptRandom::Designate(kServerSide, &entity.randSeed); }
    ~SeedScope() { ScriptRandom::Designate(kServerSide, nullptr); }
    // A copy's destructor would end the designation while the hook is still running.
    SeedScope(const SeedScope&) = delete;
    SeedScope& operator=(const SeedScope&) = delete;
};

} // namespace

// ---- EntityBaseLuaVM ------------------------------------------------------------------------------

EntityBaseLuaVM::EntityBaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(ENTITY_TYPE_NAME, ENTITY_KIND_NAME, side, mod, folder, name)
{
    RegisterHooks(EntityHookNames());
}

void EntityBaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindModuleHooks(EntityHookNames(), m_hooks, ENTITY_HOOK_COUNT);
}

void EntityBaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    // HookOf now answers null, which Call and Update test before they use the machine.
    for (auto& hook : m_hooks) hook = nullptr;
}

// ---- EntityLuaVM ----------------------------------------------------------------------------------

EntityLuaVM::EntityLuaVM(int side, Mod* mod, const Json& script, const std::string& folder)
    : EntityBaseLuaVM(side, mod, folder, ScriptName(script))
{
}

void EntityLuaVM::OnStart(GameVM::VMIndex index)
{
    EntityBaseLuaVM::OnStart(index);
    LuaVirtualMachine* vm = GetVM();
    // Null when there is no machine; Attach then skips the data step and still runs Init.
    m_ensureDataHook = vm ? vm->GetGlobalHook(IString("__Mod%s_EnsureData", ENTITY_KIND_NAME)) : nullptr;
}

void EntityLuaVM::OnStop(GameVM::VMIndex index)
{
    EntityBaseLuaVM::OnStop(index);
    m_ensureDataHook = nullptr;
}

// A running machine is not enough: without the module's constructor no instance can be made.
// Attach relies on this test when it uses the constructor hook without checking it.
bool EntityLuaVM::Running() const { return GetVM() != nullptr && GetConstructorHook() != nullptr; }

bool EntityLuaVM::Attach(ModEntity& entity, const EntityScriptData* data)
{
    // Read before anything can fail, so the answer depends on the Update hook alone and not on
    // whether an instance was made. A script with CanUpdate but no Update answers false.
    const bool updates = HookOf(EntityHook::Update) != nullptr;
    LuaVirtualMachine* vm = GetVM();
    if (vm == nullptr || !Running()) return updates;
    lua_State* L = vm->GetState();
    StubIndexScope stub(GameVM::StubIndex(GetIndex()));
    {
        // Covers the constructor and the data hook. The block closes before Init, whose seed scope
        // Invoke opens itself.
        SeedScope seed(entity);
        int ref = 0;
        LuaCallback* ctor = GetConstructorHook();
        ctor->CallbackBegin();
        if (ctor->CallbackEnd(0, 1) && !lua_isnil(L, -1)) {
            ref = vm->GetRef();
        } else {
            // Reached for a raise as well as for a nil result, so it counts on the one requested
            // result slot being there in both cases. Either one adds to the failures.
            lua_pop(L, 1);
            ++m_failures;
        }
        // Made even when ref is 0. InstanceOf then recognises it as this start's instance and
        // answers 0, so a constructor that failed is not run again before every hook until the
        // machine restarts.
        auto instance = std::make_shared<EntityInstance>(this, ref);
        // The cast of a null data is null, so a type without data skips this. Each instance gets a
        // clone, so a script that changes its table does not change the type's.
        if (const auto* table = dynamic_cast<const EntityDataTable*>(data)) {
            const GameVMRef& source = GetSide() == kServerSide ? table->table.serverRef : table->table.clientRef;
            if (source.ref != 0) instance->data.Set(GameVM::GetInstance().CloneRef(GetIndex(), source.ref));
        }
        // Must be set before Init is called below: InstanceOf would otherwise find no instance and
        // call Attach again, without end.
        entity.instance = instance;
        entity.scriptObjectRef = ref != 0 ? ref : -2;
        // Coroutines of one Lua machine share the registry, so its address identifies the machine
        // the reference belongs to, whichever lua_State is at hand.
        entity.scriptObjectState = ref != 0 ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr;
        if (ref != 0 && m_ensureDataHook) {
            m_ensureDataHook->CallbackBegin();
            vm->PushRef(ref);
            PushScriptObject(L, &entity, ENTITY_TYPE_NAME);
            // A raise here is only counted: the instance stays attached and Init still runs.
            if (!m_ensureDataHook->CallbackEnd(2, 0)) ++m_failures;
        }
    }
    Call(entity, EntityHook::Init, 0, [](lua_State*) { return 0u; }, [](lua_State*) {});
    return updates;
}

int EntityLuaVM::InstanceOf(ModEntity& entity, LuaVirtualMachine& vm)
{
    // Only this host makes instances; one of another script (the entity changed type) is not used.
    auto* instance = static_cast<EntityInstance*>(entity.instance.get());
    // The machine's address alone would not show a restart, since the same object can be started
    // again; the start ID tells the two starts apart.
    if (instance && instance->script == this && instance->machine == &vm && instance->startID == vm.GetStartID())
        return instance->ref;
    // Made in a machine start that has ended, or not made at all while the machine was stopped.
    if (!Running()) return 0;
    const BlockEntityAIData* type = g_blockEntityDefinitions ? g_blockEntityDefinitions->Find(entity.id) : nullptr;
    Attach(entity, type ? type->scriptData.get() : nullptr);
    // Attach has run script code (constructor, data hook, Init), which may have stopped the
    // machine, so the instance is read afresh and must be live.
    instance = static_cast<EntityInstance*>(entity.instance.get());
    return instance && instance->script == this && instance->IsLive() ? instance->ref : 0;
}

bool EntityLuaVM::Invoke(ModEntity& entity, EntityHook hook, LuaCallback* cb, unsigned args, unsigned results)
{
    bool ok = false;
    {
        SeedScope seed(entity);
        // The 1 is the instance pushed before the arguments: OnClicked pushes one record, so two
        // values are passed.
        ok = cb->CallbackEnd(1 + args, results);
    }
    // A hook switched off for running away was reported once, when it was.
    if (!ok && !cb->IsSwitchedOff()) ReportRaise(entity, hook);
    return ok;
}

void EntityLuaVM::ReportRaise(const ModEntity& entity, EntityHook hook)
{
    ++m_failures;
    Kelvane::Log::ScriptError("The %s hook of the block entity script %s at (%d,%d) raised; it was skipped.",
                              HookName(hook), GetModule().c_str(), entity.locXi, entity.locYi);
}

bool EntityLuaVM::CallInRow(ModEntity& entity, EntityHook hook, LuaCallback* cb, lua_State* L, int instance,
                            unsigned results)
{
    // Lua wants the function below its arguments, so it is pushed before the instance, which is
    // the one argument.
    cb->PushFunction();
    lua_rawgeti(L, LUA_REGISTRYINDEX, instance);
    const bool ok = cb->CallPushed(1, results);
    if (!ok && !cb->IsSwitchedOff()) ReportRaise(entity, hook);
    return ok;
}

template <class Push, class Read>
bool EntityLuaVM::Call(ModEntity& entity, EntityHook hook, unsigned results, Push pushArgs, Read onResults)
{
    LuaVirtualMachine* vm = GetVM();
    // Tested before InstanceOf, so a hook the script does not define never causes an instance to
    // be made.
    if (HookOf(hook) == nullptr || vm == nullptr) return false;
    const int ref = InstanceOf(entity, *vm);
    // The hook may have gone with an instance made just now (the machine stopped meanwhile).
    LuaCallback* cb = HookOf(hook);
    if (ref == 0 || cb == nullptr) return false;
    lua_State* L = vm->GetState();
    StubIndexScope stub(GameVM::StubIndex(GetIndex()));
    cb->CallbackBegin();
    vm->PushRef(ref);
    const unsigned args = pushArgs(L);
    const bool ok = Invoke(entity, hook, cb, args, results);
    // Runs after a raise too, so a reader that asked for results must clear its slots whether or
    // not the hook succeeded.
    onResults(L);
    return ok;
}

void EntityLuaVM::Update(ModEntity& entity)
{
    LuaCallback* update = HookOf(EntityHook::Update);
    LuaCallback* canUpdate = HookOf(EntityHook::CanUpdate);
    LuaVirtualMachine* vm = GetVM();
    // A script with CanUpdate alone still has it run; its answer then decides nothing.
    if (vm == nullptr || (update == nullptr && canUpdate == nullptr)) return;
    const int ref = InstanceOf(entity, *vm);
    if (ref == 0) return;
    lua_State* L = vm->GetState();
    StubIndexScope stub(GameVM::StubIndex(GetIndex()));
    // Run every tick for every updating entity: the seed is switched in once for both hooks, and
    // each call sets its mod itself rather than through the callback listeners' dispatch.
    SeedScope seed(entity);
    // One mod scope serves both hooks when they have one owner (a module's hooks are bound
    // together); nothing runs between them that reads the operated mod.
    std::optional<GameVM::OwnedCallScope> owner;
    const void* ownerData = nullptr;
    const auto own = [&](const LuaCallback& cb) {
        // The test of owner matters for the first call: ownerData starts as null, and a callback
        // whose userData is null would otherwise run with no scope open.
        if (owner && ownerData == cb.userData) return;
        owner.reset();
        owner.emplace(GetIndex(), cb);
        ownerData = cb.userData;
    };
    // Looked up again before each call: an earlier hook may have stopped the machine.
    if ((canUpdate = HookOf(EntityHook::CanUpdate)) != nullptr) {
        // False, nil, or a CanUpdate that raised (which answers nothing): the update waits.
        own(*canUpdate);
        const bool ran = CallInRow(entity, EntityHook::CanUpdate, canUpdate, L, ref, 1);
        // Lua counts 0 and the empty string as true, so a CanUpdate that answers 0 lets the update
        // run.
        const bool go = ran && lua_toboolean(L, -1) != 0;
        // Popped before the early return, so a waiting entity leaves nothing on the stack tick
        // after tick.
        lua_pop(L, 1);
        if (!go) return;
    }
    if ((update = HookOf(EntityHook::Update)) != nullptr) {
        own(*update);
        CallInRow(entity, EntityHook::Update, update, L, ref, 0);
    }
}

void EntityLuaVM::OnPlaced(ModEntity& entity)
{
    Call(entity, EntityHook::OnPlaced, 0, [](lua_State*) { return 0u; }, [](lua_State*) {});
}

void EntityLuaVM::OnKilled(ModEntity& entity)
{
    Call(entity, EntityHook::OnKilled, 0, [](lua_State*) { return 0u; }, [](lua_State*) {});
}

void EntityLuaVM::OnClicked(ModEntity& entity, const ClickParameter& click)
{
    // Stays false when Call gave up before pushing arguments (no hook or no instance); state is
    // then null and there is nothing to forget.
    bool pushed = false;
    lua_State* state = nullptr;
    Call(
        entity, EntityHook::OnClicked, 0,
        [&](lua_State* L) {
            PushScriptObject(L, const_cast<ClickParameter*>(&click), kClickType);
            pushed = true;
            state = L;
            return 1u;
        },
        [](lua_State*) {});
    // The record lives on the caller's stack: a script that kept it gets an error, not the stack.
    if (pushed) Kelvane::LuaBind::ForgetReference(state, &click, kClickType);
}

void EntityLuaVM::Activated(ModEntity& entity, bool activated)
{
    Call(
        entity, EntityHook::OnActivated, 0,
        [&](lua_State* L) {
            lua_pushboolean(L, activated ? 1 : 0);
            return 1u;
        },
        [](lua_State*) {});
}

void EntityLuaVM::Load(ModEntity& entity, const Json& value)
{
    Call(
        entity, EntityHook::Load, 0,
        [&](lua_State* L) {
            // Converted only once Call has found the hook and an instance, so a script without
            // Load costs no conversion.
            Kelvane::PushJson(L, value);
            return 1u;
        },
        [](lua_State*) {});
}

Json EntityLuaVM::Save(ModEntity& entity)
{
    // Stays as constructed when the hook did not run or its answer cannot be saved.
    Json out;
    Call(entity, EntityHook::Save, 1, [](lua_State*) { return 0u; }, [&](lua_State* L) {
        const int type = lua_type(L, -1);
        if (type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTHREAD) {
            Kelvane::Log::ScriptError("The Save hook of the block entity script %s answered a %s, which cannot be saved.",
                                      GetModule().c_str(), lua_typename(L, type));
            // This reader owes the stack one pop; PopJson does it on the other path.
            lua_pop(L, 1);
            return;
        }
        // The type test above sees only the outermost value. A table may still hold something that
        // cannot be converted, and the exception must not travel out through Call.
        try {
            out = Kelvane::PopJson(L);
        } catch (const std::exception& e) {
            Kelvane::Log::ScriptError("The Save hook of the block entity script %s answered a value that cannot be saved: %s",
                                      GetModule().c_str(), e.what());
        }
    });
    return out;
}

// ---- instances ------------------------------------------------------------------------------------

EntityInstance::EntityInstance(EntityLuaVM* s, int r)
    : script(s), ref(r), machine(s ? s->GetVM() : nullptr), startID(machine ? machine->GetStartID() : 0)
{
}

EntityInstance::~EntityInstance()
{
    // A machine stopped or restarted since took the reference with it.
    if (ref != 0 && LuaVirtualMachine::IsStartedWith(machine, startID)) machine->FreeRef(ref);
}

// Reads script as well as the machine, so the script object must still exist; the destructor gets
// by with machine and startID.
bool EntityInstance::IsLive() const
{
    return machine != nullptr && script != nullptr && script->GetVM() == machine &&
           LuaVirtualMachine::IsStartedWith(machine, startID);
}

const void* EntityInstance::ObjectRegistry() const
{
    return IsLive() && ref != 0 ? lua_topointer(machine->GetState(), LUA_REGISTRYINDEX) : nullptr;
}

// ---- the host -------------------------------------------------------------------------------------

std::shared_ptr<EntityScript> EntityScriptHost::MakeScript(int side, Mod& mod, const Json& script, const std::string& folder)
{
    return std::make_shared<EntityLuaVM>(side, &mod, script, folder);
}

std::shared_ptr<EntityScriptData> EntityScriptHost::MakeData(const Json& value)
{
    return std::make_shared<EntityDataTable>(value);
}

void EntityScriptHost::SetDefault(EntityScript& script, const std::shared_ptr<EntityScript>& fallback)
{
    auto* own = dynamic_cast<EntityLuaVM*>(&script);
    // A fallback that is null or of another class becomes a null pointer here, which clears the
    // default.
    if (own) own->SetDefault(std::dynamic_pointer_cast<EntityLuaVM>(fallback));
}

void EntityScriptHost::Install()
{
    // Stored before the host becomes the keeper, so the first Forget already finds the right
    // thread. Until then the default ID matches no running thread and Forget returns at once.
    m_thread.store(std::this_thread::get_id(), std::memory_order_release);
    SetReferenceKeeper(this);
}

void EntityScriptHost::Forget(const void* object, const char* const* typeNames, size_t typeCount)
{
    if (m_thread.load(std::memory_order_acquire) != std::this_thread::get_id()) return;
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(index);
        if (vm == nullptr || vm->GetState() == nullptr) continue;
        lua_State* L = vm->GetState();
        // One object may have been handed out under several type names, so the reference is
        // dropped for each name given.
        for (size_t i = 0; i < typeCount; ++i) Kelvane::LuaBind::ForgetReference(L, object, typeNames[i]);
    }
}

EntityScriptHost& GetEntityScriptHost()
{
    static EntityScriptHost host;
    return host;
}

} // namespace BlockNS
