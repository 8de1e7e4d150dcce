// Loading the content of 50 generated mods of 500 entries each (and the base mod) through the
// real mod loader, on the loading thread, from a generated asset store -- against parsing the same
// JSON texts with the engine's parser alone.
//
// Each mod has a package and one data file of 500 item entries. The benchmark's items row does
// what a kind's reader does: it parses the data file once while registering (folding the text
// into the mod's digest), gives every entry a name in the mod's item registry, and reads the
// entries' fields while initialising (an enum name, an optional id, and for one entry in 25 a
// user-data type). Like the game's rows it names the file it reads, so the loader reads it ahead
// on its workers. The loader adds finding the mods, reading the files from the store, digests,
// registries and progress.
//
// The time of an iteration is the processor time the process spent in it (the work runs on
// threads, and a loaded machine stretches wall-clock times); the counter "wall_ms" gives the
// wall-clock time of an iteration beside it. A row running the loader and parsing alone in turns
// gives their ratios in both times. The texts' digest and their reading from the store are
// measured alone too. The store's index keeps each object's digest, which the loader folds, so it
// hashes none of these texts: reading and parsing make the floor under its processor time. The
// process runs with the heap setting of the game's own. The loader's log lines and the manifest
// it prints go nowhere; the results are written to standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/contentdigest.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "platform/kvlargeblock.h"
#include "loader/gamedata.h"
#include "startup/gamemain.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "kvcallgrind.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"

namespace fs = std::filesystem;
using Kelvane::Json;

namespace {

constexpr int kMods = 50;
constexpr int kEntries = 500;

const char* const kTypes[] = {"BLOCKS", "TOOLS", "MATERIALS", "WIRES", "PROJECTILES", "CHESTS"};

std::string Package(const std::string& id)
{
    return "{\n  \"id\": \"" + id + "\",\n  \"displayName\": \"" + id +
           "\",\n  \"version\": \"1.0.0\",\n  \"gameVersion\": \"Vorrelite Edition\",\n  \"side\": \"CLIENT_SERVER\"\n}\n";
}

std::string ItemsFile(int mod)
{
    std::string out = "{\n";
    char buf[512];
    for (int i = 0; i < kEntries; ++i) {
        std::snprintf(buf, sizeof buf,
                      "  \"item_%d_%d\": {\"type\": \"%s\", \"maxStack\": %d, \"durability\": %d.5, \"ammo\": "
                      "\"item_%d_%d\", \"texture\": \"textures\\\\items\\\\item_%d.png\", \"tooltip\": \"A generated "
                      "item of mod %d, number %d.\", \"tags\": [\"generated\", \"tier_%d\"]%s}%s\n",
                      mod, i, kTypes[i % 6], 1 + i % 64, i * 3, mod, (i + 1) % kEntries, i, mod, i, i % 5,
                      // One item in 25 carries typed user data.
                      i % 25 == 0 ? ", \"modData\": [[\"int\", \"charge\"], [\"double[2]\", \"heat\"], [\"bool\", \"lit\"]]"
                                  : "",
                      i + 1 < kEntries ? "," : "");
        out += buf;
    }
    return out + "}\n";
}

struct Data {
    fs::path root;
    std::vector<std::string> texts; // every text the loader parses
    ContentKindTable kinds;
    // The parsed data file of each mod between its two phases, as a reader keeps its records.
    std::map<std::string, Json> parsed;

    Data()
    {
        root = fs::temp_directory_path() / ("kvbench-modloader-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "raw/mods");
        auto write = [&](const std::string& rel, const std::string& text) {
            fs::create_directories((root / "raw" / rel).parent_path());
            std::ofstream(root / "raw" / rel, std::ios::binary) << text;
            texts.push_back(text);
        };
        write("mods/Grovanthel/package.json", Package("Grovanthel"));
        for (int m = 0; m < kMods; ++m) {
            const std::string folder = "mods/mod" + std::to_string(m);
            write(folder + "/package.json", Package("mod" + std::to_string(m)));
            write(folder + "/data/items.json", ItemsFile(m));
        }
        fs::current_path(root);
        Kelvane::AssetManager::SourceList sources;
        sources.Add(std::make_pair(Kelvane::IString((root / "raw").string()), Kelvane::IString()));
        Kelvane::AssetManager::GenerateAssetIndex(sources, Kelvane::g_assetRoot);

        kinds = GameContentKinds();
        for (ContentKindRow& row : kinds) {
            if (std::string(row.kind) != "items") continue;
            row.registerFiles = {"data\\items.json"};
            row.initializeFiles = {};
            row.registerIds = [this](Mod& mod) {
                Json& items = parsed[mod.modId] = ReadModDataFile(mod, "data\\items.json");
                NameIdMapper& registry = mod.registries[ModKind::ITEM];
                registry.Reserve(static_cast<size_t>(items.Size()));
                int done = 0;
                for (const Json::Member& entry : items.Members()) {
                    registry.Register(entry.first);
                    SetLoadingCounts(++done, items.Size());
                }
            };
            row.initialize = [this](Mod& mod) {
                const Json& items = parsed[mod.modId];
                int done = 0;
                for (const Json::Member& entry : items.Members()) {
                    const Json& item = entry.second;
                    benchmark::DoNotOptimize(EnumNames::ItemType.Get(item.Get("type").ToString()));
                    int ammo = 0;
                    ReadIdFromJson(ammo, item.Get("ammo"), ModKind::ITEM, RootRegistry(ModKind::ITEM),
                                   IdReadMode::OPTIONAL);
                    benchmark::DoNotOptimize(ammo);
                    if (item.HasKey("modData"))
                        benchmark::DoNotOptimize(g_userDataTypes->DefineFromJson(item.Get("modData"), 0, mod.modId,
                                                                                 "ItemEntity", entry.first));
                    SetLoadingCounts(++done, items.Size());
                }
                parsed.erase(mod.modId);
            };
        }
    }
    ~Data()
    {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }
};

Data& Shared()
{
    static Data data;
    return data;
}

// The processor time of the work in seconds; its wall-clock time is added to wallMs.
template <class F>
double TimeOf(double& wallMs, F&& work)
{
    const std::clock_t start = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    work();
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Times one iteration's work: processor time as the iteration's time, wall-clock time summed
// into the "wall_ms" counter.
template <class F>
void Timed(benchmark::State& state, double& wallMs, F&& work)
{
    state.SetIterationTime(TimeOf(wallMs, work));
}

void Report(benchmark::State& state, double wallMs)
{
    state.counters["entries"] = kMods * kEntries;
    state.counters["wall_ms"] = benchmark::Counter(wallMs, benchmark::Counter::kAvgIterations);
}

// One load on the loading thread; whether every mod loaded. The game data stay loaded.
bool LoadTheMods(Data& data)
{
    LoadingProgress progress;
    GameData loading(progress, data.kinds, {});
    loading.Start();
    loading.Join();
    return loading.Succeeded() && g_modManifest.Size() == kMods + 1;
}

void BM_LoadModsOnTheLoadingThread(benchmark::State& state)
{
    Data& data = Shared();
    bool ok = true;
    double wallMs = 0;
    for (auto _ : state) {
        Timed(state, wallMs, [&] { ok = LoadTheMods(data) && ok; });
        ReleaseGameData();
    }
    if (!ok) state.SkipWithError("the mods did not load");
    Report(state, wallMs);
}
BENCHMARK(BM_LoadModsOnTheLoadingThread)->Unit(benchmark::kMillisecond)->UseManualTime();

// On a thread of its own too, so that both sides pay for starting one.
void ParseAlone(const std::vector<std::string>& texts)
{
    std::thread parsing([&texts] {
        for (const std::string& text : texts) {
            std::vector<std::string> diagnostics;
            Json value = Json::Load(text, &diagnostics);
            benchmark::DoNotOptimize(value);
        }
    });
    parsing.join();
}

void BM_ParseTheSameTextsAlone(benchmark::State& state)
{
    const std::vector<std::string>& texts = Shared().texts;
    double wallMs = 0;
    for (auto _ : state) Timed(state, wallMs, [&] { ParseAlone(texts); });
    Report(state, wallMs);
}
BENCHMARK(BM_ParseTheSameTextsAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

// The loader and parsing alone in turns within each iteration, so that both see the same load of
// a shared machine: the time is the loader's processor time as in the first row, and the counters
// are the loader's ratios to parsing alone in wall-clock time ("wall_ratio", the player's wait,
// which the read-ahead workers shorten) and in processor time ("cpu_ratio", which they lengthen).
// Under callgrind each side of each turn dumps its instructions (all threads), free of the load.
void BM_LoaderAgainstParsingInTurns(benchmark::State& state)
{
    Data& data = Shared();
    bool ok = true;
    double loaderCpu = 0, loaderWall = 0, parseCpu = 0, parseWall = 0;
    for (auto _ : state) {
        CALLGRIND_ZERO_STATS;
        const double seconds = TimeOf(loaderWall, [&] { ok = LoadTheMods(data) && ok; });
        if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("loader");
        loaderCpu += seconds;
        state.SetIterationTime(seconds);
        ReleaseGameData();
        CALLGRIND_ZERO_STATS;
        parseCpu += TimeOf(parseWall, [&] { ParseAlone(data.texts); });
        if (RUNNING_ON_VALGRIND) CALLGRIND_DUMP_STATS_AT("parsing");
    }
    if (!ok) state.SkipWithError("the mods did not load");
    state.counters["cpu_ratio"] = parseCpu > 0 ? loaderCpu / parseCpu : 0;
    state.counters["wall_ratio"] = parseWall > 0 ? loaderWall / parseWall : 0;
    state.counters["wall_ms"] = benchmark::Counter(loaderWall, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoaderAgainstParsingInTurns)->Unit(benchmark::kMillisecond)->UseManualTime();

// The content digest of the same texts, as the loader would pay it if it hashed every package and
// data file itself (it folds the digests the store's index keeps instead; only files read from
// the sources in development mode are hashed).
void BM_DigestTheSameTextsAlone(benchmark::State& state)
{
    const std::vector<std::string>& texts = Shared().texts;
    double wallMs = 0;
    for (auto _ : state)
        Timed(state, wallMs, [&] {
            for (const std::string& text : texts) benchmark::DoNotOptimize(ContentMd5(text));
        });
    Report(state, wallMs);
}
BENCHMARK(BM_DigestTheSameTextsAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

// Reading the same files from the asset store, as the loader does: the other part of the floor.
void BM_ReadTheSameFilesFromTheStore(benchmark::State& state)
{
    Shared();
    std::vector<Kelvane::IString> paths = {"mods/Grovanthel/package.json"};
    for (int m = 0; m < kMods; ++m) {
        paths.emplace_back("mods/mod" + std::to_string(m) + "/package.json");
        paths.emplace_back("mods/mod" + std::to_string(m) + "/data/items.json");
    }
    double wallMs = 0;
    for (auto _ : state)
        Timed(state, wallMs, [&] {
            for (const Kelvane::IString& path : paths) benchmark::DoNotOptimize(Kelvane::AssetManager::ReadAsString(path));
        });
    Report(state, wallMs);
}
BENCHMARK(BM_ReadTheSameFilesFromTheStore)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Results on standard error; standard output, where the log goes, is dropped.
    // The heap setting the game's process runs under, for both sides of every comparison.
    Kelvane::Platform::KeepHeapSlack(GameMain::HEAP_SLACK);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
