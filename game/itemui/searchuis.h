#pragma once
// The client's two item UIs without a server side: the item browser's (12), whose slot n shows
// one item of id n, and the recipe lookup's (13), whose 100 slots show the recipe on the page
// (slot 99 the searched item). Neither is sent to the server, and their cells take and give
// nothing: they only show items.
#include <cstdint>

#include "itemui/baseui.h"
#include "itemui/guiids.h"

class SearchBUIClient : public BaseUI {
public:
    // Slots for every item id of the loaded items (at least the fixed 100).
    explicit SearchBUIClient(BuiContainer* owner);
    // Sized again for the items loaded now, every slot emptied (the window opens: the container
    // is made before the game data load, and another game may load other items).
    void Fit();
    // One item of id n (filled the first time it is asked for); empty for an id without an
    // enabled item or outside the slots.
    CellRef GetSlot(int32_t index) override;
    bool CanPut(int32_t, const CellRef&) override { return false; }
    bool QuickInsert(CellRef) override { return false; }
    bool IsResultSlot(int32_t) const override { return true; }
    bool TakeResult(int32_t, int32_t, int32_t, CellRef) override { return false; }
    void OnClose() override {}
};

class SearchInfoBUIClient : public BaseUI {
public:
    static constexpr int32_t SLOTS = 100;
    static constexpr int32_t SEARCHED_SLOT = 99;
    explicit SearchInfoBUIClient(BuiContainer* owner);
    bool CanPut(int32_t, const CellRef&) override { return false; }
    bool QuickInsert(CellRef) override { return false; }
    bool IsResultSlot(int32_t) const override { return true; }
    bool TakeResult(int32_t, int32_t, int32_t, CellRef) override { return false; }
    void OnClose() override {}
    // Shows count items of the id in the slot (nothing for an id without an item); clears it for
    // id 0.
    void Show(int32_t slot, int32_t itemId, int32_t count);
    void ClearAll();
};
