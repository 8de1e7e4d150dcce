#include "script/bindings/luabind.h"

#include <cstdlib>
#include <cstring>

#include "script/kvscripterror.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Registry key of the main state (the address is the key).
const char s_mainStateKey = 0;

[[noreturn]] void Unreachable() { std::abort(); }

// One function a name: tries the overloads from the last registered to the first.
int DispatchGroup(lua_State* L)
{
    const auto& group = *static_cast<const OverloadGroup*>(lua_touserdata(L, lua_upvalueindex(1)));
    {
        WrapperScope scope(L);
        try {
            tolua_Error err;
            err.index = 0;
            err.array = 0;
            err.type = "";
            for (size_t i = group.overloads.size(); i-- > 0;) {
                const Overload& overload = *group.overloads[i];
                const int results = (group.local ? overload.runLocal : overload.run)(L, &err, overload);
                if (results >= 0) return results;
            }
            tolua_error(L, group.errorText.c_str(), &err);
            Unreachable();
        } catch (const std::exception& e) {
            lua_pushstring(L, e.what());
        }
    }
    RaiseTopAsError(L);
}

void PushVariableClosure(lua_State* L, lua_CFunction fn, const Member& row, int tableIndex)
{
    lua_pushlightuserdata(L, const_cast<Member*>(&row));
    if (tableIndex != 0) lua_pushvalue(L, tableIndex);
    else lua_pushnil(L);
    lua_pushcclosure(L, fn, 2);
}

// As tolua_variable, with the row and the class table as upvalues of the getter and setter.
void RegisterVariable(lua_State* L, const Member& row)
{
    const int table = lua_gettop(L);
    const char* const keys[2] = {".get", ".set"};
    const lua_CFunction fns[2] = {row.get, row.set};
    for (int k = 0; k < 2; ++k) {
        if (fns[k] == nullptr) continue;
        lua_pushstring(L, keys[k]);
        lua_rawget(L, table);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, keys[k]);
            lua_pushvalue(L, -2);
            lua_rawset(L, table);
        }
        lua_pushstring(L, row.name);
        PushVariableClosure(L, fns[k], row, table);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

void SetGroup(lua_State* L, const char* name, const OverloadGroup& group)
{
    lua_pushstring(L, name);
    PushGroupFunction(L, group);
    lua_rawset(L, -3);
}

} // namespace

// ---- member lists -----------------------------------------------------------------------------

MemberList::MemberList(std::initializer_list<Member> rows) : MemberList(std::vector<Member>(rows)) {}

MemberList::MemberList(std::vector<Member> rows) : m_rows(std::move(rows))
{
    auto groupOf = [this](const char* name, bool local, const char* errorName) -> OverloadGroup& {
        for (OverloadGroup& g : m_groups) {
            if (g.name == name) return g;
        }
        OverloadGroup g;
        g.name = name;
        g.errorText = std::string("#ferror in function '") + errorName + "'.";
        g.local = local;
        m_groups.push_back(std::move(g));
        return m_groups.back();
    };
    // Pointers into m_rows stay valid: the rows never move after this point.
    for (const Member& row : m_rows) {
        if (row.kind == Member::Kind::Function) {
            groupOf(row.name, false, row.errorName ? row.errorName : row.name).overloads.push_back(&row.overload);
        } else if (row.kind == Member::Kind::Constructor) {
            groupOf("new", false, "new").overloads.push_back(&row.overload);
            groupOf("new_local", true, "new").overloads.push_back(&row.overload);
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
    for (const Member& row : m_rows) {
        switch (row.kind) {
        case Member::Kind::Function: {
            const OverloadGroup* group = FindGroup(row.name);
            if (group->overloads.front() == &row.overload) SetGroup(L, row.name, *group);
            break;
        }
        case Member::Kind::Constructor: {
            const OverloadGroup* collected = FindGroup("new_local");
            if (collected->overloads.front() != &row.overload) break;
            SetGroup(L, "new", *FindGroup("new"));
            SetGroup(L, "new_local", *collected);
            SetGroup(L, ".call", *collected);
            break;
        }
        case Member::Kind::Variable:
            RegisterVariable(L, row);
            break;
        case Member::Kind::Constant:
            tolua_constant(L, row.name, row.constant);
            break;
        case Member::Kind::Raw:
            tolua_function(L, row.name, row.get);
            break;
        }
    }
}

void PushGroupFunction(lua_State* L, const OverloadGroup& group)
{
    lua_pushlightuserdata(L, const_cast<OverloadGroup*>(&group));
    lua_pushcclosure(L, &DispatchGroup, 1);
}

void PushVariableGetter(lua_State* L, const Member& row) { PushVariableClosure(L, row.get, row, 0); }
void PushVariableSetter(lua_State* L, const Member& row) { PushVariableClosure(L, row.set, row, 0); }

// ---- results ----------------------------------------------------------------------------------

void PushReference(lua_State* L, const void* object, const char* typeName)
{
    if (object == nullptr) lua_pushnil(L);
    else tolua_pushusertype(L, const_cast<void*>(object), typeName);
}

void PushText(lua_State* L, const char* text)
{
    if (text == nullptr) lua_pushnil(L);
    else lua_pushstring(L, text);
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

WrapperScope::WrapperScope(lua_State* L)
{
    lua_State* running = TryGetCurrentThreadRunningState();
    if (running != nullptr && running != L) {
        ++_GetNotifyInfo().ignoreNotifyScriptExceptionTimes;
        m_ignoring = true;
    }
}

WrapperScope::~WrapperScope()
{
    if (m_ignoring) --_GetNotifyInfo().ignoreNotifyScriptExceptionTimes;
}

// ---- tables -----------------------------------------------------------------------------------

int CollectNothing(lua_State*) { return 0; }

void RegisterClass(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                   lua_CFunction collector, const MemberList* members)
{
    tolua_cclass(L, luaName, typeName, baseName ? baseName : "", collector ? collector : &CollectNothing);
    tolua_beginmodule(L, luaName);
    if (members) members->Register(L);
    tolua_endmodule(L);
}

void RegisterModule(lua_State* L, const char* name, bool hasVariables, const MemberList* members)
{
    tolua_module(L, name, hasVariables ? 1 : 0);
    tolua_beginmodule(L, name);
    if (members) members->Register(L);
    tolua_endmodule(L);
}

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
