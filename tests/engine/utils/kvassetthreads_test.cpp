// Several threads reading the asset index at once (the loading thread and the main thread do);
// also built with ThreadSanitizer to check that lookups share no written state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetmanager.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

class AssetThreads : public AssetFixture {
protected:
    void SetUp() override
    {
        AssetFixture::SetUp();
        for (int folder = 0; folder < 8; ++folder)
            for (int file = 0; file < 40; ++file)
                Write(Path(folder, file), Content(folder, file));
        Write("modsrc/Packed/package.json", "{\"id\": \"packed\", \"version\": \"1\"}");
        for (int file = 0; file < 40; ++file) Write("modsrc/Packed/f" + std::to_string(file), "packed " + std::to_string(file));
        Config("{\"autoGenerateAssets\": true, \"assetsSources\": [{\"sourcePath\": \"raw\", \"mappingPath\": \"\"}],"
               " \"autoGeneratePacks\": true, \"assetPacksSources\": [{\"sourcePath\": \"modsrc\", \"mappingPath\": \"mods\"}]}");
        Logged([] { AssetManager::Init(); });
    }
    static std::string Path(int folder, int file)
    {
        return "raw/folder" + std::to_string(folder) + "/sub/file" + std::to_string(file) + ".txt";
    }
    static std::string Content(int folder, int file)
    {
        return "content " + std::to_string(folder) + "/" + std::to_string(file);
    }
    static std::string AssetPathOf(int folder, int file) { return Path(folder, file).substr(4); }

    // Four threads read every asset many times; returns the number of wrong answers.
    int ReadFromFourThreads()
    {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &wrong] {
                for (int round = 0; round < 3; ++round) {
                    for (int folder = 0; folder < 8; ++folder) {
                        for (int file = (t + round) % 4; file < 40; file += 2) {
                            const std::string path = AssetPathOf(folder, file);
                            if (!AssetManager::IsPathExist(path)) ++wrong;
                            if (AssetManager::ReadAsString(path).Str() != Content(folder, file)) ++wrong;
                            if (AssetManager::IsPathExist(path + "x")) ++wrong;
                            // The quiet read, as the loader's read-ahead workers use it: a plain
                            // file reads as ReadAsString reads it, a missing one as nothing.
                            std::string text = "old";
                            if (!AssetManager::TryReadAsString(path, text) || text != Content(folder, file)) ++wrong;
                            if (!AssetManager::TryReadAsString(path + "x", text) || !text.empty()) ++wrong;
                        }
                        if (AssetManager::GetAllFiles("folder" + std::to_string(folder), "txt", false, false, true)
                                .Count() != 40)
                            ++wrong;
                    }
                    if (AssetManager::ReadAsString("mods/Packed/f" + std::to_string(t)).Str() !=
                        "packed " + std::to_string(t))
                        ++wrong;
                    // A file inside a pack is left to ReadAsString; in development mode it is
                    // read from its source folder, plainly.
                    std::string text;
                    const bool quiet = AssetManager::TryReadAsString("mods/Packed/f" + std::to_string(t), text);
                    if (AssetManager::IsDevMode() ? !quiet || text != "packed " + std::to_string(t) : quiet) ++wrong;
                    if (AssetManager::GetAllSubFolders("mods", false).Count() != 1) ++wrong;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        return wrong.load();
    }
};

} // namespace

TEST_F(AssetThreads, FourThreadsReadTheIndexAtOnce)
{
    ASSERT_EQ(AssetManager::ReadAsString(AssetPathOf(3, 7)).Str(), Content(3, 7));
    EXPECT_EQ(ReadFromFourThreads(), 0);
}

TEST_F(AssetThreads, FourThreadsReadInDevelopmentMode)
{
    Write("assets_sources/folder1/sub/file1.txt", Content(1, 1));
    ResetAssetSystem();
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"raw\", \"mappingPath\": \"\"}],"
           " \"assetPacksSources\": [{\"sourcePath\": \"modsrc\", \"mappingPath\": \"mods\"}]}");
    Logged([] { AssetManager::Init(); });
    ASSERT_TRUE(AssetManager::IsDevMode());
    ASSERT_EQ(AssetManager::FindSourceFile("folder1/sub/file1.txt").Str(), "assets_sources/folder1/sub/file1.txt");
    EXPECT_EQ(ReadFromFourThreads(), 0);
}
