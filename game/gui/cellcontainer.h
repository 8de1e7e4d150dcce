#pragma once
// CellContainer: what the GUI's item cells need of the local player's item-UI container -- whether
// a UI is open, the item in one of its slots and on the cursor, and the two slot operations a
// cell or a drag asks for (a click of a type, a split of the cursor stack over slots). The
// client's container answers through an adapter (gui/clientitemcontainer.h); tests answer
// with a small table of their own. Main thread only.
#include <cstdint>
#include <utility>
#include <vector>

#include "render/itemslotrenderer.h"

class CellContainer {
public:
    // Slot operation types of a click (the container's OnSlotClick).
    enum ClickType : int32_t { PICK = 0, SWAP = 1, COLLECT = 2, PICK_HALF = 3, QUICK_MOVE = 4, NOTIFY = 5 };
    // Modifier bits of a click: Shift, Control, Z.
    enum ClickFlag : int32_t { FLAG_SHIFT = 1, FLAG_CONTROL = 2, FLAG_Z = 4 };
    // One element of a split: the slot and how many items it receives.
    using SplitList = std::vector<std::pair<int32_t, int32_t>>;

    virtual ~CellContainer() = default;
    // Whether the UI of the gui id exists and is open.
    virtual bool IsOpen(int32_t guiId) const = 0;
    // The item in the slot of the UI; an empty view for an empty slot, an unknown UI or a slot
    // outside it.
    virtual SlotItemView SlotItem(int32_t guiId, int32_t slot) const = 0;
    // The stack on the cursor; empty when none.
    virtual SlotItemView HeldItem() const = 0;
    // The item's maximum stack size (at least 1); from the item registry unless overridden.
    virtual int32_t MaxStackSize(int32_t itemId) const;
    // The container's slot operations; false when refused (nothing changed).
    virtual bool OnSlotClick(int32_t guiId, int32_t slot, int32_t type, int32_t flags) = 0;
    virtual bool OnSlotSplit(int32_t guiId, const SplitList& list, int32_t total) = 0;
    // A form showing the UI opens: the UI is marked open (a permanent one already is).
    virtual void OpenUI(int32_t guiId) = 0;
    // A form showing the UI closes: the cursor stack is released when the container allows it,
    // the server is told for a remote UI, and the UI is closed.
    virtual void CloseUI(int32_t guiId) = 0;
    // Value number index of the UI (progress pictures); 0 when it has none.
    virtual int32_t UIValue(int32_t guiId, int32_t index) const = 0;
    // A button of a window asks its UI for an action (the chest's sort, take all, put all, fill
    // up): the server is told.
    virtual void SendUIAction(int32_t guiId, int32_t a, int32_t b) = 0;
    // The recipe lookup's slot shows count items of the id (0: empty); nothing by default.
    virtual void ShowLookupItem(int32_t, int32_t, int32_t) {}
    // Shows and hides the windows the server opened and closed since the last update (the GUI
    // manager asks at each update); nothing by default.
    virtual void ShowServerWindows() {}
};
