// The game's client under a real window and device (Xvfb, Mesa's software renderer): its screens
// read back from the display target, the screen state machine from the loaded flag to the main
// menu, the exit screen and a failed load; hosting a world with a server the test scripts, the
// failures that end in the disconnected screen, leaving, the heartbeat watchdog and the exit while
// hosting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <filesystem>
#include <vector>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "graphics/texturemanager.h"
#include "gui/clientgui.h"
#include "gui/connectionforms.h"
#include "gui/deathdisplay.h"
#include "gui/guimanager.h"
#include "integrate/kvloopclock.h"
#include "net/connectiontarget.h"
#include "players/account.h"
#include "players/playerclient.h"
#include "startup/hostedserver.h"
#include "support/kvtestfiles.h"
#include "world/worlddata.h"
#include "world/worldlist.h"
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
        // The menus' plain colour: these tests look at the screens, not the sky.
        client->SetMenuSkyShown(false);
        // The frames go through the display target, whose pixels these tests read.
        client->SetDrawsStraightToWindow(false);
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
    // The menu clock's 30 seconds, then the menu environment's own step of the day's speed.
    EXPECT_DOUBLE_EQ(client->GetMenuWorldData().realDayTime, dayTime + 30.0 + client->GetMenuWorldData().daySpeed);

    ASSERT_TRUE(KvTest::PumpUntil([&] { Frame(); }, [&] { return client->GetFade() == 0.0f; }, 20000));
    Frame();
    EXPECT_TRUE(Near(Pixel(5, 5), IntergratedClient::MENU_BACKGROUND, 0));
    EXPECT_TRUE(Near(Pixel(kWidth - 5, kHeight - 5), IntergratedClient::MENU_BACKGROUND, 0));
}

// A loading that left mods out keeps its screen, with their names under the bar, until a key goes
// down or NOTICES_SHOWN_MS have passed; only then does it fade to the menu.
TEST_F(ClientScreens, ALoadThatLeftModsOutStaysUntilShownLongEnough)
{
    const unsigned shownUpdates =
        (IntergratedClient::NOTICES_SHOWN_MS + IntegratedEnv::SKIP_TICKS - 1) / IntegratedEnv::SKIP_TICKS;
    client->GetLoadingProgress().AddNotice("The mod \"Huge\" is not loaded: the name is too long");
    GameDataLoaded.store(true);
    for (unsigned i = 1; i < shownUpdates; ++i) {
        client->Update();
        ASSERT_EQ(client->GetFade(), 0.0f) << "update " << i;
    }
    client->Update();
    client->Update();
    EXPECT_GT(client->GetFade(), 0.0f) << "the fade to the menu begins";
    EXPECT_EQ(client->GetScreenState(), ScreenState::Logo);
}

TEST_F(ClientScreens, ALoadThatLeftModsOutStaysUntilAKeyGoesDown)
{
    client->GetLoadingProgress().AddNotice("The mod \"Huge\" is not loaded: the name is too long");
    GameDataLoaded.store(true);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(client->GetFade(), 0.0f);
    g_input.GetKeyboard().KeyDown(Keys::Escape);
    Frame();
    g_input.GetKeyboard().KeyUp(Keys::Escape);
    Frame();
    EXPECT_GT(client->GetFade(), 0.0f) << "the fade to the menu begins";
}

// The notices under the bar: one a line, a line too long for the box's width cut with "...",
// never inside a character, and as many as the box's height holds, the last line then counting
// the others, which the mod list names.
TEST(LoadingNotices, EachIsOneLineAndThoseTheBoxCannotHoldAreCounted)
{
    const LoadingScreen::Layout layout = LoadingScreen::Layout::For(Kelvane::Size<unsigned int>(1080, 540));
    const size_t room = layout.notices.width * 10 / (layout.noticeFontSize * 6);
    const size_t fit = layout.notices.height / layout.noticeFontSize;
    ASSERT_GE(fit, 2u);
    const std::string shortLine = "The mod \"A\" is not loaded: Dependency not found: a -> ghost";
    std::string longLine = "The mod \"B\" is not loaded: ";
    while (longLine.size() < room + 40) longLine += "\xc3\xa9"; // two-byte characters
    EXPECT_EQ(LoadingScreen::NoticeText({shortLine}, layout), shortLine);
    const std::string cut = LoadingScreen::NoticeText({longLine}, layout);
    EXPECT_LE(cut.size(), room);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(longLine.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "the start of the line";
    EXPECT_EQ(static_cast<unsigned char>(cut[cut.size() - 4]) & 0xC0, 0x80u) << "a character kept whole";

    std::vector<std::string> many(fit + 3, shortLine);
    const std::string text = LoadingScreen::NoticeText(many, layout);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, fit);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "... and 4 more: see the mod list");
    std::vector<std::string> fitting(fit, shortLine);
    EXPECT_EQ(LoadingScreen::NoticeText(fitting, layout).find("more"), std::string::npos);
}

TEST_F(ClientScreens, ValuesThatNameNoScreenAreRefusedAndTheExitScreenEndsTheLoop)
{
    for (const int value : {-1, 8, 1000}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(client->RequestScreenState(static_cast<ScreenState>(value)));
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

// ---- the screens of a game ---------------------------------------------------------------------

namespace {

// What a test's hosted server was asked and what it does: ready after a number of ticks, stopped
// a number of ticks after its shut-down was asked for.
struct ServerScript {
    bool startSucceeds = true;
    int readyAfterTicks = 2;
    int stopAfterTicks = 3;
    // Written by the server.
    int made = 0;
    int starts = 0;
    int ticks = 0;
    int shutdownRequests = 0;
    int waitingShutdowns = 0;
    bool stopped = false;
    bool destroyed = false;
    WorldNS::Data world;
    uint16_t port = 0xFFFF;
    int32_t playerLimit = 0;
};

class ScriptedServer : public HostedServer {
public:
    ScriptedServer(ServerScript& script, ConnectionTarget& target) : m_script(script), m_target(target) {}
    ~ScriptedServer() override { m_script.destroyed = true; }
    bool Start() override
    {
        ++m_script.starts;
        return m_script.startSucceeds;
    }
    void Tick() override
    {
        ++m_script.ticks;
        if (!m_announced && m_script.ticks >= m_script.readyAfterTicks) {
            m_announced = true;
            m_target.port = 4321;
            m_target.ready.exchange(true);
        }
        if (m_shutdownTicks >= 0 && ++m_shutdownTicks >= m_script.stopAfterTicks) m_script.stopped = true;
    }
    void RequestShutdown(bool wait) override
    {
        ++m_script.shutdownRequests;
        if (m_shutdownTicks < 0) m_shutdownTicks = 0;
        if (!wait) return;
        ++m_script.waitingShutdowns;
        while (!m_script.stopped) Tick();
    }
    bool IsStopped() const override { return m_script.stopped; }

private:
    ServerScript& m_script;
    ConnectionTarget& m_target;
    int m_shutdownTicks = -1;
    bool m_announced = false;
};

// A clock the test moves by hand.
class ManualClock : public LoopClock {
public:
    uint64_t TickCount() override { return now; }
    void Sleep(unsigned int) override {}
    uint64_t now = 1000000;
};

class ClientConnection : public ClientScreens {
protected:
    void SetUp() override
    {
        ClientScreens::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        client->SetClock(&clock);
        client->SetHostedServerFactory(
            [this](ConnectionTarget& target, const WorldNS::Data& world, uint16_t port, int32_t limit) {
                ++script.made;
                script.world = world;
                script.port = port;
                script.playerLimit = limit;
                return std::make_unique<ScriptedServer>(script, target);
            });
        GameDataLoaded.store(true);
        ASSERT_TRUE(KvTest::PumpUntil([&] { Frame(); },
                                      [&] { return client->GetScreenState() == ScreenState::MainMenu; }, 20000));
        std::filesystem::remove_all(WorldNS::Data::WorldsFolder().Str());
        ASSERT_EQ(WorldNS::CreateWorld("hosted", 42, 1), WorldNS::CreateWorldResult::CREATED);
        baseDat = KvTest::ReadAll(WorldFolder() / "base.dat");
    }
    void TearDown() override
    {
        if (client) client->SetClock(nullptr); // none when the set-up was skipped
        ClientScreens::TearDown();
    }
    std::filesystem::path WorldFolder() const
    {
        return std::filesystem::path(WorldNS::Data::WorldFolder("hosted").Str());
    }
    // Plays the world as the world list does.
    bool Host(const std::string& folder = "hosted")
    {
        JoinNS::Data request;
        request.playerName = "alice";
        request.worldName = folder;
        return client->GetGui()->Manager().GetCollaborators().hostWorld(request);
    }
    // Updates until the screen is the one asked for (the connection thread connects meanwhile).
    testing::AssertionResult UpdateUntil(ScreenState state, int limit = 200)
    {
        for (int i = 0; i < limit; ++i) {
            if (client->GetScreenState() == state) return testing::AssertionSuccess();
            if (client->GetConnectStep() == ConnectStep::Connecting) {
                // Waits for the thread rather than counting updates: how long it takes is its own.
                KvTest::WaitFor([&] { return client->GetConnectStep() != ConnectStep::Connecting; }, 20000);
            }
            Frame();
        }
        return testing::AssertionFailure() << "still on " << ScreenStateName(client->GetScreenState());
    }
    std::string Reason() const { return client->GetDisconnectReason().Str(); }
    // As client-bound 5 does: the local player is made and the game begins.
    void EnterGame()
    {
        PlayerNS::Entity* player = client->GetPlayers().AddRemotePlayer(true, 1, 1, 8192.0, 6336.0, Account());
        ASSERT_NE(player, nullptr);
        client->OnEnterGame(*player);
    }
    static std::string Text(int32_t key) { return LanguageStore::GetInstance().Text(key).Str(); }

    ManualClock clock;
    ServerScript script;
    std::string baseDat;
};

} // namespace

// Playing a world: its base.dat is read and its server made with it (port 0 without the debug
// switch, eight players) and started; the client waits for the server's network, connects on its
// own thread to 127.0.0.1 and the port the server reported, and goes on to the joining screen.
TEST_F(ClientConnection, PlayingAWorldHostsItAndConnectsToItsServer)
{
    ASSERT_TRUE(Host());
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Connecting);
    Frame();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Connecting);
    ASSERT_EQ(script.made, 1);
    EXPECT_EQ(script.starts, 1);
    EXPECT_EQ(script.world.worldName, "hosted");
    EXPECT_EQ(script.world.worldSeed, 42);
    EXPECT_EQ(script.world.gameMode, 1);
    EXPECT_EQ(script.port, 0);
    EXPECT_EQ(script.playerLimit, 8);
    ASSERT_NE(client->GetHostedServer(), nullptr);
    EXPECT_EQ(client->GetConnectStep(), ConnectStep::WaitForHost);
    // A second request while connecting is refused: the world list is gone.
    EXPECT_FALSE(Host());

    // The server ticks once per update, after the screen's step; until it is ready (at its second
    // tick) the client waits.
    EXPECT_EQ(script.ticks, 1);
    Frame();
    EXPECT_EQ(script.ticks, 2);
    EXPECT_EQ(client->GetConnectStep(), ConnectStep::WaitForHost);
    Frame();
    EXPECT_EQ(client->GetConnectStep(), ConnectStep::StartThread);
    EXPECT_EQ(client->GetConnectionTarget().address.Str(), "127.0.0.1");
    EXPECT_EQ(client->GetConnectionTarget().port, 4321);
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    EXPECT_EQ(client->GetHeartbeatWatchdog().WindowStart(), clock.now);
    EXPECT_FALSE(client->GetHeartbeatWatchdog().HeartbeatSeen());
    EXPECT_EQ(client->GetConnectStep(), ConnectStep::Idle);
    EXPECT_EQ(KvTest::ReadAll(WorldFolder() / "base.dat"), baseDat);
}

// From choosing the world to playing it, the screen says what is under way, over a bar that only
// grows: the server starting, the world loading while the player is placed, then, in game, the
// world around the view arriving. The frame drawn while a screen change waits for the next update
// draws nothing and is not shown at all.
TEST_F(ClientConnection, TheScreensOfAJoinSayWhatIsUnderWay)
{
    const auto barAt = [&](int percent) {
        return Pixel(layout.bar.x + static_cast<float>(layout.bar.width) * static_cast<float>(percent) / 100.0f, BarMiddle());
    };
    // Once the menu has faded in, nothing covers the screens.
    ASSERT_TRUE(KvTest::PumpUntil([&] { Frame(); }, [&] { return client->GetFade() == 0.0f; }, 20000));
    ASSERT_TRUE(Host());
    // The request waits for the next update: the frame between is not presented.
    const uint64_t presents = g_pGraphicsDevice->GetPresentCount();
    client->Render();
    EXPECT_EQ(g_pGraphicsDevice->GetPresentCount(), presents);
    Frame();
    EXPECT_EQ(g_pGraphicsDevice->GetPresentCount(), presents + 1);

    ASSERT_EQ(client->GetScreenState(), ScreenState::Connecting);
    JoinProgress::Status status = client->CurrentJoinStatus();
    EXPECT_TRUE(status.shown);
    EXPECT_EQ(status.textKey, LANG_LOAD_SERVER);
    EXPECT_EQ(status.percent, 0);
    EXPECT_TRUE(Near(barAt(50), LoadingScreen::TRACK_COLOR, 0)) << "the bar's empty track";

    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    Frame();
    status = client->CurrentJoinStatus();
    EXPECT_EQ(status.percent, JoinProgress::JOINING_PERCENT);
    EXPECT_EQ(status.textKey, LANG_LOAD_SERVER) << "a hosted world loads while the player is placed";
    EXPECT_TRUE(Near(barAt(JoinProgress::JOINING_PERCENT / 2), LoadingScreen::FILL_COLOR, 0));
    EXPECT_TRUE(Near(barAt(50), LoadingScreen::TRACK_COLOR, 0));

    // In game with nothing of the world arrived yet: still loading, the bar at its last step.
    EnterGame();
    Frame();
    ASSERT_EQ(client->GetScreenState(), ScreenState::InGame);
    ASSERT_EQ(client->TerrainPending(), 1);
    status = client->CurrentJoinStatus();
    EXPECT_TRUE(status.shown);
    EXPECT_EQ(status.textKey, LANG_LOAD_SERVER);
    EXPECT_GE(status.percent, JoinProgress::ARRIVING_PERCENT);
    EXPECT_LT(status.percent, 100);
    EXPECT_TRUE(Near(barAt(JoinProgress::ARRIVING_PERCENT - 5), LoadingScreen::FILL_COLOR, 0));
}

// A world whose base.dat cannot be read (a damaged file and backup, or no folder at all) is not
// hosted: no server is made, nothing is written, and the disconnected screen says why; its OK leads
// back to the menu.
TEST_F(ClientConnection, AWorldThatCannotBeReadIsNotHosted)
{
    const auto damage = [&] {
        KvTest::WriteAll(WorldFolder() / "base.dat", "not an encoded file");
        KvTest::WriteAll(WorldFolder() / "base.dat.bak", "nor this");
    };
    const struct {
        const char* what;
        const char* folder;
        bool damaged;
    } cases[] = {{"damaged", "hosted", true}, {"missing", "nowhere", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.damaged) damage();
        const std::string before = KvTest::ReadAll(WorldFolder() / "base.dat");
        ASSERT_TRUE(Host(c.folder));
        ASSERT_TRUE(UpdateUntil(ScreenState::Disconnected));
        EXPECT_EQ(script.made, 0);
        EXPECT_EQ(client->GetHostedServer(), nullptr);
        EXPECT_EQ(Reason(), Text(LANG_CANNOT_OPEN_FILE));
        EXPECT_EQ(KvTest::ReadAll(WorldFolder() / "base.dat"), before);
        EXPECT_FALSE(std::filesystem::exists(WorldNS::Data::WorldFolder("nowhere").Str()));
        Frame();
        GuiManager& gui = client->GetGui()->Manager();
        ASSERT_TRUE(gui.noticeWindow->shown);
        EXPECT_EQ(gui.noticeWindow->FindAs<Label>(NoticeWindowId::MESSAGE)->ShownText().Str(), Reason());
        gui.noticeWindow->RaiseEvent(GuiEvent::CLICK, gui.noticeWindow->Find(NoticeWindowId::OK));
        ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
        EXPECT_FALSE(gui.noticeWindow->shown);
    }
}

// A server whose network does not start: freed at once without a shut-down (nothing written), the
// connection target left unready, and the disconnected screen says the server cannot be reached.
TEST_F(ClientConnection, AServerThatCannotServeEndsInTheDisconnectedScreen)
{
    script.startSucceeds = false;
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Disconnected));
    EXPECT_EQ(script.starts, 1);
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(script.shutdownRequests, 0);
    EXPECT_EQ(client->GetHostedServer(), nullptr);
    EXPECT_FALSE(client->GetConnectionTarget().ready.load());
    EXPECT_EQ(Reason(), Text(LANG_SERVER_CANNOT_CONNECT));
    EXPECT_EQ(KvTest::ReadAll(WorldFolder() / "base.dat"), baseDat);
    Frame();
    EXPECT_TRUE(client->GetGui()->Manager().noticeWindow->shown);
}

// A server of the server list: this client connects in-process only, so every listed server (none
// of this process listens on its port) ends on the disconnected screen with "cannot connect" without
// a connection being tried; no server is hosted and nothing is written. A port outside 1-65535 is
// refused the same way, never wrapped to 16 bits (70000 is not 4464).
TEST_F(ClientConnection, AListedServerEndsOnTheNoticeAndNothingIsWritten)
{
    const int32_t cases[] = {4000, 65535, 1, 4464, 70000, 0, -1, 65536};
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        client->GetConnectionTarget().port = 0;
        JoinNS::Data request;
        request.playerName = "alice";
        request.address = "far.example";
        request.port = c;
        ASSERT_TRUE(client->GetGui()->Manager().GetCollaborators().joinServer(request));
        ASSERT_TRUE(UpdateUntil(ScreenState::Disconnected));
        EXPECT_EQ(script.made, 0);
        EXPECT_EQ(client->GetHostedServer(), nullptr);
        EXPECT_EQ(Reason(), Text(LANG_SERVER_CANNOT_CONNECT));
        EXPECT_EQ(client->GetConnectionTarget().port, 0) << "a connection was tried";
        EXPECT_FALSE(client->GetConnectionTarget().ready.load());
        EXPECT_EQ(KvTest::ReadAll(WorldFolder() / "base.dat"), baseDat);
        EXPECT_FALSE(std::filesystem::exists(WorldNS::Data::WorldFolder("far.example").Str()));
        Frame();
        GuiManager& gui = client->GetGui()->Manager();
        ASSERT_TRUE(gui.noticeWindow->shown);
        gui.noticeWindow->RaiseEvent(GuiEvent::CLICK, gui.noticeWindow->Find(NoticeWindowId::OK));
        ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
    }
}

// Leaving a hosted game: the server is asked to shut down without waiting and keeps ticking while
// it saves; the leaving screen returns to the menu only once it has stopped, and frees it then.
// SaveAndExitGaming leaves from the game screen and from the disconnected one.
TEST_F(ClientConnection, LeavingAHostedGameWaitsForTheServersShutDown)
{
    script.stopAfterTicks = 5;
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    EnterGame();
    ASSERT_TRUE(UpdateUntil(ScreenState::InGame));
    client->SaveAndExitGaming();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Leaving);
    Frame();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Leaving);
    EXPECT_EQ(script.shutdownRequests, 1);
    EXPECT_EQ(script.waitingShutdowns, 0);
    EXPECT_FALSE(client->GetConnectionTarget().ready.load());
    EXPECT_TRUE(client->GetConnectionTarget().address.Empty());
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_EQ(client->GetScreenState(), ScreenState::Leaving);
        EXPECT_NE(client->GetHostedServer(), nullptr);
    }
    ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
    EXPECT_TRUE(script.stopped);
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(client->GetHostedServer(), nullptr);

    // From the menu SaveAndExitGaming does nothing.
    client->SaveAndExitGaming();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::MainMenu);
}

// The server's reason (client-bound 64) while hosting: the disconnected screen shuts the server down
// and shows the notice only once it has stopped; SaveAndExitGaming then returns to the menu.
TEST_F(ClientConnection, ADisconnectShowsTheReasonOnceTheHostedServerHasStopped)
{
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    client->OnDisconnect("Login cancelled.");
    Frame();
    EXPECT_EQ(client->GetScreenState(), ScreenState::Disconnected);
    EXPECT_EQ(script.shutdownRequests, 1);
    GuiManager& gui = client->GetGui()->Manager();
    while (!script.stopped) {
        EXPECT_FALSE(gui.noticeWindow->shown);
        Frame();
    }
    Frame();
    EXPECT_EQ(client->GetHostedServer(), nullptr);
    EXPECT_TRUE(gui.noticeWindow->shown);
    EXPECT_EQ(gui.noticeWindow->FindAs<Label>(NoticeWindowId::MESSAGE)->ShownText().Str(), "Login cancelled.");
    client->SaveAndExitGaming();
    ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
    EXPECT_FALSE(gui.noticeWindow->shown);
}

// A chat line from the server (a damaged file it restored, a chunk it made again) is shown over the
// top of the screen.
TEST_F(ClientConnection, AChatLineFromTheServerIsShownOverTheScreen)
{
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    GuiManager& gui = client->GetGui()->Manager();
    EXPECT_TRUE(gui.Notices().Empty());
    KvTest::Logged([&] { client->OnChatLine("Chunk (3, 4) was damaged and has been generated again."); });
    EXPECT_EQ(gui.Notices().Text(), "Chunk (3, 4) was damaged and has been generated again.");
}

// In game a chat line goes to the chat log, which draws it, and not over the top of the screen;
// the log is emptied when the game is left; the player list reads client-bound 68's text.
TEST_F(ClientConnection, InGameAChatLineGoesToTheLogAndLeavingEmptiesIt)
{
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    EnterGame();
    ASSERT_TRUE(UpdateUntil(ScreenState::InGame));
    GuiManager& gui = client->GetGui()->Manager();
    KvTest::Logged([&] {
        client->OnChatLine("<alice> hello");
        client->OnPlayerList("[{\"name\": \"alice\", \"ping\": 40}]");
    });
    EXPECT_TRUE(gui.Notices().Empty());
    ChatLog& log = client->GetWorld().Chat();
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.At(log.Newest()).text, "<alice> hello");
    ASSERT_EQ(client->GetWorld().PlayerList().Rows().size(), 1u);
    EXPECT_EQ(client->GetWorld().PlayerList().Rows()[0].name.Str(), "alice");
    client->SaveAndExitGaming();
    ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
    EXPECT_EQ(client->GetWorld().Chat().Count(), 0);
    EXPECT_TRUE(client->GetWorld().PlayerList().Rows().empty());
}

// A world played while the menu is still fading in: the fade ends with the menu, so the screens
// that follow, the game's among them, are drawn at their own colours rather than under the black
// overlay the menu alone would have lowered.
TEST_F(ClientConnection, AMenuLeftDuringItsFadeInLeavesNoDimmedScreenBehind)
{
    // The set-up has only just entered the menu: the overlay is nearly opaque over its blue.
    const float fade = client->GetFade();
    ASSERT_GT(fade, 0.9f);
    EXPECT_TRUE(Near(Pixel(5, 5), Color(0, 0, static_cast<int>(255 * (1.0f - fade)), 255), 2, false));
    // Anything drawn under a fade at least that dark is no lighter than this.
    const int dimmed = static_cast<int>(std::ceil(255.0f * (1.0f - fade))) + 2;
    const auto brightest = [](const Color& c) { return std::max({int(c.red), int(c.green), int(c.blue)}); };

    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Connecting));
    EXPECT_EQ(client->GetFade(), 0.0f);
    EXPECT_TRUE(Near(Pixel(5, 5), IntergratedClient::MENU_BACKGROUND, 0));
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    EnterGame();
    ASSERT_TRUE(UpdateUntil(ScreenState::InGame));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(client->GetFade(), 0.0f);
    // The game screen draws nothing of an empty world here; the red a death tints it with shows.
    PlayerNS::Entity& player = *client->GetPlayers().GetLocalPlayer();
    player.dying = 1;
    player.deathTimer = 600;
    client->OnLocalPlayerDying(player);
    Frame();
    ASSERT_TRUE(client->GetGui()->Manager().deathDisplay->shown);
    const Color inGame = Pixel(6, 6);
    EXPECT_GT(brightest(inGame), dimmed + 30)
        << int(inGame.red) << "," << int(inGame.green) << "," << int(inGame.blue);

    // Back in the menu nothing of the old fade returns.
    client->SaveAndExitGaming();
    ASSERT_TRUE(UpdateUntil(ScreenState::MainMenu));
    EXPECT_EQ(client->GetFade(), 0.0f);
    EXPECT_TRUE(Near(Pixel(5, 5), IntergratedClient::MENU_BACKGROUND, 0));
}

// The heartbeat watchdog, on the joining and game screens: a heartbeat keeps the connection, a
// window of more than 1,800,000 ms without one ends it with the heartbeat's reason.
TEST_F(ClientConnection, ConnectionsWithoutAHeartbeatAreDropped)
{
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    clock.now += ClientHeartbeatWatchdog::TIMEOUT_MS;
    Frame();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Joining);
    client->OnHeartbeat();
    clock.now += 1;
    Frame();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Joining);
    EnterGame();
    ASSERT_TRUE(UpdateUntil(ScreenState::InGame));
    clock.now += ClientHeartbeatWatchdog::TIMEOUT_MS + 1;
    Frame();
    EXPECT_EQ(client->GetRequestedScreenState(), ScreenState::Disconnected);
    EXPECT_EQ(Reason(), Text(LANG_CLIENT_HEART_BEAT_OUT_OF_TIME));
}

// The local player's death on screen (client-bound 61 as the reader applies it): the windows
// close, the death display counts the wait down a second per 60 updates over a world tinted red,
// and the respawn (client-bound 63) ends it with the view straight on the placed player.
TEST_F(ClientConnection, DeathShowsItsCountDownOverARedWorldUntilTheRespawnPlacesTheView)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH,
                      R"({"ui": [["LANG_DEATH", "You died!"], ["LANG_DEATH_WAIT", "Respawning in %d seconds"]]})");
    store.Select(LANGUAGE_ENGLISH);
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    EnterGame();
    ASSERT_TRUE(UpdateUntil(ScreenState::InGame));
    GuiManager& gui = client->GetGui()->Manager();
    PlayerNS::Entity& player = *client->GetPlayers().GetLocalPlayer();
    gui.ToggleBackpack();
    Frame();
    ASSERT_TRUE(gui.backpack->shown);
    const Color alive = Pixel(6, 6);

    player.dying = 1;
    player.deathTimer = 600;
    client->OnLocalPlayerDying(player);
    Frame();
    EXPECT_FALSE(gui.backpack->shown);
    EXPECT_FALSE(gui.Context().IsAnyWindowShown());
    ASSERT_TRUE(gui.deathDisplay->shown);
    const Label* countDown = gui.deathDisplay->FindAs<Label>(DeathDisplayId::COUNT_DOWN);
    ASSERT_NE(countDown, nullptr);
    EXPECT_EQ(countDown->ShownText().Str(), "Respawning in 10 seconds");
    EXPECT_EQ(gui.deathDisplay->FindAs<Label>(DeathDisplayId::TITLE)->ShownText().Str(), "You died!");
    // The world behind it is red.
    const Color dead = Pixel(6, 6);
    EXPECT_GT(int(dead.red) - int(dead.blue), int(alive.red) - int(alive.blue) + 30)
        << "alive " << int(alive.red) << "," << int(alive.blue) << " dead " << int(dead.red) << "," << int(dead.blue);
    // A second later (the update that drew it counted one tick already) it says 9; the backpack
    // key opens nothing while the player is dead.
    for (int i = 0; i < 58; ++i) Frame();
    EXPECT_EQ(countDown->ShownText().Str(), "Respawning in 10 seconds");
    EXPECT_FALSE(client->GetGui()->Input().gameInputAllowed);
    g_input.GetKeyboard().KeyDown(Keys::E);
    Frame();
    g_input.GetKeyboard().KeyUp(Keys::E);
    EXPECT_EQ(countDown->ShownText().Str(), "Respawning in 9 seconds");
    Frame();
    EXPECT_FALSE(gui.backpack->shown);

    // The respawn, far from where the player died.
    player.x = 20000.0;
    player.y = 3000.0;
    player.dying = 0;
    player.deathTimer = 0;
    client->OnLocalPlayerPlaced(player);
    Frame();
    EXPECT_FALSE(gui.deathDisplay->shown);
    Frame();
    EXPECT_TRUE(client->GetGui()->Input().gameInputAllowed);
    EXPECT_NEAR(client->ViewCentreX(), player.x + player.width / 2, 1.0);
    EXPECT_NEAR(client->ViewCentreY(), player.y + player.height / 2, 1.0);
    const Color back = Pixel(6, 6);
    EXPECT_LT(int(back.red) - int(back.blue), int(dead.red) - int(dead.blue) - 30);
    store.ClearFiles();
    store.Reset();
}

// Closing the window while a world is hosted: the exit waits for the server's shut-down (the
// server is ticked until it has stopped) and frees it.
TEST_F(ClientConnection, ExitingWhileHostingWaitsForTheShutDown)
{
    script.stopAfterTicks = 50;
    ASSERT_TRUE(Host());
    ASSERT_TRUE(UpdateUntil(ScreenState::Joining));
    client->OnExit();
    EXPECT_EQ(script.waitingShutdowns, 1);
    EXPECT_TRUE(script.stopped);
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(client->GetHostedServer(), nullptr);
}
