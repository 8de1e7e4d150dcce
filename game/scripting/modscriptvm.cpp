/*
 * Runs one mod script in a Lua state of its own. The constructor reads the files, opens the state,
 * puts the required modules into package.preload and runs the main chunk, after which the globals
 * it defined can be fetched. A caller takes a function with GetLuaFunctionRef, pushes it with
 * PushFunction, pushes the arguments and then uses CallLuaFunction; FreeLuaRefSlot gives the
 * reference back. m_refSlots marks the references handed out here, which keeps the other methods
 * away from unrelated registry entries.
 */
#include "scripting/modscriptvm.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include <lua.hpp>

#include "scripting/gamebindings.h"
#include "scripting/gamevm.h"
#include "scripting/operatedmod.h"
#include "content/mod.h"
#include "script/bindings/lualazyclasses.h"
#include "script/luainterrupt.h"
#include "type/kvstring.h"

using Kelvane::IString;
using Kelvane::Json;

namespace {

std::string ErrorText(lua_State* L)
{
    // The error stays on the stack, so the caller has to copy the text before clearing it. A table
    // as error object gives null here, hence the fallback.
    const char* text = lua_tostring(L, -1);
    return text ? text : "(error object is not a string)";
}

} // namespace

ModScriptVM::ModScriptVM(bool isServer, Mod* mod, const Json& object, const std::string& folder)
    : m_mod(mod), m_isServer(isServer)
{
    if (mod == nullptr) throw std::runtime_error("Cannot load a Lua script without its mod");
    const std::string path = object.IsObject() && object.HasKey("path") ? object.Get("path").ToString() : std::string();
    const std::string scriptPath = folder + path;
    const Kelvane::CheckedPath script = Kelvane::CheckedPath::Check(scriptPath);
    // An empty path is tested separately, since scriptPath would then be the bare folder.
    if (path.empty() || !mod->Exists(script))
        throw std::runtime_error(IString("Cannot find lua script: %s\n", scriptPath.c_str()).Str());
    // All files are read before the state is opened, so a missing module throws while there is no
    // state to close.
    const std::string main = mod->ReadText(script);
    std::vector<std::pair<std::string, std::string>> requires;
    if (object.IsObject() && object.HasKey("requires") && object.Get("requires").IsArray()) {
        for (const Json& entry : object.Get("requires").Elements()) {
            // An entry pairs a module name with a path below folder; shorter or other entries are
            // skipped. With folder "scripts/", ["util", "lib/util.lua"] reads scripts/lib/util.lua
            // and serves require("util").
            if (!entry.IsArray() || entry.Size() < 2) continue;
            const std::string requiredPath = folder + entry[1].ToString();
            const Kelvane::CheckedPath required = Kelvane::CheckedPath::Check(requiredPath);
            if (!mod->Exists(required))
                throw std::runtime_error(IString("Cannot find lua script: %s\n", requiredPath.c_str()).Str());
            requires.emplace_back(entry[0].ToString(), mod->ReadText(required));
        }
    }
    m_modId = mod->modId;
    m_scriptPath = scriptPath;
    try {
        Open();
        lua_State* L = m_state;
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        for (const auto& r : requires) {
            // Only compiled here: package.preload runs the chunk at its first require, so a module
            // may require one listed after it.
            if (luaL_loadbuffer(L, r.second.data(), r.second.size(), r.first.c_str()) != 0) {
                const std::string error = ErrorText(L);
                lua_settop(L, 0);
                throw std::runtime_error(IString("Lua Parsing Error.\nError Number: %d\nError Description: %s\n", 1,
                                                 error.c_str())
                                             .Str());
            }
            lua_setfield(L, -2, r.first.c_str());
        }
        lua_settop(L, 0);
        OperatedModScope operated(m_isServer ? ScriptSide::SERVER : ScriptSide::CLIENT, mod);
        Kelvane::LuaInterrupt::RawCallScope call;
        // The chunk runs only if it compiled. Either failure leaves its message on top of the
        // stack, where ErrorText reads it.
        if (luaL_loadbuffer(L, main.data(), main.size(), scriptPath.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const std::string error = ErrorText(L);
            lua_settop(L, 0);
            throw std::runtime_error(
                IString("Lua Parsing Error.\nError Number: %d\nError Description: %s\n", 1, error.c_str()).Str());
        }
        lua_settop(L, 0);
    } catch (const std::exception& e) {
        // The destructor does not run for a constructor that throws, so the state is closed here;
        // it is null when luaL_newstate failed.
        if (m_state) lua_close(m_state);
        m_state = nullptr;
        throw std::runtime_error(IString("Lua Virtual Machine Init Error.\nMod ID: %s\nLua Path: %s\nError Description: %s",
                                         m_modId.c_str(), m_scriptPath.c_str(), e.what())
                                     .Str());
    }
}

ModScriptVM::~ModScriptVM()
{
    if (m_state) {
        lua_gc(m_state, LUA_GCCOLLECT, 0);
        lua_close(m_state);
        m_state = nullptr;
    }
}

void ModScriptVM::Open()
{
    m_state = luaL_newstate();
    if (m_state == nullptr) throw std::runtime_error("Cannot create a Lua state");
    luaL_openlibs(m_state);
    // Classes are built on first use, as in the game machines: a mod has a machine per command and
    // side, and building every class in each held most of their memory and start.
    Kelvane::LuaBind::EnableLazyClasses(m_state);
    // Stopped as the game machines' scripts are: at the program's stop, or past the thread's budget.
    Kelvane::LuaInterrupt::Install(m_state);
    Kelvane::LuaInterrupt::KeepInterruptible(m_state);
    // The game machines' units: the data unit's constants and the side's service unit with them.
    using Service = GameBindingUnits::Service;
    GameVM::GetInstance().BindingUnits().Open(m_state, m_isServer ? Service::SERVER : Service::CLIENT);
    // The units gave the globals tolua's module metatable; names still pending build on first use.
    Kelvane::LuaBind::HookGlobalBuilders(m_state);
}

int ModScriptVM::GetLuaFunctionRef(const char* name)
{
    if (m_state == nullptr) {
        std::printf("The lua virtual machine does not start when registering lua function %s.", name);
        return 0;
    }
    lua_getglobal(m_state, name);
    if (!lua_isfunction(m_state, -1)) {
        lua_pop(m_state, 1);
        return 0;
    }
    // luaL_ref pops the function, so the stack ends as it began, as on the path for a missing
    // function.
    const int ref = luaL_ref(m_state, LUA_REGISTRYINDEX);
    if (ref <= 0) return 0;
    // The reference itself is the index: with 5 slots, reference 7 grows the table to 8 and the
    // added slots start as false.
    if (static_cast<size_t>(ref) >= m_refSlots.size()) m_refSlots.resize(static_cast<size_t>(ref) + 1, false);
    m_refSlots[static_cast<size_t>(ref)] = true;
    return ref;
}

void ModScriptVM::PushFunction(int ref)
{
    // An unmarked reference pushes nil, which keeps the stack layout for the arguments that
    // follow; the call then fails as a Lua error.
    if (ref > 0 && static_cast<size_t>(ref) < m_refSlots.size() && m_refSlots[static_cast<size_t>(ref)])
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, ref);
    else lua_pushnil(m_state);
}

// The function and its arguments must already be pushed. lua_pcall replaces them with the results,
// or with one error value that is popped before throwing.
void ModScriptVM::CallLuaFunction(int argCount, int resultCount)
{
    int failed = 0;
    {
        OperatedModScope operated(m_isServer ? ScriptSide::SERVER : ScriptSide::CLIENT, m_mod);
        Kelvane::LuaInterrupt::RawCallScope call;
        failed = lua_pcall(m_state, argCount, resultCount, 0);
    }
    if (failed == 0) return;
    const std::string error = ErrorText(m_state);
    lua_pop(m_state, 1);
    throw std::runtime_error(IString("Lua Runtime Error.\nMod ID: %s\nLua Path: %s\nError Description: %s\n",
                                     m_modId.c_str(), m_scriptPath.c_str(), error.c_str())
                                 .Str());
}

void ModScriptVM::FreeLuaRefSlot(int ref)
{
    // A reference already given back is ignored, because a second luaL_unref could release a
    // number that luaL_ref has since handed out again.
    if (ref <= 0 || static_cast<size_t>(ref) >= m_refSlots.size() || !m_refSlots[static_cast<size_t>(ref)]) return;
    m_refSlots[static_cast<size_t>(ref)] = false;
    luaL_unref(m_state, LUA_REGISTRYINDEX, ref);
}
