#pragma once
// The engine's Lua API, registered on a Lua state in two passes: tolua_Kelvane_open builds every
// class and module table of the engine (with their wrappers, collectors and value pools), then
// OpenEngineExtensionBindings reopens those tables and adds constructors, properties, listener
// adders, the enum tables and the modules GlobalHook, JsonUtil, Registry and Hotfix.
// LuaVirtualMachine::Start runs both, in this order, on every state it creates; each leaves the
// stack as it found it and returns 1.
struct lua_State;

extern "C" {
// The first pass. luaopen_Kelvane does the same, for loading the library as a Lua C module.
int tolua_Kelvane_open(lua_State* state);
int luaopen_Kelvane(lua_State* state);
}

// The second pass; needs the first one on the same state.
int OpenEngineExtensionBindings(lua_State* state);

namespace Kelvane {
using ::OpenEngineExtensionBindings;

namespace LuaBind {
// Makes the classes and modules that the passes register on the state wait until their first use
// (script/bindings/lualazyclasses.h); before the first pass.
void EnableLazyClasses(lua_State* state);
} // namespace LuaBind
} // namespace Kelvane
