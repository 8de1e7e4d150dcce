#include "scripting/npcscripts.h"

#include <exception>
#include <functional>
#include <stdexcept>
#include <typeinfo>

#include <lua.hpp>

#include "entities/scriptrefs.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "items/item.h"
#include "npcs/npchotpath.h"
#include "script/bindings/luabind.h"
#include "script/luacallrun.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "scripting/luajsontable.h"
#include "scripting/operatedmod.h"
#include "scripting/scriptrandom.h"
#include "scripting/stubindexscope.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace NpcNS {

const char* const ENTITY_TYPE_NAME = "NpcNS::Entity";
const char* const CLASS_NAME = "Npc";

const std::vector<const char*>& NpcHookNames()
{
    static const std::vector<const char*> names{
        "Init",     "CanUpdate", "Update",  "PreUpdate", "PostUpdate",    "UpdateSkeleton",
        "PreUpdateSkeleton", "PostUpdateSkeleton", "OnHit", "OnLoot", "CanDraw", "OnDraw",
        "OnRender", "OnTileCollide", "OnKilled", "Load", "Save", "ModifyHit"};
    return names;
}

namespace {

const char* const kAttackType = "BaseAttack";

GameVM::VMIndex IndexOf(bool isServer) { return isServer ? GameVM::SERVER : GameVM::CLIENT; }
const char* HookName(Hook hook) { return NpcHookNames()[static_cast<size_t>(hook)]; }
const char* ModIdText(const BaseLuaVM& script) { return script.GetMod() ? script.GetMod()->modId.c_str() : ""; }

bool KnowsType(lua_State* L, const char* typeName)
{
    luaL_getmetatable(L, typeName);
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return known;
}

std::string ScriptName(const Json& script)
{
    std::string path;
    if (const Json* value = script.IsObject() ? script.TryGetMember("path") : nullptr)
        if (value->IsString()) path = value->ToString();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

void ReportRaised(const BaseLuaVM& script, Hook hook)
{
    // A hook switched off for running away was reported once, when it was.
    if (const LuaCallback* cb = script.HookOf(hook); cb != nullptr && cb->IsSwitchedOff()) return;
    Kelvane::Log::ScriptError("The %s hook of the NPC script %s of the mod \"%s\" raised an error; it is skipped",
                              HookName(hook), script.GetModule().c_str(), ModIdText(script));
}

using Participant = NpcScripts::Prepared;

// The participants of one call, four of them without allocating (an NPC carries few global
// scripts), or a view of the list prepared for the tick's hooks (nothing copied). Filled in place
// and never copied: several are made for every scripted NPC each tick.
class ParticipantList {
public:
    ParticipantList() = default;
    ParticipantList(const ParticipantList&) = delete;
    ParticipantList& operator=(const ParticipantList&) = delete;

    // The list prepared for the tick (NpcScripts::PreparedBegin and PreparedCount).
    void SetView(const NpcScripts& state)
    {
        m_view = state.PreparedBegin();
        m_count = state.PreparedCount();
    }
    void push_back(const Participant& p)
    {
        if (m_count < INLINE) {
            m_inline[m_count++] = p;
            return;
        }
        if (m_more.empty()) m_more.assign(m_inline, m_inline + INLINE);
        m_more.push_back(p);
        ++m_count;
    }
    const Participant* begin() const { return m_view ? m_view : m_count <= INLINE ? m_inline : m_more.data(); }
    // A view of the NPC's kept list (SetView).
    bool IsView() const { return m_view != nullptr; }
    const Participant* end() const { return begin() + m_count; }
    bool empty() const { return m_count == 0; }

private:
    static constexpr size_t INLINE = 4;
    // Only the first m_count are ever read (the list is never copied whole).
    Participant m_inline[INLINE];
    std::vector<Participant> m_more;
    const Participant* m_view = nullptr;
    size_t m_count = 0;
};

// The hooks any of the participants has, HookBit each.
NPC_HOT_PATH uint32_t HooksOf(const ParticipantList& participants)
{
    uint32_t hooks = 0;
    for (const Participant& p : participants) hooks |= p.script->HookMask();
    return hooks;
}

// Keeps the list found for the NPC's own script in the machine's start with the NPC; its
// instances are looked at again before they are taken to hold the NPC.
void KeepPrepared(NpcScripts& state, const ParticipantList& list, BaseLuaVM& own, const LuaVirtualMachine* machine,
                  uint64_t start)
{
    state.SetPrepared(list.begin(), list.end());
    state.preparedHooks = HooksOf(list);
    state.preparedOwn = &own;
    state.preparedMachine = machine;
    state.preparedStart = start;
    state.allBound = false;
}

// The NPC's scripts that take part on the side: its own (when the NPC's instance is this
// script's and lives) and every global script whose instance lives. Liveness depends on the
// machine's start alone (starts are never reused) and an NPC keeps its instances, so the list of
// the NPC's own script is found once a start and kept with the NPC (NpcScripts::SetPrepared).
NPC_HOT_PATH void ParticipantsOf(BaseLuaVM& own, Entity& npc, ParticipantList& out)
{
    NpcScripts* state = NpcScripts::Of(npc);
    if (state == nullptr || state->isServer != (own.GetSide() == 1)) return;
    // ScriptRef::IsLive for every instance at once: the side's machine as it runs now.
    const LuaVirtualMachine* machine = GameVM::GetInstance().GetVM(IndexOf(state->isServer));
    if (machine == nullptr) return;
    const uint64_t start = machine->GetStartID();
    if (state->preparedMachine == machine && state->preparedStart == start && state->preparedOwn == &own) {
        out.SetView(*state);
        return;
    }
    const bool ownScript = state->own && state->own->script.get() == &own;
    // Prepared in another start: the tick's hooks call nothing until FinishHooks.
    if (state->dataReady && ownScript) return;
    const auto live = [&](const ScriptRef& r) { return r.ref != 0 && r.machine == machine && r.startID == start; };
    if (ownScript && live(*state->own)) out.push_back({&own, state->own->ref, state->own.get()});
    for (const NpcScripts::GlobalElement& element : state->globals) {
        ScriptRef* instance = element.instance.get();
        if (instance && instance->script && live(*instance)) out.push_back({instance->script.get(), instance->ref, instance});
    }
    if (ownScript) KeepPrepared(*state, out, own, machine, start);
}

constexpr uint32_t HookBit(Hook hook) { return 1u << static_cast<int>(hook); }

// The hooks of an update step.
constexpr uint32_t kUpdateStepHooks =
    HookBit(Hook::CanUpdate) | HookBit(Hook::PreUpdate) | HookBit(Hook::Update) | HookBit(Hook::PostUpdate);

NPC_HOT_PATH bool AnyHas(const ParticipantList& participants, Hook hook)
{
    for (const Participant& p : participants)
        if (p.script->HookOf(hook) != nullptr) return true;
    return false;
}

// One batch of hook calls on an NPC: the side's machine and stub index, and the NPC's seed
// drawing the side's script random numbers until the batch ends (the side's own state for a
// quiet batch). Every NPC's hooks run through here each tick, so the calls do the callback
// listeners' work themselves (as the block entities' hooks do): the hook's owner mod is operated
// from its call to the next hook of another owner or the batch's end, instead of a dispatch
// through the listeners at every call. Nothing between two calls of a batch reads the operated mod.
class Batch {
public:
    Batch(int side, Entity& npc, bool quiet = false) : Batch(side, npc, quiet, GameVM::GetInstance().GetVM(IndexOf(side == 1))) {}
    // vm: the side's machine, as GameVM has it now.
    Batch(int side, Entity& npc, bool quiet, LuaVirtualMachine* vm)
        : m_index(IndexOf(side == 1)), m_vm(vm), m_stub(GameVM::StubIndex(m_index)),
          m_seed(side == 1 ? 1 : 0, quiet ? nullptr : &npc.randSeed),
          m_operated(OperatedMod(side == 1 ? ScriptSide::SERVER : ScriptSide::CLIENT))
    {
    }
    ~Batch()
    {
        m_run.End();
        if (m_owner != nullptr) m_operated = m_saved;
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    LuaVirtualMachine* VM() const { return m_vm; }
    // The protocol's two halves (LuaCallback::CallbackBegin and CallbackEnd) under the hook's owner.
    void Begin(LuaCallback& cb)
    {
        // Pushing may report an error, which a run's mark would turn into a Lua error here.
        m_run.End();
        Own(cb);
        cb.PushFunction();
    }
    bool End(LuaCallback& cb, unsigned argCount, unsigned returnCount) { return cb.CallPushed(argCount, returnCount); }

    // The hook on the instance (a registry reference) without further arguments, returnCount
    // results left on the stack. functionRef: the hook's function alone (BaseLuaVM::HookRefOf),
    // 0 for the protocol's way. A hook of one function of this machine is pushed straight from
    // its reference and called in the batch's run of calls.
    [[gnu::always_inline]] inline bool CallOn(LuaCallback& cb, int functionRef, int instance, unsigned returnCount)
    {
        lua_State* L = m_vm->GetState();
        // A switched-off hook takes the protocol's way, which calls nothing.
        if (functionRef != 0 && cb.GetVM() == m_vm && !cb.IsSwitchedOff() && Roomy(L)) {
            Own(cb);
            lua_rawgeti(L, LUA_REGISTRYINDEX, functionRef);
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance);
            if (!m_run.IsGoing()) m_run.Start(*m_vm);
            if (__builtin_expect(m_run.Call(1, static_cast<int>(returnCount)), 1)) return true;
            cb.NoteFailedCall();
            return false;
        }
        Begin(cb);
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance);
        return End(cb, 1, returnCount);
    }

private:
    // The listeners' work: the callback's owner, when it has one, operated for its call; the mod
    // it replaced back once a call of no owner comes or the batch ends.
    void Own(const LuaCallback& cb)
    {
        Mod* owner = static_cast<Mod*>(cb.userData);
        if (owner == m_owner) return;
        if (m_owner == nullptr) m_saved = m_operated;
        m_operated = owner != nullptr ? owner : m_saved;
        m_owner = owner;
    }
    // Every call leaves the stack as it found it: one check covers the batch.
    bool Roomy(lua_State* L)
    {
        if (m_room == Room::UNKNOWN)
            m_room = lua_checkstack(L, static_cast<int>(LuaCallback::MAX_REFERENCES) + 8) != 0 ? Room::ENOUGH : Room::SHORT;
        return m_room == Room::ENOUGH;
    }

    enum class Room : uint8_t { UNKNOWN, ENOUGH, SHORT };
    GameVM::VMIndex m_index;
    LuaVirtualMachine* m_vm;
    StubIndexScope m_stub;
    ScriptRandom::Designation m_seed;
    Mod*& m_operated;
    Mod* m_saved = nullptr;
    Mod* m_owner = nullptr;
    Room m_room = Room::UNKNOWN;
    Kelvane::LuaCallRun m_run;
};

// The data hooks of the instances that do not hold the NPC yet.
void HandDataTo(BaseLuaVM& own, Entity& npc, const ParticipantList& participants)
{
    Batch batch(own.GetSide(), npc);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const Participant& p : participants) {
        if (p.instance->dataBound) continue;
        LuaCallback* hook = p.script->DataHook();
        if (hook == nullptr) continue;
        hook->CallbackBegin();
        vm->PushRef(p.ref);
        PushScriptObject(L, &npc, ENTITY_TYPE_NAME);
        if (hook->CallbackEnd(2, 0))
            p.instance->dataBound = true;
        else
            Kelvane::Log::ScriptError("The data of the NPC script %s of the mod \"%s\" could not be prepared",
                                      p.script->GetModule().c_str(), ModIdText(*p.script));
    }
}

// Hands the NPC to the instances that do not hold it yet. Every scripted NPC asks this several
// times a tick and, after its first, finds every instance holding it: that answer stays inline.
inline void EnsureDataOf(BaseLuaVM& own, Entity& npc, const ParticipantList& participants)
{
    // The NPC's kept list notes when all its instances hold the NPC.
    NpcScripts* kept = participants.IsView() ? NpcScripts::Of(npc) : nullptr;
    if (kept != nullptr && kept->allBound) return;
    bool all = true;
    for (const Participant& p : participants) {
        if (!p.instance->dataBound) {
            HandDataTo(own, npc, participants);
            all = false;
            break;
        }
    }
    if (kept == nullptr) return;
    if (!all) {
        all = true;
        for (const Participant& p : participants) all = all && p.instance->dataBound;
    }
    kept->allBound = all;
}

// Calls the hook of each participant that defines it, with the instance and what pushArgs
// pushes; onResult sees each call's success and pops its results. Nothing when none defines it.
// The callables are template parameters: the hooks of every NPC run through here each tick.
struct NoArgs {
    unsigned operator()(lua_State*) const { return 0; }
};
struct PopResults {
    unsigned results;
    void operator()(const Participant&, bool, lua_State* L) const { lua_pop(L, static_cast<int>(results)); }
};

template <class PushArgs, class OnResult>
void RunScheme(BaseLuaVM& own, Entity& npc, Hook hook, const PushArgs& pushArgs, unsigned results,
               const OnResult& onResult, bool quiet = false)
{
    ParticipantList participants;
    ParticipantsOf(own, npc, participants);
    if (!AnyHas(participants, hook)) return;
    EnsureDataOf(own, npc, participants);
    Batch batch(own.GetSide(), npc, quiet);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const Participant& p : participants) {
        LuaCallback* cb = p.script->HookOf(hook);
        if (cb == nullptr) continue;
        batch.Begin(*cb);
        vm->PushRef(p.ref);
        const unsigned argc = pushArgs(L);
        const bool ok = batch.End(*cb, 1 + argc, results);
        if (!ok) ReportRaised(*p.script, hook);
        onResult(p, ok, L);
    }
}

// The hook with the instance alone and no results.
void RunPlain(BaseLuaVM& own, Entity& npc, Hook hook, bool quiet = false)
{
    RunScheme(own, npc, hook, NoArgs(), 0, PopResults{0}, quiet);
}

// A boolean answer, popped: true and false as they are, nil as false; a hook that raised or
// answered anything else is reported and left out (it agrees).
void TakeBoolean(const Participant& p, Hook hook, bool ok, lua_State* L, bool& all)
{
    if (ok) {
        if (lua_isboolean(L, -1)) {
            all = all && lua_toboolean(L, -1) != 0;
        } else if (lua_isnil(L, -1)) {
            all = false;
        } else {
            Kelvane::Log::ScriptError("The %s hook of the NPC script %s of the mod \"%s\" answered a %s, not a "
                                      "boolean; it is skipped",
                                      HookName(hook), p.script->GetModule().c_str(), ModIdText(*p.script),
                                      luaL_typename(L, -1));
        }
    }
    lua_pop(L, 1);
}

// TakeBoolean, the usual answer (a boolean) inline.
inline void TakeAnswer(const Participant& p, Hook hook, bool ok, lua_State* L, bool& all)
{
    if (ok && lua_type(L, -1) == LUA_TBOOLEAN) {
        all = all && lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return;
    }
    TakeBoolean(p, hook, ok, L, all);
}

template <class PushArgs>
bool RunBoolean(BaseLuaVM& own, Entity& npc, Hook hook, const PushArgs& pushArgs)
{
    bool all = true;
    RunScheme(own, npc, hook, pushArgs, 1,
              [&](const Participant& p, bool ok, lua_State* L) { TakeBoolean(p, hook, ok, L, all); });
    return all;
}

// A "Save" answer as JSON; what JSON cannot hold is reported and gives null.
Json PopSaved(lua_State* L, const BaseLuaVM& script)
{
    const int type = lua_type(L, -1);
    if (type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTHREAD) {
        Kelvane::Log::ScriptError("The Save hook of the NPC script %s of the mod \"%s\" answered a %s, which cannot "
                                  "be saved",
                                  script.GetModule().c_str(), ModIdText(script), lua_typename(L, type));
        lua_pop(L, 1);
        return Json();
    }
    try {
        return Kelvane::PopJson(L);
    } catch (const std::exception& e) {
        Kelvane::Log::ScriptError("The Save hook of the NPC script %s of the mod \"%s\" answered a value that cannot "
                                  "be saved: %s",
                                  script.GetModule().c_str(), ModIdText(script), e.what());
        return Json();
    }
}

int NewInstance(LuaCallback* ctor, LuaVirtualMachine& vm)
{
    if (ctor == nullptr) return 0;
    ctor->CallbackBegin();
    if (!ctor->CallbackEnd(0, 1) || lua_isnil(vm.GetState(), -1)) {
        lua_pop(vm.GetState(), 1);
        return 0;
    }
    return vm.GetRef();
}

} // namespace

// ---- instances ------------------------------------------------------------------------------------

ScriptRef::ScriptRef(std::shared_ptr<BaseLuaVM> s, int r)
    : isServer(s && s->GetSide() == 1), ref(r), script(std::move(s)),
      machine(GameVM::GetInstance().GetVM(IndexOf(isServer))), startID(machine ? machine->GetStartID() : 0)
{
}

ScriptRef::~ScriptRef()
{
    if (ref != 0 && LuaVirtualMachine::IsStartedWith(machine, startID)) machine->FreeRef(ref);
}

bool ScriptRef::IsLive() const
{
    // The side's machine is this one, so it lives and may be asked its start (ids are never
    // reused): no need for the directory's lock on every hook call.
    return machine != nullptr && startID != 0 && GameVM::GetInstance().GetVM(IndexOf(isServer)) == machine &&
           machine->GetStartID() == startID;
}

std::shared_ptr<LuaVM> ScriptOf(const NpcAIRecord& ai, bool isServer)
{
    // The registry's scripts are all the maker's own (ScriptMaker::MakeScript).
    return std::static_pointer_cast<LuaVM>(ai.Script(isServer));
}

// ---- BaseLuaVM ----------------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side) : VMListener(ENTITY_TYPE_NAME, CLASS_NAME, side) {}

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(ENTITY_TYPE_NAME, CLASS_NAME, side, mod, folder, name)
{
    Init();
}

void BaseLuaVM::Init()
{
    RegisterHooks(NpcHookNames());
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindModuleHooks(NpcHookNames(), m_hooks, HOOK_COUNT);
    m_hookMask = 0;
    for (int h = 0; h < HOOK_COUNT; ++h) {
        m_hookRefs[h] = m_hooks[h] != nullptr && m_hooks[h]->GetRefCount() == 1 ? m_hooks[h]->GetRef(0) : 0;
        if (m_hooks[h] != nullptr) m_hookMask |= 1u << h;
    }
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    for (auto& hook : m_hooks) hook = nullptr;
    for (int& ref : m_hookRefs) ref = 0;
    m_hookMask = 0;
}

void BaseLuaVM::RunEnsureData(Entity& npc)
{
    ParticipantList participants;
    ParticipantsOf(*this, npc, participants);
    EnsureDataOf(*this, npc, participants);
}


bool BaseLuaVM::HasHookFor(Entity& npc, Hook hook)
{
    ParticipantList participants;
    ParticipantsOf(*this, npc, participants);
    return AnyHas(participants, hook);
}

void BaseLuaVM::RunInit(Entity& npc) { RunPlain(*this, npc, Hook::Init); }
void BaseLuaVM::RunUpdate(Entity& npc) { RunPlain(*this, npc, Hook::Update); }
void BaseLuaVM::RunPreUpdate(Entity& npc) { RunPlain(*this, npc, Hook::PreUpdate); }
void BaseLuaVM::RunPostUpdate(Entity& npc) { RunPlain(*this, npc, Hook::PostUpdate); }
void BaseLuaVM::RunOnHit(Entity& npc) { RunPlain(*this, npc, Hook::OnHit); }
void BaseLuaVM::RunOnLoot(Entity& npc, bool quiet) { RunPlain(*this, npc, Hook::OnLoot, quiet); }
void BaseLuaVM::RunOnDraw(Entity& npc) { RunPlain(*this, npc, Hook::OnDraw); }
void BaseLuaVM::RunOnRender(Entity& npc) { RunPlain(*this, npc, Hook::OnRender); }
void BaseLuaVM::RunOnKilled(Entity& npc, bool quiet) { RunPlain(*this, npc, Hook::OnKilled, quiet); }

NPC_HOT_PATH void BaseLuaVM::RunOnTileCollide(Entity& npc, double speedX, double speedY)
{
    RunScheme(*this, npc, Hook::OnTileCollide,
              [&](lua_State* L) {
                  lua_pushnumber(L, speedX);
                  lua_pushnumber(L, speedY);
                  return 2u;
              },
              0, PopResults{0});
}

bool BaseLuaVM::RunCanUpdate(Entity& npc) { return RunBoolean(*this, npc, Hook::CanUpdate, NoArgs()); }
bool BaseLuaVM::RunCanDraw(Entity& npc) { return RunBoolean(*this, npc, Hook::CanDraw, NoArgs()); }

NPC_HOT_PATH void BaseLuaVM::RunDrawHooks(Entity& npc)
{
    {
        ParticipantList participants;
        ParticipantsOf(*this, npc, participants);
        if (!AnyHas(participants, Hook::CanDraw) && !AnyHas(participants, Hook::OnDraw)) return;
    }
    if (RunCanDraw(npc) && !npc.HasState(EntityNS::STATE_KILLED)) RunOnDraw(npc);
}

namespace {

// One hook of the update step on each participant that defines it; answers: its answers are taken
// as CanUpdate's (all stays true only while every one agrees).
template <bool answers>
[[gnu::always_inline]] inline void RunStepHook(Batch& batch, lua_State* L, Hook hook, const Participant* first,
                                               const Participant* last, bool& all)
{
    for (const Participant* p = first; p != last; ++p) {
        // Looked up before each call: a hook may stop the machine.
        LuaCallback* cb = p->script->HookOf(hook);
        if (cb == nullptr) continue;
        const bool ok = batch.CallOn(*cb, p->script->HookRefOf(hook), p->ref, answers ? 1 : 0);
        if (!ok) ReportRaised(*p->script, hook);
        if (answers) TakeAnswer(*p, hook, ok, L, all);
    }
}

// A hook of then in the chain (RunChainOn), where a participant had it: false once the NPC is
// killed (killedStops), which ends the chain.
[[gnu::always_inline]] inline bool RunThenHook(Batch& batch, lua_State* L, Entity& npc, uint32_t hooks, Hook hook,
                                               const Participant* first, const Participant* last, bool killedStops,
                                               bool& all)
{
    if ((hooks & HookBit(hook)) == 0) return true;
    if (killedStops && npc.HasState(EntityNS::STATE_KILLED)) return false;
    RunStepHook<false>(batch, L, hook, first, last, all);
    return true;
}

// The update step's hooks in the batch: CanUpdate on the participants, then, when every one agrees,
// the hooks of then in turn; killedStops: none of those once the NPC is killed. hooks: the ones to
// look for (a hook outside it is passed over at once). Answers whether all agreed. The hooks of then
// are template arguments: every scripted NPC's step comes here each tick, and a walk of a list of
// them (most passed over) cost it some thirty instructions.
template <Hook... then>
[[gnu::always_inline]] inline bool RunChainOn(Batch& batch, Entity& npc, uint32_t hooks, const Participant* first,
                                              const Participant* last, bool killedStops)
{
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return true;
    lua_State* L = vm->GetState();
    bool all = true;
    if ((hooks & HookBit(Hook::CanUpdate)) != 0) {
        RunStepHook<true>(batch, L, Hook::CanUpdate, first, last, all);
        if (!all) return false;
    }
    static_cast<void>((RunThenHook(batch, L, npc, hooks, then, first, last, killedStops, all) && ...));
    return true;
}

// RunUpdateChain where the NPC's list is not kept for the script, or not every instance holds the
// NPC yet: the participants found again and handed the NPC.
template <Hook... then>
[[gnu::noinline]] bool RunUpdateChainFound(BaseLuaVM& own, Entity& npc, bool killedStops)
{
    ParticipantList participants;
    ParticipantsOf(own, npc, participants);
    // One look at each participant's hooks (as AnyHas for every hook of the chain).
    constexpr uint32_t chain = (HookBit(Hook::CanUpdate) | ... | HookBit(then));
    if ((HooksOf(participants) & chain) == 0) return true;
    EnsureDataOf(own, npc, participants);
    Batch batch(own.GetSide(), npc);
    // Every hook looked for: the data hooks ran scripts.
    return RunChainOn<then...>(batch, npc, ~0u, participants.begin(), participants.end(), killedStops);
}

// CanUpdate, then, when every script agrees, the hooks of `then` in turn, all in one batch with the
// participants found and handed the NPC once. killedStops: no hook runs once the NPC is killed.
// Answers whether all agreed.
template <Hook... then>
NPC_HOT_PATH bool RunUpdateChain(BaseLuaVM& own, Entity& npc, bool killedStops)
{
    // The list kept for the script in the running start, every instance holding the NPC: as
    // ParticipantsOf and EnsureDataOf find it, without their calls.
    NpcScripts* state = NpcScripts::Of(npc);
    if (state == nullptr || !state->allBound || state->preparedOwn != &own || state->isServer != (own.GetSide() == 1))
        return RunUpdateChainFound<then...>(own, npc, killedStops);
    LuaVirtualMachine* machine = GameVM::GetInstance().GetVM(IndexOf(state->isServer));
    if (machine == nullptr || state->preparedMachine != machine || state->preparedStart != machine->GetStartID())
        return RunUpdateChainFound<then...>(own, npc, killedStops);
    constexpr uint32_t chain = (HookBit(Hook::CanUpdate) | ... | HookBit(then));
    // A hook may go within a start but none comes: one no script had is not there now.
    if ((state->preparedHooks & chain) == 0) return true;
    const Participant* const first = state->PreparedBegin();
    Batch batch(own.GetSide(), npc, false, machine);
    return RunChainOn<then...>(batch, npc, state->preparedHooks, first, first + state->PreparedCount(), killedStops);
}

// Hands the NPC to the prepared instances that do not hold it yet, out of line: once they all do,
// the update step never comes here. Answers the side's machine, looked up again after the data
// hooks ran scripts.
[[gnu::noinline]] LuaVirtualMachine* BindPrepared(BaseLuaVM& own, Entity& npc, NpcScripts& state)
{
    ParticipantList participants;
    participants.SetView(state);
    EnsureDataOf(own, npc, participants);
    return GameVM::GetInstance().GetVM(IndexOf(own.GetSide() == 1));
}

// The update step of an NPC whose hooks were prepared, while its side's machine runs on in the
// start they were prepared in: as RunUpdateChain on the prepared participants, without finding
// them again, each hook of the step passed over at once where none of them has it (a hook may go
// between the calls but none comes). Inline in its one caller, the host's update step of every
// scripted NPC each tick.
[[gnu::always_inline]] inline bool RunPreparedUpdate(BaseLuaVM& own, Entity& npc, NpcScripts& state,
                                                     LuaVirtualMachine& machine)
{
    const Participant* const first = state.PreparedBegin();
    const Participant* const last = first + state.PreparedCount();
    LuaVirtualMachine* vm = state.allBound ? &machine : BindPrepared(own, npc, state);
    Batch batch(own.GetSide(), npc, false, vm);
    return RunChainOn<Hook::PreUpdate, Hook::Update, Hook::PostUpdate>(batch, npc, state.preparedHooks, first, last,
                                                                       true);
}

} // namespace

bool BaseLuaVM::RunCanUpdateThenUpdate(Entity& npc) { return RunUpdateChain<Hook::Update>(*this, npc, false); }

NPC_HOT_PATH bool BaseLuaVM::RunUpdateHooks(Entity& npc)
{
    if (npc.HasState(EntityNS::STATE_KILLED)) return false;
    return RunUpdateChain<Hook::PreUpdate, Hook::Update, Hook::PostUpdate>(*this, npc, true);
}

bool BaseLuaVM::RunModifyHit(Entity& npc, BaseAttack& attack)
{
    bool pushed = false;
    lua_State* state = nullptr;
    const bool hit = RunBoolean(*this, npc, Hook::ModifyHit, [&](lua_State* L) {
        // The caller's attack itself, so that each hook sees what the one before left.
        if (KnowsType(L, kAttackType)) {
            Kelvane::LuaBind::PushReference(L, &attack, kAttackType);
            pushed = true;
        } else {
            lua_pushnil(L);
        }
        state = L;
        return 1u;
    });
    // No script may keep the attack past the caller's frame.
    if (pushed) Kelvane::LuaBind::ForgetReference(state, &attack, kAttackType);
    return hit;
}

Json BaseLuaVM::RunSave(Entity& npc)
{
    Json own;
    Json globals;
    RunScheme(*this, npc, Hook::Save, NoArgs(), 1, [&](const Participant& p, bool ok, lua_State* L) {
        Json value;
        if (ok) value = PopSaved(L, *p.script);
        else lua_pop(L, 1);
        if (p.script == this) {
            own = std::move(value);
            return;
        }
        if (!globals.IsObject()) globals = Json::MakeObject();
        globals[p.script->GetModule()] = std::move(value);
    });
    if (!globals.IsObject()) return own;
    if (!own.IsObject()) own = Json::MakeObject();
    own["__global"] = std::move(globals);
    return own;
}

void BaseLuaVM::RunLoad(Entity& npc, const Json& value)
{
    const Json* saved = value.IsObject() ? value.TryGetMember("__global") : nullptr;
    if (saved != nullptr && !saved->IsObject()) saved = nullptr;
    std::vector<Participant> called;
    ParticipantList participants;
    ParticipantsOf(*this, npc, participants);
    for (const Participant& p : participants) {
        if (p.script->HookOf(Hook::Load) == nullptr) continue;
        if (p.script != this && (saved == nullptr || !saved->HasKey(p.script->GetModule()))) continue;
        called.push_back(p);
    }
    if (called.empty()) return;
    RunEnsureData(npc);
    Batch batch(GetSide(), npc);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const Participant& p : called) {
        LuaCallback* cb = p.script->HookOf(Hook::Load);
        cb->CallbackBegin();
        vm->PushRef(p.ref);
        Kelvane::PushJson(L, p.script == this ? value : saved->Get(p.script->GetModule()));
        if (!cb->CallbackEnd(2, 0)) ReportRaised(*p.script, Hook::Load);
    }
}

// ---- LuaVM --------------------------------------------------------------------------------------

LuaVM::LuaVM(int side, Mod* mod, const Json& script, const std::string& folder)
    : BaseLuaVM(side, mod, folder, ScriptName(script))
{
}

void LuaVM::OnStart(GameVM::VMIndex index)
{
    BaseLuaVM::OnStart(index);
    LuaVirtualMachine* vm = GetVM();
    m_ensureDataHook = vm ? vm->GetGlobalHook(IString("__Mod%s_EnsureData", CLASS_NAME)) : nullptr;
}

void LuaVM::OnStop(GameVM::VMIndex index)
{
    BaseLuaVM::OnStop(index);
    m_ensureDataHook = nullptr;
}

GlobalScripts& GetGlobalScripts()
{
    static GlobalScripts list(ModKind::GLOBAL_NPC_AI);
    return list;
}

// ---- the NPCs' host -----------------------------------------------------------------------------

void ScriptHostImpl::Attach(Entity& npc, const NpcAIRecord& ai, bool isServer)
{
    std::shared_ptr<LuaVM> script = ScriptOf(ai, isServer);
    if (!script) return;
    auto state = std::make_shared<NpcScripts>(isServer);
    LuaVirtualMachine* vm = script->GetVM();
    if (vm == nullptr) {
        // The side's machine does not run: no instances to give.
        state->own = std::make_shared<ScriptRef>(script, 0);
        npc.scripts = state;
        return;
    }
    {
        StubIndexScope stub(GameVM::StubIndex(IndexOf(isServer)));
        state->own = std::make_shared<ScriptRef>(script, NewInstance(script->GetConstructorHook(), *vm));
        const auto& entries = GetGlobalScripts().Entries();
        for (size_t i = 1; i < entries.size(); ++i) {
            const std::shared_ptr<GlobalScript>& global = entries[i].Of(isServer);
            if (!global) continue;
            const int ref = global->CreateInstance(npc);
            if (ref != 0) state->globals.push_back({static_cast<int32_t>(i), std::make_shared<ScriptRef>(global, ref)});
        }
    }
    npc.scripts = state;
    script->RunEnsureData(npc);
    script->RunInit(npc);
}

namespace {

// The NPC's own script, which runs its hooks and then the global scripts' (null: no scripts).
NPC_HOT_PATH BaseLuaVM* OwnScriptOf(Entity& npc)
{
    NpcScripts* state = NpcScripts::Of(npc);
    if (state == nullptr || !state->own || !state->own->script) return nullptr;
    return state->own->script.get();
}

// Between PrepareHooks and FinishHooks: none of the scripts taking part had any of the hooks, so
// the step would call nothing. Every scripted NPC asks this several times a tick.
NPC_HOT_PATH bool PreparedWithout(const Entity& npc, uint32_t hooks)
{
    const NpcScripts* state = NpcScripts::Of(npc);
    return state != nullptr && state->dataReady && (state->preparedHooks & hooks) == 0;
}

} // namespace

Json ScriptHostImpl::RunSave(Entity& npc)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    return own ? own->RunSave(npc) : Json();
}

void ScriptHostImpl::RunLoad(Entity& npc, const Json& value)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunLoad(npc, value);
}

bool ScriptHostImpl::RunModifyHit(Entity& npc, BaseAttack& attack)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    return own ? own->RunModifyHit(npc, attack) : true;
}

namespace {

// PrepareHooks where the kept list may not hold (another machine or start) or some instance may
// not hold the NPC yet: out of line, so that the usual step pays for none of its frame.
[[gnu::noinline]] void PrepareAgain(Entity& npc, NpcScripts& state, const LuaVirtualMachine* machine, uint64_t start)
{
    // Liveness depends on the machine's start alone (starts are never reused): a list found in
    // this start still holds, and so does the NPC's own script (an NPC keeps its instances).
    if (machine == nullptr || state.preparedMachine != machine || state.preparedStart != start) {
        state.preparedMachine = nullptr;
        BaseLuaVM* own = OwnScriptOf(npc);
        if (own == nullptr) return;
        // Found and kept by ParticipantsOf, where the machine runs and the script is of the side.
        ParticipantList live;
        ParticipantsOf(*own, npc, live);
        if (machine == nullptr || state.preparedMachine != machine || state.preparedStart != start ||
            state.preparedOwn != own)
            KeepPrepared(state, live, *own, machine, start);
    }
    if (!state.allBound) {
        ParticipantList participants;
        participants.SetView(state);
        EnsureDataOf(*state.preparedOwn, npc, participants);
    }
    state.dataReady = true;
}

} // namespace

NPC_HOT_PATH void ScriptHostImpl::PrepareHooks(Entity& npc)
{
    NpcScripts* found = NpcScripts::Of(npc);
    if (found == nullptr) return;
    NpcScripts& state = *found;
    state.dataReady = false;
    const LuaVirtualMachine* machine = GameVM::GetInstance().GetVM(IndexOf(state.isServer));
    const uint64_t start = machine ? machine->GetStartID() : 0;
    if (machine != nullptr && state.preparedMachine == machine && state.preparedStart == start && state.allBound) {
        state.dataReady = true;
        return;
    }
    PrepareAgain(npc, state, machine, start);
}

NPC_HOT_PATH void ScriptHostImpl::FinishHooks(Entity& npc)
{
    if (NpcScripts* state = NpcScripts::Of(npc)) state->dataReady = false;
}

void ScriptHostImpl::RunInit(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunInit(npc);
}

NPC_HOT_PATH void ScriptHostImpl::RunOnHit(Entity& npc)
{
    if (PreparedWithout(npc, HookBit(Hook::OnHit))) return;
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunOnHit(npc);
}

NPC_HOT_PATH void ScriptHostImpl::RunOnTileCollide(Entity& npc, double speedX, double speedY)
{
    if (PreparedWithout(npc, HookBit(Hook::OnTileCollide))) return;
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunOnTileCollide(npc, speedX, speedY);
}

bool ScriptHostImpl::RunCanUpdate(Entity& npc)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    return own ? own->RunCanUpdate(npc) : true;
}

NPC_HOT_PATH bool ScriptHostImpl::RunUpdateHooks(Entity& npc)
{
    NpcScripts* state = NpcScripts::Of(npc);
    if (state != nullptr && state->dataReady) {
        // As the chain answers when no script has a hook of the step.
        if ((state->preparedHooks & kUpdateStepHooks) == 0)
            return !npc.HasState(EntityNS::STATE_KILLED);
        BaseLuaVM* own = state->preparedOwn;
        LuaVirtualMachine* machine = GameVM::GetInstance().GetVM(IndexOf(state->isServer));
        if (own != nullptr && machine != nullptr && state->isServer == (own->GetSide() == 1) &&
            state->preparedMachine == machine && state->preparedStart == machine->GetStartID()) {
            if (npc.HasState(EntityNS::STATE_KILLED)) return false;
            return RunPreparedUpdate(*own, npc, *state, *machine);
        }
    }
    if (BaseLuaVM* own = OwnScriptOf(npc)) return own->RunUpdateHooks(npc);
    return ScriptHost::RunUpdateHooks(npc);
}

void ScriptHostImpl::RunPreUpdate(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunPreUpdate(npc);
}

void ScriptHostImpl::RunUpdate(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunUpdate(npc);
}

void ScriptHostImpl::RunPostUpdate(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunPostUpdate(npc);
}

bool ScriptHostImpl::RunCanDraw(Entity& npc)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    return own ? own->RunCanDraw(npc) : true;
}

void ScriptHostImpl::RunOnDraw(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunOnDraw(npc);
}

NPC_HOT_PATH void ScriptHostImpl::RunDrawHooks(Entity& npc)
{
    if (PreparedWithout(npc, HookBit(Hook::CanDraw) | HookBit(Hook::OnDraw))) return;
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunDrawHooks(npc);
}

void ScriptHostImpl::RunOnKilled(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunOnKilled(npc);
}

void ScriptHostImpl::RunKillHook(Entity& npc, bool loot, bool quiet)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    if (own == nullptr) return;
    if (loot) own->RunOnLoot(npc, quiet);
    else own->RunOnKilled(npc, quiet);
}

bool ScriptHostImpl::HasOnRender(Entity& npc)
{
    BaseLuaVM* own = OwnScriptOf(npc);
    return own != nullptr && own->HasHookFor(npc, Hook::OnRender);
}

void ScriptHostImpl::RunOnRender(Entity& npc)
{
    if (BaseLuaVM* own = OwnScriptOf(npc)) own->RunOnRender(npc);
}

void ForgetNpcReferences(lua_State* L, const Entity& npc)
{
    // The entity under its own and its base classes' names, and its members scripts hold by
    // reference: its sprite values, attack, defence, target key, hook objects, data and watcher.
    static const char* const kTypes[] = {"NpcNS::Entity", "EntityNS::Active", "Color",           "SpriteEx",
                                         "CutRect",       "Hitbox",           "BaseAttack",      "BaseDefense",
                                         "UNIQUE_ENTITY", "NpcNS::BaseHook",  "TextureLocation", "UserData",
                                         "DataWatcher"};
    Kelvane::LuaBind::ForgetReferencesInto(L, &npc, sizeof(Entity), kTypes, sizeof(kTypes) / sizeof(kTypes[0]));
    ForgetUserDataReferences(L, npc.modData);
}

void ScriptHostImpl::ForgetReferences(const Entity& npc)
{
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER}) {
        LuaVirtualMachine* vm = GameVM::GetInstance().GetVM(index);
        if (vm != nullptr && vm->GetState() != nullptr) ForgetNpcReferences(vm->GetState(), npc);
    }
}

ScriptHostImpl& GetScriptHost()
{
    static ScriptHostImpl host;
    return host;
}

// ---- the registry's maker -----------------------------------------------------------------------

namespace {

class DataTable : public NpcScriptData {
public:
    explicit DataTable(const Json& value) : table(value) {}
    LuaJsonTableData table;
};

} // namespace

int ScriptDataRef(const NpcScriptData* data, bool isServer)
{
    const DataTable* table = dynamic_cast<const DataTable*>(data);
    if (table == nullptr) return 0;
    return isServer ? table->table.serverRef.ref : table->table.clientRef.ref;
}

std::shared_ptr<NpcAIScript> ScriptMaker::MakeScript(int side, Mod& mod, const Json& script, const std::string& folder)
{
    return std::make_shared<LuaVM>(side, &mod, script, folder);
}

Json ScriptMaker::RunSetup(NpcAIScript& serverScript, Mod& mod, int counter)
{
    LuaVM& script = static_cast<LuaVM&>(serverScript);
    if (script.GetModule().empty()) return Json();
    LuaVirtualMachine* vm = GameVM::GetInstance().Wanted(GameVM::SETUP);
    if (vm == nullptr) return Json();
    OperatedModScope operated(GameVM::Side(GameVM::SETUP), &mod);
    StubIndexScope stub(GameVM::StubIndex(GameVM::SETUP));
    lua_State* L = vm->GetState();
    const std::string& module = script.GetModule();
    const int top = lua_gettop(L);
    try {
        const std::string code =
            std::string(IString("local __m%d = require(\"%s\")\n", counter, module.c_str()).Str()) +
            IString("if __m%d.%s ~= nil then GlobalHook.add(\"%s/%s\", __m%d.%s) end\n", counter, "Setup",
                    module.c_str(), "Setup", counter, "Setup")
                .Str();
        vm->RunCode(code.c_str());
    } catch (const std::exception& e) {
        lua_settop(L, top);
        Kelvane::Log::ScriptError("The NPC script %s of the mod \"%s\" could not be loaded for its Setup: %s",
                                  module.c_str(), mod.modId.c_str(), e.what());
        return Json();
    }
    lua_settop(L, top);
    LuaCallback* hook = vm->GetGlobalHook(IString("%s/Setup", module.c_str()));
    if (hook == nullptr) return Json();
    // The script fills a table; what it filled comes back as JSON.
    lua_newtable(L);
    const int table = vm->GetRef();
    hook->CallbackBegin();
    vm->PushRef(table);
    const bool ok = hook->CallbackEnd(1, 0);
    Json filled;
    if (ok) {
        vm->PushRef(table);
        try {
            filled = Kelvane::PopJson(L);
        } catch (const std::exception& e) {
            Kelvane::Log::ScriptError("The Setup hook of the NPC script %s of the mod \"%s\" filled in a value that "
                                      "is no data: %s",
                                      module.c_str(), mod.modId.c_str(), e.what());
            filled = Json();
        }
    } else {
        Kelvane::Log::ScriptError("The Setup hook of the NPC script %s of the mod \"%s\" raised an error; it is skipped",
                                  module.c_str(), mod.modId.c_str());
    }
    vm->FreeRef(table);
    lua_settop(L, top);
    return filled;
}

std::shared_ptr<NpcScriptData> ScriptMaker::MakeData(const Json& value) { return std::make_shared<DataTable>(value); }

void ScriptMaker::Retire(NpcAIScript& script)
{
    LuaVM& own = static_cast<LuaVM&>(script);
    GameVM::GetInstance().RemoveListener(&own);
    own.OnStop(own.GetIndex());
}

ScriptMaker& GetScriptMaker()
{
    static ScriptMaker maker;
    return maker;
}

} // namespace NpcNS
