// What players and creatures hold, as a player sees it in the game program on a display of the
// test's own, at midnight (natural spawning stopped): the torch in the player's hand is drawn as
// the torch block, flame and all, and lights the ground around the player; with the sword in hand
// instead, the flame and its light are gone. A test mod's server script enchants the sword in the
// second hot-bar cell when the player takes up the third: from then on the sword's cell shimmers
// violet. With the fourth it places the base mod's hunter beside the player: the hunter holds its
// bow in front of it.
#include "game/startup/playedworld.h"

namespace {

// What the test mod's player script logs each tick of the client's own player: its box, whether
// it stands, the held hot-bar cell, whether the sword in cell 2 is enchanted; then each NPC the
// client knows, as its box corner and whether it faces right.
struct HeldLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, enchanted = 0;
    int hunters = 0;
    double hunterX = 0, hunterY = 0;
    int hunterRight = 0;
};

// The hunter's column: seven units left of the spawn's (the wool square stands to the right).
constexpr int kHunterUnitX = kSpawnX - 7;
constexpr int kHunterWidth = 18, kHunterHeight = 40;

void WriteHeldDemoMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "HeldDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "HeldDemo", "displayName": "HeldDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["HeldDemoPlayer"]})");
    KvTest::WriteAll(mod / "player" / "HeldDemoPlayer.lua", std::string(R"(
local HeldDemoPlayer = class("HeldDemoPlayer", GlobalPlayer)
function HeldDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        -- The test asks by the cell it holds: the third enchants the sword, the fourth brings the
        -- hunter.
        local sword = p.backpackInventory:GetSlot(1)
        if p.heldSlotIndex == 2 and not data.enchanted and sword.hasStack then
            sword:GetStack():AddEnchantment(Reg.EnchantmentID("unbreaking"), 2)
            data.enchanted = true
            print("[helddemo] enchanted")
        end
        if p.heldSlotIndex == 3 and not data.hunter then
            data.hunter = NpcUtils.Create(Reg.NpcID("hunter"), )") + std::to_string(kHunterUnitX * 16) + R"(, p.y + p.height - )" +
                         std::to_string(kHunterHeight) + R"()
            print("[helddemo] hunter")
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    local sword = p.backpackInventory:GetSlot(1)
    local enchanted = sword.hasStack and sword:GetStack():HasEnchantment()
    local line = string.format("[helddemo] %.3f %.3f %d %d %d |", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
        enchanted and 1 or 0)
    local all = NpcUtils.GetAllEntities()
    for i = 1, all.count do
        local n = all[i]
        if n ~= nil then line = line .. string.format(" %.3f %.3f %d", n.x, n.y, n.direction and 1 or 0) end
    end
    print(line)
end
return HeldDemoPlayer
)");
}

std::vector<HeldLog> HeldLogs(const std::string& text)
{
    std::vector<HeldLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[helddemo] ")) {
        HeldLog d;
        int used = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %d %d %d |%n", &d.x, &d.y, &d.stand, &d.held, &d.enchanted, &used) < 5 ||
            used == 0)
            continue;
        if (std::sscanf(line.c_str() + used, " %lf %lf %d", &d.hunterX, &d.hunterY, &d.hunterRight) == 3) d.hunters = 1;
        out.push_back(d);
    }
    return out;
}

// Pixels of the torch's flame (its yellow and orange, dimmed by the night: red and green well
// over blue); the player's skin, hair and shirt and the night hold none.
int FlamePixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r >= 140 && g >= 100 && r - b >= 80 && g - b >= 50;
    }
    return n;
}

// The summed brightness of a picture.
long LightOf(const X11Test::Picture& picture)
{
    long sum = 0;
    for (const uint32_t c : picture.pixels) sum += Brightness(c);
    return sum;
}

// Pixels of a run of pictures of one place that change while it runs: a pulsing picture changes,
// a still one does not.
int PulsingPixels(const std::vector<X11Test::Picture>& pictures)
{
    if (pictures.empty()) return 0;
    int n = 0;
    for (size_t i = 0; i < pictures[0].pixels.size(); ++i) {
        int lowest = 255, highest = 0;
        for (const X11Test::Picture& p : pictures) {
            const uint32_t c = p.pixels[i];
            const int g = (c >> 8) & 0xFF;
            lowest = std::min(lowest, g);
            highest = std::max(highest, g);
        }
        n += highest - lowest >= 24;
    }
    return n;
}

// Pixels brighter than the night around them: the bow's greys and whites in the dark.
int BrightPixels(const X11Test::Picture& picture, int threshold)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) n += static_cast<int>(Brightness(c)) >= threshold;
    return n;
}

} // namespace

class HeldProgramTest : public WorldPictureTest {
protected:
    bool WaitHeld(Program& program, const std::function<bool(const HeldLog&)>& test, HeldLog& at, int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<HeldLog> logs = HeldLogs(program.Text());
                if (logs.empty() || !test(logs.back())) return false;
                at = logs.back();
                return true;
            },
            timeoutMs);
    }
    static Point ScreenOfPixel(const HeldLog& p, double x, double y)
    {
        return Point{static_cast<int>(std::floor(x - (p.x + 14) + kWidth / 2)),
                     static_cast<int>(std::floor(y - (p.y + 23) + kHeight / 2))};
    }
    std::string Keep(Window window, const std::string& name) { return Snapshot(window, "held_" + name); }
    X11Test::Picture Area(Window window, Point centre, int width, int height)
    {
        return display->Capture(window, centre.x - width / 2, centre.y - height / 2, width, height);
    }
    // Pictures of an area taken as fast as they come for a while (longer than a pulse).
    std::vector<X11Test::Picture> Run(Window window, Point centre, int size, int ms)
    {
        std::vector<X11Test::Picture> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) out.push_back(Area(window, centre, size, size));
        return out;
    }
};

TEST_F(HeldProgramTest, ATorchInHandIsItsBlockWithItsLightAnEnchantedSwordShimmersAndTheHunterHoldsItsBow)
{
    WriteLitWorld("held", kMidnight, false);
    WritePlayerFile("held", "alice", {{0, {"torch", 5}}, {1, {"grass_sword", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteHeldDemoMod(work);
    Program program(work, display->Name(), "held.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldList(window, program);
    Click(window, kFirstWorld);
    HeldLog at;
    ASSERT_TRUE(WaitHeld(program, [](const HeldLog& d) { return d.stand != 0 && d.held == 0; }, at, 120000))
        << program.Text();
    StillView(window);

    // The torch in hand: its flame drawn by the player, and the ground around lit.
    const Point player = ScreenOfPixel(at, at.x + 14, at.y + 23);
    const auto flame = [&] { return FlamePixels(Area(window, player, 96, 96)); };
    const Point ground{player.x, player.y + 56};
    int torchFlame = 0;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (torchFlame = flame()) >= 4; }, 10000))
        << torchFlame << " flame pixels by the player; " << Keep(window, "no_flame");
    Keep(window, "torch");
    const long torchLight = LightOf(Area(window, ground, 160, 48));

    // The sword in hand: no flame, and (once the light map has caught up) a darker ground.
    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitHeld(program, [](const HeldLog& d) { return d.held == 1; }, at)) << program.Text();
    long swordLight = torchLight;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (swordLight = LightOf(Area(window, ground, 160, 48))) * 10 < torchLight * 8; }, 10000))
        << "the ground's light " << torchLight << " with the torch, " << swordLight << " with the sword; "
        << Keep(window, "still_lit");
    EXPECT_LT(flame(), torchFlame / 2 + 1) << Keep(window, "flame_left");
    Keep(window, "sword");

    // The sword's cell (the hot bar stands at the window's foot) before and after the server
    // enchants it.
    const Point cell{HotBarCell(1).x, kHeight - 29};
    // The sword's green pulls toward violet and back: its cell's green changes over a pulse.
    const int still = PulsingPixels(Run(window, cell, 40, 1500));
    display->PressKey(window, XK_3, 200);
    ASSERT_TRUE(WaitHeld(program, [](const HeldLog& d) { return d.enchanted == 1; }, at, 60000)) << program.Text();
    int pulsing = 0;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (pulsing = PulsingPixels(Run(window, cell, 40, 1500))) >= still + 8; }, 10000))
        << still << " changing pixels in the sword's cell before the enchantment, " << pulsing << " after; "
        << Keep(window, "no_shimmer");
    Keep(window, "enchanted");

    // The hunter with its bow: beyond the front of its body, where only the bow reaches, bright
    // pixels against the night (the player's torch lights it).
    display->PressKey(window, XK_4, 200);
    ASSERT_TRUE(WaitHeld(program, [](const HeldLog& d) { return d.hunters == 1; }, at, 60000)) << program.Text();
    // The torch again, to see it by.
    display->PressKey(window, XK_1, 200);
    ASSERT_TRUE(WaitHeld(program, [](const HeldLog& d) { return d.hunters == 1 && d.hunterY + kHunterHeight >= kSurfaceRow * 16 - 1; },
                         at, 10000))
        << program.Text();
    const auto front = [&](const HeldLog& d) {
        // The body's frame spans x -7 .. 25 of the box facing right; the bow's icon, centred on
        // the hand (19, 19), reaches to 35. Mirrored when it faces left.
        const double left = d.hunterRight ? d.hunterX + 26 : d.hunterX + kHunterWidth - 36;
        return ScreenOfPixel(d, left + 5, d.hunterY + 19);
    };
    int bow = 0;
    EXPECT_TRUE(KvTest::WaitFor(
        [&] {
            const std::vector<HeldLog> logs = HeldLogs(program.Text());
            if (logs.empty() || logs.back().hunters != 1) return false;
            bow = BrightPixels(Area(window, front(logs.back()), 10, 28), 180);
            return bow >= 4;
        },
        5000))
        << bow << " bright pixels in front of the hunter; " << Keep(window, "no_bow");
    Keep(window, "hunter");
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
