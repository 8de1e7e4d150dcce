/*
 * Connects the slots of block windows to the block's stored items on the server, and to locally
 * held copies on the client. A server UI's OnOpen looks up the block entity at x, y, so both must
 * be set before it runs. Only a weak reference is kept; later calls lock it anew and skip the
 * entity's work once it is gone. Stacks quick-moved in go through QuickInsert, which picks the
 * target and reports a put on the server, while those quick-moved out go through OnSlotPick with
 * the QUICK_MOVE flag.
 */
#include "itemui/blockuis.h"

#include <cmath>

#include "itemui/buicontainerserver.h"
#include "itemui/cellforms.h"
#include "items/itemregistry.h"
#include "blocks/wellknownblocks.h"
#include "players/playerentity.h"

using namespace ItemUICells;

namespace {

// 0 means the item is no fuel; ids outside 1 to ItemCount() give it too, so callers can test for >
// 0 without checking the id.
int32_t FuelTime(int32_t itemId)
{
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return 0;
    return g_itemRegistry->Row(itemId).fuelTime;
}

// ceil(part / whole x 16) within 0..16.
int32_t Sixteenths(int32_t part, int32_t whole)
{
    // Rounding up shows progress as soon as there is some: 1 of 200 gives 0.08 and so 1, 50 of 200
    // gives 4. Callers rule out a zero whole first.
    const double v = std::ceil(static_cast<double>(part) / static_cast<double>(whole) * 16.0);
    return v < 0 ? 0 : v > 16 ? 16 : static_cast<int32_t>(v);
}

} // namespace

bool BlockUISlotTakesItems(GuiId id, int32_t slot)
{
    // Keyed by the window's slot numbers, not the entity's: the brewing stand's output is window
    // slot 3, which GetSlot maps to entity slot 2.
    switch (id) {
    case GuiIds::SMELT: return slot != 2 && slot != 3;
    case GuiIds::BREW: return slot != 3;
    default: return true;
    }
}

// ---- the bound block entity -------------------------------------------------------------------------

BlockEntityBUIServer::BlockEntityBUIServer(BuiContainerServer* owner, GuiId id, int32_t kind)
    : BaseUI(owner, FIXED_UI_SLOTS[id], FIXED_UI_VALUES[id]), m_id(id), m_kind(kind)
{
}

BuiWorld* BlockEntityBUIServer::World() const { return static_cast<BuiContainerServer*>(Owner())->World(); }

// Looking the unit up again catches a block that was replaced while the window was open: the old
// entity may still be held elsewhere and lock, but it is no longer the one found there.
bool BlockEntityBUIServer::IsStillValid()
{
    std::shared_ptr<BuiBlockEntity> bound = m_bound.lock();
    BuiWorld* world = World();
    if (!bound || !world || !bound->IsAlive()) return false;
    return world->FindBlockEntity(x, y, m_kind) == bound;
}

bool BlockEntityBUIServer::OnOpen()
{
    BuiWorld* world = World();
    std::shared_ptr<BuiBlockEntity> entity = world ? world->FindBlockEntity(x, y, m_kind) : nullptr;
    if (!entity || !entity->IsAlive() || entity->Kind() != m_kind) {
        // Drops a binding left from an earlier opening, so a refused open leaves no entity
        // reachable.
        m_bound.reset();
        return false;
    }
    m_bound = entity;
    return true;
}

void BlockEntityBUIServer::OnClose() { m_bound.reset(); }

CellRef BlockEntityBUIServer::EntitySlot(int32_t index) const
{
    std::shared_ptr<BuiBlockEntity> bound = m_bound.lock();
    // The window's slot count comes from a fixed table and the entity's from the entity, so the
    // index is checked against the latter before the pointer is moved.
    if (!bound || index < 0 || index >= bound->SlotCount() || !bound->Slots()) return CellRef();
    return CellRef(bound->Slots() + index);
}

void BlockEntityBUIServer::Notify()
{
    if (std::shared_ptr<BuiBlockEntity> bound = m_bound.lock()) bound->OnContentsChanged();
}

void BlockEntityBUIServer::MarkEntityChanged()
{
    if (std::shared_ptr<BuiBlockEntity> bound = m_bound.lock()) bound->MarkChanged();
}

void BlockEntityBUIServer::MoveIntoPlayer(CellRef cell)
{
    if (PlayerNS::Entity* player = Player())
        if (!cell.IsEmpty()) QuickMoveIntoPlayer(*player, cell);
}

// ---- 6 furnace ------------------------------------------------------------------------------------

SmeltBUIServer::SmeltBUIServer(BuiContainerServer* owner) : BlockEntityBUIServer(owner, GuiIds::SMELT, BlockEntityKind::FURNACE) {}

void SmeltBUIServer::OnSlotPut(int32_t, int32_t) { Notify(); }

// Moves first and notifies after, so the entity is told once the quick move has changed its
// contents.
void SmeltBUIServer::OnSlotPick(int32_t slot, int32_t flags)
{
    if (flags & SlotFlags::QUICK_MOVE) MoveIntoPlayer(Cell(slot));
    Notify();
}

// Fuel is tested first, so an item that both burns and smelts goes to the fuel slot; when that
// slot takes none of it, the input slot is not tried.
bool SmeltBUIServer::QuickInsert(CellRef stack)
{
    if (stack.IsEmpty()) return false;
    int32_t slot = -1;
    if (FuelTime(stack.ItemId()) > 0) slot = 1;
    else if (World() && World()->IsSmeltable(stack.ItemId())) slot = 0;
    if (slot < 0) return false;
    CellRef target = Cell(slot);
    if (!target.IsValid() || CellRef::MoveTo(stack, target) == 0) return false;
    OnSlotPut(slot, 0);
    return true;
}

void SmeltBUIServer::UpdateValues()
{
    std::shared_ptr<BuiBlockEntity> f = Bound();
    if (!f) return;
    const int32_t counter = f->CookCounter(), time = f->CookingTime();
    // Needs a running counter, a recipe and a positive time; the last also keeps Sixteenths from
    // dividing by zero.
    values[0].value = counter > 0 && f->RecipeIndex() >= 1 && time >= 1 ? Sixteenths(counter, time) : 0;
    const int32_t remaining = f->BurnRemaining(), full = f->BurnFull();
    values[1].value = remaining > 0 && full > 0 ? Sixteenths(remaining, full) : 0;
}

// ---- 7 brewing stand --------------------------------------------------------------------------------

BrewBUIServer::BrewBUIServer(BuiContainerServer* owner) : BlockEntityBUIServer(owner, GuiIds::BREW, BlockEntityKind::BREWING_STAND) {}

CellRef BrewBUIServer::GetSlot(int32_t index)
{
    static const int32_t kStandSlot[] = {0, 1, 3, 2};
    return index >= 0 && index < 4 ? EntitySlot(kStandSlot[index]) : CellRef();
}

void BrewBUIServer::OnSlotPick(int32_t slot, int32_t flags)
{
    if (flags & SlotFlags::QUICK_MOVE) MoveIntoPlayer(Cell(slot));
    Notify();
}

bool BrewBUIServer::QuickInsert(CellRef stack)
{
    if (stack.IsEmpty()) return false;
    const int32_t id = stack.ItemId();
    int32_t slot = -1;
    // Slot numbers here are the window's; Cell maps 2 onto entity slot 3. A blazePowder id of 0
    // switches the fuel branch off.
    if (g_wellKnownItems.blazePowder != 0 && id == g_wellKnownItems.blazePowder) slot = 2;
    else if (World() && World()->IsBrewInput(id, 0)) slot = 0;
    else if (World() && World()->IsBrewInput(id, 1)) slot = 1;
    if (slot < 0) return false;
    CellRef target = Cell(slot);
    if (!target.IsValid() || CellRef::MoveTo(stack, target) == 0) return false;
    OnSlotPut(slot, 0);
    return true;
}

void BrewBUIServer::UpdateValues()
{
    std::shared_ptr<BuiBlockEntity> s = Bound();
    if (!s) return;
    // The brew under way in sixteenths, as the furnace's cooking: the window's bubbles and arrow
    // fill with it.
    const int32_t counter = s->CookCounter(), time = s->CookingTime();
    values[0].value = counter > 0 && s->RecipeIndex() >= 1 && time >= 1 ? Sixteenths(counter, time) : 0;
    values[1].value = s->FuelCounter() < 0 ? 0 : s->FuelCounter();
}

// ---- 10 chest and personal storage ----------------------------------------------------------------------

StorageBUIServer::StorageBUIServer(BuiContainerServer* owner) : BlockEntityBUIServer(owner, GuiIds::STORAGE, BlockEntityKind::CHEST) {}

CellRef StorageBUIServer::GetSlot(int32_t index)
{
    if (!m_personal) return EntitySlot(index);
    PlayerNS::Entity* player = Player();
    return player ? Ender(*player, index) : CellRef();
}

bool StorageBUIServer::IsStillValid() { return m_personal || BlockEntityBUIServer::IsStillValid(); }

// The lid opens before an entity is bound, so a failed binding has to close it again; an unloaded
// unit is refused before its animation is touched.
bool StorageBUIServer::OnOpen()
{
    BuiWorld* world = World();
    if (!world || !world->IsLoaded(x, y)) return false;
    if (world->AnimationIndex(x, y) != 1) world->SetAnimationIndex(x, y, 1);
    // The personal window binds no entity: with m_bound empty MarkEntityChanged does nothing, and
    // GetSlot reads the player's cells instead.
    if (g_wellKnownBlocks.enderChest != 0 && world->FrontId(x, y) == g_wellKnownBlocks.enderChest) {
        m_bound.reset();
        m_personal = true;
        return true;
    }
    m_personal = false;
    if (!BlockEntityBUIServer::OnOpen()) {
        // The click opened the lid for a window that does not open: it closes again.
        if (world->AnimationIndex(x, y) != 0) world->SetAnimationIndex(x, y, 0);
        world->PlayBlockAnimation(x, y);
        return false;
    }
    MarkEntityChanged();
    return true;
}

// The lid is lowered only while the unit is loaded; the binding and the personal flag are dropped
// either way.
void StorageBUIServer::OnClose()
{
    if (BuiWorld* world = World())
        if (world->IsLoaded(x, y)) {
            if (world->AnimationIndex(x, y) != 0) world->SetAnimationIndex(x, y, 0);
            world->PlayBlockAnimation(x, y);
        }
    BlockEntityBUIServer::OnClose();
    m_personal = false;
}

void StorageBUIServer::OnSlotPut(int32_t, int32_t)
{
    if (!m_personal) MarkEntityChanged();
}

void StorageBUIServer::OnSlotPick(int32_t slot, int32_t flags)
{
    if (m_personal) return;
    MarkEntityChanged();
    if (flags & SlotFlags::QUICK_MOVE) MoveIntoPlayer(Cell(slot));
}

std::vector<CellRef> StorageBUIServer::Cells()
{
    std::vector<CellRef> cells;
    for (int32_t i = 0; i < SlotCount(); ++i) {
        CellRef c = Cell(i);
        if (c.IsValid()) cells.push_back(c);
    }
    return cells;
}

bool StorageBUIServer::QuickInsert(CellRef stack)
{
    std::vector<CellRef> cells = Cells();
    if (cells.empty() || CellRef::QuickMoveTo(stack, cells) == 0) return false;
    OnSlotPut(0, 0);
    return true;
}

// The binding is checked before any cell is touched; a personal window has none to check. Marking
// comes before the switch, so a type that matches no case still marks the entity changed.
void StorageBUIServer::OnAction(int32_t type, int32_t)
{
    if (!m_personal && !BlockEntityBUIServer::IsStillValid()) return;
    PlayerNS::Entity* player = Player();
    if (!player) return;
    std::vector<CellRef> cells = Cells();
    if (cells.empty()) return;
    MarkEntityChanged();
    const std::vector<CellRef> backpack = BackpackCells(*player);
    switch (type) {
    case SORT: CellRef::SortAndMerge(cells); break;
    case TAKE_ALL:
        for (CellRef& c : cells)
            if (!c.IsEmpty()) CellRef::QuickMoveTo(c, backpack);
        break;
    case PUT_ALL:
        for (CellRef b : backpack)
            if (!b.IsEmpty()) CellRef::QuickMoveTo(b, cells);
        break;
    // Tops up only stacks the storage already holds. Empty cells are skipped, so no new kind of
    // item enters, and a cell at its maximum ends the search through the backpack for that cell.
    case FILL_UP:
        for (CellRef& c : cells) {
            if (c.IsEmpty()) continue;
            for (CellRef b : backpack) {
                if (c.Count() >= c.Max()) break;
                if (!b.IsEmpty() && CellRef::IsAlike(b, c)) CellRef::MoveTo(b, c);
            }
        }
        break;
    default: break;
    }
}

// ---- 11 shooter ---------------------------------------------------------------------------------------

ShooterBUIServer::ShooterBUIServer(BuiContainerServer* owner) : BlockEntityBUIServer(owner, GuiIds::SHOOTER, BlockEntityKind::SHOOTER) {}

bool ShooterBUIServer::OnOpen()
{
    if (!BlockEntityBUIServer::OnOpen()) return false;
    MarkEntityChanged();
    return true;
}

void ShooterBUIServer::OnSlotPut(int32_t, int32_t) { MarkEntityChanged(); }

void ShooterBUIServer::OnSlotPick(int32_t slot, int32_t flags)
{
    MarkEntityChanged();
    if (flags & SlotFlags::QUICK_MOVE) MoveIntoPlayer(Cell(slot));
}

// Unlike in the furnace, the stack is offered to all valid cells together; the entity is marked
// only when something moved.
bool ShooterBUIServer::QuickInsert(CellRef stack)
{
    std::vector<CellRef> cells;
    for (int32_t i = 0; i < SlotCount(); ++i)
        if (CellRef c = Cell(i); c.IsValid()) cells.push_back(c);
    if (cells.empty() || CellRef::QuickMoveTo(stack, cells) == 0) return false;
    OnSlotPut(0, 0);
    return true;
}

// ---- 14 portal ------------------------------------------------------------------------------------------

PortalBUIServer::PortalBUIServer(BuiContainerServer* owner) : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::PORTAL], 0) {}

// ---- client ---------------------------------------------------------------------------------------------

BlockEntityBUIClient::BlockEntityBUIClient(BuiContainer* owner, GuiId id)
    : BaseUI(owner, FIXED_UI_SLOTS[id], FIXED_UI_VALUES[id]), m_id(id)
{
}

// The slots belong to the UI and outlive the window, so without this the next opening could show
// the last block's items until the mirror overwrote them.
void BlockEntityBUIClient::OnClose()
{
    for (int32_t i = 0; i < SlotCount(); ++i) SPIE::Clear(OwnSlot(i));
}

void BlockEntityBUIClient::OnSlotPick(int32_t slot, int32_t flags)
{
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (player && (flags & SlotFlags::QUICK_MOVE) && !cell.IsEmpty()) QuickMoveIntoPlayer(*player, cell);
}

// Smelting and brewing inputs are not placed here: onto stays -1 and the result is false, whereas
// the server UIs also ask IsSmeltable and IsBrewInput.
bool BlockEntityBUIClient::QuickInsert(CellRef stack)
{
    if (stack.IsEmpty()) return false;
    int32_t onto = -1;
    switch (m_id) {
    case GuiIds::STORAGE:
    case GuiIds::SHOOTER: {
        std::vector<CellRef> cells;
        for (int32_t i = 0; i < SlotCount(); ++i) cells.push_back(Cell(i));
        return CellRef::QuickMoveTo(stack, cells) > 0;
    }
    case GuiIds::SMELT:
        if (FuelTime(stack.ItemId()) > 0) onto = 1;
        break;
    case GuiIds::BREW:
        if (g_wellKnownItems.blazePowder != 0 && stack.ItemId() == g_wellKnownItems.blazePowder) onto = 2;
        break;
    default: break;
    }
    return onto >= 0 && CellRef::MoveTo(stack, Cell(onto)) > 0;
}
