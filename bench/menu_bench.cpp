// The game at its main menu, as the program runs it (its window of 1080 x 540, the build's asset
// store, the menu's sky and forms, the paced main loop), against the least a window can do per
// frame: clear and present on the same device, window and pacing. Each side's share of a processor
// is the process's processor time over a span of wall-clock time, the renderer's threads
// included; the peer runs before and after the menu, so that a change in the machine's load
// weighs on both. The counter "cpu_ratio" is the menu's share over the peer's (the goal is at most
// 2); "fps" the menu's frames per second. Run it on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_menu
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "kvprivatedatafolder.h"
#include "graphics/graphicsdevice.h"
#include "graphics/texturemanager.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "content/loadingprogress.h"
#include "loader/gamedata.h"
#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "startup/gamemain.h"
#include "startup/intergratedclient.h"

using namespace Kelvane;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMenuMs = 5000;
constexpr uint64_t kPeerMs = 2500; // before and after the menu
constexpr uint64_t kSettleMs = 1000; // the menu's fade-in and first frames are not measured
constexpr uint64_t kLoadLimitMs = 120000;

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

// Clears the window and presents, paced as the main loop paces its frames; the span's processor
// time and wall-clock time are added to the totals.
void ClearAndPresent(uint64_t ms, double& cpuMs, double& wallMs)
{
    GraphicsDevice& device = *g_pGraphicsDevice;
    const Span span;
    const uint64_t start = Platform::TickCountMs();
    uint64_t next = start;
    while (Platform::TickCountMs() - start < ms) {
        g_gameWindow.ProcessInput();
        device.Clear(IntegratedClient::kClearColor);
        device.Present();
        next += IntegratedClient::SKIP_TICKS;
        const uint64_t now = Platform::TickCountMs();
        if (next > now) Platform::SleepMs(static_cast<unsigned>(next - now));
    }
    cpuMs += span.CpuMs();
    wallMs += span.WallMs();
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

void BM_MenuAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        const WorkFolder work;
        Game::Start("Grovanthel", "Grovanthel Developers", true);
        GameMain::PrepareUserData();
        auto client = std::make_shared<IntergratedClient>(Platform::TickCountMs());
        g_gameWindow.InitWindow(&client->GetEventQueue(), GameMain::WINDOW_CAPTION, GameMain::WINDOW_WIDTH,
                                GameMain::WINDOW_HEIGHT, false,
                                Size<unsigned int>(GameMain::WINDOW_WIDTH, GameMain::WINDOW_HEIGHT),
                                GameMain::MAX_DISPLAY_HEIGHT);
        client->Start();
        client->SetUpClientWorld();
        double peerCpu = 0, peerWall = 0;
        ClearAndPresent(kPeerMs, peerCpu, peerWall);

        g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);
        GameData data(client->GetLoadingProgress());
        data.Start();
        std::unique_ptr<Span> menu;
        uint64_t menuSince = 0, frames = 0;
        bool timedOut = false;
        const uint64_t begin = Platform::TickCountMs();
        client->GetOnRenderListeners().Add([&] {
            const uint64_t now = Platform::TickCountMs();
            if (now - begin > kLoadLimitMs) {
                timedOut = true;
                client->Stop();
                return;
            }
            if (client->GetScreenState() != ScreenState::MainMenu) return;
            if (menuSince == 0) menuSince = now;
            if (!menu) {
                if (now - menuSince >= kSettleMs) menu = std::make_unique<Span>();
                return;
            }
            ++frames;
            if (menu->WallMs() >= static_cast<double>(kMenuMs)) client->Stop();
        });
        client->Run();
        const double menuCpu = menu ? menu->CpuMs() : 0, menuWall = menu ? menu->WallMs() : 0;

        ClearAndPresent(kPeerMs, peerCpu, peerWall);
        client->GetLoadingProgress().RequestStop();
        data.Join();
        ReleaseGameData();
        client.reset();
        Game::Exit();
        if (timedOut || menuWall <= 0) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        const double menuShare = 100.0 * menuCpu / menuWall, peerShare = 100.0 * peerCpu / peerWall;
        state.counters["menu_cpu_percent"] = menuShare;
        state.counters["peer_cpu_percent"] = peerShare;
        state.counters["cpu_ratio"] = peerShare > 0 ? menuShare / peerShare : 0;
        state.counters["fps"] = 1000.0 * static_cast<double>(frames) / menuWall;
    }
}
BENCHMARK(BM_MenuAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
