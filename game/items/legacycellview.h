#pragma once
// A legacy slot (SPIE) that stands for one cell of a stack inventory: what scripts get where the
// older model hands out a slot of a store that now holds stacks (a player's held cell). The cell
// stays the one store: the slot is read from it before each use and a change to the slot is
// written back to it at once, so nothing is made or lost through the two views.
#include <memory>

#include "items/legacyslot.h"

class Slot;

class LegacyCellView final : public LegacyCellLink {
public:
    LegacyCellView() { m_slot.link = this; }
    // A copy stands for no cell until it is bound (the cell is its owner's).
    LegacyCellView(const LegacyCellView&) : LegacyCellView() {}
    LegacyCellView& operator=(const LegacyCellView&)
    {
        m_cell.reset();
        SPIE::Clear(m_slot);
        m_slot.changed = false;
        return *this;
    }

    // Stands for the cell from now on (null: for none) and reads it; the slot itself.
    SPIE& Bind(const std::shared_ptr<Slot>& cell);
    // The slot, as bound last.
    SPIE& View() { return m_slot; }
    const SPIE& View() const { return m_slot; }

    // The cell's stack as a legacy entity (empty when the cell is empty or gone); the slot's
    // changed mark is cleared.
    void Pull(SPIE& slot) override;
    // A changed slot into the cell: the same item with the same data changes the stack's count in
    // place (it keeps its script state), anything else replaces the stack; an empty slot empties
    // the cell. Nothing when the slot is unchanged or the cell is gone.
    void Push(SPIE& slot) override;

private:
    SPIE m_slot;
    std::weak_ptr<Slot> m_cell;
};
