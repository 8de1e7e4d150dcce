#pragma once
// The Lua side of scripted containers as the native containers see it. A mod opens a container
// for a player through its open hooks; the Lua object they answer (a Container on the server, a
// GuiContainer on the client) is kept by registry reference, and the native BaseContainer and
// GuiContainer call its hooks ("Container/__Ensure", "Container/OnUpdate", ...) through the side's
// ContainerScripts, each call under the container's mod as the side's operated mod.
//
// The game's script host, which stands above the containers, installs one object per side
// (SetContainerScripts). While none is installed (plain tests, a side without a machine) no
// container has a Lua object: nothing opens through hooks, CanInteractWith answers true and the
// other hooks are skipped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Mod;
class BaseContainer;
class GuiContainer;
namespace PlayerNS {
class Entity;
}

// A value of the GUI data wire, handed to "Container/OnReceiveChange".
struct GuiDataValue {
    enum Kind : int32_t { INTEGER = 0, DOUBLE = 1, STRING = 2, BOOLEAN = 3 };
    Kind kind = INTEGER;
    int32_t i = 0;
    double d = 0.0;
    std::string s;
    bool b = false;
};

class ContainerScripts {
public:
    // No Lua object.
    static constexpr int32_t NO_REF = -1;

    virtual ~ContainerScripts() = default;

    // The mod's open hooks of this side, in order, with (key, player, b, c) under the mod as
    // operated mod, until one answers a value: its registry reference, or NO_REF.
    virtual int32_t RunOpenHooks(Mod* mod, int32_t key, PlayerNS::Entity& player, int32_t b, int32_t c) = 0;
    // Client: the Lua Container of a GuiContainer object ("Container/UIGetContainer"), as a new
    // registry reference, or NO_REF.
    virtual int32_t ContainerOfGui(Mod* mod, int32_t guiRef) = 0;
    // Frees a registry reference this object made.
    virtual void Release(int32_t ref) = 0;

    // "Container/__Ensure": the Lua object registers its slots. A Lua error is reported and
    // thrown as Kelvane::Exception with its text.
    virtual void Ensure(BaseContainer& container) = 0;
    virtual bool CanInteractWith(BaseContainer& container, PlayerNS::Entity& player) = 0;
    virtual void OnUpdate(BaseContainer& container) = 0;
    virtual void OnDetectChange(BaseContainer& container) = 0;
    // Whether "Container/OnReceiveChange" exists (the GUI data is read past otherwise).
    virtual bool HasReceiveHook() const = 0;
    virtual void OnReceiveChange(BaseContainer& container, int32_t key, const GuiDataValue& value) = 0;
    virtual void OnEvent(BaseContainer& container, int32_t eventId, const std::string& text) = 0;
    virtual void OnClose(BaseContainer& container) = 0;
    // "Container/__UIEnsure", "Container/UIOnClose", "Container/UIOnUpdate".
    virtual void UIEnsure(GuiContainer& gui) = 0;
    virtual void UIOnClose(GuiContainer& gui) = 0;
    virtual void UIOnUpdate(GuiContainer& gui) = 0;
    // Empties the Lua machine's references into the size bytes at object (a container going
    // away): a script that kept one gets the invalid-self error, never the freed memory.
    virtual void Forget(const void* object, size_t size) = 0;
};

// The installed object of a side (server true), or null. Main thread.
void SetContainerScripts(bool server, std::shared_ptr<ContainerScripts> scripts);
const std::shared_ptr<ContainerScripts>& GetContainerScripts(bool server);

// A container's Lua object: its side, registry reference and the side's scripts object, which
// frees the reference when the last holder lets go.
struct GUIVMRef {
    GUIVMRef(bool server, int32_t ref, std::shared_ptr<ContainerScripts> scripts)
        : side(server), ref(ref), scripts(std::move(scripts))
    {
    }
    ~GUIVMRef()
    {
        if (scripts && ref != ContainerScripts::NO_REF) scripts->Release(ref);
    }
    GUIVMRef(const GUIVMRef&) = delete;
    GUIVMRef& operator=(const GUIVMRef&) = delete;

    bool side;
    int32_t ref;
    std::shared_ptr<ContainerScripts> scripts;
};
