// A listener table under churn between two flushes, on a fresh table, against the same on a plain
// std::vector (appends, removal indexes recorded, then applied by one order-keeping compaction).
// Both hold std::function callbacks, as native listener sets do. Two patterns of n additions and
// n removals: "pairs" removes each entry right after adding it (a script that adds and removes
// listeners in a loop), "bulk" adds all, keeping the ids, then removes all. BM_ChurnRatio
// alternates table and vector at 10^6 entries and reports the best time of each and the ratio.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/kventitymanager.h"

namespace {

using Callback = std::function<void(int)>;

// A fresh process gives large freed blocks back to the system at once, and every new one then
// costs a page fault per 4 KiB on first touch, which on a virtual machine outweighs the work
// measured here. A long-running program keeps its heap; so do both sides of this comparison.
void KeepHeap()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)done;
}

enum Pattern { Pairs = 0, Bulk = 1 };

class TableChurn {
public:
    TableChurn(int n, Pattern pattern) : m_n(n), m_pattern(pattern), m_callback([this](int v) { m_sink += v; })
    {
        if (pattern == Bulk) m_ids.reserve(static_cast<size_t>(n));
    }
    void operator()()
    {
        Kelvane::EntityManager<Callback, 0> table;
        if (m_pattern == Pairs) {
            for (int i = 0; i < m_n; ++i) table.Remove(table.Add(m_callback));
        } else {
            m_ids.clear();
            for (int i = 0; i < m_n; ++i) m_ids.push_back(table.Add(m_callback));
            for (const Kelvane::EntityID& id : m_ids) table.Remove(id);
        }
        table.Flush();
        benchmark::DoNotOptimize(table.Begin());
    }

private:
    int m_n;
    Pattern m_pattern;
    int m_sink = 0;
    Callback m_callback;
    std::vector<Kelvane::EntityID> m_ids;
};

class VectorChurn {
public:
    VectorChurn(int n, Pattern pattern) : m_n(n), m_pattern(pattern), m_callback([this](int v) { m_sink += v; })
    {
        if (pattern == Bulk) m_ids.reserve(static_cast<size_t>(n));
    }
    void operator()()
    {
        std::vector<Callback> table;
        std::vector<uint32_t> removes;
        const auto add = [&] {
            table.push_back(m_callback);
            return static_cast<uint32_t>(table.size() - 1);
        };
        if (m_pattern == Pairs) {
            for (int i = 0; i < m_n; ++i) removes.push_back(add());
        } else {
            m_ids.clear();
            for (int i = 0; i < m_n; ++i) m_ids.push_back(add());
            for (uint32_t id : m_ids) removes.push_back(id);
        }
        // Flush: mark the removed entries and compact the rest, keeping their order.
        std::vector<char> removed(table.size(), 0);
        for (uint32_t id : removes) removed[id] = 1;
        size_t kept = 0;
        for (size_t i = 0; i < table.size(); ++i)
            if (!removed[i]) table[kept++] = std::move(table[i]);
        table.erase(table.begin() + static_cast<std::ptrdiff_t>(kept), table.end());
        benchmark::DoNotOptimize(table.data());
    }

private:
    int m_n;
    Pattern m_pattern;
    int m_sink = 0;
    Callback m_callback;
    std::vector<uint32_t> m_ids;
};

// Args: entries, pattern.
template <class Churn>
void BM_Churn(benchmark::State& state)
{
    KeepHeap();
    Churn churn(static_cast<int>(state.range(0)), static_cast<Pattern>(state.range(1)));
    churn(); // the heap reaches its working size
    for (auto _ : state) churn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(state.range(1) == Pairs ? "pairs" : "bulk");
}

template <class F>
double Seconds(F& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChurnRatio(benchmark::State& state)
{
    KeepHeap();
    const int n = 1000000;
    for (auto _ : state) {
        for (Pattern pattern : {Pairs, Bulk}) {
            TableChurn table(n, pattern);
            VectorChurn vector(n, pattern);
            table();
            vector();
            double bestTable = 1e9, bestVector = 1e9;
            for (int round = 0; round < 10; ++round) {
                bestTable = std::min(bestTable, Seconds(table));
                bestVector = std::min(bestVector, Seconds(vector));
            }
            const std::string name = pattern == Pairs ? "pairs_" : "bulk_";
            state.counters[name + "table_ms"] = bestTable * 1e3;
            state.counters[name + "vector_ms"] = bestVector * 1e3;
            state.counters[name + "ratio"] = bestTable / bestVector;
        }
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_Churn, TableChurn)
    ->ArgsProduct({{10000, 100000, 1000000}, {Pairs, Bulk}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Churn, VectorChurn)
    ->ArgsProduct({{10000, 100000, 1000000}, {Pairs, Bulk}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
