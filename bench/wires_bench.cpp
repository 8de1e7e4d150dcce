// Switching a wire network: a 100 x 100 square of red wire (10,000 units) with 200 lamps on it,
// turned on and off through the wire system, against a plain breadth-first walk of the same graph
// over the same cells (a visited array of its own instead of the cell's mark, no change marks)
// that flips the same bits and tells the same 200 lamps through the same block actions. The bench
// checks that both leave the network and the lamps alike, so the ratio compares the same work.
//
// BM_WireSwitchRatio alternates the two, each switching the network on and off ROUNDS times, and
// reports the best time of each per switch and the ratio (goal: within 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/wiresystem.h"
#include "blocks/blockdatatable.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

enum : int { LAMP = 1, BLOCK_COUNT };
constexpr int NET_X = 200, NET_Y = 200, SIDE = 100, LAMPS = 200, ROUNDS = 10;

class WireWorld {
public:
    WireWorld()
    {
        BlockNS::RegisterServerBehaviours();
        blocks.blocks.resize(BLOCK_COUNT);
        const int32_t* lamp = BlockNS::BehaviourNames(BlockNS::HookKind::ACTIVATED).Find("LampActivated");
        if (!lamp) std::abort();
        blocks.blocks[LAMP].pOnActivated = BlockNS::Hook{*lamp};
        blocks.blocks[LAMP].pOnDestroy = BlockNS::DEFAULT_DESTROY;
        chunks.AddChunk(0, 0);
        BlockNS::ActionServer::Services services;
        services.map = &map;
        actions.reset(new BlockNS::ActionServer(services));
        wires.reset(new BlockNS::WireSystem(*actions));
        for (int x = 0; x < SIDE; ++x)
            for (int y = 0; y < SIDE; ++y) chunks.FindUnit(NET_X + x, NET_Y + y)->SetWire(1);
        for (int i = 0; i < LAMPS; ++i) {
            const int k = i * (SIDE * SIDE / LAMPS);
            map.SetFront(NET_X + k / SIDE, NET_Y + k % SIDE, LAMP, 0, false);
        }
        chunks.ResetChangeLists();
    }

    // The plain walk: a breadth-first search over the red cells from the corner with its own
    // visited array, then the bits flipped and the blocks on the reached units told.
    void PlainSwitch(bool on)
    {
        std::fill(visited.begin(), visited.end(), 0);
        queue.clear();
        reached.clear();
        const auto index = [](int x, int y) { return (x - NET_X) * SIDE + (y - NET_Y); };
        const auto fits = [&](int x, int y) {
            if (x < NET_X || y < NET_Y || x >= NET_X + SIDE || y >= NET_Y + SIDE) return false;
            const WorldNS::Unit* u = chunks.FindUnit(x, y);
            return u && (u->Wires() & 1) && ((u->WiresActive() & 1) != 0) != on && !visited[static_cast<size_t>(index(x, y))];
        };
        queue.push_back({NET_X, NET_Y});
        for (size_t head = 0; head < queue.size(); ++head) {
            const Pos p = queue[head];
            uint8_t& seen = visited[static_cast<size_t>(index(p.x, p.y))];
            if (seen) continue;
            seen = 1;
            reached.push_back(p);
            const Pos next[4] = {{p.x - 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}, {p.x + 1, p.y}};
            for (const Pos& n : next)
                if (fits(n.x, n.y)) queue.push_back(n);
        }
        for (const Pos& p : reached) {
            WorldNS::Unit* u = chunks.FindUnit(p.x, p.y);
            const uint32_t bit = 1u << WorldNS::Unit::WIRES_ACTIVE_SHIFT;
            u->word1 = on ? (u->word1 | bit) : (u->word1 & ~bit);
        }
        for (const Pos& p : reached) actions->SignalFront(p.x, p.y, on);
    }

    // A digest of the network's bits and the lamps' tags.
    uint64_t Digest()
    {
        uint64_t h = 1469598103934665603ull;
        for (int x = 0; x < SIDE; ++x)
            for (int y = 0; y < SIDE; ++y) {
                const WorldNS::Unit* u = chunks.FindUnit(NET_X + x, NET_Y + y);
                h = (h ^ (u->word1 >> 20) ^ (uint64_t(u->frontTag) << 12) ^ (uint64_t(u->WireWalkMark()) << 40)) * 1099511628211ull;
            }
        return h;
    }

    struct Pos {
        int x, y;
    };
    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, blocks};
    std::unique_ptr<BlockNS::ActionServer> actions;
    std::unique_ptr<BlockNS::WireSystem> wires;
    std::vector<uint8_t> visited = std::vector<uint8_t>(SIDE * SIDE);
    std::vector<Pos> queue, reached;
};

using Clock = std::chrono::steady_clock;

void BM_WireSystemSwitch(benchmark::State& state)
{
    WireWorld w;
    bool on = true;
    for (auto _ : state) {
        w.wires->SetWireActivate(NET_X, NET_Y, on);
        on = !on;
        w.chunks.ResetChangeLists();
    }
}

void BM_PlainWalkSwitch(benchmark::State& state)
{
    WireWorld w;
    bool on = true;
    for (auto _ : state) {
        w.PlainSwitch(on);
        on = !on;
    }
}

void BM_WireSwitchRatio(benchmark::State& state)
{
    WireWorld ours, peer;
    if (ours.Digest() != peer.Digest()) std::abort();
    double bestOurs = 1e30, bestPeer = 1e30;
    for (auto _ : state) {
        for (int trial = 0; trial < 7; ++trial) {
            auto t0 = Clock::now();
            for (int r = 0; r < ROUNDS; ++r) {
                ours.wires->SetWireActivate(NET_X, NET_Y, true);
                ours.wires->SetWireActivate(NET_X, NET_Y, false);
                ours.chunks.ResetChangeLists();
            }
            auto t1 = Clock::now();
            for (int r = 0; r < ROUNDS; ++r) {
                peer.PlainSwitch(true);
                peer.PlainSwitch(false);
            }
            auto t2 = Clock::now();
            bestOurs = std::min(bestOurs, std::chrono::duration<double>(t1 - t0).count());
            bestPeer = std::min(bestPeer, std::chrono::duration<double>(t2 - t1).count());
        }
        // Half-way states must agree too: both switched on once more.
        ours.wires->SetWireActivate(NET_X, NET_Y, true);
        peer.PlainSwitch(true);
        if (ours.Digest() != peer.Digest()) state.SkipWithError("the two walks left different networks");
        ours.wires->SetWireActivate(NET_X, NET_Y, false);
        peer.PlainSwitch(false);
    }
    state.counters["units"] = SIDE * SIDE;
    state.counters["lamps"] = LAMPS;
    state.counters["wires_ms_per_switch"] = bestOurs * 1e3 / (2 * ROUNDS);
    state.counters["plain_ms_per_switch"] = bestPeer * 1e3 / (2 * ROUNDS);
    state.counters["ratio"] = bestOurs / bestPeer;
}

} // namespace

BENCHMARK(BM_WireSystemSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWalkSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WireSwitchRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
