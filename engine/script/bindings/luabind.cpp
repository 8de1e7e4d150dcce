#include "script/bindings/luabind.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/lualazyclasses.h"
#include "script/bindings/luavalues.h"
#include "script/kvscripterror.h"

// tolua's setter of the class events on the metatable at the top: exported by the tolua library,
// though its public header does not declare it.
extern "C" void tolua_classevents(lua_State* L);

namespace Kelvane {
namespace LuaBind {

namespace {

// Registry key of the main state (the address is the key).
const char s_mainStateKey = 0;
// Registry keys of the set of class tables whose objects may have peers (see NotePeer) and of the
// set of variable getters made here (closure -> true).
const char s_peeredClassesKey = 0;
const char s_boundGettersKey = 0;
// Registry key of the state's member generation: a counter that moves whenever a class table or
// accessor table may have gained a member, which empties the caches of inherited variables.
const char s_memberGenerationKey = 0;

// The state's member generation counter, made when absent.
uint32_t* MemberGeneration(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_memberGenerationKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* counter = static_cast<uint32_t*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (counter) return counter;
    counter = static_cast<uint32_t*>(lua_newuserdata(L, sizeof(uint32_t)));
    *counter = 1;
    lua_pushlightuserdata(L, const_cast<char*>(&s_memberGenerationKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return counter;
}

void BumpMemberGeneration(lua_State* L) { ++*MemberGeneration(L); }

// The new-index event of accessor tables: a new accessor moves the generation, then is stored.
int GuardedNewIndex(lua_State* L)
{
    BumpMemberGeneration(L);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Pushes the registry's table under key, made (with weak keys) when absent.
void PushRegistrySet(lua_State* L, const char* key)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "k");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Adds the value at the top to the set under key, leaving the stack as it was.
void AddToRegistrySet(lua_State* L, const char* key)
{
    PushRegistrySet(L, key);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Records the class of the object at index once it has a peer, so that a lookup that skips the
// peer test for classes without peers (luacompiledpaths.cpp) tests objects of this one.
void NotePeer(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA) return;
    lua_getfenv(L, index);
    const bool peer = !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    if (peer && lua_getmetatable(L, index)) {
        AddToRegistrySet(L, &s_peeredClassesKey);
        lua_pop(L, 1);
    }
}

[[noreturn]] void Unreachable() { std::abort(); }

// One function a name: tries the overloads from the last registered to the first.
int DispatchGroup(lua_State* L)
{
    const auto& group = *static_cast<const OverloadGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
    return CallGuarded<RaiseTopAsError>(L, !group.pure && HoldsReports(L), [&] {
        tolua_Error err;
        err.index = 0;
        err.array = 0;
        err.type = "";
        for (size_t i = group.overloads.size(); i-- > 0;) {
            const Overload& overload = *group.overloads[i];
            const int results = overload.run(L, &err, overload);
            if (results >= 0) return results;
        }
        tolua_error(L, group.errorText.c_str(), &err);
        Unreachable();
    });
}

// Gives the function at the top the registry as environment, so that the userdata it makes have
// no peer from the start (see PushNewObject).
void SetRegistryEnvironment(lua_State* L)
{
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
}

// The registered name of the class whose table is at index, or null for a plain module table.
const char* ClassNameOf(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1); // the string stays alive: the registry holds it
    return name;
}

// The object of a variable row, or null when position 1 holds no object of its class.
void* VariableSelf(lua_State* L, const Member& row)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) return nullptr;
    bool ok = false;
    if (lua_getmetatable(L, 1)) {
        ok = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
        lua_pop(L, 1);
    }
    if (!ok) {
        tolua_Error err;
        ok = tolua_isusertype(L, 1, row.selfType, 0, &err) != 0;
    }
    return ok ? *static_cast<void**>(lua_touserdata(L, 1)) : nullptr;
}

int ReadVariable(lua_State* L, const Member& row, void* self);

// The getter and the setter of every variable: checks the object, then reads or writes it.
int VariableGet(lua_State* L)
{
    const Member& row = *static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    void* self = nullptr;
    if (row.hasSelf && (self = VariableSelf(L, row)) == nullptr) RaiseVariableSelfError(L, row.engineName);
    return ReadVariable(L, row, self);
}

int ReadVariable(lua_State* L, const Member& row, void* self)
{
    return CallGuarded<RaiseTopAsError>(L, !row.pure && HoldsReports(L), [&] { return row.read(L, self); });
}

// Writes the value at position `value` into the variable.
int WriteVariable(lua_State* L, const Member& row, void* self, int value)
{
    return CallGuarded<RaiseTopAsError>(L, !row.pure && HoldsReports(L), [&] {
        row.write(L, self, value);
        return 0;
    });
}

int VariableSet(lua_State* L)
{
    const Member& row = *static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    void* self = nullptr;
    if (row.hasSelf && (self = VariableSelf(L, row)) == nullptr) RaiseVariableSelfError(L, row.engineName);
    return WriteVariable(L, row, self, 2);
}

// Upvalues of every closure made here: the row or group, then the table it is registered in when
// that is the class table of the objects it reads (a fast exact-class test), else nil.
void PushClosure(lua_State* L, lua_CFunction fn, const void* data, int tableIndex)
{
    if (tableIndex < 0) tableIndex = lua_gettop(L) + 1 + tableIndex;
    lua_pushlightuserdata(L, const_cast<void*>(data));
    if (tableIndex != 0) lua_pushvalue(L, tableIndex);
    else lua_pushnil(L);
    lua_pushcclosure(L, fn, 2);
    SetRegistryEnvironment(L);
}

// The .get or .set table of the table at index, made when absent; left on the stack.
void PushAccessorTable(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, table);
}

// As tolua_variable, with closures that know their row: table is the class or module table,
// getters and setters its .get and .set tables (setters 0 while not yet made, then made here).
// className: the class registered as the table, or null.
void RegisterVariable(lua_State* L, const Member& row, const char* className, int table, int getters,
                      int& setters)
{
    const int classTable = row.hasSelf && className && std::strcmp(className, row.selfType) == 0 ? table : 0;
    lua_pushstring(L, row.name);
    PushClosure(L, &VariableGet, &row, classTable);
    AddToRegistrySet(L, &s_boundGettersKey);
    lua_rawset(L, getters);
    if (row.write == nullptr) return;
    if (setters == 0) {
        PushAccessorTable(L, table, ".set");
        setters = lua_gettop(L);
    }
    lua_pushstring(L, row.name);
    PushClosure(L, &VariableSet, &row, classTable);
    lua_rawset(L, setters);
}

// Whether every method of a group reads objects of the class registered as name.
bool MethodsOfClass(const OverloadGroup& group, const char* name)
{
    if (name == nullptr) return false;
    for (const Overload* o : group.overloads) {
        if (o->form != CallForm::Method || std::strcmp(o->selfClass, name) != 0) return false;
    }
    return true;
}

void SetGroup(lua_State* L, const char* name, const OverloadGroup& group, const char* className)
{
    const int table = lua_gettop(L);
    lua_pushstring(L, name);
    PushClosure(L, &DispatchGroup, &group, MethodsOfClass(group, className) ? table : 0);
    lua_rawset(L, table);
}

// Hands the event on to the function in the given upvalue (tolua's own event) with the first
// `args` values of the stack, leaving its `results` results.
int PassOn(lua_State* L, int upvalue, int args, int results)
{
    lua_settop(L, args);
    lua_pushvalue(L, lua_upvalueindex(upvalue));
    lua_insert(L, 1);
    lua_call(L, args, results);
    return results;
}

// With an accessor of a class's .get or .set table at the top: its row, when it is a closure of
// `accessor` and the object at position 1 belongs to exactly that class (its metatable is the
// class table at classTable); null otherwise. An event may be called directly, through the class
// table, with an object of another class, which must never be read or written as one of this
// class. What it pushes stays: the events return results from the top or hand on with the stack
// cut back.
const Member* OwnVariableRow(lua_State* L, lua_CFunction accessor, int classTable)
{
    if (lua_tocfunction(L, -1) != accessor || !lua_getmetatable(L, 1) || !lua_rawequal(L, -1, classTable))
        return nullptr;
    lua_getupvalue(L, -2, 1);
    return static_cast<const Member*>(lua_touserdata(L, -1));
}

// The object at position 1 for a row; a null object raises the invalid-self error.
void* RowSelf(lua_State* L, const Member& row)
{
    void* self = *static_cast<void**>(lua_touserdata(L, 1));
    if (row.hasSelf && self == nullptr) RaiseVariableSelfError(L, row.engineName);
    return self;
}

// Whether objects of the class at classTable pass the self test of the accessor at the top, a
// closure of VariableGet or VariableSet registered in a base class. tolua's test of an object's
// class depends on its metatable alone, so each accessor is tested once per class: the classes'
// table of accessors that passed (weak keys) is at verified. Leaves the stack as it was.
bool InheritedSelfPasses(lua_State* L, const Member& row, int verified)
{
    if (!row.hasSelf) return true;
    lua_pushvalue(L, -1);
    lua_rawget(L, verified);
    const bool known = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (known) return true;
    tolua_Error err;
    if (tolua_isusertype(L, 1, row.selfType, 0, &err) == 0) return false;
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, verified);
    return true;
}

// What a walk through the base classes found for a key.
enum class Inherited { Nothing, Row, Value, Other };

// The accessor of an inherited variable: walks the metatables above the class table at classTable
// as tolua's events do (a value of a base class table comes before that class's accessors, a
// nearer class before a farther one), looking up the key at position 2 in each table and, when
// accessors names the accessor table (".get" or ".set"), in that. Leaves on the top the first
// value found: Row (with row set) when it is a closure of `accessor` that objects of the class
// pass, Value for a value of a class table, Other for anything else tolua's events must decide
// (another accessor, an accessor table), Nothing at the end of the chain. Getter walks test the
// class tables' own values; setter walks (tableValues false) only their accessors, as tolua's
// new-index event does.
Inherited InheritedVariableRow(lua_State* L, lua_CFunction accessor, int classTable, int accessors, int verified,
                               bool tableValues, const Member*& row)
{
    row = nullptr;
    lua_pushvalue(L, classTable);
    while (lua_getmetatable(L, -1)) {
        lua_replace(L, -2); // one slot however deep the chain
        const int mt = lua_gettop(L);
        if (tableValues) {
            lua_pushvalue(L, 2);
            lua_rawget(L, mt);
            if (!lua_isnil(L, -1)) return Inherited::Value;
            lua_pop(L, 1);
        }
        lua_pushvalue(L, accessors);
        lua_rawget(L, mt);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                if (lua_tocfunction(L, -1) != accessor) return Inherited::Other;
                lua_getupvalue(L, -1, 1);
                const Member* found = static_cast<const Member*>(lua_touserdata(L, -1));
                lua_pop(L, 1);
                if (!InheritedSelfPasses(L, *found, verified)) return Inherited::Other;
                row = found;
                return Inherited::Row;
            }
            // tolua builds arrays from table accessors; anything else it skips.
            if (lua_istable(L, -1)) return Inherited::Other;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return Inherited::Nothing;
}

// A string key that tolua's events take for a name: a numeric one goes to the class's operators.
bool IsNameKey(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING && !lua_isnumber(L, index); }

// The caches of inherited variables: per class and event, a table from the name (the interned
// string) to the row found by walking the base classes, whose first slot holds the generation it
// was filled in. A cache of an older generation is replaced by an empty one.
const Member* CachedRow(lua_State* L, int cache, int generation)
{
    const uint32_t now = *static_cast<const uint32_t*>(lua_touserdata(L, generation));
    lua_rawgeti(L, cache, 1);
    const bool current = lua_tonumber(L, -1) == now;
    lua_pop(L, 1);
    if (!current) {
        lua_createtable(L, 1, 8);
        lua_pushnumber(L, now);
        lua_rawseti(L, -2, 1);
        lua_replace(L, cache);
        return nullptr;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, cache);
    const Member* row = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return row;
}

void CacheRow(lua_State* L, const Member& row, int cache, int generation)
{
    lua_rawgeti(L, cache, 1);
    const bool current = lua_tonumber(L, -1) == *static_cast<const uint32_t*>(lua_touserdata(L, generation));
    lua_pop(L, 1);
    if (!current) return;
    lua_pushvalue(L, 2);
    lua_pushlightuserdata(L, const_cast<Member*>(&row));
    lua_rawset(L, cache);
}

// The index event of every class table made here. For the common case, an object without peer
// reading a member of its own class or of a base class, it looks in the class tables and among
// their variables as tolua's event would, calling the getters directly; anything else (peers,
// numeric keys, objects of another class, class tables, accessors not made here) goes to tolua's
// own event. Upvalues: the class table, its .get table, tolua's event, the class's table of
// inherited accessors that its objects pass, the string ".get".
int FastIndex(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TSTRING) {
        // An object without peer has the registry as environment; the class tables that also
        // reach here have none (nil), so this is the test for an object as well.
        lua_getfenv(L, 1);
        if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) { // an object without peer
            lua_pushvalue(L, 2);
            lua_rawget(L, lua_upvalueindex(1));
            if (!lua_isnil(L, -1)) return 1;
            lua_pushvalue(L, 2);
            lua_rawget(L, lua_upvalueindex(2));
            // Results are taken from the top: what lies below them need not be popped.
            if (lua_isnil(L, -1)) {
                // Not the class's own: a base class's, when the object is of exactly this class.
                if (lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(1))) {
                    if (const Member* row = CachedRow(L, lua_upvalueindex(6), lua_upvalueindex(7)))
                        return ReadVariable(L, *row, RowSelf(L, *row));
                    const Member* row = nullptr;
                    switch (IsNameKey(L, 2) ? InheritedVariableRow(L, &VariableGet, lua_upvalueindex(1),
                                                                   lua_upvalueindex(5), lua_upvalueindex(4), true, row)
                                            : Inherited::Other) {
                    case Inherited::Row:
                        CacheRow(L, *row, lua_upvalueindex(6), lua_upvalueindex(7));
                        return ReadVariable(L, *row, RowSelf(L, *row));
                    case Inherited::Value: return 1;
                    case Inherited::Nothing: lua_pushnil(L); return 1;
                    case Inherited::Other: break;
                    }
                }
            } else if (const Member* row = OwnVariableRow(L, &VariableGet, lua_upvalueindex(1))) {
                return ReadVariable(L, *row, RowSelf(L, *row));
            }
        }
    }
    return PassOn(L, 3, 2, 1);
}

// The new-index event of every class table made here. An object assigned to a variable of its
// own class or of a base class has it written directly; like tolua's own event, which it hands
// everything else, it looks among the classes' setters before any peer. Upvalues: the class's
// .set table, tolua's event, the class table, the class's table of inherited accessors that its
// objects pass, the string ".set".
int FastNewIndex(lua_State* L)
{
    // Only a userdata gives an address (the class tables that also reach here give null).
    void* const box = lua_touserdata(L, 1);
    if (box != nullptr && lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        const Member* row = nullptr;
        if (lua_isnil(L, -1)) {
            if (lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(3))) {
                row = CachedRow(L, lua_upvalueindex(6), lua_upvalueindex(7));
                if (row == nullptr && IsNameKey(L, 2) &&
                    InheritedVariableRow(L, &VariableSet, lua_upvalueindex(3), lua_upvalueindex(5),
                                         lua_upvalueindex(4), false, row) == Inherited::Row)
                    CacheRow(L, *row, lua_upvalueindex(6), lua_upvalueindex(7));
            }
        } else {
            row = OwnVariableRow(L, &VariableSet, lua_upvalueindex(3));
        }
        if (row) {
            void* const self = *static_cast<void**>(box);
            if (row->hasSelf && self == nullptr) RaiseVariableSelfError(L, row->engineName);
            return WriteVariable(L, *row, self, 3);
        }
    }
    // A class table that gains a member may hide an inherited one.
    if (box == nullptr) BumpMemberGeneration(L);
    // tolua's event keeps a key that no setter takes in the object's peer, making one if needed.
    lua_settop(L, 3);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_call(L, 3, 0);
    NotePeer(L, 1);
    return 0;
}

// Finds for an index event written in Lua (luavariablepaths.cpp) what FastIndex would read for an
// object of exactly its class, without peer, under a string key absent from the class table: the
// object at 1, the key at 2. Returns the variable's plain reader (a light userdata), whether it
// reads a boolean, and the getter of the class's own variable (nil for an inherited one, which
// needs the class's own getter absent); nothing when no plain reader serves the key. Upvalues: the
// class table, its .get table, the class's table of inherited accessors that its objects pass,
// the string ".get" (those of the class's FastIndex).
int FindPlainReader(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TSTRING) return 0;
    const Member* row = nullptr;
    bool own = false;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) {
        row = OwnVariableRow(L, &VariableGet, lua_upvalueindex(1));
        own = true;
    } else if (IsNameKey(L, 2) && lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(1))) {
        if (InheritedVariableRow(L, &VariableGet, lua_upvalueindex(1), lua_upvalueindex(4), lua_upvalueindex(3), true,
                                 row) != Inherited::Row)
            row = nullptr;
    }
    if (row == nullptr || !row->hasSelf || (row->readNumber == nullptr && row->readFlag == nullptr)) return 0;
    lua_settop(L, 2);
    lua_pushlightuserdata(L, row->readFlag ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(row->readFlag))
                                           : reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(row->readNumber)));
    lua_pushboolean(L, row->readFlag != nullptr);
    if (own) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
    } else {
        lua_pushnil(L);
    }
    return 3;
}

// Gives the accessor table under key of the table at index (when it has no metatable) the
// guarding new-index event, so that a member added to it empties the caches.
void GuardAccessorTable(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    if (lua_istable(L, -1) && !lua_getmetatable(L, -1)) {
        lua_createtable(L, 0, 1);
        lua_pushstring(L, "__newindex");
        lua_pushcfunction(L, &GuardedNewIndex);
        lua_rawset(L, -3);
        lua_setmetatable(L, -2);
    } else if (lua_istable(L, -1)) {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Replaces the index and new-index events of the class's metatable by the fast ones above, which
// keep tolua's as their fallback.
void InstallFastIndex(lua_State* L, const char* className)
{
    uint32_t* const generation = MemberGeneration(L);
    luaL_getmetatable(L, className);
    const int mt = lua_gettop(L);
    // The class's inherited accessors that its objects pass (weak keys: replaced ones go).
    lua_newtable(L);
    const int verified = lua_gettop(L);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "k");
    lua_rawset(L, -3);
    lua_setmetatable(L, verified);
    lua_pushstring(L, "__index");
    lua_pushvalue(L, mt);
    PushAccessorTable(L, mt, ".get");
    lua_pushstring(L, "__index");
    lua_rawget(L, mt); // tolua's event
    lua_pushvalue(L, verified);
    lua_pushstring(L, ".get");
    lua_createtable(L, 1, 8); // the cache, of no generation yet
    lua_pushlightuserdata(L, generation);
    lua_pushcclosure(L, &FastIndex, 7);
    SetRegistryEnvironment(L);
    lua_rawset(L, mt);
    lua_pushstring(L, "__newindex");
    PushAccessorTable(L, mt, ".set");
    lua_pushstring(L, "__newindex");
    lua_rawget(L, mt); // tolua's event
    lua_pushvalue(L, mt);
    lua_pushvalue(L, verified);
    lua_pushstring(L, ".set");
    lua_createtable(L, 1, 8);
    lua_pushlightuserdata(L, generation);
    lua_pushcclosure(L, &FastNewIndex, 7);
    SetRegistryEnvironment(L);
    lua_rawset(L, mt);
    GuardAccessorTable(L, mt, ".get");
    GuardAccessorTable(L, mt, ".set");
    lua_pop(L, 2);
    ++*generation; // the class's members change: any cache may hide them
}

} // namespace

// ---- member lists -----------------------------------------------------------------------------

MemberList::MemberList(std::initializer_list<Member> rows) : MemberList(std::vector<Member>(rows)) {}

MemberList::MemberList(std::vector<Member> rows) : m_rows(std::move(rows))
{
    auto groupOf = [this](const char* name, const char* errorName) -> OverloadGroup& {
        for (OverloadGroup& g : m_groups) {
            if (g.name == name) return g;
        }
        OverloadGroup g;
        g.name = name;
        g.errorText = std::string("#ferror in function '") + errorName + "'.";
        m_groups.push_back(std::move(g));
        return m_groups.back();
    };
    // Pointers into m_rows stay valid: the rows never move after this point.
    for (const Member& row : m_rows) {
        if (row.kind == Member::Kind::Function) {
            OverloadGroup& g = groupOf(row.name, row.errorName ? row.errorName : row.name);
            g.overloads.push_back(&row.overload);
            g.pure = g.pure && row.overload.pure;
        } else if (row.kind == Member::Kind::Constructor) {
            // One group at a time: making the second may move the first.
            for (const char* name : {"new", "new_local"}) {
                OverloadGroup& g = groupOf(name, "new");
                g.overloads.push_back(&row.overload);
                g.pure = g.pure && row.overload.pure;
            }
        }
    }
    // The groups no longer move either: note where each is set.
    m_setAt.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Member& row = m_rows[i];
        if (row.kind == Member::Kind::Function) {
            const OverloadGroup* group = FindGroup(row.name);
            if (group->overloads.front() == &row.overload) m_setAt[i].first = group;
        } else if (row.kind == Member::Kind::Constructor) {
            const OverloadGroup* collected = FindGroup("new_local");
            if (collected->overloads.front() == &row.overload) m_setAt[i] = {FindGroup("new"), collected};
        }
    }
}

const OverloadGroup* MemberList::FindGroup(const char* name) const
{
    if (std::strcmp(name, ".call") == 0) name = "new_local";
    for (const OverloadGroup& g : m_groups) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

void MemberList::Register(lua_State* L) const
{
    BumpMemberGeneration(L);
    const int table = lua_gettop(L);
    const char* className = ClassNameOf(L, table);
    bool variables = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Member& row = m_rows[i];
        switch (row.kind) {
        case Member::Kind::Function:
            if (m_setAt[i].first) SetGroup(L, row.name, *m_setAt[i].first, className);
            break;
        case Member::Kind::Constructor:
            if (!m_setAt[i].first) break;
            SetGroup(L, "new", *m_setAt[i].first, className);
            SetGroup(L, "new_local", *m_setAt[i].second, className);
            SetGroup(L, ".call", *m_setAt[i].second, className);
            break;
        case Member::Kind::Variable:
            variables = true;
            break;
        case Member::Kind::Constant:
            tolua_constant(L, row.name, row.constant);
            break;
        case Member::Kind::Raw:
            lua_pushstring(L, row.name);
            lua_pushcfunction(L, row.raw);
            SetRegistryEnvironment(L);
            lua_rawset(L, -3);
            break;
        }
    }
    if (!variables) return;
    // The variables go to the .get and .set tables, each found (or made) once.
    PushAccessorTable(L, table, ".get");
    const int getters = lua_gettop(L);
    int setters = 0;
    for (const Member& row : m_rows)
        if (row.kind == Member::Kind::Variable) RegisterVariable(L, row, className, table, getters, setters);
    lua_settop(L, table);
}

void PushGroupFunction(lua_State* L, const OverloadGroup& group) { PushClosure(L, &DispatchGroup, &group, 0); }

const OverloadGroup* BoundGroupAt(lua_State* L, int index)
{
    if (lua_tocfunction(L, index) != &DispatchGroup || !lua_getupvalue(L, index, 1)) return nullptr;
    const auto* group = static_cast<const OverloadGroup*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return group;
}

const Member* BoundVariableAt(lua_State* L, int index)
{
    const lua_CFunction f = lua_tocfunction(L, index);
    if ((f != &VariableGet && f != &VariableSet) || !lua_getupvalue(L, index, 1)) return nullptr;
    const auto* row = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return row;
}
void PushVariableGetter(lua_State* L, const Member& row) { PushClosure(L, &VariableGet, &row, 0); }
void PushVariableSetter(lua_State* L, const Member& row) { PushClosure(L, &VariableSet, &row, 0); }

// ---- results ----------------------------------------------------------------------------------

void PushReference(lua_State* L, const void* object, const char* typeName)
{
    if (object == nullptr) lua_pushnil(L);
    else tolua_pushusertype(L, const_cast<void*>(object), typeName);
}

namespace {

// Pushes the box tolua keeps a type's references in (the type's own, else the registry's); false
// with nothing pushed when the type is unknown.
bool PushReferenceBox(lua_State* L, const char* typeName)
{
    luaL_getmetatable(L, typeName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Empties the userdata boxed under the address in the box at the top of the stack.
void EmptyBoxed(lua_State* L, const void* address)
{
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_rawget(L, -2);
    if (void** ud = static_cast<void**>(lua_touserdata(L, -1))) *ud = nullptr;
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_pushnil(L);
    lua_rawset(L, -3);
}

} // namespace

void ForgetReference(lua_State* L, const void* object, const char* typeName)
{
    if (object == nullptr || !PushReferenceBox(L, typeName)) return;
    EmptyBoxed(L, object);
    lua_pop(L, 1);
}

void ForgetReferencesInto(lua_State* L, const void* object, size_t size, const char* const* typeNames,
                          size_t typeCount)
{
    if (object == nullptr) return;
    const auto* begin = static_cast<const unsigned char*>(object);
    std::vector<const void*> found;
    for (size_t t = 0; t < typeCount; ++t) {
        if (!PushReferenceBox(L, typeNames[t])) continue;
        found.clear();
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) continue;
            const auto* p = static_cast<const unsigned char*>(lua_touserdata(L, -1));
            if (p >= begin && p < begin + size) found.push_back(p);
        }
        for (const void* p : found) EmptyBoxed(L, p);
        lua_pop(L, 1);
    }
}

void PushText(lua_State* L, const char* text)
{
    if (text == nullptr) lua_pushnil(L);
    else lua_pushstring(L, text);
}

// ---- native payloads ----------------------------------------------------------------------------

namespace {

// Bytes counted but not yet charged, per thread: small payloads are charged together once they add
// up to a step, so that each costs no collector call. Charging bounds a step at 1 GiB (the
// collector's step argument counts kilobytes in a 32-bit size).
thread_local size_t s_unchargedBytes __attribute__((tls_model("initial-exec"))) = 0;
constexpr size_t kChargeStep = 16 * 1024;
constexpr size_t kMaxChargeKB = 1024 * 1024;

} // namespace

void ChargeNativeBytes(lua_State* L, size_t bytes)
{
    size_t pending = s_unchargedBytes + bytes;
    if (pending < kChargeStep) {
        s_unchargedBytes = pending;
        return;
    }
    s_unchargedBytes = pending & 1023;
    const size_t kb = pending >> 10;
    // A step does work in proportion to its size and stops early when it finishes a cycle.
    lua_gc(L, LUA_GCSTEP, static_cast<int>(kb < kMaxChargeKB ? kb : kMaxChargeKB));
}

// ---- errors -----------------------------------------------------------------------------------

void RaiseSelfError(lua_State* L, const char* engineName)
{
    luaL_error(L, "invalid 'self' in function '%s'", engineName ? engineName : "");
    Unreachable();
}

void RaiseVariableSelfError(lua_State* L, const char* name)
{
    luaL_error(L, "invalid 'self' in accessing variable '%s'", name ? name : "");
    Unreachable();
}

void RaiseAssignmentError(lua_State* L, tolua_Error* err)
{
    tolua_error(L, "#vinvalid type in variable assignment.", err);
    Unreachable();
}

void RaiseTopAsError(lua_State* L)
{
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
    lua_error(L);
    Unreachable();
}

bool HoldsReports(lua_State* L)
{
    lua_State* running = TryGetCurrentThreadRunningState();
    return running != nullptr && running != L;
}

// ---- pooled objects -----------------------------------------------------------------------------

namespace {

// Registry keys are addresses: per type, the cached metatable and box.
void PushCached(lua_State* L, const void* key)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes the type's metatable and its box (where tolua keeps one userdata per address), or
// returns false with nothing pushed when the type has no metatable.
bool PushTypeTables(lua_State* L, const char* typeName, const void* typeKey)
{
    const char* boxKey = static_cast<const char*>(typeKey) + 1; // the key's second byte
    PushCached(L, typeKey);
    if (lua_istable(L, -1)) {
        PushCached(L, boxKey);
        return true;
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, typeName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<void*>(typeKey));
    lua_pushvalue(L, -3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(boxKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// The userdata of a pooled value holds the object's address first, as tolua's userdata do, then
// the pool that made it and the ownership mark. The mark stands in for tolua's table of owned
// objects, which is slow to churn; tolua's own registrations (tolua_register_gc) still work
// through tolua's event.
const char s_ownedMark = 0;
constexpr size_t kPooledUserdataSize = 3 * sizeof(void*);

} // namespace

void** PooledUserdata(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != kPooledUserdataSize) return nullptr;
    return static_cast<void**>(lua_touserdata(L, index));
}

void PushNewObject(lua_State* L, void* object, const void* pool, const char* typeName, const void* typeKey,
                   bool collect)
{
    if (!PushTypeTables(L, typeName, typeKey)) {
        tolua_pushusertype(L, object, typeName); // pushes nothing, as tolua does for an unknown type
        return;
    }
    // stack: mt box. The slot was free until now, so no userdata of this address is alive.
    void** ud = static_cast<void**>(lua_newuserdata(L, kPooledUserdataSize)); // mt box ud
    ud[0] = object;
    ud[kUserdataPool] = const_cast<void*>(pool);
    ud[kUserdataOwned] = collect ? const_cast<char*>(&s_ownedMark) : nullptr;
    lua_pushvalue(L, -3);
    lua_setmetatable(L, -2);
    // No peer: tolua's mark is the registry as environment, which a userdata made by a function
    // whose environment is the registry (every wrapper made here) already has.
    if (!lua_rawequal(L, LUA_ENVIRONINDEX, LUA_REGISTRYINDEX)) {
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);
    }
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4); // box[object] = ud
    lua_replace(L, -3);
    lua_pop(L, 1);
}

namespace {

// The collection event of every class with a pool: a pooled value that Lua owns is released
// directly; anything else goes to tolua's own event (its second upvalue), which serves objects
// registered through tolua. Upvalues: the class's Collector, tolua's event.
int FastCollect(lua_State* L)
{
    void** ud = static_cast<void**>(lua_touserdata(L, 1)); // a collection event gets a userdata
    if (lua_objlen(L, 1) == kPooledUserdataSize) {
        if (ud[kUserdataOwned] != nullptr) {
            static_cast<const Collector*>(lua_touserdata(L, lua_upvalueindex(1)))->release(ud);
            return 0;
        }
    }
    return PassOn(L, 2, 1, 0);
}

// A pooled value's userdata, when the value at index is one (of a class with FastCollect).
void** MarkableUserdata(lua_State* L, int index)
{
    void** ud = PooledUserdata(L, index);
    if (ud == nullptr || !lua_getmetatable(L, index)) return nullptr;
    lua_pushstring(L, "__gc");
    lua_rawget(L, -2);
    const bool ours = lua_tocfunction(L, -1) == &FastCollect;
    lua_pop(L, 2);
    return ours ? ud : nullptr;
}

// tolua.takeownership (Own) and tolua.releaseownership: pooled values take or lose their mark and
// give whether that changed it; every other object goes to tolua's own function (the first
// upvalue).
template <bool Own>
int SetOwnership(lua_State* L)
{
    if (void** ud = MarkableUserdata(L, 1)) {
        const bool owned = ud[kUserdataOwned] != nullptr;
        ud[kUserdataOwned] = Own ? const_cast<char*>(&s_ownedMark) : nullptr;
        lua_pushboolean(L, owned != Own ? 1 : 0);
        return 1;
    }
    return PassOn(L, 1, lua_gettop(L), 1);
}

// tolua.setpeer, which also records the object's class as one with peers. tolua's function takes
// the last two values given as the object and the peer, so it gets them all.
int SetPeer(lua_State* L)
{
    const int given = lua_gettop(L);
    // tolua stores whatever it is given as the object's environment, and every later member read
    // of the object would take a string or number for a table and crash.
    if (given >= 2 && !lua_istable(L, given) && !lua_isnil(L, given))
        return luaL_error(L, "tolua.setpeer: the peer must be a table or nil, not %s", luaL_typename(L, given));
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= given; ++i) lua_pushvalue(L, i);
    lua_call(L, given, 0);
    if (given >= 2) NotePeer(L, given - 1);
    return 0;
}

void InstallFastCollect(lua_State* L, const char* className, const Collector* collector)
{
    luaL_getmetatable(L, className);
    const int mt = lua_gettop(L);
    if (!lua_istable(L, mt)) {
        lua_pop(L, 1);
        return;
    }
    // Once per type: a second unit naming the same value type keeps the first one's collector.
    lua_pushstring(L, "__gc");
    lua_rawget(L, mt);
    const bool installed = lua_tocfunction(L, -1) == &FastCollect;
    lua_pop(L, 1);
    if (installed) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, "__gc");
    lua_pushlightuserdata(L, const_cast<Collector*>(collector));
    lua_pushstring(L, "__gc");
    lua_rawget(L, mt); // tolua's event
    lua_pushcclosure(L, &FastCollect, 2);
    lua_rawset(L, mt);
    lua_pop(L, 1);
}

void WrapToluaFunction(lua_State* L, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(L, "tolua");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    lua_rawget(L, -3);
    if (lua_tocfunction(L, -1) == wrapper) { // wrapped already
        lua_pop(L, 3);
        return;
    }
    lua_pushcclosure(L, wrapper, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

// ---- tables -----------------------------------------------------------------------------------

int CollectNothing(lua_State*) { return 0; }

namespace {

// Registry key of the state's set of tolua class events (the address is the key).
const char s_classEventsKey = 0;

// The set of events tolua_classevents gives a metatable, made once per state; pushed.
int PushClassEvents(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_classEventsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return lua_gettop(L);
    lua_pop(L, 1);
    lua_createtable(L, 0, 16);
    tolua_classevents(L);
    lua_pushlightuserdata(L, const_cast<char*>(&s_classEventsKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return lua_gettop(L);
}

// tolua's new metatable of a type: registry[name] = mt and registry[mt] = name, with the class
// events, whose keys and values lie on the stack from firstEvent on, in pairs; false, with nothing
// done, when the name has one already.
bool NewTypeMetatable(lua_State* L, const char* name, int firstEvent, int eventCount)
{
    // Raw: on a lazy state the registry's index event would declare a pending type here.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (exists) return false;
    // Room for the events and the first members a class adds.
    lua_createtable(L, 0, eventCount + 8);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
    lua_pushvalue(L, -1);
    lua_pushstring(L, name);
    lua_rawset(L, LUA_REGISTRYINDEX);
    for (int i = 0; i < eventCount; ++i) {
        lua_pushvalue(L, firstEvent + 2 * i);
        lua_pushvalue(L, firstEvent + 2 * i + 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return true;
}

} // namespace

void DeclareUserTypes(lua_State* L, const char* const* names, size_t count)
{
    // A lazy state makes a type's metatables when the type is first looked up.
    if (LazyClassesEnabled(L)) {
        for (size_t i = 0; i < count; ++i) {
            if (!Lazy::DeferType(L, names[i])) Lazy::DeclareTypesNow(L, &names[i], 1);
        }
        return;
    }
    Lazy::DeclareTypesNow(L, names, count);
}

void Lazy::DeclareTypesNow(lua_State* L, const char* const* names, size_t count)
{
    const int top = lua_gettop(L);
    // The events' keys and values, in pairs on the stack.
    const int events = PushClassEvents(L);
    const int firstEvent = events + 1;
    int eventCount = 0;
    lua_pushnil(L);
    // Each pair stays; a copy of its key on top leads lua_next on.
    bool roomy = true;
    while (lua_next(L, events) != 0) {
        if (!(roomy = lua_checkstack(L, 4) != 0)) break;
        lua_pushvalue(L, -2);
        ++eventCount;
    }
    if (!roomy) {
        lua_settop(L, top);
        for (size_t i = 0; i < count; ++i) tolua_usertype(L, names[i]);
        return;
    }
    // On a lazy state the metatables get builder events in place of tolua's (but the collector),
    // which give them tolua's back when their class is built.
    if (Lazy::PushBuilderEvents(L)) {
        const int builders = lua_gettop(L);
        for (int i = 0; i < eventCount; ++i) {
            lua_pushvalue(L, firstEvent + 2 * i);
            lua_rawget(L, builders);
            if (!lua_isnil(L, -1)) lua_replace(L, firstEvent + 2 * i + 1);
            else lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    const bool lazy = LazyClassesEnabled(L);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int super = lua_gettop(L);
    for (size_t i = 0; i < count; ++i) {
        const char* name = names[i];
        // tolua cuts the const name at 126 bytes; such names take tolua's own way.
        if (std::strlen(name) > 120 || !lua_istable(L, super)) {
            tolua_usertype(L, name);
            continue;
        }
        const std::string constName = std::string("const ") + name;
        // As tolua: the plain type only when its const type is new.
        if (!NewTypeMetatable(L, constName.c_str(), firstEvent, eventCount) ||
            !NewTypeMetatable(L, name, firstEvent, eventCount))
            continue;
        // The const type is the plain type's super class; a new const type has no super classes
        // of its own to pass on.
        luaL_getmetatable(L, name);
        if (lazy) {
            Lazy::NoteBuilderMetatable(L, -1, name);
            luaL_getmetatable(L, constName.c_str());
            Lazy::NoteBuilderMetatable(L, -1, name);
            lua_pop(L, 1);
        }
        lua_createtable(L, 0, 1);
        lua_pushstring(L, constName.c_str());
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_rawset(L, super);
    }
    lua_settop(L, top);
}

// The table, inheritance, box and collector of a class are made at once, since objects of the
// class need them whatever touched it; the index events and members may wait (lualazyclasses.h).
void RegisterClass(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                   const Collector* collector, const MemberList* members)
{
    if (Lazy::DeferClassOfType(L, luaName, typeName, baseName, collector, members)) return;
    tolua_cclass(L, luaName, typeName, baseName ? baseName : "", collector ? collector->collect : &CollectNothing);
    if (collector && collector->release) InstallFastCollect(L, typeName, collector);
    if (Lazy::DeferClass(L, luaName, typeName, baseName, members)) return;
    Lazy::RegisterClassMembers(L, luaName, typeName, members);
}

void InstallCollector(lua_State* L, const char* typeName, const Collector* collector)
{
    if (!collector || !collector->release || Lazy::DeferCollector(L, typeName, collector)) return;
    InstallFastCollect(L, typeName, collector);
}

void RegisterModule(lua_State* L, const char* name, bool hasVariables, const MemberList* members)
{
    if (Lazy::DeferModule(L, name, hasVariables, members)) return;
    Lazy::RegisterModuleNow(L, name, hasVariables, members);
}

namespace Lazy {

int PushToluaClassEvents(lua_State* L) { return PushClassEvents(L); }

void RegisterClassMembers(lua_State* L, const char* luaName, const char* typeName, const MemberList* members)
{
    InstallFastIndex(L, typeName);
    tolua_beginmodule(L, luaName);
    if (members) members->Register(L);
    tolua_endmodule(L);
}

void RegisterModuleNow(lua_State* L, const char* name, bool hasVariables, const MemberList* members)
{
    tolua_module(L, name, hasVariables ? 1 : 0);
    tolua_beginmodule(L, name);
    if (members) members->Register(L);
    tolua_endmodule(L);
}

} // namespace Lazy

void OpenOwnership(lua_State* L)
{
    WrapToluaFunction(L, "takeownership", &SetOwnership<true>);
    WrapToluaFunction(L, "releaseownership", &SetOwnership<false>);
    WrapToluaFunction(L, "setpeer", &SetPeer);
}

bool PushPlainReaderFinder(lua_State* L, int metatable)
{
    metatable = metatable < 0 ? lua_gettop(L) + 1 + metatable : metatable;
    lua_pushstring(L, "__index");
    lua_rawget(L, metatable);
    if (lua_tocfunction(L, -1) != &FastIndex) {
        lua_pop(L, 1);
        return false;
    }
    const int event = lua_gettop(L);
    for (int upvalue : {1, 2, 4, 5}) lua_getupvalue(L, event, upvalue);
    lua_pushcclosure(L, &FindPlainReader, 4);
    lua_remove(L, event);
    return true;
}

uint32_t* MemberGenerationCounter(lua_State* L) { return MemberGeneration(L); }

void PushPeeredClasses(lua_State* L) { PushRegistrySet(L, &s_peeredClassesKey); }
void PushBoundGetters(lua_State* L) { PushRegistrySet(L, &s_boundGettersKey); }
void NoteObjectPeer(lua_State* L, int index) { NotePeer(L, index); }

void MarkMainState(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_mainStateKey));
    lua_pushlightuserdata(L, L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

lua_State* MainState(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_mainStateKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_State* main = static_cast<lua_State*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return main ? main : L;
}

} // namespace LuaBind
} // namespace Kelvane
