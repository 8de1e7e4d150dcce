#pragma once
// What the benchmarks that run the game as its program does share: its window of 1080 x 540, the
// build's asset store, the paced main loop, and spans of frames measured by the processor time of
// the whole process (the renderer's threads included) and of the main thread alone, over the
// wall-clock time. Under callgrind (valgrind --tool=callgrind --smc-check=all-non-file) each
// measured span's instructions go to a dump named after the span, and its frames to the standard
// error: instructions a frame, free of the machine's load.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "kvcallgrind.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "type/kvimageinfo.h"
#include "gui/clientgui.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "content/loadingprogress.h"
#include "loader/gamedata.h"
#include "net/joindata.h"
#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "players/account.h"
#include "startup/gamemain.h"
#include "startup/intergratedclient.h"
#include "world/worlddata.h"
#include "world/worldlist.h"

namespace GameRun {

namespace fs = std::filesystem;
using namespace Kelvane;

constexpr uint64_t kLoadLimitMs = 120000;
// Under valgrind the game's data load takes many times longer, and a span is a count of frames
// (each takes far longer than its pacing), the first shown ones being those not measured.
constexpr uint64_t kLoadLimitUnderValgrindMs = 3600000;
constexpr uint64_t kFramesUnderValgrind = 60;
constexpr uint64_t kSettleFramesUnderValgrind = 20;

// A measured span starts: under callgrind, what came before it is not counted.
inline void SpanStarts() { CALLGRIND_ZERO_STATS; }

// A measured span of frames ends: under callgrind, its instructions are dumped under name.
inline void SpanEnds(const char* name, uint64_t frames)
{
    if (!RUNNING_ON_VALGRIND) return;
    CALLGRIND_DUMP_STATS_AT(name);
    std::fprintf(stderr, "callgrind span %s: %llu frames\n", name, static_cast<unsigned long long>(frames));
}

// The process's and the calling thread's processor time and the wall-clock time over a span.
class Span {
public:
    Span() : m_cpu(std::clock()), m_thread(Platform::ThreadCpuMs()), m_wall(Platform::TickCountMs()) {}
    double WallMs() const { return static_cast<double>(Platform::TickCountMs() - m_wall); }
    double CpuMs() const { return 1000.0 * static_cast<double>(std::clock() - m_cpu) / CLOCKS_PER_SEC; }
    double ThreadMs() const { return Platform::ThreadCpuMs() - m_thread; }

private:
    std::clock_t m_cpu;
    double m_thread;
    uint64_t m_wall;
};

// What a span measured: processor time of the process and of the main thread, wall-clock time and
// frames. Spans add up.
struct Shown {
    double cpuMs = 0;
    double mainMs = 0;
    double wallMs = 0;
    uint64_t frames = 0;

    void Add(const Span& span, uint64_t spanFrames)
    {
        cpuMs += span.CpuMs();
        mainMs += span.ThreadMs();
        wallMs += span.WallMs();
        frames += spanFrames;
    }
    // Shares of one processor, in percent, and frames a second.
    double CpuPercent() const { return wallMs > 0 ? 100.0 * cpuMs / wallMs : 0; }
    double MainPercent() const { return wallMs > 0 ? 100.0 * mainMs / wallMs : 0; }
    double Fps() const { return wallMs > 0 ? 1000.0 * static_cast<double>(frames) / wallMs : 0; }
    // The process's processor milliseconds a frame: what a frame's work costs, whether a busy
    // machine left the process the whole processor or not (its share and frame rate fall together).
    double CpuMsPerFrame() const { return frames > 0 ? cpuMs / static_cast<double>(frames) : 0; }
};

// Draws a frame with draw(frame) and presents, paced as the main loop paces its frames, for ms
// (under valgrind a fixed count of frames); the span goes into into.
template <class DrawFrame>
void DrawAndPresent(const char* name, uint64_t ms, DrawFrame&& draw, Shown& into)
{
    GraphicsDevice& device = *g_pGraphicsDevice;
    uint64_t frames = 0;
    SpanStarts();
    const Span span;
    const uint64_t start = Platform::TickCountMs();
    uint64_t next = start;
    while (RUNNING_ON_VALGRIND ? frames < kFramesUnderValgrind : Platform::TickCountMs() - start < ms) {
        g_gameWindow.ProcessInput();
        draw(frames++);
        device.Present();
        next += IntegratedClient::SKIP_TICKS;
        const uint64_t now = Platform::TickCountMs();
        if (next > now) Platform::SleepMs(static_cast<unsigned>(next - now));
    }
    into.Add(span, frames);
    SpanEnds(name, frames);
}

// The peer of the menu's figures: clears the window and presents.
inline void ClearAndPresent(uint64_t ms, Shown& into)
{
    DrawAndPresent("peer", ms, [](uint64_t) { g_pGraphicsDevice->Clear(IntegratedClient::kClearColor); }, into);
}

// A picture half the window's size plus a column, of varied opaque pixels, painted over the whole
// window at twice its size, opaque, a pixel further left every other frame: one full-window
// textured paint that changes every pixel, the least a moving picture costs on the device.
class MovingPicture {
public:
    MovingPicture() : m_image(GameMain::WINDOW_WIDTH / 2 + 1, GameMain::WINDOW_HEIGHT / 2, 4)
    {
        for (unsigned y = 0; y < m_image.height; ++y)
            for (unsigned x = 0; x < m_image.width; ++x) {
                const int at = static_cast<int>((y * m_image.width + x) * 4);
                m_image.data[at] = static_cast<unsigned char>(x * 7);
                m_image.data[at + 1] = static_cast<unsigned char>(y * 3);
                m_image.data[at + 2] = static_cast<unsigned char>((x ^ y) * 5);
                m_image.data[at + 3] = 255;
            }
        m_picture = TextureLocation(g_pGraphicsDevice->GetTextureManager()->LoadTextureFromImageInfo(
                                        m_image, TextureMagFilter::Nearest, TextureMinFilter::Nearest),
                                    false, 1);
    }
    void Paint(uint64_t frame) const
    {
        GraphicsDevice& device = *g_pGraphicsDevice;
        device.GetDepthStencilState()->SetDepthBufferEnabled(false);
        device.GetBlendState()->SetBlend(Blend::One, Blend::Zero);
        Sprite& sprite = *device.GetSprite();
        SpriteExData ex;
        ex.scaleRate = {2.0f, 2.0f};
        sprite.Begin(Sprite::Unsorted);
        sprite.Draw(m_picture, Vector2T<float>(-static_cast<float>(frame % 2), 0.0f),
                    Rect<int, unsigned int>(0, 0, m_image.width, m_image.height), Color(255, 255, 255, 255), ex, 0.0f);
        sprite.End();
    }

private:
    ImageInfo m_image;
    TextureLocation m_picture;
};

// A working folder holding the build's asset store, as the program's own.
struct WorkFolder {
    fs::path root;
    WorkFolder()
    {
        root = fs::temp_directory_path() / ("kvbench-game-" + std::to_string(std::random_device()()));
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

// Starts the game and its client in the program's window, as the program does before loading.
inline std::shared_ptr<IntergratedClient> StartTheClient()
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

// What is being drawn into, as a PPM file at path.
inline void SavePicture(const std::string& path)
{
    const Size<unsigned int> size = g_gameWindow.GetDisplayResolution();
    const ImageInfo image = g_pGraphicsDevice->ReadPixels(0, 0, size.width, size.height);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%u %u\n255\n", image.width, image.height);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i) std::fwrite(image.data.Data() + i * 4, 1, 3, file);
    std::fclose(file);
}

// Starts the game as its program does, shows a screen and measures ms of it (settleMs after it
// was reached), running around(client) before the game data load and again after the span (the
// peer's or floor's spans). enter: called on every frame until the screen is shown (true), with
// the client. False when the screen was not reached.
// With picture set, the window's last measured frame (before the scripts' and the fade's drawing)
// is saved there as a PPM file. perFrame, when set, sees the client after each measured frame
// (before the scripts' and the fade's drawing).
template <class Enter, class Around>
bool RunTheGame(Enter&& enter, Around&& around, uint64_t settleMs, uint64_t ms, Shown& shown,
                const std::string& picture = std::string(),
                const std::function<void(IntergratedClient&)>& perFrame = nullptr)
{
    const WorkFolder work;
    std::shared_ptr<IntergratedClient> client = StartTheClient();
    around();

    g_pGraphicsDevice->GetTextureManager()->SetLoadingThreadEnabled(true);
    GameData data(client->GetLoadingProgress());
    data.Start();
    std::unique_ptr<Span> span;
    uint64_t shownSince = 0, settleFrames = 0, frames = 0;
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
            if (RUNNING_ON_VALGRIND ? ++settleFrames >= kSettleFramesUnderValgrind : now - shownSince >= settleMs) {
                SpanStarts();
                span = std::make_unique<Span>();
            }
            return;
        }
        ++frames;
        if (perFrame) perFrame(*client);
        if (RUNNING_ON_VALGRIND ? frames >= kFramesUnderValgrind : span->WallMs() >= static_cast<double>(ms)) {
            // Taken here, on the main thread, for the main thread's share.
            shown.Add(*span, frames);
            if (!picture.empty()) SavePicture(picture);
            client->Stop();
        }
    });
    client->Run();
    if (span) SpanEnds("shown", frames);
    around();
    client->GetLoadingProgress().RequestStop();
    data.Join();
    ReleaseGameData();
    client.reset();
    Game::Exit();
    return !timedOut && shown.wallMs > 0;
}

// Once the menu has faded in, hosts a new world of a fixed seed under name as a player does from
// the menu; afterwards true once the player stands in it with the terrain around the view arrived.
// asked: false at first, kept between calls.
inline bool HostNewWorld(IntergratedClient& client, const char* name, bool& asked)
{
    if (!asked && client.GetScreenState() == ScreenState::MainMenu && client.GetFade() <= 0.0f) {
        Account account;
        account.name = "bench";
        JoinNS::Data request;
        request.playerName = account.name.Str();
        request.worldName = name;
        GuiManager& gui = client.GetGui()->Manager();
        // Every repetition hosts a new world: the last one's folder (its chunks already made) goes
        // first, or its name would be taken.
        std::error_code ec;
        fs::remove_all(fs::path(WorldNS::Data::WorldFolder(request.worldName).Str()), ec);
        asked = AccountUtils::Save(account) &&
                WorldNS::CreateWorld(request.worldName, 12345, 0) == WorldNS::CreateWorldResult::CREATED &&
                gui.GetCollaborators().hostWorld(request);
        // The menu's page closes as its own play button closes it.
        if (asked && gui.mainMenu) gui.mainMenu->Close();
        return false;
    }
    return asked && client.GetScreenState() == ScreenState::InGame && client.TerrainPending() == 0;
}

// A benchmark program's main, under the heap setting the game's process runs under.
inline int Main(int argc, char** argv)
{
    Kelvane::Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace GameRun
