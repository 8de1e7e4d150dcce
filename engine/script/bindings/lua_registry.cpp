// Registry: Lua values kept by name for each state, in the environment's reference registry.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/luavirtualmachine.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// add(name, value): a name that already holds a value keeps it. A missing value keeps nil.
void Add(lua_State* L, LuaRefRegistryWrapper& self, RequiredText name, LuaValue value)
{
    LuaVirtualMachine* vm = LuaVirtualMachine::GetVirtualMachine(MainState(L));
    if (value.index <= lua_gettop(L)) lua_pushvalue(L, value.index);
    else lua_pushnil(L);
    if (vm->GetState() != L) lua_xmove(L, vm->GetState(), 1);
    self.Add(vm, name);
}

// get(name): the value kept under the name, or nil.
Pushed Get(lua_State* L, LuaRefRegistryWrapper& self, RequiredText name)
{
    LuaVirtualMachine* vm = LuaVirtualMachine::GetVirtualMachine(MainState(L));
    self.Get(vm, name);
    if (vm->GetState() != L) lua_xmove(vm->GetState(), L, 1);
    return Pushed{1};
}

void Remove(lua_State* L, LuaRefRegistryWrapper& self, RequiredText name)
{
    self.Remove(LuaVirtualMachine::GetVirtualMachine(MainState(L)), name);
}

} // namespace

const MemberList* RegistryExtension()
{
    static const MemberList rows{
        WithErrorName(Method<&Add>("add", "Add"), "Registry.add"),
        WithErrorName(Method<&Remove>("remove", "Remove"), "Registry.remove"),
        WithErrorName(Method<&Get>("get", "Get"), "Registry.get"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
