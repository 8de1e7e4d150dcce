/*
 * Writes configurations and small source trees, starts the asset system and checks what it
 * generates, which real file an asset path leads to and what stays hidden. Config has to come
 * before Start, since Init acts on the configuration. The first tests cover the generated store
 * under assets and the packs in ModsFolder(); the later ones cover development mode, where paths
 * are served straight from mapped source folders. The asset system's state is global, so a test
 * that starts it repeatedly calls ResetAssetSystem between the rounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

class AssetSources : public AssetFixture {
protected:
    // Runs Init and returns what it logged; callers that need only the start ignore the result.
    std::string Start()
    {
        return Logged([] { AssetManager::Init(); });
    }
    // Looks only at the top level of the folder. The iterator throws if the folder does not exist,
    // so it must be there by the time this is called.
    size_t PackCount() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(ModsFolder()))
            if (e.path().extension() == ".kvmod") ++n;
        return n;
    }
};

} // namespace

TEST_F(AssetSources, StoreGenerationRunsOnlyForTheBooleanTrue)
{
    Write("raw/a.txt", "a");
    // The flag is pasted into the JSON as it stands, so "\"true\"" arrives as a string and 1 as a
    // number; neither counts as true.
    const struct {
        const char* flag;
        bool generates;
    } cases[] = {{"true", true}, {"false", false}, {"\"true\"", false}, {"1", false}, {"null", false}};
    for (const auto& c : cases) {
        ResetAssetSystem();
        // The first round generates a store. Left in place, it would make the later rounds find
        // base.json although they generated nothing.
        fs::remove_all(m_dir / "assets");
        Config(std::string("{\"autoGenerateAssets\": ") + c.flag +
               ", \"assetsSources\": [{\"sourcePath\": \"raw\", \"mappingPath\": \"m\"}]}");
        Start();
        EXPECT_EQ(fs::exists(m_dir / "assets/indexes/base.json"), c.generates) << c.flag;
        // Without development mode the raw folder is not served, so the text can only come from
        // the generated store.
        EXPECT_EQ(AssetManager::ReadAsString("m/a.txt").Str(), c.generates ? "a" : "") << c.flag;
    }
}

TEST_F(AssetSources, StoreGenerationRunsWithAnEmptySourceList)
{
    // Objects are stored under the MD5 of their content, so the file name and the hash in the
    // index must agree.
    const std::string h = Md5("old");
    Write("assets/objects/" + h, "old");
    Write("assets/indexes/base.json",
          "{\"name\": \"\", \"files\": [{\"name\": \"old.txt\", \"hash\": \"" + h + "\", \"size\": 3}]}");
    // A missing key, a value that is no array and an empty array all count as an empty list.
    // Generation still runs and clears what no source provides.
    for (const char* sources : {"", ", \"assetsSources\": 5", ", \"assetsSources\": []"}) {
        ResetAssetSystem();
        // The round before removed this object, so it is put back for the next one to remove.
        Write("assets/objects/" + h, "old");
        Config(std::string("{\"autoGenerateAssets\": true") + sources + "}");
        const std::string log = Start();
        EXPECT_EQ(CountLines(log, "[AssetSystem][Removed] assets/objects/" + h), 1) << sources;
        EXPECT_FALSE(AssetManager::IsPathExist("old.txt")) << sources;
        EXPECT_EQ(Json::Load(ReadAll(m_dir / "assets/indexes/base.json")).Get("size").ToInt(), 0);
        // Restores the old index, which the start has just replaced by an empty one, so that the
        // next round begins with old.txt listed again.
        Write("assets/indexes/base.json",
              "{\"name\": \"\", \"files\": [{\"name\": \"old.txt\", \"hash\": \"" + h + "\", \"size\": 3}]}");
    }
}

TEST_F(AssetSources, PackGenerationWritesPacksThatLoadInTheSameStart)
{
    Write("modsrc/Alpha/package.json", "{\"id\": \"alpha\", \"version\": \"1.0\"}");
    Write("modsrc/Alpha/data/blocks.json", "alpha blocks");
    // A folder without package.json and a dot folder with one must both be passed over, which
    // leaves two packs in the end.
    Write("modsrc/NoPackage/data/x.json", "x");
    Write("modsrc/.hidden/package.json", "{\"id\": \"hidden\"}");
    // Lies in the persistent data folder, where a source marked isPersistenceSource is looked up.
    Write(fs::path(File::GetPersistentDataPath().Str()) / "usermods/Beta/package.json",
          "{\"id\": \"beta\", \"version\": \"2\"}");
    Config("{\"autoGeneratePacks\": true, \"assetPacksSources\": ["
           "{\"sourcePath\": \"modsrc\", \"mappingPath\": \"mods\"},"
           "{\"sourcePath\": \"usermods\", \"mappingPath\": \"mods\", \"isPersistenceSource\": true}]}");
    // With the folder gone, the start has to create it before it can write packs there.
    fs::remove_all(ModsFolder());
    Start();
    // The file is named after the folder and the version, not the id: Alpha with id "alpha" and
    // version 1.0 gives Alpha-1.0.kvmod.
    EXPECT_TRUE(fs::exists(ModsFolder() / "Alpha-1.0.kvmod"));
    EXPECT_TRUE(fs::exists(ModsFolder() / "Beta-2.kvmod"));
    EXPECT_EQ(PackCount(), 2u);
    // Init has to generate before it loads, or the new packs would be served only at the next
    // start. The content appears under the mapping path plus the folder name.
    EXPECT_EQ(AssetManager::ReadAsString("mods/Alpha/data/blocks.json").Str(), "alpha blocks");
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods", false)), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(g_assetPacks.Count(), 2);
}

TEST_F(AssetSources, PackGenerationWithoutSourcesWritesNothing)
{
    // No list, an empty list, and a usable list whose flag is a string instead of true.
    const struct {
        const char* config;
    } cases[] = {{"{\"autoGeneratePacks\": true}"}, {"{\"autoGeneratePacks\": true, \"assetPacksSources\": []}"},
                 {"{\"autoGeneratePacks\": \"yes\", \"assetPacksSources\": [{\"sourcePath\": \"modsrc\"}]}"}};
    Write("modsrc/A/package.json", "{\"id\": \"a\"}");
    for (const auto& c : cases) {
        ResetAssetSystem();
        fs::remove_all(ModsFolder());
        Config(c.config);
        Start();
        // The folder is created even when nothing is packed; PackCount relies on that.
        EXPECT_TRUE(fs::is_directory(ModsFolder())) << c.config;
        EXPECT_EQ(PackCount(), 0u) << c.config;
    }
}

TEST_F(AssetSources, NoConfigurationMeansProductionAndNoGeneration)
{
    // The file exists, but outside development mode it must be neither served nor turned into a
    // store.
    Write("assets_sources/a.txt", "raw");
    Start();
    EXPECT_FALSE(AssetManager::IsDevMode());
    EXPECT_FALSE(AssetManager::HasSourceMapping(""));
    EXPECT_FALSE(AssetManager::IsPathExist("a.txt"));
    EXPECT_FALSE(fs::exists(m_dir / "assets/indexes/base.json"));
}

TEST_F(AssetSources, MappedFolderServesThePathsBelowIt)
{
    Write("art/ui/icons/a.png", "icon");
    // Shares the first letters of the mapping "ui" and must still not match, since mappings cover
    // whole path segments.
    Write("uix/a.png", "x");
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"art/ui\", \"mappingPath\": \"ui\"}]}");
    Start();
    // An empty found means no file. A leading separator and backslashes are accepted, and a folder
    // can be found like a file. A path with ".." is refused even where it would lead to an
    // existing file, as with ui/../uix/a.png.
    const struct {
        const char* path;
        const char* found;
    } cases[] = {
        {"ui/icons/a.png", "art/ui/icons/a.png"},
        {"\\ui\\icons\\a.png", "art/ui/icons/a.png"},
        {"ui", "art/ui"},
        {"ui/icons", "art/ui/icons"},
        {"uix/a.png", ""},
        {"ui/icons/missing.png", ""},
        {"ui/../uix/a.png", ""},
        {"ui/icons/../../../secret", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AssetManager::FindSourceFile(c.path).Str(), c.found) << c.path;
    EXPECT_EQ(AssetManager::ReadAsString("ui/icons/a.png").Str(), "icon");
}

TEST_F(AssetSources, SameMappingInBothListsIsOneEntryInListOrder)
{
    Write("first/shared.txt", "from assetsSources");
    Write("second/shared.txt", "from assetPacksSources");
    Write("second/only.txt", "second only");
    // assetPacksSources stands first in the text, yet the folder from assetsSources is searched
    // first: the order of the keys does not matter.
    Config("{\"devMode\": true,"
           " \"assetPacksSources\": [{\"sourcePath\": \"second\", \"mappingPath\": \"m\"}],"
           " \"assetsSources\": [{\"sourcePath\": \"first\", \"mappingPath\": \"m\"}]}");
    Start();
    EXPECT_TRUE(AssetManager::HasSourceMapping("m"));
    EXPECT_EQ(AssetManager::FindSourceFile("m/shared.txt").Str(), "first/shared.txt");
    // The first folder lacks this file, so the search goes on to the second folder of the same
    // mapping.
    EXPECT_EQ(AssetManager::FindSourceFile("m/only.txt").Str(), "second/only.txt");
    EXPECT_EQ(AssetManager::ReadAsString("m/shared.txt").Str(), "from assetsSources");
}

TEST_F(AssetSources, EmptyMappingComesAfterAssetsSourcesAndNamedMappings)
{
    Write("assets_sources/a.txt", "assets_sources a");
    Write("loose/a.txt", "loose a");
    Write("loose/b.txt", "loose b");
    Write("loose/m/c.txt", "loose c");
    Write("named/c.txt", "named c");
    // The source without a mappingPath gets the empty mapping. Although listed first, it yields to
    // the named mapping for m/c.txt and to assets_sources for a.txt.
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"loose\"},"
           " {\"sourcePath\": \"named\", \"mappingPath\": \"m\"}]}");
    Start();
    EXPECT_EQ(AssetManager::FindSourceFile("a.txt").Str(), "assets_sources/a.txt");
    EXPECT_EQ(AssetManager::FindSourceFile("b.txt").Str(), "loose/b.txt");
    EXPECT_EQ(AssetManager::FindSourceFile("m/c.txt").Str(), "named/c.txt");
    EXPECT_EQ(AssetManager::FindSourceFile("nothing.txt").Str(), "");
}

TEST_F(AssetSources, PersistentSourcesLieInTheDataFolder)
{
    const fs::path data = File::GetPersistentDataPath().Str();
    Write(data / "devassets/p.txt", "persistent");
    // The same relative path in the working folder is a decoy; serving it would mean that the
    // persistence flag was ignored.
    Write("devassets/p.txt", "working folder");
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"devassets\", \"mappingPath\": \"p\","
           " \"isPersistenceSource\": true}]}");
    Start();
    EXPECT_EQ(AssetManager::FindSourceFile("p/p.txt").Str(), (data / "devassets/p.txt").string());
    EXPECT_EQ(AssetManager::ReadAsString("p/p.txt").Str(), "persistent");
}

// Works on the table directly, without a configuration or a start.
TEST_F(AssetSources, MappingTableOperations)
{
    EXPECT_FALSE(AssetManager::HasSourceMapping("x"));
    ArrayList<IString> folders;
    folders.Add("one");
    AssetManager::AddSourceMapping("x", folders);
    folders.Add("two"); // the table keeps its own copy
    EXPECT_TRUE(AssetManager::HasSourceMapping("x"));
    // two/f exists and one/f does not, so the empty answer shows that the later Add did not reach
    // the table.
    Write("two/f", "f");
    EXPECT_EQ(AssetManager::FindSourceFile("x/f").Str(), "");
    Write("one/f", "f");
    // The file was written after the mapping was added: lookups go to the disk and do not depend
    // on what was there before.
    EXPECT_EQ(AssetManager::FindSourceFile("x/f").Str(), "one/f");
    AssetManager::ClearSourceMappings();
    EXPECT_FALSE(AssetManager::HasSourceMapping("x"));
    EXPECT_EQ(AssetManager::FindSourceFile("x/f").Str(), "");
}

// The program runs from its build folder: development mode must serve the checkout's own source
// folders, so that an edited built-in script or base-mod file is seen at the next start.
TEST_F(AssetSources, DevelopmentModeServesTheCheckoutsSources)
{
    // Relies on the test data folder lying two levels below the top of the checkout.
    const fs::path checkout = fs::path(KV_TEST_DATA_DIR).parent_path().parent_path();
    const fs::path script = checkout / "assets_src" / "Builtin" / "Scripts" / "util.lua";
    ASSERT_TRUE(fs::is_regular_file(script));
    Config("{\"devMode\": true}");
    Start();
    EXPECT_FALSE(fs::exists(m_dir / "assets")) << "served without generating a store";
    // Compared as paths, so that a different spelling of the separators makes no difference.
    EXPECT_EQ(fs::path(AssetManager::FindSourceFile("Builtin/Scripts/util.lua").Str()), script);
    EXPECT_EQ(AssetManager::ReadAsString("Builtin/Scripts/util.lua").Str(), ReadAll(script));
    const std::vector<std::string> scripts =
        Names(AssetManager::GetAllFiles("Builtin/Scripts", "lua", false, false, false));
    // Only the presence of util.lua is checked, so other scripts can be added without touching
    // this test.
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "util.lua"), scripts.end());

    // A configured source shadows the checkout.
    Write("mine/Builtin/Scripts/util.lua", "-- edited copy");
    ResetAssetSystem();
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"mine\"}]}");
    Start();
    EXPECT_EQ(AssetManager::ReadAsString("Builtin/Scripts/util.lua").Str(), "-- edited copy");
}

TEST_F(AssetSources, CheckoutSourcesPlaceBuiltinsAtTheTopAndTheBaseModBelowMods)
{
    Write("tree/assets_src/Builtin/Scripts/boot.lua", "boot");
    Write("tree/mods/Base/package.json", "{\"id\": \"base\"}");
    Write("tree/mods/Base/data/blocks.json", "blocks");
    // Adds the folders by hand and skips the start, so no configuration plays a part; development
    // mode is therefore switched on directly below.
    for (auto& source : DebugConfig::CheckoutSources(IString(Abs("tree"))))
        AssetManager::AddSourceFolder(source.second, source.first);
    g_debugConfig.SetDevMode(true);
    // The content of assets_src appears at the top level without its folder name, while mods keeps
    // its prefix.
    EXPECT_EQ(AssetManager::ReadAsString("Builtin/Scripts/boot.lua").Str(), "boot");
    EXPECT_EQ(AssetManager::ReadAsString("mods/Base/data/blocks.json").Str(), "blocks");
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods", false)), (std::vector<std::string>{"Base"}));
    EXPECT_EQ(AssetManager::FindSourceFile("mods/Base/package.json").Str(), Abs("tree/mods/Base/package.json"));
    // An empty checkout path gives no sources at all.
    EXPECT_TRUE(DebugConfig::CheckoutSources(IString()).empty());
}

// A link inside a source folder must not serve, list or reveal anything outside that folder.
TEST_F(AssetSources, LinksInASourceFolderServeNothingOutsideIt)
{
    Write("art/ui/in.png", "in");
    Write("art/ui/sub/deep.png", "deep");
    Write("secret/key.txt", "secret");
    Write("secret/dir/s.png", "secret png");
    fs::create_symlink(m_dir / "secret" / "key.txt", m_dir / "art/ui/out.png");
    fs::create_directory_symlink(m_dir / "secret" / "dir", m_dir / "art/ui/outdir");
    // The relative target is resolved from the link's own folder, so inlink leads to art/ui/sub
    // and stays inside the source.
    fs::create_directory_symlink("sub", m_dir / "art/ui/inlink");
    Config("{\"devMode\": true, \"assetsSources\": [{\"sourcePath\": \"art/ui\", \"mappingPath\": \"ui\"}]}");
    Start();
    // An empty content marks a path that must not be served; the same entry then expects
    // IsPathExist to be false.
    const struct {
        const char* path;
        const char* content;
    } cases[] = {
        {"ui/in.png", "in"},      {"ui/inlink/deep.png", "deep"}, {"ui/out.png", ""},
        {"ui/outdir/s.png", ""},  {"ui/outdir", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetManager::ReadAsString(c.path).Str(), c.content) << c.path;
        EXPECT_EQ(AssetManager::IsPathExist(c.path), c.content[0] != '\0') << c.path;
    }
    // deep.png is listed twice, once by its real path and once through the inner link, while both
    // outward links are missing.
    EXPECT_EQ(Names(AssetManager::GetAllFiles("ui", "png", false, false, true)),
              (std::vector<std::string>{"in.png", "inlink/deep.png", "sub/deep.png"}));
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("ui", false)), (std::vector<std::string>{"inlink", "sub"}));
    // Asking for the outward link itself must not list its target either.
    EXPECT_EQ(AssetManager::GetAllFiles("ui/outdir", "", false, false, true).Count(), 0);
}
