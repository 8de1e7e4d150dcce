/*
 * Packs small mod folders into .kvmod files, loads them, and checks what ends up mounted and
 * readable. MakePack writes a source folder and has AssetManager::GenPackFromSource pack it; Load
 * then runs LoadModPacks and returns the log text. Results are read from the shared globals
 * g_assetPacks, in mount order, and g_assetRoot, the merged index. Pack files outlive
 * ResetAssetSystem, so a test that loads more than once must reset the system and either empty the
 * mods folder or count on the packs left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetmanager.h"
#include "utils/kvexception.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

// Fixture of the pack tests. Source folders live under src in the fixture's directory, apart from
// the mods folder that gets loaded, so a source cannot be mistaken for a pack.
class ModPacks : public AssetFixture {
protected:
    // Writes a mod folder src/<folder> and packs it; returns the pack's path.
    std::string MakePack(const std::string& folder, const std::string& package,
                         const std::vector<std::pair<std::string, std::string>>& files, const std::string& root = "mods")
    {
        // Tests reuse folder names, so files of an earlier pack must go first or they would be
        // packed again into the new one.
        fs::remove_all(m_dir / "src" / folder);
        Write("src/" + folder + "/package.json", package);
        for (const auto& f : files) Write("src/" + folder + "/" + f.first, f.second);
        std::string path;
        // Logged returns the captured log, so the pack's path comes out through the captured
        // variable. It is empty when packing was refused.
        Logged([&] { path = AssetManager::GenPackFromSource("src", IString(folder), IString(root)).Str(); });
        return path;
    }
    // The depends argument is inserted as raw JSON and must be a complete object, such as {"C":
    // "1"}, which asks for C at version 1 or newer.
    static std::string Package(const std::string& id, const std::string& version, const std::string& depends = "{}")
    {
        return "{\"id\": \"" + id + "\", \"version\": \"" + version + "\", \"depends\": " + depends + "}";
    }
    std::string Load()
    {
        return Logged([] { AssetManager::LoadModPacks(); });
    }
    // Gives name@version in the order of g_assetPacks, so comparing the vector checks the mount
    // order as well as the set of packs.
    std::vector<std::string> Mounted() const
    {
        std::vector<std::string> out;
        for (const auto& pack : g_assetPacks) out.push_back(pack->header.name.Str() + "@" + pack->header.version.Str());
        return out;
    }
    // Loads and expects the pack of that name refused for the reason, logged once, with the
    // others mounted.
    void ExpectRefused(const std::string& name, const std::string& reason, const std::vector<std::string>& mounted)
    {
        std::string log;
        // A refused pack must not stop the load, so an exception here is a failure. The assignment
        // sits inside the macro and keeps the log for the counts below.
        EXPECT_NO_THROW(log = Load());
        // This pattern has no pack name in it, so a count of 1 also proves that no other pack was
        // refused.
        EXPECT_EQ(CountLines(log, "[ERROR]Mod pack refused: "), 1) << log;
        // The slash and dash bound the folder part of the file name: for B this finds /B-1.kvmod
        // but no pack whose name merely ends in B.
        EXPECT_EQ(CountLines(log, "/" + name + "-"), 1) << log;
        EXPECT_EQ(CountLines(log, "(" + reason + ")"), 1) << log;
        EXPECT_EQ(Mounted(), mounted);
    }
};

} // namespace

TEST_F(ModPacks, NoPacksLeaveTheIndexAlone)
{
    Write("raw/a.txt", "a");
    AssetManager::SourceList sources;
    sources.Add(std::make_pair(IString("raw"), IString()));
    Logged([&] { AssetManager::GenerateAssetIndex(sources, g_assetRoot); });
    // The index holds one real file, so the JSON comparison would show a load that cleared or
    // changed it, not just one that added to it.
    const Json before = g_assetRoot.ToJson();
    Load();
    EXPECT_EQ(g_assetPacks.Count(), 0);
    EXPECT_EQ(g_assetRoot.ToJson(), before);
    // The second load runs without a mods folder at all, which must count as having no packs.
    fs::remove_all(ModsFolder());
    Load();
    EXPECT_EQ(g_assetPacks.Count(), 0);
    EXPECT_EQ(g_assetRoot.ToJson(), before);
}

TEST_F(ModPacks, PackedModReadsLikeAModFolder)
{
    const std::string path = MakePack("X", Package("x", "1.2"), {{"data/blocks.json", "{\"blocks\": 1}"},
                                                                 {"textures/b.png", std::string(100, 'p')}});
    // The file name is built from the folder name and the version, not from the id: folder X with
    // id x gives X-1.2.kvmod.
    EXPECT_EQ(path, (ModsFolder() / "X-1.2.kvmod").string());
    Load();
    EXPECT_EQ(Mounted(), std::vector<std::string>{"x@1.2"});
    EXPECT_EQ(AssetManager::ReadAsString("mods/X/data/blocks.json").Str(), "{\"blocks\": 1}");
    EXPECT_EQ(AssetManager::ReadAsString("mods/X/package.json").Str(), Package("x", "1.2"));
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods", false)), std::vector<std::string>{"X"});
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods/X", "json", false, true, true)),
              (std::vector<std::string>{"mods/X/data/blocks.json", "mods/X/package.json"}));
    const AssetFile* file = g_assetRoot.FindFile("mods/X/textures/b.png");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind, AssetFile::Packed);
    // The stored hash is that of the single file's content, not of the pack around it.
    EXPECT_EQ(file->hash.Str(), Md5(std::string(100, 'p')));
    // Reads stay inside the packed file's own range.
    EXPECT_EQ(AssetManager::ReadAsBytes("mods/X/textures/b.png", true, 90, 10).ToStdString(), std::string(10, 'p'));
    // The file has 100 bytes. Offset 90 with 10 bytes ends exactly at its end; 11 bytes would
    // reach one byte past it and must throw instead of returning bytes of the pack that follow.
    EXPECT_THROW(AssetManager::ReadAsBytes("mods/X/textures/b.png", true, 90, 11), Exception);
    EXPECT_EQ(AssetManager::ReadAsBytes("mods/X/data/blocks.json", true, 0, 2).ToStdString(), "{\"");
}

TEST_F(ModPacks, NewestVersionOfANameWinsWhateverTheOrder)
{
    // Both runs pack the same id at 1.9 and 1.10 with the folder names swapped, so the file order
    // cannot decide the winner. As numbers 10 beats 9, while a text comparison would put 1.9 last.
    const struct {
        const char* oldFolder;
        const char* newFolder;
    } orders[] = {{"Aa", "Ab"}, {"Ab", "Aa"}};
    for (const auto& o : orders) {
        ResetAssetSystem();
        // Resetting the asset system leaves the pack files in place, so the first run's packs
        // would otherwise compete in the second.
        fs::remove_all(ModsFolder());
        fs::create_directories(ModsFolder());
        MakePack(o.oldFolder, Package("A", "1.9"), {{"v.txt", "1.9"}}, "");
        MakePack(o.newFolder, Package("A", "1.10"), {{"v.txt", "1.10"}}, "");
        Load();
        EXPECT_EQ(Mounted(), std::vector<std::string>{"A@1.10"});
        EXPECT_EQ(AssetManager::ReadAsString(std::string(o.newFolder) + "/v.txt").Str(), "1.10");
        // The losing pack must leave nothing in the index, not even its folder.
        EXPECT_FALSE(AssetManager::IsPathExist(o.oldFolder));
    }
}

TEST_F(ModPacks, EqualVersionsGoToTheOneListedLater)
{
    // 2.0 and 2 must compare as equal, since a missing part counts as zero. The two folders
    // differ, so the test can tell which pack was mounted.
    MakePack("P1", Package("same", "2.0"), {{"who", "P1"}}, "");
    MakePack("P2", Package("same", "2"), {{"who", "P2"}}, "");
    const ArrayList<IString> listed = File::GetAllFiles(AssetManager::GetModsPath(), ".kvmod", false, true, true);
    ASSERT_EQ(listed.Count(), 2);
    // The expected winner is taken from the listing itself, because the order in which a file
    // system returns its entries is not fixed.
    const std::string later = listed[1].Str().find("P1-") != std::string::npos ? "P1" : "P2";
    Load();
    ASSERT_EQ(g_assetPacks.Count(), 1);
    EXPECT_EQ(AssetManager::ReadAsString(later + "/who").Str(), later);
}

TEST_F(ModPacks, DependencyVersionsAreCheckedNumerically)
{
    MakePack("A", Package("A", "1.2"), {{"a", "a"}});
    MakePack("C", Package("C", "1"), {{"c", "c"}});
    // The required version is a minimum, compared part by part. A has 1.2: 0.9.9, 1 and 1.2 are
    // met, 1.3 and 2 are not, and 1.10 fails because 10 is greater than 2. An empty string asks
    // for no particular version.
    const struct {
        const char* required;
        const char* error; // null: loads
    } cases[] = {
        {"1.0", nullptr},
        {"1.2", nullptr},
        {"1", nullptr},
        {"0.9.9", nullptr},
        {"", nullptr},
        {"1.3", "Dependency version incompatibility: B -> A (version 1.3 is required, but only has version 1.2)"},
        {"1.10", "Dependency version incompatibility: B -> A (version 1.10 is required, but only has version 1.2)"},
        {"2", "Dependency version incompatibility: B -> A (version 2 is required, but only has version 1.2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        ResetAssetSystem();
        // Each round overwrites the same B-1.kvmod, while the packs of A and C stay in the mods
        // folder from before the loop.
        MakePack("B", Package("B", "1", std::string("{\"A\": \"") + c.required + "\"}"), {{"b", "b"}});
        if (c.error) {
            // C has no link to A or B and must still mount, which shows that the refusal stays
            // with B.
            ExpectRefused("B", c.error, {"A@1.2", "C@1"});
            EXPECT_FALSE(AssetManager::IsPathExist("mods/B/b"));
            EXPECT_EQ(AssetManager::ReadAsString("mods/A/a").Str(), "a");
        } else {
            Load();
            EXPECT_EQ(Mounted(), (std::vector<std::string>{"A@1.2", "B@1", "C@1"}));
        }
    }
}

// A pack whose dependency is missing is refused, and so is every pack that needs a refused one,
// whatever the order of their names; the others load.
TEST_F(ModPacks, APackWithAMissingDependencyIsRefusedWithThePacksThatNeedIt)
{
    MakePack("A", Package("A", "1"), {{"a", "a"}});
    MakePack("B", Package("B", "1", "{\"C\": \"1\"}"), {{"b", "b"}});
    ExpectRefused("B", "Dependency not found: B -> C", {"A@1"});
    EXPECT_EQ(AssetManager::ReadAsString("mods/A/a").Str(), "a");
    EXPECT_FALSE(AssetManager::IsPathExist("mods/B/b"));

    // Chains: "a" needs "z", which needs the missing "y"; "m" needs "a" at a version it has.
    ResetAssetSystem();
    // The pack of z exists, yet a is told that z was not found: z is refused for lacking y, and
    // from then on counts as absent. The refusal passes on to m through a. Each message names the
    // pack's own direct dependency, not the root cause.
    MakePack("Za", Package("a", "1", "{\"z\": \"1\"}"), {{"a", "a"}});
    MakePack("Zz", Package("z", "1", "{\"y\": \"1\"}"), {{"z", "z"}});
    MakePack("Zm", Package("m", "1", "{\"a\": \"1\"}"), {{"m", "m"}});
    const std::string log = Load();
    EXPECT_EQ(CountLines(log, "[ERROR]Mod pack refused: "), 4) << log; // B of above, a, m and z
    EXPECT_EQ(CountLines(log, "Za-1.kvmod (Dependency not found: a -> z)"), 1) << log;
    EXPECT_EQ(CountLines(log, "Zm-1.kvmod (Dependency not found: m -> a)"), 1) << log;
    EXPECT_EQ(CountLines(log, "Zz-1.kvmod (Dependency not found: z -> y)"), 1) << log;
    // A comes from the first half of the test, as its pack file is still in the mods folder.
    EXPECT_EQ(Mounted(), std::vector<std::string>{"A@1"});
}

TEST_F(ModPacks, DependenciesMountFirstAndLaterPacksWin)
{
    // Two packs made from folders of the same name mount at the same asset folder.
    MakePack("common", Package("a", "1", "{\"b\": \"1\"}"), {{"shared.txt", "from a"}}, "");
    // MakePack empties src/common and fills it anew, but the differing versions give
    // common-1.kvmod and common-2.kvmod, so both packs remain.
    MakePack("common", Package("b", "2"), {{"shared.txt", "from b"}, {"only-b.txt", "b"}}, "");
    MakePack("other", Package("c", "1"), {{"c.txt", "c"}}, "");
    Load();
    // By name a would come before b, but a needs b, so b mounts first. Mounted later, a then
    // replaces shared.txt, and that is how a mod overrides files of the mod it builds on.
    EXPECT_EQ(Mounted(), (std::vector<std::string>{"b@2", "a@1", "c@1"}));
    EXPECT_EQ(AssetManager::ReadAsString("common/shared.txt").Str(), "from a");
    EXPECT_EQ(AssetManager::ReadAsString("common/only-b.txt").Str(), "b");
    // Both packs bring shared.txt and package.json, and each of these paths appears once in the
    // merged folder. With only-b.txt that makes three.
    EXPECT_EQ(g_assetRoot.FindFolder("common")->files.Count(), 3); // with package.json
}

TEST_F(ModPacks, PackFilesReplaceStoreFilesAtTheSamePath)
{
    Write("raw/mods/M/data/blocks.json", "from the store");
    Write("raw/mods/M/data/items.json", "items from the store");
    AssetManager::SourceList sources;
    // The empty second name puts the content of raw at the asset root, so raw/mods/M becomes
    // mods/M, the place where the pack mounts too.
    sources.Add(std::make_pair(IString("raw"), IString()));
    Logged([&] { AssetManager::GenerateAssetIndex(sources, g_assetRoot); });
    MakePack("M", Package("m", "1"), {{"data/blocks.json", "from the pack"}});
    Load();
    EXPECT_EQ(AssetManager::ReadAsString("mods/M/data/blocks.json").Str(), "from the pack");
    EXPECT_EQ(AssetManager::ReadAsString("mods/M/data/items.json").Str(), "items from the store");
    // The pack merges into the existing folder M instead of adding a second one of the same name.
    EXPECT_EQ(g_assetRoot.FindFolder("mods")->folders.Count(), 1);
}

TEST_F(ModPacks, DependencyCyclesNeitherFailNorLoop)
{
    MakePack("p", Package("p", "1", "{\"q\": \"1\"}"), {{"p", "p"}});
    MakePack("q", Package("q", "1", "{\"r\": \"1\"}"), {{"q", "q"}});
    // This closes the ring p, q, r, p, and r also names itself. Starting at p, the walk goes to q
    // and then r, whose dependencies have both been entered already, so r is finished first, then
    // q, then p.
    MakePack("r", Package("r", "1", "{\"p\": \"1\", \"r\": \"1\"}"), {{"r", "r"}});
    Load();
    EXPECT_EQ(Mounted(), (std::vector<std::string>{"r@1", "q@1", "p@1"}));

    // The list at index i holds the packs that i depends on. Node 0 stands alone despite its
    // self-link. From 1 the walk goes to 3, then 2, finds 1 already entered, and unwinds as 2, 3,
    // 1.
    ArrayList<ArrayList<uint32_t>> graph;
    graph.Resize(4);
    graph[0].Add(0);   // itself
    graph[1].Add(3);
    graph[3].Add(2);
    graph[2].Add(1);   // 1 -> 3 -> 2 -> 1
    const ArrayList<uint32_t> order = AssetManager::OrderByDependency(graph);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.end()), (std::vector<uint32_t>{0, 2, 3, 1}));
}

TEST_F(ModPacks, DamagedPackIsLoggedAndSkipped)
{
    MakePack("Good", Package("good", "1"), {{"g.txt", "good"}});
    MakePack("Older", Package("dup", "1.0"), {{"v", "older"}});
    const std::string newer = MakePack("Newer", Package("dup", "2.0"), {{"v", "newer"}});
    Write(ModsFolder() / "Bad-1.kvmod", "this is not a pack");
    Write(ModsFolder() / "Empty-1.kvmod", "");
    std::string truncated = ReadAll(newer);
    // Half the bytes are gone, but the file still begins as a real pack, unlike Bad-1.kvmod, so
    // the damage has to be noticed beyond the first bytes.
    truncated.resize(truncated.size() / 2);
    Write(newer, truncated); // the newest "dup" is damaged: the older one serves
    const std::string log = Load();
    // The three are the text file, the empty file and the truncated Newer pack.
    EXPECT_EQ(CountLines(log, "[ERROR]Mod pack skipped: "), 3);
    EXPECT_EQ(CountLines(log, "Bad-1.kvmod (Bad asset pack: "), 1);
    // A damaged pack must drop out before the newest version is chosen. Otherwise dup 2.0 would
    // win over 1.0 and then fail, leaving no dup at all.
    EXPECT_EQ(Mounted(), (std::vector<std::string>{"dup@1.0", "good@1"}));
    EXPECT_EQ(AssetManager::ReadAsString("mods/Good/g.txt").Str(), "good");
    EXPECT_EQ(AssetManager::ReadAsString("mods/Older/v").Str(), "older");
}

TEST_F(ModPacks, PacksAreFoundInSubFoldersButNotDotFolders)
{
    const std::string path = MakePack("Nested", Package("nested", "1"), {{"n", "n"}});
    fs::create_directories(ModsFolder() / "group");
    // Packs are moved after packing because MakePack writes them straight into the mods folder.
    fs::rename(path, ModsFolder() / "group" / "Nested-1.kvmod");
    const std::string hidden = MakePack("Hidden", Package("hidden", "1"), {{"h", "h"}});
    fs::create_directories(ModsFolder() / ".trash");
    fs::rename(hidden, ModsFolder() / ".trash" / "Hidden-1.kvmod");
    Write(ModsFolder() / "notes.txt", "not a pack");
    Load();
    EXPECT_EQ(Mounted(), std::vector<std::string>{"nested@1"});
}

TEST_F(ModPacks, PathsFromPackagesAndPacksStayInTheirFolders)
{
    // A version that would put the pack outside the mods folder.
    EXPECT_EQ(MakePack("V", Package("v", "../../escape"), {{"x", "x"}}), "");
    EXPECT_EQ(MakePack("W", Package("w", "1\\..\\..\\x"), {{"x", "x"}}), "");
    EXPECT_FALSE(fs::exists(ModsFolder().parent_path() / "escape.kvmod"));
    // Folder names that are not plain names.
    for (const char* folder : {"..", ".", "a/b", ""})
        EXPECT_EQ(AssetManager::GenPackFromSource("src", folder, "mods").Str(), "") << folder;
    // A default-constructed directory_iterator is the end iterator, so equality means the mods
    // folder is empty: none of the refused calls left a file behind.
    EXPECT_EQ(fs::directory_iterator(ModsFolder()) == fs::directory_iterator(), true);

    // A pack whose asset root path climbs out is refused like a damaged one.
    MakePack("Up", Package("up", "1"), {{"u", "u"}}, "../outside");
    // Packing accepts both roots as given, and the check comes at load time. This one does not
    // climb, but it has an empty part between its slashes, which is refused as well.
    MakePack("Abs", Package("abs", "1"), {{"a", "a"}}, "mods//x");
    MakePack("Ok", Package("ok", "1"), {{"o", "o"}}, "");
    const std::string log = Load();
    EXPECT_EQ(CountLines(log, "Bad asset root path"), 2);
    EXPECT_EQ(Mounted(), std::vector<std::string>{"ok@1"});
    // The one folder is Ok. A refused pack must not leave even an empty folder in the index.
    EXPECT_EQ(g_assetRoot.folders.Count(), 1);
}

TEST_F(ModPacks, PackingSkipsFoldersWithoutPackageSilently)
{
    Write("src/NoPackage/data/x.json", "x");
    // The version is a number, not a string, and there is no id, so both are taken as empty and
    // the file becomes Plain-.kvmod.
    Write("src/Plain/package.json", "{\"version\": 3}");
    Write("src/Plain/p", "p");
    AssetManager::SourceList sources;
    sources.Add(std::make_pair(IString("src"), IString("mods")));
    // A source folder that does not exist must not stop the packing of the others.
    sources.Add(std::make_pair(IString("missing-source"), IString("mods")));
    const std::string log = Logged([&] { AssetManager::GenerateModPacks(sources); });
    EXPECT_EQ(CountLines(log, "NoPackage"), 0);
    EXPECT_EQ(CountLines(log, "[INFO]Asset pack Plain-.kvmod generated."), 1);
    EXPECT_TRUE(fs::exists(ModsFolder() / "Plain-.kvmod")); // no string version: an empty one
    EXPECT_EQ(AssetManager::GenPackFromSource("src", "NoPackage", "mods").Str(), "");
    Load();
    // This is an empty name, the @ added by Mounted, and an empty version.
    EXPECT_EQ(Mounted(), std::vector<std::string>{"@"});
    EXPECT_EQ(AssetManager::ReadAsString("mods/Plain/p").Str(), "p");
}
