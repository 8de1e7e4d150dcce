#pragma once
// CommandNS::LuaVM: a command's script for one side, with its RunCommand and
// RunCommandFromPlayer functions (0 when the script has none).
#include <vector>

#include "commands/commanddefinition.h"
#include "net/sourcecmd.h"
#include "scripting/modscriptvm.h"

namespace CommandNS {

class LuaVM : public ModScriptVM {
public:
    // Loads the object's script for the side (throws as ModScriptVM does).
    LuaVM(bool isServer, Mod* mod, const Kelvane::Json& object);
    ~LuaVM() override;

    bool HasRunCommand() const { return m_runCommand != 0; }
    bool HasRunCommandFromPlayer() const { return m_runCommandFromPlayer != 0; }
    // RunCommand(source, arguments...): nothing when the script has no RunCommand. A script
    // error throws std::runtime_error naming the mod and script.
    void RunCommand(const SourceCmd& source, const std::vector<CommandParameter>& arguments);
    // RunCommandFromPlayer(player, arguments...), likewise.
    void RunCommandFromPlayer(PlayerNS::Entity& player, const std::vector<CommandParameter>& arguments);

private:
    // Pushes the arguments that carry a value; returns how many.
    [[gnu::always_inline]] inline int PushArguments(const std::vector<CommandParameter>& arguments);

    int m_runCommand = 0;
    int m_runCommandFromPlayer = 0;
    // What scripts of this machine see as the source: it outlives every reference they keep.
    SourceCmd m_source;
    // A registry reference to the Lua value of m_source, made at the first run.
    int m_sourceRef = 0;
};

} // namespace CommandNS
