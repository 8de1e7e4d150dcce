/*
 * Checks how the player's settings and the debug switches are read from JSON, and how the settings
 * are written back. Loading a configuration also sets the global language id, so the tests check
 * the record and the global together. The later tests cover the two-path load, which prefers the
 * user's file and falls back on the former one, and the load and save without arguments, which use
 * the per-user folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/clientconfig.h"
#include "content/gamedebug.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"

using Kelvane::Json;

namespace {

class ClientConfigTest : public KvTest::FolderTest {
protected:
    ClientConfigTest() : FolderTest("clientconfig") {}
    void SetUp() override
    {
        FolderTest::SetUp();
        // The language id is global and outlives a ClientConfig, so each test starts from 1 and
        // leaves 1 behind.
        g_currentLanguageId = 1;
    }
    void TearDown() override { g_currentLanguageId = 1; }

    // Goes through a real file, so the text is parsed as in a normal load. Log lines are captured
    // and dropped, but the change to the global language stays for the caller to check.
    ClientConfig Loaded(const std::string& text)
    {
        Write("config.json", text);
        ClientConfig config;
        KvTest::Logged([&] { config.Load(P("config.json")); });
        return config;
    }
};

} // namespace

TEST_F(ClientConfigTest, FirstStartUsesEnglishInTheRecordAndForTheTexts)
{
    ClientConfig config;
    // No file has been written yet, so the defaults must hold; the save below then creates it.
    config.Load(P("config.json"));
    EXPECT_EQ(config.languageId, 1);
    EXPECT_EQ(g_currentLanguageId, 1);
    config.Save(P("config.json"));
    EXPECT_EQ(Json::Load(KvTest::ReadAll(m_dir / "config.json")).Get("languageId").ToInt(), 1);
}

TEST_F(ClientConfigTest, MembersAreTakenByExactNameAndType)
{
    // 99.9 is cut to 99, not rounded, and the string "loud" gives 0. Neither touch panel member
    // matches "enableTouchPannel": one is spelled with a single n, the other starts with a
    // capital, so the field stays false.
    const ClientConfig c = Loaded(R"({"languageId": 2, "musicVolume": 99.9, "soundVolume": "loud",
        "showMusicVersion": 1, "knowTrash": true, "enableTouchPanel": true, "EnableTouchPannel": true})");
    EXPECT_EQ(c.languageId, 2);
    EXPECT_EQ(g_currentLanguageId, 2);
    EXPECT_EQ(c.musicVolume, 99);
    EXPECT_EQ(c.soundVolume, 0);
    EXPECT_FALSE(c.showMusicVersion); // a number is not a switch: false, not the default
    EXPECT_TRUE(c.knowTrash);
    EXPECT_FALSE(c.enableTouchPannel);
}

TEST_F(ClientConfigTest, DocumentsThatAreNotObjectsKeepTheDefaults)
{
    for (const char* text : {"[]", "null", "{\"languageId\": 2,", "garbage"}) {
        // 7 is neither the default nor a value in the texts, so the last check of the loop shows
        // that the load itself set the global.
        g_currentLanguageId = 7;
        const ClientConfig c = Loaded(text);
        // Only the text cut off after its first member starts with a brace. What was read before
        // the break is kept, so its language is 2, while the other fields keep their defaults.
        const bool partial = text[0] == '{';
        EXPECT_EQ(c.languageId, partial ? 2 : 1) << text;
        EXPECT_EQ(c.musicVolume, 100) << text;
        EXPECT_TRUE(c.showMusicVersion) << text;
        EXPECT_EQ(g_currentLanguageId, c.languageId) << text;
    }
    // An empty file is no configuration at all: the language is left alone.
    g_currentLanguageId = 7;
    Loaded("");
    EXPECT_EQ(g_currentLanguageId, 7);
}

TEST_F(ClientConfigTest, SaveAndLoadKeepEveryField)
{
    ClientConfig c;
    c.languageId = 2;
    c.musicVolume = 5;
    c.soundVolume = 77;
    c.showMusicVersion = false;
    c.knowTrash = true;
    c.knowOperation = true;
    c.enableTouchPannel = true;
    c.Save(P("config.json"));
    const std::string text = KvTest::ReadAll(m_dir / "config.json");
    // The line break and two spaces before the name show that the file is written indented, one
    // member to a line.
    EXPECT_NE(text.find("\n  \"enableTouchPannel\""), std::string::npos) << text;
    const ClientConfig back = Loaded(text);
    // Equal texts cover the fields that ToText writes; the two checks after it look at the record
    // directly, as a field left out of the text would not show up here.
    EXPECT_EQ(back.ToText(), c.ToText());
    EXPECT_EQ(back.soundVolume, 77);
    EXPECT_TRUE(back.knowOperation);

    // A folder that does not exist cannot be written: logged, nothing else happens.
    const std::string out = KvTest::Logged([&] { c.Save(P("missing/config.json")); });
    EXPECT_NE(out.find("Bad file when saving : "), std::string::npos) << out;
}

// The settings live in the per-user data folder; a file an earlier version left in the working
// folder is taken over once and never read again.
TEST_F(ClientConfigTest, SettingsAreKeptPerUserAndAnOldWorkingFolderFileIsTakenOverOnce)
{
    // The user folder exists but has no file yet, so the first load has to turn to the former
    // path.
    const Kelvane::IString user = P("user/config.json"), former = P("work/config.json");
    std::filesystem::create_directories(m_dir / "user");
    Write("work/config.json", R"({"languageId": 2, "musicVolume": 40})");
    ClientConfig first;
    const std::string out = KvTest::Logged([&] { first.Load(user, former); });
    EXPECT_EQ(first.languageId, 2);
    EXPECT_EQ(first.musicVolume, 40);
    EXPECT_EQ(g_currentLanguageId, 2);
    // The file is taken over with its text unchanged, not written anew from the record, which
    // would be indented.
    EXPECT_EQ(KvTest::ReadAll(m_dir / "user/config.json"), R"({"languageId": 2, "musicVolume": 40})");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "work/config.json")) << "the old file is left alone";
    EXPECT_NE(out.find("are kept in " + user.Str() + " from now on"), std::string::npos) << out;

    // From now on the player's own file counts, whatever the working folder holds.
    Write("work/config.json", R"({"languageId": 1, "musicVolume": 7})");
    // The former file now says 7, so getting 40 proves that the user's copy was read.
    ClientConfig second;
    second.Load(user, former);
    EXPECT_EQ(second.musicVolume, 40);
    second.soundVolume = 3;
    second.Save(user);
    ClientConfig third;
    third.Load(user, former);
    EXPECT_EQ(third.soundVolume, 3);

    // Without either file the defaults hold and nothing is written.
    ClientConfig none;
    // Loading must not create the folder either.
    none.Load(P("nowhere/config.json"), P("nothing/config.json"));
    EXPECT_EQ(none.musicVolume, 100);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "nowhere"));
}

TEST_F(ClientConfigTest, TheGamesOwnLoadAndSaveUseThePerUserFolder)
{
    const std::filesystem::path user(ClientConfig::UserPath().Str());
    EXPECT_EQ(user.parent_path(), std::filesystem::path(Kelvane::File::GetPersistentDataPath().Str()));
    EXPECT_EQ(user.filename(), "config.json");
    // Run in a folder of its own, whose "config.json" is the working folder's.
    struct InFolder {
        // Initialised before the constructor body changes the folder, so the destructor can go
        // back to the right one however the test body ends.
        std::filesystem::path old = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
        ~InFolder() { std::filesystem::current_path(old); }
    } inFolder(m_dir);
    // A file left from before would make the existence check after the save pass for nothing.
    std::filesystem::remove(user);
    ClientConfig c;
    c.musicVolume = 12;
    c.Save();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "config.json"));
    EXPECT_TRUE(std::filesystem::exists(user));
    ClientConfig back;
    back.Load();
    EXPECT_EQ(back.musicVolume, 12);
    // This file lies outside the test's own folder, so it has to be removed by hand.
    std::filesystem::remove(user);
}

TEST(GameDebug, SwitchesReadOnlyJsonBooleansAndThePortANumber)
{
    // Only a JSON true turns a switch on: the string "yes" and the absent capture switch both read
    // as false. The port 12.9 is cut to 12, while a port given as a string reads as 0.
    const GameDebug debug(Json::Load(R"({"hideCmd": "yes", "maxFps": true, "stopNpcSpawn": false,
                                         "singlePlayerPort": 12.9})"));
    EXPECT_FALSE(debug.Flag(GameDebug::HIDE_CMD));
    EXPECT_TRUE(debug.Flag(GameDebug::MAX_FPS));
    EXPECT_FALSE(debug.Flag(GameDebug::STOP_NPC_SPAWN));
    EXPECT_FALSE(debug.Flag(GameDebug::CAPTURE_LOADED_CHUNK));
    EXPECT_EQ(debug.SinglePlayerPort(), 12);
    EXPECT_EQ(GameDebug(Json::Load(R"({"singlePlayerPort": "7777"})")).SinglePlayerPort(), 0);
    // An empty JSON value is accepted and leaves the switch off and the port 0.
    const GameDebug none{Json()};
    EXPECT_FALSE(none.Flag(GameDebug::ENABLE_MOD_PACKER));
    EXPECT_EQ(none.SinglePlayerPort(), 0);
}
