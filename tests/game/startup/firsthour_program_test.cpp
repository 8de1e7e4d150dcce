// A player's first hour in the game program, on a display of the test's own: a water bucket poured
// into a pit in the ground and scooped up again, a TNT block dug with the starter pickaxe, a
// boomerang thrown toward a pointer that moved there in the same moment as the click, the
// commands' answers (an item given by the name the player sees); then a crafting table crafted (its advancement reached with the advancement
// screen never opened) and a brewing stand brewing from nether wart, a bottle and blaze powder. A
// test mod's player script logs the client's hot bar and, on the server, the pit's liquid, the TNT,
// the finished advancements, the stand's cells and the projectiles near the player.
#include "game/startup/playedworld.h"

namespace {

constexpr int kPitX = kSpawnX + 3, kPitY = kSurfaceRow; // a one-unit hole in the ground
constexpr int kTntX = kSpawnX - 3, kTntY = kSurfaceRow - 1;
constexpr int kGround = kSurfaceRow - 1;
constexpr int kTableX = kSpawnX - 6, kStandX = kSpawnX - 10;

void WriteFirstHourMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "FirstHour";
    KvTest::WriteAll(mod / "package.json", R"({"id": "FirstHour", "displayName": "FirstHour", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["FirstHourPlayer"]})");
    KvTest::WriteAll(mod / "player" / "FirstHourPlayer.lua", R"(
local FirstHourPlayer = class("FirstHourPlayer", GlobalPlayer)
local updates = 0
local ADVANCEMENTS = {"inventory", "dirt", "crafting_table", "furnace"}
local function cell(inventory, i)
    local c = inventory:GetSlot(i)
    if not c.hasStack then return "-" end
    local s = c:GetStack()
    return s:GetItem().idName .. ":" .. s.stackSize
end
local function stand()
    for x = )" + std::to_string(kStandX - 3) + ", " + std::to_string(kStandX + 3) + R"( do
        for y = )" + std::to_string(kGround - 3) + ", " + std::to_string(kGround) + R"( do
            local ok, e = pcall(MapUtils.GetBlockEntity, x, y)
            if ok and e and e.xi == x and e.yi == y and e.slotCount == 4 then
                local items = {}
                for i = 1, 4 do
                    local s = e:GetSlot(i)
                    items[i] = s.hasItem and (Reg.ItemIDName(s.id) .. ":" .. s.count) or "-"
                end
                return table.concat(items, ",")
            end
        end
    end
    return "none"
end
function FirstHourPlayer.Update(data)
    local p = data.player
    if netMode == NET_MODE_CLIENT then
        if not p.isCurrentClientPlayer then return end
        local inv = p.backpackInventory
        print(string.format("[hour] %.3f %.3f %d %d %s %s %s %s %s %s", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
            cell(inv, 0), cell(inv, 1), cell(inv, 2), cell(inv, 3), cell(inv, 4), cell(inv, 5)))
        return
    end
    updates = updates + 1
    if updates % 3 ~= 0 then return end
    local id, amount = MapUtils.GetLiquidIDAmount()" + std::to_string(kPitX) + ", " + std::to_string(kPitY) + R"()
    local front = MapUtils.GetFrontID()" + std::to_string(kTntX) + ", " + std::to_string(kTntY) + R"()
    local done = {}
    for _, name in ipairs(ADVANCEMENTS) do
        if p:IsAdvancementFinished(Reg.AdvancementID(name)) then done[#done + 1] = name end
    end
    local shots = {}
    local list = ProjectileUtils.SearchByCircle(p.x + 14, p.y + 23, 800)
    for i = 1, list.count do
        local s = list[i]
        if s ~= nil then shots[#shots + 1] = string.format("%.1f,%.1f", s.x - p.x, s.y - p.y) end
    end
    print(string.format("[hoursrv] liquid=%d:%d tnt=%s adv=%s stand=%s shots=%s .", id or 0, amount or 0,
        front > 0 and Reg.BlockIDName(front) or "-", table.concat(done, ","), stand(), table.concat(shots, ";")))
end
return FirstHourPlayer
)");
}

struct HourLog {
    double x = 0, y = 0;
    int stand = 0, held = 0;
    std::array<std::string, 6> hotBar;
};

std::vector<HourLog> HourLogs(const std::string& text)
{
    std::vector<HourLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[hour] ")) {
        HourLog d;
        char cells[6][64];
        if (std::sscanf(line.c_str(), "%lf %lf %d %d %63s %63s %63s %63s %63s %63s", &d.x, &d.y, &d.stand, &d.held,
                        cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]) != 10)
            continue;
        for (int i = 0; i < 6; ++i) d.hotBar[static_cast<size_t>(i)] = cells[i];
        out.push_back(d);
    }
    return out;
}

// The server's side of a line: each "name=value" up to the closing " .".
struct HourServer {
    std::string liquid, tnt, adv, stand, shots;
};
std::vector<HourServer> HourServerLogs(const std::string& text)
{
    std::vector<HourServer> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[hoursrv] ")) {
        const auto field = [&](const std::string& name) {
            const size_t at = line.find(name + "=");
            if (at == std::string::npos) return std::string("?");
            const size_t from = at + name.size() + 1;
            const size_t end = line.find(' ', from);
            return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        };
        if (line.find(" .") == std::string::npos) continue;
        out.push_back({field("liquid"), field("tnt"), field("adv"), field("stand"), field("shots")});
    }
    return out;
}

bool Has(const std::string& list, const std::string& name)
{
    return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

void WriteFirstHourWorld(const std::string& name)
{
    const DirtWorld world{name, 20261216, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t tnt = static_cast<uint32_t>(blocks.Register("tnt"));
        chunk.At(kPitX, kPitY).WriteTileFront(0, 0);
        chunk.At(kTntX, kTntY).WriteTileFront(tnt, 0);
    });
}

} // namespace

class FirstHourProgramTest : public ItemWindowsProgramTest {
protected:
    void WriteWork(const fs::path& work)
    {
        KvTest::WriteAll(work / "config/debug.json",
                         R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                             (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
        KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
        WriteFirstHourMod(work);
    }
    bool WaitHour(Program& program, const std::function<bool(const HourLog&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, HourLogs, test, timeoutMs);
    }
    bool WaitServer(Program& program, const std::function<bool(const HourServer&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, HourServerLogs, test, timeoutMs);
    }
    HourLog Standing(Window window, Program& program) { return StandingStill(window, program, HourLogs); }
    void Hold(Window window, Program& program, KeySym key, int cell)
    {
        display->PressKey(window, key, 200);
        ASSERT_TRUE(WaitHour(program, [cell](const HourLog& d) { return d.held == cell; })) << program.Text();
    }
    // The chat box opened with T, the line typed ('_' on a key of its own, MapCharacters) and sent;
    // each step waits until the box is drawn open, then closed.
    void Say(Window window, Program& program, const std::string& line)
    {
        OpenChatBox(window, program);
        ASSERT_FALSE(HasFatalFailure());
        for (const char c : line) {
            if (c == '/') {
                display->PressKey(window, XK_slash);
            } else if (c == '_') {
                display->TypeCharacters(window, U"_");
            } else {
                display->TypeText(window, std::string(1, c));
            }
        }
        Snapshot(window, "hour_typed_" + std::to_string(++m_lines));
        SendChatLine(window, program);
    }
    int m_lines = 0;
};

TEST_F(FirstHourProgramTest, ABucketPoursAndScoopsTntIsDugABoomerangFliesWhereAimedAndCommandsAnswer)
{
    WriteFirstHourWorld("hour");
    WritePlayerFile("hour", "alice",
                    {{0, {"bucket_water", 1}}, {1, {"grass_pickaxe", 1}}, {2, {"boomerang", 1}}, {10, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    WriteWork(work);
    ASSERT_TRUE(display->MapCharacters(U"_"));
    Program program(work, display->Name(), "hour.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !HourLogs(program.Text()).empty() && !HourServerLogs(program.Text()).empty(); });
    const HourLog start = Standing(window, program);
    ASSERT_EQ(start.held, 0) << program.Text();
    ASSERT_EQ(start.hotBar[0], "bucket_water:1") << program.Text();
    ASSERT_TRUE(WaitServer(program, [](const HourServer& s) { return s.liquid == "0:0" && s.tnt == "tnt"; }))
        << program.Text();
    // Dirt in the backpack from the first tick: "dirt" is reached without the advancement screen.
    EXPECT_TRUE(WaitServer(program, [](const HourServer& s) { return Has(s.adv, "dirt") && !Has(s.adv, "inventory"); }))
        << program.Text();

    // The bucket poured into the pit: a full unit of water there, the bucket empty.
    const Point pit = ScreenOfPlayer(start, kPitX, kPitY);
    const X11Test::Picture dry = Settled(window, pit.x - 8, pit.y - 8, 16, 16);
    RightClick(window, pit);
    ASSERT_TRUE(WaitServer(program, [](const HourServer& s) { return s.liquid == "1:63" || s.liquid.rfind("1:", 0) == 0; }))
        << Snapshot(window, "hour_not_poured") << program.Text();
    ASSERT_TRUE(WaitHour(program, [](const HourLog& d) { return d.hotBar[0] == "bucket_empty:1"; }))
        << program.Text();
    EXPECT_TRUE(Changes(window, dry, pit.x - 8, pit.y - 8)) << "the water is drawn; " << Snapshot(window, "hour_poured");
    Snapshot(window, "hour_poured");
    // Scooped up again: the pit dry, the bucket full.
    RightClick(window, pit);
    ASSERT_TRUE(WaitServer(program, [](const HourServer& s) { return s.liquid == "0:0"; }))
        << Snapshot(window, "hour_not_scooped") << program.Text();
    ASSERT_TRUE(WaitHour(program, [](const HourLog& d) { return d.hotBar[0] == "bucket_water:1"; })) << program.Text();

    // The TNT dug with the starter pickaxe: gone from the ground, its item in the backpack.
    Hold(window, program, XK_2, 1);
    const Point tnt = ScreenOfPlayer(start, kTntX, kTntY);
    display->Button(window, tnt.x, tnt.y, Button1, true);
    const bool dug = WaitServer(program, [](const HourServer& s) { return s.tnt == "-"; });
    display->Button(window, tnt.x, tnt.y, Button1, false);
    ASSERT_TRUE(dug) << Snapshot(window, "hour_tnt_stands") << program.Text();

    // The boomerang: the pointer rests above the player, then moves to the right and presses in
    // the same moment. It flies right, level with the player, not up where the pointer was.
    Hold(window, program, XK_3, 2);
    display->MovePointer(window, kWidth / 2, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Point aim = ScreenOfPlayer(start, kSpawnX + 12, kSurfaceRow - 2);
    display->Button(window, aim.x, aim.y, Button3, true, 0);
    display->Button(window, aim.x, aim.y, Button3, false, 100);
    // Its box's corner, from the player's, in two logged ticks: the way it went between them. Where
    // it stands in the first says nothing alone, as that log may come any tick after the throw.
    std::string first, later;
    ASSERT_TRUE(WaitServer(program, [&](const HourServer& s) {
        if (s.shots.empty()) return false;
        first = s.shots;
        return true;
    })) << Snapshot(window, "hour_not_thrown") << program.Text();
    ASSERT_TRUE(WaitServer(program, [&](const HourServer& s) {
        if (s.shots.empty() || s.shots == first) return false;
        later = s.shots;
        return true;
    })) << first << "\n" << program.Text();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "%lf,%lf", &x0, &y0), 2) << first;
    ASSERT_EQ(std::sscanf(later.c_str(), "%lf,%lf", &x1, &y1), 2) << later;
    EXPECT_GT(x1 - x0, 0) << "out to the right: " << first << " then " << later;
    EXPECT_LT(std::fabs(y1 - y0), x1 - x0)
        << "thrown toward the pointer, not straight up: " << first << " then " << later;

    // The commands: a name the server does not know answers with the usage; the game mode is named.
    Say(window, program, "/give nobody dirt");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(KvTest::WaitFor(
        [&] { return program.Logged("Parameter 1 is not valid. Usage: /give <player> <item> [integer]"); }, 20000))
        << Snapshot(window, "hour_no_usage") << program.Text();
    Say(window, program, "/give alice bucket_water 2");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("Gave 2 Water Bucket to alice."); }, 20000)) << program.Text();
    EXPECT_TRUE(WaitHour(program, [](const HourLog& d) {
        int buckets = 0;
        for (const std::string& c : d.hotBar) buckets += c == "bucket_water:1";
        return buckets == 3;
    })) << program.Text();
    // A bucket by the name the player sees.
    Say(window, program, "/give alice bucket");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("Gave 1 Bucket to alice."); }, 20000)) << program.Text();
    Say(window, program, "/gamemode creative alice");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice now plays in Creative mode."); }, 20000))
        << program.Text();
    Snapshot(window, "hour_commands");

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}

TEST_F(FirstHourProgramTest, ACraftingTableMadeFirstIsAnAdvancementAndTheStandBrews)
{
    WriteFirstHourWorld("brew");
    WritePlayerFile("brew", "alice",
                    {{0, {"crafting_table", 1}},
                     {1, {"brewing_stand", 1}},
                     {10, {"wood_oak", 4}},
                     {11, {"nether_wart", 1}},
                     {12, {"glass_bottle", 1}},
                     {13, {"blaze_powder", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    WriteWork(work);
    {
        Program program(work, display->Name(), "brew.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !HourLogs(program.Text()).empty(); });
        const HourLog start = Standing(window, program);
        ASSERT_EQ(start.hotBar[0], "crafting_table:1") << program.Text();

        // The crafting table placed, its window opened; the four planks one a cell of the grid's
        // top-left square make a crafting table, taken onto the fourth hot-bar cell.
        RightClick(window, ScreenOfPlayer(start, kTableX, kGround));
        ASSERT_TRUE(WaitHour(program, [](const HourLog& d) { return d.hotBar[0] == "-"; }))
            << Snapshot(window, "brew_table_not_placed") << program.Text();
        const HourLog placed = Standing(window, program);
        display->MovePointer(window, 4, 4);
        const X11Test::Picture closed = display->Capture(window, kBackpackX, kBackpackY - 186, 512, 186);
        RightClick(window, ScreenOfPlayer(placed, kTableX, kGround));
        ASSERT_TRUE(Changes(window, closed, kBackpackX, kBackpackY - 186))
            << Snapshot(window, "brew_no_table_window") << program.Text();
        StillView(window);
        const Point result{kBackpackX + 332 + 32, kBackpackY - 186 + 82 + 32};
        const auto grid = [](int i) { return Point{kBackpackX + 84 + 48 * (i % 3) + 23, kBackpackY - 186 + 42 + 48 * (i / 3) + 23}; };
        const X11Test::Picture noResult = Settled(window, result.x - 32, result.y - 32, 64, 64);
        Click(window, BackpackCell(0));
        RightDrag(window, {grid(0), grid(1), grid(4), grid(3)});
        ASSERT_TRUE(Changes(window, noResult, result.x - 32, result.y - 32))
            << Snapshot(window, "brew_no_result") << program.Text();
        Click(window, result);
        Click(window, HotBarCell(3));
        ASSERT_TRUE(WaitHour(program, [](const HourLog& d) { return d.hotBar[3] == "crafting_table:1"; }))
            << Snapshot(window, "brew_not_crafted") << program.Text();
        // Reached, though the advancement screen was never opened and its parents are not.
        ASSERT_TRUE(WaitServer(program, [](const HourServer& s) {
            return Has(s.adv, "crafting_table") && !Has(s.adv, "inventory") && !Has(s.adv, "dirt");
        })) << program.Text();
        display->PressKey(window, XK_Escape, 300);
        display->MovePointer(window, 4, 4);
        StillView(window);

        // The brewing stand placed and opened; a shift-click puts each of the wart, the bottle
        // and the powder into its cell, and the stand brews a potion.
        Hold(window, program, XK_2, 1);
        RightClick(window, ScreenOfPlayer(placed, kStandX, kGround));
        ASSERT_TRUE(WaitServer(program, [](const HourServer& s) { return s.stand != "none"; }))
            << Snapshot(window, "brew_no_stand") << program.Text();
        const X11Test::Picture shut = display->Capture(window, kBackpackX + 156, kBackpackY - 150, 200, 100);
        RightClick(window, ScreenOfPlayer(placed, kStandX, kGround));
        ASSERT_TRUE(Changes(window, shut, kBackpackX + 156, kBackpackY - 150))
            << Snapshot(window, "brew_no_stand_window") << program.Text();
        StillView(window);
        display->SetKey(window, XK_Shift_L, true);
        for (int cell : {1, 2, 3}) {
            Click(window, BackpackCell(cell));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        display->SetKey(window, XK_Shift_L, false);
        ASSERT_TRUE(WaitServer(program, [](const HourServer& s) {
            return s.stand.find("nether_wart") != std::string::npos && s.stand.find("glass_bottle") != std::string::npos;
        })) << Snapshot(window, "brew_not_filled") << program.Text();
        Snapshot(window, "brew_filled");
        ASSERT_TRUE(WaitServer(
            program, [](const HourServer& s) { return s.stand.find("potion_water:1") != std::string::npos; }, 60000))
            << Snapshot(window, "brew_not_brewed") << program.Text();
        const std::vector<HourServer> logs = HourServerLogs(program.Text());
        EXPECT_EQ(logs.back().stand, "-,-,potion_water:1,-") << "wart and bottle used, the powder burning";
        Snapshot(window, "brew_brewed");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    PlayerNS::SaveRecord record;
    ASSERT_TRUE(record.Load(Kelvane::IString("brew"), Kelvane::IString("alice")));
    ASSERT_TRUE(record.advancements.present);
    std::vector<std::string> names;
    for (const Kelvane::Json& name : record.advancements.value.Elements()) names.push_back(name.ToString());
    EXPECT_NE(std::find(names.begin(), names.end(), "crafting_table"), names.end()) << record.advancements.value.Dump();
}
