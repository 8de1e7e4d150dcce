/*
 * Runs the anvil window: two input cells kept with the player and a result slot owned by the
 * window. Refresh is the centre: opening, putting, picking and taking all go through it, and it
 * rewrites the outcome, the shown cost and the result slot together. TakeResult makes its checks
 * first, then hands over the result, charges the levels, reduces the inputs and refreshes again
 * for what remains. OnClose returns the inputs and empties the result.
 */
#include "itemui/repairui.h"

#include "itemui/buicontainer.h"
#include "itemui/buicontainerserver.h"
#include "itemui/cellforms.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"

using namespace ItemUICells;

namespace {


// Whether the player's 50 cells have room for the whole stack of the cell.
bool HasRoomFor(PlayerNS::Entity& player, const CellRef& stack)
{
    // Counts free space over several cells, so a stack may be split. For a stack of 5 with a
    // maximum of 64, a like cell at 62 gives 2 and one empty cell settles it. An overfull cell
    // counts as 0 instead of lowering the sum.
    int64_t room = 0;
    for (const CellRef& cell : PlayerCells(player)) {
        if (cell.IsEmpty()) room += stack.Max();
        else if (CellRef::IsAlike(cell, stack)) room += std::max(0, cell.Max() - cell.Count());
        if (room >= stack.Count()) return true;
    }
    return false;
}

} // namespace

RepairBUI::RepairBUI(BuiContainer* owner)
    : BaseUI(owner, FIXED_UI_SLOTS[GuiIds::REPAIR], FIXED_UI_VALUES[GuiIds::REPAIR])
{
}

CellRef RepairBUI::GetSlot(int32_t index)
{
    // The result is in the window's own slot, while the inputs map to the player's equipment
    // cells; without a player they are invalid references.
    if (index == RESULT_SLOT) return CellRef(&OwnSlot(RESULT_SLOT));
    PlayerNS::Entity* player = Player();
    return player ? Equipment(*player, ANVIL_FIRST + index) : CellRef();
}

bool RepairBUI::CanPut(int32_t slot, const CellRef&) { return slot != RESULT_SLOT; }

bool RepairBUI::QuickInsert(CellRef stack)
{
    if (stack.IsEmpty()) return false;
    bool tool = false;
    if (g_itemRegistry && stack.ItemId() <= g_itemRegistry->ItemCount())
        tool = g_itemRegistry->Row(stack.ItemId()).type == TOOLS;
    const int32_t slot = tool ? TOOL_SLOT : MATERIAL_SLOT;
    CellRef target = Cell(slot);
    if (!target.IsValid() || CellRef::MoveTo(stack, target) == 0) return false;
    // The move bypasses the window's click handling, so the put handler is called here to update
    // the result.
    OnSlotPut(slot, 0);
    return true;
}

bool RepairBUI::OnOpen()
{
    Refresh();
    return true;
}

void RepairBUI::OnSlotPut(int32_t slot, int32_t)
{
    if (slot != RESULT_SLOT) Refresh();
}

void RepairBUI::OnSlotPick(int32_t slot, int32_t flags)
{
    if (slot == RESULT_SLOT) return;
    PlayerNS::Entity* player = Player();
    CellRef cell = Cell(slot);
    if (player && (flags & SlotFlags::QUICK_MOVE) && !cell.IsEmpty()) QuickMoveIntoPlayer(*player, cell);
    // Runs even without a quick move, since an ordinary pick changes the inputs too.
    Refresh();
}

const RepairRule::Outcome& RepairBUI::Refresh()
{
    m_outcome = RepairRule::Outcome{};
    if (Player()) m_outcome = RepairRule::Compute(Cell(TOOL_SLOT), Cell(MATERIAL_SLOT));
    values[0].value = m_outcome.result ? m_outcome.cost : 0;
    // Only a different result is written, so that an unchanged one is not sent again.
    SPIE& out = OwnSlot(RESULT_SLOT);
    CellRef result(&out);
    const std::shared_ptr<ItemStack>& shown = m_outcome.result;
    if (!shown) {
        if (!out.IsEmpty()) SPIE::Clear(out);
    } else if (out.IsEmpty() || !result.IsAlike(*shown) || result.Count() != shown->GetStackSize()) {
        // A clone goes into the slot, so taking or changing the shown stack leaves the one in
        // m_outcome alone.
        result.PutStack(shown->Clone());
        result.MarkChanged();
    }
    return m_outcome;
}

bool RepairBUI::TakeResult(int32_t slot, int32_t type, int32_t flags, CellRef held)
{
    if (slot != RESULT_SLOT || (flags & SlotFlags::TRASH)) return false;
    PlayerNS::Entity* player = Player();
    if (!player) return false;
    // The slots as they are now decide, whatever the result showed before.
    const RepairRule::Outcome outcome = Refresh();
    if (!outcome.result) return false;
    const bool pays = player->gameMode != GAME_MODE_CREATIVE;
    if (pays && player->expLevel < outcome.cost) return false;
    CellRef result(&OwnSlot(RESULT_SLOT));
    if (flags & SlotFlags::QUICK_MOVE) {
        // Room for the whole stack is checked before anything moves, so a quick take is never
        // split.
        if (!HasRoomFor(*player, result)) return false;
        QuickMoveIntoPlayer(*player, result);
        if (!result.IsEmpty()) return false; // cannot happen after the room check; nothing moved is kept
    } else {
        if (type < 0 || type > ClickType::LAST || type == ClickType::SWAP || type == ClickType::COLLECT) return false;
        if (!held.IsEmpty()) return false;
        if (!CellRef::Replace(held, result)) return false;
        CellRef::Clear(result);
        held.MarkChanged();
    }
    // Levels and inputs are charged only after the hand-over, so each refusal above costs nothing.
    if (pays && outcome.cost > 0) player->RemoveExpLevel(outcome.cost);
    CellRef tool = Cell(TOOL_SLOT), material = Cell(MATERIAL_SLOT);
    // Uses only the outcome's share: 3 materials with a take of 2 leave 1.
    CellRef::SetCount(tool, tool.Count() - outcome.toolTake);
    tool.MarkChanged();
    CellRef::SetCount(material, material.Count() - outcome.materialTake);
    material.MarkChanged();
    if (Owner() && Owner()->IsServer())
        if (BuiWorld* world = static_cast<BuiContainerServer*>(Owner())->World()) world->PlaySound("anvil_use", x, y);
    Refresh();
    return true;
}

void RepairBUI::OnClose()
{
    if (PlayerNS::Entity* player = Player())
        for (int32_t i : {TOOL_SLOT, MATERIAL_SLOT}) {
            CellRef cell = Cell(i);
            if (!cell.IsEmpty()) MoveIntoPlayerCells(*player, cell);
        }
    // The result is dropped, not given to the player: its inputs were not used, so handing it over
    // would duplicate items.
    SPIE::Clear(OwnSlot(RESULT_SLOT));
    m_outcome = RepairRule::Outcome{};
    values[0].value = 0;
}
