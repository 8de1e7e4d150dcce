#pragma once
// The game's binding units: each opens the binding runtime on a state, registers its user types,
// modules, classes and constants inside the global module, leaves the stack as it found it and
// returns 1. The machines open them through GameLuaBindingUnits, in their fixed order (user data,
// data, runtime, the side's service unit, then the extra unit).
#include "scripting/gamebindings.h"

// Mod-defined user-data classes, UserData and DataOf.
int OpenUserDataBindings(lua_State* L);
// The value types, global constants and small modules of the data unit.
int OpenDataBindings(lua_State* L);
// The runtime objects' unit: accounts, world data, join requests and MiscUtils.isSinglePlayerMode.
int OpenRuntimeBindings(lua_State* L);
// The service units: CLIENT; SERVER and SETUP; WORLDGEN.
int OpenClientServiceBindings(lua_State* L);
int OpenServerServiceBindings(lua_State* L);
int OpenWorldGenServiceBindings(lua_State* L);
// The extra unit, opened last: the dot-form constructors that replace the generated `new`.
int OpenExtraBindings(lua_State* L);

// The units as the machines open them (GameVM::SetBindingUnits).
const GameBindingUnits& GameLuaBindingUnits();
