/*
 * Applies the local player's slot operations at once through the base container, then passes
 * accepted ones on a remote UI to the sender. The server's packets come the other way: slot and
 * value blocks are written into the UIs, while openings and closings are queued as window changes
 * until TakeWindowChanges is called. Setup has to fill the table first, because slots, values or
 * an opening for an id without a UI are only counted as ignored. With a null sender the local part
 * of each operation still happens.
 */
#include "itemui/buicontainerclient.h"

#include "itemui/blockuis.h"
#include "itemui/buicontainerserver.h"
#include "itemui/cellforms.h"
#include "itemui/playeruis.h"
#include "itemui/repairui.h"
#include "itemui/searchuis.h"
#include "utils/kvlog.h"

BuiContainerClient::BuiContainerClient() : BuiContainer(false) {}

void BuiContainerClient::Setup(BuiClientSender* sender)
{
    m_sender = sender;
    AddUI(GuiIds::SHORTCUT, std::make_shared<ShortcutBUIClient>(this));
    AddUI(GuiIds::INVENTORY, std::make_shared<InventoryBUIClient>(this));
    AddUI(GuiIds::STATS, std::make_shared<StatsBUIClient>(this));
    AddUI(GuiIds::CRAFT, std::make_shared<CraftBUIClient>(this, GuiIds::CRAFT));
    AddUI(GuiIds::CRAFT_TABLE, std::make_shared<CraftBUIClient>(this, GuiIds::CRAFT_TABLE));
    AddUI(GuiIds::SMELT, std::make_shared<SmeltBUIClient>(this));
    AddUI(GuiIds::BREW, std::make_shared<BrewBUIClient>(this));
    AddUI(GuiIds::REPAIR, std::make_shared<RepairBUIClient>(this));
    AddUI(GuiIds::ENCHANT, std::make_shared<EnchantBUIClient>(this));
    AddUI(GuiIds::STORAGE, std::make_shared<StorageBUIClient>(this));
    AddUI(GuiIds::SHOOTER, std::make_shared<ShooterBUIClient>(this));
    AddUI(GuiIds::PORTAL, std::make_shared<PortalBUIClient>(this));
    // The item browser and the recipe lookup: shown items only, never sent.
    AddUI(GuiIds::SEARCH, std::make_shared<SearchBUIClient>(this));
    AddUI(GuiIds::SEARCH_INFO, std::make_shared<SearchInfoBUIClient>(this));
    for (GuiId id : UIIds()) {
        BaseUI* ui = FindUI(id);
        const bool permanent = id >= GuiIds::SHORTCUT && id <= GuiIds::CRAFT;
        ui->permanent = permanent;
        ui->open = permanent;
        // The server makes the same exceptions for the UIs it has, so a close frees the cursor on
        // both sides or on neither.
        ui->keepsCursor = id != GuiIds::SHORTCUT && id != GuiIds::PORTAL && id != GuiIds::SEARCH && id != GuiIds::SEARCH_INFO;
    }
}

void BuiContainerClient::Reset()
{
    // UIIds returns a list of its own, so closing UIs, which frees the entries of mod ones, does
    // not disturb the loop.
    for (GuiId id : UIIds()) {
        BaseUI* ui = FindUI(id);
        if (!ui) continue;
        // Cleared before the close, because CloseUI may free a mod UI and ui must not be touched
        // afterwards.
        ui->result = UIResult::ACCEPTED;
        if (ui->open && !ui->permanent) CloseUI(id);
    }
    m_windowChanges.clear();
}

std::vector<BuiWindowChange> BuiContainerClient::TakeWindowChanges()
{
    std::vector<BuiWindowChange> taken;
    // Changes added after the swap go into a fresh list and wait for the next call.
    taken.swap(m_windowChanges);
    return taken;
}

void BuiContainerClient::AddWindowChange(const BuiWindowChange& change)
{
    if (m_windowChanges.size() >= MAX_WINDOW_CHANGES) {
        ++m_ignored;
        return;
    }
    m_windowChanges.push_back(change);
}

bool BuiContainerClient::OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags)
{
    // The qualified call runs the base operation itself. A refused click is not sent: it changed
    // nothing here that the server would have to match.
    if (!BuiContainer::OnSlotClick(id, slot, type, flags)) return false;
    BaseUI* ui = FindUI(id);
    if (ui && ui->remote && m_sender) m_sender->SendClick(id, slot, type, flags);
    return true;
}

bool BuiContainerClient::OnSlotSplit(GuiId id, const SplitList& list, int32_t total)
{
    if (!BuiContainer::OnSlotSplit(id, list, total)) return false;
    BaseUI* ui = FindUI(id);
    if (ui && ui->remote && m_sender) m_sender->SendSplit(id, total, list);
    return true;
}

void BuiContainerClient::CloseWindow(GuiId id)
{
    BaseUI* ui = FindUI(id);
    if (!ui) return;
    // Closing frees a mod window's entry, and the window with it.
    const bool remote = ui->remote;
    CloseUI(id);
    if (remote && m_sender) m_sender->SendClose(id);
    // The release must follow the close, since an open UI that keeps the cursor blocks it. It is
    // not sent: the server does the same in OnCloseRequest.
    if (CanReleaseHeldStack()) ReleaseHeldStack();
}

void BuiContainerClient::RefuseModWindow(GuiId id)
{
    CloseUI(id);
    // Sent even if the window was never added here, because the server opened its entry before
    // announcing it. A fixed id is closed without a message.
    if (id >= GuiIds::FIRST_MOD && m_sender) m_sender->SendClose(id);
}

void BuiContainerClient::SendAction(GuiId id, int32_t a, int32_t b)
{
    if (m_sender) m_sender->SendAction(id, a, b);
}

void BuiContainerClient::ClickBlock(int32_t x, int32_t y)
{
    if (m_sender) m_sender->SendBlockClick(x, y);
}

// ---- the server's packets ---------------------------------------------------------------------------

void BuiContainerClient::OnServerClosed(GuiId id)
{
    if (id < 1 || !FindUI(id)) {
        ++m_ignored;
        return;
    }
    // The held stack stays on the cursor, unlike in CloseWindow; the server's Update does not
    // release it on such a close either.
    CloseUI(id);
    AddWindowChange({BuiWindowChange::CLOSED, id, {}});
}

void BuiContainerClient::OnRefused(GuiId id)
{
    // The server sends the corrected slots before the refusal, so only the acknowledgement is left
    // to do. Until it arrives, the server drops further operations on this UI.
    if (m_sender) m_sender->SendRefusalSeen(id);
}

void BuiContainerClient::ReadSlots(GuiId id, Kelvane::ByteStream& entries)
{
    BaseUI* ui = id >= 1 ? FindUI(id) : nullptr;
    if (!ui) {
        ++m_ignored;
        return;
    }
    // The whole block is read once before anything of it is applied: a bad entry drops it all.
    const unsigned start = entries.GetReadPosition();
    while (entries.ReadableCount() > 0) {
        entries.ReadIntVarLen();
        // An empty CellRef makes this a trial read: the entry is consumed and stored nowhere.
        ItemUICells::ReadCell(entries, CellRef());
    }
    entries.SetReadPosition(start);
    while (entries.ReadableCount() > 0) {
        const int32_t slot = entries.ReadIntVarLen();
        CellRef cell;
        // The cursor's entry is applied even while the UI is closed; the server relies on this
        // when it answers a click on a UI that is not open.
        if (slot == BuiContainerServer::CURSOR_ENTRY) cell = HeldStack();
        else if (ui->open) cell = ui->Cell(slot);
        // An entry for no cell (a closed UI, a slot outside it) is read past.
        ItemUICells::ReadCell(entries, cell);
        if (cell.IsValid()) cell.MarkChanged();
    }
}

void BuiContainerClient::OnServerOpened(GuiId id)
{
    BaseUI* ui = id >= 1 ? FindUI(id) : nullptr;
    if (!ui) {
        ++m_ignored;
        return;
    }
    // Must be set before the contents arrive, because ReadSlots and ReadValues apply nothing to
    // the cells and values of a closed UI.
    ui->open = true;
    ui->result = UIResult::ACCEPTED;
    AddWindowChange({BuiWindowChange::OPENED, id, {}});
}

void BuiContainerClient::ReadValues(GuiId id, Kelvane::ByteStream& entries)
{
    BaseUI* ui = id >= 1 ? FindUI(id) : nullptr;
    const bool apply = ui && ui->open;
    if (!apply) ++m_ignored;
    const unsigned start = entries.GetReadPosition();
    while (entries.ReadableCount() > 0) {
        entries.ReadIntVarLen();
        entries.ReadIntVarLen();
    }
    if (!apply) return;
    entries.SetReadPosition(start);
    while (entries.ReadableCount() > 0) {
        const int32_t index = entries.ReadIntVarLen();
        const int32_t value = entries.ReadIntVarLen();
        // An index outside the UI is skipped and the rest still applies: with 2 values, the pair
        // 2, 40 is dropped and 1, 40 is stored.
        if (index >= 0 && index < ui->ValueCount()) ui->values[static_cast<size_t>(index)].value = value;
    }
}

// Only queues the record; no UI is added to the table here. Ids below FIRST_MOD belong to the
// fixed UIs and are refused.
void BuiContainerClient::OnModUIOpened(GuiId id, const ModUIRecord& record)
{
    if (id < GuiIds::FIRST_MOD) {
        ++m_ignored;
        return;
    }
    AddWindowChange({BuiWindowChange::MOD_OPENED, id, record});
}
