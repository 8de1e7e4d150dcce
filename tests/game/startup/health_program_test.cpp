// The player's health on screen, in the game program on a display of the test's own: the base
// mod's player script draws the local player's health as a red bar at the window's top right, full
// for a player at full health; when the player takes damage (a test mod's server script takes half
// of it once the player takes up the second hot-bar cell), the bar's red shrinks to about half.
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

} // namespace

class HealthProgramTest : public WorldPictureTest {
protected:
    X11Test::Picture Bar(Window window)
    {
        return display->Capture(window, kWidth - kBarMargin - kBarWidth, kBarMargin, kBarWidth, kBarHeight);
    }
};

TEST_F(HealthProgramTest, TheHealthBarShrinksWhenThePlayerTakesDamage)
{
    WriteLitWorld("hurt", kNoon, false);
    WritePlayerFile("hurt", "alice", {{0, {"grass_sword", 1}}, {1, {"grass_axe", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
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
