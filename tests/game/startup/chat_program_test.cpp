// The chat in the game program, on a display of the test's own: T opens the chat box, "hello"
// typed and Enter sent goes to the hosted server and comes back as "<alice> hello", drawn in the
// log at the window's bottom left where no text was before. F1 hides the log; the chat box opened
// again shows it whatever F1 said.
#include "game/startup/playedworld.h"

namespace {

// The chat box: from x 32, above the hot bar's row (56) with a gap of 8, 32 high.
constexpr int kBoxLeft = 32, kBoxTop = kHeight - 56 - 8 - 32, kBoxWidth = 400, kBoxHeight = 32;
// The newest line of the log: the row 4 pixels above the box, 20 high, from x 28.
constexpr int kLogLeft = 28, kLogTop = kBoxTop - 4 - 20, kLogWidth = 240, kLogHeight = 20;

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
    void OpenChatBox(Window window, Program& program)
    {
        const X11Test::Picture before = Settled(window, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
        display->PressKey(window, XK_t);
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = display->Capture(window, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
                return Differing(now, before, 24) > kBoxWidth * kBoxHeight / 4;
            },
            20000))
            << Snapshot(window, "chat_box_closed") << program.Text();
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
