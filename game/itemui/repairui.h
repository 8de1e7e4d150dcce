#pragma once
// The anvil (gui id 8), the same on both sides: slot 0 the tool, slot 1 the material -- equipment
// cells 19 and 20, kept and saved with the player like the crafting grid, so closing the window
// or ending the session loses nothing -- and slot 2 the result, which takes nothing. Value 0 is
// the result's cost in experience levels (RepairRule).
//
// The result is searched again before every take, so a take answers the slots as they are at that
// moment. A take hands over the whole result or refuses with nothing changed: onto an empty
// cursor, or with the quick-move flag into the player's cells when they have room for it; a
// player outside creative mode must have the levels, which it then pays. Only then are the inputs
// used (each slot's share) and, on the server, the anvil's sound played.
#include "itemui/baseui.h"
#include "itemui/guiids.h"
#include "itemui/repairrule.h"

class RepairBUI : public BaseUI {
public:
    static constexpr int32_t TOOL_SLOT = 0;
    static constexpr int32_t MATERIAL_SLOT = 1;
    static constexpr int32_t RESULT_SLOT = 2;

    explicit RepairBUI(BuiContainer* owner);
    CellRef GetSlot(int32_t index) override;
    bool CanPut(int32_t slot, const CellRef& stack) override;
    // A tool onto slot 0, anything else onto slot 1.
    bool QuickInsert(CellRef stack) override;
    bool OnOpen() override;
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool IsResultSlot(int32_t slot) const override { return slot == RESULT_SLOT; }
    bool TakeResult(int32_t slot, int32_t type, int32_t flags, CellRef held) override;
    // The tool and the material move into the player's 50 cells; what does not fit stays in the
    // anvil's cells (saved with the player). The result and the cost are cleared.
    void OnClose() override;
    // Computes the outcome of the slots, shows its result in slot 2 and its cost in value 0.
    const RepairRule::Outcome& Refresh();

private:
    RepairRule::Outcome m_outcome;
};

class RepairBUIServer : public RepairBUI {
    using RepairBUI::RepairBUI;
};
class RepairBUIClient : public RepairBUI {
    using RepairBUI::RepairBUI;
};
