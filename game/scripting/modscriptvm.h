#pragma once
// ModScriptVM: one script of a mod (chat commands, mod windows, effect classes) loaded into a Lua
// state of its own with the standard libraries and the game's user-data, data and service units
// (so its constants, netMode among them, are there as in the game machines). Functions of the
// script are found by name and called with the mod operated on the machine's side; the mod that
// was operated before is put back after each call, so calls nest.
//
// Loaded on the game-data loading thread, then used by one thread at a time.
#include <string>
#include <vector>

#include "utils/kvjson.h"

struct lua_State;
class Mod;

class ModScriptVM {
public:
    // Loads the object's script ("path", below "scripts\", or below the folder given: an object
    // folder's own scripts; "requires": [[module, path], ...]). Throws std::runtime_error naming
    // the mod and the script on any failure.
    ModScriptVM(bool isServer, Mod* mod, const Kelvane::Json& object, const std::string& folder = "scripts\\");
    virtual ~ModScriptVM();
    ModScriptVM(const ModScriptVM&) = delete;
    ModScriptVM& operator=(const ModScriptVM&) = delete;

    // A registry reference to the global function of that name, or 0 when there is none.
    int GetLuaFunctionRef(const char* name);
    // Pushes the function of a reference from GetLuaFunctionRef (nil for another number).
    void PushFunction(int ref);
    // Calls the function pushed below argCount arguments; the results stay on the stack. A Lua
    // error is popped and thrown as "Lua Runtime Error." with the mod id and script path.
    void CallLuaFunction(int argCount, int resultCount);
    // Frees a reference taken by GetLuaFunctionRef; anything else (0, freed, unknown) is ignored.
    void FreeLuaRefSlot(int ref);

    lua_State* GetState() const { return m_state; }
    Mod* GetMod() const { return m_mod; }
    const std::string& GetScriptPath() const { return m_scriptPath; }

private:
    void Open();

    Mod* m_mod;
    std::string m_modId;
    std::string m_scriptPath;
    lua_State* m_state = nullptr;
    // Indexed by reference: whether this machine handed it out and has not freed it.
    std::vector<bool> m_refSlots;
    bool m_isServer;
};
