// The liquid simulator on a cave being flooded, against a plain-array version of the same rules.
// The cave is 40 x 50 units inside stone, less one unit of stone: 1,999 open units, every one
// holding water and listed, so the active list is full. Its upper 20 rows are a lake of full
// units pouring into the lower 30, which hold a thin layer: each tick steps a tenth of the list,
// flowing down, levelling and waking neighbours (who are all listed already, so the list never
// overflows in the measured window). Two plain versions follow the same steps with the same random
// draws over one plain array each, without chunk lookups, change marks or block records: "plain"
// holds the world's own 16-byte cells in the chunk's layout (the same memory the simulator
// touches; "ratio" is against it), "compact" four-byte records packed tight ("ratio_to_compact",
// which adds what the world's cell layout itself costs). The bench checks that all three end in
// the same water, so the ratios compare the same work.
//
// BM_LiquidRatio restores the cave (with empty change lists, as after the sessions' sync) before
// every run of TICKS ticks, alternates the versions and reports the best time of each per tick and
// the ratios. It counts the bytes the simulator's ticks allocate in a run whose units were all
// marked beforehand (none expected), and, for the record, what the chunk's change lists allocated
// per tick in the timed runs (they grow with the marks and give their storage back at each sync).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "blockactions/liquidsimulator.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "support/kvallocationcount.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

namespace {

enum : int { STONE = 1, OBSIDIAN, BLOCK_COUNT };
constexpr int WATER = 1, LAVA = 2;
// The cave's interior and the margin of stone around it.
constexpr int CAVE_X = 100, CAVE_Y = 100, CAVE_W = 40, CAVE_H = 50, MARGIN = 8;
constexpr int LAKE_ROWS = 20, THIN = 8;
constexpr int TICKS = 10;
constexpr uint32_t SEED = 987654321u;

// ---- the plain versions ----------------------------------------------------------------------------

// The cells of the plain versions, indexed from (ox, oy); everything outside is solid.
// UnitCells: the world's own 16-byte cells in one plain array with the chunk's layout (columns of
// 1024 cells), solidity from a table by block id: the same memory the simulator touches, without
// chunk lookups, change marks or block records.
class UnitCells {
public:
    using Cell = WorldNS::Unit;
    UnitCells(int ox, int oy, int w, int h, const BlockDataTable& table)
        : m_ox(ox), m_oy(oy), m_w(w), m_h(h), m_cells(static_cast<size_t>(w) * WorldNS::CHUNK_UNITS)
    {
        for (const auto& b : table.blocks) m_solid.push_back(b.collision == BlockNS::SOLID);
    }
    bool Inside(int x, int y) const { return x >= m_ox && x < m_ox + m_w && y >= m_oy && y < m_oy + m_h; }
    Cell& At(int x, int y) { return m_cells[static_cast<size_t>(x - m_ox) * WorldNS::CHUNK_UNITS + (y - m_oy)]; }
    static uint32_t Id(const Cell& c) { return c.RawLiquidID(); }
    static uint32_t Amount(const Cell& c) { return c.RawLiquidAmount(); }
    static bool Live(const Cell& c) { return c.HasLiquid() && c.RawLiquidAmount() != 0; }
    static void Set(Cell& c, uint32_t id, uint32_t amount) { c.SetLiquidBits(id, amount); }
    static bool Queued(const Cell& c) { return c.LiquidQueued(); }
    static void SetQueued(Cell& c, bool on) { c.SetFlag3(WorldNS::Unit::LIQUID_QUEUED, on); }
    bool Solid(const Cell& c) const { return c.HasFront() && c.FrontID() < m_solid.size() && m_solid[c.FrontID()]; }
    static void MakeSolid(Cell& c) { c.WriteTileFront(OBSIDIAN, 0); }
    static void Reset(Cell& c, bool solid, uint32_t amount)
    {
        c = Cell{};
        if (solid) c.WriteTileFront(STONE, 0);
        if (amount) c.SetLiquidBits(WATER, amount);
    }

private:
    int m_ox, m_oy, m_w, m_h;
    std::vector<Cell> m_cells;
    std::vector<uint8_t> m_solid;
};

// CompactCells: four bytes a cell in a dense array (for the record: how much the world's cell
// layout itself costs).
class CompactCells {
public:
    struct Cell {
        uint8_t id = 0, amount = 0;
        bool queued = false, solid = false;
    };
    CompactCells(int ox, int oy, int w, int h, const BlockDataTable&)
        : m_ox(ox), m_oy(oy), m_w(w), m_h(h), m_cells(static_cast<size_t>(w) * h)
    {
    }
    bool Inside(int x, int y) const { return x >= m_ox && x < m_ox + m_w && y >= m_oy && y < m_oy + m_h; }
    Cell& At(int x, int y) { return m_cells[static_cast<size_t>(x - m_ox) * m_h + (y - m_oy)]; }
    static uint32_t Id(const Cell& c) { return c.id; }
    static uint32_t Amount(const Cell& c) { return c.amount; }
    static bool Live(const Cell& c) { return c.id != 0 && c.amount != 0; }
    static void Set(Cell& c, uint32_t id, uint32_t amount)
    {
        c.id = static_cast<uint8_t>(id);
        c.amount = static_cast<uint8_t>(amount);
    }
    static bool Queued(const Cell& c) { return c.queued; }
    static void SetQueued(Cell& c, bool on) { c.queued = on; }
    bool Solid(const Cell& c) const { return c.solid; }
    static void MakeSolid(Cell& c) { c.solid = true; }
    static void Reset(Cell& c, bool solid, uint32_t amount)
    {
        c = Cell{};
        c.solid = solid;
        if (amount) Set(c, WATER, amount);
    }

private:
    int m_ox, m_oy, m_w, m_h;
    std::vector<Cell> m_cells;
};

// The simulator's rules over plain cells: the same steps in the same order with the same draws.
template <class Cells>
class PlainLiquids {
public:
    using Cell = typename Cells::Cell;
    struct Entry {
        int32_t x = 0, y = 0, timer = 0, stable = 0;
        uint8_t done = 0;
    };
    struct Pos {
        int32_t x = 0, y = 0;
    };
    static constexpr int ACTIVE = 2000, PENDING = 40000, SLICES = 10;
    static constexpr uint32_t FULL = 63;

    PlainLiquids(int ox, int oy, int w, int h, const BlockDataTable& table)
        : m_cells(ox, oy, w, h, table), m_active(ACTIVE), m_pending(PENDING)
    {
    }

    Cells& Store() { return m_cells; }
    void Reset() { m_activeCount = m_pendingCount = m_slice = 0; }

    void Trigger(int x, int y)
    {
        if (!m_cells.Inside(x, y)) return;
        Cell& c = m_cells.At(x, y);
        if (Cells::Queued(c) || !Cells::Live(c)) return;
        if (m_activeCount >= ACTIVE - 1) {
            std::fprintf(stderr, "the plain version overflowed: the bench's cave is wrong\n");
            std::abort();
        }
        Cells::SetQueued(c, true);
        m_active[m_activeCount++] = Entry{x, y, 0, 0, 0};
    }

    void Update()
    {
        const int per = ACTIVE / SLICES, s = m_slice;
        m_slice = s + 1;
        int end = (s + 1) * per;
        if (s + 1 == SLICES || end > m_activeCount) {
            end = m_activeCount;
            m_slice = SLICES;
        }
        for (int k = s * per; k < end; ++k) Step(m_active[k]);
        if (m_slice == SLICES) {
            m_slice = 0;
            for (int k = m_activeCount - 1; k >= 0; --k) {
                Entry& e = m_active[k];
                if (!e.done) continue;
                Cell& c = m_cells.At(e.x, e.y);
                if (Cells::Live(c)) {
                    if (Cells::Amount(c) <= 2) {
                        Cells::Set(c, 0, 0);
                        e.done = 0;
                        e.stable = 0;
                        continue;
                    }
                    if (m_cells.Inside(e.x, e.y + 1)) {
                        const Cell& b = m_cells.At(e.x, e.y + 1);
                        if (!m_cells.Solid(b) && !Cells::Live(b)) {
                            e.done = 0;
                            e.stable = 0;
                            continue;
                        }
                    }
                }
                Cells::SetQueued(c, false);
                m_active[k] = m_active[--m_activeCount];
            }
        }
        for (int i = 0; i < m_pendingCount; ++i) Trigger(m_pending[i].x, m_pending[i].y);
        m_pendingCount = 0;
    }

    int ActiveCount() const { return m_activeCount; }

private:
    void Queue(int x, int y)
    {
        if (m_pendingCount < PENDING - 1) m_pending[m_pendingCount++] = Pos{x, y};
    }
    // A unit outside the array counts as a wall.
    bool Wall(int x, int y) { return !m_cells.Inside(x, y) || m_cells.Solid(m_cells.At(x, y)); }

    void Step(Entry& e)
    {
        const int x = e.x, y = e.y;
        Cell& c = m_cells.At(x, y);
        if (!Cells::Live(c)) {
            if (Cells::Id(c) != 0) Cells::Set(c, 0, 0);
            e.done = 1;
            return;
        }
        if (m_cells.Solid(c)) {
            Cells::Set(c, 0, 0);
            e.done = 1;
            return;
        }
        const uint32_t id0 = Cells::Id(c), a0 = Cells::Amount(c);
        // Water acts on every step (its delay is 0).
        e.timer = 0;
        const bool moved = FlowDown(e, x, y);
        if (Cells::Live(c) && (!moved || NextRandom(2) == 0)) Spread(x, y);
        if (Cells::Live(c)) React(x, y);
        if (!Cells::Live(c)) {
            e.done = 1;
        } else if (!e.done && Cells::Id(c) == id0 && Cells::Amount(c) == a0) {
            if (++e.stable > 3) {
                e.done = 1;
                if (Cells::Amount(c) <= 4) {
                    Cells::Set(c, 0, 0);
                    e.stable = 0;
                    e.done = 0;
                }
            }
        }
    }

    bool FlowDown(Entry& e, int x, int y)
    {
        Cell& c = m_cells.At(x, y);
        if (Cells::Amount(c) < FULL && m_cells.Inside(x, y - 1)) {
            const Cell& up = m_cells.At(x, y - 1);
            if (Cells::Live(up)) {
                Queue(x, y - 1);
                if (Cells::Id(up) == Cells::Id(c)) e.stable = 0;
            }
        }
        if (Wall(x, y + 1)) return false;
        Cell& d = m_cells.At(x, y + 1);
        if (!Cells::Live(d)) {
            Cells::Set(d, Cells::Id(c), Cells::Amount(c));
            Cells::Set(c, 0, 0);
        } else {
            if (Cells::Id(d) != Cells::Id(c) || Cells::Amount(d) >= FULL) return false;
            const uint32_t m = std::min(FULL - Cells::Amount(d), Cells::Amount(c));
            Cells::Set(d, Cells::Id(d), Cells::Amount(d) + m);
            const uint32_t left = Cells::Amount(c) - m;
            Cells::Set(c, left ? Cells::Id(c) : 0, left);
        }
        Queue(x, y - 1);
        Queue(x, y + 1);
        Queue(x - 1, y);
        Queue(x + 1, y);
        Queue(x - 1, y - 1);
        Queue(x + 1, y - 1);
        e.stable = 0;
        return true;
    }

    void Spread(int x, int y)
    {
        const uint32_t id0 = Cells::Id(m_cells.At(x, y));
        const auto open = [&](int k, int px) {
            if (Wall(px, y)) return false;
            const Cell& p = m_cells.At(px, y);
            if (k == 1) return !(Cells::Live(p) && Cells::Id(p) != id0);
            return Cells::Live(p) && Cells::Id(p) == id0;
        };
        int left = 0, right = 0;
        for (int k = 1; k <= 5; ++k) {
            if (!open(k, x - k)) {
                if (open(k, x + k)) right = k;
                break;
            }
            left = k;
            if (k == 5 || !open(k, x + k)) break;
            right = k;
        }
        if (left == 0 && right == 0) return;
        const int n = left + right + 1;
        int sum = 0;
        for (int px = x - left; px <= x + right; ++px) {
            const Cell& p = m_cells.At(px, y);
            if (Cells::Id(p) != 0) sum += static_cast<int>(Cells::Amount(p));
        }
        uint32_t level = static_cast<uint32_t>(sum / n);
        const int rest = sum % n;
        if (rest > 0 && NextRandom(n) < rest) ++level;
        for (int px = x - left; px <= x + right; ++px) {
            Cell& p = m_cells.At(px, y);
            if (level > 0) {
                if (Cells::Live(p)) {
                    if (Cells::Amount(p) != level) {
                        Cells::Set(p, Cells::Id(p), level);
                        Queue(px, y);
                    }
                } else {
                    Cells::Set(p, id0, level);
                    Queue(px, y);
                }
            } else if (Cells::Live(p)) {
                Cells::Set(p, 0, 0);
                Queue(px, y);
            }
        }
    }

    void React(int x, int y)
    {
        const int around[4][2] = {{x, y - 1}, {x, y + 1}, {x - 1, y}, {x + 1, y}};
        for (const auto& n : around) {
            if (!m_cells.Inside(n[0], n[1])) continue;
            const Cell& p = m_cells.At(n[0], n[1]);
            if (Cells::Live(p) && Cells::Id(p) != Cells::Id(m_cells.At(x, y))) ReactPair(x, y, n[0], n[1]);
        }
    }

    void ReactPair(int x1, int y1, int x2, int y2)
    {
        Cell& a = m_cells.At(x1, y1);
        Cell& b = m_cells.At(x2, y2);
        const bool bSmaller = Cells::Id(b) < Cells::Id(a);
        Cell& s = bSmaller ? b : a;
        Cell& l = bSmaller ? a : b;
        const uint32_t sid = Cells::Id(s), lid = Cells::Id(l);
        if (!((sid == WATER && lid == LAVA) || (sid == LAVA && lid == WATER))) return;
        const int sx = bSmaller ? x2 : x1, sy = bSmaller ? y2 : y1;
        const int lx = bSmaller ? x1 : x2, ly = bSmaller ? y1 : y2;
        Cells::Set(s, 0, 0);
        Cell& target = sy > ly ? s : l;
        if (!m_cells.Solid(target)) {
            Cells::Set(l, 0, 0);
            Cells::MakeSolid(target);
        }
        for (const int* p : {&sx, &lx}) {
            const int px = *p, py = p == &sx ? sy : ly;
            Queue(px - 1, py);
            Queue(px, py - 1);
            Queue(px, py + 1);
            Queue(px + 1, py);
        }
    }

    Cells m_cells;
    std::vector<Entry> m_active;
    std::vector<Pos> m_pending;
    int m_activeCount = 0, m_pendingCount = 0, m_slice = 0;
};

// ---- the cave ------------------------------------------------------------------------------------

class Cave {
public:
    static constexpr int OX = CAVE_X - MARGIN, OY = CAVE_Y - MARGIN, W = CAVE_W + 2 * MARGIN, H = CAVE_H + 2 * MARGIN;

    Cave()
    {
        g_wellKnownLiquids.water = WATER;
        g_wellKnownLiquids.lava = LAVA;
        g_wellKnownBlocks.obsidian = OBSIDIAN;
        chunks.AddChunk(0, 0);
        Restore();
    }

    static bool FillTable(BlockDataTable& t)
    {
        t.blocks.resize(BLOCK_COUNT);
        t.blocks[STONE].collision = BlockNS::SOLID;
        t.blocks[OBSIDIAN].collision = BlockNS::SOLID;
        return true;
    }

    // Every unit of the cave marked changed: marks inside the next ticks append to no list, so
    // what those ticks allocate is the simulator's own.
    void MarkAll()
    {
        for (int x = OX; x < OX + W; ++x)
            for (int y = OY; y < OY + H; ++y) {
                chunks.MarkUnitChanged(x, y);
                chunks.MarkLiquidChanged(x, y);
            }
    }

    static bool Open(int x, int y)
    {
        const bool inside = x >= CAVE_X && x < CAVE_X + CAVE_W && y >= CAVE_Y && y < CAVE_Y + CAVE_H;
        // One unit of stone in the lake's corner: 1,999 open units.
        return inside && !(x == CAVE_X && y == CAVE_Y);
    }
    static uint32_t StartAmount(int y) { return y < CAVE_Y + LAKE_ROWS ? 63 : THIN; }

    // The cave as it starts, in the chunk and in both plain arrays, every list full.
    void Restore()
    {
        sim.Reset();
        plain.Reset();
        compact.Reset();
        for (int x = OX; x < OX + W; ++x)
            for (int y = OY; y < OY + H; ++y) {
                const bool open = Open(x, y);
                const uint32_t amount = open ? StartAmount(y) : 0;
                UnitCells::Reset(*chunks.FindUnit(x, y), !open, amount);
                UnitCells::Reset(plain.Store().At(x, y), !open, amount);
                CompactCells::Reset(compact.Store().At(x, y), !open, amount);
            }
        for (int y = CAVE_Y; y < CAVE_Y + CAVE_H; ++y)
            for (int x = CAVE_X; x < CAVE_X + CAVE_W; ++x) {
                sim.TriggerLiquid(x, y);
                plain.Trigger(x, y);
                compact.Trigger(x, y);
            }
    }

    // Whether the chunk and a plain array hold the same water.
    template <class P>
    bool Same(P& p)
    {
        using Cells = std::remove_reference_t<decltype(p.Store())>;
        for (int x = OX; x < OX + W; ++x)
            for (int y = OY; y < OY + H; ++y) {
                const WorldNS::Unit& u = *chunks.FindUnit(x, y);
                const auto& c = p.Store().At(x, y);
                const uint32_t amount = Cells::Live(c) ? Cells::Amount(c) : 0;
                if (u.LiquidAmount() != amount || (amount && u.LiquidID() != Cells::Id(c))) return false;
            }
        return sim.ActiveCount() == p.ActiveCount();
    }

    BlockDataTable table;
    // Filled before the plain versions below are made: they take their solid blocks from it.
    bool tableFilled = FillTable(table);
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, table};
    LiquidSimulator sim{map, chunks};
    PlainLiquids<UnitCells> plain{OX, OY, W, H, table};
    PlainLiquids<CompactCells> compact{OX, OY, W, H, table};
};

Cave& World()
{
    static Cave cave;
    return cave;
}

template <class F>
double Seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LiquidSimulatorTicks(benchmark::State& state)
{
    Cave& c = World();
    for (auto _ : state) {
        state.PauseTiming();
        c.Restore();
        SeedGameRandom(SEED);
        state.ResumeTiming();
        for (int t = 0; t < TICKS; ++t) c.sim.Update();
    }
    state.SetItemsProcessed(state.iterations() * TICKS);
}

void BM_PlainLiquidTicks(benchmark::State& state)
{
    Cave& c = World();
    for (auto _ : state) {
        state.PauseTiming();
        c.Restore();
        SeedGameRandom(SEED);
        state.ResumeTiming();
        for (int t = 0; t < TICKS; ++t) c.plain.Update();
    }
    state.SetItemsProcessed(state.iterations() * TICKS);
}

template <class P>
double PlainRun(P& p)
{
    SeedGameRandom(SEED);
    return Seconds([&] {
        for (int t = 0; t < TICKS; ++t) p.Update();
    });
}

void BM_LiquidRatio(benchmark::State& state)
{
    Cave& c = World();
    for (auto _ : state) {
        double bestSim = 1e9, bestPlain = 1e9, bestCompact = 1e9;
        unsigned long long markBytes = 0;
        bool same = true;
        int startCount = 0;
        for (int round = 0; round < 200; ++round) {
            c.Restore();
            // As after the sessions' sync: the marks of these ticks start fresh change lists.
            c.chunks.ResetChangeLists();
            startCount = c.sim.ActiveCount();
            SeedGameRandom(SEED);
            const unsigned long long before = KvTest::NewBytes();
            bestSim = std::min(bestSim, Seconds([&] {
                                   for (int t = 0; t < TICKS; ++t) c.sim.Update();
                               }));
            markBytes += KvTest::NewBytes() - before;
            bestPlain = std::min(bestPlain, PlainRun(c.plain));
            bestCompact = std::min(bestCompact, PlainRun(c.compact));
            same = same && c.Same(c.plain) && c.Same(c.compact);
        }
        // The same ticks once more with every unit marked beforehand.
        c.Restore();
        c.MarkAll();
        SeedGameRandom(SEED);
        const unsigned long long before = KvTest::NewBytes();
        for (int t = 0; t < TICKS; ++t) c.sim.Update();
        const unsigned long long allocated = KvTest::NewBytes() - before;
        if (!same) state.SkipWithError("a plain version ended with other water than the simulator");
        state.counters["active_units"] = startCount;
        state.counters["sim_ms_per_tick"] = bestSim * 1e3 / TICKS;
        state.counters["plain_ms_per_tick"] = bestPlain * 1e3 / TICKS;
        state.counters["ratio"] = bestSim / bestPlain;
        state.counters["compact_ms_per_tick"] = bestCompact * 1e3 / TICKS;
        state.counters["ratio_to_compact"] = bestSim / bestCompact;
        state.counters["sim_bytes_allocated"] = static_cast<double>(allocated);
        state.counters["change_list_bytes_per_tick"] = static_cast<double>(markBytes) / (200.0 * TICKS);
    }
}

// The overflow's fallback: one chunk settled whole, with a sea of 1024 x 100 units over a stone
// floor at row 700 and (argument 1) a cave 800 wide below it whose 20 rows of water fall to its
// floor: each falling unit levels the whole floor run, so that case grows with the run's square.
void BM_ScanChunk(benchmark::State& state)
{
    Cave& c = World();
    WorldNS::ChunkManager chunks;
    WorldNS::Chunk& chunk = *chunks.AddChunk(1, 0);
    for (auto _ : state) {
        state.PauseTiming();
        for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x)
            for (int y = 0; y < WorldNS::CHUNK_UNITS; ++y) {
                WorldNS::Unit& u = chunk.At(x, y);
                const bool cave = state.range(0) != 0 && y >= 800 && y < 850 && x > 100 && x < 900;
                UnitCells::Reset(u, y >= 700 && !cave, 0);
                if (y >= 600 && y < 700) u.SetLiquidBits(WATER, 63);
                if (cave && y < 820) u.SetLiquidBits(WATER, 40);
            }
        state.ResumeTiming();
        LiquidSimulator::ScanChunk(chunk, c.table);
    }
}

// The overflow's fallback with nine chunks loaded, each with the sea of BM_ScanChunk (argument 0)
// over its floor, one of them also holding every listed unit: the chunks where liquid moves are
// settled, against settling that one chunk alone (the changed part), in turns.
void BM_OverflowAmongNineChunksAgainstTheListedOneInTurn(benchmark::State& state)
{
    Cave& c = World();
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, c.table};
    LiquidSimulator sim{map, chunks};
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 3; ++cy) chunks.AddChunk(cx, cy);
    const auto sea = [&](WorldNS::Chunk& chunk) {
        for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x)
            for (int y = 590; y < 710; ++y) {
                WorldNS::Unit& u = chunk.At(x, y);
                UnitCells::Reset(u, y >= 700, 0);
                if (y >= 600 && y < 700) u.SetLiquidBits(WATER, 63);
            }
    };
    for (WorldNS::Chunk* ch = chunks.FirstChunk(); ch; ch = ch->next) sea(*ch);
    WorldNS::Chunk& listed = *chunks.GetChunk(1, 1);
    const int baseX = WorldNS::CHUNK_UNITS, baseY = WorldNS::CHUNK_UNITS;
    // The listed units: the sea's top rows, until the list is full; the next one overflows it.
    const auto fill = [&] {
        sim.Reset();
        int n = 0;
        for (int y = 600; n < LiquidSimulator::ACTIVE_LIMIT; ++y)
            for (int x = 0; x < WorldNS::CHUNK_UNITS && n < LiquidSimulator::ACTIVE_LIMIT; ++x, ++n)
                sim.TriggerLiquid(baseX + x, baseY + y);
    };
    std::vector<double> ours, peer;
    bool oursFirst = true;
    int overflowed = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            sea(listed);
            chunks.ResetChangeLists();
            if (runOurs) fill();
            SeedGameRandom(SEED);
            const double t = Seconds([&] {
                if (runOurs) sim.TriggerLiquid(baseX + 500, baseY + 650);
                else LiquidSimulator::ScanChunk(listed, c.table);
            });
            (runOurs ? ours : peer).push_back(t * 1e3);
            if (runOurs) overflowed += sim.ActiveCount() == 0;
        }
        oursFirst = !oursFirst;
    }
    if (overflowed != static_cast<int>(state.iterations())) state.SkipWithError("the list did not overflow");
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double oursMed = ours[ours.size() / 2], peerMed = peer[peer.size() / 2];
    state.counters["overflow_med_ms"] = oursMed;
    state.counters["one_chunk_med_ms"] = peerMed;
    state.counters["ratio_med"] = oursMed / peerMed;
    state.counters["chunks_loaded"] = chunks.ChunkCount();
}

// A chunk as a read finds it: ground of stone from row 340 (from row 472 under an ocean half
// whose sea fills rows 360..471 against the land's side), resting pools in caves below, and a few
// columns of water a save caught falling. Every chunk read from its file is settled so: ScanChunk against a plain
// loop over the chunk's cells (each cell's liquid and the solidity of its front, summed), in
// turns; "scan_med_ms" is what settling adds to each read.
struct ReadChunkPeerSum {
    uint64_t liquid = 0, solid = 0;
};

ReadChunkPeerSum PlainCellLoop(WorldNS::Chunk& chunk, const BlockDataTable& table)
{
    ReadChunkPeerSum sum;
    const WorldNS::Unit* cells = chunk.Units();
    for (size_t i = 0; i < static_cast<size_t>(WorldNS::UNITS_PER_CHUNK); ++i) {
        const WorldNS::Unit& u = cells[i];
        if (u.HasLiquid()) sum.liquid += u.LiquidAmount();
        if (u.HasFront() && table.Get(static_cast<int>(u.FrontID())).collision == BlockNS::SOLID) ++sum.solid;
    }
    return sum;
}

void FillReadChunk(WorldNS::Chunk& chunk)
{
    for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x) {
        const int ground = x < 512 ? 472 : 340;
        for (int y = 0; y < WorldNS::CHUNK_UNITS; ++y) {
            WorldNS::Unit& u = chunk.At(x, y);
            const bool cave = (y >= 600 && y < 640 && (x / 64) % 2 == 0) || (y >= 800 && y < 830 && x >= 100 && x < 900);
            UnitCells::Reset(u, y >= ground && !cave, 0);
            if (x < 512 && y >= 360 && y < ground) u.SetLiquidBits(WATER, 63);
            if (cave && y >= 630 && y < 640) u.SetLiquidBits(WATER, 63);
            if (cave && y >= 825) u.SetLiquidBits(WATER, 63);
            // Caught falling: ten units high, every 100 columns of the upper cave.
            if (x % 128 == 10 && y >= 605 && y < 615) u.SetLiquidBits(WATER, 63);
        }
    }
}

void BM_ScanReadChunkAgainstCellLoop(benchmark::State& state)
{
    Cave& c = World();
    WorldNS::ChunkManager chunks;
    WorldNS::Chunk& chunk = *chunks.AddChunk(2, 0);
    std::vector<double> scans, loops;
    uint64_t sink = 0;
    for (auto _ : state) {
        FillReadChunk(chunk);
        chunks.ResetChangeLists();
        SeedGameRandom(SEED);
        scans.push_back(Seconds([&] { LiquidSimulator::ScanChunk(chunk, c.table); }) * 1e3);
        loops.push_back(Seconds([&] {
            const ReadChunkPeerSum s = PlainCellLoop(chunk, c.table);
            sink += s.liquid + s.solid;
        }) * 1e3);
    }
    benchmark::DoNotOptimize(sink);
    std::sort(scans.begin(), scans.end());
    std::sort(loops.begin(), loops.end());
    const double scan = scans[scans.size() / 2], loop = loops[loops.size() / 2];
    state.counters["scan_med_ms"] = scan;
    state.counters["cell_loop_med_ms"] = loop;
    state.counters["ratio_med"] = scan / loop;
}

} // namespace

BENCHMARK(BM_LiquidSimulatorTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLiquidTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiquidRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanChunk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverflowAmongNineChunksAgainstTheListedOneInTurn)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanReadChunkAgainstCellLoop)->Iterations(9)->Unit(benchmark::kMillisecond);
