#pragma once
// A test fixture for the asset system: each test runs in a folder of its own as the working
// folder (so "assets", "assets_sources" and "config/debug.json" are the test's), with an empty
// index, no packs, no source mappings, no configuration and empty per-user "mods" and
// "atlas_res" folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/kvtestfiles.h"
#include "support/kvtestvalues.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfile.h"

namespace KvTest {

namespace fs = std::filesystem;

// Lines of captured output that contain the text.
inline int CountLines(const std::string& output, const std::string& text)
{
    int n = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

class AssetFixture : public FolderTest {
protected:
    AssetFixture()
        : FolderTest(fs::path("assetwork") / testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
    {
    }
    void SetUp() override
    {
        m_old = fs::current_path();
        FolderTest::SetUp();
        fs::current_path(m_dir);
        ResetAssetSystem();
        const std::string mods = Kelvane::AssetManager::GetModsPath().Str();
        const std::string atlas = Kelvane::AssetManager::GetAtlasResPath().Str();
        fs::remove_all(mods);
        fs::remove_all(atlas);
        fs::create_directories(mods);
    }
    void TearDown() override
    {
        ResetAssetSystem();
        fs::current_path(m_old);
    }

    static void ResetAssetSystem()
    {
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
        Kelvane::g_assetPacks.Clear();
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::g_debugConfig = Kelvane::DebugConfig();
    }

    // Writes "config/debug.json" and makes the configuration read it again.
    void Config(const std::string& json)
    {
        Write("config/debug.json", json);
        Kelvane::g_debugConfig = Kelvane::DebugConfig();
        Kelvane::g_debugConfig.Reload();
    }
    std::string Abs(const std::string& rel) const { return (m_dir / rel).string(); }
    fs::path ModsFolder() const { return fs::path(Kelvane::AssetManager::GetModsPath().Str()); }

    fs::path m_old;
};

} // namespace KvTest
