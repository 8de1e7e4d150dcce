/*
 * Keeps a legacy slot and one stack cell in step: Pull converts the cell's stack for the slot, and
 * Push carries a marked change back.
 */
#include "items/legacycellview.h"

#include "items/itemstack.h"
#include "items/slot.h"

SPIE& LegacyCellView::Bind(const std::shared_ptr<Slot>& cell)
{
    m_cell = cell;
    Pull(m_slot);
    return m_slot;
}

void LegacyCellView::Pull(SPIE& slot)
{
    const std::shared_ptr<Slot> cell = m_cell.lock();
    slot.item = cell && cell->GetStackRaw() ? std::shared_ptr<ItemNS::Entity>(StackToLegacy(cell->GetStackRaw())) : nullptr;
    slot.changed = false;
}

void LegacyCellView::Push(SPIE& slot)
{
    if (!slot.changed) return;
    // Cleared before the cell is looked up, so a change meant for a cell that is gone is dropped
    // instead of reaching one bound later.
    slot.changed = false;
    const std::shared_ptr<Slot> cell = m_cell.lock();
    if (!cell) return;
    ItemStack* stack = cell->GetStackRaw();
    if (slot.IsEmpty()) {
        if (stack) cell->SetStackDirect(nullptr);
        return;
    }
    if (stack) {
        SPIE held;
        held.item = StackToLegacy(stack);
        if (SPIEItemsAlike(held, slot)) {
            stack->SetStackSizeRaw(SPIE::Count(slot));
            return;
        }
    }
    cell->SetStackDirect(LegacyToStack(slot));
}
