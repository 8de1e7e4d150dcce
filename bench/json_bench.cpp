// Parse and dump of a ~5 MB block list, for Kelvane's Json, nlohmann::json and RapidJSON in
// one binary. The document is generated deterministically. BM_Parse_* time parsing and
// freeing the value; BM_ParseOnly_* leave the freeing out. BM_Memory_* report the heap bytes
// a parsed document keeps (counted at malloc, usable sizes, so every library is measured the
// same way whatever allocator it layers on top).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "utils/kvjson.h"

#include "kvheapcount.h"

namespace {

// The heap bytes and blocks that make(), which returns the parsed document, leaves allocated;
// the document is freed afterwards, outside the count.
template <class Make>
void MeasureDocument(benchmark::State& state, Make&& make)
{
    long long bytes = 0, blocks = 0;
    for (auto _ : state) {
        auto document = KvBench::CountLiveHeap(make, bytes, blocks);
        benchmark::DoNotOptimize(document);
    }
    state.counters["doc_bytes"] = static_cast<double>(bytes);
    state.counters["doc_blocks"] = static_cast<double>(blocks);
}

class Lcg {
public:
    uint32_t Next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(m_state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_state = 0x2545F4914F6CDD1Dull;
};

const char* const Materials[] = {"stone", "dirt", "sand", "granite", "oak_log", "glass", "iron_ore", "ice",
                                 "clay", "obsidian", "moss", "copper_wire", "lamp", "brick", "snow"};
const char* const Sounds[] = {"dig_stone", "dig_wood", "dig_sand", "step_grass", "break_glass"};
const char* const Names[] = {"Stein", "Pierre", "\xE7\x9F\xB3", "\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8C",
                             "P\xC3\xA9" "dra", "\xE3\x83\x96\xE3\x83\xAD\xE3\x83\x83\xE3\x82\xAF"};

std::string BlockList(size_t targetBytes)
{
    Lcg rng;
    std::string out = "{\n  \"format\": 3,\n  \"mod\": \"base\",\n  \"blocks\": [\n";
    char buf[256];
    for (int id = 1; out.size() < targetBytes; ++id) {
        const char* material = Materials[rng.Below(15)];
        if (id > 1) out += ",\n";
        std::snprintf(buf, sizeof buf,
                      "    {\"name\": \"%s_%d\", \"id\": %d, \"hardness\": %d.%02u, \"resistance\": %u.5,"
                      " \"solid\": %s, \"transparent\": %s, \"light\": %u,\n",
                      material, id, id, static_cast<int>(rng.Below(50)), rng.Below(100), rng.Below(1200),
                      rng.Below(4) ? "true" : "false", rng.Below(5) ? "false" : "true", rng.Below(16));
        out += buf;
        std::snprintf(buf, sizeof buf,
                      "     \"displayName\": {\"en\": \"%s \\\"%d\\\"\", \"local\": \"%s %d\"},"
                      " \"description\": \"Mined with a pick.\\nDrops itself\\tusually. Path: "
                      "blocks\\\\%s.png \\u00e9\",\n",
                      material, id, Names[rng.Below(6)], id, material);
        out += buf;
        std::snprintf(buf, sizeof buf,
                      "     \"texture\": {\"atlas\": \"blocks\", \"frames\": [%u, %u, %u, %u],"
                      " \"rect\": [%u, %u, 16, 16], \"animated\": %s, \"frameTime\": %u.25},\n",
                      rng.Below(64), rng.Below(64), rng.Below(64), rng.Below(64), rng.Below(32) * 16,
                      rng.Below(32) * 16, rng.Below(3) ? "false" : "true", rng.Below(9));
        out += buf;
        out += "     \"drops\": [";
        const unsigned drops = 1 + rng.Below(3);
        for (unsigned d = 0; d < drops; ++d) {
            std::snprintf(buf, sizeof buf, "%s{\"item\": \"%s\", \"count\": [%u, %u], \"chance\": 0.%03u}",
                          d ? ", " : "", Materials[rng.Below(15)], 1 + rng.Below(2), 2 + rng.Below(4),
                          rng.Below(1000));
            out += buf;
        }
        std::snprintf(buf, sizeof buf,
                      "],\n     \"sounds\": {\"dig\": \"%s\", \"step\": \"%s\", \"volume\": %u.%u},"
                      " \"tags\": [\"%s\", \"mineable\", \"tier_%u\"], \"liquid\": null,"
                      " \"offset\": [-%u.5, %u.125]}",
                      Sounds[rng.Below(5)], Sounds[rng.Below(5)], rng.Below(2), rng.Below(10),
                      Materials[rng.Below(15)], rng.Below(5), rng.Below(8), rng.Below(8));
        out += buf;
    }
    out += "\n  ]\n}\n";
    return out;
}

// The allocator of a fresh process gives freed memory at the top of its heap back to the
// system as soon as a few megabytes are free (glibc: twice the largest mapped block given back
// so far). A library whose document is larger than that then pages its memory in again in
// every iteration, which on a virtual machine costs more than the parse itself, and whether
// that happens depends on the order the benchmarks run in. A long-running program has long
// raised that limit; one large block, given back before anything is timed, does the same
// here for all three libraries alike.
void SettleAllocator()
{
    std::unique_ptr<char[]> block(new char[31u << 20]);
    benchmark::DoNotOptimize(block.get());
}

const std::string& Document()
{
    static const std::string text = [] {
        SettleAllocator();
        return BlockList(5u << 20);
    }();
    return text;
}

void BM_Parse_Kelvane(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        Kelvane::Json v = Kelvane::Json::Load(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        nlohmann::json v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Parse_RapidJSON(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.c_str());
        benchmark::DoNotOptimize(d);
        if (d.HasParseError()) state.SkipWithError("RapidJSON could not parse the document");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parse only: freeing the value is left out of the timing.
void BM_ParseOnly_Kelvane(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        std::optional<Kelvane::Json> v(Kelvane::Json::Load(text));
        benchmark::DoNotOptimize(*v);
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ParseOnly_Nlohmann(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        std::optional<nlohmann::json> v(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(*v);
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ParseOnly_RapidJSON(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        std::optional<rapidjson::Document> d(std::in_place);
        d->Parse(text.c_str());
        benchmark::DoNotOptimize(*d);
        if (d->HasParseError()) state.SkipWithError("RapidJSON could not parse the document");
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Dump_Kelvane(benchmark::State& state)
{
    const Kelvane::Json v = Kelvane::Json::Load(Document());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = v.Dump();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Dump_Nlohmann(benchmark::State& state)
{
    const nlohmann::json v = nlohmann::json::parse(Document());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = v.dump(2);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Dump_RapidJSON(benchmark::State& state)
{
    rapidjson::Document d;
    d.Parse(Document().c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Memory_Kelvane(benchmark::State& state)
{
    const std::string& text = Document();
    MeasureDocument(state, [&] { return std::make_unique<Kelvane::Json>(Kelvane::Json::Load(text)); });
}

void BM_Memory_Nlohmann(benchmark::State& state)
{
    const std::string& text = Document();
    MeasureDocument(state, [&] { return std::make_unique<nlohmann::json>(nlohmann::json::parse(text)); });
}

void BM_Memory_RapidJSON(benchmark::State& state)
{
    const std::string& text = Document();
    MeasureDocument(state, [&] {
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(text.c_str());
        return d;
    });
}

} // namespace

BENCHMARK(BM_Parse_Kelvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_Kelvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_Kelvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Kelvane)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Nlohmann)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_RapidJSON)->Iterations(3)->Unit(benchmark::kMillisecond);
