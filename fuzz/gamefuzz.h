#pragma once
// Set-up shared by the fuzz targets that touch the per-user data folder: a throw-away per-user data folder, removed at exit,
// and a quiet log. The loaders log what they refuse; a million runs would otherwise print and
// store a million lines, so standard output goes nowhere and the log file cannot be created.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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
    // Every product's "logs" is a plain file, so no log file opens below it.
    for (const char* product : {"Grovanthel", "Kelvane", ""}) {
        const std::filesystem::path base = Folder() / "data" / product;
        std::filesystem::create_directories(base);
        std::FILE* f = std::fopen((base / "logs").c_str(), "w");
        if (f) std::fclose(f);
    }
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return Folder();
}

} // namespace GameFuzz
