// The auto-save of a hosted world through its chunk loader and chunk files.
//
// One save with nine chunks loaded of which one changed, against writing that one chunk alone as a
// unit through the same chunk files (the same journal, the same flushes): the save looks at every
// loaded chunk, copies the changed one's cells a few columns a tick, writes the world data and hands
// the unit over; the goal is within 1.5x of the peer.
//
// The ticks of a save whose nine chunks all changed: the longest and the median tick from the save's
// start to its unit's hand-over (the copies), against the one tick that copied every loaded chunk
// whole into fresh buffers before (the peer, in the same run). A frame during a save stays within
// twice a frame's median when the longest tick adds less than that median to it.
//
// The chunks are terrain as a generator lays it: sky, a rolling surface, dirt and stone with ore.
#include <benchmark/benchmark.h>
// The fake server of the world tests reports its misuse as a test failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/world/fakeloaderhost.h"
#include "kvinturn.h"
#include "platform/kvlargeblock.h"
#include "platform/kvprocess.h"
#include "startup/gamemain.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/saveunit.h"
#include "world/worlddata.h"

using namespace WorldNS;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the calling thread, in ms: what a tick costs, without the time a busy
// machine kept the thread waiting.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

uint32_t Hash(int x, int y, uint32_t salt)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

class TerrainGenerator : public ChunkGenerator {
public:
    TerrainGenerator()
    {
        ClearRootRegistries();
        NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
        m_dirt = static_cast<uint32_t>(blocks.Register("dirt"));
        m_stone = static_cast<uint32_t>(blocks.Register("stone"));
        m_ore = static_cast<uint32_t>(blocks.Register("iron_ore"));
        m_wall = static_cast<uint32_t>(blocks.Register("stone_wall"));
    }
    void Generate(ChunkBuffer& buffer) override
    {
        for (int x = 0; x < CHUNK_UNITS; ++x) {
            const int wx = buffer.cx * CHUNK_UNITS + x;
            const int surface = 360 - buffer.cy * CHUNK_UNITS + static_cast<int>(std::lround(40 * std::sin(wx / 97.0)));
            for (int y = std::max(0, surface); y < CHUNK_UNITS; ++y) {
                Unit& u = buffer.At(x, y);
                const int depth = y - surface;
                u.WriteWall(m_wall);
                uint32_t front = depth < 12 ? m_dirt : m_stone;
                if (front == m_stone && Hash(wx / 4, y / 4, static_cast<uint32_t>(buffer.cy)) % 23 == 0) front = m_ore;
                u.WriteTileFront(front, 0);
            }
        }
    }
    uint32_t Stone() const { return m_stone; }

private:
    uint32_t m_dirt = 0, m_stone = 0, m_ore = 0, m_wall = 0;
};

// Nine chunks, (0, 0) to (2, 2), loaded and saved once, each kept by a session that is not in game.
class SavedWorld {
public:
    static constexpr const char* NAME = "BenchAutoSave";

    // saved: the nine chunks saved once (the state of every benchmark but the memory one).
    explicit SavedWorld(bool saved = true)
    {
        // As the game's main does first: chunk cells then always come as fresh pages from the
        // system (a heap that kept freed chunks would zero each new one on the spot).
        Kelvane::Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
        fs::remove_all(Data::WorldFolder(NAME).Str());
        fs::create_directories(Data::WorldFolder(NAME).Str() + "/chunks");
        host.world.worldName = NAME;
        host.chunkLog = false;
        for (int cx = 0; cx < 3; ++cx)
            for (int cy = 0; cy < 3; ++cy)
                host.AddSession(cx * 3 + cy + 1, cx * CHUNK_UNITS + CHUNK_UNITS / 2, cy * CHUNK_UNITS + CHUNK_UNITS / 2, 0);
        files = std::make_unique<ChunkFiles>(NAME, ChunkFileRegistries::Game());
        ChunkLoader::Options options;
        options.sectionPauseMs = 0;
        options.captureLoadedChunks = 0;
        loader = std::make_unique<ChunkLoader>(chunks, host, *files, generator, options);
        loader->StartThread();
        while (chunks.ChunkCount() < 9 || !Idle()) Tick();
        if (saved) Save();
    }
    ~SavedWorld()
    {
        loader.reset();
        ClearRootRegistries();
    }

    bool Idle() const { return !loader->IsJobPending() && !loader->JobBuffer() && !loader->IsSavePassRunning(); }
    void Tick()
    {
        loader->Update();
        // The chunk thread is at work: the ticks wait for it as a frame's would, without spinning.
        if (loader->IsJobPending()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One save, from the request to its unit written.
    void Save()
    {
        loader->SaveAll();
        Tick();
        while (!Idle()) Tick();
    }
    // An edit of one cell of the chunk, marked as every edit is.
    void Edit(int cx, int cy)
    {
        const int x = cx * CHUNK_UNITS + 500, y = cy * CHUNK_UNITS + 900;
        chunks.GetUnit(x, y)->WriteTileFront(generator.Stone(), ++tag);
        chunks.MarkUnitChanged(x, y);
    }

    TerrainGenerator generator;
    ChunkManager chunks;
    WorldTest::FakeLoaderHost host;
    std::unique_ptr<ChunkFiles> files;
    std::unique_ptr<ChunkLoader> loader;
    uint32_t tag = 0;
};

// The peer: the changed chunk's cells in a buffer, written alone as a unit.
class OneChunkUnit {
public:
    explicit OneChunkUnit(SavedWorld& world) : m_world(world)
    {
        m_buffer = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, 1, 1);
        m_buffer->CaptureForSave(*world.chunks.GetChunk(1, 1));
    }
    void Run()
    {
        SaveUnit unit;
        unit.worldFolder = Data::WorldFolder(SavedWorld::NAME).Str();
        unit.chunks.push_back(SaveUnitChunk{std::move(m_buffer), false});
        if (!m_world.files->WriteUnit(unit)) throw std::runtime_error("the unit did not commit");
        m_buffer = std::move(unit.chunks.front().buffer);
    }

private:
    SavedWorld& m_world;
    std::unique_ptr<ChunkBuffer> m_buffer;
};

void BM_AutoSaveOneChangedOfNineAgainstThatChunkAloneInTurn(benchmark::State& state)
{
    SavedWorld world;
    OneChunkUnit peer(world);
    size_t chunksWritten = 0;
    KvBench::InTurn<std::milli>(
        state, {"save_med_ms", "one_chunk_med_ms"},
        [&] {
            world.Edit(1, 1);
            world.Save();
            chunksWritten = world.host.lastUnitChunks;
        },
        [&] { peer.Run(); });
    if (chunksWritten != 1) state.SkipWithError("the save did not write exactly the changed chunk");
    state.counters["chunks_loaded"] = world.chunks.ChunkCount();
    state.counters["chunks_written"] = static_cast<double>(chunksWritten);
}

// The save's ticks with every chunk changed, until its unit is handed over; the peer copies every
// chunk whole into fresh buffers, in one tick, as the save did before.
void BM_SaveTicksNineChanged(benchmark::State& state)
{
    SavedWorld world;
    std::vector<double> ticks, cpuTicks, peer, cpuPeer;
    double longest = 0, longestCpu = 0, unitTickCpu = 0;
    for (auto _ : state) {
        for (int cx = 0; cx < 3; ++cx)
            for (int cy = 0; cy < 3; ++cy) world.Edit(cx, cy);
        world.loader->SaveAll();
        do {
            const auto t = Clock::now();
            const double cpu = ThreadCpuMs();
            world.loader->Update();
            const double ms = Ms(Clock::now() - t), cpuMs = ThreadCpuMs() - cpu;
            ticks.push_back(ms);
            cpuTicks.push_back(cpuMs);
            longest = std::max(longest, ms);
            longestCpu = std::max(longestCpu, cpuMs);
        } while (world.loader->IsCapturing());
        unitTickCpu = std::max(unitTickCpu, cpuTicks.back());
        while (!world.Idle()) world.Tick();

        const auto t = Clock::now();
        const double cpu = ThreadCpuMs();
        std::vector<std::unique_ptr<ChunkBuffer>> copies;
        for (Chunk* c = world.chunks.FirstChunk(); c; c = c->next) {
            copies.push_back(std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, c->cx, c->cy));
            copies.back()->CaptureForSave(*c);
        }
        peer.push_back(Ms(Clock::now() - t));
        cpuPeer.push_back(ThreadCpuMs() - cpu);
        benchmark::DoNotOptimize(copies.back()->Units());
    }
    state.counters["ticks_per_save"] = static_cast<double>(ticks.size()) / static_cast<double>(state.iterations());
    state.counters["tick_max_ms"] = longest;
    state.counters["tick_med_ms"] = KvBench::Median(ticks);
    state.counters["tick_max_cpu_ms"] = longestCpu;
    state.counters["tick_med_cpu_ms"] = KvBench::Median(cpuTicks);
    // The unit's own tick: the players, the world data, the sections marked since their copy.
    state.counters["unit_tick_max_cpu_ms"] = unitTickCpu;
    state.counters["one_tick_copy_med_ms"] = KvBench::Median(peer);
    state.counters["one_tick_copy_med_cpu_ms"] = KvBench::Median(cpuPeer);
    state.counters["ratio_max_to_one_tick_cpu"] = longestCpu / KvBench::Median(cpuPeer);
}

// What saves leave resident: the process's resident memory with the nine chunks loaded, before any
// save, against the same after each save of all nine changed, the unit written. The goal is
// nothing ("rss_left_mb" about 0; the peer is the world before its first save).
void BM_SavesLeaveNoMemory(benchmark::State& state)
{
    SavedWorld world(false);
    // A world is played after the menu, with the run's heap slack.
    Kelvane::Platform::KeepHeapSlack(GameMain::RUN_HEAP_SLACK);
    const double before = static_cast<double>(Kelvane::Platform::ProcessWorkingSetBytes()) / 1048576.0;
    double after = before, most = before;
    for (auto _ : state) {
        for (int cx = 0; cx < 3; ++cx)
            for (int cy = 0; cy < 3; ++cy) world.Edit(cx, cy);
        world.Save();
        after = static_cast<double>(Kelvane::Platform::ProcessWorkingSetBytes()) / 1048576.0;
        most = std::max(most, after);
    }
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = after;
    state.counters["rss_left_mb"] = after - before;
    state.counters["rss_most_left_mb"] = most - before;
}

} // namespace

BENCHMARK(BM_SavesLeaveNoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AutoSaveOneChangedOfNineAgainstThatChunkAloneInTurn)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveTicksNineChanged)->Unit(benchmark::kMillisecond)->Iterations(4);
