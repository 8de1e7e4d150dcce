// Saving a generated chunk to its file and reading it back through the chunk files, against
// deflating the chunk's 16 MiB of cells with zlib (the same level), writing them with plain stdio,
// reading them back and inflating them. Both sides flush the written file to disk (fsync); the
// chunk files add the saved-cell form with its name palettes, the sections, the checks of every
// read, a temporary file renamed over the target and a flush of the folder.
//
// The chunk is terrain as a generator lays it: sky down to a rolling surface of grass and dirt,
// stone below with veins of ore, walls behind everything underground, caves, some of them holding
// water, and a few block entities.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "content/modkind.h"
#include "kvinturn.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/chunkfiles.h"
#include "world/worlddata.h"

using namespace WorldNS;
namespace fs = std::filesystem;

namespace {

uint32_t Hash(int x, int y, uint32_t salt)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Smooth value noise in [0, 1) over cells of `scale` units.
double Smooth(int x, int y, int scale, uint32_t salt)
{
    const int gx = x / scale, gy = y / scale;
    const double fx = double(x % scale) / scale, fy = double(y % scale) / scale;
    const auto v = [&](int i, int j) { return (Hash(gx + i, gy + j, salt) & 0xFFFF) / 65536.0; };
    const double top = v(0, 0) + (v(1, 0) - v(0, 0)) * fx, bottom = v(0, 1) + (v(1, 1) - v(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

struct Ids {
    uint32_t grass, dirt, stone, ores[4], dirtWall, stoneWall, chest;
    uint32_t water;
};

Ids Register()
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    for (int i = 0; i < 40; ++i) blocks.Register("filler_" + std::to_string(i));
    Ids ids{};
    ids.grass = static_cast<uint32_t>(blocks.Register("grass"));
    ids.dirt = static_cast<uint32_t>(blocks.Register("dirt"));
    ids.stone = static_cast<uint32_t>(blocks.Register("stone"));
    const char* ores[] = {"coal_ore", "iron_ore", "gold_ore", "diamond_ore"};
    for (int i = 0; i < 4; ++i) ids.ores[i] = static_cast<uint32_t>(blocks.Register(ores[i]));
    ids.dirtWall = static_cast<uint32_t>(blocks.Register("dirt_wall"));
    ids.stoneWall = static_cast<uint32_t>(blocks.Register("stone_wall"));
    RootRegistry(ModKind::LIQUID).Register("lava");
    ids.water = static_cast<uint32_t>(RootRegistry(ModKind::LIQUID).Register("water"));
    ids.chest = static_cast<uint32_t>(RootRegistry(ModKind::BLOCK_ENTITY).Register("chest"));
    return ids;
}

// Chunk (0, 0): the surface near world row 360, as the base mod's spawn sits.
std::unique_ptr<ChunkBuffer> GeneratedChunk(const Ids& ids)
{
    auto chunk = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, 0, 0);
    for (int x = 0; x < CHUNK_UNITS; ++x) {
        const int surface = 360 + static_cast<int>(std::lround(40 * std::sin(x / 97.0) + 25 * Smooth(x, 0, 37, 1)));
        for (int y = surface; y < CHUNK_UNITS; ++y) {
            Unit& u = chunk->At(x, y);
            const int depth = y - surface;
            u.WriteWall(depth < 12 ? ids.dirtWall : ids.stoneWall);
            u.SetFlag3(Unit::PLACED_WALL, false);
            const bool cave = depth > 30 && Smooth(x, y, 23, 2) * 0.6 + Smooth(x, y, 61, 3) * 0.4 > 0.68;
            if (cave) {
                if (y > 800 && Smooth(x, y, 41, 4) > 0.55) u.SetLiquidBits(ids.water, 63);
                continue;
            }
            uint32_t front = depth == 0 ? ids.grass : depth < 12 ? ids.dirt : ids.stone;
            if (front == ids.stone) {
                const double vein = Smooth(x, y, 7, 5);
                if (vein > 0.86) front = ids.ores[Hash(x / 16, y / 16, 6) % 4];
            }
            u.WriteTileFront(front, 0);
        }
    }
    for (int i = 0; i < 24; ++i) {
        BlockSaverEntity e;
        e.id = static_cast<int32_t>(ids.chest);
        e.xInChunk = static_cast<int16_t>(40 * i + 3);
        e.yInChunk = static_cast<int16_t>(500 + 13 * i);
        e.tagData = Kelvane::Json::Load(R"({"items": [{"id": "dirt", "count": 64}, {"id": "stone", "count": 12}]})");
        auto& list = chunk->GetSection(SectionIndex(e.xInChunk, e.yInChunk)).savedEntities;
        list.push_back(e);
        Unit& u = chunk->At(e.xInChunk, e.yInChunk);
        if (!u.HasFront()) u.WriteTileFront(ids.stone, 0);
        u.frontTag = static_cast<uint32_t>(list.size());
        u.SetFlag3(Unit::ENTITY_MARK, true);
    }
    return chunk;
}

class ChunkFileSide {
public:
    ChunkFileSide()
        : m_ids(Register()), m_chunk(GeneratedChunk(m_ids)), m_back(std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, 0, 0))
    {
        const std::string world = Data::WorldFolder("BenchChunks").Str();
        fs::create_directories(world + "/chunks");
        m_files = std::make_unique<ChunkFiles>("BenchChunks", ChunkFileRegistries::Game());
    }
    void Run()
    {
        m_files->Save(*m_chunk);
        if (!m_files->Load(*m_back)) throw std::runtime_error("the chunk file did not read");
        benchmark::DoNotOptimize(m_back->Units());
    }
    ChunkBuffer& Chunk() { return *m_chunk; }
    const ChunkBuffer& Back() const { return *m_back; }
    uintmax_t FileBytes() const { return fs::file_size(m_files->ChunkPath(0, 0).Str()); }

private:
    Ids m_ids;
    std::unique_ptr<ChunkBuffer> m_chunk, m_back;
    std::unique_ptr<ChunkFiles> m_files;
};

// The peer: the cells as they lie in memory, deflated at zlib's default level, written with
// fopen, fwrite, fflush, fsync and fclose, read back whole and inflated.
class ZlibStdioPeer {
public:
    explicit ZlibStdioPeer(ChunkBuffer& chunk) : m_cells(chunk.Units())
    {
        m_path = Data::WorldFolder("BenchChunks").Str() + "/peer.bin";
    }
    size_t Run()
    {
        const uLong raw = sizeof(Unit) * UNITS_PER_CHUNK;
        std::vector<Bytef> packed(compressBound(raw));
        uLongf packedSize = packed.size();
        if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(m_cells), raw, Z_DEFAULT_COMPRESSION) != Z_OK)
            throw std::runtime_error("compress failed");
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        std::fwrite(packed.data(), 1, packedSize, f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);

        f = std::fopen(m_path.c_str(), "rb");
        std::vector<Bytef> read(packedSize);
        const size_t got = std::fread(read.data(), 1, read.size(), f);
        std::fclose(f);
        std::unique_ptr<Bytef[]> cells(new Bytef[raw]);
        uLongf cellsSize = raw;
        if (uncompress(cells.get(), &cellsSize, read.data(), got) != Z_OK) throw std::runtime_error("uncompress failed");
        benchmark::DoNotOptimize(cells.get());
        return cellsSize;
    }

private:
    const Unit* m_cells;
    std::string m_path;
};

void BM_ChunkFileSaveAndRead(benchmark::State& state)
{
    ChunkFileSide side;
    side.Run();
    for (auto _ : state) side.Run();
    state.counters["file_KiB"] = static_cast<double>(side.FileBytes()) / 1024.0;
}

void BM_ZlibStdioCells(benchmark::State& state)
{
    ChunkFileSide side;
    ZlibStdioPeer peer(side.Chunk());
    for (auto _ : state) benchmark::DoNotOptimize(peer.Run());
}

// Both sides in turn, one save and read each per iteration (their order alternating), so that a
// burst of other work on a shared machine falls on both. The counters give each side's median in
// milliseconds and the chunk files' ratios to the peer.
void BM_ChunkFileAgainstZlibStdioInTurn(benchmark::State& state)
{
    ChunkFileSide side;
    ZlibStdioPeer peer(side.Chunk());
    side.Run();
    if (!side.Back().PlainUnits() || !side.Chunk().PlainUnits() ||
        std::memcmp(side.Back().PlainUnits(), side.Chunk().PlainUnits(), sizeof(Unit) * UNITS_PER_CHUNK) != 0)
        state.SkipWithError("the chunk read back differs");
    KvBench::InTurn<std::milli>(state, {"files_med_ms", "zlib_med_ms"}, [&] { side.Run(); },
                                [&] { benchmark::DoNotOptimize(peer.Run()); });
}

} // namespace

BENCHMARK(BM_ChunkFileSaveAndRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ZlibStdioCells)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ChunkFileAgainstZlibStdioInTurn)->Unit(benchmark::kMillisecond)->MinTime(6.0);
