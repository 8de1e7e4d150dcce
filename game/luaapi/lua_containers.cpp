// BaseContainer, GuiContainer and SlotCommandQueue: the scripts' view of a scripted container's
// native half (its slots, GUI data, command queue and events), of the client window's controller
// and of the queue of slot commands; and the mods' open hooks (Mod:RegisterServerGuiLoaderCallback,
// Mod:RegisterClientGuiLoaderCallback and their removers). All three classes are references into
// objects the game owns (the player's open containers); scripts never make one.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "containers/basecontainer.h"
#include "containers/guicontainer.h"
#include "containers/slotcommandqueue.h"
#include "luaapi/containerbindings.h"
#include "script/bindings/lualisteners.h"
#include "scripting/guivmhelper.h"

using namespace Kelvane::LuaBind;

namespace {

// ---- BaseContainer ----------------------------------------------------------------------------

int32_t Id(const BaseContainer& c) { return c.id; }
// A slot index outside the inventory raises the inventory's error; nothing is added then.
int32_t AddSlotToContainer(BaseContainer& c, const InventoryPtr& inventory, int32_t slot, bool ownedByGui)
{
    // An empty handle throws from inside the argument itself, so the container's
    // AddSlotToContainer is never entered without an inventory. The slot index is not checked
    // here.
    return c.AddSlotToContainer(inventory.inventory ? inventory.inventory : throw std::invalid_argument("InventoryPtr is empty"),
                                slot, ownedByGui);
}
// An empty handle for an index outside the container.
SlotPtr GetSlot(const BaseContainer& c, int32_t index) { return SlotPtr(c.GetSlot(index)); }
int32_t GetSlotCount(const BaseContainer& c) { return c.GetSlotCount(); }
// Handed out by reference, not as a copy, so the commands a script adds go into the container's
// own queue.
SlotCommandQueue& GetCommandQueue(BaseContainer& c) { return c.GetCommandQueue(); }
// This wrapper and the three after it differ only in the value's C++ type. The script picks that
// type by the name it calls, and no wrapper looks at the value to choose one.
void ChangeInteger(BaseContainer& c, int32_t key, int32_t v) { c.DetectAndSendChangeInteger(key, v); }
void ChangeDouble(BaseContainer& c, int32_t key, double v) { c.DetectAndSendChangeDouble(key, v); }
void ChangeString(BaseContainer& c, int32_t key, const std::string& v) { c.DetectAndSendChangeString(key, v); }
void ChangeBoolean(BaseContainer& c, int32_t key, bool v) { c.DetectAndSendChangeBoolean(key, v); }
void TriggerEvent(BaseContainer& c, int32_t id, const std::string& text) { c.TriggerEvent(id, text); }
// The container's own watcher (a reference; scripts add values to it, never replace it).
DataWatcher& ContainerWatcher(const BaseContainer& c) { return const_cast<DataWatcher&>(c.dataWatcher); }

const MemberList& BaseContainerMembers()
{
    // A function-local static: the rows are built on the first call and the same object is
    // returned from then on. RegisterClass is given its address, which stays valid until the
    // program ends.
    static const MemberList rows{
        Pure(Property<&Id>("id")),
        Method<&AddSlotToContainer>("AddSlotToContainer", "AddSlotToContainer"),
        Pure(Method<&GetSlot>("GetSlot", "GetSlot")),
        Pure(Method<&GetSlotCount>("GetSlotCount", "GetSlotCount")),
        Pure(Method<&GetCommandQueue>("GetCommandQueue", "GetCommandQueue")),
        Pure(Method<&ChangeInteger>("DetectAndSendChangeInteger", "DetectAndSendChangeInteger")),
        Pure(Method<&ChangeDouble>("DetectAndSendChangeDouble", "DetectAndSendChangeDouble")),
        Pure(Method<&ChangeString>("DetectAndSendChangeString", "DetectAndSendChangeString")),
        Pure(Method<&ChangeBoolean>("DetectAndSendChangeBoolean", "DetectAndSendChangeBoolean")),
        Method<&TriggerEvent>("TriggerEvent", "TriggerEvent"),
        Pure(Property<&ContainerWatcher>("dataWatcher")),
    };
    return rows;
}

// ---- GuiContainer -----------------------------------------------------------------------------

int32_t GuiId(const GuiContainer& g) { return g.id; }
// Events beyond what one send carries are dropped (false).
bool TriggerServerEvent(GuiContainer& g, int32_t id, const std::string& text) { return g.TriggerServerEvent(id, text); }
// Returns nothing, unlike TriggerServerEvent, so a script gets no result here that tells whether
// the event was taken.
void TriggerClientEvent(GuiContainer& g, int32_t id, const std::string& text) { g.TriggerClientEvent(id, text); }

const MemberList& GuiContainerMembers()
{
    static const MemberList rows{
        Pure(Property<&GuiId>("id")),
        Pure(Method<&TriggerServerEvent>("TriggerServerEvent", "TriggerServerEvent")),
        Method<&TriggerClientEvent>("TriggerClientEvent", "TriggerClientEvent"),
    };
    return rows;
}

// ---- SlotCommandQueue -------------------------------------------------------------------------

void EnsureSlotEmpty(SlotCommandQueue& q, const BaseContainer* c, int32_t slot) { q.EnsureSlotEmpty(c, slot); }
// The container pointer, slot, item id and count go on exactly as received, so any check on them
// has to be made in the queue.
void EnsureSlotHasItem(SlotCommandQueue& q, const BaseContainer* c, int32_t slot, int32_t itemId, int32_t count)
{
    q.EnsureSlotHasItem(c, slot, itemId, count);
}
void SwapSlot(SlotCommandQueue& q, const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB)
{
    q.SwapSlot(a, slotA, b, slotB);
}
void SlotMoveTo(SlotCommandQueue& q, const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB,
                int32_t count)
{
    q.SlotMoveTo(a, slotA, b, slotB, count);
}
int32_t QueueSize(const SlotCommandQueue& q) { return static_cast<int32_t>(q.Size()); }

const MemberList& SlotCommandQueueMembers()
{
    static const MemberList rows{
        Pure(Method<&EnsureSlotEmpty>("EnsureSlotEmpty", "EnsureSlotEmpty")),
        Pure(Method<&EnsureSlotHasItem>("EnsureSlotHasItem", "EnsureSlotHasItem")),
        Pure(Method<&SwapSlot>("SwapSlot", "SwapSlot")),
        Pure(Method<&SlotMoveTo>("SlotMoveTo", "SlotMoveTo")),
        Pure(Property<&QueueSize>("size")),
    };
    return rows;
}

// ---- DataWatcher ------------------------------------------------------------------------------
// Entries are numbered from 1. A watcher holds at most MAX_SCRIPT_ENTRIES: a script adding in a
// loop gets an error, not unbounded memory. An entry number that names nothing, or an entry of
// another type, raises.

constexpr int32_t MAX_SCRIPT_ENTRIES = 4096;

// Common path of the typed adders below. T is the exact type stored, and Entry later asks for the
// same T, so an adder, its updater and its getter must all name one type.
template <class T>
int32_t AddValue(DataWatcher& w, const T& value, bool sync)
{
    // Tested before anything is allocated. With 4095 entries one more is accepted and makes 4096;
    // the next call finds 4096 and throws, leaving the watcher as it was.
    if (w.Count() >= MAX_SCRIPT_ENTRIES)
        throw std::length_error("DataWatcher holds " + std::to_string(MAX_SCRIPT_ENTRIES) + " entries already");
    return w.Add(std::make_shared<Kelvane::PlainSyncableObject<T>>(value), sync ? 1 : 0, 0);
}
// Finds entry n and proves its type for the updaters and getters, which therefore need no checks
// of their own. The reference points into the object that the watcher holds, not into the local
// handle o, so callers use it at once and do not keep it.
template <class T>
Kelvane::PlainSyncableObject<T>& Entry(const DataWatcher& w, int32_t n)
{
    const DataWatcher::Object o = w.Get(n);
    // Must come before the cast below, which would turn a missing entry into null as well and
    // report it as one of another type.
    if (!o) throw std::out_of_range("DataWatcher has no entry " + std::to_string(n));
    // The match is on the stored type, with no conversion between numbers: an entry made by
    // AddShort holds a short, so GetInteger on it gets null here and raises instead of widening
    // the value.
    auto* typed = dynamic_cast<Kelvane::PlainSyncableObject<T>*>(o.get());
    if (!typed) throw std::invalid_argument("DataWatcher entry " + std::to_string(n) + " holds another type");
    return *typed;
}

// The template argument is written out in each adder because the Lua-side parameter is often wider
// than what is stored; AddFloat, for example, receives a double but must store a float.
int32_t AddBool(DataWatcher& w, bool v, Opt<bool, 0> sync) { return AddValue<bool>(w, v, sync); }
int32_t AddByte(DataWatcher& w, double v, Opt<bool, 0> sync)
{
    // Keeps the low 8 bits, so values outside 0 to 255 wrap instead of raising: 300 is stored as
    // 44 and -1 as 255.
    return AddValue<unsigned char>(w, static_cast<unsigned char>(FromLuaNumber<int32_t>(v) & 0xFF), sync);
}
int32_t AddShort(DataWatcher& w, double v, Opt<bool, 0> sync)
{
    // Keeps the low 16 bits and reads them as a signed number: 40000 is 0x9C40 and is stored as
    // -25536, while 65535 becomes -1.
    return AddValue<short>(w, static_cast<short>(static_cast<uint16_t>(FromLuaNumber<int32_t>(v) & 0xFFFF)), sync);
}
int32_t AddInteger(DataWatcher& w, int32_t v, Opt<bool, 0> sync) { return AddValue<int>(w, v, sync); }
// Narrowing to float rounds: 0.1 goes in as a double and GetFloat gives back about 0.100000001, so
// scripts should not compare the result for equality with what they added.
int32_t AddFloat(DataWatcher& w, double v, Opt<bool, 0> sync) { return AddValue<float>(w, static_cast<float>(v), sync); }
int32_t AddDouble(DataWatcher& w, double v, Opt<bool, 0> sync) { return AddValue<double>(w, v, sync); }
int32_t AddString(DataWatcher& w, const std::string& v, Opt<bool, 0> sync)
{
    return AddValue<std::string>(w, std::string(v.c_str()), sync); // up to the first 0 byte
}
// The updaters change the existing object through Set and keep its entry number. Entry runs first,
// so a wrong number or type raises before any value changes.
void UpdateBool(DataWatcher& w, int32_t n, bool v) { Entry<bool>(w, n).Set(v); }
void UpdateByte(DataWatcher& w, int32_t n, double v)
{
    // The same mask as in AddByte, so a value wraps alike whether it is added or updated: 256
    // becomes 0.
    Entry<unsigned char>(w, n).Set(static_cast<unsigned char>(FromLuaNumber<int32_t>(v) & 0xFF));
}
void UpdateShort(DataWatcher& w, int32_t n, double v)
{
    // Wraps as AddShort does: 32768 becomes -32768.
    Entry<short>(w, n).Set(static_cast<short>(static_cast<uint16_t>(FromLuaNumber<int32_t>(v) & 0xFFFF)));
}
void UpdateInteger(DataWatcher& w, int32_t n, int32_t v) { Entry<int>(w, n).Set(v); }
void UpdateFloat(DataWatcher& w, int32_t n, double v) { Entry<float>(w, n).Set(static_cast<float>(v)); }
void UpdateDouble(DataWatcher& w, int32_t n, double v) { Entry<double>(w, n).Set(v); }
// The text passes through c_str() as in AddString, so an update is also cut at the first 0 byte.
void UpdateString(DataWatcher& w, int32_t n, const std::string& v) { Entry<std::string>(w, n).Set(std::string(v.c_str())); }
bool GetBool(const DataWatcher& w, int32_t n) { return Entry<bool>(w, n).value; }
// The stored byte is unsigned, so the result lies between 0 and 255; a -1 given to AddByte reads
// back as 255.
int32_t GetByte(const DataWatcher& w, int32_t n) { return Entry<unsigned char>(w, n).value; }
// The stored short is signed, so the result lies between -32768 and 32767.
int32_t GetShort(const DataWatcher& w, int32_t n) { return Entry<short>(w, n).value; }
int32_t GetInteger(const DataWatcher& w, int32_t n) { return Entry<int>(w, n).value; }
double GetFloat(const DataWatcher& w, int32_t n) { return Entry<float>(w, n).value; }
double GetDouble(const DataWatcher& w, int32_t n) { return Entry<double>(w, n).value; }
// Returns a copy of the text, which a later UpdateString on the same entry does not alter.
std::string GetString(const DataWatcher& w, int32_t n) { return Entry<std::string>(w, n).value; }
int32_t AddInventory(DataWatcher& w, const InventoryPtr& inventory)
{
    const Inventory& inv = inventory.Get();
    // Counts one entry for each slot and checks the whole inventory before any of it is added. The
    // test is > and not >= because the new entries are already in the sum: 4090 entries and 6
    // slots make 4096 and pass, 7 slots make 4097 and raise.
    if (w.Count() + inv.GetSlotCount() > MAX_SCRIPT_ENTRIES)
        throw std::length_error("DataWatcher holds at most " + std::to_string(MAX_SCRIPT_ENTRIES) + " entries");
    return w.AddInventory(inv);
}
// The same count that AddValue and AddInventory hold against MAX_SCRIPT_ENTRIES, so a script can
// work out how much room is left.
int32_t EntryCount(const DataWatcher& w) { return w.Count(); }

// A further stored type needs an Add, an Update and a Get row here, with all three wrappers using
// the same T.
const MemberList& DataWatcherMembers()
{
    static const MemberList rows{
        Pure(Method<&AddBool>("AddBool", "AddBool")),
        Pure(Method<&AddByte>("AddByte", "AddByte")),
        Pure(Method<&AddShort>("AddShort", "AddShort")),
        Pure(Method<&AddInteger>("AddInteger", "AddInteger")),
        Pure(Method<&AddFloat>("AddFloat", "AddFloat")),
        Pure(Method<&AddDouble>("AddDouble", "AddDouble")),
        Pure(Method<&AddString>("AddString", "AddString")),
        Pure(Method<&UpdateBool>("UpdateBool", "UpdateBool")),
        Pure(Method<&UpdateByte>("UpdateByte", "UpdateByte")),
        Pure(Method<&UpdateShort>("UpdateShort", "UpdateShort")),
        Pure(Method<&UpdateInteger>("UpdateInteger", "UpdateInteger")),
        Pure(Method<&UpdateFloat>("UpdateFloat", "UpdateFloat")),
        Pure(Method<&UpdateDouble>("UpdateDouble", "UpdateDouble")),
        Pure(Method<&UpdateString>("UpdateString", "UpdateString")),
        Pure(Method<&GetBool>("GetBool", "GetBool")),
        Pure(Method<&GetByte>("GetByte", "GetByte")),
        Pure(Method<&GetShort>("GetShort", "GetShort")),
        Pure(Method<&GetInteger>("GetInteger", "GetInteger")),
        Pure(Method<&GetFloat>("GetFloat", "GetFloat")),
        Pure(Method<&GetDouble>("GetDouble", "GetDouble")),
        Pure(Method<&GetString>("GetString", "GetString")),
        Pure(Method<&AddInventory>("AddInventory", "AddInventory")),
        Pure(Property<&EntryCount>("count")),
    };
    return rows;
}

// ---- the mods' open hooks -----------------------------------------------------------------------

// Mod:Register...GuiLoaderCallback(callback): the callback joins the mod's open hooks of that side
// at the next opening; the result is the ListenerID the remover takes. Only the side's own machine
// registers there: from the other side's machine the call registers nothing and answers nil.
template <bool Server>
int RegisterGuiLoader(lua_State* L)
{
    // These strings must stay equal to the names in the ModGuiLoaderMembers rows, under which
    // scripts call this function.
    const char* name = Server ? "RegisterServerGuiLoaderCallback" : "RegisterClientGuiLoaderCallback";
    Mod& mod = AdderSelf<Mod>(L, name, name);
    // In a colon call the mod is at stack position 1, so the callback is at 2.
    std::shared_ptr<Kelvane::LuaCallback> callback = MakeCallback(L, 2);
    GUIVMHelper& helper = GUIVMHelper::Of(Server);
    // The null test has to stand first, since GetVM is called through the callback. Comparing the
    // two machines is what keeps a client script's function out of the server's hooks, and the
    // reverse.
    if (!callback || callback->GetVM() != helper.GetVM()) {
        lua_pushnil(L);
        return 1;
    }
    // Hooks are kept per side and per mod, the mod being told apart by its address.
    PushValue(L, Kelvane::EntityID(helper.LoadersOf(&mod).Add(callback)));
    return 1;
}

// Looks only in the hooks of this mod on this side, so an id has to go back through the same mod
// and the remover that matches its registration.
template <bool Server>
void RemoveGuiLoader(Mod& mod, const Kelvane::EntityID& id)
{
    GUIVMHelper::Of(Server).LoadersOf(&mod).Remove(id);
}

} // namespace

const std::vector<RuntimeTable>& ContainerTables()
{
    // Holds the member functions' addresses rather than their results, so each class's rows are
    // built only when its function is first called.
    static const std::vector<RuntimeTable> tables{
        {"BaseContainer", "BaseContainer", &BaseContainerMembers},
        {"GuiContainer", "GuiContainer", &GuiContainerMembers},
        {"SlotCommandQueue", "SlotCommandQueue", &SlotCommandQueueMembers},
        {"DataWatcher", "DataWatcher", &DataWatcherMembers},
    };
    return tables;
}

const MemberList& ModGuiLoaderMembers()
{
    // The registrars are Raw because they read the Lua stack and push their own result, nil or an
    // id; the removers take plain typed arguments. ModMembers copies these rows into the Mod
    // class, so RegisterContainerClasses does not register them.
    static const MemberList rows{
        Raw<&RegisterGuiLoader<false>>("RegisterClientGuiLoaderCallback"),
        Raw<&RegisterGuiLoader<true>>("RegisterServerGuiLoaderCallback"),
        Method<&RemoveGuiLoader<false>>("RemoveClientGuiLoaderCallback", "RemoveClientGuiLoaderCallback"),
        Method<&RemoveGuiLoader<true>>("RemoveServerGuiLoaderCallback", "RemoveServerGuiLoaderCallback"),
    };
    return rows;
}

void RegisterContainerClasses(lua_State* L)
{
    // The null collector goes with objects that the game owns: no destructor for them is given to
    // Lua, whereas the script-made copies of TArrayList_Buff__ are registered with a
    // ValueCollector.
    for (const RuntimeTable& t : ContainerTables()) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
}
