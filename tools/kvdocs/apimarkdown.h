#pragma once
// The Lua API reference (docs/lua-api.md) from the walks of the game's machines: one section a
// table, sorted by path, each member with its kind, its types or value and the machines that have
// it. Equal walks give equal text.
#include <string>
#include <utility>
#include <vector>

#include "apiwalk.h"

namespace ApiDoc {

// A machine's name ("client") and its walk, in the order the reference names the machines.
using MachineWalk = std::pair<std::string, Tables>;

std::string LuaApiMarkdown(const std::vector<MachineWalk>& machines);

} // namespace ApiDoc
