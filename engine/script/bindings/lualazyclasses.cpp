#include "script/bindings/lualazyclasses.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tolua++.h>

#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Registry keys (their addresses): the state's pending blocks (a userdata holding Pending), the
// set of metatables carrying builder events (metatable -> type name) and the builder events.
const char s_pendingKey = 0;
const char s_builderTablesKey = 0;
const char s_builderEventsKey = 0;
const char s_toluaEventsKey = 0;
// The global table the names were registered in: a build may run on a thread whose globals were
// replaced (setfenv(0, ...)), and must still fill the table that registration would have filled.
const char s_globalsKey = 0;

// The names a state's pending data holds: each copied once, with its terminating zero, into the
// state's arena, whose text never moves, so that the data keeps views of them (whose data() are C
// strings) and keeping a class allocates nothing per name. Every start registers a few hundred.
class NameStore {
public:
    explicit NameStore(std::pmr::memory_resource* arena) : m_arena(arena) {}
    std::string_view Add(std::string_view text)
    {
        if (text.empty()) return kNone;
        char* at = static_cast<char*>(m_arena->allocate(text.size() + 1, 1));
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        return std::string_view(at, text.size());
    }
    // The empty name, also a C string.
    static constexpr std::string_view kNone{""};

private:
    std::pmr::memory_resource* m_arena;
};

// Every name below is a view of the state's NameStore (or NameStore::kNone).
struct Block {
    bool isClass = false;
    // Classes kept in a module: the module's global name and the class's name in it (a block's key
    // is then "module.name"); empty for a global name, whose key is the name itself.
    std::string_view module = NameStore::kNone;
    std::string_view luaName = NameStore::kNone;
    std::string_view typeName = NameStore::kNone; // classes
    std::string_view baseName = NameStore::kNone; // classes: empty without a base
    bool hasVariables = false;
    const MemberList* members = nullptr;
};

// A state's pending data lives in an arena of its own, given back whole when the state closes:
// a start keeps some thousand names, blocks and map nodes, and a heap block for each of them was
// a fifth of the start. Nothing here is freed before the state closes (a built name's entry is
// small, and a state builds each name once); what runs after the start (BuildType, BuildAllClasses)
// takes its copies from the C heap.
struct Pending {
    Pending()
    {
        // Room for what the engine's and the game's units keep, so that no start rehashes.
        blocks.reserve(512);
        namesOfType.reserve(512);
        types.reserve(512);
        order.reserve(512);
        typeOrder.reserve(512);
    }
    std::pmr::monotonic_buffer_resource arena{kArenaStart};
    NameStore names{&arena};
    std::pmr::unordered_map<std::string_view, std::pmr::vector<Block>> blocks{&arena}; // by key (global name, or module.name)
    std::pmr::vector<std::string_view> order{&arena}; // keys, first registration first
    std::pmr::unordered_map<std::string_view, std::pmr::vector<std::string_view>> namesOfType{&arena}; // type -> keys of its classes
    std::pmr::unordered_set<std::string_view> built{&arena}; // keys built: later blocks of theirs run at once
    std::pmr::unordered_map<std::string_view, int> waitingInModule{&arena}; // module -> its keys still pending
    // The globals' metatable with the building events, once made: every class kept asks whether
    // the globals still have it, and a unit may have replaced it (HookGlobalBuilders).
    const void* globalsHook = nullptr;
    struct Hook {
        std::pmr::vector<std::string_view> types; // the store's
        std::function<void(lua_State*)> run;
    };
    std::pmr::vector<Hook> hooks{&arena}; // run once, after the first class of one of their types is built
    // Declared types whose metatables are not made yet, with the global classes of each that
    // wait for them (their part of tolua_cclass), in registration order; an entry without a name
    // is a collector installed on its own (DeferCollector).
    struct TypeClass {
        std::string_view luaName;
        std::string_view baseName;
        const Collector* collector = nullptr;
    };
    std::pmr::unordered_map<std::string_view, std::pmr::vector<TypeClass>> types{&arena};
    std::pmr::vector<std::string_view> typeOrder{&arena}; // first declaration first; made ones stay listed

    // What the engine's and the game's units keep, about; the arena grows past it when needed.
    static constexpr size_t kArenaStart = 128 * 1024;
};

int DestroyPending(lua_State* L)
{
    static_cast<Pending*>(lua_touserdata(L, 1))->~Pending();
    return 0;
}

// Pushes the registry's value under the key (the address of one of the keys above).
void PushRegistryTable(lua_State* L, const char* key)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

Pending* FindPending(lua_State* L)
{
    PushRegistryTable(L, &s_pendingKey);
    Pending* pending = static_cast<Pending*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pending;
}

// Whether the value at index is a metatable that still carries builder events; its type name is
// pushed when it is (nothing otherwise).
bool PushBuilderType(lua_State* L, int index)
{
    if (!lua_istable(L, index)) return false;
    index = index < 0 ? lua_gettop(L) + 1 + index : index;
    PushRegistryTable(L, &s_builderTablesKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_type(L, -1) == LUA_TSTRING) return true;
    lua_pop(L, 1);
    return false;
}

// Gives the metatable of a type (and of its const type) tolua's events back in place of the
// builder events, leaving __gc (which a class's collector may have replaced) as it is, and every
// event registration has put there since (a class registered at once, inside a module, has its
// fast index events before its first use).
void RestoreEvents(lua_State* L, std::string_view type)
{
    const std::string typeName(type);
    PushRegistryTable(L, &s_builderTablesKey);
    const int tables = lua_gettop(L);
    PushRegistryTable(L, &s_toluaEventsKey);
    const int events = lua_gettop(L);
    PushRegistryTable(L, &s_builderEventsKey);
    const int builders = lua_gettop(L);
    for (const std::string& name : {std::string("const ") + typeName, typeName}) {
        lua_getfield(L, LUA_REGISTRYINDEX, name.c_str());
        const int mt = lua_gettop(L);
        lua_pushvalue(L, mt);
        lua_rawget(L, tables);
        const bool marked = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (marked) {
            lua_pushnil(L);
            while (lua_next(L, events) != 0) {
                lua_pushvalue(L, -2);
                lua_rawget(L, mt);
                lua_pushvalue(L, -3);
                lua_rawget(L, builders);
                const bool builder = lua_isnil(L, -2) || lua_rawequal(L, -2, -1);
                lua_pop(L, 2);
                if (builder) {
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, mt);
                } else {
                    lua_pop(L, 1);
                }
            }
            lua_pushvalue(L, mt);
            lua_pushnil(L);
            lua_rawset(L, tables);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, tables - 1);
}

// Runs (and forgets) the hooks waiting for a type. Taken out first: a hook may build classes.
void RunHooksOf(lua_State* L, std::string_view typeName)
{
    for (;;) {
        Pending* pending = FindPending(L);
        auto& hooks = pending->hooks;
        auto it = hooks.begin();
        while (it != hooks.end() && std::find(it->types.begin(), it->types.end(), typeName) == it->types.end()) ++it;
        if (it == hooks.end()) return;
        const std::function<void(lua_State*)> run = std::move(it->run);
        hooks.erase(it);
        run(L);
    }
}

// Runs a block with the globals at the top of the stack; a class kept in a module goes into that
// module (or, when a script has put something else under the module's name since, into a table of
// no one's, so that its type still gets its members).
void RunBlock(lua_State* L, std::string_view key, const Block& block)
{
    if (block.isClass) {
        if (!block.baseName.empty()) BuildType(L, block.baseName.data());
        RestoreEvents(L, block.typeName);
        const bool inModule = !block.module.empty();
        const std::string_view name = inModule ? block.luaName : key;
        if (inModule) {
            lua_pushlstring(L, block.module.data(), block.module.size());
            lua_rawget(L, -2);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
            }
        }
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, -2);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        // Registration put the class table there; a script that has set the name since keeps it.
        if (!present) {
            lua_pushlstring(L, name.data(), name.size());
            lua_getfield(L, LUA_REGISTRYINDEX, block.typeName.data());
            lua_rawset(L, -3);
        }
        Lazy::RegisterClassMembers(L, name.data(), block.typeName.data(), block.members);
        if (inModule) lua_pop(L, 1);
    } else {
        Lazy::RegisterModuleNow(L, key.data(), block.hasVariables, block.members);
    }
}

bool IsPending(lua_State* L, const char* name);

// The global table's events while names are pending: reading or assigning one builds it first.
// Anything else is served as tolua's module events serve the globals once a unit registers
// variables there: a getter or table in _G[".get"], a setter in _G[".set"], else the raw table.
// Pushes t[which][key] for the table t and key at 1 and 2, or nil when t has no such table.
void PushAccessor(lua_State* L, const char* which)
{
    lua_pushstring(L, which);
    lua_rawget(L, 1);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
}

int GlobalIndex(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 2) == LUA_TSTRING && IsPending(L, lua_tostring(L, 2))) {
        BuildClass(L, lua_tostring(L, 2));
        lua_rawget(L, 1);
        return 1;
    }
    PushAccessor(L, ".get");
    if (lua_iscfunction(L, -1)) {
        lua_call(L, 0, 1);
        return 1;
    }
    if (!lua_istable(L, -1)) lua_pushnil(L);
    return 1;
}

int GlobalNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_type(L, 2) == LUA_TSTRING) BuildClass(L, lua_tostring(L, 2));
    PushAccessor(L, ".set");
    if (lua_iscfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// A module's events while classes kept in it are pending: reading or assigning one of their names
// builds it first. Such a module has no events of its own (ModuleSite). Upvalue: the module's name.
int ModuleIndex(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string key = std::string(lua_tostring(L, lua_upvalueindex(1))) + "." + lua_tostring(L, 2);
    BuildClass(L, key.c_str());
    lua_rawget(L, 1);
    return 1;
}

int ModuleNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    if (lua_type(L, 2) == LUA_TSTRING) {
        const std::string key = std::string(lua_tostring(L, lua_upvalueindex(1))) + "." + lua_tostring(L, 2);
        BuildClass(L, key.c_str());
    }
    lua_rawset(L, 1);
    return 0;
}

// Whether the table at index has the module events above.
bool HasModuleBuilders(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index)) return false;
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    const bool hooked = lua_tocfunction(L, -1) == &ModuleIndex;
    lua_pop(L, 2);
    return hooked;
}

// getmetatable, which builds the class whose metatable it hands out. Upvalue: the original.
int BuildingGetMetatable(lua_State* L)
{
    const int given = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, given, LUA_MULTRET);
    if (lua_gettop(L) >= 1 && PushBuilderType(L, 1)) {
        BuildType(L, lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return lua_gettop(L);
}

// Every builder event: builds the class whose metatable raised it (that of the first or second
// value, for operators whose object is on the right), then hands the values to the event that
// the built class has under the same name. Upvalue: the event name.
int BuilderEvent(lua_State* L)
{
    const int given = lua_gettop(L);
    for (int i = 1; i <= given && i <= 2; ++i) {
        if (!lua_getmetatable(L, i)) continue;
        const bool pending = PushBuilderType(L, -1);
        if (!pending) {
            lua_pop(L, 1);
            continue;
        }
        BuildType(L, lua_tostring(L, -1));
        lua_pop(L, 1); // the name; the metatable stays
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_rawget(L, -2);
        if (lua_tocfunction(L, -1) == &BuilderEvent) return luaL_error(L, "a class could not be built for %s",
                                                                        lua_tostring(L, lua_upvalueindex(1)));
        lua_remove(L, -2);
        lua_insert(L, 1);
        lua_call(L, given, LUA_MULTRET);
        return lua_gettop(L);
    }
    // No pending class raised it (a type never registered as a class): tolua's own event.
    PushRegistryTable(L, &s_toluaEventsKey);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_insert(L, 1);
    lua_call(L, given, LUA_MULTRET);
    return lua_gettop(L);
}

// Makes a declared type's metatables and its waiting classes' tables as registration would have
// made them; false when the type is not waiting. Taken out first: making a base type, or a
// collector's look-up, may come back here for other types.
bool MakeType(lua_State* L, const char* typeName)
{
    Pending* pending = FindPending(L);
    if (pending == nullptr) return false;
    auto it = pending->types.find(typeName);
    if (it == pending->types.end()) return false;
    const std::string type(it->first);
    const std::pmr::vector<Pending::TypeClass> classes = std::move(it->second);
    pending->types.erase(it);
    const int top = lua_gettop(L);
    const char* names[] = {type.c_str()};
    Lazy::DeclareTypesNow(L, names, 1);
    for (const Pending::TypeClass& c : classes) {
        if (c.luaName.empty()) {
            InstallCollector(L, type.c_str(), c.collector); // a collector kept alone (DeferCollector)
            continue;
        }
        // tolua_cclass puts the class table into the module on the top: a table of no one's here,
        // since the global waits for its class to be built.
        lua_newtable(L);
        tolua_cclass(L, c.luaName.data(), type.c_str(), c.baseName.data(),
                     c.collector ? c.collector->collect : &CollectNothing);
        lua_pop(L, 1);
        InstallCollector(L, type.c_str(), c.collector);
    }
    lua_settop(L, top);
    return true;
}

// The registry's index event: a type asked for by its name or its const name is made first.
int RegistryIndex(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    const char* name = length > 6 && std::memcmp(key, "const ", 6) == 0 ? key + 6 : key;
    if (!MakeType(L, name)) return 0;
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

// Records a block under its key.
// HookGlobalBuilders. The metatable it made last is known by its address: the globals' metatable
// is asked for its index event only when it is another one.
void HookGlobals(lua_State* L, Pending* pending)
{
    if (lua_getmetatable(L, LUA_GLOBALSINDEX)) {
        bool hooked = lua_topointer(L, -1) == pending->globalsHook;
        if (!hooked) {
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            hooked = lua_tocfunction(L, -1) == &GlobalIndex;
            lua_pop(L, 1);
            if (hooked) pending->globalsHook = lua_topointer(L, -1);
        }
        lua_pop(L, 1);
        if (hooked) return;
    }
    // A metatable of its own, with no metatable: tolua's module events, which a later unit may put
    // in front again, hand assignments on to their metatable's metatable, which must not lead back.
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &GlobalIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &GlobalNewIndex);
    lua_setfield(L, -2, "__newindex");
    pending->globalsHook = lua_topointer(L, -1);
    lua_setmetatable(L, LUA_GLOBALSINDEX);
}

// Records a block under its key; the block's names are the store's already.
// Returns the key, the store's text. The name is stored before it is looked up: most keys are new,
// and a name kept twice (a class reopened) leaves only its few bytes unused in the arena.
std::string_view Keep(Pending* pending, std::string_view name, const Block& block)
{
    const auto [it, added] = pending->blocks.try_emplace(pending->names.Add(name));
    if (added) {
        pending->order.push_back(it->first);
        if (!block.module.empty()) ++pending->waitingInModule[block.module];
    }
    if (block.isClass) {
        std::pmr::vector<std::string_view>& names = pending->namesOfType[block.typeName];
        if (std::find(names.begin(), names.end(), it->first) == names.end()) names.push_back(it->first);
    }
    it->second.push_back(block);
    return it->first;
}

// Whether a global name is pending (not built, and registered here as a global).
bool IsPendingIn(const Pending& pending, std::string_view name)
{
    auto it = pending.blocks.find(name);
    return it != pending.blocks.end() && !it->second.empty() && it->second.front().module.empty();
}

bool IsPending(lua_State* L, const char* name)
{
    Pending* pending = FindPending(L);
    return pending != nullptr && IsPendingIn(*pending, name);
}

// Whether the table at the top is the global table (the current module is the global one).
bool AtGlobalModule(lua_State* L)
{
    return lua_rawequal(L, -1, LUA_GLOBALSINDEX) != 0;
}

// Where a class being registered may wait: at the global module (module left empty), or in a
// module that is the global of its type's namespace -- type "NS::Name" registered as "Name" in
// the table that the global NS holds, which has no metatable but the module events above (module
// set to "NS"). The class's key is returned in key: the name itself at the global module, else
// "NS.Name" in moduleKey, which key then views. False when it must be registered now.
bool ClassSite(lua_State* L, const char* luaName, const char* typeName, std::string& module, std::string& moduleKey,
               std::string_view& key)
{
    module.clear();
    if (AtGlobalModule(L)) {
        key = luaName;
        return true;
    }
    const char* cut = std::strstr(typeName, "::");
    if (cut == nullptr || cut == typeName || std::strcmp(cut + 2, luaName) != 0 || !lua_istable(L, -1)) return false;
    module.assign(typeName, static_cast<size_t>(cut - typeName));
    PushRegistryTable(L, &s_globalsKey);
    lua_pushlstring(L, module.data(), module.size());
    lua_rawget(L, -2);
    const bool isModule = lua_rawequal(L, -1, -3) != 0;
    lua_pop(L, 2);
    if (!isModule) return false;
    if (lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        if (!HasModuleBuilders(L, -1)) return false;
    }
    moduleKey = module + "." + luaName;
    key = moduleKey;
    return true;
}

// A class's block, its names copied into the store; a type name given as the store's already
// (storedType) is not copied again.
Block ClassBlock(Pending* pending, const std::string& module, const char* luaName, const char* typeName,
                 const char* baseName, const MemberList* members, std::string_view storedType = {})
{
    Block block;
    block.isClass = true;
    if (!module.empty()) {
        block.module = pending->names.Add(module);
        block.luaName = pending->names.Add(luaName);
    }
    block.typeName = storedType.data() ? storedType : pending->names.Add(typeName);
    block.baseName = pending->names.Add(baseName ? baseName : "");
    block.members = members;
    return block;
}

// Gives the module at the top its building events (ClassSite made sure it has no others).
void HookModuleBuilders(lua_State* L, const std::string& module)
{
    if (HasModuleBuilders(L, -1)) return;
    lua_createtable(L, 0, 2);
    lua_pushstring(L, "__index");
    lua_pushlstring(L, module.data(), module.size());
    lua_pushcclosure(L, &ModuleIndex, 1);
    lua_rawset(L, -3);
    lua_pushstring(L, "__newindex");
    lua_pushlstring(L, module.data(), module.size());
    lua_pushcclosure(L, &ModuleNewIndex, 1);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

// A module whose last pending class was built is left as eager registration leaves it: without a
// metatable (unless a script has given it one of its own since).
void UnhookModuleBuilders(lua_State* L, std::string_view module)
{
    PushRegistryTable(L, &s_globalsKey);
    lua_pushlstring(L, module.data(), module.size());
    lua_rawget(L, -2);
    if (lua_istable(L, -1) && HasModuleBuilders(L, -1)) {
        lua_pushnil(L);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 2);
}

} // namespace

void EnableLazyClasses(lua_State* L)
{
    if (FindPending(L)) return;
    // tolua's runtime first (registration opens it anyway): its class events include the
    // collector only once it is open.
    tolua_open(L);
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&s_pendingKey));
    void* memory = lua_newuserdata(L, sizeof(Pending));
    new (memory) Pending();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &DestroyPending);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // tolua's class events, and a builder for each but the collector.
    lua_pushlightuserdata(L, const_cast<char*>(&s_toluaEventsKey));
    lua_createtable(L, 0, 16);
    const int events = Lazy::PushToluaClassEvents(L);
    lua_pushnil(L);
    while (lua_next(L, events) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_pushstring(L, "__gc");
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    PushRegistryTable(L, &s_toluaEventsKey);
    const int toluaEvents = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&s_builderEventsKey));
    lua_createtable(L, 0, 16);
    lua_pushnil(L);
    while (lua_next(L, toluaEvents) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, &BuilderEvent, 1);
        lua_rawset(L, -4);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(&s_builderTablesKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, const_cast<char*>(&s_globalsKey));
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // Types are made when first looked up.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &RegistryIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, LUA_REGISTRYINDEX);

    // The global table builds the names it is asked for; getmetatable the classes it hands out.
    HookGlobalBuilders(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_getfield(L, -1, "getmetatable");
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, &BuildingGetMetatable, 1);
        lua_setfield(L, -2, "getmetatable");
    }
    lua_settop(L, top);
}

void HookGlobalBuilders(lua_State* L)
{
    if (Pending* pending = FindPending(L)) HookGlobals(L, pending);
}

bool LazyClassesEnabled(lua_State* L) { return FindPending(L) != nullptr; }

void BuildClass(lua_State* L, const char* luaName)
{
    Pending* pending = FindPending(L);
    if (pending == nullptr) return;
    auto it = pending->blocks.find(luaName);
    if (it == pending->blocks.end()) return;
    // Taken out first: what the blocks touch while they run finds the name built. The key's text
    // is the store's, which outlives the entry.
    const std::string_view name = it->first;
    const std::pmr::vector<Block> blocks = std::move(it->second);
    pending->blocks.erase(it);
    pending->built.insert(name);
    const int top = lua_gettop(L);
    PushRegistryTable(L, &s_globalsKey);
    for (const Block& block : blocks) RunBlock(L, name, block);
    lua_settop(L, top);
    if (!blocks.empty() && !blocks.front().module.empty()) {
        const std::string_view module = blocks.front().module;
        if (--pending->waitingInModule[module] <= 0) {
            pending->waitingInModule.erase(module);
            UnhookModuleBuilders(L, module);
        }
    }
    for (const Block& block : blocks) {
        if (block.isClass) RunHooksOf(L, block.typeName);
    }
}

void BuildType(lua_State* L, const char* typeName)
{
    Pending* pending = FindPending(L);
    if (pending == nullptr) return;
    RestoreEvents(L, typeName);
    auto it = pending->namesOfType.find(typeName);
    if (it == pending->namesOfType.end()) return;
    const std::vector<std::string_view> names(it->second.begin(), it->second.end());
    for (const std::string_view name : names) BuildClass(L, name.data());
}

void BuildAllClasses(lua_State* L)
{
    Pending* pending = FindPending(L);
    if (pending == nullptr) return;
    const std::vector<std::string_view> types(pending->typeOrder.begin(), pending->typeOrder.end());
    for (const std::string_view type : types) MakeType(L, type.data());
    const std::vector<std::string_view> order(pending->order.begin(), pending->order.end());
    for (const std::string_view name : order) BuildClass(L, name.data());
    // Types declared but never registered as classes get tolua's events back too.
    std::vector<std::string> declared;
    PushRegistryTable(L, &s_builderTablesKey);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        declared.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    for (const std::string& type : declared) RestoreEvents(L, type);
}

int PendingClassCount(lua_State* L)
{
    Pending* pending = FindPending(L);
    return pending ? static_cast<int>(pending->blocks.size()) : 0;
}

namespace Lazy {

void WhenBuilt(lua_State* L, const std::vector<const char*>& types, std::function<void(lua_State*)> run)
{
    Pending* pending = FindPending(L);
    bool built = pending == nullptr;
    for (const char* type : types) {
        // A type not made yet is not in use.
        if (pending && pending->types.count(type) != 0) continue;
        // A type whose metatable has tolua's events again is in use already.
        luaL_getmetatable(L, type);
        const bool waiting = PushBuilderType(L, -1);
        lua_pop(L, waiting ? 2 : 1);
        built = built || !waiting;
    }
    if (built) {
        run(L);
        return;
    }
    Pending::Hook hook{std::pmr::vector<std::string_view>(&pending->arena), std::move(run)};
    for (const char* type : types) hook.types.push_back(pending->names.Add(type));
    pending->hooks.push_back(std::move(hook));
}

bool PushBuilderEvents(lua_State* L)
{
    if (!FindPending(L)) return false;
    PushRegistryTable(L, &s_builderEventsKey);
    return true;
}

void NoteBuilderMetatable(lua_State* L, int index, const char* typeName)
{
    index = index < 0 ? lua_gettop(L) + 1 + index : index;
    PushRegistryTable(L, &s_builderTablesKey);
    lua_pushvalue(L, index);
    lua_pushstring(L, typeName);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool DeferClass(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                const MemberList* members)
{
    Pending* pending = FindPending(L);
    std::string module, moduleKey;
    std::string_view key;
    if (!pending || !ClassSite(L, luaName, typeName, module, moduleKey, key) || pending->built.count(key) != 0)
        return false;
    // Only a type whose metatable carries the builder events can tell when it is first used.
    luaL_getmetatable(L, typeName);
    const bool builds = PushBuilderType(L, -1);
    lua_pop(L, builds ? 2 : 1);
    if (!builds) return false;
    if (module.empty()) HookGlobals(L, pending);
    else HookModuleBuilders(L, module);
    // Registration put the class table into the module: it comes back when the name is built.
    lua_pushstring(L, luaName);
    lua_pushnil(L);
    lua_rawset(L, -3);
    Keep(pending, key, ClassBlock(pending, module, luaName, typeName, baseName, members));
    return true;
}

bool DeferType(lua_State* L, const char* typeName)
{
    Pending* pending = FindPending(L);
    const size_t length = std::strlen(typeName);
    if (pending == nullptr || length > 120) return false;
    const std::string_view name(typeName, length);
    if (pending->types.count(name) != 0) return true;
    // "const " and the name (at most 120 bytes, above), and the name alone.
    char constName[128];
    std::memcpy(constName, "const ", 6);
    std::memcpy(constName + 6, typeName, length);
    for (const char* lookedUp : {static_cast<const char*>(constName), typeName}) {
        lua_pushlstring(L, lookedUp, lookedUp == typeName ? length : length + 6);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool exists = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (exists) return false;
    }
    const std::string_view type = pending->names.Add(name);
    pending->types.try_emplace(type);
    pending->typeOrder.push_back(type);
    return true;
}

bool DeferClassOfType(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                      const Collector* collector, const MemberList* members)
{
    Pending* pending = FindPending(L);
    std::string module, moduleKey;
    std::string_view key;
    if (!pending || !ClassSite(L, luaName, typeName, module, moduleKey, key) || pending->built.count(key) != 0)
        return false;
    auto it = pending->types.find(typeName);
    if (it == pending->types.end()) return false;
    if (module.empty()) HookGlobals(L, pending);
    else HookModuleBuilders(L, module);
    // Registration would have put the class table into the module and taken it out again
    // (DeferClass): the name comes back when it is built. Only a value there already goes: setting
    // an absent key to nil would still give the table a slot for it.
    lua_pushstring(L, luaName);
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    // The type's name and the class's key are the store's already (a global class's key is its name).
    const Block block = ClassBlock(pending, module, luaName, typeName, baseName, members, it->first);
    const std::string_view stored = Keep(pending, key, block);
    it->second.push_back(Pending::TypeClass{module.empty() ? stored : block.luaName, block.baseName, collector});
    return true;
}

bool DeferCollector(lua_State* L, const char* typeName, const Collector* collector)
{
    Pending* pending = FindPending(L);
    if (pending == nullptr) return false;
    auto it = pending->types.find(typeName);
    if (it == pending->types.end()) return false;
    it->second.push_back(Pending::TypeClass{NameStore::kNone, NameStore::kNone, collector});
    return true;
}

bool DeferModule(lua_State* L, const char* name, bool hasVariables, const MemberList* members)
{
    Pending* pending = FindPending(L);
    if (!pending || !AtGlobalModule(L)) return false;
    HookGlobals(L, pending);
    if (!IsPendingIn(*pending, name)) {
        // A global that is there already (made eagerly, or built) takes its block at once.
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (present) return false;
    }
    Block block;
    block.hasVariables = hasVariables;
    block.members = members;
    Keep(pending, name, block);
    return true;
}

} // namespace Lazy

} // namespace LuaBind
} // namespace Kelvane
