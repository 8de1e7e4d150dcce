// The game's client under a real window and device (Xvfb, Mesa's software renderer): its screens
// read back from the display target, the screen state machine from the loaded flag to the main
// menu, refused screens, the exit screen and a failed load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/texturemanager.h"
#include "input/kvinput.h"
#include "integrate/app/kvgame.h"
#include "loader/gamedata.h"
#include "startup/intergratedclient.h"
#include "content/loadingprogress.h"
#include "startup/loadingscreen.h"
#include "support/kvclienttest.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::Near;

namespace {

const Color kLogoColor(250, 0, 250, 255);

class TestClient : public IntergratedClient {
public:
    void OnExit() override
    {
        ++exits;
        IntergratedClient::OnExit();
    }
    int exits = 0;
};

class ClientScreens : public ::testing::Test {
protected:
    static constexpr unsigned kWidth = 360;
    static constexpr unsigned kHeight = 180;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        IntegratedEnv::SetCurrentClientThread();
        GraphicsTest::UseShaderAssets();
        GraphicsTest::WriteAsset("assets/textures/logo/loading.png",
                                 GraphicsTest::PngBytes(GraphicsTest::MakeImage(40, 20, [](unsigned, unsigned) {
                                     return kLogoColor;
                                 })));
        GameDataLoaded.store(false);
        client = std::make_unique<TestClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "game client test", kWidth, kHeight, false,
                                Size<unsigned int>(kWidth, kHeight), kHeight);
        client->Start();
        client->SetUpClientWorld();
        layout = LoadingScreen::Layout::For(g_gameWindow.GetDisplayResolution());
    }
    void TearDown() override
    {
        if (client) {
            if (client->exits == 0) client->OnExit();
            client.reset();
            Game::Exit();
        }
        GameDataLoaded.store(false);
    }

    void Frame() { ClientTest::Frame(*client); }
    Color Pixel(float x, float y)
    {
        return ClientTest::DisplayTargetPixel(*client, static_cast<int>(x), static_cast<int>(y));
    }
    // The middle of a segment of the figure box whose left edge is x.
    Color SegmentPixel(float x, int segment)
    {
        const LoadingScreen::RectF r = LoadingScreen::SegmentRect(layout, x, layout.figureTop, segment);
        return Pixel(r.x + static_cast<float>(r.width) / 2, r.y + static_cast<float>(r.height) / 2);
    }
    float BarMiddle() const { return layout.bar.y + static_cast<float>(layout.bar.height / 2); }

    std::unique_ptr<TestClient> client;
    LoadingScreen::Layout layout;
};

} // namespace

TEST_F(ClientScreens, TheLogoScreenShowsTheLogoAndTheLoadingsProgress)
{
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    // The logo decodes in the background and shows on the display's centre once it is in.
    ASSERT_TRUE(KvTest::PumpUntil([&] { Frame(); }, [&] { return Near(Pixel(cx, cy), kLogoColor, 2); }, 20000));
    EXPECT_TRUE(Near(Pixel(2, 2), IntergratedClient::LOGO_BACKGROUND, 0));
    EXPECT_EQ(client->GetScreenState(), ScreenState::Logo);

    LoadingProgress& progress = client->GetLoadingProgress();
    const struct {
        int from, to;
        float fraction;
        int percent;
    } cases[] = {{0, 2, 0.0f, 0}, {10, 90, 0.5f, 50}, {2, 10, 1.0f, 10}, {90, 100, 1.0f, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        progress.Set(0, c.from, c.to, "step", c.fraction);
        ASSERT_EQ(progress.Percent(), c.percent);
        Frame();
        const unsigned fill = layout.bar.width * static_cast<unsigned>(c.percent) / 100;
        if (fill > 0) {
            EXPECT_TRUE(Near(Pixel(layout.bar.x + fill - 1, BarMiddle()), LoadingScreen::FILL_COLOR, 1));
        }
        if (fill < layout.bar.width) {
            EXPECT_TRUE(Near(Pixel(layout.bar.x + fill, BarMiddle()), LoadingScreen::TRACK_COLOR, 1));
        }
    }

    // The percentage in figures: 18 then the percent sign. A one lights only its right side.
    progress.Set(0, 10, 90, "step", 0.1f);
    ASSERT_EQ(progress.Percent(), 18);
    Frame();
    const float one = layout.FiguresLeft(18);
    const float eight = one + static_cast<float>(layout.figureAdvance);
    for (int segment = 0; segment < 7; ++segment) {
        SCOPED_TRACE(segment);
        const bool lit = segment == 1 || segment == 2;
        EXPECT_TRUE(Near(SegmentPixel(one, segment), lit ? LoadingScreen::FIGURE_COLOR : IntergratedClient::LOGO_BACKGROUND, 1));
        EXPECT_TRUE(Near(SegmentPixel(eight, segment), LoadingScreen::FIGURE_COLOR, 1));
    }

    // A failed load turns the whole bar red.
    progress.Fail("broken");
    Frame();
    for (const float x : {layout.bar.x, layout.bar.x + static_cast<float>(layout.bar.width) - 1})
        EXPECT_TRUE(Near(Pixel(x, BarMiddle()), LoadingScreen::FAILED_COLOR, 1));
}

TEST_F(ClientScreens, OnceTheDataAreLoadedTheLogoFadesOutAndTheMenuFadesIn)
{
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Logo);
    EXPECT_EQ(client->GetFade(), 0.0f);
    // As the program does before it starts the loading thread.
    g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);

    GameDataLoaded.store(true);
    // Every frame drawn across the hand-over is no lighter than the fade lets through: the logo's
    // background, then the menu's blue, under the black overlay.
    const auto coveredByTheFade = [&] {
        const int through = static_cast<int>(std::ceil(255.0f * (1.0f - client->GetFade()))) + 2;
        for (const auto& p : {std::make_pair(5.0f, 5.0f), std::make_pair(kWidth - 5.0f, kHeight - 5.0f)}) {
            const Color c = Pixel(p.first, p.second);
            if (c.red > through || c.green > through || c.blue > through) return false;
        }
        return true;
    };
    // The fade grows with the delta time (1/60 s a tick outside the loop) until it is complete.
    int updates = 0;
    float last = 0.0f;
    while (client->GetRequestedScreenState() == ScreenState::Logo && updates < 200) {
        Frame();
        ++updates;
        ASSERT_GE(client->GetFade(), last);
        last = client->GetFade();
        ASSERT_TRUE(coveredByTheFade()) << "update " << updates;
    }
    EXPECT_EQ(updates, static_cast<int>(std::ceil(60.0 / IntergratedClient::FADE_IN)));
    EXPECT_TRUE(client->IsFadeComplete());
    EXPECT_EQ(client->GetFade(), 1.0f);
    EXPECT_EQ(client->GetScreenState(), ScreenState::Logo);
    // The frame just drawn fell between the menu's request and its entry at the next update: it
    // draws no screen, and the full fade keeps it black rather than the bare clear colour.
    EXPECT_TRUE(Near(Pixel(5, 5), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(kWidth / 2.0f, kHeight / 2.0f), Color(0, 0, 0, 255), 0, false));
    // A second frame before the update (the loop may draw more often than it updates) too.
    client->Render();
    EXPECT_TRUE(Near(Pixel(5, 5), Color(0, 0, 0, 255), 0, false));

    // The next update enters the menu: the loading thread no longer needs locked textures, and the
    // menu's background starts somewhere in the first 2048 pixels.
    Frame();
    EXPECT_EQ(client->GetScreenState(), ScreenState::MainMenu);
    EXPECT_FALSE(g_pGraphicsDevice->GetTextureManager()->IsLoadingThreadEnabled());
    EXPECT_GE(client->GetMenuBackgroundPosition(), 4.0);
    EXPECT_LE(client->GetMenuBackgroundPosition(), 2047.0 + 4.0);
    // Black over the menu's blue, lighter every tick.
    ASSERT_TRUE(coveredByTheFade());
    const float fade = client->GetFade();
    EXPECT_GT(fade, 0.9f);
    EXPECT_TRUE(Near(Pixel(5, 5), Color(0, 0, static_cast<int>(255 * (1.0f - fade)), 255), 2, false));
    const double position = client->GetMenuBackgroundPosition();
    const double dayTime = client->GetMenuWorldData().realDayTime;
    Frame();
    EXPECT_LT(client->GetFade(), fade);
    EXPECT_DOUBLE_EQ(client->GetMenuBackgroundPosition(), position + 4.0);
    EXPECT_DOUBLE_EQ(client->GetMenuWorldData().realDayTime, dayTime + 30.0);

    ASSERT_TRUE(KvTest::PumpUntil([&] { Frame(); }, [&] { return client->GetFade() == 0.0f; }, 20000));
    Frame();
    EXPECT_TRUE(Near(Pixel(5, 5), IntergratedClient::MENU_BACKGROUND, 0));
    EXPECT_TRUE(Near(Pixel(kWidth - 5, kHeight - 5), IntergratedClient::MENU_BACKGROUND, 0));
}

TEST_F(ClientScreens, ScreensTheClientCannotShowAreRefusedAndTheExitScreenEndsTheLoop)
{
    for (const ScreenState state : {ScreenState::Connecting, ScreenState::Joining, ScreenState::Leaving,
                                    ScreenState::Disconnected, ScreenState::InGame}) {
        SCOPED_TRACE(ScreenStateName(state));
        EXPECT_FALSE(client->RequestScreenState(state));
        EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Logo);
    }
    // Two requests before an update: the later one is entered.
    EXPECT_TRUE(client->RequestScreenState(ScreenState::MainMenu));
    EXPECT_TRUE(client->RequestScreenState(ScreenState::Exit));
    client->Run();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Exit);
    EXPECT_EQ(client->exits, 1);
}

TEST_F(ClientScreens, AFailedLoadIsShownForAWhileThenTheClientLeaves)
{
    client->GetLoadingProgress().Fail("broken");
    const unsigned shownUpdates =
        (IntergratedClient::FAILURE_SHOWN_MS + IntegratedEnv::SKIP_TICKS - 1) / IntegratedEnv::SKIP_TICKS;
    for (unsigned i = 1; i < shownUpdates; ++i) client->Update();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Logo);
    client->Update();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Exit);
    client->Update();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Exit);
}

TEST_F(ClientScreens, AKeyDismissesAFailedLoadAtOnce)
{
    Frame();
    client->GetLoadingProgress().Fail("broken");
    Frame();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Logo);
    g_input.GetKeyboard().KeyDown(Keys::Escape);
    Frame();
    g_input.GetKeyboard().KeyUp(Keys::Escape);
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Exit);
}
