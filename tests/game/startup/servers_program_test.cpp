// The settings window and the server list of the game program as a user drives them, with clicks
// and typing on a display of the test's own: the music slider dragged to 30 and saved with OK; a
// server added through the multiplayer pages and joined, which ends on the disconnection notice
// (this client reaches in-process servers only); after a restart "config.json" and "servers.json"
// still hold both, and the server is listed again.
#include "game/startup/playedworld.h"

#include "content/clientconfig.h"
#include "gui/serverlist.h"

namespace {

// Points of the 1080 x 540 window (the forms are centred; the server list 32 lower, then 8 higher
// again to keep its back button off the window's edge).
constexpr Point kMenuMultiPlayer{540, 236};         // main menu
constexpr Point kMenuSettings{436, 432};            // main menu
constexpr Point kMenuSettingsOk{540, 484};          // settings window
constexpr Point kListAboveAll{540, 40};           // above every page but the settings title
constexpr Point kListServerEntry{540, 148};         // server list, first server
constexpr Point kListServerAdd{365, 448};           // server list
constexpr Point kListServerNextPage{921, 448};      // server list
constexpr Point kListServerName{540, 140};          // add dialog
constexpr Point kListServerAddress{540, 200};       // add dialog
constexpr Point kListServerPort{540, 260};          // add dialog
constexpr Point kListServerAddConfirm{424, 320};    // add dialog
// The music slider's row, its left end and the knob at 100 (a 450-pixel track from x 315).
constexpr int kMenuMusicSliderY = 184;
constexpr int kMenuMusicKnobAt100 = 762;
// Where the knob (18 pixels wide, its centre travelling 432 pixels from 9 inside the track's
// left end), grabbed 6 pixels right of its centre, stands for 30.
constexpr int kMenuMusicAt30 = 315 + 145;

class ServersProgramTest : public MenuFlowProgramTest {};

} // namespace

TEST_F(ServersProgramTest, MusicAt30AndAJoinedServerEndOnTheNoticeAndLastARestart)
{
    const fs::path work = ProgramRun::WorkFolder();
    const fs::path config = GameDataFolder() / ClientConfig::FILE_NAME;
    const fs::path servers = GameDataFolder() / ServerList::FILE_NAME;
    fs::remove(config);
    fs::remove(servers);
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(Shows(window, "main menu", {kLanguageButton}, {kAccountDelete}, 120000)) << program.Text();

        // Settings: the music slider dragged from 100 to 30, then OK back to the main menu.
        Click(window, kMenuSettings);
        ASSERT_TRUE(Shows(window, "settings", {kMenuSettingsOk}, {kLanguageButton})) << program.Text();
        display->Button(window, kMenuMusicKnobAt100, kMenuMusicSliderY, Button1, true);
        display->MovePointer(window, (kMenuMusicKnobAt100 + kMenuMusicAt30) / 2, kMenuMusicSliderY);
        usleep(120000);
        display->MovePointer(window, kMenuMusicAt30, kMenuMusicSliderY);
        usleep(120000);
        display->Button(window, kMenuMusicAt30, kMenuMusicSliderY, Button1, false);
        Click(window, kMenuSettingsOk);
        ASSERT_TRUE(Shows(window, "main menu again", {kLanguageButton}, {kMenuSettingsOk})) << program.Text();
        {
            ClientConfig saved;
            saved.Load(Kelvane::IString(config.string()));
            EXPECT_EQ(saved.musicVolume, 30) << KvTest::ReadAll(config);
        }

        // Multiplayer: a character, then the (empty) server list; a server is added and listed.
        Click(window, kMenuMultiPlayer);
        ASSERT_TRUE(Shows(window, "account list", {kAccountDelete}, {kLanguageButton})) << program.Text();
        Click(window, kAccountCreate);
        ASSERT_TRUE(Shows(window, "character creation", {kCharacterNameBox}, {kAccountDelete})) << program.Text();
        Click(window, kCharacterName);
        display->TypeText(window, "alice");
        Click(window, kCharacterCreate);
        ASSERT_TRUE(Shows(window, "account listed", {kAccountEntry, kAccountDelete}, {kCharacterNameBox}))
            << program.Text();
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "empty server list", {kListServerNextPage, kListServerAdd}, {kListServerEntry, kAccountDelete}))
            << program.Text();
        Click(window, kListServerAdd);
        ASSERT_TRUE(Shows(window, "add server", {kListServerPort}, {kListServerNextPage})) << program.Text();
        Click(window, kListServerName);
        display->TypeText(window, "home");
        Click(window, kListServerAddress);
        display->TypeText(window, "localhost");
        Click(window, kListServerPort);
        display->TypeText(window, "4000");
        Click(window, kListServerAddConfirm);
        ASSERT_TRUE(Shows(window, "server listed", {kListServerEntry, kListServerNextPage}, {kListServerPort})) << program.Text();
        {
            ServerList list;
            ASSERT_TRUE(list.Load(Kelvane::IString(servers.string())));
            ASSERT_EQ(list.Count(), 1);
            EXPECT_EQ(list.Entries()[0].name.Str(), "home");
            EXPECT_EQ(list.Entries()[0].address.Str(), "localhost");
            EXPECT_EQ(list.Entries()[0].port, 4000);
        }
        const std::string serversBytes = KvTest::ReadAll(servers);

        // Joining it ends on the notice; nothing is written; OK leads back to the main menu.
        Click(window, kListServerEntry);
        ASSERT_TRUE(Shows(window, "notice", {kNoticeOk}, {kListServerAdd, kListServerNextPage})) << program.Text();
        EXPECT_NE(program.Text().find("Cannot connect to the server."), std::string::npos) << program.Text();
        EXPECT_EQ(KvTest::ReadAll(servers), serversBytes);
        EXPECT_FALSE(fs::exists(GameDataFolder() / "worlds" / "localhost"));
        Click(window, kNoticeOk);
        // The main menu's buttons cover the notice's place: its language button shows it back.
        ASSERT_TRUE(Shows(window, "main menu after the notice", {kLanguageButton}, {kListAboveAll})) << program.Text();

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
    {
        // After a restart both files hold what was saved, and the server is listed again.
        ClientConfig saved;
        saved.Load(Kelvane::IString(config.string()));
        EXPECT_EQ(saved.musicVolume, 30);
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(Shows(window, "main menu", {kLanguageButton}, {kAccountDelete}, 120000)) << program.Text();
        Click(window, kMenuMultiPlayer);
        ASSERT_TRUE(Shows(window, "account listed again", {kAccountEntry}, {kLanguageButton})) << program.Text();
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "server listed again", {kListServerEntry, kListServerNextPage}, {kAccountDelete}))
            << program.Text();
        ServerList list;
        ASSERT_TRUE(list.Load(Kelvane::IString(servers.string())));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Entries()[0].port, 4000);
        saved.Load(Kelvane::IString(config.string()));
        EXPECT_EQ(saved.musicVolume, 30);

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}
