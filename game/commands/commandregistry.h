#pragma once
// CommandRegistry: the chat commands mods declare in "data\commands.json" (an array of objects
// mapping command names to definitions) and in their "commands" object folder. The register phase
// gives names their ids in the root registry of commands (where "help" comes first) and their
// place in the completion trie; the initialize phase reads each definition and loads its scripts.
//
// Filled on the loading thread before the game data are marked loaded; only read afterwards.
#include <cstdint>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commanddefinition.h"
#include "content/contentstore.h"

namespace Kelvane {
class Json;
}
class Mod;

class CommandRegistry : public ContentStore {
public:
    CommandRegistry();
    ~CommandRegistry() override;
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    // Register phase of one mod. Errors "data\commands.json Register Error:\n..." or
    // "<path> Register Error:\n...".
    void RegisterNames(Mod& mod);
    // Initialize phase of one mod; any failure reads "data\commands.json Initialize Error:\n...".
    void Initialize(Mod& mod);
    // One definition. Without scripts (loadScripts false) the "script" member is only checked to
    // be an object: tools and tests that run no machine.
    void ReadCommand(Mod& mod, const std::string& name, const Kelvane::Json& value);

    // The definition of the name (exact bytes), or null.
    const CommandDefinition* Find(std::string_view name) const;
    size_t Count() const { return m_commands.size(); }
    // Whether ReadCommand loads the scripts it names (true in the game).
    void SetLoadScripts(bool load) { m_loadScripts = load; }

private:
    // Keyed by views of the definitions' own names, so that a line's name is looked up where it
    // stands in the line.
    std::unordered_map<std::string_view, std::unique_ptr<CommandDefinition>> m_commands;
    bool m_loadScripts = true;
};

// The registry while the game's content stores exist, else null.
extern CommandRegistry* g_commandRegistry;

// Registers "help" once in the root registry of commands and its trie.
void RegisterHelpCommandName();
// Registers a command name in the root registry and the trie; a name registered before stays
// with its first mod (the initialize phase reports the conflict).
void RegisterCommandName(const std::string& name);
