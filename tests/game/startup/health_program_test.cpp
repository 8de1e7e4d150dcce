// The player's health on screen, in the game program on a display of the test's own: the base
// mod's player script draws the local player's health as a red bar at the window's top right, full
// for a player at full health; when the player takes damage (a test mod's server script takes half
// of it once the player takes up the second hot-bar cell), the bar's red shrinks to about half.
// The mana bar under it follows the player's mana the same way.
#include "game/startup/playedworld.h"

namespace {

// What the test mod's player script logs each tick of the client's own player: its health, its
// maximum and the held hot-bar cell.
struct HealthLog {
    int health = 0, maxHealth = 0, held = 0;
};

void WriteHurtDemoMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "HurtDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "HurtDemo", "displayName": "HurtDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["HurtDemoPlayer"]})");
    KvTest::WriteAll(mod / "player" / "HurtDemoPlayer.lua", R"(
local HurtDemoPlayer = class("HurtDemoPlayer", GlobalPlayer)
function HurtDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        if p.heldSlotIndex == 1 and not data.hurt and p.health > 0 then
            p.health = math.floor(p.maxHealth / 2)
            data.hurt = true
            print("[hurtdemo] hurt")
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    print(string.format("[hurtdemo] %d %d %d", p.health, p.maxHealth, p.heldSlotIndex))
end
return HurtDemoPlayer
)");
}

std::vector<HealthLog> HealthLogs(const std::string& text)
{
    std::vector<HealthLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[hurtdemo] ")) {
        HealthLog d;
        if (std::sscanf(line.c_str(), "%d %d %d", &d.health, &d.maxHealth, &d.held) == 3) out.push_back(d);
    }
    return out;
}

// What the second test mod's player script logs each tick of the client's own player: its mana
// and maximum, level and hunger, as the server's sync left them, and the held hot-bar cell.
struct StatsLog {
    int mana = 0, maxMana = 0, level = 0, hunger = 0, held = 0;
};

// A test mod whose server script, once the player takes up the second hot-bar cell, fills half of
// its mana, gives it 20 experience (levels 0 and 1 cost 7 and 9: level 2) and 30 food.
void WriteStatsDemoMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "StatsDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "StatsDemo", "displayName": "StatsDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["StatsDemoPlayer"]})");
    KvTest::WriteAll(mod / "player" / "StatsDemoPlayer.lua", R"(
local StatsDemoPlayer = class("StatsDemoPlayer", GlobalPlayer)
function StatsDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        if p.heldSlotIndex == 1 and not data.given then
            p.mana = math.floor(p.maxMana / 2)
            p:AddExperience(20)
            p:AddFood(30, 10)
            data.given = true
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    print(string.format("[statsdemo] %d %d %d %d %d", p.mana, p.maxMana, p.expLevel, p.foodLevel, p.heldSlotIndex))
end
return StatsDemoPlayer
)");
}

std::vector<StatsLog> StatsLogs(const std::string& text)
{
    std::vector<StatsLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[statsdemo] ")) {
        StatsLog d;
        if (std::sscanf(line.c_str(), "%d %d %d %d %d", &d.mana, &d.maxMana, &d.level, &d.hunger, &d.held) == 5)
            out.push_back(d);
    }
    return out;
}

// The bar's place: 200 x 14 pixels, 8 from the window's top and right edges.
constexpr int kBarWidth = 200, kBarHeight = 14, kBarMargin = 8;

// The columns of the bar's middle row in the health bar's red.
int RedColumns(const X11Test::Picture& bar)
{
    int n = 0;
    const int y = bar.height / 2;
    for (int x = 0; x < bar.width; ++x) {
        const uint32_t c = bar.At(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r >= 180 && g <= 80 && b <= 80;
    }
    return n;
}

// The mana bar: as wide as the health bar, 10 pixels high, 4 under it.
constexpr int kManaTop = kBarMargin + kBarHeight + 4, kManaHeight = 10;

// The columns of the mana bar's middle row in its violet.
int VioletColumns(const X11Test::Picture& bar)
{
    int n = 0;
    const int y = bar.height / 2;
    for (int x = 0; x < bar.width; ++x) {
        const uint32_t c = bar.At(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += b >= 180 && r >= 90 && r <= 170 && g <= 110;
    }
    return n;
}

// The program's work folder in development mode, reading the base mod from its sources (where the
// tests' demo mods go), with no creature spawning to get in the way.
fs::path DebugWorkFolder()
{
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    return work;
}

} // namespace

class HealthProgramTest : public WorldPictureTest {
protected:
    X11Test::Picture Bar(Window window)
    {
        return display->Capture(window, kWidth - kBarMargin - kBarWidth, kBarMargin, kBarWidth, kBarHeight);
    }
    X11Test::Picture ManaBar(Window window)
    {
        return display->Capture(window, kWidth - kBarMargin - kBarWidth, kManaTop, kBarWidth, kManaHeight);
    }
};

TEST_F(HealthProgramTest, TheHealthBarShrinksWhenThePlayerTakesDamage)
{
    WriteLitWorld("hurt", kNoon, false);
    WritePlayerFile("hurt", "alice", {{0, {"grass_sword", 1}}, {1, {"grass_axe", 1}}});
    const fs::path work = DebugWorkFolder();
    WriteHurtDemoMod(work);
    Program program(work, display->Name(), "hurt.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] {
        const std::vector<HealthLog> logs = HealthLogs(program.Text());
        return !logs.empty() && logs.back().maxHealth > 0 && logs.back().health == logs.back().maxHealth;
    });

    // Full health: the red fills the bar but for its frame.
    int full = 0;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (full = RedColumns(Bar(window))) >= kBarWidth - 8; }, 10000))
        << full << " red columns at full health; " << Snapshot(window, "health_full");

    // Half of it taken: the red shrinks to about half.
    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitNewest<HealthLog>(program, HealthLogs,
                                      [](const HealthLog& d) { return d.held == 1 && d.health * 2 <= d.maxHealth + 1; }, 60000))
        << program.Text();
    int hurt = full;
    EXPECT_TRUE(KvTest::WaitFor([&] {
        hurt = RedColumns(Bar(window));
        return hurt > 0 && hurt <= full / 2 + 4 && hurt >= full / 2 - 4;
    }, 10000)) << full << " red columns at full health, " << hurt << " after the damage; " << Snapshot(window, "health_half");
    Snapshot(window, "health");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}

// Mana, level and hunger as the client sees them: the server's changes reach the client's copy of
// its player, and the mana bar under the health bar grows from empty to about half.
TEST_F(HealthProgramTest, TheManaBarAndTheClientsStatsFollowTheServer)
{
    WriteLitWorld("stats", kNoon, false);
    WritePlayerFile("stats", "alice", {{0, {"grass_sword", 1}}, {1, {"grass_axe", 1}}});
    const fs::path work = DebugWorkFolder();
    WriteStatsDemoMod(work);
    Program program(work, display->Name(), "stats.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] {
        const std::vector<StatsLog> logs = StatsLogs(program.Text());
        return !logs.empty() && logs.back().maxMana > 0;
    });

    // No mana yet: the bar is empty.
    int empty = -1;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (empty = VioletColumns(ManaBar(window))) == 0; }, 10000))
        << empty << " violet columns without mana; " << Snapshot(window, "mana_empty");

    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitNewest<StatsLog>(program, StatsLogs,
                                     [](const StatsLog& d) {
                                         return d.held == 1 && d.mana * 2 == d.maxMana && d.level == 2 && d.hunger == 30;
                                     },
                                     60000))
        << program.Text();
    const int full = kBarWidth - 4;
    int half = 0;
    EXPECT_TRUE(KvTest::WaitFor([&] {
        half = VioletColumns(ManaBar(window));
        return half >= full / 2 - 4 && half <= full / 2 + 4;
    }, 10000)) << half << " violet columns at half mana; " << Snapshot(window, "mana_half");
    // The health bar above keeps its red.
    EXPECT_GE(RedColumns(Bar(window)), kBarWidth - 8);
    Snapshot(window, "mana");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
