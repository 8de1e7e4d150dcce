// Work that follows what changed in the world, each path against a plain loop over the changed part
// alone, in the same run (the counters give both medians and their ratio); the argument grows the
// world around the change, which must leave the path's time as it is.
//
// - A section the client applies: inflated, copied into its chunk, listed, and the block renderer's
//   records of its units rebuilt at the next tick (argument: sections received before it). The
//   peer inflates the section, copies it into the chunk and builds a plain record of each of its
//   units and their neighbours from the block table.
// - A server tick of tickets and random events with one session in game (argument: chunks loaded
//   per side). The peer draws the same eight random units in each active section and reads each.
// - A server tick's section pick for a session whose send area is all sent but for a few sections
//   (argument: the client's view size); "idle_pick_ns" is a pick with nothing waiting. The peer
//   measures the distance of each waiting section to the centre and takes the nearest; what starting
//   the nearest one's compression costs by itself is "start_compression_med_ns".
#include <benchmark/benchmark.h>
// The fake server of the world tests reports its misuse as a test failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "game/world/fakeloaderhost.h"
#include "kvinturn.h"
#include "render/blockrenderer.h"
#include "utils/kvbytestream.h"
#include "world/chunkjobs.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/liquidregistry.h"
#include "world/sectioncompressor.h"
#include "world/sectionpackets.h"

using namespace WorldNS;

namespace {

// ---- a section the client applies ------------------------------------------------------------------

struct ClientScene {
    ChunkManager chunks;
    BlockDataTable table;
    LiquidRegistry liquids;
    std::unique_ptr<RenderNS::BlockRenderer> renderer;
    std::unique_ptr<ClientChunkSync> sync;
    RenderNS::BlockView view;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> cells;

    explicit ClientScene(int receivedBefore)
    {
        table.blocks.resize(3);
        table.blocks[1].group = 3;
        table.blocks[1].allowSlope = true;
        table.blocks[2].group = 5;
        RenderNS::BlockContent content;
        content.blocks = &table;
        content.liquids = &liquids;
        renderer = std::make_unique<RenderNS::BlockRenderer>(chunks, content);
        sync = std::make_unique<ClientChunkSync>(chunks, [](int32_t, int32_t) {}, true);
        RenderNS::BlockRenderer* r = renderer.get();
        sync->SetRedraw([r] { r->RequestFullRebuild(); }, [r](int32_t x, int32_t y) { r->MarkCellDirty(x, y); },
                        [r](int32_t x, int32_t y, int32_t w, int32_t h) { r->MarkAreaDirty(x, y, w, h); });
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy) sync->ChunkLoaded(cx, cy);
        // A section of dirt over a wall.
        cells.assign(SECTION_BYTES, 0);
        for (int i = 0; i < SECTION_UNITS * SECTION_UNITS; ++i) {
            Unit u;
            if (i % SECTION_UNITS >= 8) u.WriteTileFront(1, 0);
            u.WriteWall(2);
            std::memcpy(cells.data() + i * sizeof(Unit), &u, sizeof(Unit));
        }
        Kelvane::ByteStream s;
        CompressSection(cells.data(), s);
        packed.assign(s.Data(), s.Data() + s.Count());
        view = RenderNS::BlockView{1000, 1000, 68, 34};
        renderer->Update(view);
        // Sections received before, away from the view.
        for (int k = 0; k < receivedBefore; ++k) Apply(k % 64, 20 + k / 64);
    }
    void Apply(int32_t sx, int32_t sy)
    {
        sync->SectionData(sx, sy, packed.data(), packed.size());
        sync->ApplyReceivedSections();
    }
};

// The peer's record of a unit: what a renderer needs of it at the least.
struct PlainRecord {
    uint32_t front, wall;
    int16_t frontGroup, wallGroup;
    uint8_t links;
};

void BM_ClientSectionAgainstPlainLoopInTurn(benchmark::State& state)
{
    ClientScene scene(static_cast<int>(state.range(0)));
    // The section under the view's centre.
    const int32_t sx = (scene.view.x + 34) / SECTION_UNITS, sy = (scene.view.y + 17) / SECTION_UNITS;
    std::vector<uint8_t> inflated(SECTION_BYTES);
    std::vector<PlainRecord> records(34 * 34);
    Chunk* chunk = scene.chunks.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
    KvBench::InTurn<std::micro>(
        state, {"apply_med_us", "plain_med_us"},
        [&] {
            scene.Apply(sx, sy);
            scene.renderer->Update(scene.view);
        },
        [&] {
            InflateSection(scene.packed.data(), scene.packed.size(), inflated.data());
            for (int dx = 0; dx < SECTION_UNITS; ++dx)
                std::memcpy(static_cast<void*>(&chunk->At(LocalOf(sx * SECTION_UNITS + dx), LocalOf(sy * SECTION_UNITS))),
                            inflated.data() + dx * SECTION_UNITS * sizeof(Unit), SECTION_UNITS * sizeof(Unit));
            for (int i = 0; i < 34; ++i)
                for (int j = 0; j < 34; ++j) {
                    const Unit* u = scene.chunks.GetUnit(sx * SECTION_UNITS - 1 + i, sy * SECTION_UNITS - 1 + j);
                    PlainRecord& r = records[static_cast<size_t>(i * 34 + j)];
                    r.front = u->FrontID();
                    r.wall = u->WallID();
                    r.frontGroup = static_cast<int16_t>(scene.table.Get(static_cast<int>(r.front)).group);
                    r.wallGroup = static_cast<int16_t>(scene.table.Get(static_cast<int>(r.wall)).group);
                    r.links = static_cast<uint8_t>((i > 0 && records[static_cast<size_t>((i - 1) * 34 + j)].front == r.front) |
                                                   (j > 0 && records[static_cast<size_t>(i * 34 + j - 1)].front == r.front) << 1);
                }
            benchmark::DoNotOptimize(records.data());
        });
    state.counters["received"] = scene.sync->ReceivedCount();
}

// ---- tickets and random events -----------------------------------------------------------------------

struct ServerScene {
    ChunkManager chunks;
    WorldTest::FakeLoaderHost host;
    NoChunkFiles files;
    EmptyChunkGenerator generator;
    std::unique_ptr<ChunkLoader> loader;
    uint64_t events = 0;

    // Chunks (0, 0) to (side - 1, side - 1); one session in game over chunk (0, 0).
    ServerScene(int side, int viewSize)
    {
        for (int cx = 0; cx < side; ++cx)
            for (int cy = 0; cy < side; ++cy) chunks.AddChunk(cx, cy);
        for (int x = 0; x < side * CHUNK_UNITS; x += 3)
            for (int y = 600; y < 700; ++y) chunks.GetUnit(x, y)->WriteTileFront(1, 0);
        ChunkLoader::Options options;
        options.sectionPauseMs = 0;
        options.captureLoadedChunks = 0;
        loader = std::make_unique<ChunkLoader>(chunks, host, files, generator, options);
        loader->SetRandomEventHandler([this](int32_t, int32_t, uint32_t) { ++events; });
        WorldTest::FakeSession& s = host.AddSession(1, 512, 640);
        s.view.SetViewSize(viewSize, viewSize, 0);
        s.view.SetViewCenter(512, 640);
        loader->CollectSessions();
    }
};

void BM_TicketTickAgainstPlainLoopInTurn(benchmark::State& state)
{
    ServerScene scene(static_cast<int>(state.range(0)), 64);
    scene.loader->UpdateTickets();
    // The active sections, as the plain loop knows them.
    std::vector<MapPos> active;
    for (int sx = 0; sx < 2 * SECTIONS_PER_SIDE; ++sx)
        for (int sy = 0; sy < 2 * SECTIONS_PER_SIDE; ++sy)
            if (scene.chunks.GetTicket(sx * SECTION_UNITS, sy * SECTION_UNITS) == ChunkLoader::ACTIVE_TICKET)
                active.emplace_back(sx, sy);
    uint64_t plainEvents = 0;
    // The loader's tick count stays at 0 (it moves on in Update only): every call is a tick that
    // gives tickets again and runs the random events, the dearest of the eight.
    KvBench::InTurn<std::micro>(
        state, {"tick_med_us", "plain_med_us"},
        [&] {
            scene.loader->UpdateTickets();
            scene.loader->RandomTicks();
        },
        [&] {
            for (const MapPos& p : active)
                for (int i = 0; i < 8; ++i) {
                    const int32_t dx = static_cast<int32_t>(GameRandomDraw() & SECTION_MASK);
                    const int32_t dy = static_cast<int32_t>(GameRandomDraw() & SECTION_MASK);
                    const Unit* u = scene.chunks.FindUnit(p.x * SECTION_UNITS + dx, p.y * SECTION_UNITS + dy);
                    plainEvents += u && u->HasFront();
                }
        });
    state.counters["chunks"] = scene.chunks.ChunkCount();
    state.counters["active_sections"] = static_cast<double>(active.size());
    benchmark::DoNotOptimize(plainEvents);
}

// ---- the section pick -------------------------------------------------------------------------------

void BM_SectionPickAgainstPlainLoopInTurn(benchmark::State& state)
{
    const int viewSize = static_cast<int>(state.range(0));
    ServerScene scene(3, viewSize);
    WorldTest::FakeSession& s = *scene.host.sessions.front();
    SessionView& v = s.view;
    // Every section of the send area sent and acknowledged.
    const auto acknowledgeAll = [&] {
        do {
            scene.loader->SendSections();
            for (const MapPos& p : v.awaitedSections.ToVector()) v.AcknowledgeSection(p.x, p.y);
            s.packets.clear();
        } while (scene.loader->Compressor().Nodes().Count() > 0 || v.awaitedSections.Count() > 0);
    };
    acknowledgeAll();
    // With nothing to send, a tick's pick costs the same whatever the area.
    const auto idleStart = std::chrono::steady_clock::now();
    for (int k = 0; k < 1000; ++k) scene.loader->PickSections();
    const double idleNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - idleStart).count() / 1000.0;
    // Then a few sections wait again (as after a withdrawal): one pick takes the nearest.
    std::vector<MapPos> few;
    for (int k = 0; k < 4; ++k) few.emplace_back(SectionOf(v.sendArea.x) + 1 + k, SectionOf(v.sendArea.y) + 1);
    const auto reopen = [&] {
        for (const MapPos& p : few) {
            SectionSyncState* st = v.sectionTable.FindSectionState(p.x, p.y);
            if (st && st->status == SectionSyncState::ACKNOWLEDGED) {
                v.knownSections.Remove(p);
                st->status = SectionSyncState::NOT_SENT;
                v.SectionWaits(p.x, p.y);
            }
        }
    };
    reopen();
    const int64_t centreX = int64_t(v.sendArea.x) + v.sendArea.w / 2, centreY = int64_t(v.sendArea.y) + v.sendArea.h / 2;
    MapPos nearest;
    std::vector<double> starts;
    KvBench::InTurn<std::nano>(
        state, {"pick_med_ns", "plain_med_ns"}, [&] { scene.loader->PickSections(); },
        [&] {
            int64_t best = INT64_MAX;
            for (const MapPos& p : few) {
                const double dx = double(int64_t(p.x) * SECTION_UNITS + SECTION_UNITS / 2 - centreX);
                const double dy = double(int64_t(p.y) * SECTION_UNITS + SECTION_UNITS / 2 - centreY);
                const int64_t d = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
                if (d < best) {
                    best = d;
                    nearest = p;
                }
            }
            benchmark::DoNotOptimize(nearest);
        },
        [&] {
            acknowledgeAll();
            // What starting a section's compression costs alone, the part of a pick that no loop
            // over the waiting sections does (the tick's sync finds it on no section's way and drops it).
            const auto t = std::chrono::steady_clock::now();
            scene.loader->Compressor().StartCompression(v.sessionId, nearest.x, nearest.y);
            starts.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count());
            acknowledgeAll();
            reopen();
        });
    const ViewRect& a = v.sendArea;
    state.counters["send_area_sections"] = double(a.w / SECTION_UNITS) * double(a.h / SECTION_UNITS);
    state.counters["idle_pick_ns"] = idleNs;
    state.counters["start_compression_med_ns"] = KvBench::Median(starts);
}

} // namespace

BENCHMARK(BM_ClientSectionAgainstPlainLoopInTurn)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TicketTickAgainstPlainLoopInTurn)->Arg(2)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SectionPickAgainstPlainLoopInTurn)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
