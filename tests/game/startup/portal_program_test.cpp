// Portals as a player meets them in the game program, on a display of the test's own: a test mod's
// server script stands an open portal door beside the spawn of a flat world whose portal list also
// holds a far portal. A right click on the door opens the map over the darkened world with both
// markers; a name typed into the map's box and its rename button name the door's portal; a click on
// the far marker moves the player there. After a restart the portal keeps its name and the player
// its place.
#include "game/startup/playedworld.h"

namespace {

// The door stands three units right of the spawn on the ground; the far portal 400 units left.
constexpr int kPortalDoorX = kSpawnX + 3, kPortalDoorY = kSurfaceRow - 1;
constexpr int kPortalFarX = kSpawnX - 400, kPortalFarY = kSurfaceRow - 4;
constexpr uint32_t kPortalFarColour = 0xFF20C020u;

// The client's own player each tick: its box and whether it stands; and the door's unit as the
// client has it: its front block and tag (0 0 before the door came).
struct PortalLog {
    double x = 0, y = 0;
    int stand = 0;
    int door = 0, tag = 0;
};

std::vector<PortalLog> PortalLogs(const std::string& text)
{
    std::vector<PortalLog> out;
    const std::string tag = "[portaldemo] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        PortalLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d", &d.x, &d.y, &d.stand, &d.door, &d.tag) == 5)
            out.push_back(d);
    }
    return out;
}

void WritePortalWorld(const std::string& name)
{
    const DirtWorld world{name, 20261214, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world, {}, [&](WorldNS::Data& data) {
        data.portals.push_back({"Far", "", static_cast<int32_t>(kPortalFarColour), kPortalFarX, kPortalFarY});
    });
}

// place: the server stands the door a second after the player came (the first run), opened
// unless asked to leave it locked.
void WritePortalDemoMod(const fs::path& work, bool place, bool open = true)
{
    const fs::path mod = work / "mods_src" / "PortalDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "PortalDemo", "displayName": "PortalDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["PortalDemoPlayer"]})");
    KvTest::WriteAll(mod / "player" / "PortalDemoPlayer.lua", std::string(R"(
local PortalDemoPlayer = class("PortalDemoPlayer", GlobalPlayer)
local place, open = )") + (place ? "true" : "false") + ", " + (open ? "true" : "false") + R"(
function PortalDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        data.ticks = (data.ticks or 0) + 1
        if place and data.ticks == 60 then
            local door = Reg.BlockID("portal_door")
            local placed = MapUtils.PlaceFront()" + std::to_string(kPortalDoorX) + ", " + std::to_string(kPortalDoorY) + R"(, door)
            local opened = open and MapUtils.SetFrontTag()" + std::to_string(kPortalDoorX) + ", " + std::to_string(kPortalDoorY) + R"(, 1)
            print("[portaldoor] " .. tostring(placed) .. " " .. tostring(opened))
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    local door, tag = MapUtils.GetFrontIDTag()" + std::to_string(kPortalDoorX) + ", " +
                                                                 std::to_string(kPortalDoorY) + R"()
    print(string.format("[portaldemo] %.3f %.3f %d %d %d", p.x, p.y, p.stand and 1 or 0, door, tag))
end
return PortalDemoPlayer
)");
}

// Pixels near the colour in the picture.
int PortalColourPixels(const X11Test::Picture& picture, uint32_t rgb, int tolerance)
{
    int n = 0;
    for (const uint32_t c : picture.pixels) n += X11Test::Near(c, rgb, tolerance);
    return n;
}

} // namespace

class PortalProgramTest : public WorldPictureTest {
protected:
    void EnterPortalWorld(Window window, Program& program)
    {
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !PortalLogs(program.Text()).empty(); }, 120000)) << program.Text();
        StillView(window);
    }
    std::string KeepPortal(Window window, const std::string& name) { return Snapshot(window, "portal_" + name); }
    // The map's markers sit around the centre of its area: the door's there, the far portal's 100
    // map pixels (400 units) to its left, 1 higher (3 units up, rounded).
    static constexpr Point kDoorMarker{kWidth / 2, kMapAreaHeight / 2};
    static constexpr Point kFarMarker{kWidth / 2 + (kPortalFarX / 4 - kPortalDoorX / 4),
                                      kMapAreaHeight / 2 + (kPortalFarY / 4 - kPortalDoorY / 4)};
    // The map is shown: the far marker's colour fills its square.
    bool MapShown(Window window)
    {
        return KvTest::WaitFor(
            [&] {
                const X11Test::Picture square = display->Capture(window, kFarMarker.x - 6, kFarMarker.y - 6, 12, 12);
                return PortalColourPixels(square, kPortalFarColour & 0xFFFFFF, 40) >= 60;
            },
            15000);
    }
};

TEST_F(PortalProgramTest, AClickOnAMapMarkerMovesThePlayerAndTheRenamedPortalKeepsItsNameAfterARestart)
{
    WritePortalWorld("portals");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WritePortalDemoMod(work, true);
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        EnterPortalWorld(window, program);
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Text().find("[portaldoor] true true") != std::string::npos; }, 30000))
            << program.Text();
        // The server placed it; the click needs the client to have it.
        ASSERT_TRUE(WaitNewest<PortalLog>(program, &PortalLogs,
                                          [](const PortalLog& d) { return d.door != 0 && d.tag != 0; }))
            << program.Text();
        const PortalLog at = StandingStill(window, program, &PortalLogs);
        KeepPortal(window, "door");

        // The open door: a right click on its middle opens the map.
        RightClick(window, ScreenOfPlayer(at, kPortalDoorX, kPortalDoorY - 1));
        ASSERT_TRUE(MapShown(window)) << KeepPortal(window, "no_map") << program.Text();
        KeepPortal(window, "map");
        // The door's portal is named through the map's box and button; the map closes.
        Click(window, kMapRenameBox);
        display->TypeText(window, "Haven");
        KeepPortal(window, "typed");
        Click(window, kMapRenameButton);
        ASSERT_TRUE(KvTest::WaitFor([&] { return !MapShown(window); }, 10000)) << KeepPortal(window, "map_stays");

        // Opened again, the far marker clicked: the player is there.
        const PortalLog still = StandingStill(window, program, &PortalLogs);
        RightClick(window, ScreenOfPlayer(still, kPortalDoorX, kPortalDoorY - 1));
        ASSERT_TRUE(MapShown(window)) << KeepPortal(window, "no_map_again") << program.Text();
        display->MovePointer(window, kFarMarker.x, kFarMarker.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        KeepPortal(window, "hovered");
        Click(window, kFarMarker);
        ASSERT_TRUE(WaitNewest<PortalLog>(program, &PortalLogs, [](const PortalLog& d) {
            return std::abs(d.x - kPortalFarX * 16.0) < 32 && std::abs(d.y - kPortalFarY * 16.0) < 64;
        })) << KeepPortal(window, "not_moved") << program.Text();
        StillView(window);
        KeepPortal(window, "travelled");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    const auto portalNamed = [](const std::string& world, int x, int y) {
        WorldNS::Data data;
        if (!WorldNS::Data::Load(world, data)) return std::string("(no world)");
        for (const WorldNS::Portal& p : data.portals)
            if (p.xi == x && p.yi == y) return p.name;
        return std::string("(no portal)");
    };
    EXPECT_EQ(portalNamed("portals", kPortalDoorX, kPortalDoorY), "Haven");
    EXPECT_EQ(portalNamed("portals", kPortalFarX, kPortalFarY), "Far");

    // Played again: the player stands where it travelled; the world keeps the name.
    WritePortalDemoMod(work, false);
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        EnterPortalWorld(window, program);
        const PortalLog at = StandingStill(window, program, &PortalLogs);
        EXPECT_LT(std::abs(at.x - kPortalFarX * 16.0), 48.0);
        KeepPortal(window, "restarted");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    EXPECT_EQ(portalNamed("portals", kPortalDoorX, kPortalDoorY), "Haven");
}

// A locked door asks for the pearls it takes, one here: "Needs 1 ender pearl", in the singular, in
// the chat the player reads; no map opens.
TEST_F(PortalProgramTest, ALockedDoorAsksForItsOneEnderPearlInTheSingular)
{
    WritePortalWorld("lockedportal");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WritePortalDemoMod(work, true, false);
    Program program(work, display->Name(), "locked.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    EnterPortalWorld(window, program);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("[portaldoor] true false"); }, 30000)) << program.Text();
    const PortalLog at = StandingStill(window, program, &PortalLogs);
    RightClick(window, ScreenOfPlayer(at, kPortalDoorX, kPortalDoorY - 1));
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Needs 1 ender pearl"); }, 20000))
        << KeepPortal(window, "locked_no_line") << program.Text();
    KeepPortal(window, "locked");
    EXPECT_FALSE(program.Logged("Needs 1 ender pearls")) << program.Text();
    EXPECT_FALSE(MapShown(window));
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
