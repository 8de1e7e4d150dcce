// Saving a world folder and loading it again through the world data layer, against writing and
// reading the same file bytes with plain stdio. Both sides flush every written file to disk
// (fsync); the world layer adds its temporary files and renames, one flush of the folder after them
// (five flushes a save against four), its folder checks, the JSON text, the scrambling and the
// backup check of each encoded file it reads.
//
// The world has 40 portals, 50 bans, 50 logins (already hashed) and 4 KiB of mod data. "Same" saves
// the same record every time (the backups already hold what is read, as after any reload of an
// unchanged world); "Changing" moves the world clock on each time, so every reload also rewrites
// the backups of base.dat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "kvinturn.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/versiondata.h"
#include "world/worlddata.h"

using namespace WorldNS;
namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"base.dat", "version.dat", "blacklist.json", "logins.json"};

Data MakeWorld(const std::string& name)
{
    Data d;
    d.worldName = name;
    d.worldSeed = 42;
    for (int i = 0; i < 40; ++i) d.portals.push_back({"portal " + std::to_string(i), "player", 0x7F00FF00, i * 100, -i});
    for (int i = 0; i < 50; ++i) d.blacklist.push_back("192.168.1." + std::to_string(i));
    for (int i = 0; i < 50; ++i)
        d.logins.push_back({"player" + std::to_string(i),
                            "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$" + std::string(43, 'a' + i % 26)});
    d.exData = Kelvane::Json::Load("{\"mod\": \"" + std::string(4096, 'x') + "\"}");
    return d;
}

void SaveAndLoad(const Data& world)
{
    if (!world.Save()) throw std::runtime_error("save failed");
    Data back;
    if (!Data::Load(world.worldName, back)) throw std::runtime_error("load failed");
    VersionData version;
    VersionData::Load(world.worldName, version);
    benchmark::DoNotOptimize(back.worldSeed);
}

void BM_WorldFolderSame(benchmark::State& state)
{
    const Data world = MakeWorld("BenchSame");
    SaveAndLoad(world);
    for (auto _ : state) SaveAndLoad(world);
}

void BM_WorldFolderChanging(benchmark::State& state)
{
    Data world = MakeWorld("BenchChanging");
    SaveAndLoad(world);
    for (auto _ : state) {
        ++world.gameTime;
        SaveAndLoad(world);
    }
}

// The same bytes as the world layer writes, through stdio: fopen, fwrite, fflush, fsync, fclose,
// then every file read back whole.
class StdioPeer {
public:
    explicit StdioPeer(const Data& world)
    {
        world.Save();
        const fs::path source(Data::WorldFolder(world.worldName).Str());
        m_folder = source.parent_path() / (world.worldName + "Peer");
        fs::create_directories(m_folder);
        for (const char* f : kFiles) {
            std::ifstream in(source / f, std::ios::binary);
            m_contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }

    size_t Run()
    {
        for (size_t i = 0; i < m_contents.size(); ++i) {
            std::FILE* f = std::fopen((m_folder / kFiles[i]).c_str(), "wb");
            std::fwrite(m_contents[i].data(), 1, m_contents[i].size(), f);
            std::fflush(f);
            fsync(fileno(f));
            std::fclose(f);
        }
        size_t total = 0;
        for (const char* name : kFiles) {
            std::FILE* f = std::fopen((m_folder / name).c_str(), "rb");
            total += std::fread(m_buffer.data(), 1, m_buffer.size(), f);
            std::fclose(f);
        }
        return total;
    }

private:
    fs::path m_folder;
    std::vector<std::string> m_contents;
    std::vector<char> m_buffer = std::vector<char>(1 << 20);
};

void BM_StdioSameBytes(benchmark::State& state)
{
    StdioPeer peer(MakeWorld("BenchPeerSource"));
    for (auto _ : state) benchmark::DoNotOptimize(peer.Run());
}

// Both sides in turn, one save and reload each per iteration (their order alternating), so that
// on a shared disk both meet the same load: a burst of other writes that lasts seconds would
// otherwise fall on one side's run alone. The iteration time is the pair's; the counters give each
// side's median and total time in microseconds and the world side's ratios to the peer.
void BM_WorldFolderAgainstStdioInTurn(benchmark::State& state)
{
    const Data world = MakeWorld("BenchInTurn");
    SaveAndLoad(world);
    StdioPeer peer(world);
    KvBench::InTurn(state, {"world_med_us", "stdio_med_us"}, [&] { SaveAndLoad(world); },
                    [&] { benchmark::DoNotOptimize(peer.Run()); });
}

} // namespace

BENCHMARK(BM_WorldFolderSame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_StdioSameBytes)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_WorldFolderChanging)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_WorldFolderAgainstStdioInTurn)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
