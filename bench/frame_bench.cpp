// What a frame of the game costs as its program runs it (its window of 1080 x 540, the build's
// asset store, the paced main loop), the player standing still in a new world of a fixed seed, in
// the cases a player meets most: the surface by day, a room underground lit by torches, rain, and
// twenty creatures in view. Against the floor case, measured in the same run before and after the
// game: one full-window textured paint a frame that changes every pixel (the least any moving
// picture costs on the device). Counters per case: "fps"; "cpu_percent" the process's processor
// share (the renderer's and the lighting's threads included) and "main_percent" the main
// thread's; "floor_cpu_percent" the floor's; "cpu_over_floor" and "main_over_floor" the two shares
// over the floor's; "cpu_ms_per_frame" and "floor_cpu_ms_per_frame" the process's processor
// milliseconds a frame of the case and of the floor, and "cpu_per_frame_over_floor" the one over
// the other (on a busy machine the share and the frame rate fall together, their quotient
// stands); "light_jobs_per_s" how often the light map was flooded again (its input
// changed: a flickering torch, the time of day); with KV_BENCH_PICTURES naming a folder, each case's last frame is saved there
// (to compare what a change draws). The goals: 60 frames a second, at most one processor in all, the main thread
// at most 1.5 times the floor. Run it on a display, pinned to one processor, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" taskset -c 3 build/bench/bench_frame
// BM_FrameParts runs the same cases to tell where a frame goes: the drawing is finished after each
// part of the view (so each part's rasterising is counted with it), and its counters are the
// process's processor milliseconds a frame in each part ("ms_sky", "ms_blocks" the tiles' passes,
// "ms_furniture" the furniture pass (the trees among it), "ms_entities",
// "ms_weather", "ms_light", "ms_overlays", "ms_gui" the interface over the view, and "ms_rest"
// the rest of the frame: ticks, scripts, presenting; with the view put back as kept, "ms_sky" is
// that copy). Its finishing costs time of its own: its figures are shares, BM_Frame's the cost.
// Each case runs with the world's layers of the view (sky, walls, entities, liquids, front blocks
// and the light map over them) kept between frames ("kept" 1) and drawn whole every frame (0);
// "back_kept_share", "back_part_share", "back_whole_share" and "back_rested_share" tell how their
// frames went, and with KV_BENCH_CHECK_VIEW_BACK set each frame's layers are drawn both ways and
// "back_mismatches" counts the frames whose pictures differed. Case 4 walks the player right and left in turns (the camera
// moves every frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <epoxy/gl.h>

#include "kvgamerun.h"
#include "kvprivatedatafolder.h"
#include "client/clientworld.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "net/serverboundwriter.h"
#include "input/kvinput.h"
#include "platform/kvlargeblock.h"
#include "platform/kvprocess.h"
#include "render/lighting.h"
#include "players/playerclient.h"
#include "players/playerentity.h"
#include "startup/hostedserver.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace Kelvane;
using namespace GameRun;

namespace {

constexpr uint64_t kShownMs = 5000;
constexpr uint64_t kFloorMs = 2500; // before and after the game
constexpr uint64_t kSettleMs = 1500;

enum class Case { SURFACE, UNDERGROUND, RAIN, CREATURES, WALK };

// How deep below its spawn the room underground lies, and its size, in cells.
constexpr int kDepth = 90;
constexpr int kRoomHalfWidth = 40;
constexpr int kRoomHalfHeight = 20;

// The local player's cell.
bool PlayerCell(IntergratedClient& client, int& x, int& y)
{
    const PlayerNS::Entity* local = client.GetWorld().Players().GetLocalPlayer();
    if (!local) return false;
    x = static_cast<int>(std::floor(local->x / 16.0));
    y = static_cast<int>(std::floor(local->y / 16.0));
    return true;
}

// A room carved out around cell (x, y) on the hosted server's map, with torches along its walls
// every 8 cells: what a player digs and lights underground.
void CarveLitRoom(IntergratedClient& client, int x, int y)
{
    auto* host = dynamic_cast<IntegratedHost*>(client.GetHostedServer());
    if (!host || !host->Server().Map()) return;
    WorldNS::WorldMap& map = *host->Server().Map();
    for (int dx = -kRoomHalfWidth; dx <= kRoomHalfWidth; ++dx)
        for (int dy = -kRoomHalfHeight; dy <= kRoomHalfHeight; ++dy) map.SetFront(x + dx, y + dy, 0, 0, true);
    const int torch = RootRegistry(ModKind::BLOCK).FindID("Grovanthel:torch");
    if (torch == 0) return;
    for (int dx = -kRoomHalfWidth + 4; dx <= kRoomHalfWidth - 4; dx += 8)
        for (int dy = -kRoomHalfHeight + 4; dy <= kRoomHalfHeight - 4; dy += 8) map.SetFront(x + dx, y + dy, torch, 0, true);
}

// Brings a hosted world to the case, one step a frame: true once it stands there.
class Stage {
public:
    Stage(Case c, bool kept) : m_case(c), m_kept(kept) {}
    bool operator()(IntergratedClient& client)
    {
        client.GetWorld().SetBackLayerKept(m_kept);
        // KV_BENCH_CHECK_VIEW_BACK set: each frame's back of the view is drawn both ways and
        // compared (the timings then count both).
        if (std::getenv("KV_BENCH_CHECK_VIEW_BACK")) client.GetWorld().SetBackLayerChecked(true);
        if (m_step == 0) {
            if (!HostNewWorld(client, "frame", m_asked)) return false;
            ServerBoundPacketWriter& writer = *client.ScriptPacketWriter();
            writer.WriteChatPacket("/time 12 0");
            writer.WriteChatPacket(m_case == Case::RAIN ? "/weather 600" : "/weather 0");
            if (m_case == Case::UNDERGROUND && PlayerCell(client, m_x, m_y))
                writer.WriteChatPacket("/tp bench " + std::to_string(m_x) + " " + std::to_string(m_y + kDepth));
            if (m_case == Case::CREATURES) writer.WriteChatPacket("/summon cow ~0 ~-2 20");
            m_step = 1;
            m_frames = 0;
            return false;
        }
        ++m_frames;
        if (m_case == Case::UNDERGROUND && m_step == 1) {
            int x = 0, y = 0;
            if (m_frames < 30 || !PlayerCell(client, x, y) || y < m_y + kDepth - 4 || client.TerrainPending() != 0)
                return false;
            CarveLitRoom(client, x, y - 2);
            m_step = 2;
            m_frames = 0;
            return false;
        }
        return m_frames >= 30 && client.TerrainPending() == 0;
    }

private:
    Case m_case;
    bool m_kept;
    bool m_asked = false;
    int m_step = 0;
    uint64_t m_frames = 0;
    int m_x = 0, m_y = 0;
};

// Runs a case as the game's program, with perFrame seeing the client after each measured frame;
// false when the case was not reached.
bool RunCase(Case which, benchmark::State& state, Shown& shown, Shown* floor,
             const std::function<void(IntergratedClient&)>& perFrame)
{
    Stage stage(which, state.range(1) != 0);
    // The walk: right for a second, then left, in turns, from the first measured frame.
    uint64_t walked = 0;
    const auto each = [&](IntergratedClient& client) {
        if (which == Case::WALK) {
            Keyboard& keys = g_input.GetKeyboard();
            const bool right = (walked++ / 60) % 2 == 0;
            keys.KeyUp(right ? Keys::A : Keys::D);
            keys.KeyDown(right ? Keys::D : Keys::A);
        }
        if (perFrame) perFrame(client);
    };
    const auto paintFloor = [&] {
        if (!floor) return;
        const MovingPicture picture;
        DrawAndPresent("floor", kFloorMs, [&](uint64_t frame) { picture.Paint(frame); }, *floor);
    };
    // With KV_BENCH_PICTURES naming a folder, each case's last frame is saved there.
    const char* pictures = std::getenv("KV_BENCH_PICTURES");
    const std::string picture = pictures && floor
                                    ? std::string(pictures) + "/frame_case" + std::to_string(state.range(0)) +
                                          "_kept" + std::to_string(state.range(1)) + ".ppm"
                                    : std::string();
    const bool reached = RunTheGame(stage, paintFloor, kSettleMs, kShownMs, shown, picture, each);
    g_input.GetKeyboard().KeyUp(Keys::A);
    g_input.GetKeyboard().KeyUp(Keys::D);
    return reached;
}

// How the back of the view went over the measured frames: the shares of frames that put it back
// as kept, drew a part of it again, drew it whole after a rehearsal, drew it whole resting (no
// rehearsal); with KV_BENCH_CHECK_VIEW_BACK, the frames whose two pictures differed.
struct BackLayerUse {
    bool started = false;
    uint64_t frames0 = 0, kept0 = 0, part0 = 0, whole0 = 0, rested0 = 0, mismatches0 = 0;
    uint64_t frames = 0, kept = 0, part = 0, whole = 0, rested = 0, mismatches = 0;
    void See(IntergratedClient& client)
    {
        const ClientWorld& world = client.GetWorld();
        const RenderNS::BackLayerCache& c = world.BackLayer();
        if (!started) {
            frames0 = c.Frames() + c.RestedFrames(), kept0 = c.KeptFrames(), part0 = c.PartFrames();
            whole0 = c.WholeFrames(), rested0 = c.RestedFrames();
            mismatches0 = world.BackLayerMismatches();
            started = true;
        }
        frames = c.Frames() + c.RestedFrames() - frames0, kept = c.KeptFrames() - kept0, part = c.PartFrames() - part0;
        whole = c.WholeFrames() - whole0, rested = c.RestedFrames() - rested0;
        mismatches = world.BackLayerMismatches() - mismatches0;
    }
    void Report(benchmark::State& state) const
    {
        const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
        state.counters["back_kept_share"] = static_cast<double>(kept) / n;
        state.counters["back_part_share"] = static_cast<double>(part) / n;
        state.counters["back_whole_share"] = static_cast<double>(whole) / n;
        state.counters["back_rested_share"] = static_cast<double>(rested) / n;
        if (std::getenv("KV_BENCH_CHECK_VIEW_BACK")) state.counters["back_mismatches"] = static_cast<double>(mismatches);
    }
};

// The light map's floods over the measured frames: the count when they began and now.
struct LightJobs {
    bool started = false;
    uint64_t first = 0, last = 0;
    void See(IntergratedClient& client)
    {
        last = client.GetWorld().Lighting().RequestedJobs();
        if (!started) first = last;
        started = true;
    }
    double PerSecond(const Shown& shown) const
    {
        return shown.wallMs > 0 ? 1000.0 * static_cast<double>(last - first) / shown.wallMs : 0;
    }
};


// Each case once with the back of the view kept between frames (kept 1) and drawn whole every
// frame (kept 0), in turns, timed by the wall clock.
void EveryCase(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "kept"});
    for (const Case c : {Case::SURFACE, Case::UNDERGROUND, Case::RAIN, Case::CREATURES, Case::WALK})
        for (const int kept : {0, 1}) b->Args({static_cast<int>(c), kept});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Frame(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const Case which = static_cast<Case>(state.range(0));
    for (auto _ : state) {
        Shown shown, floor;
        LightJobs jobs;
        BackLayerUse back;
        const auto perFrame = [&](IntergratedClient& client) {
            jobs.See(client);
            back.See(client);
        };
        if (!RunCase(which, state, shown, &floor, perFrame)) {
            state.SkipWithError("the case was not reached");
            return;
        }
        const double floorShare = floor.CpuPercent();
        state.counters["fps"] = shown.Fps();
        state.counters["cpu_percent"] = shown.CpuPercent();
        state.counters["main_percent"] = shown.MainPercent();
        state.counters["floor_cpu_percent"] = floorShare;
        state.counters["cpu_over_floor"] = floorShare > 0 ? shown.CpuPercent() / floorShare : 0;
        state.counters["main_over_floor"] = floorShare > 0 ? shown.MainPercent() / floorShare : 0;
        const double floorFrameMs = floor.CpuMsPerFrame();
        state.counters["cpu_ms_per_frame"] = shown.CpuMsPerFrame();
        state.counters["floor_cpu_ms_per_frame"] = floorFrameMs;
        state.counters["cpu_per_frame_over_floor"] = floorFrameMs > 0 ? shown.CpuMsPerFrame() / floorFrameMs : 0;
        state.counters["light_jobs_per_s"] = jobs.PerSecond(shown);
        back.Report(state);
    }
}
BENCHMARK(BM_Frame)->Apply(EveryCase);

// The process's processor time, in milliseconds, once what was drawn so far is finished.
double FinishedCpuMs()
{
    glFinish();
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Where each measured frame's processor time goes, by the parts of the view.
class FrameParts {
public:
    // After each measured frame: the view's parts of the next frame are measured from here on.
    void FrameEnds(IntergratedClient& client)
    {
        const double now = FinishedCpuMs();
        if (m_observing) {
            // From the view's overlays to here: the interface (and the chat overlays).
            m_ms[kGui] += now - m_mark;
            ++m_frames;
        } else {
            m_observing = true;
            client.GetWorld().SetFramePartObserver([this](ClientWorld::FramePart part) { Drawn(part); });
        }
        m_mark = now;
    }
    void Report(benchmark::State& state) const
    {
        static const char* const names[kParts] = {"ms_rest",    "ms_sky",     "ms_blocks", "ms_furniture",
                                                  "ms_entities", "ms_weather", "ms_light",  "ms_overlays",
                                                  "ms_gui"};
        for (int i = 0; i < kParts; ++i)
            state.counters[names[i]] = m_frames > 0 ? m_ms[i] / static_cast<double>(m_frames) : 0;
    }

private:
    // ClientWorld::FramePart's values, BEGIN standing for the rest of the frame, then the interface.
    static constexpr int kGui = static_cast<int>(ClientWorld::FramePart::OVERLAYS) + 1;
    static constexpr int kParts = kGui + 1;

    void Drawn(ClientWorld::FramePart part)
    {
        const double now = FinishedCpuMs();
        m_ms[static_cast<int>(part)] += now - m_mark;
        m_mark = now;
    }

    bool m_observing = false;
    double m_mark = 0;
    double m_ms[kParts] = {};
    uint64_t m_frames = 0;
};

void BM_FrameParts(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const Case which = static_cast<Case>(state.range(0));
    for (auto _ : state) {
        Shown shown;
        FrameParts parts;
        LightJobs jobs;
        BackLayerUse back;
        const auto perFrame = [&](IntergratedClient& client) {
            parts.FrameEnds(client);
            jobs.See(client);
            back.See(client);
        };
        if (!RunCase(which, state, shown, nullptr, perFrame)) {
            state.SkipWithError("the case was not reached");
            return;
        }
        parts.Report(state);
        back.Report(state);
        state.counters["fps"] = shown.Fps();
        state.counters["light_jobs_per_s"] = jobs.PerSecond(shown);
    }
}
BENCHMARK(BM_FrameParts)->Apply(EveryCase);

// The process's resident memory in a world, as the game's program holds it: a new world by day,
// the player standing at its spawn (range 0: one chunk loaded) or teleported to the corner of four
// chunks (1), read once the terrain around the view has arrived ("rss_world_mb", with the chunks
// loaded on the server and the client), then the world saved whole as an auto-save does, twice,
// each read kSaveSettleMs later ("rss_after_save_mb", "rss_after_second_save_mb"; "save_left_mb"
// what the two saves left, the goal nothing; "rss_most_while_saving_mb" the most read after any
// frame from the first save on). Goal: at most 250 MB in a world.
void BM_WorldMemory(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    constexpr uint64_t kSaveSettleMs = 2000;
    const bool corner = state.range(0) != 0;
    const auto mb = [] { return static_cast<double>(Kelvane::Platform::ProcessWorkingSetBytes()) / 1048576.0; };
    const auto count = [](WorldNS::ChunkManager& chunks) {
        int n = 0;
        for (WorldNS::Chunk* c = chunks.FirstChunk(); c; c = c->next) ++n;
        return n;
    };
    const auto serverOf = [](IntergratedClient& client) -> IntegratedServer* {
        auto* host = dynamic_cast<IntegratedHost*>(client.GetHostedServer());
        return host && host->Server().Loader() && host->Server().Chunks() ? &host->Server() : nullptr;
    };
    for (auto _ : state) {
        Stage stage(Case::SURFACE, true);
        bool there = false, sent = false;
        uint64_t frames = 0;
        const auto enter = [&](IntergratedClient& client) {
            if (!there) {
                there = stage(client);
                return false;
            }
            int x = 0, y = 0;
            if (corner && !sent && PlayerCell(client, x, y)) {
                // The chunks' corner nearest above-right of the player, where four chunks meet.
                const int cx = (x >> WorldNS::CHUNK_SHIFT) + 1, cy = (y >> WorldNS::CHUNK_SHIFT) + 1;
                client.ScriptPacketWriter()->WriteChatPacket("/tp bench " + std::to_string(cx << WorldNS::CHUNK_SHIFT) +
                                                             " " + std::to_string(cy << WorldNS::CHUNK_SHIFT));
                sent = true;
                frames = 0;
                return false;
            }
            IntegratedServer* server = serverOf(client);
            return ++frames >= 60 && client.TerrainPending() == 0 && server &&
                   (!corner || count(*server->Chunks()) >= 4);
        };
        int step = 0, serverChunks = 0, clientChunks = 0;
        double world = 0, afterSave = 0, afterSecond = 0, most = 0;
        uint64_t mark = 0;
        const auto perFrame = [&](IntergratedClient& client) {
            IntegratedServer* server = serverOf(client);
            const uint64_t now = Platform::TickCountMs();
            if (step > 0) most = std::max(most, mb());
            if (!server || step > 2 || (step > 0 && now - mark < kSaveSettleMs)) return;
            if (step == 0) {
                world = mb();
                serverChunks = count(*server->Chunks());
                clientChunks = count(client.GetWorld().Chunks());
            } else if (step == 1) {
                afterSave = mb();
            } else {
                afterSecond = mb();
            }
            if (step < 2) server->Loader()->SaveAll();
            mark = now;
            ++step;
        };
        Shown shown;
        if (!RunTheGame(enter, [] {}, kSettleMs, 3 * kSaveSettleMs, shown, std::string(), perFrame) || step <= 2) {
            state.SkipWithError("the world was not reached, or its saves not read");
            return;
        }
        state.counters["rss_world_mb"] = world;
        state.counters["server_chunks"] = serverChunks;
        state.counters["client_chunks"] = clientChunks;
        state.counters["rss_after_save_mb"] = afterSave;
        state.counters["rss_after_second_save_mb"] = afterSecond;
        state.counters["save_left_mb"] = afterSecond - world;
        state.counters["rss_most_while_saving_mb"] = most;
    }
}
BENCHMARK(BM_WorldMemory)->ArgName("corner")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return GameRun::Main(argc, argv); }
