// BaseContainer, GuiContainer and SlotCommandQueue: the scripts' view of a scripted container's
// native half (its slots, GUI data, command queue and events), of the client window's controller
// and of the queue of slot commands; and the mods' open hooks (Mod:RegisterServerGuiLoaderCallback,
// Mod:RegisterClientGuiLoaderCallback and their removers). All three classes are references into
// objects the game owns (the player's open containers); scripts never make one.
#include <memory>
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
    return c.AddSlotToContainer(inventory.inventory ? inventory.inventory : throw std::invalid_argument("InventoryPtr is empty"),
                                slot, ownedByGui);
}
// An empty handle for an index outside the container.
SlotPtr GetSlot(const BaseContainer& c, int32_t index) { return SlotPtr(c.GetSlot(index)); }
int32_t GetSlotCount(const BaseContainer& c) { return c.GetSlotCount(); }
SlotCommandQueue& GetCommandQueue(BaseContainer& c) { return c.GetCommandQueue(); }
void ChangeInteger(BaseContainer& c, int32_t key, int32_t v) { c.DetectAndSendChangeInteger(key, v); }
void ChangeDouble(BaseContainer& c, int32_t key, double v) { c.DetectAndSendChangeDouble(key, v); }
void ChangeString(BaseContainer& c, int32_t key, const std::string& v) { c.DetectAndSendChangeString(key, v); }
void ChangeBoolean(BaseContainer& c, int32_t key, bool v) { c.DetectAndSendChangeBoolean(key, v); }
void TriggerEvent(BaseContainer& c, int32_t id, const std::string& text) { c.TriggerEvent(id, text); }

const MemberList& BaseContainerMembers()
{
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
    };
    return rows;
}

// ---- GuiContainer -----------------------------------------------------------------------------

int32_t GuiId(const GuiContainer& g) { return g.id; }
// Events beyond what one send carries are dropped (false).
bool TriggerServerEvent(GuiContainer& g, int32_t id, const std::string& text) { return g.TriggerServerEvent(id, text); }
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

// ---- the mods' open hooks -----------------------------------------------------------------------

// Mod:Register...GuiLoaderCallback(callback): the callback joins the mod's open hooks of that side
// at the next opening; the result is the ListenerID the remover takes. Only the side's own machine
// registers there: from the other side's machine the call registers nothing and answers nil.
template <bool Server>
int RegisterGuiLoader(lua_State* L)
{
    const char* name = Server ? "RegisterServerGuiLoaderCallback" : "RegisterClientGuiLoaderCallback";
    Mod& mod = AdderSelf<Mod>(L, name, name);
    std::shared_ptr<Kelvane::LuaCallback> callback = MakeCallback(L, 2);
    GUIVMHelper& helper = GUIVMHelper::Of(Server);
    if (!callback || callback->GetVM() != helper.GetVM()) {
        lua_pushnil(L);
        return 1;
    }
    PushValue(L, Kelvane::EntityID(helper.LoadersOf(&mod).Add(callback)));
    return 1;
}

template <bool Server>
void RemoveGuiLoader(Mod& mod, const Kelvane::EntityID& id)
{
    GUIVMHelper::Of(Server).LoadersOf(&mod).Remove(id);
}

} // namespace

const std::vector<RuntimeTable>& ContainerTables()
{
    static const std::vector<RuntimeTable> tables{
        {"BaseContainer", "BaseContainer", &BaseContainerMembers},
        {"GuiContainer", "GuiContainer", &GuiContainerMembers},
        {"SlotCommandQueue", "SlotCommandQueue", &SlotCommandQueueMembers},
    };
    return tables;
}

const MemberList& ModGuiLoaderMembers()
{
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
    for (const RuntimeTable& t : ContainerTables()) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
}
