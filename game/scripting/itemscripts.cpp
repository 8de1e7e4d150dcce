#include "scripting/itemscripts.h"

#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

#include <lua.hpp>

#include "content/mod.h"
#include "content/modkind.h"
#include "core/kvscriptnotify.h"
#include "integrate/kvintegratedenv.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luavalues.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "scripting/luajsontable.h"
#include "scripting/scriptrandom.h"
#include "scripting/stubindexscope.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

namespace Kelvane {
namespace LuaBind {
// The stack handle as the game's Lua bindings declare it: a pooled value class.
KV_LUA_VALUE_CLASS(::ItemStackPtr, "ItemStackPtr");
} // namespace LuaBind
} // namespace Kelvane

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace ToolNS {

const char* const STACK_TYPE_NAME = "ItemStackPtr";
const char* const CLASS_NAME = "Item";

const std::vector<const char*>& ItemHookNames()
{
    static const std::vector<const char*> names{
        "Init",           "DrawIcon",          "OnHeld",         "OnHeldRender",     "OnUsed",
        "CanUse",         "OnHeldByNpc",       "OnUsedByNpc",    "ModifyHitPlayer",  "ModifyHitNpc",
        "OnDurableEmpty", "Save",              "Load",           "OnUseFromPlayer",  "OnUseFromNpc",
        "CheckShoot",     "OnShootFromPlayer", "OnShootFromNpc", "CheckConsumeItem", "CheckHitNpc",
        "CheckHitPlayer"};
    return names;
}

namespace {

const char* const kPlayerType = "PlayerNS::Entity";
const char* const kAttackType = "BaseAttack";

GameVM::VMIndex IndexOf(bool isServer) { return isServer ? GameVM::SERVER : GameVM::CLIENT; }

const char* HookName(Hook hook) { return ItemHookNames()[static_cast<size_t>(hook)]; }

// Whether the machine knows the Lua type (tolua pushes nothing at all for one it does not).
bool KnowsType(lua_State* L, const char* typeName)
{
    luaL_getmetatable(L, typeName);
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return known;
}

// A value of a bound class as a new Lua-owned copy, or nil while the machine lacks the class.
template <class T>
void PushValueOrNil(lua_State* L, T value)
{
    if (KnowsType(L, Kelvane::LuaBind::LuaClass<T>::name)) Kelvane::LuaBind::PushValue(L, std::move(value));
    else lua_pushnil(L);
}

// The script file of a "script" object: "path" without a trailing ".lua".
std::string ScriptName(const Json& script)
{
    std::string path;
    if (const Json* value = script.TryGetMember("path"))
        if (value->IsString()) path = value->ToString();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

// One script taking part in a runner for a stack: its hooks and its instance for the stack.
struct Participant {
    BaseLuaVM* script;
    int ref;
};

// One batch of hook calls on a stack: the side's machine and stub index, and the stack's seed
// drawing the side's script random numbers until the batch ends.
class Batch {
public:
    Batch(int side, ItemStack& stack)
        : m_vm(GameVM::GetInstance().GetVM(IndexOf(side == 1))), m_stub(GameVM::StubIndex(IndexOf(side == 1))),
          m_seed(side == 1 ? 1 : 0, &stack.RandomSeed())
    {
    }
    LuaVirtualMachine* VM() const { return m_vm; }

private:
    LuaVirtualMachine* m_vm;
    StubIndexScope m_stub;
    ScriptRandom::Designation m_seed;
};

// The scripts of the stack that take part on the side: its own script (when the state's instance
// is this script's and lives) and every global script whose instance lives and was not declined.
std::vector<Participant> ParticipantsOf(BaseLuaVM& own, StackScripts* state)
{
    std::vector<Participant> out;
    if (state == nullptr || state->isServer != (own.GetSide() == 1)) return out;
    if (state->own && state->own->script.get() == &own && state->own->ref != 0 && state->own->IsLive())
        out.push_back({&own, state->own->ref});
    for (const StackScripts::GlobalElement& element : state->globals) {
        const HookVMRef* instance = element.instance.get();
        if (instance && instance->script && instance->ref != 0 && instance->IsLive())
            out.push_back({instance->script.get(), instance->ref});
    }
    return out;
}

bool AnyHas(const std::vector<Participant>& participants, Hook hook)
{
    for (const Participant& p : participants)
        if (p.script->HookOf(hook)) return true;
    return false;
}

// Pops a hook's one result as JSON; a value JSON cannot hold is reported and gives null.
Json PopResult(lua_State* L, const BaseLuaVM& script, Hook hook)
{
    const int type = lua_type(L, -1);
    if (type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA || type == LUA_TTHREAD) {
        Kelvane::Log::ScriptError("The %s hook of the item script %s answered a value that cannot be saved: a %s",
                                  HookName(hook), script.GetModule().c_str(), lua_typename(L, type));
        lua_pop(L, 1);
        return Json();
    }
    try {
        return Kelvane::PopJson(L);
    } catch (const std::exception& e) {
        Kelvane::Log::ScriptError("The %s hook of the item script %s answered a value that cannot be saved: %s",
                                  HookName(hook), script.GetModule().c_str(), e.what());
        return Json();
    }
}

// Pops a hook's one answer as a boolean into answer; a hook that raised or answered anything
// else is left out (reported in the second case) and false is returned.
bool PopBoolean(lua_State* L, bool called, const BaseLuaVM& script, Hook hook, bool& answer)
{
    bool got = false;
    if (called) {
        if (lua_isboolean(L, -1)) {
            answer = lua_toboolean(L, -1) != 0;
            got = true;
        } else {
            Kelvane::Log::ScriptError("The %s hook of the item script %s answered a %s, not a boolean; it is skipped",
                                      HookName(hook), script.GetModule().c_str(), luaL_typename(L, -1));
        }
    }
    lua_pop(L, 1);
    return got;
}

// The registry reference of a new instance from the constructor hook, or 0.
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

// A global script's instance for the stack: 0 when its "CheckCreateInstance" declines it (or
// raises) or it has no constructor.
int NewGlobalInstance(GlobalScript& script, ItemStack& stack, LuaVirtualMachine& vm)
{
    lua_State* L = vm.GetState();
    if (LuaCallback* check = script.checkHook) {
        check->CallbackBegin();
        PushItemStack(L, stack);
        const bool ok = check->CallbackEnd(1, 1);
        const bool yes = ok && lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (!yes) return 0;
    }
    return NewInstance(script.GetConstructorHook(), vm);
}

} // namespace

void PushItemStack(lua_State* L, ItemStack& stack) { PushValueOrNil(L, ItemStackPtr(stack.shared_from_this())); }

// ---- instances ------------------------------------------------------------------------------------

HookVMRef::HookVMRef(std::shared_ptr<BaseLuaVM> s, int r)
    : isServer(s && s->GetSide() == 1), ref(r), script(std::move(s)),
      machine(GameVM::GetInstance().GetVM(IndexOf(isServer))), startID(machine ? machine->GetStartID() : 0)
{
}

HookVMRef::~HookVMRef()
{
    // A machine stopped or restarted since took the reference with it.
    if (ref != 0 && LuaVirtualMachine::IsStartedWith(machine, startID)) machine->FreeRef(ref);
}

bool HookVMRef::IsLive() const
{
    return machine != nullptr && GameVM::GetInstance().GetVM(IndexOf(isServer)) == machine &&
           LuaVirtualMachine::IsStartedWith(machine, startID);
}

StackScripts::StackScripts(bool server) : isServer(server) {}

StackScripts::~StackScripts() = default;

StackScripts* ScriptsOf(ItemStack& stack) { return dynamic_cast<StackScripts*>(stack.GetScriptState().get()); }

std::shared_ptr<LuaVM> GetItemLuaVM(const Item& item)
{
    const ItemAIData* ai = ItemAIOf(item.id);
    if (ai == nullptr) return nullptr;
    return ScriptOf(*ai, Kelvane::IntegratedEnv::GetCurrentNetMode() == Kelvane::NetMode::Server);
}

std::shared_ptr<LuaVM> ScriptOf(const ItemAIData& ai, bool isServer)
{
    // The registry's scripts are all the maker's own (ScriptMaker::MakeScript).
    return std::static_pointer_cast<LuaVM>(ai.Script(isServer));
}

const LuaJsonTableData* DataTableOf(const ItemAIData& ai)
{
    // The registry's data tables are all the maker's own (ScriptMaker::MakeData).
    return ai.data ? &static_cast<const AIDataTable&>(*ai.data).table : nullptr;
}

// ---- BaseLuaVM --------------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side) : VMListener(STACK_TYPE_NAME, CLASS_NAME, side) {}

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(STACK_TYPE_NAME, CLASS_NAME, side, mod, folder, name)
{
    Init();
}

void BaseLuaVM::Init()
{
    RegisterHooks(ItemHookNames());
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindHooks();
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    UnbindHooks();
}

void BaseLuaVM::BindHooks()
{
    BindModuleHooks(ItemHookNames(), m_hooks, HOOK_COUNT);
}

void BaseLuaVM::UnbindHooks()
{
    for (auto& hook : m_hooks) hook = nullptr;
}

// ---- data hooks -------------------------------------------------------------------------------

void BaseLuaVM::EnsureData(ItemStack& stack)
{
    if (StackScripts* state = ScriptsOf(stack)) EnsureData(stack, *state);
}

void BaseLuaVM::EnsureData(ItemStack& stack, StackScripts& state)
{
    Batch batch(GetSide(), stack);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const Participant& p : ParticipantsOf(*this, &state)) {
        LuaCallback* hook = p.script->DataHook();
        if (hook == nullptr) continue;
        hook->CallbackBegin();
        vm->PushRef(p.ref);
        PushItemStack(L, stack);
        hook->CallbackEnd(2, 0);
    }
}

// ---- runners ----------------------------------------------------------------------------------

namespace {

// The common scheme: nothing at all when no participant defines the hook; else the data hooks,
// then the hook of each participant that defines it, with the instance and the arguments
// pushArgs pushes. onResult sees each call's success and pops its results (1 when results is 1).
// Returns the participants, for runners that look at those without the hook.
std::vector<Participant> RunScheme(BaseLuaVM& own, ItemStack& stack, StackScripts* state, Hook hook,
                                   const std::function<unsigned(lua_State*)>& pushArgs, unsigned results,
                                   const std::function<void(const Participant&, bool, lua_State*)>& onResult)
{
    std::vector<Participant> participants = ParticipantsOf(own, state);
    if (!AnyHas(participants, hook)) return {};
    own.EnsureData(stack, *state);
    Batch batch(own.GetSide(), stack);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return {};
    lua_State* L = vm->GetState();
    for (const Participant& p : participants) {
        LuaCallback* cb = p.script->HookOf(hook);
        if (cb == nullptr) continue;
        cb->CallbackBegin();
        vm->PushRef(p.ref);
        const unsigned argc = pushArgs ? pushArgs(L) : 0;
        const bool ok = cb->CallbackEnd(1 + argc, results);
        if (onResult) onResult(p, ok, L);
        else lua_pop(L, static_cast<int>(results));
    }
    return participants;
}

std::function<unsigned(lua_State*)> PushPlayer(PlayerNS::Entity& player)
{
    return [&player](lua_State* L) {
        PushScriptObject(L, &player, kPlayerType);
        return 1u;
    };
}

std::function<unsigned(lua_State*)> PushNpc(NpcNS::Entity& npc)
{
    return [&npc](lua_State* L) {
        PushScriptObject(L, &npc, "NpcNS::Entity");
        return 1u;
    };
}

} // namespace

void BaseLuaVM::RunInitEvent(ItemStack& stack)
{
    if (StackScripts* state = ScriptsOf(stack)) RunInitEvent(stack, *state);
}

void BaseLuaVM::RunInitEvent(ItemStack& stack, StackScripts& state)
{
    RunScheme(*this, stack, &state, Hook::Init, nullptr, 0, nullptr);
}

void BaseLuaVM::RunDrawIconEvent(ItemStack& stack, double x, double y, const Kelvane::Color& colour,
                                 const Kelvane::SpriteExData& extras)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::DrawIcon,
              [&](lua_State* L) {
                  PushValueOrNil(L, Kelvane::Vector2T<double>(x, y));
                  PushValueOrNil(L, Kelvane::Color(colour));
                  PushValueOrNil(L, Kelvane::SpriteExData(extras));
                  return 3u;
              },
              0, nullptr);
}

void BaseLuaVM::RunOnHeldEvent(ItemStack& stack, PlayerNS::Entity& player)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::OnHeld, PushPlayer(player), 0, nullptr);
}

void BaseLuaVM::RunOnHeldRenderEvent(ItemStack& stack, PlayerNS::Entity& player)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::OnHeldRender, PushPlayer(player), 0, nullptr);
}

void BaseLuaVM::RunOnUsedEvent(ItemStack& stack, PlayerNS::Entity& player)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::OnUsed, PushPlayer(player), 0, nullptr);
}

void BaseLuaVM::RunOnHeldByNpcEvent(ItemStack& stack, NpcNS::Entity& npc)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::OnHeldByNpc, PushNpc(npc), 0, nullptr);
}

void BaseLuaVM::RunOnUsedByNpcEvent(ItemStack& stack, NpcNS::Entity& npc)
{
    RunScheme(*this, stack, ScriptsOf(stack), Hook::OnUsedByNpc, PushNpc(npc), 0, nullptr);
}

bool BaseLuaVM::CanUse(ItemStack& stack, PlayerNS::Entity& player)
{
    bool can = true;
    RunScheme(*this, stack, ScriptsOf(stack), Hook::CanUse, PushPlayer(player), 1,
              [&](const Participant& p, bool ok, lua_State* L) {
                  bool answer = true;
                  if (PopBoolean(L, ok, *p.script, Hook::CanUse, answer)) can = can && answer;
              });
    return can;
}

bool BaseLuaVM::CheckModifyHit(ItemStack& stack, void* target, const char* targetType, Hook hook, BaseAttack& attack)
{
    bool hit = true;
    bool pushed = false;
    lua_State* state = nullptr;
    RunScheme(*this, stack, ScriptsOf(stack), hook,
              [&](lua_State* L) {
                  PushScriptObject(L, target, targetType);
                  // The caller's attack itself, so that each hook sees what the one before left.
                  if (KnowsType(L, kAttackType)) {
                      Kelvane::LuaBind::PushReference(L, &attack, kAttackType);
                      pushed = true;
                  } else {
                      lua_pushnil(L);
                  }
                  state = L;
                  return 2u;
              },
              1,
              [&](const Participant&, bool ok, lua_State* L) {
                  // A hook that raised is left out; otherwise the Lua truth of its answer.
                  if (ok && !lua_toboolean(L, -1)) hit = false;
                  lua_pop(L, 1);
              });
    // No script may keep the attack past the caller's frame.
    if (pushed) Kelvane::LuaBind::ForgetReference(state, &attack, kAttackType);
    return hit;
}

bool BaseLuaVM::CheckModifyHitPlayer(ItemStack& stack, PlayerNS::Entity& player, BaseAttack& attack)
{
    return CheckModifyHit(stack, &player, kPlayerType, Hook::ModifyHitPlayer, attack);
}

bool BaseLuaVM::CheckModifyHitNpc(ItemStack& stack, NpcNS::Entity& npc, BaseAttack& attack)
{
    return CheckModifyHit(stack, &npc, "NpcNS::Entity", Hook::ModifyHitNpc, attack);
}

bool BaseLuaVM::RunOnDurableEmptyEvent(ItemStack& stack, PlayerNS::Entity& player)
{
    bool all = true;
    int answered = 0;
    const std::vector<Participant> participants =
        RunScheme(*this, stack, ScriptsOf(stack), Hook::OnDurableEmpty, PushPlayer(player), 1,
                  [&](const Participant& p, bool ok, lua_State* L) {
                      bool answer = false;
                      if (PopBoolean(L, ok, *p.script, Hook::OnDurableEmpty, answer)) {
                          all = all && answer;
                          ++answered;
                      } else {
                          all = false;
                      }
                  });
    // The own script and every global script of the stack must define the hook and answer true.
    if (participants.empty() || participants.front().script != this) return false;
    for (const Participant& p : participants)
        if (p.script->HookOf(Hook::OnDurableEmpty) == nullptr) return false;
    return all && answered > 0;
}

Json BaseLuaVM::RunSaveEvent(ItemStack& stack)
{
    Json own;
    Json globals;
    RunScheme(*this, stack, ScriptsOf(stack), Hook::Save, nullptr, 1, [&](const Participant& p, bool ok, lua_State* L) {
        Json value;
        if (ok) value = PopResult(L, *p.script, Hook::Save);
        else lua_pop(L, 1);
        if (p.script == this) {
            own = std::move(value);
            return;
        }
        if (!globals.IsObject()) globals = Json::MakeObject();
        globals[p.script->GetModule()] = std::move(value);
    });
    if (!globals.IsObject()) return own;
    if (!own.IsObject()) {
        if (!own.IsNull())
            Kelvane::Log::ScriptError("The Save hook of the item script %s answered a %s beside global scripts' data; "
                                      "only an object can hold both, so it is not kept",
                                      GetModule().c_str(), own.IsArray() ? "list" : "plain value");
        own = Json::MakeObject();
    }
    own["__global"] = std::move(globals);
    return own;
}

bool BaseLuaVM::RunSaveEventFlat(ItemStack& stack, Kelvane::FlatJson& out)
{
    StackScripts* state = ScriptsOf(stack);
    for (const Participant& p : ParticipantsOf(*this, state)) {
        if (p.script == this || p.script->HookOf(Hook::Save) == nullptr) continue;
        // Global scripts' data joins the own under "__global": the value is built whole.
        const Json value = RunSaveEvent(stack);
        if (value.IsNull()) return false;
        out.Encode(value);
        return true;
    }
    bool saved = false;
    const Kelvane::FlatJson::Written start = out.WrittenSoFar();
    RunScheme(*this, stack, state, Hook::Save, nullptr, 1, [&](const Participant& p, bool ok, lua_State* L) {
        if (!ok || lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        if (Kelvane::WriteFlatJson(L, -1, out)) {
            lua_pop(L, 1);
            saved = true;
            return;
        }
        // What cannot be written directly goes through the tree, which settles it and reports.
        out.DropAfter(start);
        const Json value = PopResult(L, *p.script, Hook::Save);
        if (value.IsNull()) return;
        out.Encode(value);
        saved = true;
    });
    return saved;
}

namespace {

// Calls the "Load" hooks of called, each with the part pushPart(p, L) pushes for it; a part that
// cannot reach Lua is reported and handed on as nil.
template <class PushPart>
void CallLoadHooks(BaseLuaVM& own, ItemStack& stack, StackScripts& state, const std::vector<Participant>& called,
                   PushPart pushPart)
{
    own.EnsureData(stack, state);
    Batch batch(own.GetSide(), stack);
    LuaVirtualMachine* vm = batch.VM();
    if (vm == nullptr) return;
    lua_State* L = vm->GetState();
    for (const Participant& p : called) {
        LuaCallback* cb = p.script->HookOf(Hook::Load);
        cb->CallbackBegin();
        vm->PushRef(p.ref);
        try {
            pushPart(p, L);
        } catch (const std::exception& e) {
            lua_pushnil(L);
            Kelvane::Log::ScriptError("The saved data of the item script %s cannot reach Lua: %s",
                                      p.script->GetModule().c_str(), e.what());
        }
        cb->CallbackEnd(2, 0);
    }
}

} // namespace

void BaseLuaVM::RunLoadEvent(ItemStack& stack, const Json& value)
{
    const Json* saved = value.IsObject() ? value.TryGetMember("__global") : nullptr;
    if (saved != nullptr && !saved->IsObject()) saved = nullptr;
    StackScripts* state = ScriptsOf(stack);
    // The own script takes the value whole, a global one the part saved under its module.
    std::vector<Participant> participants = ParticipantsOf(*this, state);
    std::vector<Participant> called;
    for (const Participant& p : participants) {
        if (p.script->HookOf(Hook::Load) == nullptr) continue;
        if (p.script != this && (saved == nullptr || !saved->HasKey(p.script->GetModule()))) continue;
        called.push_back(p);
    }
    if (called.empty()) return;
    CallLoadHooks(*this, stack, *state, called, [&](const Participant& p, lua_State* L) {
        Kelvane::PushJson(L, p.script == this ? value : saved->Get(p.script->GetModule()));
    });
}

void BaseLuaVM::RunLoadEventFlat(ItemStack& stack, Kelvane::FlatJson& in, int depth)
{
    StackScripts* state = ScriptsOf(stack);
    const std::vector<Participant> participants = ParticipantsOf(*this, state);
    std::vector<Participant> called;
    for (const Participant& p : participants) {
        if (p.script->HookOf(Hook::Load) == nullptr) continue;
        // A global script reads its part by name from within the value: the value is decoded.
        if (p.script != this) {
            RunLoadEvent(stack, in.ReadValue(depth));
            return;
        }
        called.push_back(p);
    }
    if (called.empty()) {
        in.SkipValue(depth);
        return;
    }
    const Kelvane::FlatJson::Mark start = in.Position();
    bool read = false;
    CallLoadHooks(*this, stack, *state, called, [&](const Participant&, lua_State* L) {
        Kelvane::PushFlatJson(L, in, depth);
        read = true;
    });
    if (!read) {
        // Not handed on (no machine runs, or it could not reach Lua): read past it all the same.
        in.Rewind(start);
        in.SkipValue(depth);
    }
}

// ---- LuaVM ------------------------------------------------------------------------------------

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
    static GlobalScripts list(ModKind::GLOBAL_ITEM_AI);
    return list;
}

// ---- the stacks' host -------------------------------------------------------------------------

bool ScriptHost::HasScript(const Item& item) { return GetItemLuaVM(item) != nullptr; }

std::shared_ptr<ItemScriptState> ScriptHost::CreateScript(ItemStack& stack)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    if (!script) return nullptr;
    try {
        const bool isServer = script->GetSide() == 1;
        auto state = std::make_shared<StackScripts>(isServer);
        LuaVirtualMachine* vm = script->GetVM();
        if (vm == nullptr) {
            // The side's machine does not run: the stack has no instances to give.
            state->own = std::make_shared<HookVMRef>(script, 0);
            return state;
        }
        StubIndexScope stub(GameVM::StubIndex(IndexOf(isServer)));
        state->own = std::make_shared<HookVMRef>(script, NewInstance(script->GetConstructorHook(), *vm));
        if (const ItemAIData* ai = ItemAIOf(stack.ItemId())) {
            if (const LuaJsonTableData* data = DataTableOf(*ai)) {
                const GameVMRef& table = isServer ? data->serverRef : data->clientRef;
                if (table.ref != 0) {
                    state->data = std::make_unique<GameVMRef>(isServer);
                    state->data->Set(GameVM::GetInstance().CloneRef(IndexOf(isServer), table.ref));
                }
            }
        }
        const auto& entries = GetGlobalScripts().Entries();
        for (size_t i = 1; i < entries.size(); ++i) {
            const std::shared_ptr<GlobalScript>& global = entries[i].Of(isServer);
            if (!global) continue;
            const int ref = NewGlobalInstance(*global, stack, *vm);
            state->globals.push_back({static_cast<int32_t>(i), std::make_shared<HookVMRef>(global, ref)});
        }
        script->EnsureData(stack, *state);
        script->RunInitEvent(stack, *state);
        return state;
    } catch (const std::exception& e) {
        Kelvane::ReportAndThrow("Cannot create item script: %s", e.what());
    }
}

Json ScriptHost::Save(ItemStack& stack)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    return script ? script->RunSaveEvent(stack) : Json();
}

void ScriptHost::Load(ItemStack& stack, const Json& tagData)
{
    if (std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem())) script->RunLoadEvent(stack, tagData);
}

bool ScriptHost::SaveFlat(ItemStack& stack, Kelvane::FlatJson& out)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    return script && script->RunSaveEventFlat(stack, out);
}

void ScriptHost::LoadFlat(ItemStack& stack, Kelvane::FlatJson& in, int depth)
{
    if (std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem())) script->RunLoadEventFlat(stack, in, depth);
    else in.SkipValue(depth);
}

bool ScriptHost::DefinesHook(const Item& item, const char* hook)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(item);
    if (!script || hook == nullptr) return false;
    const std::vector<const char*>& names = ItemHookNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i], hook) == 0) return script->HookOf(static_cast<Hook>(i)) != nullptr;
    return false;
}

bool ScriptHost::DrawIcon(ItemStack& stack, double x, double y, uint32_t colour, const Kelvane::SpriteExData& extras)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    if (!script || !script->HookOf(Hook::DrawIcon)) return false;
    script->RunDrawIconEvent(stack, x, y, Kelvane::Color::FromPacked(colour), extras);
    return true;
}

bool ScriptHost::ModifyHitPlayer(ItemStack& stack, PlayerNS::Entity& player, BaseAttack& attack)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    return script ? script->CheckModifyHitPlayer(stack, player, attack) : true;
}

bool ScriptHost::ModifyHitNpc(ItemStack& stack, NpcNS::Entity& npc, BaseAttack& attack)
{
    std::shared_ptr<LuaVM> script = GetItemLuaVM(stack.GetItem());
    return script ? script->CheckModifyHitNpc(stack, npc, attack) : true;
}

ScriptHost& GetScriptHost()
{
    static ScriptHost host;
    return host;
}

// ---- the registry's maker ---------------------------------------------------------------------

std::shared_ptr<ItemAIScript> ScriptMaker::MakeScript(int side, Mod& mod, const Json& script, const std::string& folder)
{
    return std::make_shared<LuaVM>(side, &mod, script, folder);
}

void ScriptMaker::SetParent(ItemAIScript& script, const std::shared_ptr<ItemAIScript>& parent)
{
    static_cast<LuaVM&>(script).SetParent(std::static_pointer_cast<LuaVM>(parent));
}

std::shared_ptr<ItemAIScriptData> ScriptMaker::MakeData(const Json& value) { return std::make_shared<AIDataTable>(value); }

void ScriptMaker::Retire(ItemAIScript& script)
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

} // namespace ToolNS
