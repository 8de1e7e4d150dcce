// Reading a mod's data files ahead on worker threads must not change what a reader sees: the
// value, the warning or error, and the digest step -- and it must serve no mod the loader has
// left, and a file only as often as the list names it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/loader/modfixture.h"
#include "content/contentdigest.h"
#include "content/contentkinds.h"
#include "content/datafileprefetch.h"
#include "content/loaderworkers.h"
#include "content/mod.h"

using Kelvane::Json;
using namespace KvTest;

namespace {

class DataFilePrefetchTest : public ModFixture {
protected:
    // A mod record reading from "mods/<folder>", as the loader makes it.
    Mod& AddMod(const std::string& folder)
    {
        auto mod = std::make_unique<Mod>();
        mod->modId = folder;
        mod->modPath = Kelvane::IString("mods/" + folder);
        mod->assetRootPath = mod->modPath.Str();
        Mod* added = mods.Append(std::move(mod));
        mods.Insert(added);
        return *added;
    }

    // What reading the file leaves: its value or error, its log lines and the digest it folds.
    static std::string Outcome(Mod& mod, const char* file, bool strict)
    {
        std::memset(g_currentDigest, 0, sizeof g_currentDigest);
        std::string result;
        const std::string log = Logged([&] {
            try {
                const Json value = strict ? ReadModDataFileStrict(mod, file) : ReadModDataFile(mod, file);
                result = "value " + value.Dump(0, "");
            } catch (const std::exception& e) {
                result = std::string("error ") + e.what();
            }
        });
        return result + " | log " + log + " | digest " + g_currentDigest;
    }

    ModList mods;
};

const char* const kFiles[] = {"data\\good.json",  "data\\broken.json", "data\\blank.json", "data\\trailing.json",
                              "data\\empty.json", "data\\missing.json", "data\\folder.json"};

} // namespace

// Every kind of file, read leniently and strictly, through the read-ahead and on the spot.
TEST_F(DataFilePrefetchTest, ReadingAheadGivesWhatReadingOnTheSpotGives)
{
    WriteMod("a", Package("a"),
             {{"data/good.json", "{\"x\": [1, 2.5, \"three\"]}"},
              {"data/broken.json", "[1, }"},
              {"data/blank.json", " \n\t"},
              {"data/trailing.json", "{} x"},
              {"data/empty.json", ""}});
    fs::create_directories(m_dir / "mods/a/data/folder.json");
    Mod& mod = AddMod("a");

    std::vector<std::string> onTheSpot;
    for (const char* file : kFiles)
        for (const bool strict : {false, true}) onTheSpot.push_back(Outcome(mod, file, strict));
    // The cases differ from each other, so the comparison below means something.
    EXPECT_NE(onTheSpot[2], onTheSpot[3]); // broken: a warning, then an error
    EXPECT_NE(onTheSpot[10], onTheSpot[11]); // missing: folded leniently, not strictly
    EXPECT_NE(onTheSpot[0].find("\"three\""), std::string::npos) << onTheSpot[0];

    std::vector<const char*> list;
    for (const char* file : kFiles) list.insert(list.end(), {file, file});
    for (const unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        LoaderWorkers pool(workers);
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, list, &pool);
        ASSERT_EQ(DataFilePrefetch::OfThisThread(), &prefetch);
        std::vector<std::string> ahead;
        for (const char* file : kFiles)
            for (const bool strict : {false, true}) ahead.push_back(Outcome(mod, file, strict));
        EXPECT_EQ(ahead, onTheSpot);
        EXPECT_EQ(prefetch.Taken(), list.size());
        EXPECT_EQ(prefetch.Missed(), 0u);
    }
    EXPECT_EQ(DataFilePrefetch::OfThisThread(), nullptr);
}

// A name in the lists that leaves the mod's folder is read by no worker, even where the file it
// names exists: the reader gets what reading on the spot gives (the refusal in the log, no value).
TEST_F(DataFilePrefetchTest, ANameLeavingTheModIsNotReadAhead)
{
    WriteMod("a", Package("a"), {{"data/good.json", "[1]"}});
    WriteMod("b", Package("b"), {{"data/secret.json", "[2]"}});
    Mod& mod = AddMod("a");
    AddMod("b");
    const std::vector<const char*> hostile = {"..\\b\\data\\secret.json", "../b/data/secret.json",
                                              "/../b/data/secret.json", "data/../../b/data/secret.json"};
    std::vector<std::string> onTheSpot;
    for (const char* file : hostile) {
        onTheSpot.push_back(Outcome(mod, file, false));
        EXPECT_NE(onTheSpot.back().find("Refused a path that leaves the folder of the mod mods/a"), std::string::npos)
            << onTheSpot.back();
        EXPECT_EQ(onTheSpot.back().find("[2]"), std::string::npos) << onTheSpot.back();
    }

    LoaderWorkers pool(2);
    DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, hostile, &pool);
    std::vector<std::string> ahead;
    for (const char* file : hostile) ahead.push_back(Outcome(mod, file, false));
    EXPECT_EQ(ahead, onTheSpot);
    EXPECT_EQ(prefetch.Taken(), 0u);
    EXPECT_EQ(prefetch.Missed(), hostile.size());
}

// A file named twice is taken twice; a third read, or a file not named, is read on the spot with
// the same result. A file the worker cannot read quietly is read on the spot too, with its error.
TEST_F(DataFilePrefetchTest, FilesAreTakenAsOftenAsTheListNamesThem)
{
    WriteMod("a", Package("a"), {{"data/good.json", "[1]"}, {"data/other.json", "[2]"}});
    ASSERT_EQ(mkfifo((m_dir / "mods/a/data/fifo.json").c_str(), 0600), 0);
    Mod& mod = AddMod("a");
    const std::string good = Outcome(mod, "data\\good.json", true);
    const std::string other = Outcome(mod, "data\\other.json", true);
    const std::string fifo = Outcome(mod, "data\\fifo.json", true);
    EXPECT_NE(fifo.find("error "), std::string::npos) << fifo;

    LoaderWorkers pool(2);
    DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {},
                              {"data\\good.json", "data\\good.json", "data\\fifo.json"}, &pool);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Outcome(mod, "data\\good.json", true), good) << i;
    EXPECT_EQ(Outcome(mod, "data\\other.json", true), other);
    EXPECT_EQ(Outcome(mod, "data\\fifo.json", true), fifo);
    EXPECT_EQ(prefetch.Taken(), 2u);
    EXPECT_EQ(prefetch.Missed(), 3u);
}

// Files are served to the mod the loader is in and the mods after it, the leading files of every
// folder first; a file of a mod left is read on the spot. Many mods read one after another all
// come from the workers.
TEST_F(DataFilePrefetchTest, TheModsLeftAreServedNoMore)
{
    const int count = 24;
    std::vector<Mod*> list;
    for (int m = 0; m < count; ++m) {
        const std::string id = "m" + std::to_string(100 + m);
        WriteMod(id, Package(id), {{"data/a.json", "[" + std::to_string(m) + "]"}, {"data/b.json", "{}"}});
        list.push_back(&AddMod(id));
    }
    auto at = [&](int m) -> Mod& { return *list[static_cast<size_t>(m)]; };
    const std::string firstA = Outcome(at(0), "data\\a.json", true);
    const std::string secondA = Outcome(at(1), "data\\a.json", true);
    LoaderWorkers pool(3);
    {
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {"package.json"}, {"data\\a.json", "data\\b.json"},
                                  &pool);
        // Every package, as the loader takes them before it enters any mod.
        for (int m = 0; m < count; ++m) {
            DataFilePrefetch::File package;
            ASSERT_TRUE(prefetch.Take(at(m).modPath, "package.json", package)) << m;
            const std::string text = Package(at(m).modId);
            EXPECT_EQ(package.size, text.size());
            EXPECT_EQ(package.value.Dump(0, ""), Json::Load(text).Dump(0, ""));
            EXPECT_TRUE(package.diagnostics.empty());
            EXPECT_EQ(package.md5, ContentMd5(text));
        }
        EXPECT_EQ(Outcome(at(1), "data\\a.json", true), secondA); // a mod ahead
        EXPECT_EQ(Outcome(at(0), "data\\a.json", true), firstA);
        EXPECT_EQ(prefetch.Taken(), static_cast<size_t>(count) + 2u);
        EXPECT_EQ(prefetch.Missed(), 0u);
        prefetch.Enter(at(2));
        // The mods left had their files dropped.
        EXPECT_EQ(Outcome(at(0), "data\\b.json", true), Outcome(at(0), "data\\b.json", true));
        EXPECT_EQ(Outcome(at(1), "data\\b.json", false), Outcome(at(1), "data\\b.json", false));
        EXPECT_EQ(prefetch.Missed(), 4u);
        for (int m = 2; m < count; ++m) {
            prefetch.Enter(at(m));
            const std::string a = Outcome(at(m), "data\\a.json", true);
            EXPECT_NE(a.find("value [" + std::to_string(m) + "]"), std::string::npos) << a;
            Outcome(at(m), "data\\b.json", false);
        }
        EXPECT_EQ(prefetch.Taken(), static_cast<size_t>(count) + 2u + 2u * static_cast<size_t>(count - 2));
        EXPECT_EQ(prefetch.Missed(), 4u);
    }
    // A pass that ends early, with the workers far ahead, ends at once; the same workers then
    // serve another pass.
    {
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, {"data\\a.json", "data\\b.json"}, &pool);
        prefetch.Enter(at(1));
    }
    {
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, {"data\\b.json"}, &pool);
        EXPECT_EQ(Outcome(at(0), "data\\b.json", false), Outcome(at(0), "data\\b.json", false));
        EXPECT_EQ(prefetch.Taken(), 1u);
    }
}

// With no worker, or an empty list, there is nothing to take: every file is read on the spot.
TEST_F(DataFilePrefetchTest, WithoutWorkersEveryFileIsReadOnTheSpot)
{
    WriteMod("a", Package("a"), {{"data/good.json", "[1]"}});
    Mod& mod = AddMod("a");
    const std::string good = Outcome(mod, "data\\good.json", false);
    for (const auto& setup : {std::make_pair(0u, std::vector<const char*>{"data\\good.json"}),
                              std::make_pair(2u, std::vector<const char*>{})}) {
        LoaderWorkers pool(setup.first);
        DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, setup.second, &pool);
        EXPECT_EQ(Outcome(mod, "data\\good.json", false), good);
        EXPECT_EQ(prefetch.Taken(), 0u);
        EXPECT_EQ(prefetch.Missed(), 1u);
    }
}

// The loading thread checks each name once for the whole pass: every name, read again and among
// others, in every mod, strictly and not, still gives what reading it without a prefetch gives.
TEST_F(DataFilePrefetchTest, NamesCheckedOnceGiveWhatCheckingEachReadGives)
{
    WriteMod("a", Package("a"), {{"data/good.json", "[1]"}, {"data/broken.json", "[1,"}, {"data/blank.json", " "}});
    WriteMod("b", Package("b"), {{"data/good.json", "[2]"}, {"data/secret.json", "[3]"}});
    Mod& a = AddMod("a");
    Mod& b = AddMod("b");
    const std::vector<const char*> files = {"data\\good.json", "data/good.json", "data\\broken.json",
                                            "data\\blank.json", "data\\missing.json", "../b/data/secret.json"};
    std::vector<std::string> alone;
    for (int round = 0; round < 2; ++round)
        for (Mod* mod : {&a, &b})
            for (const char* file : files)
                for (const bool strict : {false, true}) alone.push_back(Outcome(*mod, file, strict));
    LoaderWorkers pool(0);
    DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, {}, &pool);
    std::vector<std::string> checkedOnce;
    for (int round = 0; round < 2; ++round)
        for (Mod* mod : {&a, &b})
            for (const char* file : files)
                for (const bool strict : {false, true}) checkedOnce.push_back(Outcome(*mod, file, strict));
    EXPECT_EQ(checkedOnce, alone);
    EXPECT_NE(alone[0].find("[1]"), std::string::npos) << alone[0];
    EXPECT_NE(alone[files.size() * 2].find("[2]"), std::string::npos) << alone[files.size() * 2];
}

// Served from the asset store, the loading thread finds each mod's folder once for all the files
// it is asked for: every name, in each mod in turn and back again, strictly and not, gives what
// reading it without a prefetch gives -- a file, a missing one, one in a missing folder, a folder,
// a name leaving the mod, and a mod whose folder the store does not hold.
TEST_F(DataFilePrefetchTest, TheStoreFolderOfEachModGivesWhatAskingTheStoreGives)
{
    WriteMod("a", Package("a"), {{"data/good.json", "[1]"}, {"data/sub/deep.json", "[4]"}});
    WriteMod("b", Package("b"), {{"data/good.json", "[2]"}, {"data/secret.json", "[3]"}});
    fs::create_directories(m_dir / "mods/a/data/folder.json");
    Kelvane::g_debugConfig.SetDevMode(false);
    Kelvane::AssetManager::ClearSourceMappings();
    Kelvane::AssetManager::SourceList sources;
    sources.Add(std::make_pair(Kelvane::IString(Abs("mods")), Kelvane::IString("mods")));
    Kelvane::g_assetRoot = Kelvane::AssetFolder();
    Logged([&] { Kelvane::AssetManager::GenerateAssetIndex(sources, Kelvane::g_assetRoot); });
    ASSERT_FALSE(Kelvane::AssetManager::IsDevMode());
    Mod& a = AddMod("a");
    Mod& b = AddMod("b");
    Mod& gone = AddMod("gone");
    const std::vector<const char*> files = {"data\\good.json",  "data/sub/deep.json", "data\\missing.json",
                                            "nothing/x.json",   "data\\folder.json",  "../b/data/secret.json",
                                            "data\\secret.json"};
    const std::vector<Mod*> order = {&a, &b, &a, &gone, &b};
    std::vector<std::string> alone;
    for (Mod* mod : order)
        for (const char* file : files)
            for (const bool strict : {false, true}) alone.push_back(Outcome(*mod, file, strict));
    // The cases differ: the store holds what was written, and only there.
    EXPECT_NE(alone[2].find("[4]"), std::string::npos) << alone[2];
    EXPECT_NE(alone[files.size() * 2 + 13].find("[3]"), std::string::npos) << alone[files.size() * 2 + 13];
    EXPECT_EQ(alone[13].find("[3]"), std::string::npos) << alone[13];

    LoaderWorkers pool(0);
    DataFilePrefetch prefetch(DataFilePrefetch::FoldersOf(mods), {}, {}, &pool);
    std::vector<std::string> found;
    for (Mod* mod : order) {
        prefetch.Enter(*mod);
        for (const char* file : files)
            for (const bool strict : {false, true}) found.push_back(Outcome(*mod, file, strict));
    }
    EXPECT_EQ(found, alone);
    for (Mod* mod : order)
        for (const char* file : files) {
            const Kelvane::CheckedPath path = Kelvane::CheckedPath::Check(file);
            std::string asked;
            bool cached = false;
            const bool plain = Logged([&] { asked = mod->Exists(path) ? "yes" : "no"; }).empty();
            Logged([&] { cached = prefetch.Exists(*mod, path); });
            EXPECT_EQ(cached ? "yes" : "no", asked) << mod->modId << " " << file << (plain ? "" : " (refused)");
        }
}
