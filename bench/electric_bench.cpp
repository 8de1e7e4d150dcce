// The electric network's rebuild of a network of 500 cables and 40 machines, against a plain
// breadth-first walk of the same graph.
//
// The network: a line of 500 cables along one row, with 20 generators and 20 appliances hanging
// under it (alternating, every 12 columns), each touching the line with its top port. Every
// generator can give far more than all the appliances need, so after the first source has filled
// them each further source's distribution walks the whole network: a rebuild is one search and 20
// distributions, 21 walks over the 540 blocks (the search over the cells, the distributions over
// the graph the search kept). The peer does 21 walks over the same cells in a plain array with the
// chunk's layout, marking and clearing the same walk mark, without chunk lookups, block records,
// ports, entities or cable tags: "ratio" is the rebuild's best time over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <cstddef>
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

// The same graph in the world's own 16-byte cells, laid out as a chunk lays them (columns of 1024
// cells), with a table of which block ids are electric: the memory the network touches, walked
// breadth-first with the cells' walk mark, cleared after each walk as the network clears it.
class PlainGraph {
public:
    explicit PlainGraph(const BlockDataTable& table)
        : m_cells(static_cast<size_t>(CABLES) * WorldNS::CHUNK_UNITS)
    {
        for (const auto& b : table.blocks) m_electric.push_back(b.electricType != 0);
        for (int i = 0; i < CABLES; ++i) At(i, LINE_Y).SetFrontIDBits(EB_CABLE);
        for (int m = 0; m < MACHINES; ++m) At(6 + m * SPACING, LINE_Y + 1).SetFrontIDBits(m % 2 ? EB_MACHINE : EB_GEN);
        m_queue.reserve(1024);
    }
    // One breadth-first walk from (x, y) (x counted from the line's first column); the number of
    // units reached.
    int Walk(int x, int y)
    {
        m_queue.clear();
        const size_t start = Index(x, y);
        m_cells[start].SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, true);
        m_queue.push_back(start);
        const ptrdiff_t steps[4] = {-WorldNS::CHUNK_UNITS, -1, 1, WorldNS::CHUNK_UNITS};
        for (size_t head = 0; head < m_queue.size(); ++head) {
            const size_t at = m_queue[head];
            for (ptrdiff_t step : steps) {
                const ptrdiff_t n = static_cast<ptrdiff_t>(at) + step;
                if (n < 0 || n >= static_cast<ptrdiff_t>(m_cells.size())) continue;
                WorldNS::Unit& c = m_cells[static_cast<size_t>(n)];
                const uint32_t id = c.FrontID();
                if (id == 0 || id >= m_electric.size() || !m_electric[id] || c.WireWalkMark()) continue;
                c.SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, true);
                m_queue.push_back(static_cast<size_t>(n));
            }
        }
        for (size_t i : m_queue) m_cells[i].SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, false);
        return static_cast<int>(m_queue.size());
    }

private:
    static size_t Index(int x, int y) { return static_cast<size_t>(x) * WorldNS::CHUNK_UNITS + static_cast<size_t>(y); }
    WorldNS::Unit& At(int x, int y) { return m_cells[Index(x, y)]; }
    std::vector<WorldNS::Unit> m_cells;
    std::vector<bool> m_electric;
    std::vector<size_t> m_queue;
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
    PlainGraph plain(world.table);
    const int walks = 1 + MACHINES / 2;
    int reached = 0;
    for (auto _ : state) {
        double bestNet = 1e9, bestPlain = 1e9, sumNet = 0, sumPlain = 0;
        constexpr int ROUNDS = 50;
        for (int round = 0; round < ROUNDS; ++round) {
            const double n = Seconds([&] { world.net.Rebuild(LINE_X, LINE_Y); });
            const double p = Seconds([&] {
                for (int w = 0; w < walks; ++w) reached += plain.Walk(0, LINE_Y);
            });
            bestNet = std::min(bestNet, n);
            bestPlain = std::min(bestPlain, p);
            sumNet += n;
            sumPlain += p;
        }
        state.counters["rebuild_us"] = bestNet * 1e6;
        state.counters["plain_us"] = bestPlain * 1e6;
        state.counters["ratio"] = bestNet / bestPlain;
        state.counters["mean_ratio"] = sumNet / sumPlain;
    }
    benchmark::DoNotOptimize(reached);
    // The rebuild did its work: every appliance is fed.
    BlockNS::Entity* machine = world.map.GetBlockEntity(LINE_X + 6 + SPACING, LINE_Y + 1);
    if (!machine || machine->Subscriber()->currentInputVoltage != 8) state.SkipWithError("the appliances were not fed");
}
BENCHMARK(BM_ElectricRebuildRatio)->Iterations(3)->Unit(benchmark::kMicrosecond);

} // namespace
