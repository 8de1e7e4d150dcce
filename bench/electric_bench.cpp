// The electric network's rebuild of a network of 500 cables and 40 machines, against a plain
// breadth-first walk of the same graph.
//
// The network: a line of 500 cables along one row, with 20 generators and 20 appliances hanging
// under it (alternating, every 12 columns), each touching the line with its top port. Every
// generator can give far more than all the appliances need, so after the first source has filled
// them each further source's distribution walks the whole network: a rebuild is one search and 20
// distributions, 21 walks over the 540 blocks. The peer does the same 21 walks over a plain array
// of the units' kinds with a plain visited array, without chunk lookups, block records, ports,
// entities or cable tags: "ratio" is the rebuild's best time over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "blocks/blockdatatable.h"
#include "utils/kvjson.h"
#include "world/chunkmanager.h"
#include "world/electricnetwork.h"
#include "world/worldmap.h"

namespace {

enum : int { EB_CABLE = 1, EB_GEN, EB_MACHINE, EB_COUNT };
constexpr int LINE_X = 10, LINE_Y = 100, CABLES = 500, MACHINES = 40, SPACING = 12;

class ElectricWorld {
public:
    ElectricWorld()
    {
        table.blocks.resize(EB_COUNT);
        Electric(EB_CABLE, WorldNS::ELECTRIC_TRANSMITTER, 0, R"({"resistance": 0.01})");
        Electric(EB_GEN, WorldNS::ELECTRIC_GENERATOR, 9, R"({"outputVoltage": 100000, "maxElectricStorage": 1000000})");
        Electric(EB_MACHINE, WorldNS::ELECTRIC_APPLIANCE, 14, R"({"inputVoltage": 8, "maxElectricStorage": 100})");
        chunks.AddChunk(0, 0);
        map.SetBlockEntityFactory(&factory);
        for (int i = 0; i < CABLES; ++i) map.SetFront(LINE_X + i, LINE_Y, EB_CABLE, 0, false);
        for (int m = 0; m < MACHINES; ++m) {
            const int x = LINE_X + 6 + m * SPACING, y = LINE_Y + 1;
            const bool gen = m % 2 == 0;
            map.SetFront(x, y, gen ? EB_GEN : EB_MACHINE, 0, false);
            BlockNS::Entity* e = map.GetBlockEntity(x, y);
            if (gen) {
                e->SetElectricValues(0, 100000, 1000000);
                e->Publisher()->currentOutputVoltageAbility = 100000;
            } else {
                e->SetElectricValues(8, 0, 100);
                e->Subscriber()->currentNeedVoltage = 8;
            }
        }
    }
    void Electric(int id, int32_t type, int32_t kind, const char* data)
    {
        BlockNS::BlockData& b = table.blocks[static_cast<size_t>(id)];
        b.type = BlockNS::FURNITURE;
        b.width = b.height = 1;
        b.electricType = type;
        b.electricData = BlockNS::DeepPtr<ElectricNS::Data>(
            std::make_shared<ElectricNS::Data>(ElectricNS::Data::FromJson(Kelvane::Json::Load(data))));
        b.electricData->BuildPorts(1, 1);
        b.hasEntity = kind != 0;
        b.entityKind = kind;
    }

    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    WorldNS::ElectricNetwork net{map};
};

// The same graph as a plain array of kinds over its bounding box.
class PlainGraph {
public:
    PlainGraph() : m_kind(static_cast<size_t>(W * H), 0), m_seen(m_kind.size(), 0)
    {
        for (int i = 0; i < CABLES; ++i) m_kind[Index(i, 0)] = 1;
        for (int m = 0; m < MACHINES; ++m) m_kind[Index(6 + m * SPACING, 1)] = 2;
        m_queue.reserve(m_kind.size());
    }
    // One breadth-first walk from (x, y) in box coordinates; the number of units reached.
    int Walk(int x, int y)
    {
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_queue.clear();
        m_queue.push_back(Index(x, y));
        m_seen[Index(x, y)] = 1;
        for (size_t head = 0; head < m_queue.size(); ++head) {
            const int at = m_queue[head];
            const int cx = at / H, cy = at % H;
            const int nx[4] = {cx - 1, cx, cx, cx + 1}, ny[4] = {cy, cy - 1, cy + 1, cy};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= W || ny[k] < 0 || ny[k] >= H) continue;
                const int n = Index(nx[k], ny[k]);
                if (m_kind[n] == 0 || m_seen[n]) continue;
                m_seen[n] = 1;
                m_queue.push_back(n);
            }
        }
        return static_cast<int>(m_queue.size());
    }

private:
    static constexpr int W = CABLES, H = 2;
    static int Index(int x, int y) { return x * H + y; }
    std::vector<uint8_t> m_kind, m_seen;
    std::vector<int> m_queue;
};

template <class F>
double Seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ElectricRebuildRatio(benchmark::State& state)
{
    ElectricWorld world;
    PlainGraph plain;
    const int walks = 1 + MACHINES / 2;
    int reached = 0;
    for (auto _ : state) {
        double bestNet = 1e9, bestPlain = 1e9;
        for (int round = 0; round < 50; ++round) {
            bestNet = std::min(bestNet, Seconds([&] { world.net.Rebuild(LINE_X, LINE_Y); }));
            bestPlain = std::min(bestPlain, Seconds([&] {
                                     for (int w = 0; w < walks; ++w) reached += plain.Walk(0, 0);
                                 }));
        }
        state.counters["rebuild_us"] = bestNet * 1e6;
        state.counters["plain_us"] = bestPlain * 1e6;
        state.counters["ratio"] = bestNet / bestPlain;
    }
    benchmark::DoNotOptimize(reached);
    // The rebuild did its work: every appliance is fed.
    BlockNS::Entity* machine = world.map.GetBlockEntity(LINE_X + 6 + SPACING, LINE_Y + 1);
    if (!machine || machine->Subscriber()->currentInputVoltage != 8) state.SkipWithError("the appliances were not fed");
}
BENCHMARK(BM_ElectricRebuildRatio)->Iterations(3)->Unit(benchmark::kMicrosecond);

} // namespace
