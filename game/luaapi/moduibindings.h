#pragma once
// The mod window classes of the runtime unit -- GuiHookData (the window's hooks, made by scripts),
// Container (the window), Control and Cell (its cells) -- and GuiUtils.OpenGui of the service
// units, exposed so that tests walk the same member tables the units register.
//
// Containers and cells reach scripts only as references into windows the game owns; a window
// empties them when it closes (modui/modui.h), so a script that kept one gets the invalid-self
// error. `Container` is this class in a mod window's machine; the game machines' helper chunk,
// run after the units, makes its own global `Container` there.
#include <vector>

#include "luaapi/runtimeentities.h"
#include "modui/guihookdata.h"
#include "modui/modui.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::GuiHookData, "GuiHookData");
KV_LUA_REFERENCE_CLASS(::ModUI, "ModUI");
KV_LUA_REFERENCE_CLASS(::ModControl, "ModControl");
KV_LUA_REFERENCE_CLASS(::ModCell, "ModCell");
} // namespace LuaBind
} // namespace Kelvane

// The classes, in registration order.
const std::vector<RuntimeTable>& ModUITables();
// Registers them into the current (global) module.
void RegisterModUIClasses(lua_State* L);
// GuiUtils.OpenGui: the server's, which asks the player's container to open the window at its
// next tick, and the client's, which checks its arguments and does nothing.
const Kelvane::LuaBind::MemberList& ServerGuiUtilsMembers();
const Kelvane::LuaBind::MemberList& ClientGuiUtilsMembers();
