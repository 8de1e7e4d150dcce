#pragma once
// The Lua side of the player scripts. A mod's global player scripts (its "player" object folder,
// "GlobalPlayer.json") become one GlobalScript per side; each player gets an instance of every
// script of its side (the module's new(), unless its CheckCreateInstance declines the player),
// and the side's PlayerNS::LuaVM runs the hooks of a player's scripts in list order. A script
// defines a hook as a function of its module: function M.Update(data) ... end (or M:Update()),
// data being the player's instance, whose field `player` the bind sets to the player.
//
// Main thread; the server side's hooks run with the thread switched to the server side.
#include <cstdint>
#include <memory>

struct lua_State;

#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "scripting/scriptlistener.h"

namespace PlayerNS {

// A player script's listener: its module and a hook pointer per hook of its side's machine
// ("<module>/<hook>", null when the script does not define it), bound when the machine starts.
class BaseLuaVM : public VMListener {
public:
    // Without a script (the side's dispatcher).
    explicit BaseLuaVM(int side);
    // The script name + ".lua" in a folder of the mod; registers the module with the event
    // names. Throws std::runtime_error "Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s
    // \nError Description: %s" when that fails.
    BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    Kelvane::LuaCallback* HookOf(Hook hook) const { return m_hooks[static_cast<int>(hook)]; }

private:
    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};
};

using GlobalScript = RawGLuaVM<BaseLuaVM, Entity>;
using GlobalScripts = GlobalScriptList<GlobalScript>;

// The process's list of global player scripts (mod name table kind 47).
GlobalScripts& GetGlobalScripts();

// The side's dispatcher of the registered scripts' hooks (ScriptHooks of players/playerscripts.h).
class LuaVM : public BaseLuaVM, public ScriptHooks {
public:
    explicit LuaVM(int side);

    void AttachScripts(Entity& player) override;
    void RunHooks(Entity& player, std::initializer_list<Hook> hooks) override;
    void RunHook(Entity& player, Hook hook, int32_t a, int32_t b) override;
    void RunHooksWithNpc(Entity& player, std::initializer_list<Hook> plain, Hook npcHook, NpcNS::Entity& npc) override;
    void RunHooksWithObject(Entity& player, std::initializer_list<Hook> plain, Hook hook, void* object,
                            const char* typeName) override;
    bool CanRender(Entity& player) override;
    Kelvane::Json RunSave(Entity& player) override;
    void RunLoad(Entity& player, const Kelvane::Json& json) override;
    Kelvane::Json RunSaveCSC(Entity& player) override;
    void RunLoadCSC(Entity& player, const Kelvane::Json& json) override;
    bool Defines(Hook hook) const override;
    void ForgetReferences(const Entity& player) override;

    // Points every script data table of the player at the player (the ensure-data hook).
    void BindEntity(Entity& player);

private:
    // "Load" or "LoadCSC" (call) of the scripts whose module json["__global"] names; what words
    // the report of a value Lua cannot take.
    void RunLoadHook(Entity& player, const Kelvane::Json& json, Hook call, const char* what);
};

// Pushes the player's instance of the global script at index (its place in GetGlobalScripts(),
// as the mods' registries number it): the first of the player's entries for that script whose
// instance lives in L's machine as it runs now; nil when there is none.
void PushGlobalInstance(lua_State* L, const Entity& player, int32_t index);

// The side's dispatcher (side 1 server, 0 client), made on first use and installed as the side's
// hook runners of the players.
LuaVM& CreateLuaVM(int side);
// Both sides' dispatchers made and installed.
void InstallLuaVMs();

} // namespace PlayerNS
