// Shots, orbs, weather and buffs as a player meets them in the game program, on a display of the
// test's own: a test mod's server script places a cow ten units right of the spawn (natural
// spawning stopped); the player holds a gun and ten bullets and clicks toward it. A bullet is seen
// crossing the gap, damage digits rise over the cow, and at its death its orbs fly to the player
// walking toward them, whose experience grows; the bullets left are ten less the shots. The script
// then blows a crater into the ground and begins the weather, and rain streaks fall over the sky.
// Eating a golden apple gives its buffs, whose icons show. After a restart the crater is in the
// chunk file, and the experience and the longer buff are still there.
#include "game/startup/playedworld.h"

namespace {

// What the test mod's player script logs each tick of the client's own player: its box, whether
// it stands, the held hot-bar cell, the bullets it carries, its level and experience, whether it
// has the golden apple's long buff; then the live NPCs the client knows of, each as its type name,
// box corner and health.
struct ShotNpc {
    std::string name;
    double x = 0, y = 0;
    int health = 0;
};
struct ShotLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, bullets = 0, level = 0, exp = 0, buffed = 0;
    std::vector<ShotNpc> npcs;

    const ShotNpc* Find(const std::string& name) const
    {
        for (const ShotNpc& n : npcs)
            if (n.name == name) return &n;
        return nullptr;
    }
};

// The cow's column: ten units right of the spawn's, on the flat ground.
constexpr int kCowUnitX = kSpawnX + 10;
// Where the script's explosion strikes the ground: twelve units left of the spawn.
constexpr int kCraterX = kSpawnX - 12;
// The test mod's cow as the registry names it: the base cow that stands still, with a certain drop
// of experience.
const char* const kTarget = "ShotDemo:target_cow";
constexpr int kTargetWidth = 28, kTargetHeight = 24;

void WriteFlatWorld(const std::string& name)
{
    WriteDirtWorld({name, 20261214, kSpawnX, kSurfaceRow, kNoon});
}

// place: the server script makes the cow a second after the player came, and once it is gone
// blows a crater into the ground and begins the weather (the first run); the second run only
// watches.
void WriteShotDemoMod(const fs::path& work, bool place)
{
    const fs::path mod = work / "mods_src" / "ShotDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "ShotDemo", "displayName": "ShotDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["ShotDemoPlayer"]})");
    // A cow that never walks off the line of fire, worth a good deal of experience, that takes five
// bullets: five chances to picture one crossing on a slow machine.
    KvTest::WriteAll(mod / "data" / "npcs.json", R"([{"target_cow": {"ai": "animal", "textureData": "npcs/cow.png",
        "type": "ANIMAL", "width": 28, "height": 24, "gfxOffsetX": -6, "gfxOffsetY": -8, "gfxWidth": 40, "gfxHeight": 32,
        "frames": 4, "frameSpeed": 8, "health": 30, "maxSpeed": 0.0, "jumpForce": 0.0, "spawnCount": 1,
        "friendly": true, "gravity": true, "exps": 12, "disappearTime": 3600,
        "hurtSounds": ["cow_death", "cow_hurt"], "paticularColor": [255, 120, 90, 60]}}])");
    fs::create_directories(mod / "textures" / "npcs");
    fs::copy_file(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures/npcs/cow.png", mod / "textures" / "npcs" / "cow.png",
                  fs::copy_options::overwrite_existing);
    KvTest::WriteAll(mod / "player" / "ShotDemoPlayer.lua", std::string(R"(
local ShotDemoPlayer = class("ShotDemoPlayer", GlobalPlayer)
local place = )") + (place ? "true" : "false") + R"(
local function count(p, name)
    local n = 0
    for i = 0, 49 do
        local cell = p.backpackInventory:GetSlot(i)
        if cell.hasStack then
            local stack = cell:GetStack()
            if Reg.ItemIDName(stack:GetItem().id) == name then n = n + stack.stackSize end
        end
    end
    return n
end
function ShotDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        data.ticks = (data.ticks or 0) + 1
        if place and data.ticks == 60 then
            NpcUtils.Create(Reg.NpcID("target_cow"), )" + std::to_string(kCowUnitX * 16 + 2) + R"(, p.y + p.height - 24)
            print("[shotdemo] placed")
        end
        -- Once the cow is gone, the weather begins.
        if place and data.ticks > 120 and not data.rain then
            local all = NpcUtils.GetAllEntities()
            local left = 0
            for i = 1, all.count do if all[i] ~= nil then left = left + 1 end end
            if left == 0 then
                MiscUtils.SetWeatherTime(30000)
                MiscUtils.CreateExplosion()" + std::to_string(kCraterX) + R"(, )" + std::to_string(kSurfaceRow) + R"(, 8, false, false)
                data.rain = true
                print("[shotdemo] weather")
            end
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    local line = string.format("[shotdemo] %.3f %.3f %d %d %d %d %d %d |", p.x, p.y, p.stand and 1 or 0,
        p.heldSlotIndex, count(p, "bullet"), p.expLevel, p.remainExp,
        p:HasBuff(Reg.BuffID("absorption")) and 1 or 0)
    local all = NpcUtils.GetAllEntities()
    for i = 1, all.count do
        local n = all[i]
        if n ~= nil then
            line = line .. string.format(" %s %.3f %.3f %d", Reg.NpcIDName(n.id), n.x, n.y, n.health)
        end
    end
    print(line)
end
return ShotDemoPlayer
)");
}

std::vector<ShotLog> ShotLogs(const std::string& text)
{
    std::vector<ShotLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[shotdemo] ")) {
        ShotLog d;
        int used = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %d %d %d %d %d %d |%n", &d.x, &d.y, &d.stand, &d.held, &d.bullets, &d.level,
                        &d.exp, &d.buffed, &used) < 8 ||
            used == 0)
            continue;
        const char* rest = line.c_str() + used;
        char name[64];
        ShotNpc n;
        int step = 0;
        while (std::sscanf(rest, " %63s %lf %lf %d%n", name, &n.x, &n.y, &n.health, &step) == 4) {
            n.name = name;
            d.npcs.push_back(n);
            rest += step;
        }
        out.push_back(d);
    }
    return out;
}

// Pixels of a damage number (an orange whose red stands well above its green, and its green above
// its blue); the sky, the dirt and the cow hold no such colour in the band above the cow.
int OrangePixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r >= 140 && r - g >= 50 && g - b >= 30;
    }
    return n;
}

// Pixels of the ground's dirt (a brown: red over green over blue); the sky, clear or rainy, and
// the dark under the ground hold none.
int DirtPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r >= 60 && r > g && g > b && r - b >= 25;
    }
    return n;
}

// Pixels of the bar under a buff's icon (its light green fill), drawn at the top left.
int BuffBarPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) n += X11Test::Near(c, X11Test::Rgb(120, 230, 120), 12);
    return n;
}

// Whether the chunk file holds a block at a unit of chunk (0, 0): 1 or 0, or -1 when the file
// cannot be read. The file names its blocks; the dirt is known by that name.
int SavedBlockAt(const std::string& world, int x, int y)
{
    ClearRootRegistries();
    RootRegistry(ModKind::BLOCK).Register("dirt");
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    WorldNS::ChunkFiles files(world);
    const int block = files.Load(*buffer) ? (buffer->At(x, y).HasFront() ? 1 : 0) : -1;
    ClearRootRegistries();
    return block;
}

// Columns of a picture where it differs from another; their mean, or -1 for none.
double MeanChangedColumn(const X11Test::Picture& now, const X11Test::Picture& before)
{
    if (now.pixels.size() != before.pixels.size() || now.width == 0) return -1;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x)
            if (!X11Test::Near(now.At(x, y), before.At(x, y), 40)) {
                sum += x;
                ++n;
            }
    return n >= 3 ? sum / n : -1;
}

} // namespace

class ProjectileProgramTest : public WorldPictureTest {
protected:
    bool WaitShot(Program& program, const std::function<bool(const ShotLog&)>& test, ShotLog& at, int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<ShotLog> logs = ShotLogs(program.Text());
                if (logs.empty() || !test(logs.back())) return false;
                at = logs.back();
                return true;
            },
            timeoutMs);
    }
    static Point ScreenOfPixel(const ShotLog& p, double x, double y)
    {
        return Point{static_cast<int>(std::floor(x - (p.x + 14) + kWidth / 2)),
                     static_cast<int>(std::floor(y - (p.y + 23) + kHeight / 2))};
    }
    void Enter(Window window, Program& program)
    {
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !ShotLogs(program.Text()).empty(); }, 120000)) << program.Text();
        Settled(window, 0, kHeight / 2 + 40, kWidth, kHeight / 2 - 100);
    }
    std::string Keep(Window window, const std::string& name) { return Snapshot(window, "shot_" + name); }
    X11Test::Picture Area(Window window, Point centre, int width, int height)
    {
        return display->Capture(window, centre.x - width / 2, centre.y - height / 2, width, height);
    }
};

TEST_F(ProjectileProgramTest, AGunKillsACowWhoseOrbsReachThePlayerThenRainFallsAndABuffOutlastsARestart)
{
    WriteFlatWorld("shots");
    WritePlayerFile("shots", "alice", {{0, {"gun", 1}}, {1, {"bullet", 10}}, {2, {"golden_apple", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteShotDemoMod(work, true);
    ShotLog before;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        ShotLog at;
        ASSERT_TRUE(WaitShot(program, [](const ShotLog& d) { return d.stand && d.Find(kTarget) && d.bullets == 10; }, at))
            << program.Text();
        Keep(window, "placed");
        const int level0 = at.level, exp0 = at.exp;

        // Clicks on the cow, each well after the gun has cooled, until it dies. The gap between the
        // player and the cow, pictured as the first shot crosses it: a bullet in two places.
        int shots = 0, health = at.Find(kTarget)->health;
        bool crossing = false, digits = false;
        while (at.Find(kTarget) && shots < 10) {
            const ShotNpc cow = *at.Find(kTarget);
            const Point centre = ScreenOfPixel(at, cow.x + kTargetWidth / 2.0, cow.y + kTargetHeight / 2.0);
            const Point hand = ScreenOfPixel(at, at.x + 14, at.y + 20);
            const int gapLeft = hand.x + 20, gapWidth = centre.x - 20 - gapLeft;
            const int gapTop = std::min(hand.y, centre.y) - 12, gapHeight = std::abs(hand.y - centre.y) + 24;
            const X11Test::Picture gap0 = display->Capture(window, gapLeft, gapTop, gapWidth, gapHeight);
            // A number rises up to about 90 pixels over where the bullet struck.
            const Point above{centre.x, centre.y - 64};
            const X11Test::Picture above0 = Area(window, above, 80, 120);
            display->Button(window, centre.x, centre.y, Button1, true, 0);
            display->Button(window, centre.x, centre.y, Button1, false, 30);
            ++shots;
            if (!crossing) {
                // Pictures of the gap as fast as they come, for half a second: the changed columns'
                // mean moves toward the cow between two of them.
                std::vector<double> means;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (std::chrono::steady_clock::now() < until) {
                    const double m = MeanChangedColumn(display->Capture(window, gapLeft, gapTop, gapWidth, gapHeight), gap0);
                    if (m >= 0) means.push_back(m);
                }
                for (size_t i = 1; i < means.size() && !crossing; ++i) crossing = means[i] > means[0] + 8;
                if (!crossing) Keep(window, "gap");
            }
            // The hit arrives and its number rises over the cow, or (the bullet went wide) nothing.
            KvTest::WaitFor(
                [&] {
                    if (!digits) digits = OrangePixels(Area(window, above, 80, 120)) > OrangePixels(above0) + 6;
                    const std::vector<ShotLog> logs = ShotLogs(program.Text());
                    if (logs.empty()) return false;
                    at = logs.back();
                    return digits && (!at.Find(kTarget) || at.Find(kTarget)->health < health);
                },
                1500);
            if (digits) Keep(window, "digits");
            if (at.Find(kTarget)) health = at.Find(kTarget)->health;
            // The gun cools for 12 ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_TRUE(crossing) << "no bullet seen crossing the gap; " << Keep(window, "no_bullet");
        EXPECT_TRUE(digits) << "no damage number over the cow";
        ASSERT_FALSE(at.Find(kTarget)) << "the cow lives after " << shots << " shots; " << Keep(window, "alive") << program.Text();
        Keep(window, "dead");
        // The orbs, where the cow died, fly to the player walking toward them: its experience grows.
        const double cowX = kCowUnitX * 16.0;
        display->SetKey(window, XK_d, true);
        const bool taken = WaitShot(
            program, [&](const ShotLog& d) { return d.level > level0 || d.exp > exp0 || d.x > cowX + 48; }, at, 20000);
        display->SetKey(window, XK_d, false);
        ASSERT_TRUE(taken) << Keep(window, "not_walked") << program.Text();
        ASSERT_TRUE(WaitShot(program, [&](const ShotLog& d) { return d.level > level0 || d.exp > exp0; }, at))
            << Keep(window, "no_orbs") << program.Text();
        Keep(window, "orbs_taken");
        EXPECT_EQ(at.bullets, 10 - shots);

        // The weather the script began: streaks falling over the sky, where two pictures a tenth of
        // a second apart differ in many more pixels than the drifting clouds make them.
        const Point sky{kWidth / 2, kHeight / 4};
        const auto movingPixels = [&] {
            const X11Test::Picture a = Area(window, sky, 400, 180);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return Differing(Area(window, sky, 400, 180), a, 20);
        };
        // The camera settles after the walk.
        Settled(window, 0, kHeight / 2 + 40, kWidth, kHeight / 2 - 100);
        const int still = movingPixels();
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Text().find("[shotdemo] weather") != std::string::npos; }, 20000))
            << program.Text();
        int moving = 0;
        EXPECT_TRUE(KvTest::WaitFor([&] { return (moving = movingPixels()) > still + 200; }, 30000))
            << "sky pixels moving " << still << " before the weather, " << moving << " in it; " << Keep(window, "no_rain");
        Keep(window, "rain");

        // The explosion's crater: where dirt was drawn at the struck unit, mostly none now. The
        // crater may be only a few units wide, so the view is placed by where the player stands
        // now, not where the orbs reached it while it still walked.
        at = ShotLogs(program.Text()).back();
        const Point crater = ScreenOfPixel(at, kCraterX * 16.0 + 8, kSurfaceRow * 16.0 + 8);
        int dirt = 0;
        EXPECT_TRUE(KvTest::WaitFor([&] { return (dirt = DirtPixels(Area(window, crater, 12, 12))) < 12 * 12 / 4; }, 10000))
            << dirt << " dirt pixels where the crater should be; " << Keep(window, "no_crater");
        Keep(window, "crater");

        // The golden apple, eaten by a right click with it held over open air: its buffs come.
        display->PressKey(window, XK_3, 200);
        ASSERT_TRUE(WaitShot(program, [](const ShotLog& d) { return d.held == 2; }, at)) << program.Text();
        RightClick(window, ScreenOfPixel(at, at.x - 64, at.y - 48));
        ASSERT_TRUE(WaitShot(program, [](const ShotLog& d) { return d.buffed == 1; }, at, 10000))
            << Keep(window, "not_eaten") << program.Text();
        // Its icons show at the top left, each over a bar of the time left.
        int bar = 0;
        EXPECT_TRUE(KvTest::WaitFor([&] { return (bar = BuffBarPixels(display->Capture(window, 0, 0, 120, 60))) >= 20; }, 10000))
            << bar << " pixels of a buff's bar; " << Keep(window, "no_icons");
        Keep(window, "buffed");
        before = at;
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }

    // The crater is in the chunk file: the struck unit and the one under it hold no block.
    EXPECT_EQ(SavedBlockAt("shots", kSpawnX, kSurfaceRow), 1) << "the ground under the spawn is gone";
    EXPECT_EQ(SavedBlockAt("shots", kCraterX, kSurfaceRow), 0);
    EXPECT_EQ(SavedBlockAt("shots", kCraterX, kSurfaceRow + 1), 0);

    // Played again: the experience and the long buff came back with the player file.
    WriteShotDemoMod(work, false);
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        ShotLog at;
        ASSERT_TRUE(WaitShot(program, [](const ShotLog& d) { return d.stand != 0; }, at)) << program.Text();
        EXPECT_EQ(at.level, before.level);
        EXPECT_EQ(at.exp, before.exp);
        EXPECT_EQ(at.bullets, before.bullets);
        EXPECT_EQ(at.buffed, 1) << "the buff was lost at the restart";
        EXPECT_TRUE(KvTest::WaitFor([&] { return BuffBarPixels(display->Capture(window, 0, 0, 120, 60)) >= 20; }, 10000))
            << "no buff shown after the restart; " << Keep(window, "no_icons_restarted");
        Keep(window, "restarted");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
}
