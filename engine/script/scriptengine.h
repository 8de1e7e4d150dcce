#pragma once
// ScriptEngine: runs a program whose logic is one Lua entrance script with global functions
// `init` and `start`.
#include <memory>

#include "type/kvstring.h"

namespace Kelvane {

class LuaVirtualMachine;

class ScriptEngine {
public:
    ScriptEngine();
    ScriptEngine(ScriptEngine&& other) noexcept;
    ScriptEngine& operator=(ScriptEngine&& other) noexcept;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    ~ScriptEngine();

    // Creates and starts a new VM with the root "Entrance" bound to the script's folder, runs the
    // script and takes references to its `init` and `start`. A failure propagates; the engine
    // keeps the VM it made.
    void LoadEntrance(const IString& path);
    void RunInit();
    void RunStart();
    LuaVirtualMachine* GetRootVirtualMachine() { return m_pRootVM.get(); }

private:
    void FreeRefs();

    std::unique_ptr<LuaVirtualMachine> m_pRootVM;
    int m_initRef = 0;
    int m_startRef = 0;
};

} // namespace Kelvane
