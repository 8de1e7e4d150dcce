// The falling tree segments' visibility sync: 2,000 segments over 4096 x 1024 units and 32
// sessions whose 80 x 60 unit views pan four units a tick (trees come into view and leave it),
// each tick every session's pass writing client-bound 32 and 34 -- against a per-session sorted
// vector of the (id, version) pairs in view, its difference with the last tick's giving the same
// packets. BM_TreeSyncRatio alternates the two and reports the best time of each, the ratio and
// the microseconds per tick; both must write the same packets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "trees/treeclient.h"
#include "trees/treeserver.h"
#include "trees/treesync.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "worldgen/treetypes.h"

namespace {

// Two ways of syncing the same trees are replayed over identical ticks and timed against each
// other. A shared world, built once, gives both the same segments and, from a session and tick
// number alone, the same views. Each round starts with no tree known to a session, so its first
// tick creates whatever is in view and later ticks send only the changes. Both sides encode
// through the same kind of sink, so that cost falls on each alike, and the sink's count is what
// the two are compared by.
constexpr int TREE_SEGMENTS = 2000;
constexpr int TREE_SESSIONS = 32;
constexpr int TREE_TICKS = 50;

// The stream is cleared before each packet, so it holds one packet at a time and only the count
// lasts through a round.
struct PacketSink : TreeNS::TreeSyncOut {
    Kelvane::ByteStream out;
    uint64_t packets = 0;
    void Create(const TreeNS::Segment& s) override
    {
        out.Clear();
        TreeNS::WriteCreatePacket(s, out);
        ++packets;
    }
    void Remove(int32_t id) override
    {
        out.Clear();
        TreeNS::WriteRemovePacket(id, out);
        ++packets;
    }
};

class TreeWorld {
public:
    TreeWorld()
    {
        blocks.blocks.resize(2);
        blocks.At(1).treeId = 1;
        TreeNS::TreeServer::Links links;
        links.chunks = &chunks;
        links.blocks = &blocks;
        links.trees = &trees;
        links.hash = [](int32_t, int32_t) { return 0.5; };
        server.reset(new TreeNS::TreeServer(links));
        // The fixed seed gives the same segment positions on every run.
        std::mt19937 rng(7);
        for (int i = 0; i < TREE_SEGMENTS; ++i) {
            const int ux = static_cast<int>(rng() % 4096), uy = static_cast<int>(rng() % 1024);
            // The last two arguments are 16 per unit, less 16: ux = 10 gives 144.
            server->CreateSegment(1, ux, uy, (8u << 24) | 1u, true, 0, true, 16 * ux - 16, 16 * uy - 16);
        }
    }
    // The remainders keep each view inside the field: x + 80 is at most 4079 and y + 60 at most
    // 1019. Session 30 wraps within a round, from x = 3998 at tick 17 to 2 at tick 18, which
    // changes its whole view at once.
    WorldNS::ViewRect View(int session, int tick) const
    {
        WorldNS::ViewRect v;
        v.x = (session * 131 + 4 * tick) % 4000;
        v.y = (session * 37) % 960;
        v.w = 80;
        v.h = 60;
        return v;
    }

    BlockDataTable blocks;
    TreeRegistry trees;
    WorldNS::ChunkManager chunks;
    // Declared last, so it is destroyed before the members its links point at.
    std::unique_ptr<TreeNS::TreeServer> server;
};

TreeWorld& TheTreeWorld()
{
    static TreeWorld w;
    return w;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

double SyncRound(TreeWorld& w, uint64_t& packets)
{
    std::vector<TreeNS::KnownTrees> known(TREE_SESSIONS);
    PacketSink sink;
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < TREE_TICKS; ++tick)
        for (int s = 0; s < TREE_SESSIONS; ++s)
            TreeNS::SyncTreesToSession(*w.server, w.View(s, tick), known[static_cast<size_t>(s)], sink);
    const auto end = std::chrono::steady_clock::now();
    packets = sink.packets;
    return Seconds(start, end);
}

double PeerRound(TreeWorld& w, uint64_t& packets)
{
    using Pair = std::pair<int32_t, int32_t>;
    std::vector<std::vector<Pair>> last(TREE_SESSIONS);
    std::vector<Pair> now, gone, come;
    PacketSink sink;
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < TREE_TICKS; ++tick)
        for (int s = 0; s < TREE_SESSIONS; ++s) {
            const WorldNS::ViewRect v = w.View(s, tick);
            const double left = 16.0 * v.x, top = 16.0 * v.y, right = left + 16.0 * v.w, bottom = top + 16.0 * v.h;
            now.clear();
            // Slots are walked upwards, so the pairs come out sorted by id, as set_difference
            // needs, with no sort.
            for (size_t slot = 0; slot < w.server->SlotCount(); ++slot) {
                if (!w.server->Live(slot)) continue;
                const TreeNS::Segment& seg = w.server->At(slot);
                // Edges that only touch don't count: with left = 976, a segment at x = 960 is out
                // and one at 961 is in.
                if (seg.x < right && seg.x + 16 > left && seg.y < bottom && seg.y + 16 > top)
                    now.emplace_back(static_cast<int32_t>(slot) + 1, seg.version);
            }
            std::vector<Pair>& before = last[static_cast<size_t>(s)];
            gone.clear();
            come.clear();
            std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(gone));
            std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(come));
            // Removes go before creates because a changed version puts an id in both lists: (7, 1)
            // becoming (7, 2) removes 7, then creates it again from slot 6.
            for (const Pair& g : gone) sink.Remove(g.first);
            for (const Pair& c : come) sink.Create(w.server->At(static_cast<size_t>(c.first - 1)));
            // The old list's storage becomes the next scratch buffer, which is cleared before use.
            before.swap(now);
        }
    const auto end = std::chrono::steady_clock::now();
    packets = sink.packets;
    return Seconds(start, end);
}

void BM_TreeSyncRatio(benchmark::State& state)
{
    TreeWorld& w = TheTreeWorld();
    for (auto _ : state) {
        double bestSync = 1e9, bestPeer = 1e9;
        uint64_t syncPackets = 0, peerPackets = 0;
        for (int round = 0; round < 20; ++round) {
            bestSync = std::min(bestSync, SyncRound(w, syncPackets));
            bestPeer = std::min(bestPeer, PeerRound(w, peerPackets));
        }
        if (syncPackets != peerPackets) state.SkipWithError("the sync and its peer wrote different packets");
        state.counters["segments"] = static_cast<double>(w.server->LiveCount());
        // One tick here covers all 32 sessions: a best round of 0.005 s over 50 ticks is 100
        // microseconds.
        state.counters["sync_us_per_tick"] = bestSync * 1e6 / TREE_TICKS;
        state.counters["peer_us_per_tick"] = bestPeer * 1e6 / TREE_TICKS;
        // Below 1 means the sync is faster than its peer.
        state.counters["ratio"] = bestSync / bestPeer;
        state.counters["packets_per_round"] = static_cast<double>(syncPackets);
    }
}
// A single iteration already holds the 20 alternating rounds, and its own time mixes both sides,
// so the counters carry the result.
BENCHMARK(BM_TreeSyncRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
