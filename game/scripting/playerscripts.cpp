/*
 * Connects players to their Lua scripts: AttachScripts gives a player one instance per registered
 * script of the side, and the Run methods call hooks on those instances. A hook run opens a Batch,
 * which fixes the machine, stub index and random seed, binds the player into the data tables and
 * then calls the scripts in list order. Instances hold registry references that are valid in one
 * start of one machine, so after a restart they are passed over until AttachScripts runs again.
 * Saved values travel under "__global", keyed by module name.
 */
#include "scripting/playerscripts.h"

#include "entities/scriptrefs.h"

#include <exception>
#include <string>

#include <lua.hpp>

#include "content/mod.h"
#include "content/modkind.h"
#include "script/bindings/luabind.h"
#include "script/luacallback.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "scripting/scriptrandom.h"
#include "scripting/stubindexscope.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace PlayerNS {

namespace {

// A player's instance of one script: the script (held while the player lives) and the registry
// reference of its data table in the machine start it was made in.
struct HostInstance : ScriptInstance {
    std::shared_ptr<GlobalScript> script;
    LuaVirtualMachine* vm = nullptr;
    uint64_t startID = 0;
    int ref = 0;

    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;
    HostInstance(std::shared_ptr<GlobalScript> s, LuaVirtualMachine* machine, int r)
        : script(std::move(s)), vm(machine), startID(machine->GetStartID()), ref(r)
    {
    }
    ~HostInstance() override
    {
        // A machine stopped or restarted since took the reference with it.
        if (ref != 0 && LuaVirtualMachine::IsStartedWith(vm, startID)) vm->FreeRef(ref);
    }
};

// The element's instance; every instance of a player is the host's own (AttachScripts).
const HostInstance* InstanceOf(const ScriptElement& element)
{
    return static_cast<const HostInstance*>(element.instance.get());
}

const char* const kTypeName = "PlayerNS::Entity";
// The class NPCs are handed to the hooks as.
const char* const kNpcTypeName = "NpcNS::Entity";

// One batch of hook calls on a player: the side's machine, stub index and the player's seed.
class Batch {
public:
    // For the machine and the stub index, side 1 is the server and other values mean the client.
    // The stub index and the seed stay in force until the batch is destroyed, so the batch must
    // outlive the calls made under it.
    Batch(int side, Entity& player)
        : m_vm(GameVM::GetInstance().GetVM(side == 1 ? GameVM::SERVER : GameVM::CLIENT)),
          m_stub(side == 1 ? 1u : 0u), m_seed(side, &player.randSeed)
    {
    }
    LuaVirtualMachine* VM() const { return m_vm; }
    // The instance's script when its data table lives in the running machine.
    GlobalScript* ScriptOf(const ScriptElement& element) const
    {
        const HostInstance* instance = InstanceOf(element);
        // The start number is compared as well as the machine: the same machine can be started
        // again, and a reference number from the earlier start would then name nothing or some
        // other value.
        if (instance == nullptr || m_vm == nullptr || instance->vm != m_vm || instance->startID != m_vm->GetStartID())
            return nullptr;
        return instance->script.get();
    }

private:
    LuaVirtualMachine* m_vm;
    StubIndexScope m_stub;
    ScriptRandom::Designation m_seed;
};

// Whether any of the player's live scripts defines one of the hooks: a batch that would call
// nothing binds nothing either.
bool AnyDefines(const Entity& player, const Batch& batch, std::initializer_list<Hook> hooks)
{
    for (const ScriptElement& element : player.scripts) {
        const GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr) continue;
        for (Hook hook : hooks)
            if (script->HookOf(hook)) return true;
    }
    return false;
}

// Begins the hook with the data table pushed; true when there is something to call.
bool Begin(LuaCallback* hook, LuaVirtualMachine& vm, const ScriptElement& element)
{
    // The table pushed here is the first argument of the call, so callers count it: CallbackEnd(1,
    // 0) passes nothing more, CallbackEnd(3, 0) passes two values after it. On false nothing was
    // begun or pushed, and the caller must not call CallbackEnd.
    if (hook == nullptr) return false;
    hook->CallbackBegin();
    vm.PushRef(InstanceOf(element)->ref);
    return true;
}

// Pops the hook's one result as JSON; a value JSON cannot hold is reported and gives null.
Json PopResult(lua_State* L, const GlobalScript& script, Hook hook)
{
    const int type = lua_type(L, -1);
    if (type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTHREAD) {
        Kelvane::Log::ScriptError("The %s hook of the player script %s answered a value that cannot be saved: a %s",
                                  HOOK_NAMES[static_cast<int>(hook)], script.GetModule().c_str(), lua_typename(L, type));
        lua_pop(L, 1);
        return Json();
    }
    try {
        return Kelvane::PopJson(L);
    } catch (const std::exception& e) {
        Kelvane::Log::ScriptError("The %s hook of the player script %s answered a value that cannot be saved: %s",
                                  HOOK_NAMES[static_cast<int>(hook)], script.GetModule().c_str(), e.what());
        return Json();
    }
}

} // namespace

// ---- BaseLuaVM ------------------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side) : VMListener(kTypeName, "Player", side) {}

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(kTypeName, "Player", side, mod, folder, name)
{
    RegisterHooks(EventNames());
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    // HookOf indexes this array by the Hook value, so HOOK_NAMES must keep the order of the enum.
    // A dispatcher has no module and gets null for each hook.
    for (int i = 0; i < HOOK_COUNT; ++i) m_hooks[i] = GetModule().empty() ? nullptr : ModuleHook(HOOK_NAMES[i]);
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    for (auto& hook : m_hooks) hook = nullptr;
}

void PushGlobalInstance(lua_State* L, const Entity& player, int32_t index)
{
    for (const ScriptElement& element : player.scripts) {
        const HostInstance* instance = InstanceOf(element);
        if (element.index != index || instance == nullptr || instance->ref <= 0) continue;
        // L may be a coroutine, so its main state is compared with the machine's: a reference
        // number has meaning only in the registry of the machine that made it.
        if (LuaVirtualMachine::IsStartedWith(instance->vm, instance->startID) &&
            Kelvane::LuaBind::MainState(L) == instance->vm->GetState()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance->ref);
            return;
        }
    }
    lua_pushnil(L);
}

GlobalScripts& GetGlobalScripts()
{
    static GlobalScripts list(ModKind::GLOBAL_PLAYER);
    return list;
}

// ---- LuaVM ----------------------------------------------------------------------------------------

LuaVM::LuaVM(int side) : BaseLuaVM(side) {}

// Rebuilds the player's script list from nothing. Dropping the old elements releases their
// instances, whose destructors free the references if their machine run is still going. With no
// machine the player is left without scripts, and the hook runs then do nothing.
void LuaVM::AttachScripts(Entity& player)
{
    player.scripts.clear();
    const bool isServer = GetSide() == 1;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    const auto& entries = GetGlobalScripts().Entries();
    // Counting starts at 1, so entry 0 never yields an instance. The index is stored as it stands
    // in the list, gaps included: if entry 2 has no script for this side, entries 1 and 3 are
    // still stored as 1 and 3, which is what PushGlobalInstance looks for.
    for (size_t i = 1; i < entries.size(); ++i) {
        const std::shared_ptr<GlobalScript>& script = entries[i].Of(isServer);
        if (!script) continue;
        int ref = 0;
        try {
            ref = script->CreateInstance(player);
        } catch (const std::exception& e) {
            Kelvane::Log::ScriptError("The player script %s could not make its instance: %s", script->GetModule().c_str(),
                                      e.what());
        }
        // Zero covers a script that gave no instance as well as one that threw; either way the
        // remaining scripts are still tried.
        if (ref == 0) continue;
        player.scripts.push_back({static_cast<int32_t>(i), std::make_shared<HostInstance>(script, vm, ref)});
    }
}

void LuaVM::ForgetReferences(const Entity& player)
{
    LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(GetIndex());
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    ForgetEntityScriptReferences(L, player);
    // The held cell as the legacy slot scripts were handed.
    Kelvane::LuaBind::ForgetReference(L, &player.heldItemView.View(), "SPIE");
    // A skeleton with another owner lives on after this player, so its references are dropped only
    // when the player holds the last share.
    if (player.skeleton && player.skeleton.use_count() == 1) ForgetScriptReferences(L, *player.skeleton);
}

// Calls the ensure-data hook of each live script with its data table and the player. It makes no
// batch of its own, so the hook runs call it after opening theirs, and the stub index and seed
// already apply.
void LuaVM::BindEntity(Entity& player)
{
    LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(GetIndex());
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const ScriptElement& element : player.scripts) {
        const HostInstance* instance = InstanceOf(element);
        if (instance == nullptr || instance->vm != vm || instance->startID != vm->GetStartID()) continue;
        LuaCallback* ensure = instance->script->ensureDataHook;
        if (!Begin(ensure, *vm, element)) continue;
        PushScriptObject(L, &player, kTypeName);
        ensure->CallbackEnd(2, 0);
    }
}

// Goes hook by hook, not script by script: with hooks A and B and scripts 1 and 2 the order is A1,
// A2, B1, B2, so A has run for all scripts before the first B.
void LuaVM::RunHooks(Entity& player, std::initializer_list<Hook> hooks)
{
    if (player.scripts.empty()) return;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr || !AnyDefines(player, batch, hooks)) return;
    BindEntity(player);
    for (Hook hook : hooks) {
        for (const ScriptElement& element : player.scripts) {
            GlobalScript* script = batch.ScriptOf(element);
            if (script == nullptr) continue;
            LuaCallback* cb = script->HookOf(hook);
            if (Begin(cb, *vm, element)) cb->CallbackEnd(1, 0);
        }
    }
}

void LuaVM::RunHook(Entity& player, Hook hook, int32_t a, int32_t b)
{
    if (player.scripts.empty()) return;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr || !AnyDefines(player, batch, {hook})) return;
    BindEntity(player);
    lua_State* L = vm->GetState();
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr) continue;
        LuaCallback* cb = script->HookOf(hook);
        if (!Begin(cb, *vm, element)) continue;
        lua_pushinteger(L, a);
        lua_pushinteger(L, b);
        cb->CallbackEnd(3, 0);
    }
}

void LuaVM::RunHooksWithNpc(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, NpcNS::Entity& npc)
{
    RunHooksWithObject(player, plain, npcHook, &npc, kNpcTypeName);
}

// The plain hooks run for all scripts first, then npcHook runs with the object as its second
// argument. The object comes as void*, so typeName alone tells Lua its class and must name the
// object's real type.
void LuaVM::RunHooksWithObject(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, void* object,
                               const char* typeName)
{
    if (player.scripts.empty()) return;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    bool any = AnyDefines(player, batch, {npcHook});
    for (Hook hook : plain) any = any || AnyDefines(player, batch, {hook});
    if (!any) return;
    BindEntity(player);
    lua_State* L = vm->GetState();
    for (Hook hook : plain) {
        for (const ScriptElement& element : player.scripts) {
            GlobalScript* script = batch.ScriptOf(element);
            if (script == nullptr) continue;
            LuaCallback* cb = script->HookOf(hook);
            if (Begin(cb, *vm, element)) cb->CallbackEnd(1, 0);
        }
    }
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr) continue;
        LuaCallback* cb = script->HookOf(npcHook);
        if (!Begin(cb, *vm, element)) continue;
        PushScriptObject(L, object, typeName);
        cb->CallbackEnd(2, 0);
    }
}

// Answers true unless a script objects: no scripts, no machine or no CanRender hook all leave the
// player visible, as do a failed call and a result that is not a boolean, such as nil or 0.
bool LuaVM::CanRender(Entity& player)
{
    if (player.scripts.empty()) return true;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr || !AnyDefines(player, batch, {Hook::CanRender})) return true;
    BindEntity(player);
    lua_State* L = vm->GetState();
    bool can = true;
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr) continue;
        LuaCallback* cb = script->HookOf(Hook::CanRender);
        if (!Begin(cb, *vm, element)) continue;
        // Every script is asked; only an answer of false hides the player.
        if (cb->CallbackEnd(1, 1) && lua_isboolean(L, -1) && !lua_toboolean(L, -1)) can = false;
        lua_pop(L, 1);
    }
    return can;
}

// Gathers the Save results as {"__global": {module: value}}. A null result means that no live
// script has a Save hook. A script whose hook failed is a different case: it keeps its key, with
// null as the value.
Json LuaVM::RunSave(Entity& player)
{
    if (player.scripts.empty()) return Json();
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return Json();
    BindEntity(player);
    lua_State* L = vm->GetState();
    Json values;
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr) continue;
        LuaCallback* cb = script->HookOf(Hook::Save);
        if (!Begin(cb, *vm, element)) continue;
        if (!values.IsObject()) values = Json::MakeObject();
        if (cb->CallbackEnd(1, 1)) {
            values[script->GetModule()] = PopResult(L, *script, Hook::Save);
        } else {
            lua_pop(L, 1);
            values[script->GetModule()] = Json();
        }
    }
    if (!values.IsObject()) return Json();
    Json out = Json::MakeObject();
    out["__global"] = std::move(values);
    return out;
}

void LuaVM::RunLoad(Entity& player, const Json& json) { RunLoadHook(player, json, Hook::Load, "saved data"); }

// A script takes part by having Save, not SaveCSC; without SaveCSC, or when that hook fails, its
// module is written with null. The outer shape is the same as RunSave's, so RunLoadHook reads
// both.
Json LuaVM::RunSaveCSC(Entity& player)
{
    if (player.scripts.empty()) return Json();
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return Json();
    BindEntity(player);
    lua_State* L = vm->GetState();
    Json values;
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        if (script == nullptr || script->HookOf(Hook::Save) == nullptr) continue;
        if (!values.IsObject()) values = Json::MakeObject();
        Json value;
        LuaCallback* cb = script->HookOf(Hook::SaveCSC);
        if (Begin(cb, *vm, element)) {
            if (cb->CallbackEnd(1, 1)) value = PopResult(L, *script, Hook::SaveCSC);
            else lua_pop(L, 1);
        }
        values[script->GetModule()] = std::move(value);
    }
    if (!values.IsObject()) return Json();
    Json out = Json::MakeObject();
    out["__global"] = std::move(values);
    return out;
}

void LuaVM::RunLoadCSC(Entity& player, const Json& json)
{
    RunLoadHook(player, json, Hook::LoadCSC, "character data");
}

// Only the scripts that define "Load" take part, in either kind of load.
void LuaVM::RunLoadHook(Entity& player, const Json& json, Hook call, const char* what)
{
    if (player.scripts.empty() || !json.IsObject() || !json.HasKey("__global")) return;
    const Json& values = json.Get("__global");
    if (!values.IsObject()) return;
    Batch batch(GetSide(), player);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    BindEntity(player);
    lua_State* L = vm->GetState();
    for (const ScriptElement& element : player.scripts) {
        GlobalScript* script = batch.ScriptOf(element);
        // The module name is the key, so a script whose module was renamed since the save finds
        // nothing and is not called.
        if (script == nullptr || script->HookOf(Hook::Load) == nullptr || !values.HasKey(script->GetModule())) continue;
        LuaCallback* cb = script->HookOf(call);
        if (!Begin(cb, *vm, element)) continue;
        try {
            Kelvane::PushJson(L, values.Get(script->GetModule()));
        } catch (const std::exception& e) {
            // Nil takes the place of the value so that the two arguments counted below are still
            // there; the hook is called all the same.
            lua_pushnil(L);
            Kelvane::Log::ScriptError("The %s of the player script %s cannot reach Lua: %s", what,
                                      script->GetModule().c_str(), e.what());
        }
        cb->CallbackEnd(2, 0);
    }
}

// Asks the registered scripts of the side and not a player's instances, so it can say true for a
// script that gave a certain player no instance. OnStop nulls the hooks, so scripts of a stopped
// machine do not count.
bool LuaVM::Defines(Hook hook) const
{
    const bool isServer = GetSide() == 1;
    for (const auto& entry : GetGlobalScripts().Entries()) {
        const std::shared_ptr<GlobalScript>& script = entry.Of(isServer);
        if (script && script->HookOf(hook)) return true;
    }
    return false;
}

LuaVM& CreateLuaVM(int side)
{
    // Both dispatchers are built on the first call whichever side it asks for, but only the side
    // asked for is installed, so InstallLuaVMs calls this once per side.
    static LuaVM client(0);
    static LuaVM server(1);
    LuaVM& vm = side == 1 ? server : client;
    SetSideScripts(side == 1, &vm);
    return vm;
}

void InstallLuaVMs()
{
    CreateLuaVM(0);
    CreateLuaVM(1);
}

} // namespace PlayerNS
