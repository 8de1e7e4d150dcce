#include "commands/commandluavm.h"

#include <lua.hpp>

#include "luaapi/referencebindings.h"
#include "net/sourcecmd.h"
#include "players/playerentity.h"
#include "scripting/scriptlistener.h"

namespace CommandNS {

namespace {
// Room for a run's function, source and arguments. The machine's stack always keeps LUA_MINSTACK
// slots free between calls, so only a command of more parameters than that asks for more.
inline void ReserveStack(lua_State* L, size_t arguments)
{
    if (arguments + 4 > LUA_MINSTACK) lua_checkstack(L, static_cast<int>(arguments) + 4);
}
} // namespace

LuaVM::LuaVM(bool isServer, Mod* mod, const Kelvane::Json& object) : ModScriptVM(isServer, mod, object)
{
    m_runCommand = GetLuaFunctionRef("RunCommand");
    m_runCommandFromPlayer = GetLuaFunctionRef("RunCommandFromPlayer");
}

LuaVM::~LuaVM()
{
    FreeLuaRefSlot(m_runCommand);
    FreeLuaRefSlot(m_runCommandFromPlayer);
}

int LuaVM::PushArguments(const std::vector<CommandParameter>& arguments)
{
    lua_State* L = GetState();
    int pushed = 0;
    for (const CommandParameter& a : arguments) {
        // Tests rather than a switch's table jump: one line's arguments change type one after the
        // other, which the tests' branches follow better. Whole numbers and names come most.
        const int32_t type = a.type;
        if (type == CP_INTEGER || type >= CP_BUFF) {
            lua_pushinteger(L, a.integerValue);
        } else if (static_cast<uint32_t>(type - CP_DOUBLE) <= static_cast<uint32_t>(CP_POSITION_CELL_Y - CP_DOUBLE)) {
            lua_pushnumber(L, a.floatingValue);
        } else if (type == CP_STRING) {
            lua_pushlstring(L, a.textValue.data(), a.textValue.size());
        } else if (type == CP_PLAYER) {
            if (a.player) PushScriptObject(L, a.player, "PlayerNS::Entity");
            else lua_pushnil(L);
        } else if (type == CP_NO_PARAMETER) {
            continue;
        } else {
            lua_pushinteger(L, a.integerValue);
        }
        ++pushed;
    }
    return pushed;
}

void LuaVM::RunCommand(const SourceCmd& source, const std::vector<CommandParameter>& arguments)
{
    if (m_runCommand == 0) return;
    lua_State* L = GetState();
    ReserveStack(L, arguments.size());
    m_source.session = source.session;
    m_source.writer = source.writer;
    SourceCmdRun run(m_source);
    // The reference is this machine's own, held from its load on: pushed without the slot check.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_runCommand);
    if (m_sourceRef == 0) {
        Kelvane::LuaBind::PushReference(L, &m_source, "SourceCmd");
        m_sourceRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_sourceRef);
    CallLuaFunction(1 + PushArguments(arguments), 0);
}

void LuaVM::RunCommandFromPlayer(PlayerNS::Entity& player, const std::vector<CommandParameter>& arguments)
{
    if (m_runCommandFromPlayer == 0) return;
    lua_State* L = GetState();
    ReserveStack(L, arguments.size());
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_runCommandFromPlayer);
    PushScriptObject(L, &player, "PlayerNS::Entity");
    CallLuaFunction(1 + PushArguments(arguments), 0);
}

} // namespace CommandNS
