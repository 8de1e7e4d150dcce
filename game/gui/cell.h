#pragma once
// Cell: the control that stands for one slot of the item UI its form shows. A press picks up,
// swaps, collects, takes half or quick-moves through the container's slot operations; a press
// with a stack on the cursor over an empty or matching slot starts a drag (left: the stack split
// evenly over the cells passed; right: one item each), which grows as the pointer enters further
// cells of the same form and drag group while the button is held and is applied by the GUI
// manager's form pass when the button is released. The cell draws its frame, the drag highlight,
// the drag preview and its empty-slot picture; the item in the slot is drawn by the form pass.
// Main thread only.
#include <cstdint>

#include "gui/control.h"
#include "render/itemslotrenderer.h"

class CellContainer;

class Cell : public Control {
public:
    // The cell texture is a strip of square frames of this side: the front at 0, the face at 44,
    // the drag highlight at 88, the shadow at 132 and the empty cell at 176.
    static constexpr int FRAME = 44;

    explicit Cell(GuiBase* form) : Control(form, CELL) {}

    void Draw() override;
    bool OnMouse(const ClientInputState& in) override;
    void ResetPress() override { highlight = 0; }
    void ResetHover() override {}

    // Marks the cell as a target of the running drag with amount items; a slot that cannot take
    // them all under the item's maximum receives what fits, and overflow tells the rest.
    void MarkDragTarget(int32_t amount, int32_t& overflow);
    void ClearDragMark()
    {
        dragMarked = false;
        dragAmount = 0;
    }
    // The item in the cell's slot (empty without a container or when the form's UI has none).
    SlotItemView SlotItem() const;
    CellContainer* Container() const;

    ItemSlotRenderer* slotRenderer = nullptr;
    int32_t slotIndex = 0;
    int32_t dragAmount = 0;
    bool allowPick = true;
    bool allowPush = true;
    bool rightLocked = false;
    bool dragMarked = false;
    int32_t dragGroup = 0;
    float highlight = 0;
    int32_t emptyPicture = -1;
    // The held hot-bar cell: its face shows the highlight frame.
    bool selected = false;

private:
    bool DragOver(const ClientInputState& in);
};
