#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "platform/kvfolderlock.h"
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
    EXPECT_EQ(g_assetRoot.FindFile("one.txt")->DiskPath().Str(), g_assetRoot.FindFile("two.txt")->DiskPath().Str());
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

TEST_F(AssetGeneration, LeftoversOfKilledRunsAreCollected)
{
    Write("raw/a.txt", "kept");
    GenerateRaw();
    // An object no index names and a temporary, as a killed run leaves them; a file of another
    // form is not the store's.
    const std::string orphan = Md5("orphan");
    const std::string temporary = "." + Md5("half written") + ".tmp";
    Write("assets/objects/" + orphan, "orphan");
    Write("assets/objects/" + temporary, "half wri");
    Write("assets/objects/notes.txt", "mine");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem][Removed] assets/objects/" + orphan), 1);
    EXPECT_EQ(CountLines(log, "[INFO][AssetSystem][Removed] assets/objects/" + temporary), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added]"), 0);
    EXPECT_EQ(Objects(), (std::set<std::string>{Md5("kept"), "notes.txt"}));
}

TEST_F(AssetGeneration, DamagedObjectsAreWrittenAgain)
{
    // A torn object shows by its size; an object the previous index does not name may be a
    // killed run's and is never trusted, whatever its size.
    Write("raw/a.txt", "whole content");
    GenerateRaw();
    Write("assets/objects/" + Md5("whole content"), "whole");
    Write("raw/b.txt", "unnamed");
    Write("assets/objects/" + Md5("unnamed"), "UNNAMED");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added] raw/a.txt"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Added] raw/b.txt"), 1);
    EXPECT_EQ(AssetManager::ReadAsString("a.txt").Str(), "whole content");
    EXPECT_EQ(AssetManager::ReadAsString("b.txt").Str(), "unnamed");
}

TEST_F(AssetGeneration, FailedWritesKeepEveryObjectTheSavedIndexNames)
{
    Write("raw/a.txt", "old a");
    GenerateRaw();
    const std::string index = IndexText();

    // An object that cannot be written stops the run before the index changes.
    Write("raw/a.txt", "new a");
    Write("assets/objects/." + Md5("new a") + ".tmp/in the way", "");
    EXPECT_EQ(ThrownText<Exception>([&] { GenerateRaw(); }), "Cannot save file path: assets/objects/" + Md5("new a"));
    EXPECT_EQ(IndexText(), index);
    EXPECT_EQ(AssetManager::ReadAsString("a.txt").Str(), "old a");
    fs::remove_all(m_dir / "assets/objects" / ("." + Md5("new a") + ".tmp"));

    // An index that cannot be saved leaves the old one naming its objects, which stay.
    fs::remove(m_dir / "assets/indexes/base.json");
    fs::create_directories(m_dir / "assets/indexes/base.json/in the way");
    const std::string log = GenerateRaw();
    EXPECT_EQ(CountLines(log, "Cannot save file path: assets/indexes/base.json"), 1);
    EXPECT_EQ(CountLines(log, "[AssetSystem][Removed]"), 0);
    EXPECT_EQ(Objects(), (std::set<std::string>{Md5("old a"), Md5("new a")}));
}

// ---- runs killed at any moment --------------------------------------------------------------------

namespace {

// Starts a generation over one source folder in a child process, as a start of the program
// would run it: the index on disk is read, then regenerated.
pid_t StartGenerationChild(const std::string& source)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child's log lines stay out of the test's output.
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    int rc = 0;
    try {
        AssetFolder root;
        if (File::IsPathExist(AssetManager::GetIndexFilePath()))
            root = AssetFolder::FromJson(Json::Load(File::ReadAsString(AssetManager::GetIndexFilePath())));
        AssetManager::SourceList list;
        list.Add(std::make_pair(IString(source), IString()));
        AssetManager::GenerateAssetIndex(list, root);
    } catch (...) {
        rc = 1;
    }
    std::fflush(nullptr);
    _exit(rc);
}

int WaitChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// What is wrong with the store on disk as the program meets it: the index must read, and every
// file it names must read back through the asset manager with the content its hash names.
std::string StoreProblems()
{
    const std::string text = ReadAll("assets/indexes/base.json");
    if (text.empty()) return "no index";
    g_assetRoot = AssetFolder::FromJson(Json::Load(text));
    ArrayList<IString> paths;
    g_assetRoot.CollectFiles(paths, IString(), IString(), IString(), IString(), false, false, true);
    if (paths.Count() == 0) return "empty index";
    int bad = 0;
    std::string first;
    for (const IString& path : paths) {
        const AssetFile* file = g_assetRoot.FindFile(path.c_str());
        std::string problem;
        try {
            const Bytes bytes = AssetManager::ReadAsBytes(path);
            if (Md5(bytes.ToStdString()) != file->hash.Str()) problem = path.Str() + ": wrong content";
        } catch (const std::exception& e) {
            problem = path.Str() + ": " + e.what();
        }
        if (problem.empty()) continue;
        if (bad++ == 0) first = problem;
    }
    return bad ? std::to_string(bad) + " of " + std::to_string(paths.Count()) + " files unreadable, first " + first
               : std::string();
}

std::set<std::string> HashesNamedBy(const AssetFolder& folder)
{
    AssetFolder::HashTable table;
    folder.CollectHashes(table);
    std::set<std::string> out;
    for (const auto& entry : table) out.insert(entry.first);
    return out;
}

} // namespace

TEST_F(AssetGeneration, RunsKilledAtAnyMomentLeaveAStoreTheGameReads)
{
    // Two source trees with nothing in common: every run over the other one adds a whole tree
    // of objects and makes the previous tree's objects unused.
    std::mt19937 random(7);
    for (const char* tree : {"one", "two"})
        for (int i = 0; i < 100; ++i) {
            std::string bytes(1024 + random() % 2048, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            Write(std::string(tree) + "/sub" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin", bytes);
        }

    // Whole runs first, timed, so that kills can land anywhere in a run; the time a run takes
    // varies with the disk, so the typical one sets the range.
    std::vector<double> runs;
    for (int round = 0; round < 4; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(WaitChild(StartGenerationChild(round % 2 ? "one" : "two")), 0);
        runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(StoreProblems(), "");
    }
    std::sort(runs.begin(), runs.end());
    const double typical = (runs[1] + runs[2]) / 2;

    // Half the kills anywhere in a run, half near its end, where the index is replaced. Runs go on
    // until 30 were cut short: a run that ended before its kill (a busy machine slows the test more
    // than the child) draws the later delays from a shorter range.
    int killed = 0;
    int round = 0;
    double scale = 1.0;
    for (; killed < 30 && round < 600; ++round) {
        const double from = round % 2 ? 0.6 * typical * scale : 0.0;
        const auto delay = std::chrono::microseconds(
            static_cast<long>(std::uniform_real_distribution<double>(from, 1.1 * typical * scale)(random)));
        const pid_t pid = StartGenerationChild(round % 2 ? "one" : "two");
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        if (WaitChild(pid) == 100 + SIGKILL) ++killed;
        else scale *= 0.9;
        ASSERT_EQ(StoreProblems(), "") << "after round " << round;
    }
    EXPECT_EQ(killed, 30) << "in " << round << " runs";

    // The next whole run collects what killed runs left: objects no index names, and temporaries.
    ASSERT_EQ(WaitChild(StartGenerationChild("one")), 0);
    EXPECT_EQ(StoreProblems(), "");
    EXPECT_EQ(Objects(), HashesNamedBy(g_assetRoot));
}

TEST_F(AssetGeneration, ARunWaitsWhileAnotherHoldsTheStore)
{
    Write("one/a.txt", "a");
    fs::create_directories(m_dir / "assets");
    // The holder is a process of its own, as another run would be.
    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    std::fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
        const Platform::FolderLock lock("assets");
        char c = lock.Error() ? 'e' : 'l';
        if (write(locked[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(locked[0], &c, 1), 1);
    ASSERT_EQ(c, 'l');

    const pid_t run = StartGenerationChild("one");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(run, &status, WNOHANG), 0) << "the run did not wait";
    EXPECT_FALSE(fs::exists(m_dir / "assets/indexes/base.json"));

    c = 'r';
    ASSERT_EQ(write(release[1], &c, 1), 1);
    EXPECT_EQ(WaitChild(holder), 0);
    EXPECT_EQ(WaitChild(run), 0);
    EXPECT_EQ(StoreProblems(), "");
    for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}
