#pragma once
// Listener adders. Every add...Listener of the Lua API follows one path: the callback argument
// (a function, or a table of a function and extra values) becomes a shared LuaCallback on the VM
// that owns the state, the owner's script list stores it, and the list's EntityID reaches Lua as
// a pooled ListenerID that Lua collects. Collecting the id never removes the listener.
#include <memory>
#include <string>

#include "script/bindings/luavalues.h"
#include "script/luacallback.h"

namespace Kelvane {
namespace LuaBind {

// A shared callback made of the value at position index (nil when absent), on the VM that owns
// the state (or the coroutine's main state). The stack is cut to index and the callback taken off
// it. A value that is not a callback raises.
std::shared_ptr<LuaCallback> MakeCallback(lua_State* L, int index);

// The object at position 1 of an adder: an object of T; anything else raises the argument error
// naming the adder, and nil the invalid-self error naming the engine operation.
void* AdderSelf(lua_State* L, const char* typeName, const char* adderName, const char* engineName);
template <class T>
T& AdderSelf(lua_State* L, const char* adderName, const char* engineName)
{
    return *static_cast<T*>(AdderSelf(L, LuaClass<T>::name, adderName, engineName));
}

// The whole adder: the callback at callbackIndex is handed to add (which returns the listener's
// EntityID) and the id is pushed as a collected ListenerID.
template <class Add>
int AddScriptListener(lua_State* L, int callbackIndex, Add&& add)
{
    const EntityID id = add(MakeCallback(L, callbackIndex));
    PushValue(L, EntityID(id));
    return 1;
}

} // namespace LuaBind
} // namespace Kelvane
