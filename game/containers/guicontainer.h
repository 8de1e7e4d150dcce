#pragma once
// GuiContainer: the client's controller of a scripted container window, paired with the client's
// BaseContainer. Its Lua object (the mod's GuiContainer) raises events: client events run the
// container's "Container/OnEvent" at once, server events wait in the event list, which the
// player's client sync sends (server-bound 42) and empties.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/basecontainer.h"
#include "containers/containerscripts.h"

class Mod;

class GuiContainer {
public:
    struct EventElement {
        int32_t eventId = 0;
        std::string text;
    };
    // Events waiting for the next send; more are dropped (a script raising events in a loop).
    static constexpr size_t MAX_PENDING_EVENTS = 256;

    // With a Lua object and the client's scripts installed, keeps it and runs
    // "Container/__UIEnsure".
    GuiContainer(Mod* mod, int32_t ref, int32_t id, std::shared_ptr<BaseContainer> container);
    // Scripts' references to the controller are emptied first.
    ~GuiContainer();
    GuiContainer(const GuiContainer&) = delete;
    GuiContainer& operator=(const GuiContainer&) = delete;

    // Queues the event for the server; false when the list is full.
    bool TriggerServerEvent(int32_t eventId, const std::string& text);
    // The client container's TriggerEvent at once (nothing without one).
    void TriggerClientEvent(int32_t eventId, const std::string& text);

    void RunUIOnClose();
    void RunUIOnUpdate();

    Mod* GetMod() const { return m_mod; }
    const std::shared_ptr<BaseContainer>& GetContainer() const { return m_container; }
    const std::shared_ptr<GUIVMRef>& VMRef() const { return m_vmRef; }

    int32_t id = 0;
    int32_t remote = 0;
    std::vector<EventElement> events;

private:
    std::shared_ptr<GUIVMRef> m_vmRef;
    Mod* m_mod = nullptr;
    std::shared_ptr<BaseContainer> m_container;
};
