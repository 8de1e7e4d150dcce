/*
 * Fills the cells of two display-only windows on the client. The browser creates each item when
 * its slot is first read, while the recipe lookup is written slot by slot through Show and emptied
 * by ClearAll.
 */
#include "itemui/searchuis.h"

#include <algorithm>

#include "items/itemregistry.h"

namespace {

int32_t BrowserSlots()
{
    // The extra slot is for index 0, since slot numbers equal item ids: 250 items need 251 slots.
    const int32_t items = g_itemRegistry ? g_itemRegistry->ItemCount() + 1 : 0;
    return std::max(FIXED_UI_SLOTS[GuiIds::SEARCH], items);
}

bool IsShownItem(int32_t id)
{
    return g_itemRegistry && id >= 1 && id <= g_itemRegistry->ItemCount() && g_itemRegistry->Row(id).enabled &&
           g_itemRegistry->items.count(id) != 0;
}

} // namespace

SearchBUIClient::SearchBUIClient(BuiContainer* owner) : BaseUI(owner, BrowserSlots(), 0)
{
    remote = false;
}

void SearchBUIClient::Fit() { ResetOwnSlots(BrowserSlots()); }

CellRef SearchBUIClient::GetSlot(int32_t index)
{
    if (index < 0 || index >= SlotCount()) return CellRef();
    SPIE& slot = OwnSlot(index);
    // An id that is not shown stays empty and is tested again on each read.
    if (slot.IsEmpty() && IsShownItem(index)) CellRef::Create(CellRef(&slot), index, 1);
    return CellRef(&slot);
}

SearchInfoBUIClient::SearchInfoBUIClient(BuiContainer* owner) : BaseUI(owner, SLOTS, 0)
{
    remote = false;
}

void SearchInfoBUIClient::Show(int32_t slot, int32_t itemId, int32_t count)
{
    if (slot < 0 || slot >= SlotCount()) return;
    CellRef cell(&OwnSlot(slot));
    // Cleared first, so an id without an item leaves the slot empty instead of showing the
    // previous one.
    CellRef::Clear(cell);
    if (itemId < 1 || !g_itemRegistry || itemId > g_itemRegistry->ItemCount() || g_itemRegistry->items.count(itemId) == 0)
        return;
    CellRef::Create(cell, itemId, 1);
    CellRef::SetCount(cell, std::max(1, count));
}

void SearchInfoBUIClient::ClearAll()
{
    for (int32_t i = 0; i < SlotCount(); ++i) CellRef::Clear(CellRef(&OwnSlot(i)));
}
