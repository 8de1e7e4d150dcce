// The game at its main menu and standing still in a world, as the program runs it (its window of
// 1080 x 540, the build's asset store, the menu's sky and forms, the paced main loop), against the
// least a window can do per
// frame: clear and present on the same device, window and pacing. Each side's share of a processor
// is the process's processor time over a span of wall-clock time, the renderer's threads
// included; the peer runs before and after the menu, so that a change in the machine's load
// weighs on both. The counter "cpu_ratio" is the menu's share over the peer's (the goal is at most
// 2); "fps" the frames per second, "cpu_ms_per_frame" the processor time of one. The world is a
// new one of a fixed seed, the player standing at its spawn. The menu's parts are measured apart:
// its sky alone, and its forms over the plain menu colour. Another case measures the floor
// under the menu's figure: a frame that paints the whole window once with a changing gradient, or
// with a moving picture, against the same peer. Run it on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_menu
// Under callgrind (valgrind --tool=callgrind --smc-check=all-non-file) each measured span's
// instructions, the renderer's threads and generated code included, go to a dump named after the
// span, and its frames to the standard error: instructions a frame on each side, free of the
// machine's load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kvgamerun.h"
#include "kvprivatedatafolder.h"
#include "client/clientworld.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "type/kvimageinfo.h"
#include "platform/kvlargeblock.h"
#include "render/sky.h"
#include "startup/gamemain.h"
#include "startup/intergratedclient.h"

using namespace Kelvane;
using namespace GameRun;

namespace {

constexpr uint64_t kMenuMs = 5000;
constexpr uint64_t kPeerMs = 2500; // before and after the menu
constexpr uint64_t kSettleMs = 1000; // the menu's fade-in and first frames are not measured

void Report(benchmark::State& state, const char* name, const Shown& shown, const Shown& peer)
{
    const double share = shown.CpuPercent(), peerShare = peer.CpuPercent();
    state.counters[std::string(name) + "_cpu_percent"] = share;
    state.counters["peer_cpu_percent"] = peerShare;
    state.counters["cpu_ratio"] = peerShare > 0 ? share / peerShare : 0;
    state.counters["fps"] = shown.Fps();
    state.counters["cpu_ms_per_frame"] = shown.frames ? shown.cpuMs / static_cast<double>(shown.frames) : 0;
    // The main thread draws and, on one processor, the renderer rasterises there too; the rest of
    // the process's share is its other threads' (the mixer's, the loaders').
    state.counters[std::string(name) + "_main_cpu_percent"] = shown.MainPercent();
}

void BM_MenuAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        Shown shown, peer;
        const auto atTheMenu = [](IntergratedClient& client) { return client.GetScreenState() == ScreenState::MainMenu; };
        // The measured frames whose sky gradient was put back from the kept one rather than drawn.
        uint64_t restoresFrom = 0, restores = 0;
        bool counting = false;
        const auto perFrame = [&](IntergratedClient& client) {
            const uint64_t now = client.GetWorld().MenuSky().GradientRestores();
            if (!counting) restoresFrom = now;
            counting = true;
            restores = now - restoresFrom;
        };
        if (!RunTheGame(atTheMenu, [&] { ClearAndPresent(kPeerMs, peer); }, kSettleMs, kMenuMs, shown, std::string(),
                        perFrame)) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        Report(state, "menu", shown, peer);
        state.counters["gradient_kept_share"] =
            shown.frames > 1 ? static_cast<double>(restores) / static_cast<double>(shown.frames - 1) : 0;
    }
}
BENCHMARK(BM_MenuAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Once the menu has faded in, its page closed (the first time) so that no form is drawn: true from
// then on.
bool MenuPageClosed(IntergratedClient& client, bool& closed)
{
    if (client.GetScreenState() != ScreenState::MainMenu || client.GetFade() > 0.0f) return false;
    GuiManager& gui = client.GetGui()->Manager();
    if (!closed && gui.mainMenu) gui.mainMenu->Close();
    closed = true;
    return true;
}

// Where the menu's figure comes from: the menu shown three times more: once with its sky alone (its
// page closed once it has faded in, so no form is drawn) and once with its forms over the plain
// menu colour (the sky off), and once with neither, each against its own peer runs as the whole
// menu is. Under callgrind the spans come in that order: peer, sky, peer, peer, forms, peer, peer,
// bare, peer.
void BM_MenuPartsAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        Shown sky, skyPeer, forms, formsPeer;
        bool closed = false;
        const auto skyAlone = [&closed](IntergratedClient& client) { return MenuPageClosed(client, closed); };
        if (!RunTheGame(skyAlone, [&] { ClearAndPresent(kPeerMs, skyPeer); }, kSettleMs, kMenuMs, sky)) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        const auto formsAlone = [](IntergratedClient& client) {
            client.SetMenuSkyShown(false);
            return client.GetScreenState() == ScreenState::MainMenu;
        };
        if (!RunTheGame(formsAlone, [&] { ClearAndPresent(kPeerMs, formsPeer); }, kSettleMs, kMenuMs, forms)) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        // The program at its menu drawing neither (the plain menu colour, the page closed): what
        // the menu's loop, scripts and sounds cost beside its pictures.
        Shown bare, barePeer;
        bool bareClosed = false;
        const auto nothing = [&bareClosed](IntergratedClient& client) {
            client.SetMenuSkyShown(false);
            return MenuPageClosed(client, bareClosed);
        };
        if (!RunTheGame(nothing, [&] { ClearAndPresent(kPeerMs, barePeer); }, kSettleMs, kMenuMs, bare)) {
            state.SkipWithError("the menu was not reached");
            return;
        }
        state.counters["bare_cpu_ratio"] = barePeer.CpuPercent() > 0 ? bare.CpuPercent() / barePeer.CpuPercent() : 0;
        const double skyPeerShare = skyPeer.CpuPercent(), formsPeerShare = formsPeer.CpuPercent();
        state.counters["sky_cpu_ratio"] = skyPeerShare > 0 ? sky.CpuPercent() / skyPeerShare : 0;
        state.counters["sky_main_cpu_percent"] = sky.MainPercent();
        state.counters["forms_cpu_ratio"] = formsPeerShare > 0 ? forms.CpuPercent() / formsPeerShare : 0;
        state.counters["forms_main_cpu_percent"] = forms.MainPercent();
        state.counters["peer_cpu_percent"] = (skyPeerShare + formsPeerShare) / 2;
    }
}
BENCHMARK(BM_MenuPartsAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new world of a fixed seed hosted from the menu, the player standing still at its spawn once
// the terrain around the view has arrived.
void BM_StillWorldAgainstClearAndPresent(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        Shown shown, peer;
        bool asked = false;
        const auto standingStill = [&asked](IntergratedClient& client) { return HostNewWorld(client, "still", asked); };
        if (!RunTheGame(standingStill, [&] { ClearAndPresent(kPeerMs, peer); }, kSettleMs, kMenuMs, shown)) {
            state.SkipWithError("the world was not reached");
            return;
        }
        Report(state, "world", shown, peer);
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
        device.GetDepthStencilState()->SetDepthBufferEnabled(false);
        const auto gradient = [&](uint64_t frame) {
            const uint8_t shade = static_cast<uint8_t>(frame);
            const unsigned top = Color(40, 80, shade, 255).ToPacked(), low = Color(shade, 200, 240, 255).ToPacked();
            const unsigned corners[4] = {top, low, top, low};
            device.GetBlendState()->SetBlend(Blend::One, Blend::Zero);
            device.DrawRect2D(Rect<float, unsigned int>(0, 0, width, height), corners, 0.0f);
        };
        const MovingPicture picture;
        const auto layer = [&](uint64_t frame) { picture.Paint(frame); };
        Shown peer, gradientShown, layerShown;
        ClearAndPresent(kPeerMs, peer);
        DrawAndPresent("gradient", kPeerMs, gradient, gradientShown);
        DrawAndPresent("picture", kPeerMs, layer, layerShown);
        ClearAndPresent(kPeerMs, peer);
        const double peerShare = peer.CpuPercent();
        state.counters["peer_cpu_percent"] = peerShare;
        state.counters["gradient_cpu_ratio"] = peerShare > 0 ? gradientShown.CpuPercent() / peerShare : 0;
        state.counters["picture_cpu_ratio"] = peerShare > 0 ? layerShown.CpuPercent() / peerShare : 0;
        state.counters["picture_fps"] = layerShown.Fps();
        client.reset();
        Game::Exit();
    }
}
BENCHMARK(BM_OneChangingPaintAgainstClearAndPresent)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return GameRun::Main(argc, argv); }
