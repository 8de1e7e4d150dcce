// NPCs as a player meets them in the game program, on a display of the test's own: a test mod's
// server script places a cow and a sheep beside the spawn (natural spawning stopped); the cow is
// drawn moving, sword clicks shrink its health bar until it dies and its drop is picked up; shears
// take the sheep's wool; after a restart the sheep stands where it was, still sheared, and the
// chunk file's NPC record holds it.
#include "game/startup/playedworld.h"

#include "npcs/npcbuiltins.h"

namespace {

// What the test mod's player script logs each tick of the client's own player: its box, whether
// it stands, the held hot-bar cell, the eggs and the wool (any colour) it carries; then the live
// NPCs the client knows of, each as its type name, box corner and health.
struct SeenNpc {
    std::string name;
    double x = 0, y = 0;
    int health = 0;
};
struct NpcLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, eggs = 0, wool = 0;
    std::vector<SeenNpc> npcs;

    const SeenNpc* Find(const std::string& name) const
    {
        for (const SeenNpc& n : npcs)
            if (n.name == name) return &n;
        return nullptr;
    }
};

// The world: dirt from the surface row down and three dirt pillars, three units high, that pen
// the NPCs in: the cow in a corridor four units wide that ends at the spawn (never out of a
// sword's reach of the player standing there), the sheep right of the player in a pen two units
// wide under a roof half a unit above its back, within reach of the shears and always under one
// point, where the right clicks go. The pen's wall beside the player is thin enough for a drop
// the player pulls to pass it.
constexpr int kPenLeft = kSpawnX - 3, kPenMiddle = kSpawnX + 2, kPenRight = kSpawnX + 5;
constexpr int kPillarHeight = 3;
// The point of the sheep's pen that its box covers however it stands or hops (pixels).
constexpr double kSheepPointX = (kPenMiddle + 2) * 16.0, kSheepPointY = kSurfaceRow * 16.0 - 12;

void WritePenWorld(const std::string& name)
{
    const DirtWorld world{name, 20261214, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t dirt = static_cast<uint32_t>(blocks.GetID("dirt"));
        for (const int x : {kPenLeft, kPenMiddle, kPenRight})
            for (int y = kSurfaceRow - kPillarHeight; y < kSurfaceRow; ++y) chunk.At(x, y).WriteTileFront(dirt, 0);
        for (int x = kPenMiddle + 1; x < kPenRight; ++x) chunk.At(x, kSurfaceRow - kPillarHeight).WriteTileFront(dirt, 0);
    });
}

// place: the server script makes the cow and the sheep a second after the player came (the
// first run); the second run only watches.
void WriteNpcDemoMod(const fs::path& work, bool place)
{
    const fs::path mod = work / "mods_src" / "NpcDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "NpcDemo", "displayName": "NpcDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["NpcDemoPlayer"]})");
    // The base cow's egg is a coin toss; the pen's cow is the base cow in all but its drop, one egg
    // for certain, so that the pick-up is certain too.
    KvTest::WriteAll(mod / "data" / "npcs.json", R"([{"pen_cow": {"ai": "animal", "textureData": "npcs/cow.png",
        "type": "ANIMAL", "width": 28, "height": 24, "gfxOffsetX": -6, "gfxOffsetY": -8, "gfxWidth": 40, "gfxHeight": 32,
        "frames": 4, "frameSpeed": 8, "health": 10, "maxSpeed": 1.0, "jumpForce": 5.5, "spawnCount": 1,
        "friendly": true, "gravity": true, "save": true, "exps": 2, "disappearTime": 3600,
        "saySounds": ["cow_say"], "hurtSounds": ["cow_death", "cow_hurt"],
        "drops": [{"item": "egg", "min": 1, "max": 1}], "paticularColor": [255, 120, 90, 60]}}])");
    fs::create_directories(mod / "textures" / "npcs");
    fs::copy_file(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures/npcs/cow.png", mod / "textures" / "npcs" / "cow.png",
                  fs::copy_options::overwrite_existing);
    KvTest::WriteAll(mod / "player" / "NpcDemoPlayer.lua", std::string(R"(
local NpcDemoPlayer = class("NpcDemoPlayer", GlobalPlayer)
local place = )") + (place ? "true" : "false") + R"(
local function count(p, test)
    local n = 0
    for i = 0, 49 do
        local cell = p.backpackInventory:GetSlot(i)
        if cell.hasStack then
            local stack = cell:GetStack()
            if test(Reg.ItemIDName(stack:GetItem().id)) then n = n + stack.stackSize end
        end
    end
    return n
end
function NpcDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        data.ticks = (data.ticks or 0) + 1
        if place and data.ticks == 60 then
            local feet = p.y + p.height
            NpcUtils.Create(Reg.NpcID("pen_cow"), )" + std::to_string((kPenLeft + 1) * 16 + 4) + R"(, feet - 24)
            NpcUtils.Create(Reg.NpcID("sheep"), )" + std::to_string((kPenMiddle + 1) * 16 + 3) + R"(, feet - 24)
            print("[npcdemo] placed")
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    local line = string.format("[npcdemo] %.3f %.3f %d %d %d %d |", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
        count(p, function(n) return n == "egg" end),
        count(p, function(n) return string.sub(n, 1, 5) == "wool_" end))
    local all = NpcUtils.GetAllEntities()
    for i = 1, all.count do
        local n = all[i]
        if n ~= nil then
            line = line .. string.format(" %s %.3f %.3f %d", Reg.NpcIDName(n.id), n.x, n.y, n.health)
        end
    end
    print(line)
end
return NpcDemoPlayer
)");
}

std::vector<NpcLog> NpcLogs(const std::string& text)
{
    std::vector<NpcLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[npcdemo] ")) {
        NpcLog d;
        int used = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %d %d %d %d |%n", &d.x, &d.y, &d.stand, &d.held, &d.eggs, &d.wool, &used) < 6 ||
            used == 0)
            continue;
        const char* rest = line.c_str() + used;
        char name[64];
        SeenNpc n;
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

} // namespace

class NpcProgramTest : public WorldPictureTest {
protected:
    bool WaitLog(Program& program, const std::function<bool(const NpcLog&)>& test, NpcLog& at, int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<NpcLog> logs = NpcLogs(program.Text());
                if (logs.empty() || !test(logs.back())) return false;
                at = logs.back();
                return true;
            },
            timeoutMs);
    }
    // Where the camera, centred on the logged player, draws a world pixel.
    static Point ScreenOfPixel(const NpcLog& p, double x, double y)
    {
        return Point{static_cast<int>(std::floor(x - (p.x + 14) + kWidth / 2)),
                     static_cast<int>(std::floor(y - (p.y + 23) + kHeight / 2))};
    }
    static Point CentreOf(const NpcLog& p, const SeenNpc& n, int width, int height)
    {
        return ScreenOfPixel(p, n.x + width / 2.0, n.y + height / 2.0);
    }
    // Into the world from the list, until the test mod's lines come and the camera has eased in.
    void Enter(Window window, Program& program)
    {
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !NpcLogs(program.Text()).empty(); }, 120000)) << program.Text();
        Still(window);
    }
    // The ground left of the pens, once still: the camera has stopped easing. (The NPCs keep the
    // rest of the view moving.)
    void Still(Window window) { Settled(window, 0, kHeight / 2 + 40, 300, kHeight / 2 - 100); }
    // A picture of the window kept for a look, in the build folder's test pictures.
    std::string Keep(Window window, const std::string& name) { return Snapshot(window, "npc_" + name); }
    X11Test::Picture Area(Window window, Point centre, int width, int height)
    {
        return display->Capture(window, centre.x - width / 2, centre.y - height / 2, width, height);
    }
};

namespace {

// The test mod's cow as the registry names it.
const char* const kCow = "NpcDemo:pen_cow";
// The cow's box (pixels).
constexpr int kCowWidth = 28, kCowHeight = 24;

int Changed(const X11Test::Picture& a, const X11Test::Picture& b) { return Differing(a, b, 40); }

// Pixels of the sheep's bare body (a light beige, red well above blue): its fleece, of whatever
// colour, covers most of them; the sky and the dirt around are no such colour.
int BodyPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += r >= 150 && r - b >= 20 && r - b <= 70 && g > b && r >= g;
    }
    return n;
}

// Pixels of a health bar's fill of a hurt NPC (its green above its red, hardly any blue).
int BarFillPixels(const X11Test::Picture& picture)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += g > r + 8 && b < 24;
    }
    return n;
}

// The "npcs" records of the world's chunk (0, 0) as its file holds them.
std::vector<Kelvane::Json> SavedNpcs(const std::string& world)
{
    ClearRootRegistries();
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    WorldNS::ChunkFiles files(world);
    std::vector<Kelvane::Json> records;
    if (files.Load(*buffer)) records = buffer->savedNpcs;
    ClearRootRegistries();
    return records;
}

const Kelvane::Json* RecordOf(const std::vector<Kelvane::Json>& records, const std::string& id, int& count)
{
    const Kelvane::Json* found = nullptr;
    count = 0;
    for (const Kelvane::Json& r : records) {
        const Kelvane::Json* name = r.IsObject() ? r.TryGetMember("id") : nullptr;
        if (name && name->IsString() && name->ToString() == id) {
            ++count;
            found = &r;
        }
    }
    return found;
}

} // namespace

TEST_F(NpcProgramTest, ACowIsStruckDeadAndASheepShornStaysShornAfterARestart)
{
    WritePenWorld("npcs");
    WritePlayerFile("npcs", "alice", {{0, {"grass_sword", 1}}, {1, {"shears", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteNpcDemoMod(work, true);
    SeenNpc lastSheep;
    int woolly = 0; // body pixels of the sheep with its fleece
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        NpcLog at;
        ASSERT_TRUE(WaitLog(program, [](const NpcLog& d) { return d.stand && d.Find(kCow) && d.Find("sheep"); }, at))
            << program.Text();
        Still(window);
        Keep(window, "placed");

        // The cow walks: its place in the log changes, and so does the picture where it stood.
        const SeenNpc cow0 = *at.Find(kCow);
        const Point cowPlace = CentreOf(at, cow0, kCowWidth, kCowHeight);
        const X11Test::Picture cowBefore = Area(window, cowPlace, kCowWidth + 8, kCowHeight + 4);
        ASSERT_TRUE(WaitLog(program, [&](const NpcLog& d) { return d.Find(kCow) && std::fabs(d.Find(kCow)->x - cow0.x) >= 8; },
                            at, 120000))
            << "the cow never moved; " << Keep(window, "cow_still") << program.Text();
        EXPECT_TRUE(KvTest::WaitFor([&] { return Changed(Area(window, cowPlace, kCowWidth + 8, kCowHeight + 4), cowBefore) > 40; },
                                    20000))
            << "the picture at the cow's first place stays as it was; " << Keep(window, "cow_moved");
        Keep(window, "cow_moved");
        {
            const SeenNpc& whole = *at.Find(kCow);
            EXPECT_EQ(BarFillPixels(Area(window, ScreenOfPixel(at, whole.x + kCowWidth / 2.0, whole.y + kCowHeight + 10), 48, 12)),
                      0)
                << "a bar under an unhurt cow";
        }

        // Sword clicks on the cow: its health falls, the bar under it shows, and it dies. A click
        // lands where the newest line had the cow; in mid-jump it has left that point by the time
        // a loaded machine delivers the click, so each click waits for the cow on its feet.
        int strikes = 0, health = at.Find(kCow)->health;
        bool barSeen = false;
        while (at.Find(kCow) && strikes < 24) {
            KvTest::WaitFor([&] {
                const std::vector<NpcLog> logs = NpcLogs(program.Text());
                if (logs.empty()) return false;
                at = logs.back();
                return !at.Find(kCow) || at.Find(kCow)->y == cow0.y;
            }, 3000);
            if (!at.Find(kCow)) break;
            const SeenNpc cow = *at.Find(kCow);
            const Point centre = CentreOf(at, cow, kCowWidth, kCowHeight);
            // Pressed at once where the newest line has it: it walks a pixel a tick.
            display->Button(window, centre.x, centre.y, Button1, true, 0);
            display->Button(window, centre.x, centre.y, Button1, false, 60);
            ++strikes;
            // The hit arrives, or (the cow out of the swing, the sword cooling down) nothing changes.
            KvTest::WaitFor([&] {
                const std::vector<NpcLog> logs = NpcLogs(program.Text());
                if (logs.empty()) return false;
                at = logs.back();
                return !at.Find(kCow) || at.Find(kCow)->health < health;
            }, 1500);
            if (!at.Find(kCow)) break;
            if (at.Find(kCow)->health < health) {
                health = at.Find(kCow)->health;
                if (!barSeen) {
                    // The bar, 8 pixels under its feet over the dirt: its fill, green over dark red
                    // for the health left, where the dirt's red always stands above its green.
                    barSeen = KvTest::WaitFor(
                        [&] {
                            const NpcLog now = NpcLogs(program.Text()).back();
                            const SeenNpc* hurt = now.Find(kCow);
                            if (!hurt) return false;
                            const Point bar = ScreenOfPixel(now, hurt->x + kCowWidth / 2.0, hurt->y + kCowHeight + 10);
                            return BarFillPixels(Area(window, bar, 48, 12)) >= 12;
                        },
                        5000);
                    Keep(window, "health_bar");
                }
            }
        }
        EXPECT_TRUE(barSeen) << "no health bar under the struck cow";
        ASSERT_FALSE(at.Find(kCow)) << "the cow lives after " << strikes << " clicks; " << Keep(window, "cow_alive")
                                     << program.Text();
        // Its egg flies to the player and is taken.
        ASSERT_TRUE(WaitLog(program, [](const NpcLog& d) { return d.eggs >= 1; }, at))
            << Keep(window, "cow_dead") << program.Text();
        Keep(window, "cow_dead");

        // Shears on the sheep: a right click takes its wool, which the player picks up; the sheep
        // is drawn without it.
        display->PressKey(window, XK_2, 200);
        ASSERT_TRUE(WaitLog(program, [](const NpcLog& d) { return d.held == 1; }, at)) << program.Text();
        ASSERT_TRUE(at.Find("sheep")) << program.Text();
        // The sheep's pen as drawn; its bare body's pixels.
        const auto sheepBody = [&](const NpcLog& d) {
            return BodyPixels(Area(window, ScreenOfPixel(d, kSheepPointX, (kSurfaceRow - 1) * 16.0), 32, 32));
        };
        woolly = sheepBody(at);
        Keep(window, "woolly");
        // A right click on the sheep with the shears.
        int clicks = 0;
        bool shorn = false;
        while (!shorn && clicks < 3) {
            RightClick(window, ScreenOfPixel(at, kSheepPointX, kSheepPointY));
            ++clicks;
            shorn = WaitLog(program, [](const NpcLog& d) { return d.wool > 0; }, at, 10000);
        }
        EXPECT_EQ(clicks, 1) << "the first click shears it";
        ASSERT_TRUE(shorn) << clicks << " right clicks; " << Keep(window, "shorn") << program.Text();
        // One drop of 16 to 31 wool, all of it taken.
        ASSERT_TRUE(WaitLog(program, [](const NpcLog& d) { return d.wool >= 16; }, at)) << program.Text();
        EXPECT_LE(at.wool, 31);
        // Drawn without its fleece: the bare body shows where the wool lay.
        int bare = 0;
        EXPECT_TRUE(KvTest::WaitFor(
            [&] {
                const std::vector<NpcLog> logs = NpcLogs(program.Text());
                bare = logs.back().Find("sheep") ? sheepBody(logs.back()) : 0;
                return bare > woolly + 40;
            },
            10000))
            << "body pixels " << woolly << " with the fleece, " << bare << " shorn; " << Keep(window, "shorn");
        Keep(window, "shorn");
        ASSERT_TRUE(at.Find("sheep"));
        lastSheep = *at.Find("sheep");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }

    // The chunk file holds the sheep, shorn (its tag's sheared bit), where it stood; the dead cow
    // is in no record.
    const int sheared = NpcNS::SHEEP_SHEARED;
    int count = 0;
    std::vector<Kelvane::Json> records = SavedNpcs("npcs");
    const Kelvane::Json* saved = RecordOf(records, "sheep", count);
    ASSERT_NE(saved, nullptr) << records.size() << " records";
    EXPECT_EQ(count, 1);
    EXPECT_NE((*saved)["tag"].ToInt() & sheared, 0) << "tag " << (*saved)["tag"].ToInt();
    const double savedX = (*saved)["x"].ToDouble(), savedY = (*saved)["y"].ToDouble();
    EXPECT_NEAR(savedX, lastSheep.x, 24.0);
    EXPECT_NEAR(savedY, lastSheep.y, 24.0);
    RecordOf(records, kCow, count);
    EXPECT_EQ(count, 0) << "the dead cow is saved";

    // Played again (the script places nothing): the sheep comes back where it was saved, drawn
    // shorn, and is saved shorn again.
    WriteNpcDemoMod(work, false);
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        NpcLog at;
        ASSERT_TRUE(WaitLog(program, [](const NpcLog& d) { return d.stand && d.Find("sheep"); }, at)) << program.Text();
        EXPECT_NEAR(at.Find("sheep")->x, savedX, 24.0);
        EXPECT_NEAR(at.Find("sheep")->y, savedY, 24.0);
        EXPECT_FALSE(at.Find(kCow));
        EXPECT_EQ(at.eggs, 1);
        EXPECT_GE(at.wool, 16);
        // A good while of its AI later (a hundred of the player's ticks), still shorn.
        const size_t seen = NpcLogs(program.Text()).size();
        ASSERT_TRUE(KvTest::WaitFor([&] { return NpcLogs(program.Text()).size() > seen + 100; }, 30000));
        Still(window);
        at = NpcLogs(program.Text()).back();
        ASSERT_TRUE(at.Find("sheep")) << program.Text();
        const int restored = BodyPixels(Area(window, ScreenOfPixel(at, kSheepPointX, (kSurfaceRow - 1) * 16.0), 32, 32));
        EXPECT_GT(restored, woolly + 40) << "body pixels " << woolly << " with the fleece, " << restored << " now; "
                                         << Keep(window, "restarted");
        Keep(window, "restarted");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    records = SavedNpcs("npcs");
    saved = RecordOf(records, "sheep", count);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(count, 1) << "the sheep returns once";
    EXPECT_NE((*saved)["tag"].ToInt() & sheared, 0) << "the restored sheep lost its shorn state: tag "
                                                    << (*saved)["tag"].ToInt();
}
