// An electric machine set up and run as a player does in the game program, on a display of the
// test's own: from the hot bar a thermal generator, two cables and an electric storage placed on
// the ground right of the spawn, then coal clicked into the generator. The generator burns it and
// feeds the storage through the cables: the cables are drawn lit, the storage's level light changes
// as it fills, and the chunk file written as the program closes holds the storage's level above 0 and
// the generator's fuel less the coal burnt.
#include "game/startup/playedworld.h"

#include "world/blocksaverentity.h"

namespace {

// Where the blocks stand, each by the unit clicked to place it (a 2 x 2 furniture's right column,
// its lower row on the ground row).
constexpr int kPowerGround = kSurfaceRow - 1;
constexpr int kGeneratorX = kSpawnX + 4, kCableX0 = kSpawnX + 5, kCableX1 = kSpawnX + 6, kStorageX = kSpawnX + 8;

// The client's own player each tick: its box, standing, the held cell and hot-bar cells 0 to 3
// ("-" or "name:count"); every tenth server update, the generator's fuel cell.
void WritePowerLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "PowerLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "PowerLog", "displayName": "PowerLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["PowerLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "PowerLogPlayer.lua", std::string(R"(
local PowerLogPlayer = class("PowerLogPlayer", GlobalPlayer)
local updates = 0
local function cell(inventory, i)
    local c = inventory:GetSlot(i)
    if not c.hasStack then return "-" end
    local s = c:GetStack()
    return s:GetItem().idName .. ":" .. s.stackSize
end
function PowerLogPlayer.Update(data)
    local p = data.player
    if netMode == NET_MODE_CLIENT then
        if not p.isCurrentClientPlayer then return end
        local inv = p.backpackInventory
        print(string.format("[power] %.3f %.3f %d %d %s %s %s %s", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
            cell(inv, 0), cell(inv, 1), cell(inv, 2), cell(inv, 3)))
        return
    end
    updates = updates + 1
    if updates % 10 ~= 0 then return end
    local ok, e = pcall(MapUtils.GetBlockEntity, )") + std::to_string(kGeneratorX) + ", " + std::to_string(kPowerGround) + R"()
    local fuel = "none"
    if ok and e then
        local s = e:GetSlot(2)
        fuel = s.hasItem and (Reg.ItemIDName(s.id) .. ":" .. s.count) or "-"
    end
    print("[powersrv] " .. fuel .. " .")
end
return PowerLogPlayer
)");
}

struct PowerLog {
    double x = 0, y = 0;
    int stand = 0, held = 0;
    std::array<std::string, 4> hotBar;
};

std::vector<PowerLog> PowerLogs(const std::string& text)
{
    std::vector<PowerLog> out;
    const std::string tag = "[power] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        PowerLog d;
        char cells[4][64];
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %63s %63s %63s %63s", &d.x, &d.y, &d.stand,
                        &d.held, cells[0], cells[1], cells[2], cells[3]) != 8)
            continue;
        for (int i = 0; i < 4; ++i) d.hotBar[i] = cells[i];
        out.push_back(d);
    }
    return out;
}

// The server's newest word on the generator's fuel cell.
std::string GeneratorFuel(const std::string& text)
{
    const std::string tag = "[powersrv] ";
    const size_t at = text.rfind(tag);
    if (at == std::string::npos) return "";
    const size_t end = text.find(" .", at);
    return end == std::string::npos ? "" : text.substr(at + tag.size(), end - at - tag.size());
}

// The saved level of the storage and count of the generator's fuel, from the chunk file.
struct SavedPower {
    double level = -1;
    int fuel = -1;
    std::string problem;
};

SavedPower ReadSavedPower(const std::string& world)
{
    SavedPower out;
    ClearRootRegistries();
    for (const char* kind : {"ThermalGenerator", "ElectricStorage"}) RootRegistry(ModKind::BLOCK_ENTITY).Register(kind);
    WorldNS::ChunkFiles files(world);
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    if (!files.Load(*buffer)) out.problem = "the chunk file does not read";
    const NameIdMapper& kinds = RootRegistry(ModKind::BLOCK_ENTITY);
    for (int s = 0; s < WorldNS::SECTION_COUNT && out.problem.empty(); ++s)
        for (const WorldNS::BlockSaverEntity& r : buffer->GetSection(s).savedEntities) {
            const Kelvane::Json json = r.ToJson(kinds);
            const Kelvane::Json* id = json.IsObject() ? json.TryGetMember("id") : nullptr;
            const Kelvane::Json tag = r.TagData();
            if (!id || !tag.IsObject()) continue;
            if (id->ToString() == "ElectricStorage") {
                const Kelvane::Json* value = tag.TryGetMember("storageValue");
                const Kelvane::Json* level = value && value->IsObject() ? value->TryGetMember("electricStorage") : nullptr;
                if (level) out.level = level->ToDouble();
            } else if (id->ToString() == "ThermalGenerator") {
                const Kelvane::Json* own = tag.TryGetMember("own");
                const Kelvane::Json* fuel = own && own->IsObject() ? own->TryGetMember("fuel") : nullptr;
                const Kelvane::Json* count = fuel && fuel->IsObject() ? fuel->TryGetMember("count") : nullptr;
                out.fuel = count ? count->ToInt() : 0;
            }
        }
    ClearRootRegistries();
    return out;
}

} // namespace

class ElectricProgramTest : public WorldPictureTest {
protected:
    bool WaitPower(Program& program, const std::function<bool(const PowerLog&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, PowerLogs, test, timeoutMs);
    }
    // The units' picture, from the top-left unit given; still when asked.
    X11Test::Picture UnitsAt(Window window, const PowerLog& p, int unitX, int unitY, int w, int h, bool still = false)
    {
        const Point topLeft = ScreenOfPlayer(p, unitX, unitY);
        if (still) return Settled(window, topLeft.x - 8, topLeft.y - 8, w * 16, h * 16);
        return display->Capture(window, topLeft.x - 8, topLeft.y - 8, w * 16, h * 16);
    }
};

TEST_F(ElectricProgramTest, AThermalGeneratorFedWithCoalFillsAStorageThroughLitCables)
{
    const DirtWorld world{"power", 20261214, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(world);
    WritePlayerFile("power", "alice",
                    {{0, {"thermal_generator", 1}}, {1, {"cable", 8}}, {2, {"electric_storage", 1}}, {3, {"coal", 8}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WritePowerLogMod(work);
    Program program(work, display->Name(), "power.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !PowerLogs(program.Text()).empty(); });
    const PowerLog start = StandingStill(window, program, PowerLogs);
    ASSERT_EQ(start.hotBar[0], "thermal_generator:1") << program.Text();

    // Placed from the hot bar, left to right: the generator, two cables, the storage.
    RightClick(window, ScreenOfPlayer(start, kGeneratorX, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[0] == "-"; }))
        << Snapshot(window, "generator not placed") << program.Text();
    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.held == 1; })) << program.Text();
    RightClick(window, ScreenOfPlayer(start, kCableX0, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[1] == "cable:7"; }))
        << Snapshot(window, "cable not placed") << program.Text();
    RightClick(window, ScreenOfPlayer(start, kCableX1, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[1] == "cable:6"; }))
        << Snapshot(window, "cable not placed") << program.Text();
    display->PressKey(window, XK_3, 200);
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.held == 2; })) << program.Text();
    RightClick(window, ScreenOfPlayer(start, kStorageX, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[2] == "-"; }))
        << Snapshot(window, "storage not placed") << program.Text();
    const PowerLog placed = StandingStill(window, program, PowerLogs);
    Snapshot(window, "power_placed");
    display->MovePointer(window, 4, 4);
    const X11Test::Picture cablesIdle = UnitsAt(window, placed, kCableX0, kPowerGround, 2, 1, true);
    const X11Test::Picture storageIdle = UnitsAt(window, placed, kStorageX - 1, kPowerGround - 1, 2, 2, true);

    // Two coal clicked into the generator, one a click.
    display->PressKey(window, XK_4, 200);
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.held == 3; })) << program.Text();
    RightClick(window, ScreenOfPlayer(placed, kGeneratorX, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[3] == "coal:7"; }))
        << Snapshot(window, "no fuel taken") << program.Text();
    RightClick(window, ScreenOfPlayer(placed, kGeneratorX, kPowerGround));
    ASSERT_TRUE(WaitPower(program, [](const PowerLog& d) { return d.hotBar[3] == "coal:6"; }))
        << Snapshot(window, "no fuel taken") << program.Text();
    ASSERT_TRUE(KvTest::WaitFor([&] { return GeneratorFuel(program.Text()).rfind("coal:", 0) == 0 ||
                                             GeneratorFuel(program.Text()) == "-"; },
                                20000))
        << program.Text();
    display->MovePointer(window, 4, 4);

    // The cables are drawn lit and the storage's face changes as it fills.
    int cableChange = 0, storageChange = 0;
    EXPECT_TRUE(KvTest::WaitFor(
        [&] { return (cableChange = Differing(UnitsAt(window, placed, kCableX0, kPowerGround, 2, 1), cablesIdle, 24)) > 40; },
        20000))
        << "the cables' pixels changed " << cableChange << "; " << Snapshot(window, "cables_dark");
    EXPECT_TRUE(KvTest::WaitFor(
        [&] {
            // Its face's level light: a few pixels of the 32 x 32.
            return (storageChange = Differing(UnitsAt(window, placed, kStorageX - 1, kPowerGround - 1, 2, 2), storageIdle, 24)) >
                   8;
        },
        20000))
        << "the storage's pixels changed " << storageChange << "; " << Snapshot(window, "storage_idle");
    Snapshot(window, "power_running");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();

    const SavedPower saved = ReadSavedPower("power");
    ASSERT_EQ(saved.problem, "");
    EXPECT_GT(saved.level, 0.0) << "the storage's saved level";
    EXPECT_GE(saved.fuel, 0) << "the generator was saved";
    EXPECT_LT(saved.fuel, 2) << "at least one coal burnt or burning";
}
