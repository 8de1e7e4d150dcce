#pragma once
// Set-up shared by the fuzz targets that touch the per-user data folder: a throw-away per-user data folder, removed at exit,
// and a quiet log. The loaders log what they refuse; a million runs would otherwise print and
// store a million lines, so standard output goes nowhere and no log file is opened.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "blocks/blockdatatable.h"
#include "utils/kvlogconsole.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

// A target's own checks (walks over a whole grid or area that assert what the code under test
// left) compiled without coverage and address checks: they guide nothing, and instrumented they
// took a large part of every run. Only clang instruments; the replay build compiles with gcc.
#if defined(__clang__)
#define KV_FUZZ_UNINSTRUMENTED __attribute__((no_sanitize("coverage", "address")))
#else
#define KV_FUZZ_UNINSTRUMENTED
#endif

namespace GameFuzz {

inline std::filesystem::path& Folder()
{
    static std::filesystem::path folder;
    return folder;
}

inline void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

// Makes the folder, points XDG_DATA_HOME at it and silences the log; returns the folder.
inline std::filesystem::path QuietScratchFolder(const char* name)
{
    // In memory when the system has a memory file system: the targets write files every run.
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    Folder() = base / (std::string("kvfuzz-") + name + "-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(Folder() / "data");
    std::atexit(RemoveFolder);
    setenv("XDG_DATA_HOME", (Folder() / "data").c_str(), 1);
    // Not even looked for: a log file that cannot be made is looked for again at every line.
    Kelvane::LogToConsoleOnly();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return Folder();
}

// The world the targets that stand players, NPCs or projectiles somewhere use: chunk (0, 0), empty,
// over a table of blockCount blocks (all air until a target gives them more), with its map. Built
// once and kept across runs: a chunk's cells are large.
struct OneChunkWorld {
    explicit OneChunkWorld(size_t blockCount = 2) : map(chunks, blocks)
    {
        blocks.blocks.resize(blockCount);
        chunks.AddChunk(0, 0);
    }
    OneChunkWorld(const OneChunkWorld&) = delete;
    OneChunkWorld& operator=(const OneChunkWorld&) = delete;

    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map;
};

// The process's one such world, for targets that only need a place to put sessions.
inline OneChunkWorld& TheWorld()
{
    static OneChunkWorld world;
    return world;
}

} // namespace GameFuzz
