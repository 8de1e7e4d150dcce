#pragma once
// ClientItemContainer: the GUI's cells over the local player's client item-UI container -- what a
// cell shows is what the UI's GetSlot answers, the cursor is the container's held stack, the
// cells' clicks and splits are the container's (which sends them on) -- and the GUI's side of the
// server's window packets, taken from the container at each update (ShowServerWindows): a block UI
// the server opened shows its window over the backpack, one it closed hides. Main thread only.
#include "gui/cellcontainer.h"
#include "itemui/buicontainerclient.h"

class CellRef;
class GuiManager;

// What a cell shows of the item in a cell of either model.
SlotItemView SlotItemViewOf(const CellRef& cell);

class ClientItemContainer final : public CellContainer {
public:
    ClientItemContainer(BuiContainerClient& container, GuiManager& manager)
        : m_container(container), m_manager(manager)
    {
    }

    bool IsOpen(int32_t guiId) const override;
    SlotItemView SlotItem(int32_t guiId, int32_t slot) const override;
    SlotItemView HeldItem() const override;
    bool OnSlotClick(int32_t guiId, int32_t slot, int32_t type, int32_t flags) override;
    bool OnSlotSplit(int32_t guiId, const SplitList& list, int32_t total) override;
    void OpenUI(int32_t guiId) override;
    void CloseUI(int32_t guiId) override;
    int32_t UIValue(int32_t guiId, int32_t index) const override;
    void SendUIAction(int32_t guiId, int32_t a, int32_t b) override;
    void ShowLookupItem(int32_t slot, int32_t itemId, int32_t count) override;

    void ShowServerWindows() override;

    BuiContainerClient& Container() { return m_container; }

private:
    BuiContainerClient& m_container;
    GuiManager& m_manager;
};
