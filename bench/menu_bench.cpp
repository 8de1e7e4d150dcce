// The game at its main menu and standing still in a world, as the program runs it (its window of
// 1080 x 540, the build's asset store, the menu's sky and forms, the paced main loop), against the
// least a window can do per
// frame: clear and present on the same device, window and pacing. Each side's share of a processor
// is the process's processor time over a span of wall-clock time, the renderer's threads
// included; the peer runs before and after the menu, so that a change in the machine's load
// weighs on both. The counter "cpu_ratio" is the menu's share over the peer's (the goal is at most
// 2); "fps" the frames per second, "cpu_ms_per_frame" the processor time of one. The world is a
// new one of a fixed seed, the player standing at its spawn. A third case measures the floor
// under the menu's figure: a frame that paints the whole window once with a changing gradient, or
// with a moving picture, against the same peer. Run it on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_menu
// Under callgrind (valgrind --tool=callgrind --smc-check=all-non-file) each measured span's
// instructions, the renderer's threads and generated code included, go to a dump named after the
// span, and its frames to the standard error: instructions a frame on each side, free of the
// machine's load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "kvcallgrind.h"
#include "kvprivatedatafolder.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "type/kvimageinfo.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "content/loadingprogress.h"
#include "loader/gamedata.h"
#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "startup/gamemain.h"
#include "startup/intergratedclient.h"
#include "gui/clientgui.h"
#include "net/joindata.h"
#include "players/account.h"
#include "world/worlddata.h"
#include "world/worldlist.h"

using namespace Kelvane;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMenuMs = 5000;
constexpr uint64_t kPeerMs = 2500; // before and after the menu
constexpr uint64_t kSettleMs = 1000; // the menu's fade-in and first frames are not measured
constexpr uint64_t kLoadLimitMs = 120000;
// Under valgrind the game's data load takes many times longer, and a span is a count of frames
// (each takes far longer than its pacing), the first shown ones being those not measured.
constexpr uint64_t kLoadLimitUnderValgrindMs = 3600000;
constexpr uint64_t kFramesUnderValgrind = 60;
constexpr uint64_t kSettleFramesUnderValgrind = 20;

// A measured span starts: under callgrind, what came before it is not counted.
void SpanStarts() { CALLGRIND_ZERO_STATS; }

// A measured span of frames ends: under callgrind, its instructions are dumped under name.
void SpanEnds(const char* name, uint64_t frames)
{
    if (!RUNNING_ON_VALGRIND) return;
    CALLGRIND_DUMP_STATS_AT(name);
    std::fprintf(stderr, "callgrind span %s: %llu frames\n", name, static_cast<unsigned long long>(frames));
}

// The process's processor time and the wall-clock time over a span.
class Span {
public:
    Span() : m_cpu(std::clock()), m_wall(Platform::TickCountMs()) {}
    double WallMs() const { return static_cast<double>(Platform::TickCountMs() - m_wall); }
    double CpuMs() const { return 1000.0 * static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC; }

private:
    std::clock_t m_cpu;
    uint64_t m_wall;
};

// Draws a frame with draw(frame) and presents, paced as the main loop paces its frames; the span's
// processor time and wall-clock time are added to the totals, its frames to frames.
template <class DrawFrame>
void DrawAndPresent(const char* name, uint64_t ms, DrawFrame&& draw, double& cpuMs, double& wallMs, uint64_t& frames)
{
    GraphicsDevice& device = *g_pGraphicsDevice;
    const uint64_t framesBefore = frames;
    SpanStarts();
    const Span span;
    const uint64_t start = Platform::TickCountMs();
    uint64_t next = start;
    while (RUNNING_ON_VALGRIND ? frames - framesBefore < kFramesUnderValgrind : Platform::TickCountMs() - start < ms) {
        g_gameWindow.ProcessInput();
        draw(frames++);
        device.Present();
        next += IntegratedClient::SKIP_TICKS;
        const uint64_t now = Platform::TickCountMs();
        if (next > now) Platform::SleepMs(static_cast<unsigned>(next - now));
    }
    cpuMs += span.CpuMs();
    wallMs += span.WallMs();
    SpanEnds(name, frames - framesBefore);
}

// The peer: clears the window and presents.
void ClearAndPresent(uint64_t ms, double& cpuMs, double& wallMs)
{
    uint64_t frames = 0;
    DrawAndPresent("peer", ms, [](uint64_t) { g_pGraphicsDevice->Clear(IntegratedClient::kClearColor); }, cpuMs, wallMs,
                   frames);
}

// A working folder holding the build's asset store, as the program's own.
struct WorkFolder {
    fs::path root;
    WorkFolder()
    {
        root = fs::temp_directory_path() / ("kvbench-menu-" + std::to_string(std::random_device()()));
        fs::create_directories(root);
        fs::create_directory_symlink(fs::path(KV_BENCH_BUILD_DIR) / "assets", root / "assets");
        fs::current_path(root);
    }
    ~WorkFolder()
    {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }
};

// What a run measures once the game shows the screen: its processor share and frames per second.
struct Shown {
    double cpuMs = 0;
    double wallMs = 0;
    uint64_t frames = 0;
};

// Starts the game and its client in the program's window, as the program does before loading.
std::shared_ptr<IntergratedClient> StartTheClient()
{
    Game::Start("Grovanthel", "Grovanthel Developers", true);
    GameMain::PrepareUserData();
    auto client = std::make_shared<IntergratedClient>(Platform::TickCountMs());
    g_gameWindow.InitWindow(&client->GetEventQueue(), GameMain::WINDOW_CAPTION, GameMain::WINDOW_WIDTH,
                            GameMain::WINDOW_HEIGHT, false,
                            Size<unsigned int>(GameMain::WINDOW_WIDTH, GameMain::WINDOW_HEIGHT),
                            GameMain::MAX_DISPLAY_HEIGHT);
    client->Start();
    client->SetUpClientWorld();
    return client;
}

// Starts the game as its program does, shows a screen and measures kMenuMs of it, with the peer
// before and after. enter: called on every frame until the screen is shown (true), with the
// client. False when the screen was not reached.
template <class Enter>
bool RunTheGame(benchmark::State& state, Enter&& enter, Shown& shown, double& peerCpu, double& peerWall)
{
    const WorkFolder work;
    std::shared_ptr<IntergratedClient> client = StartTheClient();
    ClearAndPresent(kPeerMs, peerCpu, peerWall);

    g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);
    GameData data(client->GetLoadingProgress());
    data.Start();
    std::unique_ptr<Span> span;
    uint64_t shownSince = 0, settleFrames = 0;
    bool timedOut = false;
    const uint64_t begin = Platform::TickCountMs();
    client->GetOnRenderListeners().Add([&] {
        const uint64_t now = Platform::TickCountMs();
        if (now - begin > (RUNNING_ON_VALGRIND ? kLoadLimitUnderValgrindMs : kLoadLimitMs)) {
            timedOut = true;
            client->Stop();
            return;
        }
        if (shownSince == 0) {
            if (enter(*client)) shownSince = now;
            return;
        }
        if (!span) {
            if (RUNNING_ON_VALGRIND ? ++settleFrames >= kSettleFramesUnderValgrind : now - shownSince >= kSettleMs) {
                SpanStarts();
                span = std::make_unique<Span>();
            }
            return;
        }
        ++shown.frames;
        if (RUNNING_ON_VALGRIND ? shown.frames >= kFramesUnderValgrind : span->WallMs() >= static_cast<double>(kMenuMs))
            client->Stop();
    });
    client->Run();
    if (span) SpanEnds("shown", shown.frames);
    if (span) {
        shown.cpuMs = span->CpuMs();
        shown.wallMs = span->WallMs();
    }
    ClearAndPresent(kPeerMs, peerCpu, peerWall);
    client->GetLoadingProgress().RequestStop();
    data.Join();
    ReleaseGameData();
    client.reset();
    Game::Exit();
    (void)state;
    return !timedOut && shown.wallMs > 0;
}

void Report(benchmark::State& state, const char* name, const Shown& shown, double peerCpu, double peerWall)
{
    const double share = 100.0 * shown.cpuMs / shown.wallMs, peerShare = 100.0 * peerCpu / peerWall;
    state.counters[std::string(name) + "_cpu_percent"] = share;
    state.counters["peer_cpu_percent"] = peerShare;
    state.counters["cpu_ratio"] = peerShare > 0 ? share / peerShare : 0;
    state.counters["fps"] = 1000.0 * static_cast<double>(shown.frames) / shown.wallMs;
    state.counters["cpu_ms_per_frame"] = shown.frames ? shown.cpuMs / static_cast<double>(shown.frames) : 0;
}

void BM_MenuAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        Shown shown;
        double peerCpu = 0, peerWall = 0;
        const auto atTheMenu = [](IntergratedClient& client) { return client.GetScreenState() == ScreenState::MainMenu; };
        if (!RunTheGame(state, atTheMenu, shown, peerCpu, peerWall)) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        Report(state, "menu", shown, peerCpu, peerWall);
    }
}
BENCHMARK(BM_MenuAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new world of a fixed seed hosted from the menu, the player standing still at its spawn once
// the terrain around the view has arrived.
void BM_StillWorldAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        Shown shown;
        double peerCpu = 0, peerWall = 0;
        bool asked = false;
        const auto standingStill = [&asked](IntergratedClient& client) {
            // Played as a player plays it: once the menu has faded in.
            if (!asked && client.GetScreenState() == ScreenState::MainMenu && client.GetFade() <= 0.0f) {
                Account account;
                account.name = "bench";
                JoinNS::Data request;
                request.playerName = account.name.Str();
                request.worldName = "still";
                GuiManager& gui = client.GetGui()->Manager();
                // Every repetition hosts a new world: the last one's folder (its chunks already
                // made) goes first, or its name would be taken.
                std::error_code ec;
                fs::remove_all(fs::path(WorldNS::Data::WorldFolder(request.worldName).Str()), ec);
                asked = AccountUtils::Save(account) &&
                        WorldNS::CreateWorld(request.worldName, 12345, 0) == WorldNS::CreateWorldResult::CREATED &&
                        gui.GetCollaborators().hostWorld(request);
                // The menu's page closes as its own play button closes it.
                if (asked && gui.mainMenu) gui.mainMenu->Close();
                return false;
            }
            return client.GetScreenState() == ScreenState::InGame && client.TerrainPending() == 0;
        };
        if (!RunTheGame(state, standingStill, shown, peerCpu, peerWall)) {
            state.SkipWithError("the world was not reached");
            return;
        }
        Report(state, "world", shown, peerCpu, peerWall);
    }
}
BENCHMARK(BM_StillWorldAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a menu frame costs when its sky changes every pixel each frame, against the same peer:
// each frame paints the window once, (a) with a vertical gradient whose colours change every
// frame, as the sky's, and (b) with a picture at twice its size, opaque, a pixel further left every
// other frame, as a parallax layer. The menu paints its upper rows with the gradient and its lower
// rows with moving layers, so even drawing nothing twice its frame costs between the two, before
// its forms. The counters: each case's processor share over the peer's.
void BM_OneChangingPaintAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        const WorkFolder work;
        std::shared_ptr<IntergratedClient> client = StartTheClient();
        GraphicsDevice& device = *g_pGraphicsDevice;
        const unsigned width = GameMain::WINDOW_WIDTH, height = GameMain::WINDOW_HEIGHT;
        // A picture half the window's size plus a column, of varied opaque pixels.
        ImageInfo image(width / 2 + 1, height / 2, 4);
        for (unsigned y = 0; y < image.height; ++y)
            for (unsigned x = 0; x < image.width; ++x) {
                const int at = static_cast<int>((y * image.width + x) * 4);
                image.data[at] = static_cast<unsigned char>(x * 7);
                image.data[at + 1] = static_cast<unsigned char>(y * 3);
                image.data[at + 2] = static_cast<unsigned char>((x ^ y) * 5);
                image.data[at + 3] = 255;
            }
        const TextureLocation picture(
            device.GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest, TextureMinFilter::Nearest),
            false, 1);
        device.GetDepthStencilState()->SetDepthBufferEnabled(false);
        const auto gradient = [&](uint64_t frame) {
            const uint8_t shade = static_cast<uint8_t>(frame);
            const unsigned top = Color(40, 80, shade, 255).ToPacked(), low = Color(shade, 200, 240, 255).ToPacked();
            const unsigned corners[4] = {top, low, top, low};
            device.GetBlendState()->SetBlend(Blend::One, Blend::Zero);
            device.DrawRect2D(Rect<float, unsigned int>(0, 0, width, height), corners, 0.0f);
        };
        const auto layer = [&](uint64_t frame) {
            device.GetBlendState()->SetBlend(Blend::One, Blend::Zero);
            Sprite& sprite = *device.GetSprite();
            SpriteExData ex;
            ex.scaleRate = {2.0f, 2.0f};
            sprite.Begin(Sprite::Unsorted);
            sprite.Draw(picture, Vector2T<float>(-static_cast<float>(frame % 2), 0.0f),
                        Rect<int, unsigned int>(0, 0, image.width, image.height), Color(255, 255, 255, 255), ex, 0.0f);
            sprite.End();
        };
        double peerCpu = 0, peerWall = 0, gradientCpu = 0, gradientWall = 0, layerCpu = 0, layerWall = 0;
        uint64_t gradientFrames = 0, layerFrames = 0;
        ClearAndPresent(kPeerMs, peerCpu, peerWall);
        DrawAndPresent("gradient", kPeerMs, gradient, gradientCpu, gradientWall, gradientFrames);
        DrawAndPresent("picture", kPeerMs, layer, layerCpu, layerWall, layerFrames);
        ClearAndPresent(kPeerMs, peerCpu, peerWall);
        const double peerShare = peerCpu / peerWall;
        state.counters["peer_cpu_percent"] = 100.0 * peerShare;
        state.counters["gradient_cpu_ratio"] = peerShare > 0 ? gradientCpu / gradientWall / peerShare : 0;
        state.counters["picture_cpu_ratio"] = peerShare > 0 ? layerCpu / layerWall / peerShare : 0;
        state.counters["picture_fps"] = 1000.0 * static_cast<double>(layerFrames) / layerWall;
        client.reset();
        Game::Exit();
    }
}
BENCHMARK(BM_OneChangingPaintAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The heap setting the game's process runs under.
    Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
