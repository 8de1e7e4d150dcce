// ItemStack, Slot and Inventory: the scripts' handles on item stacks, the places that hold them
// and lists of such places. Each Lua object is a pooled handle sharing its game record, so a script
// may keep a stack, slot or inventory after the game has dropped it.
//
// Every member but Valid needs the handle to hold its record: on an empty handle it raises a Lua
// error. What a script may read out of a stack is a copy (an enchantment), never a reference into
// a list the stack may change.
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "items/durablerandom.h"
#include "luaapi/extrabindings.h"
#include "luaapi/itembindings.h"
#include "luaapi/itemjsonrows.h"
#include "luaapi/npcbindings.h"
#include "render/itemslotrenderer.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luavalues.h"
#include "script/bindings/lualisteners.h"
#include "scripting/itemscripts.h"
#include "utils/kvlog.h"

using namespace Kelvane::LuaBind;

namespace Kelvane {
// Listener callbacks receive their slot and stack as pooled handles Lua collects.
template <>
struct LuaArgPusher<SlotPtr> {
    static void Push(lua_State* state, const SlotPtr& value) { PushValue(state, SlotPtr(value)); }
};
template <>
struct LuaArgPusher<ItemStackPtr> {
    static void Push(lua_State* state, const ItemStackPtr& value) { PushValue(state, ItemStackPtr(value)); }
};
} // namespace Kelvane

namespace {

using Enchantments = Kelvane::ArrayList<EnchantmentNS::Entity>;

// A script's listener on a slot: called with the slot and the stack, a can-set reads the one
// result as a boolean (nothing and nil answer false). Slots outlive the machine that added the
// listener (a restarted machine, mods reloaded): the listener of a machine that has stopped is
// passed over and allows.
class LuaSlotListener : public SlotScriptListener {
public:
    LuaSlotListener(std::shared_ptr<Kelvane::LuaCallback> callback, bool answers)
        : m_callback(std::move(callback)), m_startID(m_callback->GetVM()->GetStartID()), m_answers(answers)
    {
    }
    // A listener that pushes into a slot runs that slot's listeners again: past this depth the
    // nested run refuses (and is logged) before the thread's stack runs out.
    static constexpr int MAX_DEPTH = 64;

    bool Call(Slot& slot, const std::shared_ptr<ItemStack>& stack) override
    {
        if (!Kelvane::LuaVirtualMachine::IsStartedWith(m_callback->GetVM(), m_startID)) return true;
        static thread_local int depth = 0;
        if (depth >= MAX_DEPTH) {
            Kelvane::Log::Error("Slot listeners nested more than %d deep: the innermost run refuses.", MAX_DEPTH);
            return false;
        }
        struct Nesting {
            int& depth;
            explicit Nesting(int& d) : depth(d) { ++depth; }
            ~Nesting() { --depth; }
        } nesting(depth);
        lua_State* L = m_callback->GetLuaState();
        m_callback->CallbackBegin();
        m_callback->Push(SlotPtr(slot.shared_from_this()));
        m_callback->Push(ItemStackPtr(stack));
        m_callback->CallbackEnd(2, m_answers ? 1 : 0);
        if (!m_answers) return true;
        const bool answer = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return answer;
    }

private:
    std::shared_ptr<Kelvane::LuaCallback> m_callback;
    uint64_t m_startID;
    bool m_answers;
};

void RequireNumber(double value, const char* name)
{
    if (std::isnan(value)) throw std::invalid_argument(std::string(name) + " must be a number");
}

// ---- ItemStack ------------------------------------------------------------------------------------

ItemStackPtr NewEmptyStack() { return ItemStackPtr(); }
// A count of 0 or less becomes 1; there is no upper limit.
ItemStackPtr NewStack(const Item& item, Opt<int32_t, 1> count) { return ItemStackPtr(ItemStack::Create(&item, count)); }

int32_t StackSize(const ItemStackPtr& s) { return s.Get().GetStackSize(); }
double Durable(const ItemStackPtr& s) { return s.Get().GetDurable(); }
int32_t EnchantmentCount(const ItemStackPtr& s) { return s.Get().GetEnchantments().Count(); }

bool Valid(const ItemStackPtr& s) { return !s.IsEmpty(); }

// The first enchantment of an id, or null.
const EnchantmentNS::Entity* FindEnchantment(const ItemStack& stack, int32_t id)
{
    for (const EnchantmentNS::Entity& e : stack.GetEnchantments())
        if (e.id == id) return &e;
    return nullptr;
}

// Levels are stored in a byte: a higher one is held at 255 rather than wrapping to a small level.
bool AddEnchantment(const ItemStackPtr& s, int32_t id, int32_t level)
{
    ItemStack& stack = s.Get();
    if (id < 1 || level < 1) return false;
    const uint8_t stored = static_cast<uint8_t>(std::min(level, 255));
    Enchantments list = stack.GetEnchantments();
    for (EnchantmentNS::Entity& e : list) {
        if (e.id != id) continue;
        if (e.level < stored) {
            e.level = stored;
            stack.SetEnchantments(list);
        }
        return true;
    }
    list.Add(EnchantmentNS::Entity{id, stored});
    stack.SetEnchantments(list);
    return true;
}

// A count above 0 sets the copy's count, held to the item's maximum; 0 or less keeps the source's.
ItemStackPtr Clone(const ItemStackPtr& s, Opt<int32_t, -1> count)
{
    std::shared_ptr<ItemStack> copy = s.Get().Clone();
    if (count > 0) copy->SetStackSizeRaw(std::min<int32_t>(count, copy->MaxStackSize()));
    return ItemStackPtr(std::move(copy));
}

void SetStackSize(const ItemStackPtr& s, int32_t n) { s.Get().SetStackSize(n); }

void AddDurable(const ItemStackPtr& s, double delta)
{
    RequireNumber(delta, "the durability change");
    ItemStack& stack = s.Get();
    stack.SetDurable(ClampDurable(stack, stack.GetDurable() + delta));
}

void SetDurable(const ItemStackPtr& s, double value)
{
    RequireNumber(value, "the durability");
    ItemStack& stack = s.Get();
    stack.SetDurable(ClampDurable(stack, value));
}

// The wear rule native item use shares (items/durablerandom.h).
bool LoseDurableOf(const ItemStackPtr& s, double amount)
{
    RequireNumber(amount, "the durability loss");
    return LoseDurable(s.Get(), amount);
}

int32_t GetEnchantmentLevel(const ItemStackPtr& s, int32_t id) { return s.Get().EnchantmentLevel(id); }
bool HasAnyEnchantment(const ItemStackPtr& s) { return s.Get().GetEnchantments().Count() > 0; }
bool HasEnchantment(const ItemStackPtr& s, int32_t id)
{
    const EnchantmentNS::Entity* e = FindEnchantment(s.Get(), id);
    return e != nullptr && e->level != 0;
}

void CheckEnchantmentIndex(const ItemStack& stack, int32_t index)
{
    if (index < 0 || index >= stack.GetEnchantments().Count()) throw std::out_of_range("invalid vector<T> subscript");
}
// A copy: the stack's list may change while the script holds the result.
EnchantmentNS::Entity GetEnchantmentByIndex(const ItemStackPtr& s, int32_t index)
{
    const ItemStack& stack = s.Get();
    CheckEnchantmentIndex(stack, index);
    return stack.GetEnchantments()[index];
}
void RemoveEnchantmentByIndex(const ItemStackPtr& s, int32_t index)
{
    ItemStack& stack = s.Get();
    CheckEnchantmentIndex(stack, index);
    Enchantments list = stack.GetEnchantments();
    list.RemoveAt(index);
    stack.SetEnchantments(list);
}
void RemoveEnchantment(const ItemStackPtr& s, int32_t id)
{
    ItemStack& stack = s.Get();
    Enchantments list = stack.GetEnchantments();
    for (int i = 0; i < list.Count(); ++i) {
        if (list[i].id != id) continue;
        list.RemoveAt(i);
        stack.SetEnchantments(list);
        return;
    }
}
void ClearEnchantments(const ItemStackPtr& s)
{
    ItemStack& stack = s.Get();
    if (stack.GetEnchantments().Count() > 0) stack.SetEnchantments(Enchantments());
}

bool IsItemEqual(const ItemStackPtr& s, const ItemStackPtr& other)
{
    return s.Get().GetItemPtr() == other.Get().GetItemPtr();
}
bool IsItemStackEqual(const ItemStackPtr& s, const ItemStackPtr& other, Opt<bool, 0> ignoreCount)
{
    return s.Get().IsItemStackEqual(other.Get(), ignoreCount);
}
int32_t GetMergeCount(const ItemStackPtr& s, const ItemStackPtr& other) { return s.GetMergeCount(other); }
ItemStackPtr SplitStack(const ItemStackPtr& s, int32_t n) { return ItemStackPtr(s.Get().SplitStack(n)); }
const Item& GetItem(const ItemStackPtr& s) { return s.Get().GetItem(); }
double GetDurable(const ItemStackPtr& s) { return s.Get().GetDurable(); }

// The item's script of the calling side runs the hook; an item without one does nothing (and
// answers as if allowed).
template <void (ToolNS::BaseLuaVM::*Run)(ItemStack&, PlayerNS::Entity&)>
void RunPlayerEvent(const ItemStackPtr& s, PlayerNS::Entity& player)
{
    ItemStack& stack = s.Get();
    if (std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack.GetItem())) (script.get()->*Run)(stack, player);
}
template <void (ToolNS::BaseLuaVM::*Run)(ItemStack&, NpcNS::Entity&)>
void RunNpcEvent(const ItemStackPtr& s, NpcNS::Entity& npc)
{
    ItemStack& stack = s.Get();
    if (std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack.GetItem())) (script.get()->*Run)(stack, npc);
}
bool RunOnDurableEmptyEvent(const ItemStackPtr& s, PlayerNS::Entity& player)
{
    ItemStack& stack = s.Get();
    std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack.GetItem());
    return script != nullptr && script->RunOnDurableEmptyEvent(stack, player);
}
// ---- drawing (the client's sprite batch; nothing without one) ----------------------------------------

Kelvane::Vector2T<float> FlooredPosition(const Kelvane::Vector2T<double>& position)
{
    const double x = std::floor(position.x), y = std::floor(position.y);
    if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("the position must be finite");
    return Kelvane::Vector2T<float>(static_cast<float>(x), static_cast<float>(y));
}

// The item's own script draws its icon when it has the hook; else the icon is drawn.
void Render(const ItemStackPtr& s, const Kelvane::Vector2T<double>& position, const Kelvane::Color& colour,
            const Kelvane::SpriteExData& extras)
{
    ItemStack& stack = s.Get();
    const Kelvane::Vector2T<float> at = FlooredPosition(position);
    std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack.GetItem());
    if (script && script->HookOf(ToolNS::Hook::DrawIcon)) {
        script->RunDrawIconEvent(stack, at.x, at.y, colour, extras);
        return;
    }
    RenderItemIcon(stack.ItemId(), at.x, at.y, colour.ToPacked(), extras);
}

// The count, unless it is 1; an empty stack's 0 in yellow.
void RenderNum(const ItemStackPtr& s, const Kelvane::Vector2T<double>& position, const Kelvane::Color& colour,
               const Kelvane::SpriteExData& extras)
{
    const int32_t count = s.Get().GetStackSize();
    if (count == 1) return;
    const Kelvane::Vector2T<float> at = FlooredPosition(position);
    RenderNumber(count, at.x, at.y, count == 0 ? 0xFF00FFFFu : colour.ToPacked(), extras);
}

void RenderCustomNum(const ItemStackPtr& s, int32_t number, const Kelvane::Vector2T<double>& position,
                     const Kelvane::Color& colour, const Kelvane::SpriteExData& extras)
{
    // The number is the caller's, but an empty handle is refused as by every member.
    (void)s.Get();
    const Kelvane::Vector2T<float> at = FlooredPosition(position);
    RenderNumber(number, at.x, at.y, colour.ToPacked(), extras);
}

bool CanUse(const ItemStackPtr& s, PlayerNS::Entity& player)
{
    ItemStack& stack = s.Get();
    std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack.GetItem());
    return script == nullptr || script->CanUse(stack, player);
}

// ---- Slot -------------------------------------------------------------------------------------------

bool HasStack(const SlotPtr& s) { return !s.Get().IsEmpty(); }
bool ValidSlot(const SlotPtr& s) { return !s.IsEmpty(); }
// An empty handle offers nothing: the slot is emptied when its listeners allow it.
void PushStack(const SlotPtr& s, const ItemStackPtr& stack) { s.Get().PushStack(stack.stack); }
ItemStackPtr DecrStackSize(const SlotPtr& s, int32_t n) { return s.DecrStackSize(n); }
ItemStackPtr GetStack(const SlotPtr& s) { return s.GetStack(); }
void ClearStack(const SlotPtr& s) { s.Get().ClearStack(); }
void SwapStack(const SlotPtr& s, const SlotPtr& other)
{
    Slot& a = s.Get();
    Slot& b = other.Get();
    if (a.GetStackRaw() != b.GetStackRaw()) Slot::SwapStack(a, b);
}
bool CanPush(const SlotPtr& s, const ItemStackPtr& stack) { return s.Get().CanPush(stack.stack); }
bool CanPick(const SlotPtr& s, const ItemStackPtr& stack) { return s.Get().CanPick(stack.stack); }
void OnPush(const SlotPtr& s, const ItemStackPtr& stack) { s.Get().OnPush(stack.stack); }
void OnPick(const SlotPtr& s, const ItemStackPtr& stack) { s.Get().OnPick(stack.stack); }

// An id that names no live listener of the set is ignored.
template <SlotListenerSet& (Slot::*Set)()>
void RemoveScriptListener(const SlotPtr& s, const Kelvane::EntityID& id)
{
    (s.Get().*Set)().RemoveScript(id);
}

// Slot:Add...Listener(callback): the callback joins the set at its next run; the result is the
// ListenerID that Remove...ScriptListener takes.
template <SlotListenerSet& (Slot::*Set)(), bool Answers>
int AddSlotListener(lua_State* L)
{
    static const char* const kNames[2][2] = {{"AddOnPickListener", "AddOnPushListener"},
                                             {"AddCanPickListener", "AddCanPushListener"}};
    const bool push = Set == &Slot::CanPushListeners || Set == &Slot::OnPushListeners;
    const char* name = kNames[Answers][push];
    SlotPtr& self = AdderSelf<SlotPtr>(L, name, name);
    Slot& slot = self.Get();
    return Kelvane::LuaBind::AddScriptListener(L, 2, [&](const std::shared_ptr<Kelvane::LuaCallback>& callback) {
        return (slot.*Set)().AddScript(std::make_shared<LuaSlotListener>(callback, Answers));
    });
}

// The whole slot goes with the next synchronisation.
void SyncAll(const SlotPtr& s)
{
    Slot& slot = s.Get();
    slot.SetReplaced(true);
    if (ItemStack* stack = slot.GetStackRaw()) stack->SetChangedFlags(stack->FullMask());
}

// ---- Inventory ------------------------------------------------------------------------------------

// Slot counts a script gives are bounded like those read from data: an inventory never allocates
// more than MAX_SLOTS slots.
int32_t CheckedSlotCount(int32_t n)
{
    if (n < 0 || n > Inventory::MAX_SLOTS)
        throw std::out_of_range("Inventory slot count " + std::to_string(n) + " is outside 0.." +
                                std::to_string(Inventory::MAX_SLOTS));
    return n;
}

InventoryPtr NewEmptyInventory() { return InventoryPtr(); }
// The dot form's fallback: one argument that is not a number, or none, gives an empty handle (so
// Inventory:new() answers one, while Inventory:new(5) has an argument too many).
InventoryPtr NewEmptyInventoryOf(LuaValue) { return InventoryPtr(); }
InventoryPtr NewInventory(int32_t n) { return InventoryPtr(Inventory::Create(CheckedSlotCount(n))); }
int32_t SlotCount(const InventoryPtr& i) { return i.Get().GetSlotCount(); }
bool ValidInventory(const InventoryPtr& i) { return !i.IsEmpty(); }
void SetSlotCount(const InventoryPtr& i, int32_t n)
{
    Inventory& inventory = i.Get();
    inventory.SetSlotCount(CheckedSlotCount(n));
}
SlotPtr GetSlot(const InventoryPtr& i, int32_t index) { return SlotPtr(i.Get().GetSlot(index)); }
ItemStackPtr AddItemStack(const InventoryPtr& i, const ItemStackPtr& stack)
{
    Inventory& inventory = i.Get();
    stack.Get();
    return ItemStackPtr(inventory.AddItemStack(stack.stack));
}
bool CanAddItemStack(const InventoryPtr& i, const ItemStackPtr& stack)
{
    const Inventory& inventory = i.Get();
    stack.Get();
    return inventory.CanAddItemStack(stack.stack);
}
void SortAll(const InventoryPtr& i) { i.Get().SortAll(); }
void Sort(const InventoryPtr& i, int32_t first, int32_t count) { i.Get().Sort(first, count); }
void QuickPushAllTo(const InventoryPtr& i, int32_t first, int32_t count, const InventoryPtr& target,
                    int32_t targetFirst, int32_t targetCount, bool mergeOnly)
{
    i.Get().QuickPushAllTo(first, count, target.Get(), targetFirst, targetCount, mergeOnly);
}

} // namespace

const MemberList& ItemStackMembers()
{
    static const MemberList rows{
        Property<&StackSize>("stackSize", "__StackSize"),
        Property<&Durable>("durable", "__GetDurable"),
        Property<&EnchantmentCount>("enchantmentCount", "__EnchantmentCount"),
        // The form with an item is tried first.
        Ctor<&NewEmptyStack>(),
        Ctor<&NewStack>(),
        Pure(Method<&Valid>("Valid", "Valid")),
        Method<&AddEnchantment>("AddEnchantment", "AddEnchantment"),
        Method<&Clone>("Clone", "Clone"),
        Method<&SetStackSize>("SetStackSize", "SetStackSize"),
        Method<&AddDurable>("AddDurable", "AddDurable"),
        Method<&LoseDurableOf>("LoseDurable", "LoseDurable"),
        Method<&SetDurable>("SetDurable", "SetDurable"),
        Method<&GetEnchantmentLevel>("GetEnchantmentLevel", "GetEnchantmentLevel"),
        Method<&HasAnyEnchantment>("HasEnchantment", "HasEnchantment"),
        Method<&HasEnchantment>("HasEnchantment", "HasEnchantment"),
        Method<&GetEnchantmentByIndex>("GetEnchantmentByIndex", "GetEnchantmentByIndex"),
        Method<&RemoveEnchantmentByIndex>("RemoveEnchantmentByIndex", "RemoveEnchantmentByIndex"),
        Method<&RemoveEnchantment>("RemoveEnchantment", "RemoveEnchantment"),
        Method<&ClearEnchantments>("ClearEnchantments", "ClearEnchantments"),
        Method<&IsItemEqual>("IsItemEqual", "IsItemEqual"),
        Method<&IsItemStackEqual>("IsItemStackEqual", "IsItemStackEqual"),
        Method<&GetMergeCount>("GetMergeCount", "GetMergeCount"),
        Method<&SplitStack>("SplitStack", "SplitStack"),
        Method<&GetItem>("GetItem", "GetItem"),
        Method<&GetDurable>("GetDurable", "GetDurable"),
        Method<&RunPlayerEvent<&ToolNS::BaseLuaVM::RunOnHeldEvent>>("RunOnHeldEvent", "RunOnHeldEvent"),
        Method<&RunPlayerEvent<&ToolNS::BaseLuaVM::RunOnHeldRenderEvent>>("RunOnHeldRenderEvent", "RunOnHeldRenderEvent"),
        Method<&RunPlayerEvent<&ToolNS::BaseLuaVM::RunOnUsedEvent>>("RunOnUsedEvent", "RunOnUsedEvent"),
        Method<&RunNpcEvent<&ToolNS::BaseLuaVM::RunOnHeldByNpcEvent>>("RunOnHeldByNpcEvent", "RunOnHeldByNpcEvent"),
        Method<&RunNpcEvent<&ToolNS::BaseLuaVM::RunOnUsedByNpcEvent>>("RunOnUsedByNpcEvent", "RunOnUsedByNpcEvent"),
        Method<&RunOnDurableEmptyEvent>("RunOnDurableEmptyEvent", "RunOnDurableEmptyEvent"),
        Method<&CanUse>("CanUse", "CanUse"),
        Method<&Render>("Render", "Render"),
        Method<&RenderNum>("RenderNum", "RenderNum"),
        Method<&RenderCustomNum>("RenderCustomNum", "RenderCustomNum"),
        ItemJsonRows::StackSerialization(),
        ItemJsonRows::StackDeserialization(),
        ItemJsonRows::StackModItem(),
    };
    return rows;
}

const MemberList& SlotMembers()
{
    static const MemberList rows{
        Property<&HasStack>("hasStack", "__HasStack"),
        Pure(Method<&ValidSlot>("Valid", "Valid")),
        Method<&HasStack>("HasStack", "HasStack"),
        Method<&PushStack>("PushStack", "PushStack"),
        Method<&DecrStackSize>("DecrStackSize", "DecrStackSize"),
        Method<&GetStack>("GetStack", "GetStack"),
        Method<&ClearStack>("ClearStack", "ClearStack"),
        Method<&SwapStack>("SwapStack", "SwapStack"),
        Method<&CanPush>("CanPush", "CanPush"),
        Method<&CanPick>("CanPick", "CanPick"),
        Method<&OnPush>("OnPush", "OnPush"),
        Method<&OnPick>("OnPick", "OnPick"),
        Method<&RemoveScriptListener<&Slot::CanPushListeners>>("RemoveCanPushScriptListener",
                                                               "RemoveCanPushScriptListener"),
        Method<&RemoveScriptListener<&Slot::CanPickListeners>>("RemoveCanPickScriptListener",
                                                               "RemoveCanPickScriptListener"),
        Method<&RemoveScriptListener<&Slot::OnPushListeners>>("RemoveOnPushScriptListener",
                                                              "RemoveOnPushScriptListener"),
        Method<&RemoveScriptListener<&Slot::OnPickListeners>>("RemoveOnPickScriptListener",
                                                              "RemoveOnPickScriptListener"),
        Method<&SyncAll>("SyncAll", "SyncAll"),
        Raw<&AddSlotListener<&Slot::CanPushListeners, true>>("AddCanPushListener"),
        Raw<&AddSlotListener<&Slot::CanPickListeners, true>>("AddCanPickListener"),
        Raw<&AddSlotListener<&Slot::OnPushListeners, false>>("AddOnPushListener"),
        Raw<&AddSlotListener<&Slot::OnPickListeners, false>>("AddOnPickListener"),
        ItemJsonRows::SlotTag(),
    };
    return rows;
}

const MemberList& InventoryMembers()
{
    static const MemberList rows{
        Property<&SlotCount>("slotCount", "__SlotCount"),
        Ctor<&NewEmptyInventory>(),
        Ctor<&NewInventory>(),
        Pure(Method<&ValidInventory>("Valid", "Valid")),
        Method<&SetSlotCount>("SetSlotCount", "SetSlotCount"),
        Method<&GetSlot>("GetSlot", "GetSlot"),
        Method<&AddItemStack>("AddItemStack", "AddItemStack"),
        Method<&CanAddItemStack>("CanAddItemStack", "CanAddItemStack"),
        Method<&SortAll>("SortAll", "SortAll"),
        Method<&Sort>("Sort", "Sort"),
        Method<&QuickPushAllTo>("QuickPushAllTo", "QuickPushAllTo"),
        ItemJsonRows::InventorySerialization(),
        ItemJsonRows::InventoryDeserializationNew(),
        ItemJsonRows::InventoryDeserializationInto(),
    };
    return rows;
}

// Tried from the last row: the form with an item (or a slot count) first.
const MemberList& ItemStackDotNew()
{
    static const MemberList rows{Static<&NewEmptyStack>("new"), Static<&NewStack>("new")};
    return rows;
}

const MemberList& InventoryDotNew()
{
    static const MemberList rows{Static<&NewEmptyInventoryOf>("new"), Static<&NewInventory>("new")};
    return rows;
}

const std::vector<RuntimeTable>& ItemTables()
{
    static const std::vector<RuntimeTable> tables{
        {"ItemStack", "ItemStackPtr", &ItemStackMembers},
        {"Slot", "SlotPtr", &SlotMembers},
        {"Inventory", "InventoryPtr", &InventoryMembers},
    };
    return tables;
}

void RegisterItemClasses(lua_State* L)
{
    // Enchantments are handed out as copies; their class is the data unit's, which the states of
    // mod command and UI scripts lack, so their values get the collector all the same.
    InstallCollector(L, "Enchantment", ValueCollector<EnchantmentNS::Entity>());
    RegisterClass(L, "ItemStack", "ItemStackPtr", "", ValueCollector<ItemStackPtr>(), &ItemStackMembers());
    RegisterClass(L, "Slot", "SlotPtr", "", ValueCollector<SlotPtr>(), &SlotMembers());
    RegisterClass(L, "Inventory", "InventoryPtr", "", ValueCollector<InventoryPtr>(), &InventoryMembers());
}
