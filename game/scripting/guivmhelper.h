#pragma once
// The Lua side of scripted containers. Every game machine runs the container source
// (ContainerClassSource): the Lua classes Container (a window's logic and slots, on both sides)
// and GuiContainer (the client window's controller), and eleven global hooks whose names begin
// with "Container/". The CLIENT and SERVER machines then bind their side's GUIVMHelper, which
// resolves those hooks, keeps the mods' open hooks of its side (Mod:RegisterServerGuiLoaderCallback
// and Mod:RegisterClientGuiLoaderCallback) and is installed as the side's ContainerScripts, through
// which the native containers and the players call Lua.
//
// Every call runs under the container's mod as the side's operated mod (restored afterwards).
// Main thread; the server's calls run with the thread switched to the server side.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "containers/containerscripts.h"
#include "utils/kventitymanager.h"

namespace Kelvane {
class LuaCallback;
class LuaVirtualMachine;
} // namespace Kelvane
struct lua_State;

// The Lua source of Container and GuiContainer with their global hooks.
const char* ContainerClassSource();

class GUIVMHelper : public ContainerScripts {
public:
    enum HookId : int {
        ENSURE,
        CAN_INTERACT_WITH,
        ON_UPDATE,
        ON_DETECT_CHANGE,
        ON_RECEIVE_CHANGE,
        ON_EVENT,
        ON_CLOSE,
        UI_ENSURE,
        UI_GET_CONTAINER,
        UI_ON_CLOSE,
        UI_ON_UPDATE,
        HOOK_COUNT
    };
    static const char* const HOOK_NAMES[HOOK_COUNT];

    using Loaders = Kelvane::EntityManager<std::shared_ptr<Kelvane::LuaCallback>>;

    explicit GUIVMHelper(bool server) : m_server(server) {}

    // The side's helper (server true); while no machine is bound, one bound to none.
    static GUIVMHelper& Of(bool server);
    // A new helper for the side, bound to the machine (its hooks resolved) and installed as the
    // side's ContainerScripts. Containers made before keep the helper they were made with, so a
    // reference of a stopped machine is never freed in its successor.
    static void Start(bool server, Kelvane::LuaVirtualMachine* vm);
    // Unbinds the side's helper (its machine, hooks and the mods' open hooks are forgotten) and
    // uninstalls it.
    static void Stop(bool server);
    Kelvane::LuaVirtualMachine* GetVM() const { return m_vm; }
    Kelvane::LuaCallback* Hook(HookId id) const { return m_hooks[id]; }

    // A mod's open hooks of this side, in the order added.
    Loaders& LoadersOf(Mod* mod) { return m_loaders[mod]; }

    // ---- ContainerScripts -----------------------------------------------------------------
    int32_t RunOpenHooks(Mod* mod, int32_t key, PlayerNS::Entity& player, int32_t b, int32_t c) override;
    int32_t ContainerOfGui(Mod* mod, int32_t guiRef) override;
    void Release(int32_t ref) override;
    void Ensure(BaseContainer& container) override;
    bool CanInteractWith(BaseContainer& container, PlayerNS::Entity& player) override;
    void OnUpdate(BaseContainer& container) override;
    void OnDetectChange(BaseContainer& container) override;
    bool HasReceiveHook() const override { return m_hooks[ON_RECEIVE_CHANGE] != nullptr; }
    void OnReceiveChange(BaseContainer& container, int32_t key, const GuiDataValue& value) override;
    void OnEvent(BaseContainer& container, int32_t eventId, const std::string& text) override;
    void OnClose(BaseContainer& container) override;
    void UIEnsure(GuiContainer& gui) override;
    void UIOnClose(GuiContainer& gui) override;
    void UIOnUpdate(GuiContainer& gui) override;
    void Forget(const void* object, size_t size) override;

private:
    static std::shared_ptr<GUIVMHelper>& Current(bool server);
    void Unbind();
    int Side() const;
    // Calls hook id with the Lua object of ref and the native object (typeName) and pushArgs'
    // further arguments, under mod; false when the hook is missing or raised. Results stay on
    // the stack for the caller (results of them), who pops them.
    template <class PushArgs>
    bool Call(HookId id, Mod* mod, int32_t ref, unsigned results, PushArgs&& pushArgs);

    bool m_server;
    Kelvane::LuaVirtualMachine* m_vm = nullptr;
    Kelvane::LuaCallback* m_hooks[HOOK_COUNT] = {};
    std::unordered_map<Mod*, Loaders> m_loaders;
};
