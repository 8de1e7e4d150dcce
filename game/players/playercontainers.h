#pragma once
// The player's scripted container windows: the records of the containers open for a player, the
// openings and closings waiting to be carried out or told to the other side, the slot commands
// the client sends, and the player's two data watchers. PlayerNS::Entity holds one
// ContainerFields; its container operations (OpenGui, ProcessGuiOpen, CloseGui, GetContainerSlot,
// RunSlotCommands, ...) are defined in players/playercontainers.cpp.
//
// A container is named by its mod and a key; on the wire the mod is its index in the loaded-mod
// list. Each list is bounded: a client cannot make the server hold more than MAX_OPEN_CONTAINERS
// open containers or MAX_PENDING_OPENS pending openings per player.
#include <cstdint>
#include <memory>
#include <vector>

#include "containers/basecontainer.h"
#include "containers/datawatcher.h"
#include "containers/guicontainer.h"
#include "containers/slotcommandqueue.h"

class Mod;

namespace PlayerNS {

// One open container, in opening order.
struct ContainerElement {
    uint8_t visited = 0;
    // Server: 0 waiting for the client's answer, 1 the client refused, 2 the client opened it.
    int32_t state = 0;
    uint8_t dataPending = 0;    // server: send the full data at the next sync
    uint8_t opened = 0;         // server: announce the opening at the next sync
    uint8_t closeRequested = 0; // no longer counts as open
    uint8_t closed = 0;         // dropped by the next per-tick check
    std::shared_ptr<BaseContainer> container;
};

struct GuiOpenElement {
    Mod* mod = nullptr;
    int32_t key = 0, b = 0, c = 0;
    uint8_t remote = 0;
};

struct ContainerConfirmElement {
    int32_t modIndex = 0, key = 0;
    uint8_t opened = 0;
};

struct ContainerCloseElement {
    int32_t modIndex = 0, key = 0;
    bool operator==(const ContainerCloseElement& o) const { return modIndex == o.modIndex && key == o.key; }
};

struct ContainerFields {
    static constexpr size_t MAX_OPEN_CONTAINERS = 64;
    static constexpr size_t MAX_PENDING_OPENS = 64;

    // The player's own synchronised values (its inventories' slots first) and the values its
    // client reports.
    DataWatcher dataWatcher;
    DataWatcher remoteDataWatcher;
    SlotCommandQueue slotCommands;
    std::vector<ContainerElement> containerElements;
    std::vector<GuiOpenElement> guiOpenElements;
    std::vector<ContainerConfirmElement> containerConfirmElements;
    std::vector<ContainerCloseElement> containerCloseElements;
    // Client: the windows' controllers of the open containers, in opening order.
    std::vector<std::shared_ptr<GuiContainer>> guiContainers;
};

// The mod of a loaded-mod index, or null outside the list.
Mod* ModOfIndex(int32_t index);

} // namespace PlayerNS
