// Cells read and written through the chunk manager against the same accesses on a plain array of
// cells: 10 million accesses each, in column order (sequential) and at random units; one unit at
// a time through GetUnit, and as walkers take them: runs of a column (GetColumnRun) and a
// UnitCursor.
//
// The world is 2 x 2 chunks (2048 x 2048 units, 64 MiB of cells); the plain array holds as many
// cells, column by column. Random units come from the same xorshift generator on both sides.
// Reads sum the front ids; writes set them. The marked write goes through the chunk manager's edit
// (SetFrontTag), which also marks the unit changed for synchronisation; the plain array has no
// counterpart for that and is shown for its cost alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/chunkmanager.h"
#include "world/unitcursor.h"

using namespace WorldNS;

namespace {

// Must stay a power of two: the index code masks with kSide - 1 and shifts by 11, and 2048 is
// 2^11. It must also match the side of the area that World fills with chunks.
constexpr int kSide = 2048;
// More than the 2048 * 2048 = 4,194,304 units of the world, so a sequential pass wraps and goes
// over it about 2.4 times.
constexpr int64_t kAccesses = 10000000;

// Holds the same cells twice, once behind the chunk manager and once as a flat array where unit
// (x, y) sits at x * kSide + y. The constructor writes every cell on both sides, so the memory has
// been touched before a timed loop runs.
struct World {
    ChunkManager manager;
    std::vector<Unit> plain;
    World() : plain(static_cast<size_t>(kSide) * kSide)
    {
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy) {
                // The coordinates are set before the move, since AddChunk takes the chunk over and
                // leaves c empty.
                auto c = std::make_unique<Chunk>();
                c->cx = cx;
                c->cy = cy;
                manager.AddChunk(std::move(c));
            }
        // Runs only once all four chunks are in, because the result of GetUnit is used without a
        // null check.
        for (int x = 0; x < kSide; ++x)
            for (int y = 0; y < kSide; ++y) {
                // Gives neighbouring units different ids within 0..4095: unit (1, 0) gets 31, and
                // unit (200, 5) gets 6205 & 0xFFF = 2109.
                const uint32_t id = static_cast<uint32_t>((x * 31 + y) & 0xFFF);
                manager.GetUnit(x, y)->SetFrontIDBits(id);
                plain[static_cast<size_t>(x) * kSide + y].SetFrontIDBits(id);
            }
    }
};

// The world is built at the first call and shared by the benchmarks after that, so ids written by
// one are what a later one reads. Callers fetch it before their timed loop, which keeps the
// construction out of the measurement.
World& TheWorld()
{
    static World world;
    return world;
}

struct XorShift {
    // Must not be zero: shifts and xors of zero give zero, and the generator would return nothing
    // else.
    uint32_t s = 2463534242u;
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Unit i of the sequential walk: down each column, column after column.
inline int SeqX(int64_t i) { return static_cast<int>((i >> 11) & (kSide - 1)); }
// Unit 5000 is x = 5000 >> 11 = 2, y = 5000 & 2047 = 904. At i = 4,194,304 the mask in SeqX brings
// x back to 0.
inline int SeqY(int64_t i) { return static_cast<int>(i & (kSide - 1)); }

void BM_ManagerReadSequential(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) sum += m.GetUnit(SeqX(i), SeqY(i))->FrontID();
        // Makes the sum count as used; otherwise the compiler could drop the reads.
        benchmark::DoNotOptimize(sum);
    }
    // Turns the time into accesses per second, the figure to compare between a manager benchmark
    // and its plain peer.
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

// Does the same index arithmetic as the manager version, so the two differ in how the cell is
// reached.
void BM_PlainReadSequential(benchmark::State& state)
{
    const std::vector<Unit>& p = TheWorld().plain;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) sum += p[static_cast<size_t>(SeqX(i)) * kSide + SeqY(i)].FrontID();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ManagerWriteSequential(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    // Goes up with each iteration, so a pass writes another value than the pass before it.
    uint32_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int64_t i = 0; i < kAccesses; ++i) m.GetUnit(SeqX(i), SeqY(i))->SetFrontIDBits(v);
        // Tells the compiler that memory may be observed here, so the stores have to be carried
        // out.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_PlainWriteSequential(benchmark::State& state)
{
    std::vector<Unit>& p = TheWorld().plain;
    uint32_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int64_t i = 0; i < kAccesses; ++i) p[static_cast<size_t>(SeqX(i)) * kSide + SeqY(i)].SetFrontIDBits(v);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ManagerReadRandom(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    for (auto _ : state) {
        // Started afresh in each iteration, so every pass visits the same units in the same order
        // as the plain peer.
        XorShift r;
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            // x takes the low 11 bits of the draw and y the next 11, so they share no bits: k =
            // 14341 gives x = 5, y = 7. Both stay below kSide, inside the four chunks.
            sum += m.GetUnit(k & (kSide - 1), (k >> 11) & (kSide - 1))->FrontID();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_PlainReadRandom(benchmark::State& state)
{
    const std::vector<Unit>& p = TheWorld().plain;
    for (auto _ : state) {
        XorShift r;
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            // The same split of the draw as on the manager side: k = 14341 reads index 5 * 2048 +
            // 7 = 10247.
            sum += p[static_cast<size_t>(k & (kSide - 1)) * kSide + ((k >> 11) & (kSide - 1))].FrontID();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ManagerWriteRandom(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    for (auto _ : state) {
        XorShift r;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            // The draw serves as both position and value, which saves a second call to the
            // generator inside the timed loop.
            m.GetUnit(k & (kSide - 1), (k >> 11) & (kSide - 1))->SetFrontIDBits(k);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_PlainWriteRandom(benchmark::State& state)
{
    std::vector<Unit>& p = TheWorld().plain;
    for (auto _ : state) {
        XorShift r;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            p[static_cast<size_t>(k & (kSide - 1)) * kSide + ((k >> 11) & (kSide - 1))].SetFrontIDBits(k);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

// The same walks as walkers take them: down a column in runs of cells (GetColumnRun), and
// through a cursor that keeps the chunks it used.
void BM_ManagerColumnReadSequential(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses;) {
            int n = 0;
            // Stops the request at the end of the column or of the accesses, whichever comes
            // first. The last column asks for 1664 cells, as 10,000,000 = 4882 * 2048 + 1664.
            const int want = static_cast<int>(std::min<int64_t>(kSide - SeqY(i), kAccesses - i));
            const Unit* run = m.GetColumnRun(SeqX(i), SeqY(i), want, n);
            for (int k = 0; k < n; ++k) sum += run[k].FrontID();
            // Moves on by the cells actually delivered, not by those asked for, so a shorter run
            // is continued from its next cell. The loop relies on n being at least 1.
            i += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ManagerColumnWriteSequential(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    uint32_t v = 0;
    for (auto _ : state) {
        ++v;
        for (int64_t i = 0; i < kAccesses;) {
            int n = 0;
            const int want = static_cast<int>(std::min<int64_t>(kSide - SeqY(i), kAccesses - i));
            // The same stepping as in the read version, but through a writable run.
            Unit* run = m.GetColumnRun(SeqX(i), SeqY(i), want, n);
            for (int k = 0; k < n; ++k) run[k].SetFrontIDBits(v);
            i += n;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_CursorReadSequential(benchmark::State& state)
{
    // Made once outside the timed loop, so the chunks it keeps carry over from one iteration to
    // the next.
    UnitCursor c(TheWorld().manager);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) sum += c.Get(SeqX(i), SeqY(i))->FrontID();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

// Random units change chunk often, unlike the column walk, so this shows the cursor where keeping
// chunks helps least.
void BM_CursorReadRandom(benchmark::State& state)
{
    UnitCursor c(TheWorld().manager);
    for (auto _ : state) {
        XorShift r;
        uint64_t sum = 0;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            sum += c.Get(k & (kSide - 1), (k >> 11) & (kSide - 1))->FrontID();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_CursorWriteRandom(benchmark::State& state)
{
    UnitCursor c(TheWorld().manager);
    for (auto _ : state) {
        XorShift r;
        for (int64_t i = 0; i < kAccesses; ++i) {
            const uint32_t k = r.Next();
            c.Get(k & (kSide - 1), (k >> 11) & (kSide - 1))->SetFrontIDBits(k);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ManagerMarkedWriteSequential(benchmark::State& state)
{
    ChunkManager& m = TheWorld().manager;
    for (auto _ : state) {
        // The walk wraps, so 5,805,696 of the 10,000,000 edits fall on units already edited in the
        // same pass.
        for (int64_t i = 0; i < kAccesses; ++i) m.SetFrontTag(SeqX(i), SeqY(i), static_cast<uint32_t>(i));
        // Emptying the change lists is left out of the time, yet has to happen between iterations
        // so that each starts without the changes of the last.
        state.PauseTiming();
        m.ResetChangeLists();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

} // namespace

// Each manager benchmark is registered next to its plain peer, so their results appear together.
BENCHMARK(BM_ManagerReadSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerWriteSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerReadRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerWriteRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerColumnReadSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerColumnWriteSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorReadSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorReadRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorWriteRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerMarkedWriteSequential)->Unit(benchmark::kMillisecond);
