// The game program as a user runs it, on a display server of the test's own: its window, the
// loading screen and the main menu read back from the window system, and the ways it ends
// (closing the window, stop signals, a base mod that cannot be loaded).
//
// Each run works in a folder of its own that holds the build's asset store; development mode
// adds the test's mods from a source folder there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "game/startup/programrunner.h"
#include "startup/intergratedclient.h"
#include "startup/loadingscreen.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvjson.h"
// Last: the window system's headers define macros (None, Success, ...) that clash with names above.
#include "game/startup/x11display.h"

namespace fs = std::filesystem;
using X11Test::Near;
using X11Test::Rgb;

namespace {

using ProgramRun::kHeight;
using ProgramRun::kWidth;
using ProgramRun::Program;
using ProgramRun::WorkFolder;

uint32_t ColorRgb(const Kelvane::Color& c) { return Rgb(c.red, c.green, c.blue); }

// Development mode serving the mods below <work>/mods_src ahead of the repository's.
std::string DevModeWithMods(const fs::path& work)
{
    return R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" + (work / "mods_src").string() +
           R"(", "mappingPath": "mods"}]})";
}

// A mod whose contents are many small object files: reading them keeps the loading busy long
// enough to be watched.
void WriteBulkyMod(const fs::path& work, const std::string& id, int files)
{
    const fs::path mod = work / "mods_src" / id;
    KvTest::WriteAll(mod / "package.json", R"({"id": ")" + id + R"(", "displayName": ")" + id +
                                               R"(", "version": "1.0", "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"items": "items"}})");
    fs::create_directories(mod / "items");
    for (int i = 0; i < files; ++i)
        KvTest::WriteAll(mod / "items" / ("item" + std::to_string(i) + ".json"),
                         R"({")" + id + "_" + std::to_string(i) + R"(": {"maxStack": 64, "tooltip": "A bulky item."}})");
}

// Mods "Bulky0" to "Bulky<count-1>" sharing one folder of object files through links: a loading
// that runs far longer than any quitting takes, without writing every file again.
void WriteLinkedBulkyMods(const fs::path& work, int count, int files)
{
    WriteBulkyMod(work, "Bulky0", files);
    for (int m = 1; m < count; ++m) {
        const std::string id = "Bulky" + std::to_string(m);
        const fs::path mod = work / "mods_src" / id;
        KvTest::WriteAll(mod / "package.json", R"({"id": ")" + id + R"(", "displayName": ")" + id +
                                                   R"(", "version": "1.0", "gameVersion": "Vorrelite Edition",
                                                   "objectFolders": {"items": "items"}})");
        fs::create_directory_symlink("../Bulky0/items", mod / "items");
    }
}

// What one look at the window shows.
struct Look {
    enum Kind { OTHER, LOADING, MENU } kind = OTHER;
    uint32_t corner = 0;
    // Pixels of the bar's middle row, from its left edge, in the fill colour (or the failure
    // colour) before the first that is not.
    int filled = 0;
    int failed = 0;
    // Pixels of the status line's box in the status text's colour, and in the failure text's.
    int statusText = 0;
    int failureText = 0;
    // Pixels of the notices' box below the figures in the failure text's colour.
    int noticeText = 0;
};

class Watcher {
public:
    Watcher(X11Test::PrivateDisplay& display, Window window) : m_display(display), m_window(window)
    {
        m_layout = LoadingScreen::Layout::For(Kelvane::Size<unsigned int>(kWidth, kHeight));
    }

    // One capture of the whole window, so that corner, bar and status line all show the same frame
    // (separate captures could straddle the start of the fade).
    Look Take()
    {
        Look look;
        const X11Test::Picture frame = m_display.Capture(m_window, 0, 0, kWidth, kHeight);
        if (frame.pixels.empty()) return look;
        look.corner = frame.At(4, 4);
        // Exactly: once the fade to black has begun the bar's colours darken too.
        if (Near(look.corner, ColorRgb(IntergratedClient::LOGO_BACKGROUND), 0)) look.kind = Look::LOADING;
        else if (Near(look.corner, ColorRgb(IntergratedClient::MENU_BACKGROUND), 0)) look.kind = Look::MENU;
        const int barX = static_cast<int>(m_layout.bar.x);
        const int barY = static_cast<int>(m_layout.bar.y) + static_cast<int>(m_layout.bar.height / 2);
        const int barWidth = BarWidth();
        while (look.filled < barWidth && Near(frame.At(barX + look.filled, barY), ColorRgb(LoadingScreen::FILL_COLOR)))
            ++look.filled;
        while (look.failed < barWidth && Near(frame.At(barX + look.failed, barY), ColorRgb(LoadingScreen::FAILED_COLOR)))
            ++look.failed;
        // The status box's top rows may meet the pulsing logo: only the rows below them count.
        const int skip = static_cast<int>(m_layout.status.height / 6);
        const int statusX = static_cast<int>(m_layout.status.x);
        const int statusY = static_cast<int>(m_layout.status.y);
        for (int y = statusY + skip; y < statusY + static_cast<int>(m_layout.status.height); ++y)
            for (int x = statusX; x < statusX + static_cast<int>(m_layout.status.width); ++x) {
                const uint32_t pixel = frame.At(x, y);
                if (Near(pixel, ColorRgb(LoadingScreen::STATUS_COLOR))) ++look.statusText;
                if (Near(pixel, ColorRgb(LoadingScreen::FAILURE_TEXT_COLOR))) ++look.failureText;
            }
        const int noticesX = static_cast<int>(m_layout.notices.x);
        const int noticesY = static_cast<int>(m_layout.notices.y);
        for (int y = noticesY; y < std::min(kHeight, noticesY + static_cast<int>(m_layout.notices.height)); ++y)
            for (int x = noticesX; x < noticesX + static_cast<int>(m_layout.notices.width); ++x)
                if (Near(frame.At(x, y), ColorRgb(LoadingScreen::FAILURE_TEXT_COLOR))) ++look.noticeText;
        return look;
    }
    int BarWidth() const { return static_cast<int>(m_layout.bar.width); }

private:
    X11Test::PrivateDisplay& m_display;
    Window m_window;
    LoadingScreen::Layout m_layout;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(ProgramRun::ProgramPath())) << ProgramRun::ProgramPath() << " is not built";
        display = std::make_unique<X11Test::PrivateDisplay>();
        if (!display->Ok()) GTEST_SKIP() << "no Xvfb to run the program on";
    }

    // The program's window once it is shown; 0 (and a failure) when it never is.
    Window WindowOf(Program& program)
    {
        Window window = 0;
        KvTest::WaitFor([&] { return (window = display->FindWindowOf(program.pid)) != 0; }, 60000);
        if (window == 0) ADD_FAILURE() << "no window appeared:\n" << program.Text();
        return window;
    }

    // Watches the loading screen until the main menu shows (true) or the program ends; noticeText
    // is the most pixels of notice text the loading screen showed. The loading itself must not fail.
    bool LoadsToTheMenu(Program& program, Window window, int& noticeText);

    std::unique_ptr<X11Test::PrivateDisplay> display;
};

} // namespace

bool ProgramTest::LoadsToTheMenu(Program& program, Window window, int& noticeText)
{
    Watcher watcher(*display, window);
    noticeText = 0;
    bool menu = false;
    return ProgramRun::WatchInSlices(
        program,
        [&] {
            const Look look = watcher.Take();
            if (look.kind == Look::LOADING) {
                EXPECT_EQ(look.failed, 0) << "the loading itself does not fail";
                noticeText = std::max(noticeText, look.noticeText);
            }
            menu = menu || look.kind == Look::MENU;
            return menu;
        },
        120000);
}

// The window opens with the game's caption and size; the loading screen's bar grows while the
// mods load, and the menu's background replaces it; closing the window ends the program cleanly.
TEST_F(ProgramTest, TheLoadingScreenShowsProgressThenTheMainMenuAppears)
{
    const fs::path work = WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
    for (int m = 0; m < 6; ++m) WriteBulkyMod(work, "Bulky" + std::to_string(m), 1500);

    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(display->Caption(window), "Grovanthel - Vorrelite Edition");
    int width = 0, height = 0;
    ASSERT_TRUE(display->Size(window, width, height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    Watcher watcher(*display, window);
    std::vector<int> fills; // of the loading screen, in order
    bool menu = false;
    int statusText = 0; // the most text pixels seen on one look at the loading screen
    const bool ended = ProgramRun::WatchInSlices(
        program,
        [&] {
            const Look look = watcher.Take();
            if (look.kind == Look::LOADING) {
                EXPECT_FALSE(menu) << "the loading screen came back after the menu";
                EXPECT_EQ(look.failed, 0);
                EXPECT_EQ(look.failureText, 0);
                // Once the bar was full the screen fades out to the menu: those looks are no
                // progress of the loading.
                const bool wasFull = !fills.empty() && fills.back() >= watcher.BarWidth();
                if (!wasFull) fills.push_back(look.filled);
                statusText = std::max(statusText, look.statusText);
            }
            menu = menu || look.kind == Look::MENU;
            return menu;
        },
        120000);
    ASSERT_TRUE(ended) << "the main menu's background never appeared:\n" << program.Text();
    ASSERT_FALSE(fills.empty()) << "the loading screen was never seen";
    std::string seen;
    for (const int fill : fills) seen += " " + std::to_string(fill);
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end())) << "the bar shrank:" << seen;
    const bool partial = std::any_of(fills.begin(), fills.end(),
                                     [&](int fill) { return fill > 0 && fill < watcher.BarWidth(); });
    EXPECT_TRUE(partial) << "no look caught the bar between empty and full (" << fills.size() << " looks, last "
                         << fills.back() << ")";
    // The status line names the step under way (a line of text is far more than a few pixels).
    EXPECT_GT(statusText, 50) << "no status text was seen above the bar";
    // Once the fade is over the display shows the menu's background around the main menu's buttons
    // (the language button lies 64 pixels left of the form, the bottom row ends 336 below its top).
    ASSERT_TRUE(KvTest::WaitFor(
        [&] {
            const X11Test::Picture picture = display->Capture(window, 0, 0, kWidth, kHeight);
            if (picture.pixels.empty()) return false;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool menuArea = x >= kWidth / 2 - 200 - 64 && x < kWidth / 2 + 200 &&
                                          y >= kHeight / 2 - 150 && y < kHeight / 2 - 150 + 336;
                    if (!menuArea && !Near(picture.At(x, y), ColorRgb(IntergratedClient::MENU_BACKGROUND), 0))
                        return false;
                }
            return true;
        },
        30000));
    EXPECT_TRUE(program.Logged("Main menu reached")) << program.Text();

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
    const std::string text = program.Text();
    EXPECT_NE(text.find("Releasing game resources."), std::string::npos) << text;
    EXPECT_NE(text.find("Kelvane Engine Exit"), std::string::npos) << text;
}

// Quitting while the mods load: the loading stops at the next mod instead of running to its end,
// and the program ends as after any quit. The mods would keep the loading busy for many seconds,
// so the close arrives while it runs even on a busy machine.
TEST_F(ProgramTest, ClosingTheWindowWhileTheModsLoadStopsTheLoading)
{
    const fs::path work = WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
    WriteLinkedBulkyMods(work, 200, 1500);

    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Watcher watcher(*display, window);
    ASSERT_TRUE(ProgramRun::WatchInSlices(
        program,
        [&] {
            const Look look = watcher.Take();
            // Asked while the program is held still: the close comes while the mods load.
            if (look.kind != Look::LOADING || look.filled == 0) return false;
            display->RequestClose(window);
            return true;
        },
        60000))
        << program.Text();
    EXPECT_EQ(program.ExitCode(60000), 0);
    const std::string text = program.Text();
    EXPECT_NE(text.find("[INFO]The loading of the game data was stopped."), std::string::npos) << text;
    EXPECT_NE(text.find("Releasing game resources."), std::string::npos) << text;
    EXPECT_EQ(text.find("Main menu reached"), std::string::npos) << text;
}

// A base mod whose package names an unknown edition: the loading screen shows the failure, the
// program leaves through its normal exit by itself and reports it in its status.
TEST_F(ProgramTest, ABrokenBaseModIsShownOnTheLoadingScreenAndTheStatusIsNotZero)
{
    const fs::path work = WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
    KvTest::WriteAll(work / "mods_src/Grovanthel/package.json",
                     R"({"id": "Grovanthel", "displayName": "G", "version": "1", "gameVersion": "Pradel 9"})");

    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Watcher watcher(*display, window);
    bool shown = false;
    ProgramRun::WatchInSlices(
        program,
        [&] {
            const Look look = watcher.Take();
            // The red bar, and the failure's message in place of the status line.
            shown = look.kind == Look::LOADING && look.failed == watcher.BarWidth() && look.failureText > 50 &&
                    look.statusText == 0;
            return shown;
        },
        60000);
    EXPECT_TRUE(shown) << "the failure never showed:\n" << program.Text();

    EXPECT_GT(program.ExitCode(60000), 0);
    const std::string text = program.Text();
    EXPECT_NE(text.find("[ERROR]Cannot find \"Pradel 9\" in version histories."), std::string::npos) << text;
    EXPECT_NE(text.find("Releasing game resources."), std::string::npos) << text;
    EXPECT_EQ(text.find("Main menu reached"), std::string::npos) << text;
}

// A mod whose content cannot register (an item named by 5 MiB of letters) is left out whole: the
// loading screen names it and its error under the bar, the other mods load, and the main menu
// comes as without it.
TEST_F(ProgramTest, AModWhoseContentFailsIsNamedOnTheLoadingScreenAndTheMenuStillComes)
{
    const fs::path work = WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
    WriteBulkyMod(work, "Fine", 3);
    KvTest::WriteAll(work / "mods_src/Huge/package.json",
                     R"({"id": "Huge", "displayName": "Huge", "version": "1", "gameVersion": "Vorrelite Edition",
                         "objectFolders": {"items": "items"}})");
    KvTest::WriteAll(work / "mods_src/Huge/items/big.json", "{\"" + std::string(5 * 1024 * 1024, 'a') + "\": {}}");

    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    int noticeText = 0;
    ASSERT_TRUE(LoadsToTheMenu(program, window, noticeText)) << "the main menu never appeared:\n" << program.Text();
    EXPECT_GT(noticeText, 10) << "the mod left out was never named under the bar";
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Main menu reached"); }, 30000)) << program.Text();
    const std::string text = program.Text();
    EXPECT_NE(text.find("[ERROR]The mod \"Huge\" (folder \"Huge\") is left out"), std::string::npos) << text;
    EXPECT_NE(text.find("The name is too long"), std::string::npos) << text;
    EXPECT_LT(text.size(), 1u << 20) << "the name is not written whole into the log";
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// Mods that misbehave -- a script that never returns (the entry script at the client's start, a
// mod window's script while the data load, an update hook in the menu), a file nested 100,000
// deep, a package nested as deep, a dependency on a mod that is not there -- cost the player a line
// naming the mod under the loading bar (the update hook: a logged error and a line told once over
// the menu, the hook switched off), not the game: the menu comes, the mod beside them loads and
// its scripts run on, and the program ends cleanly.
TEST_F(ProgramTest, AModThatMisbehavesIsNamedUnderTheBarAndTheGameGoesOn)
{
    const auto package = [](const std::string& extra) {
        return R"({"id": "bad", "displayName": "Bad", "version": "1.0", "gameVersion": "Vorrelite Edition")" + extra +
               "}";
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string budget = "The script was stopped: it ran past its time budget.";
    const struct {
        const char* what;
        std::string package;
        std::vector<std::pair<std::string, std::string>> files;
        bool named; // under the loading bar
        std::vector<std::string> logged;
    } cases[] = {
        {"an entry script that never returns", package(""), {{"init.lua", "while true do end"}}, true,
         {budget, "[CLIENT] The entry script init.lua of the mod bad failed; its hooks are skipped"}},
        {"a mod window's script that never returns while the data load", package(""),
         {{"data/mod_uis.json", R"([{"panel": {"script": {"path": "panel.lua"}}}])"},
          {"scripts/panel.lua", "local i = 0 while true do i = i + 1 end"}},
         true,
         {"[ERROR]The mod \"Bad\" (folder \"Bad\") is left out", budget}},
        {"an update hook that never returns", package(""),
         {{"init.lua", "local M = class('M') function M:update() if netMode == NET_MODE_CLIENT then "
                       "while true do end end end return M"}},
         false,
         {budget,
          "[CLIENT] The update hook of the script bad/init of the mod bad ran past its time budget of 2000 ms and was "
          "stopped; it is switched off until the scripts start again.",
          "The mod \"Bad\": its update hook (script bad/init) ran too long and was switched off."}},
        {"an item file nested 100,000 deep", package(R"(, "objectFolders": {"items": "items"})"),
         {{"items/deep.json", R"({"deep": )" + deep + "}"}}, true,
         {"[ERROR]The mod \"Bad\" (folder \"Bad\") is left out",
          "Bad JSON in mods/Bad/items/deep.json: ERROR: Parse: Too deeply nested"}},
        {"a package nested 100,000 deep", package(R"(, "deep": )" + deep), {}, true,
         {"The mod in the folder \"Bad\" is not loaded: Bad JSON in mods/Bad/package.json: ERROR: Parse: Too deeply "
          "nested"}},
        {"a dependency on a mod that is not there", package(R"(, "depends": {"ghost": "1.0"})"), {}, true,
         {"The mod in the folder \"Bad\" is not loaded: Dependency not found: bad -> ghost"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = WorkFolder();
        KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
        KvTest::WriteAll(work / "mods_src/Fine/package.json", R"({"id": "fine", "displayName": "Fine", "version": "1.0",
                                                                 "gameVersion": "Vorrelite Edition"})");
        KvTest::WriteAll(work / "mods_src/Fine/init.lua",
                         "local M = class('M') function M:update() self.n = (self.n or 0) + 1 "
                         "if self.n == 30 and netMode == NET_MODE_CLIENT then print('the fine mod runs on') end end "
                         "return M");
        KvTest::WriteAll(work / "mods_src/Bad/package.json", c.package);
        for (const auto& f : c.files) KvTest::WriteAll(work / "mods_src/Bad" / f.first, f.second);

        Program program(work, display->Name());
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        int noticeText = 0;
        ASSERT_TRUE(LoadsToTheMenu(program, window, noticeText)) << "the main menu never appeared:\n" << program.Text();
        if (c.named) EXPECT_GT(noticeText, 10) << "the mod was never named under the bar";
        else EXPECT_EQ(noticeText, 0);
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("the fine mod runs on"); }, 60000)) << program.Text();
        const std::string text = program.Text();
        for (const std::string& line : c.logged) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        const size_t reached = text.find("Main menu reached ");
        ASSERT_NE(reached, std::string::npos) << text;
        std::cout << "[ misbehaving mod ] " << c.what << ": " << text.substr(reached, text.find(';', reached) - reached)
                  << std::endl;
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
        EXPECT_EQ(program.Text().find("[FATAL]"), std::string::npos) << program.Text();
    }
}

// SIGINT and SIGTERM end the running game through its normal exit: the loop stops, the game
// data are released, the engine ends and the status is 0.
TEST_F(ProgramTest, StopSignalsEndTheGameCleanly)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path work = WorkFolder();
        Program program(work, display->Name());
        const bool running =
            KvTest::WaitFor([&] { return program.Logged("Main loop starting"); }, 60000);
        ASSERT_TRUE(running) << "the main loop did not start:\n" << program.Text();
        kill(program.pid, signal);
        EXPECT_EQ(program.ExitCode(60000), 0);
        const std::string text = program.Text();
        EXPECT_NE(text.find("Game window init success"), std::string::npos) << text;
        EXPECT_NE(text.find("Stop signal " + std::to_string(signal) + " received"), std::string::npos) << text;
        EXPECT_NE(text.find("Releasing game resources."), std::string::npos) << text;
        EXPECT_NE(text.find("Kelvane Engine Exit"), std::string::npos) << text;
    }
    // The per-user folders the game keeps its saves in.
    const fs::path data = ProgramRun::GameDataFolder();
    EXPECT_TRUE(fs::is_directory(data / "worlds"));
    EXPECT_TRUE(fs::is_directory(data / "accounts"));
}

// A mod script caught in an endless loop: the stop request reaches it, however it loops (the
// game machines compile no mod script, so even a loop LuaJIT would compile stays where the check
// sees it), whether the loop runs in the client machine's update hook or in the entry script at
// the client machine's start; the program then ends as after any quit. (A loop that outlasts its
// time budget before the stop arrives is stopped for that instead, and the program goes on until
// the stop: the line logged starts the same.)
TEST_F(ProgramTest, AScriptInAnEndlessLoopDoesNotKeepTheProgramFromEnding)
{
    const std::string interpreted = "while true do local f = function() end end";
    const std::string stopped = "The script was stopped: ";
    const struct {
        const char* name;
        bool inUpdate; // the client's update hook; otherwise the entry script itself
        std::string loop;
        bool closeWindow; // otherwise SIGTERM
        std::vector<std::string> logged;
    } cases[] = {
        {"update hook, SIGTERM", true, interpreted, false,
         {stopped, "Stop signal 15 received", "Releasing game resources.", "Kelvane Engine Exit"}},
        {"update hook, window closed", true, interpreted, true,
         {stopped, "Releasing game resources.", "Kelvane Engine Exit"}},
        {"entry script at the client's start, SIGTERM", false, interpreted, false,
         {stopped, "Stop signal 15 received", "Releasing game resources.", "Kelvane Engine Exit"}},
        {"a loop LuaJIT would compile, SIGTERM", true, "while true do end", false,
         {stopped, "Stop signal 15 received", "Releasing game resources.", "Kelvane Engine Exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = WorkFolder();
        KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
        const fs::path mod = work / "mods_src" / "Stuck";
        KvTest::WriteAll(mod / "package.json", R"({"id": "Stuck", "displayName": "Stuck", "version": "1.0",
                                                   "gameVersion": "Vorrelite Edition"})");
        const std::string loop = "print('looping now') " + c.loop + "\n";
        KvTest::WriteAll(mod / "init.lua", c.inUpdate ? "local M = class('Stuck')\n"
                                                        "function M:update()\n"
                                                        "  if netMode == NET_MODE_CLIENT then " + loop + " end\n"
                                                        "end\n"
                                                        "return M\n"
                                                      : loop);
        Program program(work, display->Name());
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("looping now"); }, 60000)) << program.Text();
        if (c.closeWindow) display->RequestClose(window);
        else kill(program.pid, SIGTERM);
        EXPECT_EQ(program.ExitCode(90000), 0);
        const std::string text = program.Text();
        for (const std::string& line : c.logged) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_EQ(text.find("[FATAL]"), std::string::npos) << text;
    }
}

namespace {

// A pseudo-terminal for the program to run in, as from a terminal window: the program's side,
// and what arrived on it so far.
class Terminal {
public:
    Terminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        programSide = open(ptsname(m_master), O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        CloseProgramSide();
        if (m_master >= 0) close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Ok() const { return m_master >= 0 && programSide >= 0; }
    // Once the program has it: the terminal ends when the program lets go of it.
    void CloseProgramSide()
    {
        if (programSide >= 0) close(programSide);
        programSide = -1;
    }
    // Reads what has arrived; called while waiting, so that the program never waits on a full
    // terminal.
    const std::string& Shown()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_master, buffer, sizeof buffer)) > 0) m_shown.append(buffer, static_cast<size_t>(n));
        return m_shown;
    }

    int programSide = -1;

private:
    int m_master = -1;
    std::string m_shown;
};

// The log file of the program's run: "<data>/logs/*-<pid>.txt".
fs::path LogFileOf(pid_t pid)
{
    const std::string suffix = "-" + std::to_string(pid) + ".txt";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ProgramRun::GameDataFolder() / "logs", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return entry.path();
    }
    return fs::path();
}

} // namespace

// Run from a terminal, the program shows its log there; with the debug switch "hideCmd" it hides
// the console before the window opens: the terminal shows nothing more while the log file goes on.
TEST_F(ProgramTest, TheHideCmdSwitchHidesTheConsoleBeforeTheWindowOpens)
{
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hideCmd on" : "hideCmd off");
        const fs::path work = WorkFolder();
        KvTest::WriteAll(work / "config/debug.json", DevModeWithMods(work));
        KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json",
                         std::string(R"({"hideCmd": )") + (hide ? "true" : "false") + "}");
        Terminal terminal;
        ASSERT_TRUE(terminal.Ok());
        Program program(work, display->Name(), "output.txt", terminal.programSide);
        terminal.CloseProgramSide();
        const pid_t pid = program.pid;
        fs::path logFile;
        const bool running = KvTest::WaitFor(
            [&] {
                terminal.Shown();
                if (logFile.empty()) logFile = LogFileOf(pid);
                return !logFile.empty() && KvTest::ReadAll(logFile).find("Main loop starting") != std::string::npos;
            },
            60000);
        ASSERT_TRUE(running) << "the main loop did not start:\n" << terminal.Shown();
        kill(pid, SIGTERM);
        KvTest::WaitFor([&] {
            terminal.Shown();
            return program.Ended();
        }, 60000);
        EXPECT_EQ(program.ExitCode(1000), 0) << terminal.Shown();
        const std::string shown = terminal.Shown();
        const std::string logged = KvTest::ReadAll(logFile);

        for (const char* line : {"Game window init success", "Main loop starting", "Releasing game resources."}) {
            EXPECT_NE(logged.find(line), std::string::npos) << line << " is not in the log file:\n" << logged;
            EXPECT_EQ(shown.find(line) == std::string::npos, hide) << line << " on the terminal:\n" << shown;
        }
        EXPECT_NE(shown.find("[INFO]Grovanthel on "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("The console is hidden (debug switch \"hideCmd\"); the log goes on in " + logFile.string()) !=
                      std::string::npos,
                  hide)
            << shown;
    }
}

namespace {

// The main menu as the layout places it in the window: 400 x 300, centred.
constexpr int kMenuX = kWidth / 2 - 200, kMenuY = kHeight / 2 - 150;
// The language window: 300 x 240, centred.
constexpr int kLanguageX = kWidth / 2 - 150, kLanguageY = kHeight / 2 - 120;

bool IsBackground(uint32_t pixel) { return Near(pixel, ColorRgb(IntergratedClient::MENU_BACKGROUND), 8); }

} // namespace

// The main menu's buttons are drawn where the layout puts them; the language button leads to the
// language window, whose "Chinese" button changes the menu's texts and is saved on OK; quitting
// from the menu ends the program with status 0.
TEST_F(ProgramTest, TheMainMenuSwitchesLanguageAndQuits)
{
    // The game starts in English and leaves the other runs in English.
    struct Settings {
        Settings() { fs::remove(ProgramRun::GameDataFolder() / "config.json"); }
        ~Settings() { fs::remove(ProgramRun::GameDataFolder() / "config.json"); }
    } settings;
    const fs::path work = WorkFolder();
    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    // Each button's corners are inside it and the pixels just outside its edges are background.
    const struct {
        int x, y, w, h;
    } buttons[] = {{0, 32, 400, 48},  {0, 92, 400, 48},  {0, 152, 400, 48}, {0, 212, 400, 48},
                   {0, 288, 192, 48}, {208, 288, 192, 48}, {-64, 288, 48, 48}};
    const auto drawnAsLaidOut = [&] {
        const X11Test::Picture p = display->Capture(window, 0, 0, kWidth, kHeight);
        if (p.pixels.empty()) return false;
        for (const auto& b : buttons) {
            const int x0 = kMenuX + b.x, y0 = kMenuY + b.y, x1 = x0 + b.w - 1, y1 = y0 + b.h - 1;
            if (IsBackground(p.At(x0, y0)) || IsBackground(p.At(x1, y1)) || IsBackground(p.At(x0 + 8, y0 + b.h / 2)))
                return false;
            if (!IsBackground(p.At(x0 - 2, y0 + b.h / 2)) || !IsBackground(p.At(x1 + 2, y0 + b.h / 2)) ||
                !IsBackground(p.At(x0 + 8, y0 - 2)) || !IsBackground(p.At(x0 + 8, y1 + 2)))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(KvTest::WaitFor(drawnAsLaidOut, 120000)) << "the menu's buttons were not seen in place:\n"
                                                         << program.Text();
    // The first button's text area, as drawn in English.
    const auto textArea = [&] { return display->Capture(window, kMenuX + 8, kMenuY + 32 + 4, 384, 40).pixels; };
    const std::vector<uint32_t> english = textArea();

    display->Click(window, kMenuX - 64 + 24, kMenuY + 288 + 24);
    // The language window's OK button lies where the menu has a gap, and the menu's left edge is
    // bare once the menu has gone.
    const auto languageWindowShown = [&] {
        const X11Test::Picture p = display->Capture(window, 0, 0, kWidth, kHeight);
        return !p.pixels.empty() && !IsBackground(p.At(kLanguageX + 150, kLanguageY + 208 + 37)) &&
               IsBackground(p.At(kMenuX + 4, kMenuY + 32 + 24));
    };
    ASSERT_TRUE(KvTest::WaitFor(languageWindowShown, 20000)) << program.Text();
    display->Click(window, kLanguageX + 25 + 125, kLanguageY + 62 + 22); // "Chinese"
    display->Click(window, kLanguageX + 25 + 125, kLanguageY + 208 + 22); // OK
    ASSERT_TRUE(KvTest::WaitFor(drawnAsLaidOut, 20000)) << "the menu did not come back:\n" << program.Text();
    // Saved for the player, never into the working folder.
    EXPECT_EQ(Kelvane::Json::Load(KvTest::ReadAll(ProgramRun::GameDataFolder() / "config.json")).Get("languageId").ToInt(), 2)
        << program.Text();
    EXPECT_FALSE(fs::exists(work / "config.json"));
    EXPECT_TRUE(KvTest::WaitFor([&] { return textArea() != english; }, 10000)) << "the menu's text did not change";

    display->Click(window, kMenuX + 208 + 96, kMenuY + 288 + 24);
    EXPECT_EQ(program.ExitCode(60000), 0);
    EXPECT_TRUE(program.Logged("Releasing game resources.")) << program.Text();
}
