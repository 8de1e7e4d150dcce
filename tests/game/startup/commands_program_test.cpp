// Commands in the game program, on a display of the test's own: in the chat box "/gi" and Tab
// complete to "/give"; the rest of the line typed and Enter sent, the hosted server gives the host
// (op 3 from the base mod's player script) five dirt, which join the dirt in its hot bar, and
// answers; "/menu" opens the base mod's menu window; after the game has saved, the player's file
// holds the dirt. "/help" is answered in the log without going to the server.
#include "game/startup/playedworld.h"

class CommandsProgramTest : public WorldPictureTest {};

TEST_F(CommandsProgramTest, TabCompletesGiveAndGiveRaisesTheHotBarsDirt)
{
    WriteLitWorld("commands", kNoon, false);
    WritePlayerFile("commands", "alice", {{0, {"grass_sword", 1}}, {3, {"dirt", 7}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", R"({"devMode": true, "menuSky": false})");
    {
        Program program(work, display->Name(), "commands.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return program.Logged("Screen: InGame"); });
        OpenChatBox(window, program);
        ASSERT_FALSE(HasFatalFailure());
        display->PressKey(window, XK_slash);
        display->TypeText(window, "gi");
        display->PressKey(window, XK_Tab);
        display->TypeText(window, " alice dirt 5");
        display->PressKey(window, XK_Return);
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Gave 5 Dirt to alice."); }, 20000))
            << Snapshot(window, "commands_not_given") << program.Text();
        Snapshot(window, "commands_given");

        // "/menu" opens the base mod's menu window with the backpack under it, mid-screen.
        OpenChatBox(window, program);
        ASSERT_FALSE(HasFatalFailure());
        display->PressKey(window, XK_slash);
        display->TypeText(window, "menu");
        const X11Test::Picture closed = Settled(window, kBackpackX, kBackpackY, 512, 244);
        display->PressKey(window, XK_Return);
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = display->Capture(window, kBackpackX, kBackpackY, 512, 244);
                return Differing(now, closed, 24) > 512 * 244 / 10;
            },
            20000))
            << Snapshot(window, "commands_menu_closed") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "commands_menu");

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells backpack, mouse;
    ASSERT_TRUE(ReadPlayerFile("commands", "alice", backpack, mouse));
    ASSERT_EQ(backpack.count(3), 1u);
    EXPECT_EQ(backpack.at(3).id, "dirt");
    EXPECT_EQ(backpack.at(3).count, 12) << "the five given join the hot bar's seven";
}
