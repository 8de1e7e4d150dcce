#pragma once
// The scripted-container classes of the runtime unit (BaseContainer, GuiContainer,
// SlotCommandQueue, DataWatcher) and the mods' open-hook members of Mod, exposed so that tests and fuzz
// targets can walk the same member tables the units register.
#include <vector>

#include "containers/basecontainer.h"
#include "containers/datawatcher.h"
#include "containers/guicontainer.h"
#include "containers/slotcommandqueue.h"
#include "luaapi/runtimeentities.h"

namespace Kelvane {
namespace LuaBind {
// The game's open containers and their queues: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::BaseContainer, "BaseContainer");
KV_LUA_REFERENCE_CLASS(::GuiContainer, "GuiContainer");
KV_LUA_REFERENCE_CLASS(::SlotCommandQueue, "SlotCommandQueue");
// Watchers belong to players and containers.
KV_LUA_REFERENCE_CLASS(::DataWatcher, "DataWatcher");
} // namespace LuaBind
} // namespace Kelvane

// The container classes, in registration order.
const std::vector<RuntimeTable>& ContainerTables();
// Registers them into the current (global) module.
void RegisterContainerClasses(lua_State* L);
// Mod:RegisterClientGuiLoaderCallback, RegisterServerGuiLoaderCallback and their removers.
const Kelvane::LuaBind::MemberList& ModGuiLoaderMembers();
