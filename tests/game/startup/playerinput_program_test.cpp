// The player's hands and feet in the game program, on a display of the test's own: keys typed into
// the chat box move, jump, switch and open nothing (Escape keeps closing the box), an open window
// keeps the feet still too; a teleport by command, by script and by respawn moves the player and
// the view, in a fresh world and in the same world joined again after "Save and quit"; "/spawn"
// answers; the held hot-bar cell comes back after a restart; a lamp stands on the ground; a left
// click with a block in hand places nothing and floats the tip that the right button places.
#include "game/startup/playedworld.h"

namespace {

// What the test mod's player script logs each tick of the client's own player: its box, whether it
// stands, the held cell, whether it is dying, the camera's view (top-left, world pixels), the count
// of the held stack and the front blocks of the two units left of the spawn the lamp test uses.
struct MoveLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, dying = 0;
    double viewX = 0, viewY = 0;
    int heldCount = 0;
    char nearFront[64] = {}, farFront[64] = {};
};

std::vector<MoveLog> MoveLogs(const std::string& text)
{
    std::vector<MoveLog> out;
    const std::string tag = "[movelog] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        MoveLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d %lf %lf %d %63s %63s", &d.x, &d.y, &d.stand,
                        &d.held, &d.dying, &d.viewX, &d.viewY, &d.heldCount, d.nearFront, d.farFront) == 10)
            out.push_back(d);
    }
    return out;
}

// The units the lamp test places on and left-clicks: on the ground, left of the spawn.
constexpr int kNearX = kSpawnX - 3, kFarX = kSpawnX - 6;
// How far the test's keys lift the player (pixels) and send her right before she dies.
constexpr double kLift = 1600, kAway = 1280;

// The test mod: the client logs; on the server the held cell is the test's trigger: "0" (cell 9)
// lifts the player kLift pixels (in creative, so that the fall hurts nothing), "9" (cell 8) sends
// her kAway pixels right and kills her there a tick later (in survival), so that the respawn
// brings her back.
void WriteMoveLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "MoveLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "MoveLog", "displayName": "MoveLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["MoveLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "MoveLogPlayer.lua", std::string(R"(
local MoveLogPlayer = class("MoveLogPlayer", GlobalPlayer)
local function FrontName(x, y)
    local id = MapUtils.GetFrontIDTag(x, y)
    return (id and id > 0) and Reg.BlockIDName(id) or "none"
end
function MoveLogPlayer.Update(data)
    local p = data.player
    if netMode == NET_MODE_SERVER then
        if data.killNext then
            data.killNext = false
            p:Strike(0, Attack(100000, 0, 0))
        end
        local held = p.heldSlotIndex
        if held == data.acted then return end
        data.acted = held
        local feetX, feetY = p.x + p.width / 2, p.y + p.height
        if held == 9 then
            p:SetGameMode(1)
            p:Teleport(feetX, feetY - )") + std::to_string(kLift) + R"()
        elseif held == 8 then
            p:SetGameMode(0)
            p:Teleport(feetX + )" + std::to_string(kAway) + R"(, feetY)
            data.killNext = true
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    local cell = p.backpackInventory:GetSlot(p.heldSlotIndex)
    local count = cell.hasStack and cell:GetStack().stackSize or 0
    print(string.format("[movelog] %.3f %.3f %d %d %d %.3f %.3f %d %s %s", p.x, p.y, p.stand and 1 or 0,
                        p.heldSlotIndex, p.dying and 1 or 0, MiscUtils.screenX, MiscUtils.screenY, count,
                        FrontName()" + std::to_string(kNearX) + ", " + std::to_string(kSurfaceRow - 1) + R"(),
                        FrontName()" + std::to_string(kFarX) + ", " + std::to_string(kSurfaceRow - 1) + R"()))
end
return MoveLogPlayer
)");
}

// The player's file before the first visit: the cells given, placed at the world's spawn, in the
// game mode given.
void WritePlayer(const std::string& world, const Cells& cells, int32_t gameMode)
{
    PlayerNS::SaveRecord record;
    record.name = Kelvane::IString("alice");
    record.isSpawning.Set(true);
    record.gameMode.Set(gameMode);
    record.commandGameMode.Set(gameMode);
    record.backpack.Set(InventoryJson(50, cells));
    ASSERT_TRUE(record.SaveToFile(Kelvane::IString(world)));
}

// Ground in a picture: the dirt's brown (red over green over blue, darker than the sky).
int GroundPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r > g && g > b && r - b >= 30 && r < 200;
    }
    return n;
}
// The lime wool square beside the spawn: green well above red and blue.
int LimePixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += g > 120 && g > r + 40 && g > b + 60;
    }
    return n;
}
// Pixels of a text's white ink (which pulses a little) in now that were not in before.
bool Bright(uint32_t c) { return ((c >> 16) & 0xFF) >= 200 && ((c >> 8) & 0xFF) >= 200 && (c & 0xFF) >= 200; }
int NewBrightPixels(const X11Test::Picture& before, const X11Test::Picture& now)
{
    if (before.pixels.size() != now.pixels.size()) return 0;
    int n = 0;
    for (size_t i = 0; i < now.pixels.size(); ++i) n += Bright(now.pixels[i]) && !Bright(before.pixels[i]);
    return n;
}

// The chat box: from x 32, above the hot bar's row (56) with a gap of 8, 32 high.
constexpr int kBoxLeft = 32, kBoxTop = kHeight - 56 - 8 - 32, kBoxWidth = 400, kBoxHeight = 32;

} // namespace

class PlayerInputProgramTest : public ItemWindowsProgramTest {
protected:
    // Starts the program on a work folder with the test mod and no natural NPCs.
    std::unique_ptr<Program> Start(const std::string& output)
    {
        if (work.empty()) {
            work = ProgramRun::WorkFolder();
            KvTest::WriteAll(work / "config/debug.json",
                             R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                                 (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
            KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
            WriteMoveLogMod(work);
        }
        return std::make_unique<Program>(work, display->Name(), output);
    }
    // Started (as Start does) and in game at the world's spawn, its window found; null on failure.
    std::unique_ptr<Program> StartPlaying(const std::string& output, Window& window)
    {
        std::unique_ptr<Program> program = Start(output);
        window = WindowOf(*program);
        if (window == 0) return nullptr;
        Play(window, *program, [&] { return !Logs(*program).empty(); });
        return HasFatalFailure() ? nullptr : std::move(program);
    }
    std::vector<MoveLog> Logs(Program& program) { return MoveLogs(program.Text()); }
    // Waits until a line logged after the first `from` lines satisfies the test; that line.
    bool WaitLine(Program& program, size_t from, const std::function<bool(const MoveLog&)>& test, MoveLog& at,
                  int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<MoveLog> logs = Logs(program);
                for (size_t i = from; i < logs.size(); ++i)
                    if (test(logs[i])) {
                        at = logs[i];
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }
    // Waits until n more lines than `from` are logged: the game ran that many ticks.
    bool WaitTicks(Program& program, size_t from, size_t n)
    {
        return KvTest::WaitFor([&] { return Logs(program).size() >= from + n; }, 30000);
    }
    // The lines logged after the first `from`.
    std::vector<MoveLog> Since(Program& program, size_t from)
    {
        std::vector<MoveLog> logs = Logs(program);
        logs.erase(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(std::min(from, logs.size())));
        return logs;
    }
    void OpenChatBox(Window window, Program& program)
    {
        const X11Test::Picture before = Settled(window, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
        display->PressKey(window, XK_t);
        ASSERT_TRUE(Changes(window, before, kBoxLeft, kBoxTop)) << Snapshot(window, "input_no_box") << program.Text();
    }
    // A line typed into the chat box and sent.
    void Say(Window window, Program& program, const std::string& line)
    {
        OpenChatBox(window, program);
        ASSERT_FALSE(HasFatalFailure());
        display->PressKey(window, XK_slash);
        display->TypeText(window, line);
        display->PressKey(window, XK_Return);
    }
    // The view's lower half (below the player's feet when she stands), where the ground shows.
    X11Test::Picture LowerView(Window window) { return display->Capture(window, 0, kHeight / 2 + 40, kWidth, 120); }

    // A teleport up (by the command or the test's key) moves the player on the client and the
    // view with her: a line shows her kLift up with the view centred on her, and a picture of the
    // view's lower half shows no ground while she is up. Then she lands where she was.
    void ExpectLifted(Window window, Program& program, const std::string& how, const std::function<void()>& lift)
    {
        SCOPED_TRACE(how);
        const MoveLog start = StandingStill(window, program, MoveLogs);
        ASSERT_GT(GroundPixels(LowerView(window)), kWidth * 5) << Snapshot(window, "lift_no_ground_" + how);
        const size_t from = Logs(program).size();
        lift();
        MoveLog up;
        const bool moved = WaitLine(
            program, from,
            [&](const MoveLog& d) {
                return d.y <= start.y - kLift + 200 && d.viewY <= start.viewY - kLift + 400;
            },
            up, 20000);
        ASSERT_TRUE(moved) << "the client's player or view did not follow the teleport; "
                           << Snapshot(window, "lift_not_followed_" + how) << program.Text();
        EXPECT_NEAR(up.x, start.x, 8.0);
        // The view while she is up: sky in its lower half. (She falls back within seconds.)
        bool sky = false;
        KvTest::WaitFor(
            [&] {
                const MoveLog now = Logs(program).back();
                if (now.y > start.y - kLift / 2) return true;
                sky = sky || GroundPixels(LowerView(window)) < kWidth;
                return sky;
            },
            20000);
        EXPECT_TRUE(sky) << "the view kept showing the ground; " << Snapshot(window, "lift_ground_" + how);
        MoveLog down;
        EXPECT_TRUE(WaitLine(program, from, [&](const MoveLog& d) { return d.stand && std::fabs(d.y - start.y) < 1; },
                             down, 30000))
            << "she did not land again; " << program.Text();
        // The test's key goes back to the first cell, so that it can be pressed again.
        display->PressKey(window, XK_1);
        MoveLog first;
        EXPECT_TRUE(WaitLine(program, from, [](const MoveLog& d) { return d.held == 0; }, first));
    }
    // The respawn moves her back: sent away and killed, she is logged there dead, then at the
    // spawn again with the view on the lime square beside it.
    void ExpectRespawnedHome(Window window, Program& program)
    {
        SCOPED_TRACE("respawn");
        const MoveLog start = StandingStill(window, program, MoveLogs);
        const int limeHome = LimePixels(display->Capture(window, 0, 0, kWidth, kHeight));
        ASSERT_GT(limeHome, 2000) << Snapshot(window, "respawn_no_lime");
        const size_t from = Logs(program).size();
        display->PressKey(window, XK_9);
        MoveLog dead;
        ASSERT_TRUE(WaitLine(program, from, [&](const MoveLog& d) { return d.dying && d.x > start.x + kAway / 2; }, dead))
            << "not sent away and killed; " << program.Text();
        const size_t died = Logs(program).size();
        MoveLog back;
        ASSERT_TRUE(WaitLine(program, died,
                             [&](const MoveLog& d) {
                                 return !d.dying && std::fabs(d.x - start.x) < 48 && d.viewX < dead.viewX - kAway / 2;
                             },
                             back, 60000))
            << "the respawn did not bring the client's player and view back; " << Snapshot(window, "respawn_away")
            << program.Text();
        EXPECT_TRUE(KvTest::WaitFor([&] { return LimePixels(display->Capture(window, 0, 0, kWidth, kHeight)) > limeHome / 2; },
                                    20000))
            << "the view is not back at the spawn; " << Snapshot(window, "respawn_view");
        display->PressKey(window, XK_1);
        MoveLog first;
        EXPECT_TRUE(WaitLine(program, died, [](const MoveLog& d) { return d.held == 0; }, first));
    }
    // From the game through the pause page's "Save and quit" to the main menu, and into the first
    // world again.
    void SaveQuitAndJoinAgain(Window window, Program& program)
    {
        display->PressKey(window, XK_Escape);
        ASSERT_TRUE(KvTest::WaitFor([&] { return IsPauseButton(*display, window); }, 20000))
            << Snapshot(window, "rejoin_no_pause");
        const size_t menus = Count(program.Text(), "Screen: MainMenu");
        Click(window, kPauseSaveAndQuit);
        ASSERT_TRUE(KvTest::WaitFor([&] { return Count(program.Text(), "Screen: MainMenu") > menus; }, 60000))
            << program.Text();
        const size_t games = Count(program.Text(), "Screen: InGame");
        ToWorldList(window, program);
        ASSERT_FALSE(HasFatalFailure());
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return Count(program.Text(), "Screen: InGame") > games; }, 120000))
            << program.Text();
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    fs::path work;
};

// The chat box open, a sentence of the game's keys typed into it (walking, jumping, hot-bar digits,
// the backpack's and the advancements' keys, Tab, F1) and the walk and jump keys held: the player
// stays where she stood, holds the same cell, and no window opens or closes. Escape closes the box
// and opens no pause page. With the backpack open the walk key moves nothing either; with nothing
// open it walks her.
TEST_F(PlayerInputProgramTest, KeysTypedIntoTheChatBoxOrHeldUnderAWindowReachNothingOfTheGame)
{
    WriteLitWorld("typing", kNoon, false);
    WritePlayer("typing", kStartCells, 0);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("typing.txt", window);
    ASSERT_NE(program, nullptr);
    const MoveLog start = StandingStill(window, *program, MoveLogs);
    ASSERT_EQ(start.held, 0);
    // The backpack's place, and the hot bar's cells (the chat box stands above them).
    constexpr int kBarLeft = 264, kBarTop = 490, kBarWidth = 552, kBarHeight = 40;
    const X11Test::Picture backpackBefore = Settled(window, kBackpackX, kBackpackY, 512, 244);
    const X11Test::Picture barBefore = Settled(window, kBarLeft, kBarTop, kBarWidth, kBarHeight);

    OpenChatBox(window, *program);
    ASSERT_FALSE(HasFatalFailure());
    const size_t from = Logs(*program).size();
    display->TypeText(window, "we walk 3 steps and jump 7 times e l");
    display->PressKey(window, XK_Tab);
    display->PressKey(window, XK_F1);
    display->SetKey(window, XK_d, true);
    display->SetKey(window, XK_space, true);
    ASSERT_TRUE(WaitTicks(*program, from, 60));
    display->SetKey(window, XK_space, false);
    display->SetKey(window, XK_d, false);
    ASSERT_TRUE(WaitTicks(*program, Logs(*program).size(), 10));
    for (const MoveLog& d : Since(*program, from)) {
        ASSERT_EQ(d.x, start.x) << "she walked while the player typed";
        ASSERT_EQ(d.y, start.y) << "she jumped while the player typed";
        ASSERT_EQ(d.held, 0) << "a typed digit picked a cell";
    }
    // The backpack (E), the advancements (L) and the player list (Tab) stayed shut, the hot bar
    // (F1) shown: their places still look as they did (the clouds drift a little).
    EXPECT_LT(Differing(display->Capture(window, kBackpackX, kBackpackY, 512, 244), backpackBefore, 24), 512 * 244 / 10)
        << Snapshot(window, "input_typed");
    EXPECT_LT(Differing(display->Capture(window, kBarLeft, kBarTop, kBarWidth, kBarHeight), barBefore, 24),
              kBarWidth * kBarHeight / 10)
        << Snapshot(window, "input_typed_bar");

    // Escape closes the box; the pause page does not open.
    const X11Test::Picture boxOpen = display->Capture(window, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
    display->PressKey(window, XK_Escape);
    ASSERT_TRUE(Changes(window, boxOpen, kBoxLeft, kBoxTop)) << Snapshot(window, "input_box_stays");
    StillView(window);
    EXPECT_FALSE(IsPauseButton(*display, window)) << Snapshot(window, "input_pause");

    // The backpack open: the walk key moves nothing either.
    OpenBackpack(window, *program);
    ASSERT_FALSE(HasFatalFailure());
    const size_t underWindow = Logs(*program).size();
    display->SetKey(window, XK_d, true);
    ASSERT_TRUE(WaitTicks(*program, underWindow, 40));
    display->SetKey(window, XK_d, false);
    for (const MoveLog& d : Since(*program, underWindow)) ASSERT_EQ(d.x, start.x) << "she walked under the backpack";
    const X11Test::Picture backpack = Settled(window, kBackpackX, kBackpackY, 512, 244);
    display->PressKey(window, XK_e);
    EXPECT_TRUE(Changes(window, backpack, kBackpackX, kBackpackY)) << "the backpack did not close";

    // Nothing open: the same keys play.
    const size_t free = Logs(*program).size();
    display->PressKey(window, XK_3);
    display->SetKey(window, XK_d, true);
    MoveLog walked;
    const bool walking = WaitLine(*program, free, [&](const MoveLog& d) { return d.x > start.x + 32 && d.held == 2; },
                                  walked, 20000);
    display->SetKey(window, XK_d, false);
    EXPECT_TRUE(walking) << "the keys did not reach the game once the box was shut; " << program->Text();
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// A teleport by command, by script and by respawn moves the player on the client and the view
// with her, in a fresh world and in the same world joined again after "Save and quit". "/spawn"
// answers in the chat and brings her back.
TEST_F(PlayerInputProgramTest, TeleportsMoveThePlayerAndTheViewInAFreshWorldAndInOneJoinedAgain)
{
    WriteLitWorld("teleports", kNoon, false);
    WritePlayer("teleports", kStartCells, 1);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("teleports.txt", window);
    ASSERT_NE(program, nullptr);
    for (const char* visit : {"fresh", "joined again"}) {
        SCOPED_TRACE(visit);
        ExpectLifted(window, *program, std::string("command ") + visit,
                     [&] {
                         // Absolute units (the typing helper types no '~'): the spawn's column, the
                         // row kLift above the ground.
                         Say(window, *program,
                             "tp alice " + std::to_string(kSpawnX) + " " +
                                 std::to_string(kSurfaceRow - 1 - static_cast<int>(kLift / 16)));
                     });
        ASSERT_FALSE(HasFatalFailure());
        ExpectLifted(window, *program, std::string("script ") + visit, [&] { display->PressKey(window, XK_0); });
        ASSERT_FALSE(HasFatalFailure());
        ExpectRespawnedHome(window, *program);
        ASSERT_FALSE(HasFatalFailure());
        // "/spawn" after a walk away: back at the spawn, and told so.
        const MoveLog home = StandingStill(window, *program, MoveLogs);
        display->SetKey(window, XK_a, true);
        MoveLog walked;
        const bool away = WaitLine(*program, Logs(*program).size(), [&](const MoveLog& d) { return d.x < home.x - 48; },
                                   walked, 20000);
        display->SetKey(window, XK_a, false);
        ASSERT_TRUE(away) << program->Text();
        const size_t said = Count(program->Text(), "Moved alice to the world's spawn point.");
        const size_t from = Logs(*program).size();
        Say(window, *program, "spawn");
        EXPECT_TRUE(KvTest::WaitFor(
            [&] { return Count(program->Text(), "Moved alice to the world's spawn point.") > said; }, 20000))
            << program->Text();
        MoveLog spawned;
        EXPECT_TRUE(WaitLine(*program, from, [&](const MoveLog& d) { return std::fabs(d.x - home.x) < 48; }, spawned))
            << program->Text();
        if (std::string(visit) == "fresh") SaveQuitAndJoinAgain(window, *program);
        ASSERT_FALSE(HasFatalFailure());
    }
    Snapshot(window, "teleports_end");
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// The held hot-bar cell chosen in one run is held again in the next, and drawn as held.
TEST_F(PlayerInputProgramTest, TheHeldHotBarCellIsHeldAgainAfterARestart)
{
    WriteLitWorld("held", kNoon, false);
    WritePlayer("held", kStartCells, 0);
    X11Test::Picture heldCell;
    {
        Window window = 0;
        std::unique_ptr<Program> program = StartPlaying("held_first.txt", window);
        ASSERT_NE(program, nullptr);
        const Point cell = HotBarCell(2);
        const X11Test::Picture unheld = Settled(window, cell.x - 20, cell.y - 20, 40, 40);
        display->PressKey(window, XK_3);
        MoveLog at;
        ASSERT_TRUE(WaitLine(*program, 0, [](const MoveLog& d) { return d.held == 2; }, at)) << program->Text();
        heldCell = Settled(window, cell.x - 20, cell.y - 20, 40, 40);
        ASSERT_GT(Differing(heldCell, unheld, 24), 100) << "the held cell looks as before";
        display->RequestClose(window);
        ASSERT_EQ(program->ExitCode(60000), 0) << program->Text();
    }
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("held_second.txt", window);
    ASSERT_NE(program, nullptr);
    const MoveLog at = StandingStill(window, *program, MoveLogs);
    EXPECT_EQ(at.held, 2) << program->Text();
    const Point cell = HotBarCell(2);
    EXPECT_LT(Differing(Settled(window, cell.x - 20, cell.y - 20, 40, 40), heldCell, 24), 40)
        << "the cell is not drawn as held; " << Snapshot(window, "held_again");
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// A lamp held stands on the ground where the right button puts it; a left click with it places
// nothing and floats the tip that the right button places.
TEST_F(PlayerInputProgramTest, ALampStandsOnTheGroundAndALeftClickTellsThatTheRightButtonPlaces)
{
    WriteLitWorld("lamps", kNoon, false);
    WritePlayer("lamps", {{0, {"lamp", 5}}, {1, {"dirt", 10}}}, 0);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("lamps.txt", window);
    ASSERT_NE(program, nullptr);
    const MoveLog at = StandingStill(window, *program, MoveLogs);
    ASSERT_EQ(std::string(at.nearFront), "none");
    ASSERT_EQ(at.heldCount, 5);

    RightClick(window, ScreenOfPlayer(at, kNearX, kSurfaceRow - 1));
    MoveLog placed;
    EXPECT_TRUE(WaitLine(*program, 0, [](const MoveLog& d) { return std::string(d.nearFront) == "lamp"; }, placed))
        << Snapshot(window, "lamp_not_placed") << program->Text();
    EXPECT_EQ(placed.heldCount, 4);

    // The left button, with the lamp and then with dirt: nothing placed, a white tip above the
    // pointer (the first gone before the second click).
    const Point p = ScreenOfPlayer(at, kFarX, kSurfaceRow - 1);
    const X11Test::Picture bare = Settled(window, p.x - 120, p.y - 60, 240, 60);
    for (const int cellKey : {XK_1, XK_2}) {
        SCOPED_TRACE(cellKey == XK_1 ? "lamp" : "dirt");
        display->PressKey(window, static_cast<KeySym>(cellKey));
        ASSERT_TRUE(KvTest::WaitFor(
            [&] { return NewBrightPixels(bare, display->Capture(window, p.x - 120, p.y - 60, 240, 60)) < 10; }, 20000))
            << "an earlier tip stays; " << Snapshot(window, "tip_stays");
        display->Button(window, p.x, p.y, Button1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display->Button(window, p.x, p.y, Button1, false);
        EXPECT_TRUE(KvTest::WaitFor(
            [&] { return NewBrightPixels(bare, display->Capture(window, p.x - 120, p.y - 60, 240, 60)) > 60; }, 10000))
            << "no tip; " << Snapshot(window, "tip_missing");
        Snapshot(window, cellKey == XK_1 ? "tip_lamp" : "tip_dirt");
        const size_t from = Logs(*program).size();
        ASSERT_TRUE(WaitTicks(*program, from, 30));
        EXPECT_EQ(std::string(Logs(*program).back().farFront), "none") << "the left button placed";
    }
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

namespace {

// How much bluer than red a picture is on average: the noon sky is strongly so, a panel of the
// windows' grey hardly at all, so what is left of the sky's excess under a panel is how much of the
// sky shows through it.
double MeanBlueExcess(const X11Test::Picture& p)
{
    double sum = 0;
    for (const uint32_t c : p.pixels) sum += static_cast<double>(c & 0xFF) - static_cast<double>((c >> 16) & 0xFF);
    return p.pixels.empty() ? 0.0 : sum / static_cast<double>(p.pixels.size());
}

} // namespace

// Tab held in a game at noon: the player list stands at the top centre on a panel of its own, so
// the strip between the panel's edge and the first row, bright sky before, is covered, and covered
// as the windows are: the sky hardly shows through it (a see-through panel leaves the names hard
// to read on a bright sky); let go, the sky is back.
TEST_F(PlayerInputProgramTest, ThePlayerListHeldWithTabStandsOnAPanel)
{
    WriteLitWorld("tablist", kNoon, false);
    WritePlayer("tablist", kStartCells, 0);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("tablist.txt", window);
    ASSERT_NE(program, nullptr);
    StandingStill(window, *program, MoveLogs);
    // Inside the panel, above the first row (the rows start 24 pixels down, 420 wide, centred).
    constexpr int kStripLeft = (kWidth - 400) / 2, kStripTop = 19, kStripWidth = 400, kStripHeight = 4;
    const X11Test::Picture sky = Settled(window, kStripLeft, kStripTop, kStripWidth, kStripHeight);
    display->SetKey(window, XK_Tab, true);
    EXPECT_TRUE(KvTest::WaitFor(
        [&] {
            return Differing(display->Capture(window, kStripLeft, kStripTop, kStripWidth, kStripHeight), sky, 24) >
                   kStripWidth * kStripHeight * 9 / 10;
        },
        20000))
        << Snapshot(window, "tablist_no_panel");
    const double skyExcess = MeanBlueExcess(sky);
    ASSERT_GT(skyExcess, 40.0) << "a bright blue sky behind; " << Snapshot(window, "tablist_sky");
    const X11Test::Picture panel = Settled(window, kStripLeft, kStripTop, kStripWidth, kStripHeight);
    const double panelExcess = MeanBlueExcess(panel);
    EXPECT_LT(panelExcess, skyExcess / 4) << "sky " << skyExcess << "; " << Snapshot(window, "tablist_see_through");
    Snapshot(window, "tablist_shown");
    display->SetKey(window, XK_Tab, false);
    // Gone is told against the panel, not against the sky seen before: clouds drift through the
    // strip (a few pixels a second), so the sky there need not come back as it was.
    EXPECT_TRUE(KvTest::WaitFor(
        [&] {
            return Differing(display->Capture(window, kStripLeft, kStripTop, kStripWidth, kStripHeight), panel, 24) >
                   kStripWidth * kStripHeight * 9 / 10;
        },
        20000))
        << Snapshot(window, "tablist_stays");
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// A home made with "/sethome" a few steps from the world's spawn outlasts a death (she comes back
// there, and "/home" still takes her there), a save and a join again, and a restart of the game.
TEST_F(PlayerInputProgramTest, AHomeMadeWithSethomeOutlastsADeathARejoinAndARestart)
{
    WriteLitWorld("home", kNoon, false);
    WritePlayer("home", kStartCells, 0);
    const std::string moved = "Moved alice to their own spawn point.";
    double homeX = 0;
    // A walk right, then "/home": told so, and back where the home was made.
    const auto goHome = [&](Window window, Program& program, const std::string& when) {
        SCOPED_TRACE(when);
        const MoveLog here = StandingStill(window, program, MoveLogs);
        display->SetKey(window, XK_d, true);
        MoveLog walked;
        const bool away =
            WaitLine(program, Logs(program).size(), [&](const MoveLog& d) { return d.x > here.x + 48; }, walked, 20000);
        display->SetKey(window, XK_d, false);
        ASSERT_TRUE(away) << program.Text();
        const size_t said = Count(program.Text(), moved);
        const size_t from = Logs(program).size();
        Say(window, program, "home");
        EXPECT_TRUE(KvTest::WaitFor([&] { return Count(program.Text(), moved) > said; }, 20000))
            << Snapshot(window, "home_refused_" + when) << program.Text();
        MoveLog back;
        EXPECT_TRUE(WaitLine(program, from, [&](const MoveLog& d) { return std::fabs(d.x - homeX) < 24; }, back))
            << program.Text();
    };
    {
        Window window = 0;
        std::unique_ptr<Program> program = StartPlaying("home_first.txt", window);
        ASSERT_NE(program, nullptr);
        const MoveLog start = StandingStill(window, *program, MoveLogs);
        display->SetKey(window, XK_a, true);
        MoveLog walked;
        const bool away = WaitLine(*program, Logs(*program).size(),
                                   [&](const MoveLog& d) { return d.x < start.x - 64; }, walked, 20000);
        display->SetKey(window, XK_a, false);
        ASSERT_TRUE(away) << program->Text();
        homeX = StandingStill(window, *program, MoveLogs).x;
        Say(window, *program, "sethome");
        ASSERT_TRUE(KvTest::WaitFor([&] { return program->Logged("alice's spawn point is now"); }, 20000))
            << program->Text();

        // Killed far to the right: she comes back at her home, not at the world's spawn.
        const size_t from = Logs(*program).size();
        display->PressKey(window, XK_9);
        MoveLog dead, back;
        ASSERT_TRUE(WaitLine(*program, from, [](const MoveLog& d) { return d.dying != 0; }, dead)) << program->Text();
        ASSERT_TRUE(WaitLine(*program, Logs(*program).size(),
                             [&](const MoveLog& d) { return !d.dying && std::fabs(d.x - homeX) < 24; }, back, 60000))
            << Snapshot(window, "home_respawn") << program->Text();
        display->PressKey(window, XK_1);
        goHome(window, *program, "after a death");
        ASSERT_FALSE(HasFatalFailure());
        SaveQuitAndJoinAgain(window, *program);
        ASSERT_FALSE(HasFatalFailure());
        goHome(window, *program, "joined again");
        ASSERT_FALSE(HasFatalFailure());
        display->RequestClose(window);
        EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
    }
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("home_second.txt", window);
    ASSERT_NE(program, nullptr);
    goHome(window, *program, "after a restart");
    Snapshot(window, "home_end");
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// A right click with dirt where it cannot go places nothing, keeps the stack whole and floats why
// at the pointer: on the ground itself (taken), too far away, on her own place, in the air with
// nothing to hold it.
TEST_F(PlayerInputProgramTest, ARefusedPlacementSaysWhyAndKeepsTheStack)
{
    WriteLitWorld("refused", kNoon, false);
    WritePlayer("refused", {{0, {"dirt", 10}}}, 0);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("refused.txt", window);
    ASSERT_NE(program, nullptr);
    const MoveLog at = StandingStill(window, *program, MoveLogs);
    ASSERT_EQ(at.heldCount, 10);
    const int ownX = static_cast<int>(std::floor((at.x + 14) / 16)), ownY = static_cast<int>(std::floor((at.y + 23) / 16));
    const struct {
        const char* what;
        int x, y;
    } rows[] = {
        {"taken", kFarX, kSurfaceRow},
        {"too far", kSpawnX - 14, kSurfaceRow - 1},
        {"her own place", ownX, ownY},
        {"nothing holds it", kFarX, kSurfaceRow - 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Point p = ScreenOfPlayer(at, row.x, row.y);
        const auto tipArea = [&] { return display->Capture(window, p.x - 120, p.y - 60, 240, 60); };
        // An earlier tip lives 128 ticks: gone after 150, before the area is taken as bare.
        ASSERT_TRUE(WaitTicks(*program, Logs(*program).size(), 150));
        const X11Test::Picture bare = Settled(window, p.x - 120, p.y - 60, 240, 60);
        RightClick(window, p);
        EXPECT_TRUE(KvTest::WaitFor([&] { return NewBrightPixels(bare, tipArea()) > 60; }, 10000))
            << "no word of the refusal; " << Snapshot(window, "refused_silent");
        Snapshot(window, std::string("refused_") + row.what);
        const size_t from = Logs(*program).size();
        ASSERT_TRUE(WaitTicks(*program, from, 30));
        EXPECT_EQ(Logs(*program).back().heldCount, 10) << "the stack lost an item";
        EXPECT_EQ(std::string(Logs(*program).back().farFront), "none");
    }
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}

// A refusal longer than the chat log is wide (the give command's usage after the word it did not
// find and the names close to it) goes on in a row under it: nothing of it is drawn right of the
// log's box, where the line ran off the screen before.
TEST_F(PlayerInputProgramTest, AChatLineWiderThanTheLogWrapsInsideIt)
{
    WriteLitWorld("wrap", kNoon, false);
    WritePlayer("wrap", kStartCells, 0);
    Window window = 0;
    std::unique_ptr<Program> program = StartPlaying("wrap.txt", window);
    ASSERT_NE(program, nullptr);
    StandingStill(window, *program, MoveLogs);
    // Two rows of the log above the chat box, left of the log's right edge and right of it.
    constexpr int kRowsTop = kBoxTop - 4 - 40, kLogRight = 32 - 4 + kWidth * 3 / 4;
    const X11Test::Picture leftBefore = Settled(window, 0, kRowsTop, kLogRight, 40);
    const X11Test::Picture rightBefore = Settled(window, kLogRight, kRowsTop, kWidth - kLogRight, 40);
    Say(window, *program, "give alice buckt");
    ASSERT_FALSE(HasFatalFailure());
    // The refusal's two rows: written in the log's box, none of it beyond.
    EXPECT_TRUE(KvTest::WaitFor(
        [&] { return NewBrightPixels(leftBefore, display->Capture(window, 0, kRowsTop, kLogRight, 40)) > 200; }, 8000))
        << Snapshot(window, "wrap_no_line");
    Snapshot(window, "wrap_shown");
    EXPECT_LT(NewBrightPixels(rightBefore, display->Capture(window, kLogRight, kRowsTop, kWidth - kLogRight, 40)), 20)
        << "the line runs past the log; " << Snapshot(window, "wrap_past");
    display->RequestClose(window);
    EXPECT_EQ(program->ExitCode(60000), 0) << program->Text();
}
