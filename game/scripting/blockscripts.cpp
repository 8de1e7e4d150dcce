/*
 * Runs the Lua hooks of blocks: functions that get a unit position and the event's values, with no
 * instance per block. BaseLuaVM binds the hooks at its machine's start and clears them at its
 * stop. The Run methods either go straight to Call or, when they hand over a parameter record,
 * first through CallWithRecord, which gives the script a copy. Call answers ABSENT when nothing
 * could run, FAILED when the hook raised and DONE otherwise. LuaScriptMaker creates one such
 * script per request.
 */
#include "scripting/blockscripts.h"

#include <exception>
#include <stdexcept>

#include <lua.hpp>
#include <tolua++.h>

#include "content/mod.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/stubindexscope.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;
using Kelvane::LuaCallback;
using Kelvane::LuaVirtualMachine;

namespace BlockNS {

const char* const BLOCK_SCRIPT_CLASS_NAME = "BlockNS::PosEntity";
const char* const BLOCK_SCRIPT_KIND_NAME = "Block";

namespace {

const char* const kPlayerType = "PlayerNS::Entity";

// The script file a "script" object names, without ".lua" (empty when it names none).
std::string ScriptNameOf(const Json& script)
{
    // Expects an object; MakeScript has already refused anything else.
    std::string path;
    if (const Json* value = script.TryGetMember("path"))
        if (value->IsString()) path = value->ToString();
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".lua") == 0) path.resize(path.size() - 4);
    return path;
}

// With Lua's usual double numbers, integers are exact up to 2^53; a larger frame count would be
// rounded.
void PushInteger(lua_State* L, int64_t value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }

} // namespace

const std::vector<const char*>& BlockHookNames()
{
    static const std::vector<const char*> names = [] {
        std::vector<const char*> out;
        // Taken from the enum in counting order, so name i belongs to slot i of m_hooks.
        for (int i = 0; i < SCRIPT_HOOK_COUNT; ++i) out.push_back(ScriptHookName(static_cast<ScriptHook>(i)));
        return out;
    }();
    return names;
}

// ---- BaseLuaVM --------------------------------------------------------------------------------

BaseLuaVM::BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name)
    : VMListener(BLOCK_SCRIPT_CLASS_NAME, BLOCK_SCRIPT_KIND_NAME, side, mod, folder, name)
{
    RegisterHooks(BlockHookNames());
}

void BaseLuaVM::OnStart(GameVM::VMIndex index)
{
    VMListener::OnStart(index);
    BindModuleHooks(BlockHookNames(), m_hooks, SCRIPT_HOOK_COUNT);
}

void BaseLuaVM::OnStop(GameVM::VMIndex index)
{
    VMListener::OnStop(index);
    for (Kelvane::LuaCallback*& hook : m_hooks) hook = nullptr;
}

LuaCallback* BaseLuaVM::HookOf(ScriptHook hook) const
{
    const int i = static_cast<int>(hook);
    // Keeps a value outside the enum's range, such as SCRIPT_HOOK_COUNT itself, from reading past
    // m_hooks.
    if (i < 0 || i >= SCRIPT_HOOK_COUNT) return nullptr;
    // A hook belongs to the machine it was bound in: none while that machine is down.
    return GetVM() ? m_hooks[i] : nullptr;
}

template <class Push>
HookRun BaseLuaVM::Call(ScriptHook hook, int x, int y, Push push)
{
    LuaCallback* callback = HookOf(hook);
    LuaVirtualMachine* vm = GetVM();
    // A hook switched off for running away is as good as absent: the block acts as one without it.
    if (callback == nullptr || vm == nullptr || callback->IsSwitchedOff()) return HookRun::ABSENT;
    lua_State* L = vm->GetState();
    StubIndexScope stub(GameVM::StubIndex(GetIndex()));
    callback->CallbackBegin();
    PushInteger(L, x);
    PushInteger(L, y);
    // push must return exactly how many values it pushed, as the count goes into the call:
    // RunPlayerCollide answers 2, so four arguments are passed.
    const unsigned extra = push(L);
    return callback->CallbackEnd(2 + extra, 0) ? HookRun::DONE : HookRun::FAILED;
}

template <class T>
HookRun BaseLuaVM::CallWithRecord(ScriptHook hook, int x, int y, const T& record, std::deque<T>& slots,
                                  const char* type)
{
    // Asked first, so a block without the hook neither copies the record nor grows the slots.
    if (!HasHook(hook)) return HookRun::ABSENT;
    // The slot of this depth outlives the call, so a record a script kept stays readable memory.
    const size_t depth = static_cast<size_t>(m_recordDepth);
    while (slots.size() <= depth) slots.emplace_back();
    // If OnClicked places a block and this script's OnPlaced runs inside it, the click uses
    // m_clickSlots[0] and the placing m_placeSlots[1], because the depth is shared by the three
    // deques. Same-type nesting thus never overwrites the outer record. Growing a deque at its end
    // leaves existing elements where they are, so pointers scripts hold stay valid; a vector would
    // move them.
    slots[depth] = record;
    T* copy = &slots[depth];
    ++m_recordDepth;
    const HookRun run = Call(hook, x, y, [&](lua_State* L) {
        PushScriptObject(L, copy, type);
        return 1u;
    });
    // A raise comes back from Call as FAILED, so the depth is lowered after failures too.
    --m_recordDepth;
    return run;
}

HookRun BaseLuaVM::RunPlayerCollide(int x, int y, PlayerNS::Entity& player, int32_t side)
{
    return Call(ScriptHook::ON_PLAYER_COLLIDE, x, y, [&](lua_State* L) {
        PushScriptObject(L, &player, kPlayerType);
        PushInteger(L, side);
        return 2u;
    });
}

HookRun BaseLuaVM::RunPlayerOverlap(int x, int y, PlayerNS::Entity& player)
{
    return Call(ScriptHook::ON_PLAYER_OVERLAP, x, y, [&](lua_State* L) {
        PushScriptObject(L, &player, kPlayerType);
        return 1u;
    });
}

HookRun BaseLuaVM::RunFrameHook(ScriptHook hook, int x, int y, int64_t frame)
{
    // These four hooks take a frame number as their third argument. Any other hook is answered as
    // ABSENT, so it is never called with arguments meant for these.
    switch (hook) {
    case ScriptHook::UPDATE_SCREEN:
    case ScriptHook::RENDER_FURNITURE:
    case ScriptHook::PRE_RENDER_FURNITURE:
    case ScriptHook::POST_RENDER_FURNITURE: break;
    default: return HookRun::ABSENT;
    }
    return Call(hook, x, y, [&](lua_State* L) {
        PushInteger(L, frame);
        return 1u;
    });
}

HookRun BaseLuaVM::RunRandomTick(int x, int y)
{
    return Call(ScriptHook::ON_RANDOM_TICK, x, y, [](lua_State*) { return 0u; });
}

HookRun BaseLuaVM::RunPlaced(int x, int y, const PlaceParameter& p)
{
    return CallWithRecord(ScriptHook::ON_PLACED, x, y, p, m_placeSlots, "BlockNS::PlaceParameter");
}

HookRun BaseLuaVM::RunClicked(int x, int y, const ClickParameter& p)
{
    return CallWithRecord(ScriptHook::ON_CLICKED, x, y, p, m_clickSlots, "BlockNS::ClickParameter");
}

HookRun BaseLuaVM::RunSignal(int x, int y, bool on)
{
    return Call(ScriptHook::ON_SIGNAL, x, y, [&](lua_State* L) {
        lua_pushboolean(L, on ? 1 : 0);
        return 1u;
    });
}

HookRun BaseLuaVM::RunDestroy(int x, int y, const DestroyParameter& p)
{
    return CallWithRecord(ScriptHook::ON_DESTROY, x, y, p, m_destroySlots, "BlockNS::DestroyParameter");
}

// ---- LuaVM ------------------------------------------------------------------------------------

LuaVM::LuaVM(int side, Mod* mod, const Json& script, const std::string& folder)
    : BaseLuaVM(side, mod, folder, ScriptNameOf(script))
{
}

std::shared_ptr<BlockScript> LuaScriptMaker::MakeScript(int side, Mod& mod, const Json& script,
                                                        const std::string& folder)
{
    // Thrown before the listener is built, so nothing has been registered for a script of the
    // wrong form.
    if (!script.IsObject()) throw std::runtime_error(IString("Cannot read json object: %s\n", script.Dump().c_str()).Str());
    return std::make_shared<LuaVM>(side, &mod, script, folder);
}

BlockScriptMaker& GetBlockScriptMaker()
{
    static LuaScriptMaker maker;
    return maker;
}

} // namespace BlockNS
