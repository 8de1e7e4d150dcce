// The world list, the create-world dialog and the delete-world dialog against a real GUI manager:
// the refresh from the worlds folder, paging, delete mode, the version and mod check that decides
// between hosting and the join warning, the name messages, the game mode and the seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/gui/menufixture.h"
#include "gui/joinmodsdialog.h"
#include "gui/menunames.h"
#include "gui/worldscreens.h"
#include "content/gamerandom.h"
#include "world/worlddatautils.h"
#include "content/langkeys.h"
#include "world/encodedfile.h"
#include "world/versiondata.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;
using Kelvane::IString;

namespace {

class WorldScreensTest : public KvTest::MenuFixture {
protected:
    // A world folder as the game writes it; its version.dat then names the mods given (or is
    // removed when withVersion is false).
    void MakeWorld(const std::string& name, int32_t gameMode = 0, int32_t vid = 12,
                   const std::vector<WorldNS::ModVersionData>& mods = {}, bool withVersion = true)
    {
        WorldNS::Data world;
        world.worldName = name;
        world.gameMode = gameMode;
        world.worldSeed = 77;
        ASSERT_TRUE(world.Save()) << name;
        WorldNS::VersionData version;
        version.vname = WorldNS::GAME_VERSION_NAME;
        version.vid = vid;
        version.vmods = mods;
        ASSERT_TRUE(WorldNS::VersionData::Save(name, version));
        if (!withVersion) fs::remove(Folder(name) / "version.dat");
    }
    fs::path Folder(const std::string& name) const { return data / "worlds" / name; }
    GuiBase& List() { return *manager.worldList; }
    GuiBase& Create() { return *manager.createWorldDialog; }
    GuiBase& Delete() { return *manager.deleteWorldDialog; }
    std::vector<std::string> ListedNames()
    {
        std::vector<std::string> names;
        for (const WorldListEntry& e : State().worlds) names.push_back(e.name);
        return names;
    }
    std::string EntryText(int32_t id) { return List().FindAs<Button>(id)->text.Str(); }
    int32_t MessageKey() { return Create().FindAs<Label>(WorldScreens::CREATE_MESSAGE)->textId; }
};

} // namespace

// Pages of five: the page buttons stay on every page, next on the last page and previous on the
// first leave the page as it is, and the entry buttons past the list's end are hidden.
TEST_F(WorldScreensTest, PagesShowFiveWorldsAndClampAtBothEnds)
{
    const struct {
        int worlds;
        std::vector<int> shownPerPage; // entry buttons shown on each page, from page 0
    } cases[] = {{0, {0}}, {3, {3}}, {5, {5}}, {7, {5, 2}}, {12, {5, 5, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.worlds);
        fs::remove_all(data / "worlds");
        for (int i = 0; i < c.worlds; ++i) MakeWorld("World" + std::to_string(10 + i));
        State().worldPage = 0;
        Show(manager.worldList);
        ASSERT_EQ(State().worlds.size(), static_cast<size_t>(c.worlds));
        const int last = static_cast<int>(c.shownPerPage.size()) - 1;
        for (int page = 0; page <= last + 1; ++page) {
            const int expectedPage = std::min(page, last);
            EXPECT_EQ(State().worldPage, expectedPage);
            const int shown = c.shownPerPage[static_cast<size_t>(expectedPage)];
            EXPECT_EQ(Visible(List(), WorldScreens::LIST_FIRST_ENTRY, 5).size(), static_cast<size_t>(shown));
            if (shown > 0) {
                EXPECT_EQ(EntryText(WorldScreens::LIST_FIRST_ENTRY).substr(0, 7),
                          "World" + std::to_string(10 + 5 * expectedPage));
            }
            EXPECT_TRUE(List().Find(WorldScreens::LIST_PREVIOUS)->visible);
            EXPECT_TRUE(List().Find(WorldScreens::LIST_NEXT)->visible);
            Click(List(), WorldScreens::LIST_NEXT);
            EXPECT_TRUE(Clicked());
        }
        EXPECT_EQ(State().worldPage, last);
        for (int i = 0; i <= last + 1; ++i) Click(List(), WorldScreens::LIST_PREVIOUS);
        EXPECT_EQ(State().worldPage, 0);
        // The page is kept between openings and clamped again when fewer worlds remain.
        if (last > 0) {
            Click(List(), WorldScreens::LIST_NEXT);
            manager.worldList->Close();
            Frame();
            for (int i = 5; i < c.worlds; ++i) WorldNS::Data::Remove("World" + std::to_string(10 + i));
            Show(manager.worldList);
            EXPECT_EQ(State().worldPage, 0);
            EXPECT_EQ(Visible(List(), WorldScreens::LIST_FIRST_ENTRY, 5).size(), 5u);
        }
        manager.worldList->Close();
        Frame();
    }
}

// Only worlds whose base.dat reads and that have a version.dat are listed; a folder that cannot
// be read keeps none of the others out. An entry shows the name stored in the world, its version,
// game mode and mod count.
TEST_F(WorldScreensTest, TheRefreshLeavesOutDamagedAndVersionlessWorlds)
{
    MakeWorld("Alpha", 1, 12, {{"Grovanthel", "Grovanthel mod", "1.0"}, {"extra", "Extra", "2"}});
    MakeWorld("NoVersion", 0, 12, {}, false);
    MakeWorld("Broken");
    KvTest::WriteAll(Folder("Broken") / "base.dat", "not an encoded file");
    fs::remove(Folder("Broken") / ("base.dat" + std::string(WorldNS::BACKUP_SUFFIX)));
    fs::create_directories(Folder("Empty"));
    MakeWorld("Zeta", 2);
    MakeWorld("Stored", 7);
    fs::rename(Folder("Stored"), Folder("Moved")); // the folder was renamed by hand

    KvTest::Logged([&] { Show(manager.worldList); });
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Alpha", "Stored", "Zeta"}));
    EXPECT_EQ(State().worlds[1].folder, "Moved");
    EXPECT_EQ(State().worlds[0].worldSeed, 77);
    EXPECT_EQ(EntryText(12), "Alpha #GVorrelite Edition Creative (2 mods)");
    EXPECT_EQ(EntryText(13), "Stored #GVorrelite Edition Survival (0 mods)");
    EXPECT_EQ(EntryText(14), "Zeta #GVorrelite Edition Adventure (0 mods)");
    EXPECT_EQ(Visible(List(), 12, 5), (std::vector<int32_t>{12, 13, 14}));
    EXPECT_EQ(List().FindAs<Label>(WorldScreens::LIST_TITLE)->textId, LANG_SELECT_MAP);
    // Nothing of the damaged folders was touched.
    EXPECT_TRUE(fs::exists(Folder("Broken") / "base.dat"));
    EXPECT_TRUE(fs::exists(Folder("NoVersion") / "base.dat"));
}

// A world whose files the listing found damaged and read from their backups lists as before, and
// the player is told once, over the top of the screen, naming the world and the file; the next
// listing finds the files whole and tells nothing.
TEST_F(WorldScreensTest, AListingThatRestoresDamagedFilesTellsThePlayerOnce)
{
    MakeWorld("Alpha");
    KvTest::Logged([&] { Show(manager.worldList); }); // the first read makes the backups
    EXPECT_TRUE(manager.Notices().Empty());
    manager.worldList->Close();
    Frame();
    KvTest::WriteAll(Folder("Alpha") / "base.dat", "damaged");
    KvTest::WriteAll(Folder("Alpha") / "version.dat", "damaged too");
    KvTest::WriteAll(Folder("Alpha") / "logins.json", "[\"torn");
    KvTest::Logged([&] { Show(manager.worldList); });
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Alpha"}));
    const std::string told = manager.Notices().Text();
    EXPECT_EQ(manager.Notices().Count(), 3u) << told;
    for (const char* file : {"Alpha: The world's base.dat was damaged", "Alpha: The world's version.dat was damaged",
                             "Alpha: The world's logins.json was damaged"})
        EXPECT_NE(told.find(file), std::string::npos) << told;
    manager.worldList->Close();
    Frame();
    KvTest::Logged([&] { Show(manager.worldList); });
    EXPECT_EQ(manager.Notices().Count(), 3u) << "nothing more to tell: " << manager.Notices().Text();
}

// Delete mode: the title and the delete button change, an entry opens the confirmation with the
// world's name in yellow; back keeps the world, delete removes its folder, and either way the list
// comes back out of delete mode. A world is deleted by the folder it was read from, whatever name
// it stores.
TEST_F(WorldScreensTest, DeleteModeConfirmsAndRemovesTheWorldsOwnFolder)
{
    MakeWorld("Alpha");
    MakeWorld("Beta");
    fs::rename(Folder("Beta"), Folder("Renamed")); // stores "Beta", lives in "Renamed"
    MakeWorld("Beta");                             // another world, really in "Beta"
    Show(manager.worldList);
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"Alpha", "Beta", "Beta"}));
    ASSERT_EQ(State().worlds[2].folder, "Renamed");

    Click(List(), WorldScreens::LIST_DELETE);
    EXPECT_TRUE(Clicked());
    EXPECT_TRUE(State().worldDeleteMode);
    EXPECT_EQ(List().FindAs<Label>(WorldScreens::LIST_TITLE)->textId, LANG_DELETE_MAP);
    const Button* toggle = List().FindAs<Button>(WorldScreens::LIST_DELETE);
    EXPECT_EQ(toggle->textId, LANG_CANCEL);
    EXPECT_EQ(toggle->iconTexture, -1);

    Click(List(), 12);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Delete()});
    const Label* name = Delete().FindAs<Label>(WorldScreens::DELETE_NAME);
    EXPECT_EQ(name->text.Str(), "Alpha");
    EXPECT_EQ(name->colour, 0xFF00FFFFu);
    Click(Delete(), WorldScreens::DELETE_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_TRUE(fs::exists(Folder("Alpha")));
    EXPECT_FALSE(State().worldDeleteMode);

    Click(List(), WorldScreens::LIST_DELETE);
    Click(List(), 14); // the "Beta" that lives in "Renamed"
    Click(Delete(), WorldScreens::DELETE_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_FALSE(fs::exists(Folder("Renamed")));
    EXPECT_TRUE(fs::exists(Folder("Beta") / "base.dat"));
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_FALSE(State().worldDeleteMode);
    EXPECT_EQ(toggle->textId, LANG_DELETE);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Alpha", "Beta"}));

    // Toggling twice leaves delete mode; the button reads delete with its icon again.
    Click(List(), WorldScreens::LIST_DELETE);
    Click(List(), WorldScreens::LIST_DELETE);
    EXPECT_FALSE(State().worldDeleteMode);
    EXPECT_EQ(toggle->textId, LANG_DELETE);
    EXPECT_EQ(toggle->iconTexture, manager.NamedTexture("delete"));
    // Back goes to the account list.
    Click(List(), WorldScreens::LIST_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.accountList.get()});
}

// Choosing a world: one of this game's version whose mods are all loaded in their version is
// handed to the client to host (by its folder) and the list closes; any other fills the join
// warning and goes to the warning dialog.
TEST_F(WorldScreensTest, ChoosingAWorldChecksItsVersionAndMods)
{
    const WorldNS::ModVersionData base{"Grovanthel", "Grovanthel mod", "1.0"};
    const struct {
        const char* name;
        int32_t vid;
        std::vector<WorldNS::ModVersionData> mods;
        bool hosts;
        bool usable;
        size_t missing, changed;
    } cases[] = {
        {"Plain", 12, {}, true, true, 0, 0},
        {"WithBase", 11, {base}, true, true, 0, 0},
        {"Newer", 13, {}, false, false, 0, 0},
        {"Missing", 12, {base, {"gone", "Gone", "1"}}, false, true, 1, 0},
        {"Changed", 12, {{"Grovanthel", "Grovanthel mod", "9.0"}}, false, true, 0, 1},
    };
    State().join.playerName = "Ann";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data / "worlds");
        MakeWorld(c.name, 0, c.vid, c.mods);
        hosted.clear();
        Show(manager.worldList);
        Click(List(), 12);
        EXPECT_TRUE(Clicked());
        if (c.hosts) {
            ASSERT_EQ(hosted.size(), 1u);
            EXPECT_EQ(hosted[0].worldName, c.name);
            EXPECT_EQ(hosted[0].playerName, "Ann");
            EXPECT_FALSE(hosted[0].multiplayer);
            EXPECT_FALSE(List().shown);
        } else {
            EXPECT_TRUE(hosted.empty());
            EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.joinModsDialog.get()});
            EXPECT_EQ(State().warningWorldName, c.name);
            EXPECT_EQ(State().warningWorldFolder, c.name);
            EXPECT_EQ(State().warningVid, c.vid);
            EXPECT_EQ(State().warningVmods.size(), c.mods.size());
            EXPECT_EQ(State().versionUsable, c.usable);
            EXPECT_FALSE(State().warningFlag);
            EXPECT_EQ(State().missingMods.size(), c.missing);
            EXPECT_EQ(State().changedMods.size(), c.changed);
        }
        for (const auto& form : manager.Context().forms) form->Close();
        Frame();
    }
    // A client that refuses the hosting screen leaves the player on the list.
    fs::remove_all(data / "worlds");
    MakeWorld("Plain");
    hostAccepts = false;
    Show(manager.worldList);
    Click(List(), 12);
    EXPECT_EQ(hosted.size(), 1u);
    EXPECT_TRUE(List().shown);
}

// The name message follows the typed name, first rule first; the create button makes nothing
// for a refused name but still clicks, and the dialog stays.
TEST_F(WorldScreensTest, TheNameMessageExplainsEveryRefusedName)
{
    MakeWorld("Taken");
    fs::create_directories(Folder("Leftover")); // a folder without base.dat
    KvTest::Logged([&] { Show(manager.worldList); }); // "Leftover" cannot be read
    Click(List(), WorldScreens::LIST_CREATE);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Create()});
    EXPECT_EQ(MessageKey(), LANG_MAP_NAME_CANNOT_EMPTY);
    const struct {
        const char* name;
        int32_t key;
    } cases[] = {
        {"My World", LANG_NOTHING},
        {"snake_case 2", LANG_NOTHING},
        {"my-world", LANG_MAP_NAME_FORCE_FORMAT},
        {"caf\xC3\xA9", LANG_MAP_NAME_FORCE_FORMAT},
        {"\xE6\x88\x91\xE7\x9A\x84\xE4\xB8\x96\xE7\x95\x8C", LANG_MAP_NAME_FORCE_FORMAT}, // 我的世界
        {"\xE7\x95\x8C", LANG_MAP_NAME_FORCE_FORMAT},                                  // 界, not "L"
        {"a/b", LANG_MAP_NAME_WRONG_FORMAT},
        {"..", LANG_MAP_NAME_WRONG_FORMAT},
        {"a:b", LANG_MAP_NAME_WRONG_FORMAT},
        {"trailing ", LANG_MAP_NAME_WRONG_FORMAT},
        {"Taken", LANG_MAP_NAME_EXIST},
        {"Leftover", LANG_MAP_NAME_EXIST},
        // The character names' limit, with their message.
        {"Twenty characters ok", LANG_NOTHING},
        {"Twenty one characters", LANG_PLAYER_NAME_LENGTH_LIMIT},
        {"An eighty nine character world name that would spill over its button in the world list xy",
         LANG_PLAYER_NAME_LENGTH_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(Create(), WorldScreens::CREATE_NAME, c.name);
        EXPECT_EQ(MessageKey(), c.key);
        EXPECT_FALSE(Clicked()); // typing plays nothing
        if (c.key == LANG_NOTHING) continue;
        const auto before = std::distance(fs::directory_iterator(data / "worlds"), fs::directory_iterator());
        Click(Create(), WorldScreens::CREATE_CONFIRM);
        EXPECT_TRUE(Clicked());
        EXPECT_EQ(Shown(), std::vector<GuiBase*>{&Create()});
        EXPECT_EQ(std::distance(fs::directory_iterator(data / "worlds"), fs::directory_iterator()), before);
    }
    EXPECT_FALSE(fs::exists(Folder("Leftover") / "base.dat"));
    // Emptying the box brings the first message back.
    Type(Create(), WorldScreens::CREATE_NAME, "");
    EXPECT_EQ(MessageKey(), LANG_MAP_NAME_CANNOT_EMPTY);
}

// The game-mode button cycles survival, creative, adventure, survival; every opening resets the
// mode, both boxes and the message.
TEST_F(WorldScreensTest, TheGameModeCyclesAndTheDialogResetsOnOpening)
{
    Show(manager.createWorldDialog);
    const Button* mode = Create().FindAs<Button>(WorldScreens::CREATE_MODE);
    const int32_t expected[] = {LANG_GAMEMODE_CREATIVE, LANG_GAMEMODE_ADVANTURE, LANG_GAMEMODE_SURVIVAL,
                                LANG_GAMEMODE_CREATIVE};
    EXPECT_EQ(mode->textId, LANG_GAMEMODE_SURVIVAL);
    for (int i = 0; i < 4; ++i) {
        Click(Create(), WorldScreens::CREATE_MODE);
        EXPECT_TRUE(Clicked());
        EXPECT_EQ(mode->textId, expected[i]) << i;
        EXPECT_EQ(State().newWorldGameMode, (i + 1) % 3) << i;
    }
    Type(Create(), WorldScreens::CREATE_NAME, "x/y");
    Type(Create(), WorldScreens::CREATE_SEED, "seed");
    Click(Create(), WorldScreens::CREATE_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    Click(List(), WorldScreens::LIST_CREATE);
    EXPECT_EQ(State().newWorldGameMode, 0);
    EXPECT_EQ(mode->textId, LANG_GAMEMODE_SURVIVAL);
    EXPECT_TRUE(Create().FindAs<EditBox>(WorldScreens::CREATE_NAME)->text.Empty());
    EXPECT_TRUE(Create().FindAs<EditBox>(WorldScreens::CREATE_SEED)->text.Empty());
    EXPECT_EQ(MessageKey(), LANG_MAP_NAME_CANNOT_EMPTY);
}

// Creating a world writes its folder with the name, the seed of the typed text and the mode, and
// the list that follows shows it.
TEST_F(WorldScreensTest, CreatingAWorldWritesItsFolderAndListsIt)
{
    Show(manager.worldList);
    Click(List(), WorldScreens::LIST_CREATE);
    Type(Create(), WorldScreens::CREATE_NAME, "New World");
    Type(Create(), WorldScreens::CREATE_SEED, "abc");
    Click(Create(), WorldScreens::CREATE_MODE);
    Clicked();
    Click(Create(), WorldScreens::CREATE_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    for (const char* file : {"base.dat", "version.dat", "blacklist.json", "logins.json"})
        EXPECT_TRUE(fs::exists(Folder("New World") / file)) << file;
    WorldNS::Data world;
    ASSERT_TRUE(WorldNS::Data::Load("New World", world));
    EXPECT_EQ(world.worldName, "New World");
    EXPECT_EQ(world.gameMode, 1);
    EXPECT_EQ(world.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(IString("ABC"))));
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"New World"});
    EXPECT_EQ(EntryText(12), "New World #GVorrelite Edition Creative (0 mods)");
}

// The seed of a typed text ignores letter case; an empty text draws two 15-bit numbers, so bits
// 15 and 31 are always clear, and the draws differ from world to world.
TEST(WorldSeedTest, TextSeedsIgnoreCaseAndEmptyTextDrawsFifteenBitHalves)
{
    EXPECT_EQ(WorldDataUtils::SeedFromText(IString("abc")), WorldDataUtils::SeedFromText(IString("ABC")));
    EXPECT_EQ(WorldDataUtils::SeedFromText(IString("abc")), static_cast<int32_t>(WorldDataUtils::GenerateSeed("ABC")));
    EXPECT_NE(WorldDataUtils::SeedFromText(IString("abc")), WorldDataUtils::SeedFromText(IString("abd")));

    SeedLibraryRandom(12345);
    const int32_t r1 = LibraryRandom(), r2 = LibraryRandom();
    SeedLibraryRandom(12345);
    EXPECT_EQ(WorldDataUtils::SeedFromText(IString()), (r1 << 16) | r2);
    std::set<int32_t> seeds;
    for (int i = 0; i < 500; ++i) {
        const int32_t seed = WorldDataUtils::SeedFromText(IString());
        EXPECT_EQ(static_cast<uint32_t>(seed) & 0x80008000u, 0u) << seed;
        seeds.insert(seed);
    }
    EXPECT_GT(seeds.size(), 490u);
    // The game's own generator is left alone.
    SeedGameRandom(99);
    WorldDataUtils::SeedFromText(IString());
    EXPECT_EQ(GameRandomState(), 99u);
}

// Entry texts: the game-mode name falls back to survival for unknown modes.
TEST(WorldEntryTextTest, NamesVersionModeAndModCount)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_GAMEMODE_SURVIVAL", "S"], ["LANG_GAMEMODE_CREATIVE", "C"],
        ["LANG_GAMEMODE_ADVANTURE", "A"]]})");
    store.Select(LANGUAGE_ENGLISH);
    const struct {
        int32_t mode;
        size_t mods;
        const char* text;
    } cases[] = {{0, 0, "W #Gv1 S (0 mods)"}, {1, 1, "W #Gv1 C (1 mods)"}, {2, 3, "W #Gv1 A (3 mods)"},
                 {-1, 0, "W #Gv1 S (0 mods)"}, {9, 0, "W #Gv1 S (0 mods)"}};
    for (const auto& c : cases) {
        WorldListEntry entry;
        entry.name = "W";
        entry.vname = "v1";
        entry.gameMode = c.mode;
        entry.vmods.resize(c.mods);
        EXPECT_EQ(WorldScreens::EntryText(entry), c.text) << c.mode;
    }
    store.ClearFiles();
    store.Reset();
}

// World names share the character names' limit, a character counting as its width in the
// double-byte code page: seven Chinese characters are 21 bytes but 14 wide, refused by the format
// and not the length; eleven are 22 wide, too long.
TEST(MenuNameLengthTest, ChineseCharactersCountTwo)
{
    const std::string wo = "\xE6\x88\x91"; // one Chinese character, three bytes
    std::string seven, ten, eleven;
    for (int i = 0; i < 7; ++i) seven += wo;
    for (int i = 0; i < 10; ++i) ten += wo;
    eleven = ten + wo;
    EXPECT_EQ(MenuNames::WorldNameMessage(seven), LANG_MAP_NAME_FORCE_FORMAT);
    EXPECT_EQ(MenuNames::WorldNameMessage(ten), LANG_MAP_NAME_FORCE_FORMAT);
    EXPECT_EQ(MenuNames::WorldNameMessage(eleven), LANG_PLAYER_NAME_LENGTH_LIMIT);
    EXPECT_EQ(MenuNames::PlayerNameMessage(seven), LANG_PLAYER_NAME_FORCE_FORMAT);
    EXPECT_EQ(MenuNames::PlayerNameMessage(eleven), LANG_PLAYER_NAME_LENGTH_LIMIT);
}

// An entry's text always fits its button: a long name (one made before names had a limit) keeps
// its start, then "...", then the version, mode and mods, at 1080 x 540 and at 800 x 600, where the
// list is narrower.
TEST_F(WorldScreensTest, ALongNameIsShortenedToItsButton)
{
    const std::string name(89, 'W');
    MakeWorld(name);
    MakeWorld("Short");
    for (const int32_t W : {1080, 800}) {
        SCOPED_TRACE(W);
        screenWidth = W;
        screenHeight = W == 800 ? 600 : 540;
        Show(manager.worldList);
        Frame();
        // The worlds list in the folder listing's order.
        ASSERT_EQ(State().worlds.size(), 2u);
        const int32_t longId = State().worlds[0].name == name ? 12 : 13;
        const int32_t shortId = longId == 12 ? 13 : 12;
        for (const int32_t id : {12, 13}) {
            const Button& entry = *List().FindAs<Button>(id);
            const std::string& text = entry.text.Str();
            renderer.Layout(0, 0, text.c_str(), static_cast<int>(text.size()), 0, 0, 9, entry.textScale, 0, 0, false);
            EXPECT_LE(renderer.GetLayout().placedWidth, entry.width - 16) << text;
        }
        const std::string shortened = EntryText(longId);
        EXPECT_EQ(shortened.substr(0, 20), name.substr(0, 20));
        const std::string tail = "... #GVorrelite Edition Survival (0 mods)";
        ASSERT_GT(shortened.size(), tail.size() + 20);
        EXPECT_EQ(shortened.substr(shortened.size() - tail.size()), tail);
        EXPECT_EQ(shortened.substr(0, shortened.size() - tail.size()), name.substr(0, shortened.size() - tail.size()));
        EXPECT_EQ(EntryText(shortId), "Short #GVorrelite Edition Survival (0 mods)");
    }
}

// While the client cannot host a world, the worlds are drawn disabled and a click starts nothing;
// in delete mode they can still be chosen for deleting. The warning's start button is disabled
// likewise.
TEST_F(WorldScreensTest, WorldsAreDisabledWhileNoWorldCanBeHosted)
{
    MakeWorld("Plain");
    MakeWorld("Newer", 0, 13);
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.hostWorld = nullptr;
    manager.Bind(c);
    Show(manager.worldList);
    for (const int32_t id : {12, 13}) EXPECT_FALSE(List().Find(id)->enabled) << id;
    Click(List(), 12);
    Click(List(), 13);
    EXPECT_FALSE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});

    Click(List(), WorldScreens::LIST_DELETE);
    EXPECT_TRUE(List().Find(12)->enabled);
    Click(List(), 12);
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&Delete()});
    Click(Delete(), WorldScreens::DELETE_BACK);

    // The warning, reached while hosting was possible, offers no start once it is not.
    State().warningWorldName = State().warningWorldFolder = "Newer";
    Show(manager.joinModsDialog);
    EXPECT_FALSE(manager.joinModsDialog->Find(JoinModsDialog::CONTINUE)->enabled);
    EXPECT_TRUE(manager.joinModsDialog->Find(JoinModsDialog::BACK)->enabled);
}
