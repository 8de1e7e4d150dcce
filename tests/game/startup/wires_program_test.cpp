// A switch wired to a lamp as a player meets them in the game program, on a display of the test's
// own, at midnight: the ground holds a switch four units right of the spawn and a lamp ten units
// right, joined by a red wire on the row above the ground. A test mod's client script shows the
// wire layer and logs the player and the lamp's tag each tick. A right click on the switch lights
// the lamp: its tag turns 1, the dark around it brightens, and the wire by it is drawn brighter
// (active). After a restart the chunk file holds the wire (still active) and the lit lamp, and the
// lamp is lit in the game again.
#include "game/startup/playedworld.h"

#include <array>

namespace {

constexpr int kWireRowY = kSurfaceRow - 1;
constexpr int kSwitchX = kSpawnX + 4, kLampX = kSpawnX + 10;

struct WireLog {
    double x = 0, y = 0;
    int stand = 0, watched = -1; // the watched unit's front tag, or its front id
};

std::vector<WireLog> WireLogs(const std::string& text)
{
    std::vector<WireLog> out;
    const std::string tag = "[wiredemo] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        WireLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d", &d.x, &d.y, &d.stand, &d.watched) == 4)
            out.push_back(d);
    }
    return out;
}

void WriteWireWorld(const std::string& name)
{
    const DirtWorld world{name, 20261214, kSpawnX, kSurfaceRow, kMidnight};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t lever = static_cast<uint32_t>(blocks.Register("switch"));
        const uint32_t lamp = static_cast<uint32_t>(blocks.Register("lamp"));
        chunk.At(kSwitchX, kWireRowY).WriteTileFront(lever, 0);
        chunk.At(kLampX, kWireRowY).WriteTileFront(lamp, 0);
        for (int x = kSwitchX; x <= kLampX; ++x) chunk.At(x, kWireRowY).SetWire(1);
    });
}

// The client script logs, each tick, the player and the front tag (or, with id set, the front id)
// of the unit (wx, wy).
void WriteWireDemoMod(const fs::path& work, int wx = kLampX, int wy = kWireRowY, bool id = false)
{
    const fs::path mod = work / "mods_src" / "WireDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "WireDemo", "displayName": "WireDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["WireDemoPlayer"]})");
    KvTest::WriteAll(mod / "player" / "WireDemoPlayer.lua", std::string(R"(
local WireDemoPlayer = class("WireDemoPlayer", GlobalPlayer)
function WireDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    if not MapUtils.IsWireVisible() then MapUtils.SetWireVisible(true) end
    local id, tag = MapUtils.GetFrontIDTag()") + std::to_string(wx) + ", " + std::to_string(wy) + R"()
    print(string.format("[wiredemo] %.3f %.3f %d %d", p.x, p.y, p.stand and 1 or 0, )" + (id ? "id or -1" : "tag or -1") + R"())
end
return WireDemoPlayer
)");
}

// A wooden door standing on the ground six units right of the switch, joined to it by a red wire
// on the row above the ground: the wire reaches the door's bottom unit only, as a player lays it.
constexpr int kDoorX = kSwitchX + 6;

void WriteDoorWorld(const std::string& name)
{
    const DirtWorld world{name, 20261216, kSpawnX, kSurfaceRow, 0};
    WriteDirtWorld(world, [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        const uint32_t lever = static_cast<uint32_t>(blocks.Register("switch"));
        const uint32_t door = static_cast<uint32_t>(blocks.Register("wood_door_closed"));
        blocks.Register("wood_door_opened");
        chunk.At(kSwitchX, kWireRowY).WriteTileFront(lever, 0);
        // One column of three units; its origin is the bottom one.
        for (int j = kWireRowY - 2; j <= kWireRowY; ++j) {
            WorldNS::Unit& u = chunk.At(kDoorX, j);
            u.SetFrontIDBits(door);
            u.SetFrontState(0);
            const bool origin = j == kWireRowY;
            u.frontTag = origin ? 0 : WorldNS::OriginLink(0, kWireRowY - j);
            u.SetFlag2(WorldNS::Unit::SUB_UNIT, !origin);
        }
        for (int x = kSwitchX; x <= kDoorX; ++x) chunk.At(x, kWireRowY).SetWire(1);
    });
}

// The saved cell of the unit in chunk (0, 0), with the blocks known by their names.
WorldNS::Unit SavedCell(const std::string& world, int x, int y, bool& read)
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    blocks.Register("dirt");
    blocks.Register("switch");
    blocks.Register("lamp");
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    WorldNS::ChunkFiles files(world);
    read = files.Load(*buffer);
    const WorldNS::Unit cell = buffer->At(x, y);
    ClearRootRegistries();
    return cell;
}

// The summed brightness of a square of pixels.
int64_t AreaBrightness(const X11Test::Picture& picture)
{
    int64_t n = 0;
    for (const uint32_t c : picture.pixels) n += Brightness(c);
    return n;
}

// The summed red, green and blue of a square of pixels.
std::array<int64_t, 3> AreaChannels(const X11Test::Picture& picture)
{
    std::array<int64_t, 3> sums{};
    for (const uint32_t c : picture.pixels) {
        sums[0] += (c >> 16) & 0xFF;
        sums[1] += (c >> 8) & 0xFF;
        sums[2] += c & 0xFF;
    }
    return sums;
}

// The summed red over blue of a square of pixels (the red wire against the night's blue).
int64_t AreaRed(const X11Test::Picture& picture)
{
    int64_t n = 0;
    for (const uint32_t c : picture.pixels) n += std::max(0, int((c >> 16) & 0xFF) - int(c & 0xFF));
    return n;
}

} // namespace

class WiresProgramTest : public WorldPictureTest {
protected:
    void Enter(Window window, Program& program)
    {
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !WireLogs(program.Text()).empty(); }, 120000)) << program.Text();
    }
    X11Test::Picture Around(Window window, Point centre, int side)
    {
        return display->Capture(window, centre.x - side / 2, centre.y - side / 2, side, side);
    }
};

TEST_F(WiresProgramTest, AClickOnASwitchAtMidnightLightsTheWiredLampAndARestartKeepsIt)
{
    WriteWireWorld("wires");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteWireDemoMod(work);
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        const WireLog at = StandingStill(window, program, WireLogs);
        ASSERT_EQ(at.watched, 0) << program.Text();
        const Point lamp = ScreenOfPlayer(at, kLampX, kWireRowY);
        const Point wire = ScreenOfPlayer(at, kLampX - 1, kWireRowY);
        const int64_t lampBefore = AreaBrightness(Around(window, lamp, 48));
        const int64_t wireBefore = AreaRed(Around(window, wire, 12));
        const Point aboveLamp{lamp.x, lamp.y - 40};
        const std::array<int64_t, 3> skyBefore = AreaChannels(Around(window, aboveLamp, 32));
        Snapshot(window, "wires_dark");

        RightClick(window, ScreenOfPlayer(at, kSwitchX, kWireRowY));
        ASSERT_TRUE(WaitNewest<WireLog>(program, WireLogs, [](const WireLog& d) { return d.watched == 1; }, 20000))
            << Snapshot(window, "wires_not_lit") << program.Text();
        int64_t lampAfter = 0, wireAfter = 0;
        EXPECT_TRUE(KvTest::WaitFor([&] { return (lampAfter = AreaBrightness(Around(window, lamp, 48))) > lampBefore + 48 * 48 * 6; },
                                    10000))
            << "around the lamp " << lampBefore << " then " << lampAfter << "; " << Snapshot(window, "wires_lamp_dark");
        // The light over the sky above it is the lamp's own warm one: green rises nearly with red.
        // A heat glow's red light showed pink-purple there, red rising alone.
        const std::array<int64_t, 3> skyAfter = AreaChannels(Around(window, aboveLamp, 32));
        const int64_t red = skyAfter[0] - skyBefore[0], green = skyAfter[1] - skyBefore[1];
        EXPECT_GT(red, 32 * 32 * 4) << Snapshot(window, "wires_sky_unlit");
        EXPECT_GE(green * 10, red * 6) << "red " << red << ", green " << green << ", blue " << skyAfter[2] - skyBefore[2]
                                       << "; " << Snapshot(window, "wires_sky_pink");
        EXPECT_TRUE(KvTest::WaitFor([&] { return (wireAfter = AreaRed(Around(window, wire, 12))) > wireBefore + 12 * 12; }, 10000))
            << "the wire's red " << wireBefore << " then " << wireAfter << "; " << Snapshot(window, "wires_wire_dark");
        Snapshot(window, "wires_lit");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }

    // The chunk file: the wire from the switch to the lamp, active, the switch on, the lamp lit.
    for (int x = kSwitchX; x <= kLampX; ++x) {
        bool read = false;
        const WorldNS::Unit cell = SavedCell("wires", x, kWireRowY, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(cell.Wires(), 1u) << x;
        EXPECT_EQ(cell.WiresActive(), 1u) << x;
    }
    bool read = false;
    EXPECT_EQ(SavedCell("wires", kSwitchX, kWireRowY, read).frontTag, 1u);
    EXPECT_EQ(SavedCell("wires", kLampX, kWireRowY, read).frontTag, 1u);

    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Enter(window, program);
        EXPECT_TRUE(WaitNewest<WireLog>(program, WireLogs, [](const WireLog& d) { return d.stand && d.watched == 1; }, 30000))
            << program.Text();
        Snapshot(window, "wires_restarted");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
}

TEST_F(WiresProgramTest, AClickOnASwitchOpensTheWiredDoorAndTheNextClickClosesIt)
{
    WriteDoorWorld("doors");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteWireDemoMod(work, kDoorX, kWireRowY, true);
    Program program(work, display->Name(), "doors.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Enter(window, program);
    const WireLog at = StandingStill(window, program, WireLogs);
    // The closed door's id at its bottom unit; opened, the unit belongs to the open door.
    const int closed = at.watched;
    ASSERT_GT(closed, 0) << program.Text();
    Snapshot(window, "doors_closed");

    RightClick(window, ScreenOfPlayer(at, kSwitchX, kWireRowY));
    ASSERT_TRUE(WaitNewest<WireLog>(program, WireLogs, [&](const WireLog& d) { return d.watched > 0 && d.watched != closed; },
                                    20000))
        << Snapshot(window, "doors_not_opened") << program.Text();
    Snapshot(window, "doors_open");

    RightClick(window, ScreenOfPlayer(at, kSwitchX, kWireRowY));
    EXPECT_TRUE(WaitNewest<WireLog>(program, WireLogs, [&](const WireLog& d) { return d.watched == closed; }, 20000))
        << Snapshot(window, "doors_not_closed") << program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
