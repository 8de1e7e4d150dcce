/*
 * Turns mouse input on an inventory slot into container clicks and item drags, and draws the slot.
 * Cells hold no items: they read the slot and the held stack from the container, and OnMouse sends
 * picks, swaps and quick moves back through OnSlotClick. A press that may put items down starts a
 * drag instead, recorded in the context's shared drag state. While the button stays held, DragOver
 * adds further cells and the shares are worked out again. Each cell keeps its own mark and amount,
 * which Draw shows as a highlight and a preview.
 */
#include "gui/cell.h"

#include <algorithm>

#include "gui/cellcontainer.h"
#include "gui/clientinputstate.h"
#include "gui/guibase.h"
#include "items/item.h"
#include "items/itemregistry.h"

namespace {

// Key codes of the click modifiers: left Control and Z (Shift: any Shift key).
constexpr int KEY_CONTROL = 17, KEY_LEFT_CONTROL = 162, KEY_Z = 90;

// The flags steer the branches in OnMouse and are also passed on with each slot click.
int32_t Modifiers(const ClientInputState& in)
{
    int32_t m = 0;
    if (in.IsShiftHeld()) m |= CellContainer::FLAG_SHIFT;
    if (in.IsKeyHeld(KEY_CONTROL) || in.IsKeyHeld(KEY_LEFT_CONTROL)) m |= CellContainer::FLAG_CONTROL;
    if (in.IsKeyHeld(KEY_Z)) m |= CellContainer::FLAG_Z;
    return m;
}

} // namespace

// An unknown item, or a missing registry, stacks to 1, and a registered size below 1 is raised to
// 1, so callers can rely on a positive limit.
int32_t CellContainer::MaxStackSize(int32_t itemId) const
{
    if (!g_itemRegistry) return 1;
    const auto found = g_itemRegistry->items.find(itemId);
    if (found == g_itemRegistry->items.end() || !found->second) return 1;
    return std::max(1, found->second->maxStackSize);
}

CellContainer* Cell::Container() const { return context ? context->container : nullptr; }

// Without a container or form, or with a gui id below 1, the slot reads as empty.
SlotItemView Cell::SlotItem() const
{
    const CellContainer* container = Container();
    if (!container || !form || form->guiId < 1) return SlotItemView();
    return container->SlotItem(form->guiId, slotIndex);
}

// Marks the cell and records how much of amount fits, giving the rest back in overflow. With 60 of
// 64 in the slot and an amount of 10, dragAmount becomes 4 and overflow 6. An empty slot takes the
// amount uncapped. Item ids are not compared here, so the caller must have matched them.
void Cell::MarkDragTarget(int32_t amount, int32_t& overflow)
{
    dragMarked = true;
    dragAmount = amount;
    overflow = 0;
    if (amount <= 0) return;
    const SlotItemView item = SlotItem();
    const CellContainer* container = Container();
    if (item.Empty() || !container) return;
    const int32_t max = container->MaxStackSize(item.itemId);
    // Computed wide: a count near the int32 range must not wrap into room.
    if (static_cast<int64_t>(item.count) + amount > max) {
        // A slot already above its limit would give negative room; the clamp makes that 0, and the
        // whole amount overflows.
        dragAmount = std::max(0, max - item.count);
        overflow = amount - dragAmount;
    }
}

// The cell must belong to the form and group the drag started in. One-each needs an item not yet
// handed out. An even drag needs more items than cells, so that a further cell still leaves at
// least one for each: 3 held over 3 cells refuses a fourth.
bool GuiContext::CanDragOver(const Cell& cell) const
{
    if (drag.mode == CellDrag::NONE || cell.form != drag.form || cell.dragGroup != drag.group) return false;
    if (!drag.container) return false;
    const SlotItemView held = drag.container->HeldItem();
    if (held.Empty()) return false;
    if (drag.mode == CellDrag::ONE_EACH) return held.count != drag.used;
    return held.count > drag.cells;
}

void GuiContext::AddDragTarget(Cell& cell)
{
    drag.cells += 1;
    int32_t overflow = 0;
    if (drag.mode == CellDrag::ONE_EACH) {
        // A full slot returns the 1 as overflow, so used ends unchanged although the cell is now
        // marked.
        drag.used += 1;
        cell.MarkDragTarget(1, overflow);
        drag.used -= overflow;
        return;
    }
    const SlotItemView held = drag.container ? drag.container->HeldItem() : SlotItemView();
    // Integer division leaves the remainder in hand: 10 held over 3 cells gives 3 each, used 9. If
    // one of those cells has room for only 1, its overflow of 2 brings used down to 7.
    const int32_t per = drag.cells > 0 ? held.count / drag.cells : 0;
    drag.used = per * drag.cells;
    // Marked with 0 first so that the loop below finds this cell too. The loop then redoes the
    // earlier cells, whose shares shrink as the drag grows.
    cell.MarkDragTarget(0, overflow);
    int32_t overflows = 0;
    if (drag.form)
        for (const std::unique_ptr<Control>& control : drag.form->controls) {
            Cell* marked = control->kind == Control::CELL ? static_cast<Cell*>(control.get()) : nullptr;
            if (!marked || !marked->dragMarked) continue;
            marked->MarkDragTarget(per, overflow);
            overflows += overflow;
        }
    drag.used -= overflows;
}

void GuiContext::ClearDrag()
{
    // The marks must go before drag.form is dropped, since the form is the way to the marked
    // cells.
    if (drag.form)
        for (const std::unique_ptr<Control>& control : drag.form->controls)
            if (control->kind == Control::CELL) static_cast<Cell*>(control.get())->ClearDragMark();
    drag.mode = CellDrag::NONE;
    drag.form = nullptr;
    drag.group = 0;
    drag.cells = 0;
    drag.used = 0;
}

bool Cell::DragOver(const ClientInputState& in)
{
    // Exactly one button held, the pointer on an unmarked cell that may join the drag.
    if (in.leftHeld == in.rightHeld || dragMarked || !HitTest(in.pointerX, in.pointerY) || !context) return false;
    if (!context->CanDragOver(*this)) return false;
    const SlotItemView item = SlotItem();
    // The container is known to be non-null here because CanDragOver has checked it.
    const SlotItemView held = context->drag.container->HeldItem();
    // A cell holding a different item stays unmarked, yet the input still counts as handled.
    if (item.Empty() || item.itemId == held.itemId) context->AddDragTarget(*this);
    return true;
}

// Returns true when the cell has used the input. The order of the branches matters: lookup mode
// comes before all clicks, and Shift before Z, so holding both gives a quick move.
bool Cell::OnMouse(const ClientInputState& in)
{
    CellContainer* container = Container();
    if (!visible || !enabled || !form || !context || !container || !container->IsOpen(form->guiId)) return false;
    const int32_t guiId = form->guiId;
    const SlotItemView slot = SlotItem();
    const SlotItemView held = container->HeldItem();
    const bool over = HitTest(in.pointerX, in.pointerY);
    const int32_t m = Modifiers(in);
    // 1. The slot under the pointer.
    if (over && !dragMarked && !slot.Empty()) context->hoveredSlot = {guiId, slotIndex};
    // 2. Lookup mode: a left press looks up what makes the item, a right press what uses it.
    if (context->itemLookup) {
        if (!over || dragMarked || slot.Empty()) return false;
        if ((in.leftDown || in.rightDown) && context->startLookup) {
            const auto start = context->startLookup; // the search may rebuild what holds it
            start(slot.itemId, in.leftDown ? 0 : 1);
        }
        return true;
    }
    // A press counts only while the other button is up, so pressing both together starts nothing.
    const bool leftPress = in.leftDown && !in.rightHeld && over;
    const bool rightPress = in.rightDown && !in.leftHeld && over;
    // 3. Shift: quick move.
    if (m & CellContainer::FLAG_SHIFT) {
        if (in.pointerOverGui && leftPress && held.Empty() && allowPick && !slot.Empty()) {
            container->OnSlotClick(guiId, slotIndex, CellContainer::QUICK_MOVE, m);
            Raise(GuiEvent::ESCAPE);
            return true;
        }
        return DragOver(in);
    }
    // 4. Only over the GUI.
    if (!in.pointerOverGui) return DragOver(in);
    // 5. Z: the UI's own pick.
    if (m & CellContainer::FLAG_Z) {
        if (leftPress && held.Empty() && allowPick && !slot.Empty()) {
            container->OnSlotClick(guiId, slotIndex, CellContainer::NOTIFY, m);
            return true;
        }
        return DragOver(in);
    }
    // 6. The presses.
    if (leftPress) {
        if (held.Empty()) {
            if (allowPick && !slot.Empty()) {
                container->OnSlotClick(guiId, slotIndex, CellContainer::PICK, m);
                Raise(GuiEvent::TOGGLE);
            }
            Raise(GuiEvent::CLICK);
            return true;
        }
        // A form without a slotFilter accepts any item.
        const bool allowed = allowPush && (!form->slotFilter || form->slotFilter(slotIndex, held.itemId));
        if (!slot.Empty() && slot.itemId != held.itemId) {
            if (allowPick && allowed) {
                container->OnSlotClick(guiId, slotIndex, CellContainer::SWAP, m);
                Raise(GuiEvent::TOGGLE);
                Raise(GuiEvent::RADIO);
            }
            Raise(GuiEvent::CLICK);
            return true;
        }
        // The slot holds the same item as the hand, since differing items returned above. A cell
        // that gives but does not accept adds to the held stack instead of starting a drag.
        if (!slot.Empty() && allowPick && !allowPush) {
            if (slot.count < container->MaxStackSize(slot.itemId)) {
                container->OnSlotClick(guiId, slotIndex, CellContainer::COLLECT, m);
                Raise(GuiEvent::TOGGLE);
            }
            Raise(GuiEvent::CLICK);
            return true;
        }
        // No slot click is sent here; the press only opens an even drag with this cell as its
        // first.
        if (allowed) {
            CellDrag& drag = context->drag;
            drag.container = container;
            drag.mode = CellDrag::EVEN;
            drag.form = form;
            drag.group = dragGroup;
            drag.cells = 1;
            drag.used = held.count;
            int32_t overflow = 0;
            MarkDragTarget(held.count, overflow);
            // With 20 held over a slot at 50 of 64, 14 fit, so used falls from 20 to 14.
            drag.used -= overflow;
        }
        Raise(GuiEvent::CLICK);
        return true;
    }
    if (rightPress && !rightLocked) {
        if (!held.Empty()) {
            const bool allowed = allowPush && (!form->slotFilter || form->slotFilter(slotIndex, held.itemId));
            if (!slot.Empty() && slot.itemId != held.itemId) {
                container->OnSlotClick(guiId, slotIndex, CellContainer::SWAP, m);
                Raise(GuiEvent::TOGGLE);
                Raise(GuiEvent::RADIO);
            } else if (allowed) {
                CellDrag& drag = context->drag;
                drag.container = container;
                drag.mode = CellDrag::ONE_EACH;
                drag.form = form;
                drag.group = dragGroup;
                drag.cells = 1;
                // One item goes to each cell, starting here; a full slot overflows it and used
                // returns to 0.
                drag.used = 1;
                int32_t overflow = 0;
                MarkDragTarget(1, overflow);
                drag.used -= overflow;
            }
            Raise(GuiEvent::CLICK);
            return true;
        }
        if (!slot.Empty() && allowPick) {
            container->OnSlotClick(guiId, slotIndex, CellContainer::PICK_HALF, m);
            Raise(GuiEvent::TOGGLE);
        }
        Raise(GuiEvent::CLICK);
        return true;
    }
    // 7. The drag passing over.
    return DragOver(in);
}

void Cell::Draw()
{
    if (!visible || !enabled || !context) return;
    const float X = static_cast<float>(ScreenX()), Y = static_cast<float>(ScreenY());
    const float sx = static_cast<float>(width) / FRAME, sy = static_cast<float>(height) / FRAME;
    // Marked and selected cells head for full highlight, others for none, so the frames fade
    // instead of switching.
    highlight = StepHighlight(highlight, dragMarked || selected ? 1.0f : 0.0f, 0.1f);
    const SlotItemView item = SlotItem();
    const auto frame = [&](int source, float x, float y, uint32_t colour) {
        context->DrawPart(textureIndex, source, 0, FRAME, FRAME, x, y, colour, sx, sy);
    };
    // Puts the clamped alpha in the top byte over white.
    const auto alpha = [](int a) { return static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24 | 0xFFFFFFu; };
    if (!item.Empty() || dragMarked || highlight > 0) {
        frame(132, X + 2, Y + 2, 0x32FFFFFFu);
        // The two frames cross-fade: at a highlight of 0.25 this one has alpha 96 and the
        // highlighted one 50.
        frame(44, X, Y, alpha(static_cast<int>((1.0f - highlight) * 128)));
        if (highlight > 0) frame(88, X, Y, alpha(static_cast<int>(highlight * 200)));
        frame(0, X, Y, 0xFFFFFFFFu);
    } else {
        frame(176, X, Y, 0xC8FFFFFFu);
    }
    bool preview = false;
    const CellContainer* container = Container();
    // While a drag covers an empty slot, the held item is drawn with this cell's share as its
    // count.
    if (item.Empty() && dragMarked && container && slotRenderer) {
        const SlotItemView held = container->HeldItem();
        if (!held.Empty()) {
            DrawSlotItem(*slotRenderer, static_cast<float>(width / 2) + X - 16, static_cast<float>(height / 2) + Y - 16,
                         held, 1.0f, dragAmount, false, 0xFFFFFFFFu);
            preview = true;
        }
    }
    // The placeholder picture gives way to an item or a drag preview; -1 means the cell has none.
    if (item.Empty() && !preview && emptyPicture != -1)
        if (const UiTexture* picture = context->GetTexture(emptyPicture))
            context->DrawPart(emptyPicture, 0, 0, picture->width, picture->height,
                              static_cast<float>(width / 2) + X - static_cast<float>(picture->width / 2),
                              static_cast<float>(height / 2) + Y - static_cast<float>(picture->height / 2),
                              0x64FFFFFFu);
}
