// A headless join: a hosted server on the in-process transport and a client built as the game
// builds one (its reader, writer, chunk sync and players), updated back to back from the server's
// start to the local player's arrival, against generating directly the chunks that join waited
// for. The join's counters say how many updates it took (and of those, how many found a chunk job
// still on the chunk thread: the waits, between which the loop sleeps 0.2 ms as the game's loop
// sleeps between frames), and how many more until the client had acknowledged every section of
// its first view. Counters are means over the iterations. Under callgrind each join (all its
// threads, from the server's start to the local player's arrival) and each run of the peer dump
// their instructions as "join" and "jobs", free of the machine's load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <cstdint>
#include <utility>
#include <vector>

#include "kvcallgrind.h"
#include "game/net/netfixture.h"
#include "platform/kvlargeblock.h"
#include "startup/gamemain.h"
#include "support/kvtestfiles.h"
#include "world/chunkjobs.h"
#include "world/chunkloader.h"
#include "world/chunkthread.h"
#include "world/chunkworker.h"

namespace {

using NetTest::HonestClient;
using NetTest::ServerHarness;

struct JoinResult {
    bool ok = false;
    int64_t joinUpdates = 0;
    int64_t joinWaits = 0;
    int64_t ackUpdates = 0;
    double startMs = 0;
    double joinMs = 0;
    double ackMs = 0;
    int sections = 0;
    std::vector<std::pair<int32_t, int32_t>> chunks;
};

// As the game's heap is once its menu is shown, where a world is joined: with this the heap hands
// out every chunk's cells as fresh pages, never as a block an earlier chunk gave back.
void SetUpHeapAsTheGame() { Kelvane::Platform::KeepHeapSlack(GameMain::RUN_HEAP_SLACK); }

// Hosts, joins and waits for the first view's sections; the harness is left running. worker: the
// long-lived chunk worker lent to the server, as the game lends its own; null: the server's chunk
// thread starts a thread of its own.
JoinResult Join(ServerHarness& h, HonestClient& client, const std::shared_ptr<WorldNS::ChunkWorker>& worker)
{
    JoinResult r;
    // The account file is there before a player plays, as the game's own client finds it.
    Account account;
    account.name = client.events.accountName;
    if (!AccountUtils::Save(account)) return r;
    // The player joins as new: the harness's removal of the last run's player files is set-up, not
    // the server's start (on a file system that discards freed blocks it waits for the disk).
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(WorldNS::Data::WorldFolder("nettest").Str()) / "players", ec);
    h.keepPlayers = true;
    CALLGRIND_ZERO_STATS;
    const auto start = std::chrono::steady_clock::now();
    const auto msSinceStart = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT,
            [&](IntegratedServer::Options& o) { o.chunkWorker = worker; });
    r.startMs = msSinceStart();
    if (!h.started || !client.Connect(h.server->Port(), false)) return r;
    while (client.events.local == nullptr && client.events.disconnects.empty() && r.joinUpdates < 1000000) {
        if (h.server->Loader() && h.server->Loader()->IsJobPending()) {
            ++r.joinWaits;
            // The game's loop sleeps between its frames; spinning here would take from the chunk
            // thread the processor it waits for, the more so on a busy machine.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        client.Pump();
        h.Tick();
        ++r.joinUpdates;
    }
    if (client.events.local == nullptr) return r;
    r.joinMs = msSinceStart();
    if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("join");
    SessionNS::Session* session = h.Last();
    if (session == nullptr) return r;
    const auto allAcknowledged = [&] {
        return session->view.awaitedSections.Count() == 0 && session->view.knownSections.Count() > 0;
    };
    while (!allAcknowledged() && r.ackUpdates < 1000000) {
        client.Pump();
        h.Tick();
        ++r.ackUpdates;
    }
    r.ok = allAcknowledged();
    r.ackMs = msSinceStart();
    r.sections = session->view.knownSections.Count();
    for (WorldNS::Chunk* c = h.server->Chunks()->FirstChunk(); c != nullptr; c = c->next) r.chunks.emplace_back(c->cx, c->cy);
    return r;
}

// The chunks a join loads, found once by joining.
const std::vector<std::pair<int32_t, int32_t>>& JoinChunks()
{
    static const std::vector<std::pair<int32_t, int32_t>> chunks = [] {
        std::vector<std::pair<int32_t, int32_t>> out;
        KvTest::Logged([&] {
            ServerHarness h;
            HonestClient client("bench");
            out = Join(h, client, nullptr).chunks;
        });
        return out;
    }();
    return chunks;
}

// Arg 1: with a chunk worker made once, as the game makes its own; 0: without.
void BM_HeadlessJoin(benchmark::State& state)
{
    SetUpHeapAsTheGame();
    NetTest::LoadTestLanguage();
    const auto worker = state.range(0) != 0 ? std::make_shared<WorldNS::ChunkWorker>() : nullptr;
    JoinResult last;
    double joinUpdates = 0, joinWaits = 0, ackUpdates = 0, startMs = 0, joinMs = 0, ackMs = 0;
    for (auto _ : state) {
        KvTest::Logged([&] {
            ServerHarness h;
            HonestClient client("bench");
            last = Join(h, client, worker);
            state.PauseTiming();
            h.Destroy();
        });
        state.ResumeTiming();
        if (!last.ok) {
            state.SkipWithError("the join did not complete");
            return;
        }
        joinUpdates += static_cast<double>(last.joinUpdates);
        joinWaits += static_cast<double>(last.joinWaits);
        ackUpdates += static_cast<double>(last.joinUpdates + last.ackUpdates);
        startMs += last.startMs;
        joinMs += last.joinMs;
        ackMs += last.ackMs;
    }
    const auto mean = [](double sum) { return benchmark::Counter(sum, benchmark::Counter::kAvgIterations); };
    state.counters["join_updates"] = mean(joinUpdates);
    // The updates that found the chunk job unfinished; the rest are the protocol's own.
    state.counters["join_waits"] = mean(joinWaits);
    state.counters["join_protocol_updates"] = mean(joinUpdates - joinWaits);
    state.counters["ack_updates"] = mean(ackUpdates);
    state.counters["start_ms"] = mean(startMs);
    state.counters["join_ms"] = mean(joinMs);
    state.counters["ack_ms"] = mean(ackMs);
    state.counters["sections"] = last.sections;
    state.counters["chunks"] = static_cast<double>(last.chunks.size());
}

// The peer: the chunk jobs the join waits for, run one after another on this thread through the
// chunk thread's own job step (a thread object that is never started), so that the two differ
// only by the hand-off and the protocol.
void BM_ChunkJobsDirect(benchmark::State& state)
{
    SetUpHeapAsTheGame();
    const auto& chunks = JoinChunks();
    if (chunks.empty()) {
        state.SkipWithError("the join loaded no chunk");
        return;
    }
    WorldNS::FloorChunkGenerator generator(NetTest::FLOOR_ROW, NetTest::STONE);
    WorldNS::NoChunkFiles files;
    WorldNS::ChunkThread jobs(files, generator);
    for (auto _ : state) {
        for (const auto& c : chunks) {
            WorldNS::ChunkBuffer buffer(WorldNS::ChunkThread::GENERATE_JOB, c.first, c.second);
            jobs.RunJob(buffer, WorldNS::ChunkThread::GENERATE_JOB);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.counters["chunks"] = static_cast<double>(chunks.size());
}

// The join and its chunk jobs in turns, so that a busy machine weighs on all alike: the join as
// the game hosts a world (its chunk thread's loop on a chunk worker made once, as the game makes
// its own), the same join whose chunk thread starts a thread of its own (as a server lent no
// worker does), and the peer. The medians of each join's time (from the server's start to the
// local player's arrival) and of its first view's acknowledgement, the peer's median, and
// "ratio_med", the game's join's median over the peer's (the goal is at most 1.5, and the
// acknowledgement within 300 ms); "own_thread_ratio_med" is the other join's.
void BM_HeadlessJoinAgainstChunkJobsInTurn(benchmark::State& state)
{
    SetUpHeapAsTheGame();
    NetTest::LoadTestLanguage();
    const auto& chunks = JoinChunks();
    if (chunks.empty()) {
        state.SkipWithError("the join loaded no chunk");
        return;
    }
    WorldNS::FloorChunkGenerator generator(NetTest::FLOOR_ROW, NetTest::STONE);
    WorldNS::NoChunkFiles files;
    WorldNS::ChunkThread jobs(files, generator);
    const auto worker = std::make_shared<WorldNS::ChunkWorker>();
    std::vector<double> joins, acks, ownJoins, ownAcks, direct;
    const auto join = [&](const std::shared_ptr<WorldNS::ChunkWorker>& lent, std::vector<double>& times,
                          std::vector<double>& ackTimes) {
        JoinResult r;
        KvTest::Logged([&] {
            ServerHarness h;
            HonestClient client("bench");
            r = Join(h, client, lent);
            h.Destroy();
        });
        times.push_back(r.joinMs);
        ackTimes.push_back(r.ackMs);
        return r.ok;
    };
    const auto peer = [&] {
        CALLGRIND_ZERO_STATS;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& c : chunks) {
            WorldNS::ChunkBuffer buffer(WorldNS::ChunkThread::GENERATE_JOB, c.first, c.second);
            jobs.RunJob(buffer, WorldNS::ChunkThread::GENERATE_JOB);
            benchmark::DoNotOptimize(buffer);
        }
        direct.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("jobs");
        return true;
    };
    const std::function<bool()> turns[3] = {[&] { return join(worker, joins, acks); },
                                            [&] { return join(nullptr, ownJoins, ownAcks); }, peer};
    int first = 0;
    for (auto _ : state) {
        // Each of the three goes first, second and third in turn.
        bool ok = true;
        for (int i = 0; i < 3; ++i) ok = turns[(first + i) % 3]() && ok;
        first = (first + 1) % 3;
        if (!ok) {
            state.SkipWithError("the join did not complete");
            return;
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double jobsMedian = median(direct);
    state.counters["join_med_ms"] = median(joins);
    state.counters["ack_med_ms"] = median(acks);
    state.counters["own_thread_join_med_ms"] = median(ownJoins);
    state.counters["own_thread_ack_med_ms"] = median(ownAcks);
    state.counters["jobs_med_ms"] = jobsMedian;
    state.counters["ratio_med"] = jobsMedian > 0 ? median(joins) / jobsMedian : 0.0;
    state.counters["own_thread_ratio_med"] = jobsMedian > 0 ? median(ownJoins) / jobsMedian : 0.0;
}

} // namespace

BENCHMARK(BM_HeadlessJoinAgainstChunkJobsInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HeadlessJoin)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkJobsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
