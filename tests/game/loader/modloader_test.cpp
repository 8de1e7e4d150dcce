#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/contentdigest.h"
#include "content/datafileprefetch.h"
#include "content/enumnametables.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "content/mod.h"
#include "loader/modloader.h"
#include "content/nameidmapper.h"
#include "game/loader/modfixture.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "utils/kvmd5.h"
#include "script/luainterrupt.h"

using Kelvane::IString;
using Kelvane::Json;
using namespace KvTest;

namespace {

class ModLoaderTest : public ModFixture {
protected:
    std::vector<std::string> LoadedIds() const
    {
        std::vector<std::string> ids;
        for (Mod* mod = g_modList ? g_modList->first : nullptr; mod; mod = mod->next) ids.push_back(mod->modId);
        return ids;
    }
    std::vector<std::string> RefusedFolders() const
    {
        std::vector<std::string> folders;
        for (const auto& r : g_modLoader->Refused()) folders.push_back(r.folder);
        return folders;
    }
    std::string RefusalOf(const std::string& folder) const
    {
        for (const auto& r : g_modLoader->Refused())
            if (r.folder == folder) return r.message;
        return "<loaded>";
    }
};

} // namespace

// At a player's console level the load prints no line per mod and phase (each would be a write
// of the loading thread's own); at the debug level it prints both, in load order.
TEST_F(ModLoaderTest, ThePerModPhaseLinesShowOnlyAtTheDebugConsoleLevel)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    WriteMod("Extra", Package("Extra"), {{"data/items.json", R"(["gem"])"}});
    const Kelvane::EnumLogLevel console = Kelvane::Log::GetConsoleLevel();
    const struct {
        Kelvane::EnumLogLevel level;
        bool shown;
    } cases[] = {{Kelvane::EnumLogLevel::Info, false}, {Kelvane::EnumLogLevel::Debug, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown ? "debug" : "info");
        Kelvane::Log::SetConsoleLevel(c.level);
        const std::string log = Load();
        Kelvane::Log::SetConsoleLevel(console);
        ASSERT_TRUE(succeeded) << progress.FailureText();
        const size_t registering = log.find("Registering Mod: Extra mod(Extra)");
        const size_t initializing = log.find("Initializing Mod: Extra mod(Extra)");
        EXPECT_EQ(registering != std::string::npos, c.shown) << log;
        EXPECT_EQ(initializing != std::string::npos, c.shown) << log;
        if (c.shown) {
            EXPECT_LT(registering, initializing) << log;
        }
        Logged([] { ReleaseGameData(); });
    }
}

TEST_F(ModLoaderTest, ASecondModAddsItemsAfterTheBaseModAndItsNamesResolve)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone", "stick"])"}});
    WriteMod("Extra", Package("Extra", R"("objectFolders": {"items": "content\\items\\"})"),
             {{"data/items.json", R"(["gem"])"},
              {"content/items/ring.json", R"({"ring": {"after": "stone"}})"},
              {"content/items/amulet.json", R"({"amulet": {"after": "gem"}})"}});
    WriteMod("Zed", Package("Zed"), {{"data/items.json", R"(["stone"])"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();

    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "Extra", "Zed"}));
    using Names = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(registered["Grovanthel"], (Names{{"stone", 1}, {"stick", 2}}));
    // Object-folder items come first (in id order), then the data file's.
    EXPECT_EQ(registered["Extra"], (Names{{"amulet", 3}, {"ring", 4}, {"gem", 5}}));
    EXPECT_EQ(registered["Zed"], (Names{{"stone", 6}})); // its own "stone", beside the base mod's
    EXPECT_EQ(resolved["Extra/ring"], 1);                // the base mod's names are bare everywhere
    EXPECT_EQ(resolved["Extra/amulet"], 5);              // a mod's own names are bare inside it

    const NameIdMapper& root = RootRegistry(ModKind::ITEM);
    EXPECT_EQ(root.Count(), 6);
    EXPECT_EQ(root.FindID("stone"), 1);
    EXPECT_EQ(root.FindID("Grovanthel:stick"), 2);
    EXPECT_EQ(root.FindID("gem"), 0);
    EXPECT_EQ(root.FindID("Extra:gem"), 5);
    EXPECT_EQ(root.GetName(6), "Zed:stone");
    const Mod* zed = g_modList->GetByID("Zed");
    ASSERT_NE(zed, nullptr);
    EXPECT_EQ(zed->index, 2);
    EXPECT_EQ(zed->registries[ModKind::ITEM].FindID("stone"), 6);
    EXPECT_EQ(zed->registries[ModKind::ITEM].FindID("Extra:gem"), 5);
    EXPECT_EQ(zed->registries[ModKind::ITEM].FindID("gem"), 0);
    EXPECT_EQ(g_modList->GetByID("extra"), nullptr);
    EXPECT_EQ(g_modList->GetByID("Extra")->objectFolders.at("items"), "content/items");
    // After loading, no mod keeps its content objects.
    EXPECT_TRUE(g_modList->GetByID("Extra")->contents[12].ordered.empty());
}

TEST_F(ModLoaderTest, LoadOrderIsTheBaseModThenFolderNamesInByteOrder)
{
    WriteBaseMod();
    for (const char* folder : {"b", "a10", "a2", "emptymod", "EmptyMod", "apis", "APIs", "GrovanthelAPIs"})
        WriteMod(folder, Package(std::string("id_") + folder));
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "id_a10", "id_a2", "id_b", "id_emptymod"}));
    EXPECT_TRUE(g_modLoader->Refused().empty());
    for (int i = 0; i < g_modList->Count(); ++i) EXPECT_EQ(g_modList->mods[i]->index, i);
    EXPECT_TRUE(g_modList->first->isBase);
    EXPECT_TRUE(g_modList->first->registries[ModKind::BUFF].IsBase());
    EXPECT_FALSE(g_modList->last->isBase);
}

TEST_F(ModLoaderTest, BrokenPackagesAreRefusedWithTheirMessageAndTheOthersStillLoad)
{
    WriteBaseMod();
    WriteMod("Good", Package("good", R"("side": 2, "useSaver": "yes")"));
    // "Old" is written for an earlier edition still in the history.
    WriteMod("Old", R"({"id": "old", "displayName": "Old", "version": "2", "gameVersion": "Pradel 1.1",
                       "useSaver": true, "side": "CLIENT_ONLY"})");
    Write("mods/NoPackage/data/items.json", "[]");
    WriteMod("NoVersion", R"({"id": "nv", "displayName": "No version", "gameVersion": "Vorrelite Edition"})");
    WriteMod("NotJson", "this is no package");
    WriteMod("Unknown", Package("unknown").replace(Package("unknown").find("Vorrelite Edition"), 17, "Pradel 2.0"));
    WriteMod("BadSide", Package("badside", R"("side": "BOTH")"));
    WriteMod("Twin", Package("good"));
    WriteMod("Escape", Package("escape", R"("objectFolders": {"items": "..\\Good"})"));
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();

    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "good", "old"}));
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"NoPackage", "Cannot find package.json in directory: NoPackage\n"},
        {"NoVersion", "Cannot read json object: null\n"},
        {"NotJson", "Cannot read json object: null\n"},
        {"Unknown", "Cannot find \"Pradel 2.0\" in version histories.\n"},
        {"BadSide", "Cannot get string key from mapper:\nBOTH\n"},
        {"Twin", "There are multiple mod IDs: \"good\"\n"},
        {"Escape", "The object folder \"../Good\" of \"items\" is not a path inside the mod.\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RefusalOf(c.folder), c.message) << c.folder;
    EXPECT_EQ(g_modLoader->Refused().size(), std::size(cases));

    const Mod* good = g_modList->GetByID("good");
    EXPECT_EQ(good->side, 0);        // a side given as a number is ignored
    EXPECT_FALSE(good->useSaver);    // so is a string for the saver switch
    const Mod* old = g_modList->GetByID("old");
    EXPECT_EQ(old->side, 1);
    EXPECT_TRUE(old->useSaver);
    EXPECT_EQ(old->gameVersion, "Pradel 1.1");
    // Refused mods are not in the manifest the handshake sends.
    EXPECT_EQ(g_modManifest.Size(), 3);
    EXPECT_EQ(g_modManifest.Get("old")[0].ToInt(), 1);
    // The loaded mods' data files were read ahead from their folders, past the refused ones.
    const ModLoader::ReadAhead& readAhead = g_modLoader->ReadAheadCounts();
    if (DataFilePrefetch::DefaultWorkers() > 0) {
        EXPECT_EQ(readAhead.onTheSpot, 0u);
        EXPECT_GT(readAhead.taken, 0u);
    }
}

TEST_F(ModLoaderTest, PackageReading)
{
    ModList list;
    ModLoader loader(list);
    loader.versionHistory["Future"] = 13;
    Mod mod;
    EXPECT_EQ(ThrownText<std::runtime_error>([&] {
                  loader.ReadPackage(mod, R"({"id": "f", "displayName": "F", "version": "1", "gameVersion": "Future"})");
              }),
              "Current version \"Vorrelite Edition\" cannot support version \"Future\".\n");

    Mod folders;
    loader.ReadPackage(folders, R"({"id": "m", "displayName": "M", "version": "1", "gameVersion": "Pradel 0.1",
        "objectFolders": {"player": "scripts\\global", "npc_ai_global": "ai\\\\npc\\", "items": "/abs/items",
                          "blocks": 5, "custom": "x"}})");
    EXPECT_EQ(folders.objectFolders.at("items"), "abs/items"); // a leading separator is dropped: inside the mod
    EXPECT_EQ(folders.objectFolders.at("blocks"), "");
    EXPECT_EQ(folders.objectFolders.at("custom"), "x");
    EXPECT_EQ(folders.globalScripts.at(ModKind::GLOBAL_PLAYER).Given().Str(), "scripts/global/GlobalPlayer.json");
    EXPECT_EQ(folders.globalFolders.at(ModKind::GLOBAL_NPC_AI).Str(), "ai/npc");
    EXPECT_EQ(folders.registries[ModKind::TREE].Prefix(), "m:");

    for (const char* bad : {R"("a/../../b")", R"("..\\..\\x")", R"("..")", R"("C:\\x")"}) {
        Mod m;
        const std::string package =
            std::string(R"({"id": "m", "displayName": "M", "version": "1", "gameVersion": "Pradel 0.1", "objectFolders": {"items": )") +
            bad + "}}";
        EXPECT_THROW(loader.ReadPackage(m, package), std::runtime_error) << bad;
    }
}

TEST_F(ModLoaderTest, TheBaseModCannotBeLeftOut)
{
    WriteMod("Other", Package("other"));
    Load();
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(GameDataLoaded.load());
    EXPECT_TRUE(progress.Failed());
    EXPECT_EQ(progress.FailureText(), "mod code path not found: mods/Grovanthel");

    Logged([] { ReleaseGameData(); });
    WriteBaseMod();
    Write("mods/Grovanthel/package.json", R"({"id": "Grovanthel"})");
    LoadingProgress again;
    Load(again);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(again.FailureText(), "Cannot read json object: null\n");
}

// A mod whose content fails -- in any of its phases, a name of 5 MiB among them -- is left out
// whole: the loading starts again without it, so none of its names stays registered and the mods
// after it take the ids they would have had without it. Its name and the phase's nested message
// are kept for the mod list and shown on the loading screen; the other mods load.
TEST_F(ModLoaderTest, AModWhoseContentFailsIsLeftOutWholeWithItsNestedMessage)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    WriteMod("Zed", Package("Zed"), {{"data/items.json", R"(["pearl"])"}});
    const std::string longName(5 * 1024 * 1024, 'q');
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message; // its start, when it ends in a cut name
        bool whole;
    } cases[] = {
        {"an id that names nothing",
         {{"items/a.json", R"({"a": {"after": "nope"}})"}},
         "\"Extra\" mod data registration failed: An error occurred while registering data:\n"
         "items/a.json Initialize Error:\nCannot get id from key: \"nope\"\n\n",
         true},
        {"two objects of one name",
         {{"items/a.json", R"({"gem": {}})"}, {"items/b.json", R"({"gem": {}})"}},
         "\"Extra\" mod loading contents failed: An error occurred while loading contents:\n"
         "Cannot read from: items/b.json\nID conflict: gem\n\n",
         true},
        {"a file of two objects",
         {{"items/a.json", R"({"x": {}, "y": {}})"}},
         "\"Extra\" mod loading contents failed: An error occurred while loading contents:\n"
         "Cannot read from: items/a.json\nBad format.\n\n",
         true},
        {"a name that is no name",
         {{"items/a.json", R"({"bad-name": {}})"}},
         "\"Extra\" mod ID registration failed: An error occurred while registering IDs:\n"
         "The name does not match the regular expression \"[a-zA-Z0-9_]+\":\nbad-name\n",
         true},
        {"a name of 5 MiB",
         {{"items/a.json", R"({"gem": {}})"}, {"data/items.json", "[\"" + longName + "\"]"}},
         "\"Extra\" mod ID registration failed: An error occurred while registering IDs:\n"
         "The name is too long (",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Logged([] { ReleaseGameData(); });
        registered.clear();
        resolved.clear();
        std::filesystem::remove_all(m_dir / "mods" / "Extra");
        WriteMod("Extra", Package("Extra", R"("objectFolders": {"items": "items"})"), c.files);
        LoadingProgress fresh;
        const std::string log = Load(fresh);
        ASSERT_TRUE(succeeded) << fresh.FailureText();
        EXPECT_FALSE(fresh.Failed());
        EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "Zed"}));
        ASSERT_EQ(g_modList->leftOut.size(), 1u);
        const LeftOutMod& out = g_modList->leftOut[0];
        EXPECT_EQ(out.folder, "Extra");
        EXPECT_EQ(out.name, "Extra mod");
        if (c.whole) EXPECT_EQ(out.message, c.message);
        else EXPECT_EQ(out.message.rfind(c.message, 0), 0u) << out.message;
        EXPECT_LT(out.message.size(), 1000u) << "the name is not carried whole";
        EXPECT_EQ(RefusalOf("Extra"), out.message);
        // None of its names stays; the next mod's names follow the base mod's.
        const NameIdMapper& root = RootRegistry(ModKind::ITEM);
        EXPECT_EQ(root.Count(), 2);
        EXPECT_EQ(root.FindID("stone"), 1);
        EXPECT_EQ(root.FindID("Zed:pearl"), 2);
        for (const char* name : {"Extra:gem", "Extra:a", "Extra:x", "Extra:bad-name"})
            EXPECT_EQ(root.FindID(name), 0) << name;
        // Named on the loading screen, with the start of its message; logged with its folder.
        const std::vector<std::string> notices = fresh.Notices();
        ASSERT_EQ(notices.size(), 1u);
        // One line: the cause, without the phase's wording around it.
        const size_t cause = out.message.find('\n') + 1;
        const std::string firstCauseLine = out.message.substr(cause, out.message.find('\n', cause) - cause);
        EXPECT_EQ(notices[0].rfind("The mod \"Extra mod\" is not loaded: " + firstCauseLine.substr(0, 100), 0), 0u)
            << notices[0];
        EXPECT_EQ(notices[0].find('\n'), std::string::npos) << notices[0];
        EXPECT_EQ(notices[0].find("An error occurred"), std::string::npos) << notices[0];
        EXPECT_LT(notices[0].size(), 400u);
        EXPECT_NE(log.find("[ERROR]The mod \"Extra mod\" (folder \"Extra\") is left out"), std::string::npos) << log;
        EXPECT_TRUE(GameDataLoaded.load());
    }
}

// Two failing mods are both left out, one loading pass each; a mod whose package is refused is
// listed beside them in the mod list's left-out mods.
TEST_F(ModLoaderTest, EveryFailingModIsLeftOutAndListedWithTheRefusedPackages)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    WriteMod("a", Package("a"), {{"data/items.json", R"(["bad-a"])"}});
    WriteMod("b", Package("b"), {{"data/items.json", R"(["good"])"}});
    WriteMod("c", "{not a package");
    WriteMod("d", Package("d"), {{"data/items.json", R"(["bad-d"])"}});
    const std::string log = Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "b"}));
    std::vector<std::string> folders;
    for (const LeftOutMod& out : g_modList->leftOut) folders.push_back(out.folder);
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "c", "d"})) << "in load order";
    EXPECT_EQ(g_modList->leftOut[1].name, "c") << "a refused package names no mod: its folder stands for it";
    // Named under the bar, each once: the two whose content failed, and the refused package.
    EXPECT_EQ(progress.Notices().size(), 3u);
    EXPECT_EQ(RootRegistry(ModKind::ITEM).Count(), 2);
    EXPECT_EQ(RootRegistry(ModKind::ITEM).FindID("b:good"), 2);
}

// The base mod cannot be left out: a failure of its content still ends the loading.
TEST_F(ModLoaderTest, ABaseModContentFailureStillEndsTheLoad)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["bad-name"])"}});
    WriteMod("Zed", Package("Zed"), {{"data/items.json", R"(["pearl"])"}});
    Load();
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(progress.Failed());
    EXPECT_FALSE(GameDataLoaded.load());
    EXPECT_EQ(progress.FailureText(),
              "\"Grovanthel\" mod ID registration failed: An error occurred while registering IDs:\n"
              "The name does not match the regular expression \"[a-zA-Z0-9_]+\":\nbad-name\n");
    EXPECT_TRUE(progress.Notices().empty());
}

TEST_F(ModLoaderTest, ProgressOfTheLoaderAndThePhases)
{
    struct Seen {
        std::string whole, step;
        int from, span, done, total, percent;
    };
    std::vector<Seen> seen;
    kinds = GameContentKinds();
    for (ContentKindRow& row : kinds) {
        if (std::string(row.kind) == "skeletons") {
            row.registerIds = [&](Mod&) {
                SetLoadingCounts(3, 4);
                const auto s = progress.Get(1);
                seen.push_back({progress.Get(0).text, s.text, s.from, s.span, s.done, s.total, progress.Percent()});
            };
            row.initialize = [&](Mod&) {
                const auto s = progress.Get(1);
                seen.push_back({progress.Get(0).text, s.text, s.from, s.span, s.done, s.total, progress.Percent()});
            };
        }
    }
    WriteBaseMod();
    for (const char* folder : {"a", "b", "c"}) WriteMod(folder, Package(folder));
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[1].whole, "ModLoader - Registering (2/4 Mods) - a mod");
    EXPECT_EQ(seen[1].step, "ModLoader - Registering");
    EXPECT_EQ(seen[1].from, 30);
    EXPECT_EQ(seen[1].span, 5);
    EXPECT_EQ(seen[4].whole, "ModLoader - Initializing (1/4 Mods) - Grovanthel mod");
    EXPECT_EQ(seen[4].step, "ModLoader - Loading");
    // Setting a stage's range keeps the counts the readers set.
    EXPECT_EQ(seen[4].done, 3);
    EXPECT_EQ(seen[4].total, 4);
    const LoadingProgress::Stage whole = progress.Get(0);
    EXPECT_EQ(whole.text, "Grovanthel Engine - Finishing up");
    EXPECT_EQ(whole.from, 90);
    EXPECT_EQ(progress.Percent(), 90);

    // The whole loading's percentage grows mod by mod through both passes: registering covers 2 to
    // 10, initialising 10 to 90.
    std::vector<int> percents;
    for (const Seen& s : seen) percents.push_back(s.percent);
    EXPECT_EQ(percents, (std::vector<int>{2, 4, 6, 8, 10, 30, 50, 70}));

    // Each pass ends at the end of its range.
    Logged([] { ReleaseGameData(); });
    LoadingProgress direct;
    g_loadingProgress = &direct;
    FillEnumNameTables();
    ModList list;
    ModLoader loader(list);
    Logged([&] { loader.Register(); });
    EXPECT_FLOAT_EQ(direct.Get(0).fraction, 1.0f);
    EXPECT_EQ(direct.Percent(), 10);
    Logged([&] { loader.Initialize(); });
    EXPECT_EQ(direct.Percent(), 90);
    g_loadingProgress = nullptr;
}

// No content kind is skipped: every row registers and reads its kind, but for the buildings,
// which are read in the first row (before any kind that names them) and registered in their own.
TEST(ContentKindsTest, EveryKindRegistersAndReadsItsContent)
{
    int buildingRows = 0;
    for (const ContentKindRow& row : GameContentKinds()) {
        SCOPED_TRACE(row.kind);
        if (std::string(row.kind).rfind("buildings", 0) == 0) {
            ++buildingRows;
            EXPECT_TRUE(static_cast<bool>(row.registerIds) != static_cast<bool>(row.initialize));
            continue;
        }
        EXPECT_TRUE(static_cast<bool>(row.registerIds));
        EXPECT_TRUE(static_cast<bool>(row.initialize));
    }
    EXPECT_EQ(buildingRows, 2);
}

TEST(ContentDigestTest, TheDigestOfAnEmptyTextIsTheHashOfNoBytes)
{
    // A missing data file folds the digest of an empty text, which is not worked out each time.
    const std::string hashed = Kelvane::MD5::ToHex(Kelvane::MD5::Of("", 0)).Str();
    EXPECT_EQ(hashed, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ContentMd5(std::string()), hashed);
    EXPECT_EQ(ContentMd5("abc", 0), hashed);
    EXPECT_EQ(ContentMd5(nullptr, 0), hashed);
    EXPECT_EQ(ContentMd5("a"), Kelvane::MD5::ToHex(Kelvane::MD5::Of("a", 1)).Str());
}

TEST_F(ModLoaderTest, DigestsFoldThePackageAndDataFilesOnly)
{
    std::memset(g_currentDigest, 0, sizeof g_currentDigest);
    FoldContentDigest(ContentMd5("abc"));
    EXPECT_STREQ(g_currentDigest, "ec0405c5aef93e771cd80e0db180b88b");
    FoldContentDigest(ContentMd5("abc"));
    EXPECT_STREQ(g_currentDigest, "27412247ef425e78f310f5f37428df1d");

    UseItemsRow();
    WriteBaseMod();
    const std::string package = Package("Extra", R"("objectFolders": {"items": "items"})");
    WriteMod("Extra", package, {{"data/items.json", R"(["gem"])"}, {"items/a.json", R"({"a": {}})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    std::memset(g_currentDigest, 0, sizeof g_currentDigest);
    FoldContentDigest(ContentMd5(package));
    FoldContentDigest(ContentMd5(R"(["gem"])"));
    const std::string expected = g_currentDigest;
    EXPECT_EQ(std::string(g_modList->GetByID("Extra")->digest), expected);
    EXPECT_EQ(g_modManifest.Get("Extra")[1].ToString(), expected);

    // An object-folder file does not count; a data file does.
    Logged([] { ReleaseGameData(); });
    Write("mods/Extra/items/a.json", R"({"a": {"x": 1}})");
    Load();
    EXPECT_EQ(std::string(g_modList->GetByID("Extra")->digest), expected);
    Logged([] { ReleaseGameData(); });
    Write("mods/Extra/data/items.json", R"(["gem" ])");
    Load();
    EXPECT_NE(std::string(g_modList->GetByID("Extra")->digest), expected);
}

// Mods served from the asset store, as a player's game reads them: the digests the store's index
// keeps for the files are folded, and they are those of the texts. A file changed and stored
// again changes the mod's digest; so does an object damaged after it was stored.
TEST_F(ModLoaderTest, ModsFromTheStoreFoldTheDigestsOfTheirTexts)
{
    UseItemsRow();
    WriteBaseMod();
    const std::string package = Package("Extra");
    WriteMod("Extra", package, {{"data/items.json", R"(["gem"])"}});
    const auto store = [&] {
        Kelvane::g_debugConfig.SetDevMode(false);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::SourceList sources;
        sources.Add(std::make_pair(IString(Abs("mods")), IString("mods")));
        Kelvane::g_assetRoot = Kelvane::AssetFolder();
        Logged([&] { Kelvane::AssetManager::GenerateAssetIndex(sources, Kelvane::g_assetRoot); });
    };
    const auto folded = [](const std::vector<std::string>& texts) {
        std::memset(g_currentDigest, 0, sizeof g_currentDigest);
        for (const std::string& text : texts) FoldContentDigest(ContentMd5(text));
        return std::string(g_currentDigest);
    };
    const auto loaded = [&] {
        Logged([] { ReleaseGameData(); });
        Load();
        EXPECT_TRUE(succeeded) << progress.FailureText();
        const Mod* mod = g_modList ? g_modList->GetByID("Extra") : nullptr;
        return mod ? std::string(mod->digest) : std::string("<not loaded>");
    };

    store();
    ASSERT_FALSE(Kelvane::AssetManager::IsDevMode());
    EXPECT_EQ(loaded(), folded({package, R"(["gem"])"}));
    EXPECT_EQ(registered["Extra"].size(), 1u);
    if (DataFilePrefetch::DefaultWorkers() > 0) {
        EXPECT_EQ(g_modLoader->ReadAheadCounts().onTheSpot, 0u);
        EXPECT_GT(g_modLoader->ReadAheadCounts().taken, 0u);
    }

    Write("mods/Extra/data/items.json", R"(["gem", "ring"])");
    store();
    EXPECT_EQ(loaded(), folded({package, R"(["gem", "ring"])"}));

    const Kelvane::AssetFile* object = Kelvane::g_assetRoot.FindFile("mods/Extra/data/items.json");
    ASSERT_NE(object, nullptr);
    {
        std::ofstream damaged(object->DiskPath().Str(), std::ios::binary | std::ios::trunc);
        damaged << R"(["gem"])";
    }
    EXPECT_EQ(loaded(), folded({package, R"(["gem"])"}));
}

// Many mods, each folding data files in both passes -- read leniently and strictly, present and
// missing -- get the digests of the same texts folded one after another on the loading thread.
TEST_F(ModLoaderTest, DigestsOfManyModsAreThoseOfTheTextsFoldedInOrder)
{
    kinds = GameContentKinds();
    for (ContentKindRow& row : kinds) {
        if (std::string(row.kind) == "items") {
            row.registerIds = [](Mod& mod) {
                ReadModDataFile(mod, "data\\items.json");
                ReadModDataFileStrict(mod, "data\\ammos.json");
            };
            row.initialize = [](Mod& mod) { ReadModDataFileStrict(mod, "data\\item_config.json"); };
        } else if (std::string(row.kind) == "sounds") {
            row.registerIds = nullptr;
            row.initialize = [](Mod& mod) { ReadModDataFile(mod, "data\\sounds.json"); };
        } else if (std::string(row.kind) == "item AIs") {
            // The item configuration's folding is the items row's here.
            row.registerIds = row.initialize = nullptr;
        }
    }
    WriteBaseMod();
    std::map<std::string, std::vector<std::string>> folded; // mod id -> texts in folding order
    folded["Grovanthel"] = {Package("Grovanthel"), "", ""};
    for (int m = 0; m < 24; ++m) {
        const std::string id = "mod" + std::to_string(m);
        const std::string package = Package(id);
        const std::string items = "[\"item_" + std::to_string(m) + "\", " + std::string(static_cast<size_t>(m) * 97, ' ') + "1]";
        std::vector<std::pair<std::string, std::string>> files = {{"data/items.json", items}};
        std::vector<std::string>& texts = folded[id];
        texts = {package, items};
        if (m % 3 == 0) {
            files.push_back({"data/ammos.json", "  \n"});
            texts.push_back("  \n");
        }
        if (m % 2 == 0) {
            const std::string config = "{\"n\": " + std::to_string(m) + "}";
            files.push_back({"data/item_config.json", config});
            texts.push_back(config);
        }
        texts.push_back(m % 4 == 1 ? "[]" : ""); // sounds.json, folded also when missing
        if (m % 4 == 1) files.push_back({"data/sounds.json", "[]"});
        WriteMod(id, package, files);
    }
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_EQ(g_modManifest.Size(), 25);
    for (const auto& mod : folded) {
        std::memset(g_currentDigest, 0, sizeof g_currentDigest);
        for (const std::string& text : mod.second) FoldContentDigest(ContentMd5(text));
        EXPECT_EQ(std::string(g_modList->GetByID(mod.first)->digest), g_currentDigest) << mod.first;
        EXPECT_EQ(g_modManifest.Get(mod.first)[1].ToString(), g_currentDigest) << mod.first;
    }
}

// A data file that does not parse, in the middle of the third of four mods: the load fails with
// that mod's message after the log has registered the mods before it and that one, never the
// one after; the mods done before hold their complete digests.
TEST_F(ModLoaderTest, AFailureInTheMiddleOfAModIsReportedInOrder)
{
    kinds = GameContentKinds();
    for (ContentKindRow& row : kinds)
        if (std::string(row.kind) == "items")
            row.registerIds = [](Mod& mod) {
                ReadModDataFileStrict(mod, "data\\items.json");
                ReadModDataFileStrict(mod, "data\\ammos.json");
            };
    WriteBaseMod();
    WriteMod("a", Package("a"), {{"data/items.json", "[1]"}, {"data/ammos.json", "[2]"}});
    WriteMod("b", Package("b"), {{"data/items.json", "[3]"}, {"data/ammos.json", "[4, }"}});
    WriteMod("c", Package("c"), {{"data/items.json", "[5]"}});
    // The per-mod lines are debug lines: the console shows them at that level.
    const Kelvane::EnumLogLevel console = Kelvane::Log::GetConsoleLevel();
    Kelvane::Log::SetConsoleLevel(Kelvane::EnumLogLevel::Debug);
    const std::string log = Load();
    Kelvane::Log::SetConsoleLevel(console);
    ASSERT_TRUE(succeeded) << progress.FailureText();
    ASSERT_EQ(g_modList->leftOut.size(), 1u);
    EXPECT_EQ(g_modList->leftOut[0].message.rfind(
                  "\"b\" mod ID registration failed: An error occurred while registering IDs:\n"
                  "Cannot parse data\\ammos.json: ",
                  0),
              0u)
        << g_modList->leftOut[0].message;
    // The first pass stops at b's failure, before c; the second leaves b out and loads c.
    const size_t a = log.find("Registering Mod: a mod(a)");
    const size_t b = log.find("Registering Mod: b mod(b)");
    const size_t failure = log.find("\"b\" mod ID registration failed");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && failure != std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, failure);
    const size_t c = log.find("Registering Mod: c mod(c)");
    ASSERT_NE(c, std::string::npos) << log;
    EXPECT_LT(failure, c);
    EXPECT_EQ(log.find("Registering Mod: b mod(b)", b + 1), std::string::npos) << "b is not read again: " << log;

    // Leaving b out gives the others what a load without b at all gives them.
    const std::string digestA = g_modList->GetByID("a")->digest, digestC = g_modList->GetByID("c")->digest;
    Logged([] { ReleaseGameData(); });
    std::filesystem::remove_all(m_dir / "mods" / "b");
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_TRUE(g_modList->leftOut.empty());
    EXPECT_EQ(g_modList->GetByID("a")->digest, digestA);
    EXPECT_EQ(g_modList->GetByID("c")->digest, digestC);
}

TEST_F(ModLoaderTest, ModFilesAreReadOnlyInsideTheModsFolder)
{
    WriteBaseMod();
    WriteMod("Other", Package("other"), {{"secret.json", "{}"}});
    Write("outside.json", "{}");
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const Mod* base = g_modList->first;
    using Kelvane::CheckedPath;
    EXPECT_TRUE(base->Exists(CheckedPath::Check("package.json")));
    EXPECT_TRUE(base->Exists(CheckedPath::Check("\\package.json")));
    const std::string hostile[] = {"../Other/secret.json", "..\\Other\\secret.json", "../../outside.json",
                                   "/mods/Other/secret.json", Abs("outside.json"), std::string("a\0../x", 6),
                                   "C:\\outside.json", std::string(5000, 'a') + "/../../Other/secret.json", ""};
    for (const std::string& path : hostile) {
        Logged([&] {
            const CheckedPath checked = CheckedPath::Check(IString(path));
            EXPECT_FALSE(base->Exists(checked)) << path;
            EXPECT_EQ(base->ReadFile(checked, false), "") << path;
        });
    }
}

TEST_F(ModLoaderTest, VersionRequirements)
{
    const struct {
        const char* version;
        const char* required;
        bool ok;
    } cases[] = {
        {"1.2", "1.2", true},   {"1.2", "1.1", true},    {"1.2", "1", true},    {"1.2", "1.3", false},
        {"1.2", "0.9.9", false}, {"1.2", "1.2.0", true}, {"1.2", "1.2.1", false}, {"1.x", "1.0", true},
        {"1.x", "1.1", false},  {"3.0.1", "", true},     {"2.0", "1.5", false}, {"1.5.1", "1.5", true},
        {"99999999999999", "2147483647", true},          {"-1", "0", false},
    };
    for (const auto& c : cases) {
        Mod mod;
        mod.version = c.version;
        EXPECT_EQ(mod.IsVersionAtLeast(c.required), c.ok) << c.version << " vs " << c.required;
    }
}

TEST_F(ModLoaderTest, HostileFolderNamesInTheAssetIndexReadNothingOutsideTheirFolder)
{
    // The index, not raw folders: it may name folders as it likes, as a damaged mod pack could.
    Kelvane::g_debugConfig.SetDevMode(false);
    Kelvane::AssetManager::ClearSourceMappings();
    int fileNumber = 0;
    auto addFile = [&](Kelvane::AssetFolder& folder, const char* name, const std::string& content) {
        const std::string rel = "files/" + std::to_string(fileNumber++);
        Write(rel, content);
        Kelvane::AssetFile file(Kelvane::AssetFile::Loose, name, "", static_cast<uint32_t>(content.size()), false, 0);
        file.path = IString(Abs(rel));
        folder.AddFile(name, std::move(file));
    };
    Kelvane::AssetFolder& mods = Kelvane::g_assetRoot.GetOrAddFolder("mods");
    addFile(mods.AddFolder("Grovanthel"), "package.json", Package("Grovanthel"));
    Kelvane::AssetFolder& other = mods.AddFolder("Other");
    addFile(other, "package.json", Package("other", R"("objectFolders": {"items": "items"})"));
    addFile(other.AddFolder("items"), "secret.json", R"({"secret": {}})");
    const std::string longName(300, 'x');
    const std::string nulName("a\0b", 3);
    for (const std::string& name : {std::string(".."), nulName, longName, std::string("/etc"), std::string("x/../Other")})
        addFile(mods.AddFolder(IString(name)), "package.json",
                Package("hostile", R"("objectFolders": {"items": "Other/items"})"));
    addFile(mods.AddFolder("Evil"), "package.json", Package("evil", R"("objectFolders": {"items": "../Other/items"})"));
    addFile(mods.AddFolder("Evil2"), "package.json",
            Package("evil2", R"("objectFolders": {"items": "/mods/Other/items"})"));
    Kelvane::g_assetRoot.Rebuild();

    UseItemsRow();
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "evil2", "other"}));
    for (const std::string& name : {std::string(".."), nulName, longName, std::string("/etc"), std::string("x/../Other")})
        EXPECT_EQ(RefusalOf(name).rfind("Not a mod folder name", 0), 0u) << name;
    EXPECT_EQ(RefusalOf("Evil"), "The object folder \"../Other/items\" of \"items\" is not a path inside the mod.\n");
    // Only the mod that owns the object registered it.
    using Names = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(registered["other"], (Names{{"secret", 1}}));
    EXPECT_TRUE(registered["evil2"].empty());
    EXPECT_EQ(RootRegistry(ModKind::ITEM).Count(), 1);
}

namespace {

// JSON text nested that deep in arrays.
std::string NestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// A file of a mod whose parse stops before its end (nested too deeply, or ending inside a string)
// refuses the whole mod, named with the file in the log, the mod list and under the loading bar:
// the mod never loads with part of a file. What the lenient parser only warns of loads as before.
TEST_F(ModLoaderTest, AModFileCutShortByItsParseRefusesItsModNamingTheFile)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    WriteMod("Zed", Package("Zed"), {{"data/items.json", R"(["pearl"])"}});
    const std::string deep = NestedArrays(100000);
    const struct {
        const char* what;
        std::string package;
        std::vector<std::pair<std::string, std::string>> files;
        std::string cause; // empty: the mod loads
    } cases[] = {
        {"an object file nested 100,000 deep",
         Package("Extra", R"("objectFolders": {"items": "items"})"),
         {{"items/deep.json", R"({"deep": )" + deep + "}"}},
         "Bad JSON in mods/Extra/items/deep.json: ERROR: Parse: Too deeply nested, found '['"},
        {"a data file nested 100,000 deep", Package("Extra"), {{"data/items.json", deep}},
         "items.json: ERROR: Parse: Too deeply nested, found '['"},
        {"a data file ending inside a string", Package("Extra"), {{"data/items.json", R"(["gem", "pea)"}},
         "items.json: ERROR: String: Expected closing quote, found 'end of text'"},
        {"a package nested 100,000 deep", Package("Extra", R"("deep": )" + deep), {},
         "Bad JSON in mods/Extra/package.json: ERROR: Parse: Too deeply nested, found '['"},
        {"an object file with a number cut short", Package("Extra", R"("objectFolders": {"items": "items"})"),
         {{"items/gem.json", R"({"gem": {"note": 1e}})"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Logged([] { ReleaseGameData(); });
        registered.clear();
        std::filesystem::remove_all(m_dir / "mods" / "Extra");
        WriteMod("Extra", c.package, c.files);
        LoadingProgress fresh;
        const std::string log = Load(fresh);
        ASSERT_TRUE(succeeded) << fresh.FailureText();
        if (c.cause.empty()) {
            EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "Extra", "Zed"}));
            EXPECT_TRUE(g_modList->leftOut.empty());
            EXPECT_TRUE(fresh.Notices().empty());
            EXPECT_NE(log.find("[WARN]Bad JSON in mods/Extra/items/gem.json: ERROR: Number"), std::string::npos) << log;
            EXPECT_EQ(RootRegistry(ModKind::ITEM).FindID("Extra:gem"), 2) << "what the parser read is kept";
            continue;
        }
        EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "Zed"}));
        ASSERT_EQ(g_modList->leftOut.size(), 1u);
        const LeftOutMod& out = g_modList->leftOut[0];
        EXPECT_EQ(out.folder, "Extra");
        EXPECT_NE(out.message.find(c.cause), std::string::npos) << out.message;
        EXPECT_NE(out.message.find("Bad JSON in mods/Extra/"), std::string::npos) << out.message;
        const std::vector<std::string> notices = fresh.Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("Bad JSON in mods/Extra/"), std::string::npos) << notices[0];
        EXPECT_NE(log.find(c.cause), std::string::npos) << log;
        // The others keep what they had.
        const NameIdMapper& root = RootRegistry(ModKind::ITEM);
        EXPECT_EQ(root.Count(), 2);
        EXPECT_EQ(root.FindID("Zed:pearl"), 2);
    }
}

// A mod needs the mods its package names under "depends", at their version or newer: by the rule
// mod packs are held to, one whose dependency is missing or older is refused, named, and takes
// the mods that need it along, wherever they stand in the load order; the others load, indexed
// in order.
TEST_F(ModLoaderTest, AModWhoseDependencyIsMissingOrTooOldIsRefused)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    const auto needing = [](const std::string& id, const std::string& depends) {
        return Package(id, R"("depends": )" + depends);
    };
    WriteMod("Aaa", needing("aaa", R"({"lib": "1.1"})"), {{"data/items.json", R"(["a"])"}});
    WriteMod("Chain", needing("chain", R"({"ghostly": "1"})"), {{"data/items.json", R"(["c"])"}});
    WriteMod("Ghostly", needing("ghostly", R"({"ghost": "1"})"), {{"data/items.json", R"(["g"])"}});
    WriteMod("Lib", R"({"id": "lib", "displayName": "Lib", "version": "1.2", "gameVersion": "Vorrelite Edition"})",
             {{"data/items.json", R"(["l"])"}});
    WriteMod("NeedsNew", needing("needsnew", R"({"lib": "1.10"})"), {{"data/items.json", R"(["n"])"}});
    WriteMod("Plain", needing("plain", R"(["lib"])"), {{"data/items.json", R"(["p"])"}});
    const std::string log = Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();

    EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel", "aaa", "lib", "plain"}));
    int position = 0;
    for (Mod* mod = g_modList->first; mod; mod = mod->next, ++position) {
        EXPECT_EQ(mod->index, position) << mod->modId;
        EXPECT_EQ(g_modList->mods[position], mod);
    }
    EXPECT_EQ(g_modList->Count(), 4);
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"Ghostly", "Dependency not found: ghostly -> ghost"},
        {"NeedsNew", "Dependency version incompatibility: needsnew -> lib (version 1.10 is required, but only has "
                     "version 1.2)"},
        {"Chain", "Dependency not found: chain -> ghostly"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(c.folder), c.message) << c.folder;
        EXPECT_NE(log.find(std::string("The mod in the folder \"") + c.folder + "\" is not loaded: " + c.message),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(g_modList->leftOut.size(), std::size(cases));
    EXPECT_EQ(progress.Notices().size(), std::size(cases));
    for (const LeftOutMod& out : g_modList->leftOut) EXPECT_NE(out.name.find(" mod"), std::string::npos) << "its name";
    // Only the loaded mods' names are registered, in their order.
    const NameIdMapper& root = RootRegistry(ModKind::ITEM);
    EXPECT_EQ(root.Count(), 4);
    EXPECT_EQ(root.FindID("aaa:a"), 2);
    EXPECT_EQ(root.FindID("lib:l"), 3);
    EXPECT_EQ(root.FindID("plain:p"), 4);
    for (const char* name : {"chain:c", "ghostly:g", "needsnew:n"}) EXPECT_EQ(root.FindID(name), 0) << name;
}

// A script of a mod that runs away while the data load (a mod window's script, run in a state of
// its own) is stopped at the loading thread's budget, however it loops, and its mod left out
// whole and named; a script that loops a while and returns loads.
TEST_F(ModLoaderTest, AModWhoseScriptRunsAwayWhileLoadingIsLeftOut)
{
    UseItemsRow();
    WriteBaseMod({{"data/items.json", R"(["stone"])"}});
    const struct {
        const char* what;
        const char* script;
        bool leftOut;
    } cases[] = {
        {"a loop at the top", "while true do end", true},
        {"a loop of a function made by loadstring", "loadstring('local i = 0 while true do i = i + 1 end')()", true},
        {"a long loop that ends", "local n = 0 for i = 1, 200000 do n = n + i end", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Logged([] { ReleaseGameData(); });
        WriteMod("Win", Package("win"),
                 {{"data/items.json", R"(["w"])"},
                  {"data/mod_uis.json", R"([{"panel": {"script": {"path": "panel.lua"}}}])"},
                  {"scripts/panel.lua", c.script}});
        LoadingProgress fresh;
        const std::string log = Load(fresh);
        ASSERT_TRUE(succeeded) << fresh.FailureText();
        if (!c.leftOut) {
            EXPECT_TRUE(g_modList->leftOut.empty()) << log;
            EXPECT_NE(g_modList->GetByID("win"), nullptr);
            continue;
        }
        EXPECT_EQ(LoadedIds(), (std::vector<std::string>{"Grovanthel"}));
        ASSERT_EQ(g_modList->leftOut.size(), 1u);
        EXPECT_EQ(g_modList->leftOut[0].folder, "Win");
        EXPECT_NE(g_modList->leftOut[0].message.find(Kelvane::LuaInterrupt::kOverBudgetText), std::string::npos)
            << g_modList->leftOut[0].message;
        ASSERT_EQ(fresh.Notices().size(), 1u);
        EXPECT_NE(fresh.Notices()[0].find("win mod"), std::string::npos) << fresh.Notices()[0];
        EXPECT_EQ(RootRegistry(ModKind::ITEM).Count(), 1) << "none of its names stays";
    }
}
