// The chat in the game program, on a display of the test's own: T opens the chat box, "hello"
// typed and Enter sent goes to the hosted server and comes back as "<alice> hello", drawn in the
// log at the window's bottom left where no text was before. F1 hides the log; the chat box opened
// again shows it whatever F1 said.
#include "game/startup/playedworld.h"

namespace {

// The newest line of the log: the row 4 pixels above the chat box, 20 high, from x 28.
constexpr int kLogLeft = 28, kLogTop = kChatBoxTop - 4 - 20, kLogWidth = 240, kLogHeight = 20;

bool NearWhitePixel(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) >= 225 && ((pixel >> 8) & 0xFF) >= 225 && (pixel & 0xFF) >= 225;
}

} // namespace

class ChatProgramTest : public WorldPictureTest {
protected:
    // The near-white pixels of the log's newest row: the text's strokes.
    int LogInk(Window window)
    {
        const X11Test::Picture p = display->Capture(window, kLogLeft, kLogTop, kLogWidth, kLogHeight);
        int n = 0;
        for (const uint32_t c : p.pixels) n += NearWhitePixel(c);
        return n;
    }
    bool WaitLogInk(Window window, bool shown)
    {
        return KvTest::WaitFor([&] { return shown ? LogInk(window) >= 40 : LogInk(window) < 8; }, 20000);
    }
};

TEST_F(ChatProgramTest, ALineTypedInTheChatBoxIsDrawnInTheLogAndF1HidesIt)
{
    WriteLitWorld("chat", kNoon, false);
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", R"({"devMode": true, "menuSky": false})");
    Program program(work, display->Name(), "chat.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return program.Logged("Screen: InGame"); });
    const int inkBefore = LogInk(window);
    EXPECT_LT(inkBefore, 8) << Snapshot(window, "chat_before");

    OpenChatBox(window, program);
    ASSERT_FALSE(HasFatalFailure());
    display->TypeText(window, "hello");
    display->PressKey(window, XK_Return);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("<alice> hello"); }, 20000))
        << Snapshot(window, "chat_not_sent") << program.Text();
    EXPECT_TRUE(WaitLogInk(window, true)) << "ink " << LogInk(window) << "; " << Snapshot(window, "chat_not_drawn");
    Snapshot(window, "chat_hello");

    // F1 hides the log.
    display->PressKey(window, XK_F1);
    EXPECT_TRUE(WaitLogInk(window, false)) << "ink " << LogInk(window) << "; " << Snapshot(window, "chat_not_hidden");
    // The chat box open shows the lines again.
    OpenChatBox(window, program);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitLogInk(window, true)) << "ink " << LogInk(window) << "; " << Snapshot(window, "chat_open_hidden");
    display->PressKey(window, XK_Escape);
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
