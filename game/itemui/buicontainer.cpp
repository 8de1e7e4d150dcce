/*
 * Keeps a player's table of item UIs and carries out slot operations on them. m_ids maps a GUI id
 * to an index in m_entries; entries in use form a doubly linked list from m_head to m_tail, while
 * freed ones are chained from m_freeHead through the same next field. Fixed UIs keep their
 * entries, whereas mod UIs take one on opening and give it back on closing. Clicks and splits
 * check that the UI exists, is open and is still valid, then move items between its cells and the
 * held stack and tell the UI through its put and pick handlers.
 */
#include "itemui/buicontainer.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "itemui/cellforms.h"
#include "players/playerentity.h"

namespace {
// Entries a container holds at most (fixed and mod UIs together): a script opening windows in a
// loop cannot grow the table without end.
constexpr int32_t MAX_ENTRIES = 1024;
} // namespace

BuiContainer::BuiContainer(bool isServer) : m_isServer(isServer), m_ownHeld(Slot::Create())
{
    // One more than the fixed count, so a fixed id equals its index and index 0 can mean not
    // found.
    m_entries.resize(GuiIds::FIXED_COUNT + 1);
    // Entry 0 is never given to a UI; 1-14 stand for the fixed ids, linked in order.
    for (int32_t i = 1; i <= GuiIds::FIXED_COUNT; ++i) {
        Entry& e = m_entries[static_cast<size_t>(i)];
        e.previous = i == 1 ? -1 : i - 1;
        e.next = i == GuiIds::FIXED_COUNT ? -1 : i + 1;
        m_ids[i] = i;
    }
    m_head = 1;
    m_tail = GuiIds::FIXED_COUNT;
}

BuiContainer::~BuiContainer()
{
    m_ids.clear();
    m_entries.clear();
}

CellRef BuiContainer::HeldStack() const
{
    if (PlayerNS::Entity* player = Player()) return ItemUICells::Cursor(*player);
    return CellRef(m_ownHeld);
}

// ---- the table ------------------------------------------------------------------------------------

int32_t BuiContainer::FindUIIndex(GuiId id) const
{
    const auto it = m_ids.find(id);
    return it == m_ids.end() ? 0 : it->second;
}

// A fixed id yields its index even when no UI was added under it; FindUI is the one that tests for
// a live UI.
int32_t BuiContainer::GetUIIndex(GuiId id) const
{
    const int32_t index = FindUIIndex(id);
    if (index == 0) throw std::runtime_error("Cannot open gui \"" + std::to_string(id) + "\"");
    return index;
}

BaseUI* BuiContainer::FindUI(GuiId id) const
{
    const int32_t index = FindUIIndex(id);
    if (index <= 0 || index >= static_cast<int32_t>(m_entries.size())) return nullptr;
    const Entry& e = m_entries[static_cast<size_t>(index)];
    return e.alive ? e.ui.get() : nullptr;
}

// A null ui takes the UI out but leaves the entry linked. m_liveCount moves only when the entry
// changes between empty and filled, so replacing one UI by another leaves it alone. The replaced
// UI gets no OnClose.
void BuiContainer::AddUI(GuiId id, std::shared_ptr<BaseUI> ui)
{
    if (!IsFixedGuiId(id)) throw std::invalid_argument("AddUI takes the fixed ids 1-14, not " + std::to_string(id));
    Entry& e = m_entries[static_cast<size_t>(id)];
    e.ui = std::move(ui);
    const bool alive = e.ui != nullptr;
    if (alive && !e.alive) ++m_liveCount;
    if (!alive && e.alive) --m_liveCount;
    e.alive = alive;
}

// Freed entries are reused before the table grows. The entry joins the tail whatever its index:
// with 15 closed and 16 still open, the next UI gets index 15 but follows 16 in the list. Returns
// 0 when the table is full.
int32_t BuiContainer::NewEntry()
{
    int32_t index;
    if (m_freeHead != -1) {
        index = m_freeHead;
        m_freeHead = m_entries[static_cast<size_t>(index)].next;
    } else {
        if (static_cast<int32_t>(m_entries.size()) >= MAX_ENTRIES) return 0;
        index = static_cast<int32_t>(m_entries.size());
        m_entries.emplace_back();
    }
    Entry& e = m_entries[static_cast<size_t>(index)];
    e.previous = m_tail;
    e.next = -1;
    if (m_tail != -1) m_entries[static_cast<size_t>(m_tail)].next = index;
    else m_head = index;
    m_tail = index;
    return index;
}

// The neighbours are relinked first, because next is then reused for the free chain. Erasing the
// id is left to the caller.
void BuiContainer::FreeEntry(int32_t index)
{
    Entry& e = m_entries[static_cast<size_t>(index)];
    if (e.previous != -1) m_entries[static_cast<size_t>(e.previous)].next = e.next;
    else m_head = e.next;
    if (e.next != -1) m_entries[static_cast<size_t>(e.next)].previous = e.previous;
    else m_tail = e.previous;
    if (e.alive) --m_liveCount;
    e.ui.reset();
    e.alive = false;
    e.previous = -1;
    e.next = m_freeHead;
    m_freeHead = index;
}

// The server's id is the entry index, so an id can come back after its UI closes; the client uses
// the id it is given and refuses one below FIRST_MOD or already in use. Position, entry and id are
// set before OnOpen, which may need them, and a refusal is undone by CloseUI, so OnClose runs then
// too.
GuiId BuiContainer::AddModUI(const ModUIRecord& record, std::shared_ptr<BaseUI> ui, GuiId clientId)
{
    if (!ui) return 0;
    if (!m_isServer && (clientId < GuiIds::FIRST_MOD || FindUIIndex(clientId) != 0)) return 0;
    const int32_t index = NewEntry();
    if (index == 0) return 0;
    const GuiId id = m_isServer ? index : clientId;
    Entry& e = m_entries[static_cast<size_t>(index)];
    e.ui = std::move(ui);
    e.alive = true;
    ++m_liveCount;
    m_ids[id] = index;
    BaseUI& u = *e.ui;
    u.x = record.x;
    u.y = record.y;
    u.open = true;
    u.distanceBound = true;
    if (!u.OnOpen()) {
        CloseUI(id);
        return 0;
    }
    return id;
}

// An unknown id does nothing. The open flag falls before OnClose, so the handler sees the UI as
// closed unless it is permanent. A fixed id keeps its UI and entry for the next opening; a mod's
// entry is freed and its id forgotten.
void BuiContainer::CloseUI(GuiId id)
{
    const int32_t index = FindUIIndex(id);
    if (index <= 0 || index >= static_cast<int32_t>(m_entries.size())) return;
    Entry& e = m_entries[static_cast<size_t>(index)];
    if (e.ui) {
        // Held while OnClose runs: the UI may close itself or reach the table.
        std::shared_ptr<BaseUI> ui = e.ui;
        if (!ui->permanent) ui->open = false;
        ui->distanceBound = false;
        ui->OnClose();
        ui->ForgetSent();
    }
    if (id >= GuiIds::FIRST_MOD) {
        FreeEntry(index);
        m_ids.erase(id);
    }
}

// A permanent UI is passed over: closing leaves it open, so its keepsCursor would hold the stack
// back without end.
bool BuiContainer::CanReleaseHeldStack() const
{
    if (HeldStack().IsEmpty()) return false;
    for (const Entry& e : m_entries)
        if (e.alive && e.ui && e.ui->open && !e.ui->permanent && e.ui->keepsCursor) return false;
    return true;
}

void BuiContainer::ReleaseHeldStack()
{
    PlayerNS::Entity* player = Player();
    CellRef held = HeldStack();
    if (!player || held.IsEmpty()) return;
    ItemUICells::QuickMoveIntoPlayer(*player, held);
    held.MarkChanged();
}

std::vector<GuiId> BuiContainer::UIIds() const
{
    std::vector<GuiId> ids;
    for (const auto& [id, index] : m_ids)
        if (index > 0 && index < static_cast<int32_t>(m_entries.size()) && m_entries[static_cast<size_t>(index)].alive)
            ids.push_back(id);
    return ids;
}

void BuiContainer::ForEachUIInEntryOrder(const std::function<void(GuiId, BaseUI&)>& f) const
{
    // The ids of the entries, so that f sees each UI under its id.
    std::vector<GuiId> idOf(m_entries.size(), 0);
    for (const auto& [id, index] : m_ids)
        if (index > 0 && index < static_cast<int32_t>(idOf.size())) idOf[static_cast<size_t>(index)] = id;
    for (int32_t i = m_head; i != -1;) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        // Read before f runs: f may close this UI, and FreeEntry then points next into the free
        // chain.
        const int32_t next = e.next;
        if (e.alive && e.ui && idOf[static_cast<size_t>(i)] != 0) {
            std::shared_ptr<BaseUI> hold = e.ui;
            f(idOf[static_cast<size_t>(i)], *hold);
        }
        i = next;
    }
}

// ---- slot interactions ----------------------------------------------------------------------------

BaseUI* BuiContainer::OperationUI(GuiId id) const
{
    if (id < 1) return nullptr;
    return FindUI(id);
}

bool BuiContainer::OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags)
{
    BaseUI* ui = OperationUI(id);
    if (!ui) return false;
    // Keeps the UI alive to the end: a handler may close it, and the result is still written
    // afterwards.
    std::shared_ptr<BaseUI> hold = m_entries[static_cast<size_t>(FindUIIndex(id))].ui;
    ui->result = UIResult::ACCEPTED;
    if (!ui->open) {
        ui->result = UIResult::NOT_OPEN;
        return false;
    }
    if (!ui->IsStillValid()) {
        ui->result = UIResult::NOT_VALID;
        return false;
    }
    if (!ClickOn(*ui, slot, type, flags)) {
        ui->result = UIResult::REFUSED;
        return false;
    }
    return true;
}

bool BuiContainer::ClickOn(BaseUI& ui, int32_t slot, int32_t type, int32_t flags)
{
    if (type < 0 || type > ClickType::LAST) return false;
    CellRef cell = ui.Cell(slot);
    if (!cell.IsValid()) return false;
    CellRef held = HeldStack();
    // A slot could refer to the cursor cell itself. COLLECT on it, say with 5 items, would set the
    // count to 10 and then clear that same cell, losing them all.
    if (cell == held) return false;
    if (ui.IsResultSlot(slot)) return ui.TakeResult(slot, type, flags, held);
    const bool heldEmpty = held.IsEmpty();
    const bool cellEmpty = cell.IsEmpty();
    switch (type) {
    case ClickType::PICK_ALL:
        if (!heldEmpty || cellEmpty) return false;
        // The source is cleared only after Replace has succeeded; otherwise a refused copy would
        // lose the stack.
        if (!CellRef::Replace(held, cell)) return false;
        CellRef::Clear(cell);
        ui.OnSlotPick(slot, flags);
        return true;
    case ClickType::SWAP:
        if (heldEmpty || cellEmpty || held.ItemId() == cell.ItemId()) return false;
        if (!ui.CanPut(slot, held)) return false;
        if (!CellRef::Swap(held, cell)) return false;
        ui.OnSlotPick(slot, flags);
        ui.OnSlotPut(slot, flags);
        return true;
    // With a maximum of 64, held 50 and cell 30 make 80: the cell gives 14 and keeps 16, and held
    // becomes 64. With held 20 and cell 30 held becomes 50 and the cell is cleared.
    case ClickType::COLLECT: {
        if (heldEmpty || cellEmpty || !CellRef::IsAlike(held, cell)) return false;
        const int64_t max = held.Max();
        const int64_t heldCount = held.Count();
        const int64_t cellCount = cell.Count();
        if (heldCount >= max) return false;
        if (heldCount + cellCount > max) {
            CellRef::DecrCount(cell, static_cast<int>(max - heldCount));
            CellRef::SetCount(held, static_cast<int>(max));
        } else {
            CellRef::SetCount(held, static_cast<int>(heldCount + cellCount));
            CellRef::Clear(cell);
        }
        held.MarkChanged();
        ui.OnSlotPick(slot, flags);
        return true;
    }
    case ClickType::PICK_HALF: {
        if (!heldEmpty || cellEmpty) return false;
        const int32_t count = cell.Count();
        // The odd item goes to the hand: 7 gives 4 held and 3 left; 1 gives 1 held, and the cell
        // is cleared.
        const int32_t n = count / 2 + count % 2;
        if (!CellRef::Replace(held, cell)) return false;
        CellRef::SetCount(held, n);
        if (n >= count) CellRef::Clear(cell);
        else CellRef::DecrCount(cell, n);
        ui.OnSlotPick(slot, flags);
        return true;
    }
    default: // 4, 5: the UI's pick handler acts on the flags
        if (!heldEmpty || cellEmpty) return false;
        ui.OnSlotPick(slot, flags);
        return true;
    }
}

bool BuiContainer::OnSlotSplit(GuiId id, const SplitList& list, int32_t total)
{
    BaseUI* ui = OperationUI(id);
    if (!ui) return false;
    std::shared_ptr<BaseUI> hold = m_entries[static_cast<size_t>(FindUIIndex(id))].ui;
    ui->result = UIResult::ACCEPTED;
    if (!ui->open) {
        ui->result = UIResult::NOT_OPEN;
        return false;
    }
    if (!ui->IsStillValid()) {
        ui->result = UIResult::NOT_VALID;
        return false;
    }
    if (!SplitOn(*ui, list, total)) {
        ui->result = UIResult::REFUSED;
        return false;
    }
    return true;
}

bool BuiContainer::SplitOn(BaseUI& ui, const SplitList& list, int32_t total)
{
    CellRef held = HeldStack();
    if (held.IsEmpty() || total < 1 || held.Count() < total) return false;
    if (list.empty() || list.size() > static_cast<size_t>(ui.SlotCount())) return false;
    const int64_t max = held.Max();
    // Every entry is checked before anything moves; sums are taken wide so nothing wraps.
    std::vector<CellRef> cells;
    cells.reserve(list.size());
    // Each entry is measured against the cell as it was before the split, so a repeated slot would
    // pass twice: 40 and 40 each fit under 64, but not together.
    std::unordered_set<int32_t> seen;
    int64_t sum = 0;
    for (const SplitEntry& e : list) {
        if (e.count < 1 || !seen.insert(e.slot).second) return false;
        CellRef cell = ui.Cell(e.slot);
        if (!cell.IsValid() || cell == held) return false;
        if (!ui.CanPut(e.slot, held)) return false;
        const int64_t has = cell.IsEmpty() ? 0 : cell.Count();
        if (!cell.IsEmpty() && !CellRef::IsAlike(held, cell)) return false;
        if (has + e.count > max) return false;
        sum += e.count;
        cells.push_back(cell);
    }
    if (sum != total) return false;

    int64_t placed = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        CellRef& cell = cells[i];
        const SplitEntry& e = list[i];
        if (cell.IsEmpty()) {
            // A cell whose own listeners refuse the stack takes nothing; its share stays held.
            if (!CellRef::Replace(cell, held)) continue;
            CellRef::SetCount(cell, e.count);
        } else {
            CellRef::SetCount(cell, cell.Count() + e.count);
        }
        placed += e.count;
        ui.OnSlotPut(e.slot, 0);
    }
    // Subtracts what was placed, not the total: with 12 held and 5 + 5 asked, 2 remain, or 7 when
    // one of the cells refused.
    const int64_t left = held.Count() - placed;
    if (left <= 0) CellRef::Clear(held);
    else CellRef::SetCount(held, static_cast<int>(left));
    held.MarkChanged();
    return placed == total;
}

// The first open, non-permanent UI in list order that takes the stack ends the search. If such UIs
// are open but all refuse, nothing further is tried; only with none open do the stats UI and then,
// by kind, SHORTCUT (2) or INVENTORY (1) get the stack offered.
void BuiContainer::QuickMoveStack(int32_t kind, CellRef stack)
{
    if (!stack.IsValid() || stack.IsEmpty()) return;
    bool anyOpen = false;
    bool taken = false;
    ForEachUIInEntryOrder([&](GuiId, BaseUI& ui) {
        if (taken || !ui.open || ui.permanent) return;
        anyOpen = true;
        taken = ui.QuickInsert(stack);
    });
    if (taken || anyOpen) return;
    BaseUI* stats = FindUI(GuiIds::STATS);
    if (stats && stats->open && stats->QuickInsert(stack)) return;
    BaseUI* other = kind == 2 ? FindUI(GuiIds::SHORTCUT) : kind == 1 ? FindUI(GuiIds::INVENTORY) : nullptr;
    if (other && other->open) other->QuickInsert(stack);
}
