#pragma once
// Gives a benchmark process a private per-user data folder for its run, so what the engine logs
// never lands in the user's real one. Include once per benchmark program.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace KvBench {

class PrivateDataFolder {
public:
    PrivateDataFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("kvbench-" + std::to_string(random()));
        std::error_code ec;
        std::filesystem::create_directories(m_path, ec);
        setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    }
    ~PrivateDataFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

private:
    std::filesystem::path m_path;
};

// Made before main runs, removed after it returns.
inline PrivateDataFolder g_privateDataFolder;

} // namespace KvBench
