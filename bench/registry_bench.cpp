// The names of a large mod (200,000 prefixed content names) put into a completion trie against
// the same names in a std::unordered_map, and registered in a root name registry for scale.
// BM_Insert_* time filling a fresh container and freeing it; BM_Find_* looking every name up;
// BM_Memory_* report the heap bytes the filled container keeps (counted at malloc, usable sizes,
// so both are measured the same way).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/nametrie.h"
#include "content/nameidmapper.h"

#include "kvheapcount.h"

namespace {

constexpr int kNames = 200000;

class Lcg {
public:
    uint32_t Below(uint32_t n)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(m_state >> 33) % n;
    }

private:
    uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

const char* const Materials[] = {"oak", "birch", "spruce", "stone", "granite", "copper", "iron", "gold", "crystal",
                                 "obsidian", "sand", "clay", "moss", "amber", "silver", "coral", "bone", "ash"};
const char* const Shapes[] = {"planks", "slab", "stairs", "wall", "door", "ingot", "nugget", "sword", "pickaxe",
                              "helmet", "ore", "block", "lamp", "chest", "seed", "sapling", "bow", "arrow"};
const char* const Mods[] = {"wildlands", "deep_caves", "tinkers_forge", "sky_islands"};

// Distinct names of the forms a mod pack gives its content, "mod:material_shape_n", in no
// sorted order.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = [] {
        Lcg rng;
        std::vector<std::string> out;
        out.reserve(kNames);
        for (int i = 0; i < kNames; ++i) {
            std::string name = Mods[rng.Below(4)];
            name += ':';
            name += Materials[rng.Below(18)];
            name += '_';
            name += Shapes[rng.Below(18)];
            name += '_';
            name += std::to_string(i * 7919 % kNames);
            out.push_back(std::move(name));
        }
        return out;
    }();
    return names;
}

size_t NameBytes()
{
    size_t bytes = 0;
    for (const std::string& n : Names()) bytes += n.size();
    return bytes;
}

using PlainMap = std::unordered_map<std::string, int32_t>;

std::unique_ptr<NameTrie> FilledTrie()
{
    auto trie = std::make_unique<NameTrie>();
    for (const std::string& n : Names()) trie->Insert(n);
    return trie;
}

std::unique_ptr<PlainMap> FilledMap()
{
    auto map = std::make_unique<PlainMap>();
    int32_t id = 0;
    for (const std::string& n : Names()) map->emplace(n, ++id);
    return map;
}

void BM_Insert_Trie(benchmark::State& state)
{
    Names();
    for (auto _ : state) {
        auto trie = FilledTrie();
        benchmark::DoNotOptimize(trie.get());
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_Insert_UnorderedMap(benchmark::State& state)
{
    Names();
    for (auto _ : state) {
        auto map = FilledMap();
        benchmark::DoNotOptimize(map.get());
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

// Every name looked up once in the filled container.
void BM_Find_Trie(benchmark::State& state)
{
    const auto trie = FilledTrie();
    for (auto _ : state) {
        long found = 0;
        for (const std::string& n : Names()) found += trie->Count(n);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_Find_UnorderedMap(benchmark::State& state)
{
    const auto map = FilledMap();
    for (auto _ : state) {
        long found = 0;
        for (const std::string& n : Names()) found += static_cast<long>(map->count(n));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

// The same names through a root registry (the registry's own cost, for scale).
void BM_Insert_Registry(benchmark::State& state)
{
    Names();
    for (auto _ : state) {
        auto root = std::make_unique<NameIdMapper>();
        for (const std::string& n : Names()) root->Register(n, true);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

template <class Make>
void MeasureMemory(benchmark::State& state, Make&& make)
{
    Names();
    long long bytes = 0, blocks = 0;
    for (auto _ : state) {
        auto filled = KvBench::CountLiveHeap(make, bytes, blocks);
        benchmark::DoNotOptimize(filled.get());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["bytes_per_name_byte"] = static_cast<double>(bytes) / static_cast<double>(NameBytes());
}

void BM_Memory_Trie(benchmark::State& state) { MeasureMemory(state, FilledTrie); }
void BM_Memory_UnorderedMap(benchmark::State& state) { MeasureMemory(state, FilledMap); }

} // namespace

BENCHMARK(BM_Insert_Trie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_Trie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Registry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Trie)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_UnorderedMap)->Iterations(1)->Unit(benchmark::kMillisecond);
