// An idle client in the game's 1080 x 540 window, drawing nothing but the clear: five seconds of
// the real paced loop (frames per second and the process's processor share, all threads of the
// renderer included), and the same unpaced (how many frames the client could make). The peer is
// the least a window can do per frame with the same device and window: clear and present, paced
// the same way. Run it on a display, e.g. under
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_client
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "kvbenchgraphics.h"
#include "kvprivatedatafolder.h"
#include "graphics/graphicsdevice.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "platform/kvclock.h"
#include "utils/kvlog.h"

using namespace Kelvane;

namespace {

constexpr unsigned kWidth = 1080;
constexpr unsigned kHeight = 540;
constexpr uint64_t kRunMs = 5000;

// The engine started as a client with its built-in shaders from the source tree.
bool StartEngine(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return false;
    }
    Game::Start("KelvaneClientBench", "Kelvane", true);
    BenchGraphics::ServeSources();
    return true;
}

// Frames per second and the processor share of the whole process over the measured span.
class Measure {
public:
    Measure() : m_cpu(std::clock()), m_wall(Platform::TickCountMs()) {}
    void Report(benchmark::State& state, uint64_t frames) const
    {
        const double wallMs = static_cast<double>(Platform::TickCountMs() - m_wall);
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC;
        state.counters["fps"] = 1000.0 * static_cast<double>(frames) / wallMs;
        state.counters["cpu_percent"] = 100.0 * cpuMs / wallMs;
    }

private:
    std::clock_t m_cpu;
    uint64_t m_wall;
};

void IdleClient(benchmark::State& state, bool maxFps)
{
    if (!StartEngine(state)) return;
    for (auto _ : state) {
        IntegratedClient client;
        g_gameWindow.InitWindow(&client.GetEventQueue(), "idle client", kWidth, kHeight, false,
                                Size<unsigned int>(kWidth, kHeight), 2160);
        client.Start();
        client.SetMaxFPS(maxFps);
        uint64_t frames = 0;
        const uint64_t end = Platform::TickCountMs() + kRunMs;
        client.GetOnRenderListeners().Add([&] {
            if (++frames > 0 && Platform::TickCountMs() >= end) client.Stop();
        });
        const Measure measure;
        client.Run();
        measure.Report(state, frames);
        state.counters["updates_per_s"] = client.GetGameSpeed();
    }
    Game::Exit();
}

// The peer: clear the window and present, nothing else, on the same pacing.
void ClearAndPresent(benchmark::State& state, bool paced)
{
    if (!StartEngine(state)) return;
    for (auto _ : state) {
        IntegratedClient owner; // only to open the window and start the device
        g_gameWindow.InitWindow(&owner.GetEventQueue(), "clear only", kWidth, kHeight, false,
                                Size<unsigned int>(kWidth, kHeight), 2160);
        owner.Start();
        GraphicsDevice& device = *g_pGraphicsDevice;
        uint64_t frames = 0;
        const uint64_t start = Platform::TickCountMs();
        uint64_t next = start;
        const Measure measure;
        while (Platform::TickCountMs() - start < kRunMs) {
            g_gameWindow.ProcessInput();
            device.Clear(IntegratedClient::kClearColor);
            device.Present();
            ++frames;
            next += IntegratedClient::SKIP_TICKS;
            const uint64_t now = Platform::TickCountMs();
            if (paced && next > now) Platform::SleepMs(static_cast<unsigned>(next - now));
        }
        measure.Report(state, frames);
        owner.OnExit();
    }
    Game::Exit();
}

void BM_IdleClientPaced(benchmark::State& state) { IdleClient(state, false); }
void BM_IdleClientUnpaced(benchmark::State& state) { IdleClient(state, true); }
void BM_PeerClearAndPresentPaced(benchmark::State& state) { ClearAndPresent(state, true); }
void BM_PeerClearAndPresentUnpaced(benchmark::State& state) { ClearAndPresent(state, false); }

} // namespace

BENCHMARK(BM_IdleClientPaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerClearAndPresentPaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleClientUnpaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerClearAndPresentUnpaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
