/*
 * Runs the Lua scripts of projectiles: Attach gives a projectile an instance of its AI's script
 * and of the side's global scripts, and the Run methods call their hooks, own script first. A hook
 * run collects the live targets, opens a HookBatch for the stub index and seed, and goes through
 * the targets in CallEach. On the server CallEach also records which hook killed the projectile,
 * with the seed and hit values, and ReplayKill runs that hook and OnKilled again from the record.
 * The functions at the end push script tables for the bindings, or nil when their machine run has
 * ended.
 */
#include "scripting/projectilescripts.h"

#include <typeinfo>

#include <lua.hpp>

#include "content/mod.h"
#include "content/modkind.h"
#include "entities/scriptrefs.h"
#include "items/userdata.h"
#include "items/item.h"
#include "npcs/npcentity.h"
#include "players/playerentity.h"
#include "script/bindings/luabind.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "scripting/scriptrandom.h"
#include "scripting/stubindexscope.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

namespace ProjectileNS {

const char* const ENTITY_TYPE_NAME = "ProjectileNS::Entity";

const std::vector<const char*>& HookNames()
{
    // The order has to be that of the Hook values, since names are looked up by index:
    // OnTileCollide stands at index 5, and its kill code is 5 + 1 = 6, the case ReplayKill tests.
    // The Hook enum must change along with this list.
    static const std::vector<const char*> names{"Init",          "Update",    "PreUpdate", "PostUpdate",
                                                "OnDraw",        "OnTileCollide", "OnKilled", "OnHitNpc",
                                                "OnHitPlayer",   "ModifyHitNpc", "ModifyHitPlayer"};
    return names;
}

namespace {

const char* const kProjectileKind = "Projectile";
const char* const kProjectileScriptFolder = "scripts/";
const char* const kHitAttackType = "BaseAttack";

GameVM::VMIndex SideIndexOf(bool isServer) { return isServer ? GameVM::SERVER : GameVM::CLIENT; }
int SideOf(bool isServer) { return isServer ? 1 : 0; }

// Takes the script's "path" without a final ".lua": "ai/arrow.lua" gives "ai/arrow". A script that
// is not an object, or a path that is missing or not a string, gives the empty name.
std::string ProjectileScriptName(const Kelvane::Json& script)
{
    std::string path;
    if (const Kelvane::Json* value = script.IsObject() ? script.TryGetMember("path") : nullptr)
        if (value->IsString()) path = value->ToString();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

// The code a server hook records in killHook (0: not recorded).
int32_t RecordedCode(Hook hook)
{
    // Codes are one above the hook's value, so that Init, value 0, becomes 1 and differs from "not
    // recorded". Hooks that are not listed leave the record alone, among them OnDraw, OnKilled and
    // the two Modify hooks.
    switch (hook) {
    case Hook::Init:
    case Hook::Update:
    case Hook::PreUpdate:
    case Hook::PostUpdate:
    case Hook::OnTileCollide:
    case Hook::OnHitNpc:
    case Hook::OnHitPlayer: return static_cast<int32_t>(hook) + 1;
    default: return 0;
    }
}

bool IsGone(const Entity& e) { return e.HasState(EntityNS::STATE_KILLED) || e.HasControl(EntityNS::CONTROL_INACTIVE); }

void ReportProjectileHook(const BaseLuaVM& script, const char* what)
{
    Kelvane::Log::ScriptError("The %s hook of the projectile script %s of the mod \"%s\" raised an error; it is skipped",
                              what, script.GetModule().c_str(), script.GetMod() ? script.GetMod()->modId.c_str() : "");
}

bool RefIsLive(const ScriptRef& r, const Kelvane::LuaVirtualMachine* machine)
{
    return r.ref != 0 && r.machine == machine && machine != nullptr && r.startID == machine->GetStartID();
}

struct HookTarget {
    BaseLuaVM* script;
    int ref;
};

// The projectile's own script and every global script it carries, whose instances live in the
// side's machine as it runs now; empty for another side's state or a stopped machine.
void CollectTargets(const Entity& e, bool isServer, std::vector<HookTarget>& out)
{
    // The targets hold plain pointers to scripts that the state owns, so they are good only while
    // that state lives; RunOne and RunUpdateHooks keep a share of it for this reason.
    out.clear();
    ProjectileScripts* state = ProjectileScripts::Of(e);
    if (state == nullptr || state->isServer != isServer) return;
    const Kelvane::LuaVirtualMachine* machine = GameVM::GetInstance().GetVM(SideIndexOf(isServer));
    if (state->own && state->own->script && RefIsLive(*state->own, machine))
        out.push_back({state->own->script.get(), state->own->ref});
    for (const ProjectileScripts::GlobalElement& g : state->globals)
        if (g.instance && g.instance->script && RefIsLive(*g.instance, machine))
            out.push_back({g.instance->script.get(), g.instance->ref});
}

void AppendInt32(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    // Lowest byte first: 258 becomes 2, 1, 0, 0. ReplayKill puts the bytes together in the same
    // order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct NoHookArgs {
    unsigned operator()(lua_State*) const { return 0; }
};

// One batch of hook calls on a projectile: the side's stub index, and the projectile's seed
// drawing the side's script random numbers until the batch ends.
class HookBatch {
public:
    HookBatch(bool isServer, Entity& e)
        : m_vm(GameVM::GetInstance().GetVM(SideIndexOf(isServer))), m_stub(GameVM::StubIndex(SideIndexOf(isServer))),
          m_seed(SideOf(isServer), &e.randSeed)
    {
    }
    Kelvane::LuaVirtualMachine* VM() const { return m_vm; }

private:
    Kelvane::LuaVirtualMachine* m_vm;
    StubIndexScope m_stub;
    ScriptRandom::Designation m_seed;
};

// Calls the hook of each target that defines it with the instance and what push pushes; stops
// once the projectile is killed. On the server a hook with a code records itself, and the
// record stays only when the hook killed the projectile. args: the hit hooks' eventArgs.
template <class PushArgs>
void CallEach(Entity& e, bool isServer, const std::vector<HookTarget>& targets, Hook hook, const PushArgs& push,
              const std::vector<uint8_t>* args = nullptr)
{
    Kelvane::LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(SideIndexOf(isServer));
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    const int32_t code = isServer ? RecordedCode(hook) : 0;
    for (const HookTarget& t : targets) {
        Kelvane::LuaCallback* cb = t.script->HookOf(hook);
        if (cb == nullptr) continue;
        if (hook != Hook::OnKilled && e.HasState(EntityNS::STATE_KILLED)) break;
        if (code != 0) {
            // Written before the call, because the seed moves on as the script draws numbers and a
            // replay must start from the value the hook began with.
            e.killHook = code;
            e.killHookSeed = static_cast<int32_t>(e.randSeed);
            if (args) e.eventArgs.insert(e.eventArgs.end(), args->begin(), args->end());
        }
        if (hook == Hook::OnKilled && isServer && e.killHook != 0) e.killedSeed = static_cast<int32_t>(e.randSeed);
        cb->CallbackBegin();
        vm->PushRef(t.ref);
        // push reports how many values it left on the stack; the instance before them makes up the
        // 1 in the count, so OnTileCollide ends with 1 + 2 = 3 arguments.
        const unsigned argc = push(L);
        // A hook switched off for running away was reported once, when it was.
        if (!cb->CallbackEnd(1 + argc, 0) && !cb->IsSwitchedOff()) ReportProjectileHook(*t.script, HookNames()[static_cast<size_t>(hook)]);
        // An inactive projectile keeps the record as a killed one does. Clearing eventArgs keeps
        // the hit values of one call from piling up in front of the next one's, since they are
        // appended.
        if (code != 0 && !IsGone(e)) {
            e.killHook = 0;
            e.eventArgs.clear();
        }
    }
}

template <class PushArgs>
void RunOne(Entity& e, Hook hook, const PushArgs& push, const std::vector<uint8_t>* args = nullptr)
{
    const bool isServer = e.IsServerSide();
    std::vector<HookTarget> targets;
    CollectTargets(e, isServer, targets);
    if (targets.empty()) return;
    // The state lives through the calls whatever a hook does to the projectile's record.
    const std::shared_ptr<ScriptState> keep = e.scripts;
    HookBatch batch(isServer, e);
    CallEach(e, isServer, targets, hook, push, args);
}

// The projectile handed to every instance that has a data hook, with its seed drawing.
void EnsureData(Entity& e, bool isServer)
{
    std::vector<HookTarget> targets;
    CollectTargets(e, isServer, targets);
    if (targets.empty()) return;
    HookBatch batch(isServer, e);
    Kelvane::LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const HookTarget& t : targets) {
        Kelvane::LuaCallback* hook = t.script->DataHook();
        if (hook == nullptr) continue;
        hook->CallbackBegin();
        vm->PushRef(t.ref);
        PushScriptObject(L, &e, ENTITY_TYPE_NAME);
        if (!hook->CallbackEnd(2, 0) && !hook->IsSwitchedOff()) ReportProjectileHook(*t.script, "data");
    }
}

// Returns a registry reference that the caller must hand to a ScriptRef to have it freed, or 0
// when there is no constructor, the call fails or it answers nil. In the last two cases the one
// result is popped here to leave the stack as it was.
int NewProjectileInstance(Kelvane::LuaCallback* ctor, Kelvane::LuaVirtualMachine& vm)
{
    if (ctor == nullptr) return 0;
    ctor->CallbackBegin();
    if (!ctor->CallbackEnd(0, 1) || lua_isnil(vm.GetState(), -1)) {
        lua_pop(vm.GetState(), 1);
        return 0;
    }
    return vm.GetRef();
}

bool KnowsLuaType(lua_State* L, const char* typeName)
{
    // luaL_getmetatable pushes nil for a name that was never registered, so this tests for the
    // class without raising an error; one pop covers both outcomes.
    luaL_getmetatable(L, typeName);
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return known;
}

// A hit hook's arguments: the target as its class and the attack by reference; the attack's
// reference is forgotten after the call (it lives in the caller's frame).
template <class Target>
void RunHit(Entity& e, Hook hook, Target& target, const char* targetType, BaseAttack& attack)
{
    // Five values of 4 bytes make 20: the target's entityID at 0 and uniqueID at 4, then attack at
    // 8, knockBack at 12 and crit at 16, the offsets ReplayKill reads. They are packed before the
    // hook runs, since it gets the attack by reference and may change it.
    std::vector<uint8_t> args;
    if (e.IsServerSide() && RecordedCode(hook) != 0) {
        AppendInt32(args, target.entityID);
        AppendInt32(args, static_cast<int32_t>(target.uniqueID));
        AppendInt32(args, attack.attack);
        AppendInt32(args, attack.knockBack);
        AppendInt32(args, attack.crit);
    }
    lua_State* pushedInto = nullptr;
    RunOne(
        e, hook,
        [&](lua_State* L) {
            PushScriptObject(L, &target, targetType);
            if (KnowsLuaType(L, kHitAttackType)) {
                Kelvane::LuaBind::PushReference(L, &attack, kHitAttackType);
                pushedInto = L;
            } else {
                lua_pushnil(L);
            }
            return 2u;
        },
        args.empty() ? nullptr : &args);
    if (pushedInto) Kelvane::LuaBind::ForgetReference(pushedInto, &attack, kHitAttackType);
}

} // namespace

// ---- the script classes ---------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(ENTITY_TYPE_NAME, kProjectileKind, side, mod, folder, name)
{
    RegisterHooks(HookNames());
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindModuleHooks(HookNames(), m_hooks, HOOK_COUNT);
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    for (auto& hook : m_hooks) hook = nullptr;
}

LuaVM::LuaVM(int side, Mod* mod, const Kelvane::Json& script)
    : BaseLuaVM(side, mod, kProjectileScriptFolder, ProjectileScriptName(script))
{
}

void LuaVM::OnStart(GameVM::VMIndex index)
{
    BaseLuaVM::OnStart(index);
    Kelvane::LuaVirtualMachine* vm = GetVM();
    // The name comes out as "__ModProjectile_EnsureData". It is a global of the machine and not a
    // hook of the module, so it is fetched here and not through BindModuleHooks.
    m_ensureDataHook = vm ? vm->GetGlobalHook(Kelvane::IString("__Mod%s_EnsureData", kProjectileKind)) : nullptr;
}

void LuaVM::OnStop(GameVM::VMIndex index)
{
    BaseLuaVM::OnStop(index);
    m_ensureDataHook = nullptr;
}

GlobalScripts& GetGlobalScripts()
{
    static GlobalScripts list(ModKind::GLOBAL_PROJECTILE_AI);
    return list;
}

// The order of the members in the class matters: isServer reads s before script moves it away,
// machine needs isServer, and startID needs machine. Members are set up in declaration order,
// whatever the order written here.
ScriptRef::ScriptRef(std::shared_ptr<BaseLuaVM> s, int r)
    : isServer(s && s->GetSide() == 1), ref(r), script(std::move(s)),
      machine(GameVM::GetInstance().GetVM(SideIndexOf(isServer))), startID(machine ? machine->GetStartID() : 0)
{
}

ScriptRef::~ScriptRef()
{
    if (ref != 0 && Kelvane::LuaVirtualMachine::IsStartedWith(machine, startID)) machine->FreeRef(ref);
}

bool ScriptRef::IsLive() const
{
    return RefIsLive(*this, GameVM::GetInstance().GetVM(SideIndexOf(isServer)));
}

ProjectileScripts::~ProjectileScripts()
{
    if (dataRef != 0 && Kelvane::LuaVirtualMachine::IsStartedWith(dataMachine, dataStart)) dataMachine->FreeRef(dataRef);
}

ProjectileScripts* ProjectileScripts::Of(const Entity& projectile)
{
    // The exact type is asked for, so a state of another class, even one derived from
    // ProjectileScripts, gives null and not a wrong cast.
    ScriptState* state = projectile.scripts.get();
    return state != nullptr && typeid(*state) == typeid(ProjectileScripts) ? static_cast<ProjectileScripts*>(state)
                                                                          : nullptr;
}

// ---- the host ------------------------------------------------------------------------------------------

void ScriptHostImpl::Attach(Entity& e, const ProjectileTypeData& type, const ProjectileAIData& ai, bool isServer)
{
    // The old scripts go first, and e.scripts stays empty until the new state is complete, so a
    // constructor that asks for the projectile's instances while this runs gets nil.
    e.scripts.reset();
    // An AI without a script of this side carries nothing, global scripts included.
    std::shared_ptr<LuaVM> script = std::static_pointer_cast<LuaVM>(ai.Script(isServer));
    if (!script) return;
    auto state = std::make_shared<ProjectileScripts>(isServer);
    Kelvane::LuaVirtualMachine* vm = script->GetVM();
    if (vm == nullptr) {
        // Without a machine the projectile still gets a state, with reference 0: HasScripts can
        // say true, but CollectTargets finds nothing to call.
        state->own = std::make_shared<ScriptRef>(script, 0);
        e.scripts = state;
        return;
    }
    {
        StubIndexScope stub(GameVM::StubIndex(SideIndexOf(isServer)));
        state->own = std::make_shared<ScriptRef>(script, NewProjectileInstance(script->GetConstructorHook(), *vm));
        if (type.data) {
            try {
                // Each projectile gets its own table made from the type's JSON, so a script that
                // writes to it leaves other projectiles alone. If this fails, dataRef stays at 0
                // and PushScriptData pushes nil.
                vm->PushJson(*type.data);
                state->dataRef = vm->GetRef();
                state->dataMachine = vm;
                state->dataStart = vm->GetStartID();
            } catch (const std::exception& ex) {
                Kelvane::Log::ScriptError("The data table of the projectile script %s could not be copied: %s",
                                          script->GetModule().c_str(), ex.what());
            }
        }
        const auto& entries = GetGlobalScripts().Entries();
        for (size_t i = 1; i < entries.size(); ++i) {
            const std::shared_ptr<GlobalScript>& global = entries[i].Of(isServer);
            if (!global) continue;
            const int ref = global->CreateInstance(e);
            if (ref != 0) state->globals.push_back({static_cast<int32_t>(i), std::make_shared<ScriptRef>(global, ref)});
        }
    }
    e.scripts = state;
    EnsureData(e, isServer);
}

bool ScriptHostImpl::HasScripts(const Entity& e) const
{
    const ProjectileScripts* state = ProjectileScripts::Of(e);
    return state != nullptr && state->isServer == e.IsServerSide();
}

void ScriptHostImpl::RunUpdateHooks(Entity& e)
{
    if (e.HasState(EntityNS::STATE_KILLED)) return;
    const bool isServer = e.IsServerSide();
    std::vector<HookTarget> targets;
    CollectTargets(e, isServer, targets);
    if (targets.empty()) return;
    const std::shared_ptr<ScriptState> keep = e.scripts;
    HookBatch batch(isServer, e);
    // Init belongs to the update at time 0 and shares the batch, so its random draws and those of
    // the update hooks follow on from one seed. The targets are collected once; a hook that kills
    // the projectile ends the sequence.
    if (e.time == 0) CallEach(e, isServer, targets, Hook::Init, NoHookArgs());
    for (Hook hook : {Hook::PreUpdate, Hook::Update, Hook::PostUpdate}) {
        if (e.HasState(EntityNS::STATE_KILLED)) break;
        CallEach(e, isServer, targets, hook, NoHookArgs());
    }
}

void ScriptHostImpl::RunOnDraw(Entity& e) { RunOne(e, Hook::OnDraw, NoHookArgs()); }

void ScriptHostImpl::RunOnKilled(Entity& e) { RunOne(e, Hook::OnKilled, NoHookArgs()); }

void ScriptHostImpl::RunOnTileCollide(Entity& e, double speedX, double speedY)
{
    RunOne(e, Hook::OnTileCollide, [&](lua_State* L) {
        lua_pushnumber(L, speedX);
        lua_pushnumber(L, speedY);
        return 2u;
    });
}

void ScriptHostImpl::RunHitNpc(Entity& e, Hook hook, NpcNS::Entity& npc, BaseAttack& attack)
{
    RunHit(e, hook, npc, "NpcNS::Entity", attack);
}

void ScriptHostImpl::RunHitPlayer(Entity& e, Hook hook, PlayerNS::Entity& player, BaseAttack& attack)
{
    RunHit(e, hook, player, "PlayerNS::Entity", attack);
}

void ScriptHostImpl::ReplayKill(Entity& e, NpcNS::Entity* npc, PlayerNS::Entity* player)
{
    if (e.killHook == 0 || e.HasControl(EntityNS::CONTROL_INACTIVE) || !HasScripts(e)) return;
    // The same draws as the server's: the seed at the start of the killing hook, then at OnKilled's.
    e.randSeed = static_cast<uint32_t>(e.killHookSeed);
    BaseAttack attack;
    // Shorter data cannot hold the five hit values; attack then keeps its defaults, and the hit
    // cases below are skipped. Offsets 0 and 4, the target's ids, are not read, because the caller
    // passes the target itself.
    if (e.eventArgs.size() >= 20) {
        const auto at = [&](size_t i) {
            uint32_t v = 0;
            for (size_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(e.eventArgs[i + b]) << (8 * b);
            return static_cast<int32_t>(v);
        };
        attack.attack = at(8);
        attack.knockBack = at(12);
        attack.crit = at(16);
    }
    switch (e.killHook) {
    case 1:
    case 2:
    case 3:
    case 4: RunOne(e, static_cast<Hook>(e.killHook - 1), NoHookArgs()); break;
    case 6:
        RunOne(e, Hook::OnTileCollide, [&](lua_State* L) {
            // The record holds no speeds, so those of the previous state stand in for the values
            // the server passed.
            lua_pushnumber(L, e.previous.speedX);
            lua_pushnumber(L, e.previous.speedY);
            return 2u;
        });
        break;
    case 8:
        // If the caller has no target to give, this hook is left out, but OnKilled below still
        // runs.
        if (npc && e.eventArgs.size() >= 20) RunHit(e, Hook::OnHitNpc, *npc, "NpcNS::Entity", attack);
        break;
    case 9:
        if (player && e.eventArgs.size() >= 20) RunHit(e, Hook::OnHitPlayer, *player, "PlayerNS::Entity", attack);
        break;
    default: break;
    }
    // OnKilled starts from its own recorded seed, so its draws do not depend on whether the hook
    // above ran.
    e.randSeed = static_cast<uint32_t>(e.killedSeed);
    RunOne(e, Hook::OnKilled, NoHookArgs());
}

void ForgetProjectileReferences(lua_State* L, const Entity& e)
{
    static const char* const kTypes[] = {ENTITY_TYPE_NAME, "EntityNS::Active", "Color", "SpriteEx", "CutRect",
                                         "Hitbox",         "BaseAttack",       "Point", "UserData", "UNIQUE_ENTITY"};
    // The range covers the memory of the entity itself, for each class name that a part of it may
    // be pushed as; a member pushed under a new class needs its name in the list. modData is
    // passed on separately below.
    Kelvane::LuaBind::ForgetReferencesInto(L, &e, sizeof(Entity), kTypes, sizeof(kTypes) / sizeof(kTypes[0]));
    ForgetUserDataReferences(L, e.modData);
}

void ScriptHostImpl::ForgetReferences(const Entity& e)
{
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        Kelvane::LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(index);
        if (vm != nullptr && vm->GetState() != nullptr) ForgetProjectileReferences(vm->GetState(), e);
    }
}

ScriptHostImpl& GetScriptHost()
{
    static ScriptHostImpl host;
    return host;
}

std::shared_ptr<AIScript> ScriptMakerImpl::MakeScript(int side, Mod& mod, const Kelvane::Json& script)
{
    return std::make_shared<LuaVM>(side, &mod, script);
}

void ScriptMakerImpl::Retire(AIScript& script)
{
    LuaVM& own = static_cast<LuaVM&>(script);
    // Off the listener list the script gets no further stop from the machine, so OnStop is called
    // by hand. It nulls the hooks, and projectiles that still share the script then find nothing
    // to call. The cast above is right only for scripts that MakeScript made.
    GameVM::GetInstance().RemoveListener(&own);
    own.OnStop(own.GetIndex());
}

ScriptMakerImpl& GetScriptMaker()
{
    static ScriptMakerImpl maker;
    return maker;
}

// ---- what the bindings read ------------------------------------------------------------------------------

namespace {

void PushLiveRef(lua_State* L, const ScriptRef* r)
{
    // L may be a coroutine, so its main state is compared with the machine's; a table of the other
    // side's machine gives nil.
    if (r && r->ref > 0 && r->IsLive() && r->machine->GetState() == Kelvane::LuaBind::MainState(L))
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->ref);
    else
        lua_pushnil(L);
}

} // namespace

void PushScriptData(lua_State* L, const Entity& e)
{
    const ProjectileScripts* state = ProjectileScripts::Of(e);
    if (state && state->dataRef != 0 &&
        Kelvane::LuaVirtualMachine::IsStartedWith(state->dataMachine, state->dataStart) &&
        state->dataMachine->GetState() == Kelvane::LuaBind::MainState(L))
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->dataRef);
    else
        lua_pushnil(L);
}

void PushOwnInstance(lua_State* L, const Entity& e)
{
    const ProjectileScripts* state = ProjectileScripts::Of(e);
    PushLiveRef(L, state ? state->own.get() : nullptr);
}

void PushGlobalInstance(lua_State* L, const Entity& e, int32_t index)
{
    const ProjectileScripts* state = ProjectileScripts::Of(e);
    if (state)
        for (const ProjectileScripts::GlobalElement& g : state->globals)
            if (g.index == index) {
                // The first match settles it: an instance that is no longer live gives nil without
                // a look at later entries.
                PushLiveRef(L, g.instance.get());
                return;
            }
    lua_pushnil(L);
}

} // namespace ProjectileNS
