// The game run's steps before the client exists, against the asset store the build generates
// from the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "startup/gamemain.h"
#include "content/languagestore.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"

namespace fs = std::filesystem;
using Kelvane::Json;

TEST(GameMainPreparation, TheUserFoldersAreMadeAndTheCaptionsRead)
{
    // The working directory, g_assetRoot and g_captions are shared by the whole process, so the
    // destructor puts them back or empties them even when an ASSERT leaves the test early.
    struct InBuildFolder {
        fs::path old = fs::current_path();
        InBuildFolder() { fs::current_path(KV_BUILD_ROOT); }
        ~InBuildFolder()
        {
            fs::current_path(old);
            Kelvane::g_assetRoot = Kelvane::AssetFolder();
            g_captions.clear();
        }
    } inBuildFolder;
    // The index path is relative, so this works only once the guard above has moved into the build
    // folder.
    Kelvane::g_assetRoot = Kelvane::AssetFolder::FromJson(Json::Load(KvTest::ReadAll(fs::path("assets/indexes/base.json"))));
    Kelvane::g_assetRoot.Rebuild();
    const fs::path data(Kelvane::File::GetPersistentDataPath().Str());
    // Leftovers of an earlier run would let the folder checks pass by themselves; remove_all
    // accepts a folder that does not exist.
    fs::remove_all(data / "worlds");
    fs::remove_all(data / "accounts");
    g_captions.clear();

    KvTest::Logged([] { GameMain::PrepareUserData(); });
    EXPECT_TRUE(fs::is_directory(data / "worlds"));
    EXPECT_TRUE(fs::is_directory(data / "accounts"));
    std::vector<std::string> expected;
    const Json captions = Json::Load(KvTest::ReadAll(fs::path(KV_SOURCE_ROOT) / "assets_src/assets/Captions.json"));
    for (const Json& caption : captions.Elements()) expected.push_back(caption.ToString());
    // With no captions expected, an empty g_captions would pass the comparison below.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(g_captions, expected);

    // What a first start made stays as it is on the next.
    KvTest::WriteAll(data / "worlds" / "keep.txt", "kept");
    // Emptied again, so the last comparison passes only if the second call fills the list itself.
    g_captions.clear();
    KvTest::Logged([] { GameMain::PrepareUserData(); });
    EXPECT_EQ(KvTest::ReadAll(data / "worlds" / "keep.txt"), "kept");
    EXPECT_EQ(g_captions, expected);
}
