/*
 * Serves the GUI's requests, made by UI id and slot index, from the client item-UI container, and
 * reduces a cell's contents to the small view that is drawn. The UI is looked up afresh on each
 * request that needs one, so no pointer to it is kept between calls, and an unknown id gives an
 * empty view, zero or false. Window changes run the other way: they are taken from the container
 * and applied to the GUI manager in the order they come.
 */
#include "gui/clientitemcontainer.h"

#include "gui/guimanager.h"
#include "items/cellref.h"
#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "itemui/searchuis.h"

SlotItemView SlotItemViewOf(const CellRef& cell)
{
    SlotItemView view;
    // An invalid or empty cell gives the default view, so callers need no check of their own.
    if (!cell.IsValid() || cell.IsEmpty()) return view;
    view.itemId = cell.ItemId();
    view.count = cell.Count();
    if (const Slot* slot = cell.GetSlot()) {
        if (const ItemStack* stack = slot->GetStackRaw()) {
            view.tool = stack->GetItem().type == TOOLS;
            view.durable = stack->GetDurable();
            view.stack = cell.GetStack();
        }
    } else if (const SPIE* spie = cell.GetSPIE()) {
        // In this model only an ItemToolEntity carries durability; for another item, or none, the
        // cast gives null and the tool fields keep their defaults. view.stack is filled by the
        // other branch alone.
        if (const auto* tool = dynamic_cast<const ItemNS::ItemToolEntity*>(spie->item.get())) {
            view.tool = true;
            view.durable = tool->durable;
        }
    }
    return view;
}

bool ClientItemContainer::IsOpen(int32_t guiId) const
{
    const BaseUI* ui = m_container.FindUI(guiId);
    return ui && ui->open;
}

SlotItemView ClientItemContainer::SlotItem(int32_t guiId, int32_t slot) const
{
    BaseUI* ui = m_container.FindUI(guiId);
    // The range is checked before GetSlot: with 10 slots, 0 to 9 pass and 10 gives an empty view.
    if (!ui || slot < 0 || slot >= ui->SlotCount()) return SlotItemView();
    return SlotItemViewOf(ui->GetSlot(slot));
}

SlotItemView ClientItemContainer::HeldItem() const { return SlotItemViewOf(m_container.HeldStack()); }

bool ClientItemContainer::OnSlotClick(int32_t guiId, int32_t slot, int32_t type, int32_t flags)
{
    return m_container.OnSlotClick(guiId, slot, type, flags);
}

bool ClientItemContainer::OnSlotSplit(int32_t guiId, const SplitList& list, int32_t total)
{
    ::SplitList entries;
    // The container takes the global SplitList, so the pairs are copied over one by one in their
    // order.
    entries.reserve(list.size());
    for (const auto& e : list) entries.push_back({e.first, e.second});
    return m_container.OnSlotSplit(guiId, entries, total);
}

void ClientItemContainer::OpenUI(int32_t guiId)
{
    // A permanent UI always is; a block UI normally already is, opened by the server.
    BaseUI* ui = m_container.FindUI(guiId);
    if (ui && !ui->permanent) ui->open = true;
    // The browser's slots follow the items loaded now.
    if (auto* browser = dynamic_cast<SearchBUIClient*>(ui)) browser->Fit();
}

void ClientItemContainer::CloseUI(int32_t guiId) { m_container.CloseWindow(guiId); }

int32_t ClientItemContainer::UIValue(int32_t guiId, int32_t index) const
{
    const BaseUI* ui = m_container.FindUI(guiId);
    if (!ui || index < 0 || index >= ui->ValueCount()) return 0;
    return ui->values[static_cast<size_t>(index)].value;
}

void ClientItemContainer::SendUIAction(int32_t guiId, int32_t a, int32_t b) { m_container.SendAction(guiId, a, b); }

void ClientItemContainer::ShowLookupItem(int32_t slot, int32_t itemId, int32_t count)
{
    if (auto* lookup = dynamic_cast<SearchInfoBUIClient*>(m_container.FindUI(GuiIds::SEARCH_INFO)))
        lookup->Show(slot, itemId, count);
}

void ClientItemContainer::ShowServerWindows()
{
    for (const BuiWindowChange& change : m_container.TakeWindowChanges()) {
        switch (change.kind) {
        case BuiWindowChange::OPENED: m_manager.OpenWindow(change.id); break;
        case BuiWindowChange::CLOSED: m_manager.CloseWindowById(change.id); break;
        case BuiWindowChange::MOD_OPENED: {
            // The opener is optional. Without one the container refuses the mod's window, rather
            // than leaving the change without any answer.
            const auto& open = m_manager.GetCollaborators().openModWindow;
            if (open) open(m_container, change.id, change.record);
            else m_container.RefuseModWindow(change.id);
            break;
        }
        }
    }
}
