// The single-player menus of the game program as a user drives them, with clicks and typing on a
// display of the test's own: an account and a world are created through the pages, the world is
// listed, and after a restart of the program it is listed again as before and deleted through
// its confirmation. What the pages show is read back from the window; what they wrote is read
// from the per-user data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "game/startup/programrunner.h"
#include "world/worlddatautils.h"
#include "startup/intergratedclient.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvapplication.h"
#include "world/worlddata.h"
// Last: the window system's headers define macros (None, Success, ...) that clash with names above.
#include "game/startup/x11display.h"

namespace fs = std::filesystem;
using ProgramRun::GameDataFolder;
using ProgramRun::kHeight;
using ProgramRun::kWidth;
using ProgramRun::Program;

namespace {

// Points of the 1080 x 540 window that lie on a control of one page and on the bare background
// of the pages the test goes to and from (the forms are centred; the world list 32 lower).
struct Point {
    int x, y;
};
constexpr Point kLanguageButton{290, 426};   // main menu
constexpr Point kAccountDelete{760, 424};    // account list
constexpr Point kAccountEntry{340, 124};     // account list, first account
constexpr Point kCharacterNameBox{320, 380}; // character creation
constexpr Point kWorldNextPage{921, 456};    // world list
constexpr Point kWorldEntry{140, 156};       // world list, first world
constexpr Point kGameModeButton{320, 260};   // world creation
constexpr Point kWorldDeleteConfirm{320, 400}; // world deletion

// Centres of the controls clicked.
constexpr Point kSinglePlayer{kWidth / 2, kHeight / 2 - 150 + 56};
constexpr Point kAccountCreate{425, 424};
constexpr Point kCharacterName{540, 394};
constexpr Point kCharacterCreate{425, 454};
constexpr Point kFirstAccount{540, 124};
constexpr Point kWorldCreate{365, 456};
constexpr Point kWorldDeleteMode{715, 456};
constexpr Point kFirstWorld{540, 156};
constexpr Point kWorldName{540, 140};
constexpr Point kWorldSeed{540, 200};
constexpr Point kWorldGameMode{540, 260};
constexpr Point kWorldCreateConfirm{425, 320};
constexpr Point kWorldDelete{540, 401};

class MenuFlowProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(ProgramRun::ProgramPath())) << ProgramRun::ProgramPath() << " is not built";
        display = std::make_unique<X11Test::PrivateDisplay>();
        if (!display->Ok()) GTEST_SKIP() << "no Xvfb to run the program on";
        fs::remove_all(GameDataFolder() / "worlds");
        fs::remove_all(GameDataFolder() / "accounts");
        // This process reads the program's saves from the same per-user folder.
        Kelvane::g_application.appName = Kelvane::IString("Grovanthel");
        Kelvane::g_application.persistentDataPath = Kelvane::IString();
    }

    Window WindowOf(Program& program)
    {
        Window window = 0;
        KvTest::WaitFor([&] { return (window = display->FindWindowOf(program.pid)) != 0; }, 60000);
        if (window == 0) ADD_FAILURE() << "no window appeared:\n" << program.Text();
        return window;
    }
    bool IsBackground(Window window, Point p)
    {
        const X11Test::Picture pixel = display->Capture(window, p.x, p.y, 1, 1);
        const Kelvane::Color& c = IntergratedClient::MENU_BACKGROUND;
        return !pixel.pixels.empty() && X11Test::Near(pixel.At(0, 0), X11Test::Rgb(c.red, c.green, c.blue), 8);
    }
    // Waits until every point of drawn shows a control and every point of bare the background;
    // when that never happens the failure names a picture of the window, saved as the step.
    testing::AssertionResult Shows(Window window, const char* step, std::vector<Point> drawn,
                                   std::vector<Point> bare = {}, int timeoutMs = 20000)
    {
        const bool shown = KvTest::WaitFor(
            [&] {
                for (const Point& p : drawn)
                    if (IsBackground(window, p)) return false;
                for (const Point& p : bare)
                    if (!IsBackground(window, p)) return false;
                return true;
            },
            timeoutMs);
        if (shown) return testing::AssertionSuccess();
        return testing::AssertionFailure() << step << " was not shown; " << Snapshot(window, step);
    }
    void Click(Window window, Point p) { display->Click(window, p.x, p.y); }
    // The window as a PPM picture in the build folder, for a look after a failure.
    std::string Snapshot(Window window, const std::string& name)
    {
        const X11Test::Picture picture = display->Capture(window, 0, 0, ProgramRun::kWidth, ProgramRun::kHeight);
        std::string file = "menuflow_" + name + ".ppm";
        std::replace(file.begin(), file.end(), ' ', '_');
        const fs::path path = fs::path(KV_BUILD_ROOT) / "test_pictures" / file;
        std::string bytes = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
        for (const uint32_t pixel : picture.pixels) {
            bytes += static_cast<char>((pixel >> 16) & 0xFF);
            bytes += static_cast<char>((pixel >> 8) & 0xFF);
            bytes += static_cast<char>(pixel & 0xFF);
        }
        KvTest::WriteAll(path, bytes);
        return "picture: " + path.string();
    }
    // The first world's entry as drawn, once the pointer is away and its highlight has settled.
    std::vector<uint32_t> FirstWorldRow(Window window)
    {
        display->MovePointer(window, 4, 4);
        std::vector<uint32_t> last;
        KvTest::PumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
                          [&] {
                              std::vector<uint32_t> now = display->Capture(window, 135, 132, 810, 48).pixels;
                              const bool settled = !now.empty() && now == last;
                              last = std::move(now);
                              return settled;
                          },
                          10000);
        return last;
    }
    // Waits for the main menu, then goes through single player to the account list.
    void ToAccountList(Window window, Program& program)
    {
        ASSERT_TRUE(Shows(window, "main menu", {kLanguageButton}, {kAccountDelete}, 120000)) << program.Text();
        Click(window, kSinglePlayer);
        ASSERT_TRUE(Shows(window, "account list", {kAccountDelete}, {kLanguageButton})) << program.Text();
    }

    std::unique_ptr<X11Test::PrivateDisplay> display;
};

} // namespace

TEST_F(MenuFlowProgramTest, AWorldMadeThroughTheMenusIsListedAfterARestartAndDeleted)
{
    const fs::path work = ProgramRun::WorkFolder();
    const fs::path world = GameDataFolder() / "worlds" / "first world";
    std::vector<uint32_t> listedRow;
    std::string baseBytes;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToAccountList(window, program);

        // A character: the creation screen, a typed name, create; the list then shows it.
        Click(window, kAccountCreate);
        ASSERT_TRUE(Shows(window, "character creation", {kCharacterNameBox}, {kAccountDelete})) << program.Text();
        Click(window, kCharacterName);
        display->TypeText(window, "alice");
        Click(window, kCharacterCreate);
        ASSERT_TRUE(Shows(window, "account listed", {kAccountEntry, kAccountDelete}, {kCharacterNameBox}))
            << program.Text();
        EXPECT_TRUE(fs::exists(GameDataFolder() / "accounts" / "alice.dat"));

        // The account leads to the (empty) world list; a world with a name, a seed and the
        // creative mode is created and listed.
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "empty world list", {kWorldNextPage}, {kWorldEntry, kAccountDelete}))
            << program.Text();
        Click(window, kWorldCreate);
        ASSERT_TRUE(Shows(window, "world creation", {kGameModeButton}, {kWorldNextPage})) << program.Text();
        Click(window, kWorldName);
        display->TypeText(window, "first world");
        Click(window, kWorldSeed);
        display->TypeText(window, "abc");
        Click(window, kWorldGameMode);
        Click(window, kWorldCreateConfirm);
        ASSERT_TRUE(Shows(window, "world listed", {kWorldNextPage, kWorldEntry}, {kGameModeButton})) << program.Text();
        listedRow = FirstWorldRow(window);
        ASSERT_FALSE(listedRow.empty());

        for (const char* file : {"base.dat", "version.dat", "blacklist.json", "logins.json"})
            EXPECT_TRUE(fs::exists(world / file)) << file;
        WorldNS::Data data;
        ASSERT_TRUE(WorldNS::Data::Load("first world", data));
        EXPECT_EQ(data.worldName, "first world");
        EXPECT_EQ(data.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("ABC"))));
        EXPECT_EQ(data.gameMode, 1);
        baseBytes = KvTest::ReadAll(world / "base.dat");

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
    {
        // A fresh start lists the account and the world again, drawn as before, from the same files.
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToAccountList(window, program);
        ASSERT_TRUE(Shows(window, "account listed again", {kAccountEntry})) << program.Text();
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "world listed again", {kWorldNextPage, kWorldEntry}, {kAccountDelete}))
            << program.Text();
        EXPECT_EQ(FirstWorldRow(window), listedRow) << "the world's entry is drawn differently after the restart";
        EXPECT_EQ(KvTest::ReadAll(world / "base.dat"), baseBytes);
        WorldNS::Data data;
        ASSERT_TRUE(WorldNS::Data::Load("first world", data));
        EXPECT_EQ(data.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("ABC"))));
        EXPECT_EQ(data.gameMode, 1);

        // Choosing the world asks the client for the screen that hosts it; this client cannot show
        // that screen yet, so it refuses and the list stays.
        Click(window, kFirstWorld);
        EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("(2) cannot be shown by this client"); }, 10000))
            << program.Text();
        EXPECT_TRUE(Shows(window, "world list kept", {kWorldNextPage, kWorldEntry}));

        // Delete mode, the world, its confirmation: the folder goes and the list is empty.
        Click(window, kWorldDeleteMode);
        Click(window, kFirstWorld);
        ASSERT_TRUE(Shows(window, "world deletion", {kWorldDeleteConfirm}, {kWorldNextPage})) << program.Text();
        EXPECT_TRUE(fs::exists(world));
        Click(window, kWorldDelete);
        ASSERT_TRUE(
            Shows(window, "world list after deletion", {kWorldNextPage}, {kWorldEntry, kWorldDeleteConfirm}))
            << program.Text();
        EXPECT_FALSE(fs::exists(world));
        EXPECT_TRUE(fs::is_directory(GameDataFolder() / "worlds"));

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}
