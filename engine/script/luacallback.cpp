#include "script/luacallback.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "script/kvscripterror.h"
#include "script/luainterrupt.h"
#include "utils/kvexception.h"
#include "script/luavirtualmachine.h"
#include "script/luavmcall.h"
#include "utils/kvassert.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

namespace LuaCallbackDetail {
__thread unsigned t_stubIndex __attribute__((tls_model("initial-exec"))) = 0;
} // namespace LuaCallbackDetail

namespace {

constexpr const char* kCallbackSource = "script/luacallback";

using EnvListener = std::function<void(LuaCallback&)>;

// The listeners run around callbacks made while a thread has one stub index.
struct CallbackEnv {
    Listeners<EnvListener> begin;
    Listeners<EnvListener> end;
    Listeners<EnvListener> create;
    Listeners<EnvListener> release;
    Listeners<EnvListener> runaway;
};

// Process-wide, one slot per stub index; a slot is used by one thread at a time.
CallbackEnv* s_envs[LuaCallback::MAX_STUB_INDEX] = {};
// Begin and end listeners in all environments together. Mostly there are none, and then a call
// looks at no environment at all.
std::atomic<unsigned> s_beginEndListeners{0};

CallbackEnv& CurrentEnv()
{
    CallbackEnv*& env = s_envs[LuaCallbackDetail::t_stubIndex];
    if (env == nullptr) env = new CallbackEnv();
    return *env;
}

void RunListeners(Listeners<EnvListener>& listeners, LuaCallback& callback)
{
    listeners.Flush();
    listeners.Walk([&](EnvListener& listener) { listener(callback); });
}

// The listeners of one kind in the calling thread's environment when there is anything to flush
// or to call; null otherwise (the common case, kept cheap: it runs twice per call). An absent
// environment and an empty one behave alike, so none is made here.
inline Listeners<EnvListener>* ActiveListeners(Listeners<EnvListener> CallbackEnv::*kind)
{
    if (s_beginEndListeners.load(std::memory_order_relaxed) == 0) return nullptr;
    CallbackEnv* env = s_envs[LuaCallbackDetail::t_stubIndex];
    if (env == nullptr) return nullptr;
    Listeners<EnvListener>& listeners = env->*kind;
    // Count() includes additions and removals not yet flushed.
    return listeners.Count() != 0 ? &listeners : nullptr;
}

// The thread's over-budget stop (LuaInterrupt::CurrentThreadOverBudgetCount) that a callback has
// answered already: the calls around the one that ran away fail with it as well, but it is that
// innermost callback's alone.
thread_local unsigned t_answeredOverBudget = 0;

} // namespace

LuaCallback::LuaCallback(LuaVirtualMachine* vm) : m_pLuaVirtualMachine(vm)
{
    if (vm == nullptr || vm->GetState() == nullptr) ReportAndThrow("Lua VM is not started at %s.", "LuaCallback::LuaCallback");
    m_startID = vm->GetStartID();
    ReadRef();
    RunListeners(CurrentEnv().create, *this);
}

LuaCallback::LuaCallback(const LuaCallback& other)
    : userData(other.userData), m_pLuaVirtualMachine(other.m_pLuaVirtualMachine), m_switchedOff(other.m_switchedOff),
      m_startID(other.m_startID)
{
    CopyRefsFrom(other);
    RunListeners(CurrentEnv().create, *this);
}

LuaCallback& LuaCallback::operator=(const LuaCallback& other)
{
    if (this == &other) return *this;
    FreeAllRefs();
    userData = other.userData;
    m_pLuaVirtualMachine = other.m_pLuaVirtualMachine;
    m_switchedOff = other.m_switchedOff;
    m_startID = other.m_startID;
    CopyRefsFrom(other);
    return *this;
}

LuaCallback::~LuaCallback()
{
    FreeAllRefs();
    RunListeners(CurrentEnv().release, *this);
}

void LuaCallback::CopyRefsFrom(const LuaCallback& other)
{
    // Each copy owns references of its own, so either may be destroyed first.
    m_refCount = 0;
    if (!LuaVirtualMachine::IsStartedWith(m_pLuaVirtualMachine, m_startID)) return;
    lua_State* L = m_pLuaVirtualMachine->GetState();
    for (unsigned i = 0; i < other.m_refCount; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_refs[static_cast<int>(i)]);
        SetRef(i);
    }
    m_refCount = other.m_refCount;
}

int LuaCallback::GetRef(unsigned index) const
{
    KV_ASSERT(index < m_refCount, kCallbackSource);
    return m_refs[static_cast<int>(index)];
}

void LuaCallback::SetRef(unsigned index)
{
    int& slot = m_refs[static_cast<int>(index)]; // index 8 or more: "invalid array<T, N> subscript"
    slot = luaL_ref(m_pLuaVirtualMachine->GetState(), LUA_REGISTRYINDEX);
}

void LuaCallback::ReadRef()
{
    lua_State* L = m_pLuaVirtualMachine->GetState();
    const int top = lua_gettop(L);
    const int type = top > 0 ? lua_type(L, top) : LUA_TNONE;
    if (type == LUA_TFUNCTION) {
        SetRef(0);
        m_refCount = 1;
        return;
    }

    unsigned count = 0;
    if (type == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, top) != 0) {
            lua_pop(L, 1);
            if (++count > MAX_REFERENCES) {
                lua_pop(L, 1);
                break;
            }
        }
    }
    if (count == 0) {
        // Neither a function nor a table of one: the binding runtime's argument error, naming the
        // argument's position (the callback is the last argument of the function that takes it).
        const int index = top > 0 ? top : 1;
        std::string provided = "no value";
        if (top > 0) {
            tolua_typename(L, index);
            provided = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
        }
        // Thrown without a report: the binding that takes the callback raises the text as a Lua
        // error on the state that called it, which may be a coroutine the report cannot reach.
        throw Exception(IString("error callback.\n     argument #%d is '%s'; '%s' expected.\n", index,
                                provided.c_str(), "function"));
    }
    if (count > MAX_REFERENCES) throw std::out_of_range("invalid array<T, N> subscript");

    // The sequence 1..n in order first, then the other keys in traversal order.
    unsigned taken = 0;
    const int length = static_cast<int>(lua_objlen(L, top));
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, top, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        SetRef(taken++);
    }
    lua_pushnil(L);
    while (lua_next(L, top) != 0) {
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const lua_Number key = lua_tonumber(L, -2);
            if (key >= 1 && key <= length && key == static_cast<lua_Number>(static_cast<int>(key))) {
                lua_pop(L, 1);
                continue;
            }
        }
        SetRef(taken++);
    }
    m_refCount = taken;
    lua_pop(L, 1);
}

void LuaCallback::FreeAllRefs()
{
    const bool live = LuaVirtualMachine::IsStartedWith(m_pLuaVirtualMachine, m_startID);
    for (unsigned i = 0; i < m_refCount; ++i) {
        int& ref = m_refs[static_cast<int>(i)];
        if (ref != 0 && live) luaL_unref(m_pLuaVirtualMachine->GetState(), LUA_REGISTRYINDEX, ref);
        ref = 0;
    }
}

void LuaCallback::CallbackBegin()
{
    if (Listeners<EnvListener>* begin = ActiveListeners(&CallbackEnv::begin)) RunListeners(*begin, *this);
    PushFunction();
}

void LuaCallback::PushFunction()
{
    LuaVirtualMachine* vm = m_pLuaVirtualMachine;
    lua_State* L = vm->GetState();
    if (L == nullptr || vm->GetStartID() != m_startID)
        ReportAndThrow("Lua VM is not started at %s.", "LuaCallback::CallbackBegin");
    if (!lua_checkstack(L, static_cast<int>(m_refCount) + 8))
        ReportAndThrow("LuaCallback::CallbackBegin error! The Lua stack cannot grow by %u.", m_refCount);
    const int* refs = m_refs.Data();
    for (unsigned i = 0; i < m_refCount; ++i) lua_rawgeti(L, LUA_REGISTRYINDEX, refs[i]);
}

bool LuaCallback::CallbackEnd(unsigned argCount, unsigned returnCount)
{
    const bool ok = CallPushed(argCount, returnCount);
    if (Listeners<EnvListener>* end = ActiveListeners(&CallbackEnv::end)) RunListeners(*end, *this);
    return ok;
}

bool LuaCallback::CallPushed(unsigned argCount, unsigned returnCount)
{
    LuaVirtualMachine* vm = m_pLuaVirtualMachine;
    const int top = lua_gettop(vm->GetState());
    const int n = static_cast<int>(m_refCount);
    const int below = top - static_cast<int>(argCount) - n;
    KV_ASSERT(n > 0 && below >= 0, kCallbackSource);
    if (__builtin_expect(m_switchedOff, 0)) {
        lua_State* L = vm->GetState();
        lua_settop(L, below);
        for (unsigned i = 0; i < returnCount; ++i) lua_pushnil(L);
        return false;
    }
    // The protected call leaves returnCount values where the function was, failed or not.
    // A callback may run inside a wrapper that a script called (a setter whose change listeners
    // run at once): the base goes back to what it was, not to the wrapper's frame height.
    const int base = vm->GetCurrentBaseStackCount();
    vm->SetCurrentBaseStackCount(top - 1);
    const bool ok = vm->ProtectedCallAt(top - static_cast<int>(argCount) - n + 1, static_cast<int>(argCount) + n - 1,
                                        static_cast<int>(returnCount), true);
    vm->SetCurrentBaseStackCount(base);
    if (!ok) NoteFailedCall();
    return ok;
}

void LuaCallback::NoteFailedCall()
{
    if (!LuaInterrupt::IsCurrentCallOverBudget()) return;
    const unsigned stop = LuaInterrupt::CurrentThreadOverBudgetCount();
    if (stop == t_answeredOverBudget) return;
    t_answeredOverBudget = stop;
    CallbackEnv* env = s_envs[LuaCallbackDetail::t_stubIndex];
    if (env != nullptr) RunListeners(env->runaway, *this);
}

std::string LuaCallback::Describe() const
{
    LuaVirtualMachine* vm = m_pLuaVirtualMachine;
    if (!LuaVirtualMachine::IsStartedWith(vm, m_startID) || m_refCount == 0) return "?";
    const std::string name = vm->GlobalHookName(*this);
    if (!name.empty()) return name;
    lua_State* L = vm->GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_refs[0]);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return "?";
    }
    lua_Debug where{};
    lua_getinfo(L, ">S", &where); // pops the function
    return std::string(where.short_src) + ":" + std::to_string(where.linedefined);
}

void LuaCallback::SetCallbackBeginListener(std::function<void(LuaCallback&)> listener)
{
    CurrentEnv().begin.Add(std::move(listener));
    s_beginEndListeners.fetch_add(1, std::memory_order_relaxed);
}

void LuaCallback::SetCallbackEndListener(std::function<void(LuaCallback&)> listener)
{
    CurrentEnv().end.Add(std::move(listener));
    s_beginEndListeners.fetch_add(1, std::memory_order_relaxed);
}

void LuaCallback::SetCallbackOnCreateListener(std::function<void(LuaCallback&)> listener)
{
    CurrentEnv().create.Add(std::move(listener));
}

void LuaCallback::SetCallbackOnReleaseListener(std::function<void(LuaCallback&)> listener)
{
    CurrentEnv().release.Add(std::move(listener));
}

void LuaCallback::SetCallbackRunawayListener(std::function<void(LuaCallback&)> listener)
{
    CurrentEnv().runaway.Add(std::move(listener));
}

void LuaCallback::ClearEnv()
{
    CallbackEnv*& env = s_envs[LuaCallbackDetail::t_stubIndex];
    if (env == nullptr) return;
    s_beginEndListeners.fetch_sub(env->begin.Count() + env->end.Count(), std::memory_order_relaxed);
    env->runaway.Clear();
    env->release.Clear();
    env->create.Clear();
    env->end.Clear();
    env->begin.Clear();
    delete env;
    env = nullptr;
}

} // namespace Kelvane
