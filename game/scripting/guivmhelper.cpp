/*
 * Connects native containers and their GUIs to the Lua objects that script them, with one helper
 * per side. The Lua chunk defines the base classes Container and GuiContainer and registers one
 * global hook per operation. Start looks these hooks up by name, so the chunk must have run in the
 * machine before. From then on a native event goes through Call, which makes the object's mod the
 * operated one, pushes the Lua object by its reference and runs the hook. Stop unbinds the helper
 * and puts an idle one in its place.
 */
#include "scripting/guivmhelper.h"

#include <lua.hpp>

#include "containers/basecontainer.h"
#include "containers/guicontainer.h"
#include "content/mod.h"
#include "core/kvscriptnotify.h"
#include "script/bindings/luabind.h"
#include "players/playerentity.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/operatedmod.h"
#include "scripting/scriptlistener.h"
#include "utils/kvexception.h"

using Kelvane::LuaCallback;

namespace {

// Lua objects exist before their native partner, so both classes work in two phases around
// self.__n. Until __Ensure sets it, AddSlotToContainer collects slots and the GUI's Trigger
// functions cache events; __Ensure then hands them to the native object in order. Slots reach the
// native container only there, so scripts add them before. Slot indexes are zero-based while Lua
// tables start at 1: the first AddSlotToContainer returns 0, and GetSlot(0) reads __slots[1]. The
// Command functions do nothing without a native container.
const char kContainerSource[] = R"LUA(
Container = class("Container")
function Container:ctor() self.__slots = {} end
Container.__init = Container.ctor
function Container:CanInteractWith(player) return true end
function Container:__Ensure(n)
    assert(self.__slots ~= nil, "Container is not initialized property!")
    self.__n = n
    for _, s in ipairs(self.__slots) do n:AddSlotToContainer(s[1], s[2], s[3]) end
end
function Container:AddSlotToContainer(inventory, slotIndex, ownedByGui)
    if ownedByGui == nil then ownedByGui = false end
    if self.__slots == nil then self.__slots = {} end
    local slots = self.__slots
    slots[#slots + 1] = {inventory, slotIndex, ownedByGui}
    return #slots - 1
end
for _, kind in ipairs({"Integer", "Double", "String", "Boolean"}) do
    local name = "DetectAndSendChange" .. kind
    Container[name] = function(self, id, value)
        if self.__n ~= nil then self.__n[name](self.__n, id, value) end
    end
end
function Container:OnDetectChange() end
function Container:OnReceiveChange(id, value) end
function Container:OnUpdate() end
function Container:OnEvent(eventId, eventString) end
function Container:OnClose() end
function Container:GetSlot(index)
    if self.__n ~= nil then return self.__n:GetSlot(index) end
    local s = self.__slots[index + 1]
    if s == nil then return nil end
    return s[1]:GetSlot(s[2])
end
function Container:GetSlotCount()
    if self.__n ~= nil then return self.__n:GetSlotCount() end
    return #self.__slots
end
function Container:GetCommandQueue()
    if self.__n ~= nil then return self.__n:GetCommandQueue() end
    return nil
end
function Container:GetID()
    if self.__n ~= nil then return self.__n.id end
    return nil
end
local function native(c)
    if c == nil then return nil end
    return c.__n
end
function Container:CommandEnsureSlotEmpty(container, slotIndex)
    if self.__n == nil then return end
    self.__n:GetCommandQueue():EnsureSlotEmpty(native(container), slotIndex)
end
function Container:CommandEnsureSlotHasItem(container, slotIndex, itemStack)
    if self.__n == nil then return end
    self.__n:GetCommandQueue():EnsureSlotHasItem(native(container), slotIndex, itemStack:GetItem().id, itemStack.stackSize)
end
function Container:CommandSwapSlot(containerA, slotIndexA, containerB, slotIndexB)
    if self.__n == nil then return end
    self.__n:GetCommandQueue():SwapSlot(native(containerA), slotIndexA, native(containerB), slotIndexB)
end
function Container:CommandSlotMoveTo(containerA, slotIndexFrom, containerB, slotIndexTo, moveStackSize)
    if self.__n == nil then return end
    self.__n:GetCommandQueue():SlotMoveTo(native(containerA), slotIndexFrom, native(containerB), slotIndexTo, moveStackSize)
end

GuiContainer = class("GuiContainer")
function GuiContainer:ctor(container) self.container = container end
GuiContainer.__init = GuiContainer.ctor
function GuiContainer:__GetContainer() return self.container end
function GuiContainer:OnClose() end
function GuiContainer:OnUpdate() end
function GuiContainer:__Ensure(n)
    self.__n = n
    if self.__eventCaches == nil then return end
    for _, e in ipairs(self.__eventCaches) do
        if e[3] then n:TriggerServerEvent(e[1], e[2]) else n:TriggerClientEvent(e[1], e[2]) end
    end
end
local function raise(self, eventId, s, toServer)
    if s == nil then s = "" end
    if self.__n ~= nil then
        if toServer then self.__n:TriggerServerEvent(eventId, s) else self.__n:TriggerClientEvent(eventId, s) end
        return
    end
    if self.__eventCaches == nil then self.__eventCaches = {} end
    local caches = self.__eventCaches
    caches[#caches + 1] = {eventId, s, toServer}
end
function GuiContainer:TriggerClientEvent(eventId, s) raise(self, eventId, s, false) end
function GuiContainer:TriggerServerEvent(eventId, s) raise(self, eventId, s, true) end

GlobalHook.add("Container/__Ensure", function(c, n) c:__Ensure(n) end)
GlobalHook.add("Container/CanInteractWith", function(c, player) return c:CanInteractWith(player) end)
GlobalHook.add("Container/OnUpdate", function(c) c:OnUpdate() end)
GlobalHook.add("Container/OnDetectChange", function(c) c:OnDetectChange() end)
GlobalHook.add("Container/OnReceiveChange", function(c, id, value) c:OnReceiveChange(id, value) end)
GlobalHook.add("Container/OnEvent", function(c, eventId, s) c:OnEvent(eventId, s) end)
GlobalHook.add("Container/OnClose", function(c) return c:OnClose() end)
GlobalHook.add("Container/__UIEnsure", function(g, n) g:__Ensure(n) end)
GlobalHook.add("Container/UIGetContainer", function(g) return g:__GetContainer() end)
GlobalHook.add("Container/UIOnClose", function(g) return g:OnClose() end)
GlobalHook.add("Container/UIOnUpdate", function(g) g:OnUpdate() end)
)LUA";

} // namespace

const char* ContainerClassSource() { return kContainerSource; }

// Start fills m_hooks[i] from entry i and Call indexes it by HookId, so the order must follow that
// enum, and each name must match a GlobalHook.add in the Lua chunk.
const char* const GUIVMHelper::HOOK_NAMES[HOOK_COUNT] = {
    "Container/__Ensure",      "Container/CanInteractWith", "Container/OnUpdate", "Container/OnDetectChange",
    "Container/OnReceiveChange", "Container/OnEvent",       "Container/OnClose",  "Container/__UIEnsure",
    "Container/UIGetContainer", "Container/UIOnClose",      "Container/UIOnUpdate"};

// Returns the holder itself, not a copy, so that Start and Stop can replace the helper in it. Both
// sides begin with an idle helper, which keeps the pointer non-null before any Start.
std::shared_ptr<GUIVMHelper>& GUIVMHelper::Current(bool server)
{
    static std::shared_ptr<GUIVMHelper> helpers[2] = {std::make_shared<GUIVMHelper>(false),
                                                      std::make_shared<GUIVMHelper>(true)};
    return helpers[server ? 1 : 0];
}

// Start and Stop replace the side's helper, so don't keep this reference across them; hold the
// shared pointer from Current instead.
GUIVMHelper& GUIVMHelper::Of(bool server) { return *Current(server); }

void GUIVMHelper::Start(bool server, Kelvane::LuaVirtualMachine* vm)
{
    // The previous helper is unbound first: whoever still shares it must not reach its old
    // machine.
    Stop(server);
    auto helper = std::make_shared<GUIVMHelper>(server);
    helper->m_vm = vm;
    // The hooks are looked up once here and only borrowed. With a null vm all stay null, and the
    // helper is installed but its calls do nothing.
    for (int i = 0; i < HOOK_COUNT; ++i) helper->m_hooks[i] = vm ? vm->GetGlobalHook(HOOK_NAMES[i]) : nullptr;
    Current(server) = helper;
    SetContainerScripts(server, helper);
}

void GUIVMHelper::Stop(bool server)
{
    std::shared_ptr<GUIVMHelper>& current = Current(server);
    // Unbinding comes before the replacement because others may still share this helper; its later
    // calls then find no machine and return early.
    current->Unbind();
    // Only this helper's own registration is withdrawn; if other container scripts were set for
    // the side, they stay.
    if (GetContainerScripts(server) == current) SetContainerScripts(server, nullptr);
    current = std::make_shared<GUIVMHelper>(server);
}

void GUIVMHelper::Unbind()
{
    // The machine and the hooks are not owned, so they are just forgotten, while clearing the
    // loaders drops this helper's share in their callbacks.
    m_vm = nullptr;
    for (LuaCallback*& h : m_hooks) h = nullptr;
    m_loaders.clear();
}

int GUIVMHelper::Side() const { return m_server ? ScriptSide::SERVER : ScriptSide::CLIENT; }

// Returns false without touching the stack when the hook, the machine or the reference is absent.
// Otherwise the Lua object is the first argument and pushArgs adds the rest, returning how many it
// pushed; that count must be exact, since CallbackEnd gets 1 + extra. Requested results are left
// on the stack for the caller to pop. The scope holds the operated mod until the call has ended.
template <class PushArgs>
bool GUIVMHelper::Call(HookId id, Mod* mod, int32_t ref, unsigned results, PushArgs&& pushArgs)
{
    LuaCallback* hook = m_hooks[id];
    if (!hook || !m_vm || ref == NO_REF) return false;
    OperatedModScope scope(Side(), mod);
    hook->CallbackBegin();
    m_vm->PushRef(ref);
    const unsigned extra = pushArgs(m_vm->GetState());
    return hook->CallbackEnd(1 + extra, results);
}

// Asks the mod's loaders for a Lua object for this key and returns a reference to the first
// non-nil answer, or NO_REF when the mod is null, has no loaders or none answers. The caller holds
// the reference and gives it back through Release.
int32_t GUIVMHelper::RunOpenHooks(Mod* mod, int32_t key, PlayerNS::Entity& player, int32_t b, int32_t c)
{
    if (!m_vm || !mod) return NO_REF;
    const auto found = m_loaders.find(mod);
    if (found == m_loaders.end()) return NO_REF;
    Loaders& loaders = found->second;
    loaders.Flush();
    OperatedModScope scope(Side(), mod);
    lua_State* L = m_vm->GetState();
    int32_t ref = NO_REF;
    // ForEach has no early exit here, so the check on ref skips the remaining loaders. If the
    // first returns nil and the second a table, the nil is popped, the table becomes the reference
    // and a third is not called.
    loaders.ForEach([&](const Kelvane::EntityID&, std::shared_ptr<LuaCallback>& loader) {
        if (ref != NO_REF || !loader) return;
        loader->CallbackBegin();
        // The push order is the argument order the script sees: key, player, b, c. It must agree
        // with the count of 4 below.
        loader->Push(key);
        PushScriptObject(L, &player, "PlayerNS::Entity");
        loader->Push(b);
        loader->Push(c);
        loader->CallbackEnd(4, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        ref = m_vm->GetRef(); // takes the result off the stack
    });
    return ref;
}

int32_t GUIVMHelper::ContainerOfGui(Mod* mod, int32_t guiRef)
{
    if (!Call(UI_GET_CONTAINER, mod, guiRef, 1, [](lua_State*) { return 0u; })) {
        // Call returns false both when it never ran and when the hook failed, and only a failed
        // call leaves a result slot to pop. This repeats Call's entry conditions to tell the two
        // apart and keep the stack balanced.
        if (m_hooks[UI_GET_CONTAINER] && m_vm && guiRef != NO_REF) lua_pop(m_vm->GetState(), 1);
        return NO_REF;
    }
    lua_State* L = m_vm->GetState();
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return NO_REF;
    }
    // Takes the container off the stack into a reference of its own, separate from the GUI's, so
    // it needs its own Release.
    return m_vm->GetRef();
}

void GUIVMHelper::Release(int32_t ref)
{
    // Once unbound there is no machine to free the reference in, so the call does nothing.
    if (m_vm && ref != NO_REF) m_vm->FreeRef(ref);
}

// Binds the Lua container to its native one and replays the slots it collected. Unlike the other
// events, a failure here throws, because a container without its slots cannot be used. A container
// without a script reference also ends in the exception, as Call then returns false.
void GUIVMHelper::Ensure(BaseContainer& container)
{
    const int32_t ref = container.VMRef() ? container.VMRef()->ref : NO_REF;
    if (!m_hooks[ENSURE]) return;
    // Cleared first so that the text read after a failure belongs to this call and not to an
    // earlier script error.
    Kelvane::_GetNotifyInfo().notifyText = Kelvane::IString();
    const bool ok = Call(ENSURE, container.GetMod(), ref, 0, [&](lua_State* L) {
        PushScriptObject(L, &container, "BaseContainer");
        return 1u;
    });
    if (!ok) {
        const Kelvane::IString& text = Kelvane::_GetNotifyInfo().notifyText;
        throw Kelvane::Exception(text.Empty() ? Kelvane::IString("Container/__Ensure failed") : text);
    }
}

bool GUIVMHelper::CanInteractWith(BaseContainer& container, PlayerNS::Entity& player)
{
    // A container without a script object has no rule to ask, so interaction is allowed; the same
    // holds when no machine runs. A bound machine that lacks the hook refuses.
    if (!container.VMRef() || !m_vm) return true;
    if (!m_hooks[CAN_INTERACT_WITH]) return false;
    const bool called = Call(CAN_INTERACT_WITH, container.GetMod(), container.VMRef()->ref, 1, [&](lua_State* L) {
        PushScriptObject(L, &player, "PlayerNS::Entity");
        return 1u;
    });
    lua_State* L = m_vm->GetState();
    // A failed call counts as a refusal. By Lua's rules only nil and false refuse; a returned 0
    // allows. The value must be read before the pop.
    const bool answer = called && lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return answer;
}

namespace {
// An object without a script gives NO_REF, which makes Call return early, so the events below need
// no check of their own.
int32_t RefOf(const BaseContainer& c) { return c.VMRef() ? c.VMRef()->ref : ContainerScripts::NO_REF; }
int32_t RefOf(const GuiContainer& g) { return g.VMRef() ? g.VMRef()->ref : ContainerScripts::NO_REF; }
unsigned NoArgs(lua_State*) { return 0; }
} // namespace

// This and the other plain events ignore Call's answer, so a failing script does not interrupt the
// native caller.
void GUIVMHelper::OnUpdate(BaseContainer& c) { Call(ON_UPDATE, c.GetMod(), RefOf(c), 0, NoArgs); }
void GUIVMHelper::OnDetectChange(BaseContainer& c) { Call(ON_DETECT_CHANGE, c.GetMod(), RefOf(c), 0, NoArgs); }

void GUIVMHelper::OnReceiveChange(BaseContainer& c, int32_t key, const GuiDataValue& value)
{
    // Each kind must push exactly one value, because the lambda always reports two arguments, key
    // and value. A kind added to GuiDataValue needs a case here, or the count passed to
    // CallbackEnd is too high.
    Call(ON_RECEIVE_CHANGE, c.GetMod(), RefOf(c), 0, [&](lua_State* L) {
        lua_pushnumber(L, key);
        switch (value.kind) {
        case GuiDataValue::INTEGER: lua_pushnumber(L, value.i); break;
        case GuiDataValue::DOUBLE: lua_pushnumber(L, value.d); break;
        case GuiDataValue::STRING: lua_pushlstring(L, value.s.data(), value.s.size()); break;
        case GuiDataValue::BOOLEAN: lua_pushboolean(L, value.b ? 1 : 0); break;
        }
        return 2u;
    });
}

void GUIVMHelper::OnEvent(BaseContainer& c, int32_t eventId, const std::string& text)
{
    Call(ON_EVENT, c.GetMod(), RefOf(c), 0, [&](lua_State* L) {
        lua_pushnumber(L, eventId);
        // Passing the length keeps zero bytes inside the text, which a C string push would cut
        // off.
        lua_pushlstring(L, text.data(), text.size());
        return 2u;
    });
}

// The Lua hook returns what the script's OnClose returns, but zero results are requested, so it is
// dropped.
void GUIVMHelper::OnClose(BaseContainer& c) { Call(ON_CLOSE, c.GetMod(), RefOf(c), 0, NoArgs); }

// The Lua side replays its cached events inside this call, so g must be ready to take
// TriggerServerEvent and TriggerClientEvent by now. A failure is not thrown, unlike in Ensure.
void GUIVMHelper::UIEnsure(GuiContainer& g)
{
    Call(UI_ENSURE, g.GetMod(), RefOf(g), 0, [&](lua_State* L) {
        PushScriptObject(L, &g, "GuiContainer");
        return 1u;
    });
}

void GUIVMHelper::UIOnClose(GuiContainer& g) { Call(UI_ON_CLOSE, g.GetMod(), RefOf(g), 0, NoArgs); }
void GUIVMHelper::UIOnUpdate(GuiContainer& g) { Call(UI_ON_UPDATE, g.GetMod(), RefOf(g), 0, NoArgs); }

// Makes the machine drop script references into the size bytes starting at object, so that no
// script reaches that memory through them later. Call it before the memory is released or reused.
void GUIVMHelper::Forget(const void* object, size_t size)
{
    // The types under which a container and what lies inside it (its queue, its watcher) reach
    // scripts.
    static const char* const kTypes[] = {"BaseContainer", "GuiContainer", "SlotCommandQueue", "DataWatcher"};
    // The range covers members stored inside the object, but only under the listed type names;
    // another member type handed to scripts needs its name in kTypes.
    if (m_vm) Kelvane::LuaBind::ForgetReferencesInto(m_vm->GetState(), object, size, kTypes, sizeof(kTypes) / sizeof(kTypes[0]));
}
