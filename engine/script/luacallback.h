#pragma once
// LuaCallback: native code's hold on a Lua function, or on a table of a function followed by
// extra values that are passed before the caller's own arguments. Calls follow one protocol:
//
//     cb->CallbackBegin();             // begin listeners, then the function and extra values
//     cb->Push(a); cb->Push(b);        // exactly argCount values (or push on the VM directly)
//     cb->CallbackEnd(argCount, returnCount);
//     read and pop the returnCount results;
//
// Begin and end listeners per stub index (0 client, 1 server, 2 world generation) let the program
// run its own code around every call. Callbacks are held through std::shared_ptr and used on the
// thread of their VM.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include <lua.hpp>

#include "script/luavirtualmachine.h"
#include "type/kvstring.h"
#include "utils/kvarray.h"
#include "utils/kvassert.h"

namespace Kelvane {

// How a native value is pushed as one Lua argument by LuaCallback::Push. The engine provides
// numbers, booleans, strings and nullptr; bindings specialise it for their own types with
//     static void Push(lua_State* state, const T& value);
template <class T, class Enable = void>
struct LuaArgPusher;

namespace LuaArg {
inline void PushNumber(lua_State* state, double value) { lua_pushnumber(state, value); }
inline void PushBoolean(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }
inline void PushString(lua_State* state, const char* text, size_t length) { lua_pushlstring(state, text, length); }
inline void PushNil(lua_State* state) { lua_pushnil(state); }
} // namespace LuaArg

template <class T>
struct LuaArgPusher<T, std::enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value>> {
    static void Push(lua_State* state, T value) { LuaArg::PushNumber(state, static_cast<double>(value)); }
};
template <>
struct LuaArgPusher<bool> {
    static void Push(lua_State* state, bool value) { LuaArg::PushBoolean(state, value); }
};
template <class T>
struct LuaArgPusher<T, std::enable_if_t<std::is_enum<T>::value>> {
    static void Push(lua_State* state, T value) { LuaArg::PushNumber(state, static_cast<double>(value)); }
};
template <>
struct LuaArgPusher<std::string> {
    static void Push(lua_State* state, const std::string& value) { LuaArg::PushString(state, value.data(), value.size()); }
};
template <>
struct LuaArgPusher<IString> {
    static void Push(lua_State* state, const IString& value) { LuaArg::PushString(state, value.c_str(), value.Length()); }
};
template <>
struct LuaArgPusher<const char*> {
    static void Push(lua_State* state, const char* value)
    {
        if (value) LuaArg::PushString(state, value, std::char_traits<char>::length(value));
        else LuaArg::PushNil(state);
    }
};
template <>
struct LuaArgPusher<char*> : LuaArgPusher<const char*> {};
template <>
struct LuaArgPusher<std::nullptr_t> {
    static void Push(lua_State* state, std::nullptr_t) { LuaArg::PushNil(state); }
};

namespace LuaCallbackDetail {
// The calling thread's stub index, read and set around every hook call: inline, and the
// initial-exec model keeps each access a plain load (the engine library is linked at start,
// never loaded later with dlopen). __thread: constant-initialised, no initialiser check.
extern __thread unsigned t_stubIndex __attribute__((tls_model("initial-exec")));
} // namespace LuaCallbackDetail

class LuaCallback {
public:
    static constexpr unsigned MAX_REFERENCES = 8;
    static constexpr unsigned MAX_STUB_INDEX = 4;

    // Takes the value at the top of vm's stack: a function, or a non-empty table of at most
    // MAX_REFERENCES entries (its sequence 1..n first, in order; the function first). The value is
    // removed. Anything else leaves the stack as it was, takes no reference and throws, for the
    // binding that takes the callback to raise as a Lua error: Exception with the binding
    // runtime's "error callback." argument text for a value that is neither a function nor a
    // non-empty table, std::out_of_range "invalid array<T, N> subscript" for a table of more
    // entries.
    explicit LuaCallback(LuaVirtualMachine* vm);
    ~LuaCallback();
    // A copy takes references of its own to the same values (and runs the create listeners), so
    // the original and the copy may be destroyed in any order.
    LuaCallback(const LuaCallback& other);
    LuaCallback& operator=(const LuaCallback& other);

    // Runs the begin listeners, then pushes the function and the extra values.
    void CallbackBegin();
    // Pushes one argument between CallbackBegin and CallbackEnd.
    template <class Arg>
    void Push(const Arg& value)
    {
        LuaArgPusher<std::decay_t<Arg>>::Push(GetLuaState(), value);
    }
    // Calls the function with the extra values and the argCount values pushed since
    // CallbackBegin, leaves returnCount results where the function was, then runs the end
    // listeners. A Lua error in the function is logged with its traceback and shown, the results
    // are returnCount nils, the end listeners still run and the result is false; the stack is
    // balanced either way, so the caller's remaining work (other listeners) goes on.
    bool CallbackEnd(unsigned argCount, unsigned returnCount);

    // The two halves of the protocol without the listeners, for a caller that does the listeners'
    // work itself once around calls of its own made in a row (the game's hooks of one entity):
    // PushFunction pushes what CallbackBegin pushes, CallPushed calls as CallbackEnd does.
    void PushFunction();
    bool CallPushed(unsigned argCount, unsigned returnCount);

    // A callback whose call ran past its thread's time budget (luainterrupt.h) runs the runaway
    // listeners once its error was handled; when callbacks run inside each other, only the
    // innermost one that was running when the budget ran out does. A listener may switch it off:
    // from then on CallPushed calls nothing and quietly drops the function and arguments, leaves
    // returnCount nils and returns false, so a hook that never returns costs one budget, not one
    // per call. Copies keep the switch.
    void SwitchOff() { m_switchedOff = true; }
    bool IsSwitchedOff() const { return m_switchedOff; }
    // For a failed call of the callback's function made other than through CallPushed (a run of
    // calls, luacallrun.h): runs the runaway listeners when the call ran past its budget.
    void NoteFailedCall();
    // The callback's name for reports: its global hook name in the VM when it is one, else where
    // its function was defined ("source:line").
    std::string Describe() const;

    LuaVirtualMachine* GetVM() const { return m_pLuaVirtualMachine; }
    lua_State* GetLuaState() const { return m_pLuaVirtualMachine->GetState(); }
    unsigned GetRefCount() const { return m_refCount; }
    // The registry reference of element index (0 the function); asserts index < GetRefCount().
    int GetRef(unsigned index) const;

    // The environment of the calling thread's stub index (below MAX_STUB_INDEX).
    static void SetCurrentStubIndex(unsigned index)
    {
        KV_ASSERT(index < MAX_STUB_INDEX, "script/luacallback");
        LuaCallbackDetail::t_stubIndex = index;
    }
    static unsigned GetCurrentStubIndex() { return LuaCallbackDetail::t_stubIndex; }
    static void SetCallbackBeginListener(std::function<void(LuaCallback&)> listener);
    static void SetCallbackEndListener(std::function<void(LuaCallback&)> listener);
    static void SetCallbackOnCreateListener(std::function<void(LuaCallback&)> listener);
    static void SetCallbackOnReleaseListener(std::function<void(LuaCallback&)> listener);
    static void SetCallbackRunawayListener(std::function<void(LuaCallback&)> listener);
    // Deletes the current environment with all its listeners; the next use makes a fresh one.
    static void ClearEnv();

    // Free for the create, begin, end and release listeners; the engine never reads it.
    void* userData = nullptr;

private:
    void ReadRef();
    void SetRef(unsigned index);
    void FreeAllRefs();
    void CopyRefsFrom(const LuaCallback& other);
    void SetRefCount(unsigned count) { m_refCount = count; }

    LuaVirtualMachine* m_pLuaVirtualMachine = nullptr;
    Array<int, MAX_REFERENCES> m_refs;
    unsigned m_refCount = 0;
    bool m_switchedOff = false;
    uint64_t m_startID = 0; // the VM start the references belong to
};

} // namespace Kelvane
