#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/kvaudio.h"
#include "integrate/kvgame.h"
#include "integrate/kvintegratedenv.h"
#include "support/kvtestutil.h"
#include "utils/kvapplication.h"
#include "utils/kvlog.h"

using namespace Kelvane;

namespace {

std::string ReadLogFile()
{
    std::ifstream in(Log::GetLogFilePath().c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Game, ClientStartMarksTheThreadNamesTheAppAndOpensAudio)
{
    Game::Start("GameTestApp", "GameTestMaker", true);
    EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Client);
    EXPECT_STREQ(g_application.appName.c_str(), "GameTestApp");
    EXPECT_STREQ(g_application.companyName.c_str(), "GameTestMaker");
    EXPECT_STREQ(g_application.dataPath.c_str(), "assets");
    // The per-user data folder is named after the application, under XDG_DATA_HOME.
    EXPECT_TRUE(std::filesystem::is_directory(KvTest::TempRoot() / "data" / "GameTestApp"));
    // No sound card here: audio falls back to a silent device instead of failing the start.
    EXPECT_TRUE(g_audio.IsOpened());
    Game::Exit();
    EXPECT_FALSE(g_audio.IsOpened());
    const std::string log = ReadLogFile();
    EXPECT_NE(log.find("[INFO]Kelvane Engine Start"), std::string::npos);
    EXPECT_NE(log.find("[INFO]Kelvane Engine Exit"), std::string::npos);
}

TEST(Game, ServerStartMarksTheThreadAndLeavesAudioClosed)
{
    Game::Start("GameTestServer", "GameTestMaker", false);
    EXPECT_EQ(IntegratedEnv::GetCurrentNetMode(), NetMode::Server);
    EXPECT_FALSE(g_audio.IsOpened());
    Game::Exit();
}

TEST(Game, StartingWithTheRecordsOwnFieldsKeepsThem)
{
    g_application.appName = "SameName";
    g_application.companyName = "SameMaker";
    Game::Start(g_application.appName, g_application.companyName, false);
    EXPECT_STREQ(g_application.appName.c_str(), "SameName");
    EXPECT_STREQ(g_application.companyName.c_str(), "SameMaker");
    Game::Exit();
}
