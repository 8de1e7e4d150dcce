#pragma once
// The commands section of the player's guide (docs/commands.md), from the command definitions the
// game's command loader read: each command's syntax with its parameters' types and ranges, who may
// use it and what it does. Equal definitions give equal text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CommandDefinition;

namespace CommandDoc {

// The names the guide uses, as the running game has them.
struct Names {
    std::function<std::string(int32_t type)> parameterType; // what "/help" calls a type ("player")
    std::function<std::string(int32_t level)> opLevel;      // "admin"
    std::function<std::string(int32_t mode)> gameMode;      // "survival"
};

// One command: its definition (null for "help", which the client answers itself) and the text
// that says what it does.
struct Entry {
    std::string name;
    const CommandDefinition* definition = nullptr;
    std::string description;
};

std::string CommandsMarkdown(const std::vector<Entry>& entries, const Names& names);

// Every command of the loaded game data, "help" included, sorted by name, each described by its
// mod's English "help:<name>" text; and the names of the loaded game. English must be selected.
std::vector<Entry> LoadedCommands();
Names LoadedNames();

} // namespace CommandDoc
