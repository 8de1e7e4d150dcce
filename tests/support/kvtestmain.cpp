// Test entry: every test process gets its own temporary per-user data folder, so tests never
// touch the real one and parallel test processes never share files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/kvtestutil.h"

namespace {
std::filesystem::path g_tempRoot;
}

namespace KvTest {
const std::filesystem::path& TempRoot() { return g_tempRoot; }
}

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) g_tempRoot = made;
    setenv("XDG_DATA_HOME", (g_tempRoot / "data").c_str(), 1);
    setenv("HOME", (g_tempRoot / "home").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::filesystem::create_directories(g_tempRoot / "data");
    std::filesystem::create_directories(g_tempRoot / "home");

    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(g_tempRoot, ec);
    return rc;
}
