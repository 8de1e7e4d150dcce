// The game's interface as a player meets it in the game program, on a display of the test's own:
// F1 hides the hot bar and shows it again; with the backpack open, the item under the pointer is
// named in a tooltip beside it -- one line for dirt, more for the worn sword (its durability and
// damage) -- on the backpack's cells and on the hot bar's, and the tooltip goes with the pointer.
#include "game/startup/playedworld.h"

namespace {

// The hot bar at the bottom centre while no window is open.
constexpr int kBarX = kWidth / 2 - 280, kBarY = kHeight - 56, kBarWidth = 560, kBarHeight = 56;

} // namespace

class InterfaceProgramTest : public ItemWindowsProgramTest {
protected:
    // Waits until the region at (x, y) looks as the picture did, within a few pixels.
    bool LooksAsBefore(Window window, const X11Test::Picture& before, int x, int y)
    {
        return KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = display->Capture(window, x, y, before.width, before.height);
                return Differing(now, before, 24) < before.width * before.height / 50;
            },
            20000);
    }
    // The pointer on the point; then the lines of text in the region (x, y, w, h) once they stop
    // changing.
    int LinesWhenPointedAt(Window window, Point p, int x, int y, int w, int h)
    {
        display->MovePointer(window, p.x, p.y);
        int last = -1, lines = -1;
        KvTest::WaitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                lines = TextLines(display->Capture(window, x, y, w, h));
                const bool still = lines == last && lines > 0;
                last = lines;
                return still;
            },
            10000);
        return lines;
    }
    // The pointer away; then whether the region (x, y, w, h) comes to hold no text. Waiting for the
    // text to go, not for two like pictures: on a loaded machine the game may not have drawn a frame
    // since the pointer moved, and two pictures of the old frame are alike.
    bool NoTextWithThePointerAway(Window window, int x, int y, int w, int h)
    {
        display->MovePointer(window, 4, 4);
        return KvTest::WaitFor([&] { return TextLines(display->Capture(window, x, y, w, h)) == 0; }, 20000);
    }
};

TEST_F(InterfaceProgramTest, F1HidesTheHotBarAndTheOpenBackpackNamesTheItemUnderThePointer)
{
    WriteLitWorld("interface", kNoon, false);
    // The worn sword in the first hot-bar cell, one dirt in the sixth backpack cell: nothing else
    // near them, and a single item shows no count.
    WritePlayerFile("interface", "alice", {{0, {"grass_sword", 1, 10.0}}, {15, {"dirt", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    Program program(work, display->Name(), "interface.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    PlayItems(window, program);

    // F1: the hot bar goes, the world shows where it was; F1 again: it is back.
    const X11Test::Picture bar = Settled(window, kBarX, kBarY, kBarWidth, kBarHeight);
    display->PressKey(window, XK_F1);
    ASSERT_TRUE(Changes(window, bar, kBarX, kBarY)) << Snapshot(window, "interface_f1_kept") << program.Text();
    Snapshot(window, "interface hidden");
    display->PressKey(window, XK_F1);
    ASSERT_TRUE(LooksAsBefore(window, bar, kBarX, kBarY)) << Snapshot(window, "interface_f1_not_back");

    // The backpack open: no tooltip while the pointer is away.
    OpenBackpack(window, program);
    ASSERT_FALSE(HasFatalFailure());
    // Right of and below the dirt's cell: one line, its name.
    const Point dirt = BackpackCell(5);
    EXPECT_TRUE(NoTextWithThePointerAway(window, dirt.x + 16, dirt.y + 16, 160, 60))
        << Snapshot(window, "interface_ink_before");
    EXPECT_EQ(LinesWhenPointedAt(window, dirt, dirt.x + 16, dirt.y + 16, 160, 60), 1)
        << Snapshot(window, "interface_dirt_tooltip");
    Snapshot(window, "interface dirt named");
    // The worn sword on the hot bar, at the window's bottom: the tooltip stands above the pointer,
    // its name, durability and damage at least (the region leaves out the held cell's light face).
    const Point sword = HotBarCell(0);
    const int aboveX = sword.x + 26, aboveY = sword.y - 16 - 120;
    EXPECT_TRUE(NoTextWithThePointerAway(window, aboveX, aboveY, 240, 120)) << Snapshot(window, "interface_ink_above");
    EXPECT_GE(LinesWhenPointedAt(window, sword, aboveX, aboveY, 240, 120), 3)
        << Snapshot(window, "interface_sword_tooltip");
    Snapshot(window, "interface sword named");
    // The pointer away: the tooltip is gone.
    EXPECT_TRUE(NoTextWithThePointerAway(window, aboveX, aboveY, 240, 120))
        << Snapshot(window, "interface_tooltip_stays");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
