// Every member of the ItemStack, Slot and Inventory classes and the player's inventory
// properties, container members, save string and held-item event, called with arguments made from the input: numbers of any bit pattern (infinities,
// NaNs, values beyond 32 bits), texts, nil, booleans, tables, stacks of a tool and of a stackable
// item, empty handles of each class, slots with Lua listeners that answer, refuse or raise, the
// player and its inventories. Between calls the input may drop samples and run the collector, or
// drop the game's own share of an inventory. Whatever is given, a call returns or raises a Lua
// error; nothing crashes, the stack stays balanced, no inventory grows past its bound and no
// durability leaves its item's range.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "content/mod.h"
#include "entities/scriptrefs.h"
#include "gamefuzz.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "luaapi/itembindings.h"
#include "platform/kvmessagebox.h"
#include "script/luavirtualmachine.h"
#include "luaapi/bindingunits.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const RuntimeTable& t : ItemTables()) KvFuzz::AddMemberTargets(out, t.members());
        // The player's inventories, read as handles, and its item and container members.
        for (const RuntimeTable& t : RuntimeEntityTables())
            if (std::strcmp(t.path, "PlayerNS.Entity") == 0)
                KvFuzz::AddNamedMemberTargets(out, t.members(),
                                              {"mouseInventory", "backpackInventory", "equipmentInventory", "enderInventory",
                                               "trashInventory", "OpenGui", "CloseGui", "IsGuiOpened", "GetSaveString",
                                               "RunHeldItemEvent"});
        return out;
    }();
    return targets;
}

struct Natives {
    Item tool, block;
    Mod mod;
    PlayerNS::Entity player;
    std::shared_ptr<Inventory> shared; // the game's share of one sample inventory
};

const char* kPrelude = R"(
function makeSamples(p, tool, block, shared, mod)
  local inv = Inventory(4)
  local listened = inv:GetSlot(1)
  listened:AddCanPushListener(function(s, st) return st:Valid() and st.stackSize < 20 end)
  listened:AddOnPushListener(function(s, st) if st:Valid() then st:AddDurable(-1) end end)
  listened:AddCanPickListener(function() error('refused') end)
  local enchanted = ItemStack(tool)
  enchanted:AddEnchantment(1, 3)
  enchanted:AddEnchantment(2, 1)
  samples = {ItemStack(tool), ItemStack(block, 12), enchanted, ItemStack(), Inventory(), inv, listened,
    inv:GetSlot(0), shared, shared:GetSlot(2), p, p.backpackInventory, p.mouseInventory:GetSlot(0),
    p.backpackInventory:GetSlot(49), tool, block, ListenerID(), {}, function() return true end, 'x',
    Enchantment(1, 2), Color(1, 2, 3, 4), 7, mod}
end
)";
constexpr int kSamples = 24;

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        GameFuzz::QuietScratchFolder("itembind");
        SetMessageBoxMode(MessageBoxMode::LogOnly);
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        machine->RunCode(kPrelude);
        lua_settop(L, 0);
        return machine;
    }();
    return *vm;
}

Natives& MakeNatives()
{
    static Natives n;
    n.tool.idName = "tool";
    n.tool.id = 1;
    n.tool.maxStackSize = 1;
    n.tool.maxDurable = 50;
    n.block.idName = "block";
    n.block.id = 2;
    n.block.maxStackSize = 64;
    n.block.groupID = 3;
    n.mod.modId = "fuzz";
    return n;
}

void PushSamples(lua_State* L, Natives& n)
{
    n.shared = Inventory::Create(3);
    n.player.Reset();
    n.player.Empty();
    n.player.ResetContainers();
    n.player.heldSlot = 0;
    lua_getglobal(L, "makeSamples");
    tolua_pushusertype(L, &n.player, "PlayerNS::Entity");
    tolua_pushusertype(L, &n.tool, "Item");
    tolua_pushusertype(L, &n.block, "Item");
    PushValue(L, InventoryPtr(n.shared));
    tolua_pushusertype(L, &n.mod, "Mod");
    lua_call(L, 5, 0);
}

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
    lua_remove(L, -2);
}

// Walked after every call over a hundred slots: uninstrumented, and over the list itself rather than
// through the checked accessor (every index is in range), it no longer takes a sixth of the run.
KV_FUZZ_UNINSTRUMENTED bool Sound(const Inventory& inventory)
{
    const int count = inventory.Count();
    if (count > Inventory::MAX_SLOTS) return false;
    const std::shared_ptr<Slot>* slots = inventory.Data();
    for (int i = 0; i < count; ++i) {
        const ItemStack* s = slots[i]->GetStackRaw();
        if (s == nullptr) continue;
        const double d = s->GetDurable();
        if (!(d >= 0 && d <= std::max(0, s->GetItem().maxDurable))) return false;
    }
    return true;
}

KV_FUZZ_UNINSTRUMENTED bool PlayerSound(const PlayerNS::Entity& p)
{
    return Sound(*p.mouseInventory) && Sound(*p.backpackInventory) && Sound(*p.equipmentInventory) &&
           Sound(*p.enderInventory) && Sound(*p.trashInventory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    LuaVirtualMachine& vm = VM();
    lua_State* L = vm.GetState();
    const std::vector<Target>& targets = Targets();
    Natives& natives = MakeNatives();
    PushSamples(L, natives);
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        if (step % 16 == 0) {
            // The game lets go of the shared inventory; the script's handles keep it.
            natives.shared.reset();
            continue;
        }
        if (step % 16 == 1) {
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 16) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        }
        KvFuzz::CallMemberTarget(L, targets, in, PushArgument);
        if (lua_gettop(L) != 0 || !PlayerSound(natives.player) || (natives.shared && !Sound(*natives.shared)))
            __builtin_trap();
    }
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ForgetReference(L, &natives.player, "PlayerNS::Entity");
    ForgetReference(L, &natives.tool, "Item");
    ForgetReference(L, &natives.block, "Item");
    ForgetReference(L, &natives.mod, "Mod");
    return 0;
}
