#include <gtest/gtest.h>

#include <string>

#include "content/clientconfig.h"
#include "content/gamedebug.h"
#include "support/kvtestfiles.h"
#include "utils/kvjson.h"

using Kelvane::Json;

namespace {

class ClientConfigTest : public KvTest::FolderTest {
protected:
    ClientConfigTest() : FolderTest("clientconfig") {}
    void SetUp() override
    {
        FolderTest::SetUp();
        g_currentLanguageId = 1;
    }
    void TearDown() override { g_currentLanguageId = 1; }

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
    config.Load(P("config.json"));
    EXPECT_EQ(config.languageId, 1);
    EXPECT_EQ(g_currentLanguageId, 1);
    config.Save(P("config.json"));
    EXPECT_EQ(Json::Load(KvTest::ReadAll(m_dir / "config.json")).Get("languageId").ToInt(), 1);
}

TEST_F(ClientConfigTest, MembersAreTakenByExactNameAndType)
{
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
        g_currentLanguageId = 7;
        const ClientConfig c = Loaded(text);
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
    EXPECT_NE(text.find("\n  \"enableTouchPannel\""), std::string::npos) << text;
    const ClientConfig back = Loaded(text);
    EXPECT_EQ(back.ToText(), c.ToText());
    EXPECT_EQ(back.soundVolume, 77);
    EXPECT_TRUE(back.knowOperation);

    // A folder that does not exist cannot be written: logged, nothing else happens.
    const std::string out = KvTest::Logged([&] { c.Save(P("missing/config.json")); });
    EXPECT_NE(out.find("Bad file when saving : "), std::string::npos) << out;
}

TEST(GameDebug, SwitchesReadOnlyJsonBooleansAndThePortANumber)
{
    const GameDebug debug(Json::Load(R"({"hideCmd": "yes", "maxFps": true, "stopNpcSpawn": false,
                                         "singlePlayerPort": 12.9})"));
    EXPECT_FALSE(debug.Flag(GameDebug::HIDE_CMD));
    EXPECT_TRUE(debug.Flag(GameDebug::MAX_FPS));
    EXPECT_FALSE(debug.Flag(GameDebug::STOP_NPC_SPAWN));
    EXPECT_FALSE(debug.Flag(GameDebug::CAPTURE_LOADED_CHUNK));
    EXPECT_EQ(debug.SinglePlayerPort(), 12);
    EXPECT_EQ(GameDebug(Json::Load(R"({"singlePlayerPort": "7777"})")).SinglePlayerPort(), 0);
    const GameDebug none{Json()};
    EXPECT_FALSE(none.Flag(GameDebug::ENABLE_MOD_PACKER));
    EXPECT_EQ(none.SinglePlayerPort(), 0);
}
