#pragma once
// Classes and modules built on first use.
//
// Registering every member of every class was most of a state's start, while a script touches a
// handful of classes. On a state where lazy building is on, RegisterClass and RegisterModule at
// the global level do only what objects need at once (the type's metatable, inheritance, box and
// collector, all made as before) and keep the rest, the member blocks, until the class or module
// is first used. A name's blocks then run in the order they were registered, with the global
// module current, so the tables come out exactly as eager registration makes them. So does
// RegisterClass inside the module named after its type's namespace (type "NS::Name" registered as
// "Name" in the module that the global NS holds, one without a metatable of its own): the class
// waits as a global name does, under the key "NS.Name", and the module gets a metatable whose
// events build it, taken away again once the last class waiting there is built.
//
// What builds a name: reading or assigning the global of that name (for a class kept in a module,
// the module's field of that name), any event of an object of its class (member read or write,
// call, operator), getmetatable of such an object, and a class being built builds its base
// classes first. BuildAllClasses builds everything still pending.
//
// What a script can see before the first use: the global is absent from the raw globals table, so
// rawget(_G, name) gives nil and pairs(_G) lists only names built so far (reading _G.name builds
// and then lists it); the same holds for a module's classes kept in it, and getmetatable of such a
// module gives the building events until they are all built. A pending class's metatable holds
// builder events in place of tolua's; they are tolua's again once it is built. The globals have a metatable of the builder's (eager
// registration leaves them none until a unit registers global variables, when tolua gives them
// its own). debug.getregistry and debug.getmetatable build nothing.
//
// The types wait too: declaring the types and their classes' tables (the metatables with their
// events, inheritance, super classes, box and collector) was most of what was left of a start. A
// declared type's metatables are made when its name or const name is first looked up in the
// registry (an object of it pushed, its class or a derived class made, a cast, luaL_getmetatable),
// through an index event of the registry, so a raw read of the registry sees only the types made
// so far. What is made is what eager declaration makes.
#include <cstddef>
#include <functional>
#include <vector>

struct lua_State;

namespace Kelvane {
namespace LuaBind {

class MemberList;
struct Collector;

// Turns lazy building on for the state (before any registration; LuaVirtualMachine does it).
void EnableLazyClasses(lua_State* L);
bool LazyClassesEnabled(lua_State* L);

// Puts the global table's building events back in front: tolua gives the globals a metatable of
// its own when a unit registers variables in the global module (tolua_module), whose events never
// reach the one it replaced. Registration here does it itself; whatever else calls tolua_module
// with the global module calls it afterwards.
void HookGlobalBuilders(lua_State* L);

// Builds the class or module registered under a global name, or the classes registered for a
// type name; nothing when nothing is pending.
void BuildClass(lua_State* L, const char* luaName);
void BuildType(lua_State* L, const char* typeName);
// Builds every pending class and module, in registration order (tests and tools that walk the
// whole API call it first).
void BuildAllClasses(lua_State* L);
// The number of global names whose blocks are still pending.
int PendingClassCount(lua_State* L);

namespace Lazy {
// Used by the registration functions of luabind.cpp.

// Runs run(L) once, after the first class of one of the types is built: at once when the state is
// not lazy or one of them is in use already.
void WhenBuilt(lua_State* L, const std::vector<const char*>& types, std::function<void(lua_State*)> run);

// Pushes the builder events that a type declared while lazy gets in place of tolua's (a table
// event name -> function, without __gc) and returns true, or returns false with nothing pushed
// when the state is not lazy.
bool PushBuilderEvents(lua_State* L);
// Notes a metatable (at index) made with the builder events, for the type typeName.
void NoteBuilderMetatable(lua_State* L, int index, const char* typeName);
// Keeps a class's or a module's member block for later and returns true, or returns false when it
// must be registered now: the state is not lazy, the current module is not the global one, or the
// name is already built. A class's table, inheritance and collector are made before (RegisterClass).
bool DeferClass(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                const MemberList* members);
bool DeferModule(lua_State* L, const char* name, bool hasVariables, const MemberList* members);

// Types: on a lazy state a declared type's metatables (and the tables of the global module's
// classes of that type: inheritance, box, collector) are made when the type is first looked up
// in the registry by its name or its const name -- an object of it pushed, a class of it built,
// a base class made -- rather than at the declaration. The registry's index event does it.
// DeferType notes a declared type and returns true, or returns false when it must be declared
// now: the state is not lazy, the name is too long for tolua, or a metatable of that name or
// const name exists.
bool DeferType(lua_State* L, const char* typeName);
// Keeps a global class of a type not made yet (the type's part until the type is made, the
// class's block until the class is built) and returns true, or returns false when it must be
// registered now (the state is not lazy, the module is not the global one, the type is made or
// not declared, the name is built).
bool DeferClassOfType(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                      const Collector* collector, const MemberList* members);
// Keeps a collector for a declared type not made yet, to install when the type is made, in its
// place among the type's waiting classes, and returns true; false when it must be installed now
// (InstallCollector, luabind.cpp).
bool DeferCollector(lua_State* L, const char* typeName, const Collector* collector);
// Makes the metatables of the types as DeclareUserTypes does on a state that is not lazy
// (luabind.cpp).
void DeclareTypesNow(lua_State* L, const char* const* names, size_t count);

// Pushes the set of tolua's class events (event name -> function) that luabind.cpp keeps per
// state, and gives its index.
int PushToluaClassEvents(lua_State* L);

// The steps that registration runs at once and a build runs later, with the global module
// current (luabind.cpp): a class's index events and members, and a module's whole block.
void RegisterClassMembers(lua_State* L, const char* luaName, const char* typeName, const MemberList* members);
void RegisterModuleNow(lua_State* L, const char* name, bool hasVariables, const MemberList* members);
} // namespace Lazy

} // namespace LuaBind
} // namespace Kelvane
