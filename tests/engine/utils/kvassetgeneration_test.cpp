#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetmanager.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

class AssetGeneration : public AssetFixture {
protected:
    // Runs the generation over the sources into g_assetRoot; returns the log.
    std::string Generate(const std::vector<std::pair<std::string, std::string>>& sources)
    {
        AssetManager::SourceList list;
        for (const auto& s : sources) list.Add(std::make_pair(IString(s.first), IString(s.second)));
        return Logged([&] { AssetManager::GenerateAssetIndex(list, g_assetRoot); });
    }
    std::string GenerateRaw() { return Generate({{"raw", ""}}); }

    std::set<std::string> Objects() const
    {
        std::set<std::string> out;
        if (fs::exists(m_dir / "assets/objects"))
            for (const auto& e : fs::directory_iterator(m_dir / "assets/objects")) out.insert(e.path().filename().string());
        return out;
    }
    std::string IndexText() const { return ReadAll(m_dir / "assets/indexes/base.json"); }
};

} // namespace

TEST_F(AssetGeneration, NewFilesBecomeObjectsAndTheIndex)
{
    Write("raw/textures/block.png", "block");
    Write("raw/readme.txt", std::string(2048, 'r'));
    const std::string log = GenerateRaw();

    EXPECT_EQ(Objects(), (std::set<std::string>{Md5("block"), Md5(std::string(2048, 'r'))}));
    EXPECT_EQ(ReadAll(m_dir / "assets/objects" / Md5("block")), "block"); // stored unchanged
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem][Added] raw/textures/block.png (0.0049KB)"), 1);
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem][Added] raw/readme.txt (2.0000KB)"), 1);
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem]Generate finish! total resource size: 0.0020MB -> 0.0020MB"), 1);

    ASSERT_NE(g_assetRoot.FindFile("textures/block.png"), nullptr);
    EXPECT_EQ(AssetManager::ReadAsString("textures/block.png").Str(), "block");
    EXPECT_EQ(g_assetRoot.size, 2053u);
    EXPECT_EQ(g_assetRoot.comsize, 2053u);

    // The index file: the root's JSON with two spaces a level, objects never compressed.
    const std::string text = IndexText();
    EXPECT_EQ(text, g_assetRoot.ToJson().Dump());
    EXPECT_NE(text.find("\n  \"name\" : \"\""), std::string::npos);
    EXPECT_EQ(text.find("comsize\" : 1"), std::string::npos);
    const AssetFolder loaded = AssetFolder::FromJson(Json::Load(text));
    EXPECT_EQ(loaded.hash.Str(), g_assetRoot.hash.Str());
    EXPECT_FALSE(loaded.FindFile("readme.txt")->compressed);
}

TEST_F(AssetGeneration, UnchangedSourcesAddAndRemoveNothing)
{
    Write("raw/a.txt", "a");
    Write("raw/sub/b.txt", "b");
    GenerateRaw();
    const std::string index = IndexText();
    const auto objects = Objects();
    fs::remove(m_dir / "assets/indexes/base.json");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 0);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 0);
    EXPECT_EQ(IndexText(), index); // rewritten with the same content
    EXPECT_EQ(Objects(), objects);
}

TEST_F(AssetGeneration, ChangingOneFileAddsOneAndRemovesOne)
{
    Write("raw/a.txt", "first");
    Write("raw/b.txt", "other");
    GenerateRaw();
    Write("raw/a.txt", "second");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added] raw/a.txt"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 1);
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem][Removed] assets/objects/" + Md5("first")), 1);
    EXPECT_EQ(Objects(), (std::set<std::string>{Md5("second"), Md5("other")}));
    EXPECT_EQ(AssetManager::ReadAsString("a.txt").Str(), "second");
}

TEST_F(AssetGeneration, KnownContentCostsNoWriteEvenUnderANewName)
{
    Write("raw/a.txt", "shared");
    GenerateRaw();
    fs::remove(m_dir / "raw/a.txt");
    Write("raw/moved/renamed.txt", "shared");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 0);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 0);
    EXPECT_EQ(AssetManager::ReadAsString("moved/renamed.txt").Str(), "shared");
    EXPECT_FALSE(AssetManager::IsPathExist("a.txt"));
}

TEST_F(AssetGeneration, TwoNewFilesWithTheSameContentShareOneObject)
{
    Write("raw/one.txt", "twin");
    Write("raw/two.txt", "twin");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 2);
    EXPECT_EQ(Objects(), (std::set<std::string>{Md5("twin")}));
    EXPECT_EQ(g_assetRoot.FindFile("one.txt")->path.Str(), g_assetRoot.FindFile("two.txt")->path.Str());
}

TEST_F(AssetGeneration, ObjectsMissingOnDiskAreWrittenAgain)
{
    Write("raw/a.txt", "keep me");
    Write("raw/b.txt", "lose me");
    GenerateRaw();
    fs::remove(m_dir / "assets/objects" / Md5("lose me"));
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added] raw/b.txt"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 0);
    EXPECT_EQ(ReadAll(m_dir / "assets/objects" / Md5("lose me")), "lose me");
    EXPECT_EQ(AssetManager::ReadAsString("b.txt").Str(), "lose me");
}

TEST_F(AssetGeneration, EmptySourceListEmptiesTheStore)
{
    Write("raw/a.txt", "a");
    Write("raw/b.txt", "b");
    GenerateRaw();
    const std::string log = Generate({});
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 2);
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(g_assetRoot.files.Count(), 0);
    const Json index = Json::Load(IndexText());
    EXPECT_EQ(index.Get("size").ToInt(), 0);
    EXPECT_FALSE(index.HasKey("files"));
    EXPECT_EQ(CountLines(log, "Generate finish! total resource size: 0.0000MB -> 0.0000MB"), 1);
}

TEST_F(AssetGeneration, DotFoldersAreSkippedDotFilesAreNot)
{
    Write("raw/.git/HEAD", "git");
    Write("raw/.idea/ws.xml", "idea");
    Write("raw/.cache/x", "cache");
    Write("raw/.gitignore", "ignored");
    Write("raw/sub/.keep", "");
    GenerateRaw();
    EXPECT_EQ(g_assetRoot.folders.Count(), 1);
    EXPECT_TRUE(AssetManager::IsPathExist(".gitignore"));
    EXPECT_TRUE(AssetManager::IsPathExist("sub/.keep"));
    EXPECT_FALSE(AssetManager::IsPathExist(".git/HEAD"));
    EXPECT_EQ(Objects().count(Md5("git")), 0u);
}

TEST_F(AssetGeneration, MappingPathsPlaceAndMergeSources)
{
    Write("engine/Scripts/class.lua", "engine class");
    Write("base/package.json", "{}");
    Write("base/data/blocks.json", "base blocks");
    Write("overlay/data/blocks.json", "overlay blocks");
    Write("overlay/data/extra.json", "extra");
    Generate({{"engine", "Builtin"}, {"base", "mods/base"}, {"overlay", "mods/base"}, {"missing", "gone"}});
    EXPECT_EQ(AssetManager::ReadAsString("Builtin/Scripts/class.lua").Str(), "engine class");
    EXPECT_EQ(AssetManager::ReadAsString("mods/base/data/blocks.json").Str(), "base blocks"); // first source wins
    EXPECT_EQ(AssetManager::ReadAsString("mods/base/data/extra.json").Str(), "extra");
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods", false)), std::vector<std::string>{"base"});
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods/base", false)), std::vector<std::string>{"data"});
    EXPECT_EQ(Objects().count(Md5("overlay blocks")), 0u);
    EXPECT_EQ(g_assetRoot.FindFolder("gone")->files.Count(), 0); // a missing source adds nothing
}

TEST_F(AssetGeneration, UnreadableFileStopsWithoutDeletingAnything)
{
    Write("raw/a.txt", "old a");
    GenerateRaw();
    const std::string index = IndexText();
    const AssetFolder before = g_assetRoot;
    Write("raw/a.txt", "new a");
    Write("raw/b.txt", "new b");
    fs::create_symlink(m_dir / "nowhere", m_dir / "raw" / "c.txt");
    try {
        GenerateRaw();
        ADD_FAILURE() << "generation went on";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read bytes form file: raw/c.txt");
    }
    EXPECT_EQ(IndexText(), index);
    EXPECT_EQ(g_assetRoot.ToJson(), before.ToJson());
    EXPECT_EQ(Objects().count(Md5("old a")), 1u); // nothing deleted
    EXPECT_EQ(AssetManager::ReadAsString("a.txt").Str(), "old a");
}

TEST_F(AssetGeneration, MakesTheDataFolders)
{
    Write("raw/a.txt", "a");
    ASSERT_FALSE(fs::exists(m_dir / "assets"));
    GenerateRaw();
    EXPECT_TRUE(fs::is_directory(m_dir / "assets/objects"));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "assets/indexes/base.json"));
}
