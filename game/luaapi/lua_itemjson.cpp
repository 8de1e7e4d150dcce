// The JSON forms of stacks and inventories as Lua tables, a stack's own script object and a slot's
// tag. A table that is not a stack's or an inventory's form is a Lua error naming what is wrong;
// nothing is half read into the inventory a script names (the form is read into a new one first).
#include "luaapi/itemjsonrows.h"

#include <memory>
#include <stdexcept>

#include <lua.hpp>

#include "items/inventory.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "luaapi/gameluaclasses.h"
#include "script/bindings/luavalues.h"
#include "script/luajson.h"
#include "scripting/itemscripts.h"

using namespace Kelvane::LuaBind;

namespace {

// The JSON of the value at the position (the argument the form was given as).
Kelvane::Json JsonArgument(lua_State* L, const LuaValue& value)
{
    if (lua_type(L, value.index) == LUA_TNONE) throw std::runtime_error("Deserialization: no value to read.");
    lua_pushvalue(L, value.index);
    return Kelvane::PopJson(L);
}

Pushed StackToTable(lua_State* L, const ItemStackPtr& stack)
{
    Kelvane::PushJson(L, stack.Get().ToJson());
    return Pushed{1};
}

ItemStackPtr StackFromTable(lua_State* L, LuaValue value)
{
    std::shared_ptr<ItemStack> stack = ItemStack::CreateFromJson(JsonArgument(L, value));
    if (!stack) throw std::runtime_error("ItemStack.Deserialization: the value names no item.");
    return ItemStackPtr(std::move(stack));
}

// The stack's instance of its item's own script, when it has one living in this machine.
Pushed ModItemOf(lua_State* L, const ItemStackPtr& handle)
{
    ItemStack& stack = handle.Get();
    const ToolNS::StackScripts* scripts = ToolNS::ScriptsOf(stack);
    const ToolNS::HookVMRef* own = scripts ? scripts->own.get() : nullptr;
    if (own && own->ref > 0 && own->IsLive() && own->machine && own->machine->GetState() == MainState(L))
        lua_rawgeti(L, LUA_REGISTRYINDEX, own->ref);
    else
        lua_pushnil(L);
    return Pushed{1};
}

int32_t TagOf(const SlotPtr& slot) { return slot.Get().tag; }
void SetTag(const SlotPtr& slot, int32_t tag) { slot.Get().tag = tag; }

Pushed InventoryToTable(lua_State* L, const InventoryPtr& inventory)
{
    Kelvane::PushJson(L, inventory.Get().ToJson());
    return Pushed{1};
}

InventoryPtr InventoryFromTable(lua_State* L, LuaValue value)
{
    return InventoryPtr(Inventory::CreateFromJson(JsonArgument(L, value)));
}

// The form is checked whole (slot count, indexes) before the inventory changes.
void ReadIntoInventory(lua_State* L, const InventoryPtr& inventory, LuaValue value)
{
    Inventory& target = inventory.Get();
    const std::vector<Kelvane::Json> values = Inventory::ReadJson(JsonArgument(L, value));
    target.DeserializeSlots(values);
}

} // namespace

namespace ItemJsonRows {

Member StackSerialization() { return Method<&StackToTable>("Serialization", "Serialization"); }
Member StackDeserialization() { return Static<&StackFromTable>("Deserialization"); }
Member StackModItem() { return Pure(Method<&ModItemOf>("GetModItem", "GetModItem")); }
Member SlotTag() { return Pure(Property<&TagOf, &SetTag>("tag", "tag")); }
Member InventorySerialization() { return Method<&InventoryToTable>("Serialization", "Serialization"); }
Member InventoryDeserializationNew() { return Static<&InventoryFromTable>("Deserialization"); }
Member InventoryDeserializationInto() { return Method<&ReadIntoInventory>("Deserialization", "Deserialization"); }

} // namespace ItemJsonRows
