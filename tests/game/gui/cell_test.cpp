// The item cell driven by input snapshots made here, over a small container: which slot operation
// each press asks for and which events it raises, and how a drag spreads the cursor stack (evenly
// with the left button, one each with the right) within a form and drag group.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakecellcontainer.h"
#include "gui/cell.h"
#include "gui/clientinputstate.h"
#include "gui/guibase.h"

namespace {

constexpr int32_t kGui = 2;
constexpr int32_t kStone = 7, kDirt = 8;

// Each test builds an input snapshot over a cell, hands it to OnMouse, and then reads the outcome
// from three places: the clicks recorded by the container, the codes collected in events, and the
// drag state in context, which all cells of all attached forms share. gtest constructs a new
// fixture for each test, so no slot, click or drag carries over.
class CellTest : public testing::Test {
protected:
    void SetUp() override
    {
        context.container = &container;
        form = GuiBase::Create(nullptr);
        form->AttachToManager(&context);
        form->guiId = kGui;
        form->x = 100;
        form->y = 50;
        form->onEvent = [this](int32_t code, int32_t, Control*, int32_t) { events.push_back(code); };
        container.AddUI(kGui, 10);
        // Cell i shows slot i and sits 48 units after its neighbour while being 46 wide, so the
        // boxes never overlap and a pointer can be over one cell only. All five allow push and
        // pick and share drag group 1; tests change these fields afterwards.
        for (int32_t i = 0; i < 5; ++i) {
            Cell* cell = nullptr;
            // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test
            // runs with a null cell.
            ASSERT_TRUE(form->AddCell(20 + i, i, nullptr, 48 * i, 0, 46, 46, true, true, 1, &cell));
            cells.push_back(cell);
        }
    }
    // The pointer lands ten units inside the cell's corner. pointerOverGui has to be set, because
    // a cell refuses input without it.
    ClientInputState At(const Cell& cell) const
    {
        ClientInputState in;
        in.pointerX = cell.ScreenX() + 10;
        in.pointerY = cell.ScreenY() + 10;
        in.pointerOverGui = true;
        return in;
    }
    // A press sets both flags, down for the first tick and held for the button's state. The Hold
    // variants set held alone, which is how a drag reaches further cells without starting a new
    // one.
    ClientInputState Left(const Cell& cell) const
    {
        ClientInputState in = At(cell);
        in.leftDown = in.leftHeld = true;
        return in;
    }
    ClientInputState Right(const Cell& cell) const
    {
        ClientInputState in = At(cell);
        in.rightDown = in.rightHeld = true;
        return in;
    }
    ClientInputState HoldLeft(const Cell& cell) const
    {
        ClientInputState in = At(cell);
        in.leftHeld = true;
        return in;
    }
    ClientInputState HoldRight(const Cell& cell) const
    {
        ClientInputState in = At(cell);
        in.rightHeld = true;
        return in;
    }
    // Returns a reference, so assigning to the result changes what the cells see in the container.
    SlotItemView& Slot(int i) { return container.slots[kGui][static_cast<size_t>(i)]; }

    // Declared before form, so it is destroyed after it: the form is given the address of this
    // context.
    GuiContext context;
    FakeCellContainer container;
    std::shared_ptr<GuiBase> form;
    std::vector<Cell*> cells;
    std::vector<int32_t> events;
};

TEST_F(CellTest, TheFactoryGivesTheCellItsSlotFlagsGroupAndTexture)
{
    // Set before AddCell, since the new cell takes its texture from the context, not from an
    // argument.
    context.cellTexture = 3;
    Cell* cell = nullptr;
    ASSERT_TRUE(form->AddCell(99, 7, nullptr, 5, 6, 44, 40, false, true, 4, &cell));
    EXPECT_EQ(cell->kind, Control::CELL);
    EXPECT_EQ(cell->slotIndex, 7);
    EXPECT_FALSE(cell->allowPush);
    EXPECT_TRUE(cell->allowPick);
    EXPECT_EQ(cell->dragGroup, 4);
    EXPECT_EQ(cell->textureIndex, 3);
    // Neither this flag nor the empty picture is an argument of AddCell, so these two checks pin
    // the defaults.
    EXPECT_FALSE(cell->rightLocked);
    EXPECT_EQ(cell->emptyPicture, -1);
}

// Presses on one cell: the operation asked for and the events raised, by what the slot and the
// cursor hold.
TEST_F(CellTest, PressesAskForTheirSlotOperation)
{
    struct Row {
        const char* name;
        SlotItemView slot, held;
        bool right, shift, allowPick, allowPush;
        int32_t type; // -1: no operation
        std::vector<int32_t> events;
    };
    const SlotItemView none;
    // Event 1 closes every row except the quick move, even where no operation is asked for. The
    // two left-button stone and dirt rows differ only in allowPick: with it the press swaps (type
    // 1), without it nothing is sent.
    const Row rows[] = {
        {"pick up", FakeCellContainer::Stack(kStone, 5), none, false, false, true, true, 0, {2, 1}},
        {"empty slot, empty cursor", none, none, false, false, true, true, -1, {1}},
        {"swap another item", FakeCellContainer::Stack(kStone, 5), FakeCellContainer::Stack(kDirt, 2), false, false,
         true, true, 1, {2, 3, 1}},
        {"no swap where nothing may be picked", FakeCellContainer::Stack(kStone, 5),
         FakeCellContainer::Stack(kDirt, 2), false, false, false, true, -1, {1}},
        {"collect onto the cursor from a take-only cell", FakeCellContainer::Stack(kStone, 5),
         FakeCellContainer::Stack(kStone, 2), false, false, true, false, 2, {2, 1}},
        {"right: take half", FakeCellContainer::Stack(kStone, 5), none, true, false, true, true, 3, {2, 1}},
        {"right: swap another item", FakeCellContainer::Stack(kStone, 5), FakeCellContainer::Stack(kDirt, 2), true,
         false, true, true, 1, {2, 3, 1}},
        {"shift: quick move", FakeCellContainer::Stack(kStone, 5), none, false, true, true, true, 4, {4}},
    };
    // All rows reuse cell 1, so the recorded clicks and events are cleared and the slot, cursor
    // and flags overwritten before each press.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        container.clicks.clear();
        events.clear();
        Slot(1) = r.slot;
        container.held = r.held;
        cells[1]->allowPick = r.allowPick;
        cells[1]->allowPush = r.allowPush;
        ClientInputState in = r.right ? Right(*cells[1]) : Left(*cells[1]);
        if (r.shift) in.keys[16] = 1;
        // True is expected even for rows without an operation: the result says that the cell took
        // the input, not that something was sent.
        EXPECT_TRUE(cells[1]->OnMouse(in));
        if (r.type < 0) {
            EXPECT_TRUE(container.clicks.empty());
        } else {
            ASSERT_EQ(container.clicks.size(), 1u);
            EXPECT_EQ(container.clicks[0].type, r.type);
            EXPECT_EQ(container.clicks[0].slot, 1);
            EXPECT_EQ(container.clicks[0].guiId, kGui);
            EXPECT_EQ(container.clicks[0].flags, r.shift ? 1 : 0);
        }
        EXPECT_EQ(events, r.events);
        context.ClearDrag();
    }
}

TEST_F(CellTest, NothingHappensOnAClosedUiOrOutsideTheGui)
{
    // With a stack in the slot and an empty cursor this press would normally pick up, so a refusal
    // can only come from the closed UI.
    Slot(0) = FakeCellContainer::Stack(kStone, 5);
    container.open[kGui] = false;
    EXPECT_FALSE(cells[0]->OnMouse(Left(*cells[0])));
    container.open[kGui] = true;
    ClientInputState in = Left(*cells[0]);
    in.pointerOverGui = false;
    EXPECT_FALSE(cells[0]->OnMouse(in));
    EXPECT_TRUE(container.clicks.empty());
    // A right-locked cell (a crafting result) ignores the right button.
    cells[0]->rightLocked = true;
    EXPECT_FALSE(cells[0]->OnMouse(Right(*cells[0])));
    EXPECT_TRUE(container.clicks.empty());
}

// Ten items spread over three cells: three each, one kept in hand; a cell that can take only two
// more gets two and the overflow stays in hand.
TEST_F(CellTest, ALeftDragSpreadsTheStackEvenlyAndKeepsWhatDoesNotFit)
{
    container.held = FakeCellContainer::Stack(kStone, 10);
    ASSERT_TRUE(cells[0]->OnMouse(Left(*cells[0])));
    EXPECT_EQ(context.drag.mode, CellDrag::EVEN);
    // The only marked cell is assigned the whole stack: 10 / 1 = 10.
    EXPECT_EQ(cells[0]->dragAmount, 10);
    EXPECT_TRUE(cells[1]->OnMouse(HoldLeft(*cells[1])));
    EXPECT_TRUE(cells[2]->OnMouse(HoldLeft(*cells[2])));
    EXPECT_EQ(context.drag.cells, 3);
    // Each joining cell recomputes the shares of those already marked, so cell 0 drops from 10 to
    // 10 / 3 = 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i]->dragAmount, 3) << i;
    EXPECT_EQ(context.drag.used, 9);

    // A fourth cell already holding 62 of 64 stones takes two; the rest stays in hand.
    Slot(3) = FakeCellContainer::Stack(kStone, 62);
    // Four cells bring the share to 10 / 4 = 2, rounded down, which is exactly the room left here,
    // 64 - 62 = 2.
    EXPECT_TRUE(cells[3]->OnMouse(HoldLeft(*cells[3])));
    EXPECT_EQ(cells[3]->dragAmount, 2);
    EXPECT_EQ(context.drag.used, 8); // 2 + 2 + 2 + 2
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i]->dragAmount, 2) << i;
    // A cell holding another item is passed over.
    Slot(4) = FakeCellContainer::Stack(kDirt, 1);
    // The cell still reports the input as handled, so only dragMarked tells whether it joined.
    EXPECT_TRUE(cells[4]->OnMouse(HoldLeft(*cells[4])));
    EXPECT_FALSE(cells[4]->dragMarked);
    EXPECT_EQ(context.drag.cells, 4);
}

TEST_F(CellTest, ARightDragGivesOneEachUntilTheStackIsAssigned)
{
    container.held = FakeCellContainer::Stack(kStone, 3);
    ASSERT_TRUE(cells[0]->OnMouse(Right(*cells[0])));
    EXPECT_EQ(context.drag.mode, CellDrag::ONE_EACH);
    // Cells 1 and 2 take the second and third stone. Then used equals the held count of 3, and
    // cells 3 and 4 are left out.
    for (int i = 1; i < 5; ++i) cells[i]->OnMouse(HoldRight(*cells[i]));
    EXPECT_EQ(context.drag.used, 3);
    EXPECT_EQ(context.drag.cells, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i]->dragAmount, 1) << i;
    EXPECT_FALSE(cells[3]->dragMarked);
    EXPECT_FALSE(cells[4]->dragMarked);
}

TEST_F(CellTest, DragsStayWithinTheirFormAndGroup)
{
    container.held = FakeCellContainer::Stack(kStone, 10);
    cells[2]->dragGroup = 2;
    std::shared_ptr<GuiBase> other = GuiBase::Create(nullptr);
    other->AttachToManager(&context);
    other->guiId = 3;
    other->x = 100;
    other->y = 300;
    container.AddUI(3, 4);
    Cell* foreign = nullptr;
    // Same drag group as cell 0 and same context, so the form is the only thing that can keep this
    // cell out.
    ASSERT_TRUE(other->AddCell(1, 0, nullptr, 0, 0, 46, 46, true, true, 1, &foreign));
    ASSERT_TRUE(cells[0]->OnMouse(Left(*cells[0])));
    cells[2]->OnMouse(HoldLeft(*cells[2]));
    foreign->OnMouse(HoldLeft(*foreign));
    EXPECT_FALSE(cells[2]->dragMarked);
    EXPECT_FALSE(foreign->dragMarked);
    EXPECT_EQ(context.drag.cells, 1);
    // Both buttons held: no cell joins.
    ClientInputState both = HoldLeft(*cells[1]);
    both.rightHeld = true;
    EXPECT_FALSE(cells[1]->OnMouse(both));
    EXPECT_FALSE(cells[1]->dragMarked);
    // An even drag stops once every cell would get less than one.
    container.held.count = 2;
    // Two stones over two cells still give one each, so cell 1 joins. Cell 3 would make it 2 / 3 =
    // 0 and is turned away, leaving the count at 2.
    cells[1]->OnMouse(HoldLeft(*cells[1]));
    cells[3]->OnMouse(HoldLeft(*cells[3]));
    EXPECT_EQ(context.drag.cells, 2);
    context.ClearDrag();
    // Clearing the drag must also unmark the cells, not just reset the shared state.
    for (const Cell* c : cells) EXPECT_FALSE(c->dragMarked);
    EXPECT_EQ(context.drag.mode, CellDrag::NONE);
}

TEST_F(CellTest, TheSlotFilterDecidesWhereADragMayBegin)
{
    // Both pressed slots are empty, so the item id the filter accepts must be that of the stack on
    // the cursor.
    form->slotFilter = [](int32_t slot, int32_t itemId) { return slot == 1 && itemId == kStone; };
    container.held = FakeCellContainer::Stack(kStone, 4);
    EXPECT_TRUE(cells[0]->OnMouse(Left(*cells[0])));
    EXPECT_EQ(context.drag.mode, CellDrag::NONE);
    EXPECT_TRUE(cells[1]->OnMouse(Left(*cells[1])));
    EXPECT_EQ(context.drag.mode, CellDrag::EVEN);
}

// A count near the top of the int32 range does not wrap into room for more.
TEST_F(CellTest, MarkingAFullStackNeverWrapsItsRoom)
{
    // This is 47 below the int32 maximum, so adding the 100 offered below in 32 bits would
    // overflow. The cell must take none and report all 100 as overflow.
    Slot(0) = FakeCellContainer::Stack(kStone, 2147483600);
    int32_t overflow = 0;
    cells[0]->MarkDragTarget(100, overflow);
    EXPECT_EQ(cells[0]->dragAmount, 0);
    EXPECT_EQ(overflow, 100);
}

} // namespace
