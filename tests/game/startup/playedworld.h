#pragma once
// The fixtures of the tests that drive the game program as a user does, on a display of the
// test's own: the menus' points and pages, a played world (written with the game's own chunk and
// player files), pictures of the window, and the item windows' cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "game/startup/programrunner.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "players/account.h"
#include "players/saverecord.h"
#include "support/kvtestpaths.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/worldlist.h"
#include "gui/connectionforms.h"
#include "graphics/image.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"
#include "utils/kvjson.h"
#include "utils/kvmd5.h"
#include "world/encodedfile.h"
#include "world/worlddatautils.h"
#include "startup/intergratedclient.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvapplication.h"
#include "world/worlddata.h"
// Last: the window system's headers define macros (None, Success, ...) that clash with names above.
#include "game/startup/x11display.h"

// Each test file uses some of the helpers below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"

namespace fs = std::filesystem;
using ProgramRun::GameDataFolder;
using ProgramRun::kHeight;
using ProgramRun::kWidth;
using ProgramRun::Program;

namespace {

// Points of the 1080 x 540 window that lie on a control of one page and on the bare background
// of the pages the test goes to and from (the forms are centred; the world list 32 lower, then
// 8 higher again to keep its back button off the window's edge; the character creation 6
// higher for its message line).
struct Point {
    int x, y;
};
constexpr Point kLanguageButton{290, 426};   // main menu
constexpr Point kAccountDelete{760, 418};    // account list
constexpr Point kAccountEntry{340, 124};     // account list, first account
constexpr Point kCharacterNameBox{320, 380}; // character creation
constexpr Point kWorldNextPage{921, 456};    // world list
constexpr Point kWorldEntry{140, 156};       // world list, first world
constexpr Point kGameModeButton{320, 260};   // world creation
constexpr Point kWorldDeleteConfirm{320, 400}; // world deletion
constexpr Point kWorldBack{540, 508};          // world list, back (in delete mode too)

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
// The language window (from the main menu's language button): its language buttons and OK, and a
// point bare there that shows a control on the main menu.
constexpr Point kEnglish{540, 184};
constexpr Point kChinese{540, 234};
constexpr Point kLanguageOk{540, 390};
constexpr Point kLanguageBare{540, 300};

// The text of the main menu's first button ("Single Player"): the rows it is drawn in.
constexpr int kMenuTextLeft = 345, kMenuTextTop = 158, kMenuTextWidth = 390, kMenuTextHeight = 36;

// Columns of a picture holding text ink: pixels that differ from the picture's top-left one (the
// face the text lies on) by more than a quarter of a channel's range, the text with its shadow.
// With join, runs less than 3 pixels apart are one: the strokes of one Chinese character.
struct InkRun {
    int start, end; // [start, end)
};

std::vector<InkRun> InkRuns(const X11Test::Picture& picture, bool join = false)
{
    std::vector<InkRun> runs;
    if (picture.pixels.empty()) return runs;
    const uint32_t face = picture.At(0, 0);
    bool inside = false;
    for (int x = 0; x < picture.width; ++x) {
        bool ink = false;
        for (int y = 0; y < picture.height && !ink; ++y) ink = !X11Test::Near(picture.At(x, y), face, 64);
        if (ink && !inside && !(join && !runs.empty() && x - runs.back().end < 3)) runs.push_back({x, x + 1});
        if (ink) runs.back().end = x + 1;
        inside = ink;
    }
    return runs;
}

std::vector<int> Gaps(const std::vector<InkRun>& runs)
{
    std::vector<int> gaps;
    for (size_t i = 1; i < runs.size(); ++i) gaps.push_back(runs[i].start - runs[i - 1].end);
    return gaps;
}

std::string Describe(const std::vector<InkRun>& runs)
{
    std::string out;
    for (const InkRun& r : runs) out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ") ";
    return out;
}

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
        return SavePicture(display->Capture(window, 0, 0, ProgramRun::kWidth, ProgramRun::kHeight), name);
    }
    // A picture as a PPM file in the build folder.
    static std::string SavePicture(const X11Test::Picture& picture, const std::string& name)
    {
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
    // A part of the window as drawn, once the pointer is away and the highlights have settled.
    X11Test::Picture Settled(Window window, int x, int y, int width, int height)
    {
        display->MovePointer(window, 4, 4);
        return Still(window, x, y, width, height);
    }
    // A part of the window once two pictures of it 200 ms apart are the same.
    X11Test::Picture Still(Window window, int x, int y, int width, int height)
    {
        X11Test::Picture last;
        KvTest::PumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
                          [&] {
                              X11Test::Picture now = display->Capture(window, x, y, width, height);
                              const bool settled = !now.pixels.empty() && now.pixels == last.pixels;
                              last = std::move(now);
                              return settled;
                          },
                          10000);
        return last;
    }
    // The first world's entry as drawn.
    std::vector<uint32_t> FirstWorldRow(Window window) { return Settled(window, 135, 124, 810, 48).pixels; }
    std::vector<InkRun> MenuTextRuns(Window window, bool join)
    {
        return InkRuns(Settled(window, kMenuTextLeft, kMenuTextTop, kMenuTextWidth, kMenuTextHeight), join);
    }
    // From the main menu through the language window and back, with the language chosen.
    void ChooseLanguage(Window window, Program& program, Point language)
    {
        Click(window, kLanguageButton);
        ASSERT_TRUE(Shows(window, "language window", {kLanguageOk}, {kLanguageBare})) << program.Text();
        Click(window, language);
        Click(window, kLanguageOk);
        ASSERT_TRUE(Shows(window, "main menu again", {kLanguageBare, kLanguageButton})) << program.Text();
    }
    // A new character "alice", chosen: the (empty) world list, then the world creation page.
    void ToWorldCreation(Window window, Program& program)
    {
        ToAccountList(window, program);
        Click(window, kAccountCreate);
        ASSERT_TRUE(Shows(window, "character creation", {kCharacterNameBox}, {kAccountDelete})) << program.Text();
        Click(window, kCharacterName);
        display->TypeText(window, "alice");
        Click(window, kCharacterCreate);
        ASSERT_TRUE(Shows(window, "account listed", {kAccountEntry, kAccountDelete}, {kCharacterNameBox}))
            << program.Text();
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "empty world list", {kWorldNextPage}, {kWorldEntry, kAccountDelete}))
            << program.Text();
        Click(window, kWorldCreate);
        ASSERT_TRUE(Shows(window, "world creation", {kGameModeButton}, {kWorldNextPage})) << program.Text();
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


// ---- playing a world ---------------------------------------------------------------------------

namespace {

// The forms of joining, on the 1080 x 540 window: the notice (centred), the password and the
// registration dialogs (centred, 32 lower; the password dialog 2 higher again to keep its message
// line above the bottom).
constexpr int kNoticeX = kWidth / 2 - NoticeWindowId::WIDTH / 2;
constexpr int kNoticeY = kHeight / 2 - NoticeWindowId::HEIGHT / 2;
constexpr Point kNoticeOk{kNoticeX + 25 + 125, kNoticeY + 60 + 22};
constexpr int kPasswordY = kHeight / 2 - PasswordDialogId::HEIGHT / 2 + 32 - 2;
constexpr Point kPasswordBox{kWidth / 2, kPasswordY + 16 + 16};
constexpr Point kPasswordCancel{kWidth / 2 - 150 + 72, kPasswordY + 92 + 18};
constexpr int kRegisterY = kHeight / 2 - RegisterDialogId::HEIGHT / 2 + 32;
constexpr Point kRegisterPassword{kWidth / 2, kRegisterY + 16 + 16};
constexpr Point kRegisterRepeat{kWidth / 2, kRegisterY + 60 + 16};
constexpr Point kRegisterOk{kWidth / 2 - 150 + 155 + 72, kRegisterY + 130 + 18};
// Beside the registration dialog.
constexpr Point kBesideDialogs{kWidth / 2 + 200, kRegisterY + 30};
// A point of the main menu's background that the notice covers with its button.
constexpr Point kGameCentre{kWidth / 2, kHeight / 2};

class HostingProgramTest : public MenuFlowProgramTest {
protected:
    // From a fresh start: the character "alice" and a world of the name, listed. The seed is typed:
    // a blank one is random, and the ground under the spawn differs from one world to the next.
    void CreateAccountAndWorld(Window window, Program& program, const std::string& name)
    {
        ToWorldCreation(window, program);
        Click(window, kWorldName);
        display->TypeText(window, name);
        Click(window, kWorldSeed);
        display->TypeText(window, "1");
        Click(window, kWorldCreateConfirm);
        ASSERT_TRUE(Shows(window, "world listed", {kWorldNextPage, kWorldEntry}, {kGameModeButton})) << program.Text();
    }
    // The registration dialog of a world's login system, answered with the password twice.
    void Register(Window window, Program& program, const std::string& password)
    {
        ASSERT_TRUE(Shows(window, "registration", {kRegisterPassword, kRegisterRepeat, kRegisterOk},
                          {kBesideDialogs}, 60000))
            << program.Text();
        Click(window, kRegisterPassword);
        display->TypeText(window, password);
        Click(window, kRegisterRepeat);
        display->TypeText(window, password);
        Click(window, kRegisterOk);
    }
    // From a fresh start: the account list, the first account, the world list.
    void ToWorldList(Window window, Program& program)
    {
        ToAccountList(window, program);
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "world list", {kWorldNextPage, kWorldEntry}, {kAccountDelete})) << program.Text();
    }
    // The game screen: the client entered it, and the window shows the game's clear colour
    // where the menus showed their background.
    testing::AssertionResult InGame(Window window, Program& program)
    {
        // The game's frame (its sky, its world) where the menus showed their plain colour.
        const Kelvane::Color& c = IntergratedClient::MENU_BACKGROUND;
        const bool shown = KvTest::WaitFor(
            [&] {
                if (!program.Logged("Screen: InGame")) return false;
                const X11Test::Picture pixel = display->Capture(window, kGameCentre.x, kGameCentre.y, 1, 1);
                return !pixel.pixels.empty() &&
                       !X11Test::Near(pixel.At(0, 0), X11Test::Rgb(c.red, c.green, c.blue), 8);
            },
            120000);
        if (shown) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the game screen was not shown; " << Snapshot(window, "in game") << "\n"
                                           << program.Text();
    }
    // The texts appear in the program's output in this order.
    static testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines)
    {
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = text.find(line, at);
            if (found == std::string::npos) return testing::AssertionFailure() << "\"" << line << "\" missing or out of order";
            at = found + line.size();
        }
        return testing::AssertionSuccess();
    }
};

} // namespace

namespace {

// The pause page, centred on the 1080 x 540 window: its back and "Save and quit" buttons.
constexpr Point kPauseBack{kWidth / 2, kHeight / 2 - 85 + 24};
constexpr Point kPauseSaveAndQuit{kWidth / 2, kHeight / 2 - 85 + 120 + 24};

// Two points on the face of the pause page's "Save and quit" button, left and right of its text:
// the button's plain grey at both, where the game shows sky, clouds or textured ground.
constexpr Point kPauseButtonLeft{kWidth / 2 - 210, kPauseSaveAndQuit.y};
constexpr Point kPauseButtonRight{kWidth / 2 + 210, kPauseSaveAndQuit.y + 12};

bool IsPauseButton(X11Test::PrivateDisplay& display, Window window)
{
    for (const Point& p : {kPauseButtonLeft, kPauseButtonRight}) {
        const X11Test::Picture pixel = display.Capture(window, p.x, p.y, 1, 1);
        if (pixel.pixels.empty() || !X11Test::Near(pixel.At(0, 0), X11Test::Rgb(160, 160, 160), 6)) return false;
    }
    return true;
}

} // namespace


// ---- the world on screen ------------------------------------------------------------------------

// A played world written with the game's own files: the account "alice", the world's data with
// the spawn standing on the surface row at the given time of day, and chunk (0, 0) of dirt from
// the surface row down. furnish adds to the chunk before it is saved (the dirt's id comes from
// the same registry it is given); adjust changes the world's data before it is saved.
struct DirtWorld {
    std::string name;
    int32_t seed = 0;
    int spawnX = 0, surfaceRow = 0;
    int32_t dayTime = 0;
};
inline void WriteDirtWorld(const DirtWorld& world,
                           const std::function<void(NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk)>& furnish = {},
                           const std::function<void(WorldNS::Data& data)>& adjust = {})
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    const uint32_t dirt = static_cast<uint32_t>(blocks.Register("dirt"));
    Account account;
    account.name = "alice";
    ASSERT_TRUE(AccountUtils::Save(account));
    ASSERT_EQ(WorldNS::CreateWorld(world.name, world.seed, 0), WorldNS::CreateWorldResult::CREATED);
    WorldNS::Data data;
    ASSERT_TRUE(WorldNS::Data::Load(world.name, data));
    data.spawnXi = world.spawnX;
    data.spawnYi = world.surfaceRow - 4; // the top unit of a body standing on the surface
    data.dayTime = world.dayTime;
    data.realDayTime = world.dayTime;
    if (adjust) adjust(data);
    ASSERT_TRUE(data.Save());
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x)
        for (int y = world.surfaceRow; y < WorldNS::CHUNK_UNITS; ++y) buffer->At(x, y).WriteTileFront(dirt, 0);
    if (furnish) furnish(blocks, *buffer);
    WorldNS::ChunkFiles files(world.name);
    files.Save(*buffer);
    ASSERT_TRUE(files.HasFile(0, 0));
    ClearRootRegistries();
}

// An oak of the base mod's tree pass standing on the ground whose top row is groundTop, its origin
// (the right one of its two columns) at x: the base, segments 1 .. segments - 1 (the second with a
// branch) and the crown, each a 2 x 2 block whose origin is its bottom-right unit, as the world
// keeps furniture.
inline void PutOak(WorldNS::ChunkBuffer& chunk, uint32_t oak, int x, int groundTop, int segments)
{
    for (int s = 0; s <= segments; ++s) {
        uint32_t tag = 8u << 24;
        if (s == segments) tag |= 64u + static_cast<uint32_t>(segments);
        else tag |= static_cast<uint32_t>(s) | (s == 2 ? 0x10000u : 0u);
        const int y = groundTop - 1 - 2 * s;
        for (int i = x - 1; i <= x; ++i)
            for (int j = y - 1; j <= y; ++j) {
                WorldNS::Unit& u = chunk.At(i, j);
                u.SetFrontIDBits(oak);
                u.SetFrontState(0);
                const bool origin = i == x && j == y;
                u.frontTag = origin ? tag : WorldNS::OriginLink(x - i, y - j);
                u.SetFlag2(WorldNS::Unit::SUB_UNIT, !origin);
            }
    }
}

namespace {

// The world the picture tests play: chunk (0, 0) written with the game's chunk-file code -- dirt
// from the surface row down, a 6 x 6 square of lime wool standing on the ground four units right
// of the spawn, and, when asked, a torch on the ground four units left of it -- and the clock at
// the given time of day (0 is 06:00).
constexpr int kSurfaceRow = 320;
constexpr int kSpawnX = 512;
constexpr int kSquareLeft = kSpawnX + 4;
constexpr int kSquareSize = 6;
constexpr int kTorchX = kSpawnX - 4;
constexpr int32_t kNoon = 6 * 3600;
constexpr int32_t kMidnight = 18 * 3600;

void WriteLitWorld(const std::string& name, int32_t dayTime, bool torch)
{
    const DirtWorld world{name, 20261213, kSpawnX, kSurfaceRow, dayTime};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t wool = static_cast<uint32_t>(blocks.Register("wool_lime"));
        const uint32_t torchId = static_cast<uint32_t>(blocks.Register("torch"));
        for (int x = kSquareLeft; x < kSquareLeft + kSquareSize; ++x)
            for (int y = kSurfaceRow - kSquareSize; y < kSurfaceRow; ++y) chunk.At(x, y).WriteTileFront(wool, 0);
        if (torch) chunk.At(kTorchX, kSurfaceRow - 1).WriteTileFront(torchId, 0);
    });
}

uint32_t Brightness(uint32_t pixel) { return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF); }

// Pixels of two pictures of one size that differ by more than the tolerance in a channel (with
// the item windows' helpers below).
int Differing(const X11Test::Picture& a, const X11Test::Picture& b, int tolerance);

// The chat box: from x 32, above the hot bar's row (56) with a gap of 8, 32 high; the left 400 of
// its 600 pixels are looked at.
constexpr int kChatBoxLeft = 32, kChatBoxTop = kHeight - 56 - 8 - 32, kChatBoxWidth = 400, kChatBoxHeight = 32;
// The portal map covers the window above the hot bar's row (56): its back button at the bottom,
// the name box and the rename button over that (rows of 42 with gaps of 8), the map's area above,
// its markers around the area's centre at 4 units a pixel while every portal fits.
constexpr int kMapBottom = kHeight - 56;
constexpr int kMapNameRowY = kMapBottom - 8 - 42 - 8 - 42;
constexpr int kMapAreaHeight = kMapNameRowY - 8;
constexpr Point kMapRenameBox{kWidth / 2 - 240 + 154, kMapNameRowY + 21};
constexpr Point kMapRenameButton{kWidth / 2 + 80 + 80, kMapNameRowY + 21};

} // namespace

class WorldPictureTest : public HostingProgramTest {
protected:
    // Plays the world and waits until drawn says the world is on screen, then for a still
    // picture. The sections arrive and the light map is flooded after the in-game screen shows,
    // in a time that depends on the machine's load (and on a sanitizer's cost): a still picture
    // alone can be the sky before the first section.
    void Play(Window window, Program& program, const std::function<bool()>& drawn)
    {
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Screen: InGame"); }, 120000)) << program.Text();
        KvTest::PumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }, drawn, 120000);
        // The camera eases in: wait for a still view.
        StillView(window);
    }
    // Where a unit's centre is drawn: the view is centred on the player's centre, whose feet stand
    // on the surface row at the spawn column (its body 2 units wide, 4 high, give or take a unit).
    static Point Screen(double unitX, double unitY)
    {
        const double centreX = kSpawnX * 16.0 + 16.0, centreY = (kSurfaceRow - 2) * 16.0;
        return Point{static_cast<int>(unitX * 16 + 8 - centreX + kWidth / 2),
                     static_cast<int>(unitY * 16 + 8 - centreY + kHeight / 2)};
    }
    // The lower half of the view -- the ground, the hot bar, the player's feet -- once still: the
    // camera has stopped easing and the windows are drawn. The sky above goes on moving with its
    // clouds, so a still picture of the whole window may never come.
    X11Test::Picture StillView(Window window) { return Settled(window, 0, kHeight / 2 + 16, kWidth, kHeight / 2 - 16); }
    // Waits until the newest line of a test mod's log (parse reads them from the program's output)
    // satisfies the test.
    template <class Log>
    bool WaitNewest(Program& program, std::vector<Log> (*parse)(const std::string&),
                    const std::function<bool(const Log&)>& test, int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<Log> logs = parse(program.Text());
                return !logs.empty() && test(logs.back());
            },
            timeoutMs);
    }
    // Waits until the logged player (x, y, stand) has stood still for twenty lines, with the view
    // still; the newest line.
    template <class Log>
    Log StandingStill(Window window, Program& program, std::vector<Log> (*parse)(const std::string&))
    {
        Log at;
        EXPECT_TRUE(KvTest::WaitFor(
            [&] {
                const std::vector<Log> logs = parse(program.Text());
                if (logs.size() < 20) return false;
                for (size_t i = logs.size() - 20; i < logs.size(); ++i)
                    if (!logs[i].stand || logs[i].x != logs.back().x || logs[i].y != logs.back().y) return false;
                at = logs.back();
                return true;
            },
            30000))
            << program.Text();
        StillView(window);
        return at;
    }
    // Where the camera, centred on a logged player standing at p (its box's corner), draws a unit's
    // centre.
    template <class Log>
    static Point ScreenOfPlayer(const Log& p, int unitX, int unitY)
    {
        return Point{static_cast<int>(std::floor(unitX * 16 + 8 - (p.x + 14) + kWidth / 2)),
                     static_cast<int>(std::floor(unitY * 16 + 8 - (p.y + 23) + kHeight / 2))};
    }
    void RightClick(Window window, Point p)
    {
        display->Button(window, p.x, p.y, Button3, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display->Button(window, p.x, p.y, Button3, false);
    }
    uint32_t PixelAt(Window window, Point p)
    {
        const X11Test::Picture picture = display->Capture(window, p.x, p.y, 1, 1);
        return picture.pixels.empty() ? 0 : picture.At(0, 0);
    }
    X11Test::Picture ChatBox(Window window)
    {
        return display->Capture(window, kChatBoxLeft, kChatBoxTop, kChatBoxWidth, kChatBoxHeight);
    }
    // Waits until the chat box's place looks other than in the picture in a quarter of its pixels:
    // the box opened, or closed.
    bool ChatBoxChanges(Window window, const X11Test::Picture& from)
    {
        return KvTest::WaitFor(
            [&] { return Differing(ChatBox(window), from, 24) > kChatBoxWidth * kChatBoxHeight / 4; }, 20000);
    }
    // T, and the chat box is drawn open. A key typed before the client opened the box would go to
    // the game instead, so the typing waits for the picture.
    void OpenChatBox(Window window, Program& program)
    {
        const X11Test::Picture closed = Settled(window, kChatBoxLeft, kChatBoxTop, kChatBoxWidth, kChatBoxHeight);
        display->PressKey(window, XK_t);
        ASSERT_TRUE(ChatBoxChanges(window, closed)) << Snapshot(window, "chat_box_closed") << program.Text();
    }
    // Enter, and the chat box is drawn closed: a T pressed while it is still open would be typed
    // into it.
    void SendChatLine(Window window, Program& program)
    {
        const X11Test::Picture open = ChatBox(window);
        display->PressKey(window, XK_Return);
        ASSERT_TRUE(ChatBoxChanges(window, open)) << Snapshot(window, "chat_box_open") << program.Text();
    }
};

// At noon: the sky's gradient over the top of the view, the ground below the surface line, the


// ---- the item windows ---------------------------------------------------------------------------

namespace {

// What a player-file cell holds: the item's name and count.
struct Held {
    std::string id;
    int count = 0;
    // Written when not negative: a worn tool.
    double durable = -1;
    bool operator==(const Held& o) const { return id == o.id && count == o.count; }
};
using Cells = std::map<int, Held>;
void PrintTo(const Held& h, std::ostream* os) { *os << h.id << " x" << h.count; }

std::string Describe(const Cells& cells)
{
    std::string out;
    for (const auto& c : cells) out += std::to_string(c.first) + ":" + c.second.id + "x" + std::to_string(c.second.count) + " ";
    return out;
}

// An inventory's JSON form ({"slotCount", "stacks": [{"index", "stack": {"id", "stackSize"}}]})
// written from cells and read back into them.
Kelvane::Json InventoryJson(int slots, const Cells& cells)
{
    Kelvane::Json json = Kelvane::Json::Load(R"({"stacks": []})");
    json["slotCount"] = Kelvane::Json(slots);
    for (const auto& c : cells) {
        Kelvane::Json entry = Kelvane::Json::Load("{}");
        entry["index"] = Kelvane::Json(c.first);
        Kelvane::Json stack = Kelvane::Json::Load("{}");
        stack["id"] = Kelvane::Json(c.second.id);
        if (c.second.count > 1) stack["stackSize"] = Kelvane::Json(c.second.count);
        if (c.second.durable >= 0) stack["durable"] = Kelvane::Json(c.second.durable);
        entry["stack"] = std::move(stack);
        json["stacks"].Append(std::move(entry));
    }
    return json;
}
Cells CellsOf(const Kelvane::Json& inventory)
{
    Cells cells;
    const Kelvane::Json* stacks = inventory.IsObject() ? inventory.TryGetMember("stacks") : nullptr;
    for (int i = 0; stacks && i < stacks->Size(); ++i) {
        const Kelvane::Json& entry = (*stacks)[i];
        const Kelvane::Json& stack = entry["stack"];
        const Kelvane::Json* size = stack.TryGetMember("stackSize");
        const Kelvane::Json* durable = stack.TryGetMember("durable");
        cells[entry["index"].ToInt()] =
            Held{stack["id"].ToString(), size ? size->ToInt() : 1, durable ? durable->ToDouble() : -1.0};
    }
    return cells;
}

// The player's file before the first visit: the starter tools in the hot bar (the sword worn to a
// quarter, so its cell shows a durability bar), twenty dirt and ten stone in the first two backpack
// cells; placed at the world's spawn.
const Cells kStartCells = {{0, {"grass_sword", 1, 10.0}}, {1, {"grass_axe", 1}}, {2, {"grass_pickaxe", 1}},
                           {10, {"dirt", 20}},      {11, {"stone", 10}}};

void WritePlayerFile(const std::string& world, const std::string& player, const Cells& cells)
{
    PlayerNS::SaveRecord record;
    record.name = Kelvane::IString(player);
    record.isSpawning.Set(true);
    record.backpack.Set(InventoryJson(50, cells));
    ASSERT_TRUE(record.SaveToFile(Kelvane::IString(world)));
}

bool ReadPlayerFile(const std::string& world, const std::string& player, Cells& backpack, Cells& mouse)
{
    PlayerNS::SaveRecord record;
    if (!record.Load(Kelvane::IString(world), Kelvane::IString(player))) return false;
    backpack = CellsOf(record.backpack.Value());
    mouse = CellsOf(record.mouse.Value());
    return record.backpack.present;
}

// Where the windows stand on the 1080 x 540 window: the backpack (512 x 244) centred 64 lower, its
// cells 46 wide on a 48 grid from (16, 36); the hot bar (560 x 56) under it, cells 48 wide on a
// 56 grid from (4, 4).
constexpr int kBackpackX = kWidth / 2 - 256, kBackpackY = kHeight / 2 - 122 + 64;
Point BackpackCell(int i) { return {kBackpackX + 16 + 48 * (i % 10) + 23, kBackpackY + 36 + 48 * (i / 10) + 23}; }
Point HotBarCell(int i) { return {kBackpackX + 256 - 280 + 4 + 56 * i + 24, kBackpackY + 244 + 4 + 24}; }

// The lines of text in a picture: runs of rows that hold a pixel whose three channels are all at
// least light (the white and grey texts of the windows and tooltips, which their dark faces and
// the items' icons lack; over a light button face, a higher light picks the white text alone).
int TextLines(const X11Test::Picture& picture, int light = 150)
{
    int lines = 0;
    bool inside = false;
    for (int y = 0; y < picture.height; ++y) {
        bool ink = false;
        for (int x = 0; x < picture.width && !ink; ++x) {
            const uint32_t c = picture.At(x, y);
            ink = static_cast<int>((c >> 16) & 0xFF) >= light && static_cast<int>((c >> 8) & 0xFF) >= light &&
                  static_cast<int>(c & 0xFF) >= light;
        }
        if (ink && !inside) ++lines;
        inside = ink;
    }
    return lines;
}

// Pixels of two pictures of one size that differ by more than the tolerance in a channel.
int Differing(const X11Test::Picture& a, const X11Test::Picture& b, int tolerance)
{
    if (a.pixels.size() != b.pixels.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += !X11Test::Near(a.pixels[i], b.pixels[i], tolerance);
    return n;
}

} // namespace

class ItemWindowsProgramTest : public WorldPictureTest {
protected:
    // In game at the world's spawn, the hot bar drawn with its first cell's item.
    void PlayItems(Window window, Program& program)
    {
        Play(window, program, [&] { return program.Logged("Screen: InGame"); });
    }
    // The backpack and the hot bar under it, as drawn once still.
    X11Test::Picture Windows(Window window) { return Settled(window, kBackpackX, kBackpackY, 512, 244 + 56); }
    // Waits until the region at the point looks other than it did in the picture.
    bool Changes(Window window, const X11Test::Picture& before, int x, int y)
    {
        return KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = display->Capture(window, x, y, before.width, before.height);
                return Differing(now, before, 24) > before.width * before.height / 10;
            },
            20000);
    }
    void OpenBackpack(Window window, Program& program)
    {
        const X11Test::Picture before = Settled(window, kBackpackX, kBackpackY, 512, 244);
        display->PressKey(window, XK_e, 300);
        ASSERT_TRUE(Changes(window, before, kBackpackX, kBackpackY)) << Snapshot(window, "backpack") << program.Text();
        StillView(window);
    }
    // The client reads the pointer once a frame, so a press and a move that land in one frame would
    // start the drag on the later cell. The pointer goes onto the first cell alone, and the press
    // follows once the held stack is drawn there and still; the cell's drag mark shows the press
    // taken. Each later cell is reached by a move alone, taken in the frame that draws the held
    // stack over the cell, so the pointer goes on once the cell's picture changed.
    void RightDrag(Window window, const std::vector<Point>& cells)
    {
        constexpr int kCell = 40;
        for (size_t i = 0; i < cells.size(); ++i) {
            const Point& c = cells[i];
            const int x = c.x - kCell / 2, y = c.y - kCell / 2;
            const X11Test::Picture before = display->Capture(window, x, y, kCell, kCell);
            display->MovePointer(window, c.x, c.y);
            ASSERT_TRUE(Changes(window, before, x, y)) << Snapshot(window, "right drag");
            if (i > 0) continue;
            const X11Test::Picture over = Still(window, x, y, kCell, kCell);
            display->Button(window, c.x, c.y, Button3, true, 0);
            ASSERT_TRUE(Changes(window, over, x, y)) << Snapshot(window, "right drag press");
        }
        display->Button(window, cells.back().x, cells.back().y, Button3, false);
    }
};

#pragma GCC diagnostic pop
