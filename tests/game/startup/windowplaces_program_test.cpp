// Where the windows stand in the game program, on a display of the test's own: every window the
// game opens -- the backpack, the chest, crafting table, furnace, brewing stand, enchanting table,
// anvil and shooter beside the spawn, the item browser with the recipe lookup, the advancements,
// the pause page, the settings, the chat box with a full log, the portal map, the base mod's three
// windows and the death screen -- keeps clear of the hot bar and of every other window, and stays
// on the screen, on the 1080 x 540 window and on the smallest window the game allows (128 x 128,
// which it shows as 1080 x 1080). The program's place log ("logPlaces") tells where each stands;
// a picture of every window is kept in the build folder.
#include "game/startup/playedworld.h"
#include "gui/guimanager.h"

#include <sstream>

namespace {

// The blocks around the spawn, each by the unit the server script places it at: two stacks of
// furniture left and right of the player, the shooter and the open portal door further right.
struct Placed {
    const char* block;
    int x, y;
    const char* window; // the form its click opens
};
constexpr int kGround = kSurfaceRow - 1;
const Placed kBlocks[] = {
    {"chest", kSpawnX - 4, kGround, "chest"},
    {"crafting_table", kSpawnX - 4, kGround - 2, "craftingtable"},
    {"furnace", kSpawnX - 4, kGround - 4, "furnace"},
    {"brewing_stand", kSpawnX + 5, kGround, "brewing"},
    {"enchanting_table", kSpawnX + 5, kGround - 2, "enchanting"},
    {"anvil", kSpawnX + 5, kGround - 4, "anvil"},
    {"shooter", kSpawnX + 8, kGround, "shooter"},
    {"portal_door", kSpawnX + 11, kGround, "map"},
};

// The test mod: the server places the blocks a second after the player came (the door opened) and
// answers three commands: "/peek" opens the base mod's chest window for the chest, "/wide" its wide
// menu, "/die" strikes the player dead. The client logs its own player ("[places-me] x y stand").
void WritePlacesMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "PlacesDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "PlacesDemo", "displayName": "PlacesDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["PlacesDemoPlayer"]})");
    std::string places;
    for (const Placed& b : kBlocks)
        places += "    print('[places-block] " + std::string(b.block) + " ' .. tostring(MapUtils.PlaceFront(" +
                  std::to_string(b.x) + ", " + std::to_string(b.y) + ", Reg.BlockID('" + b.block + "'))))\n";
    const Placed& door = kBlocks[7];
    KvTest::WriteAll(mod / "player" / "PlacesDemoPlayer.lua", R"(
local PlacesDemoPlayer = class("PlacesDemoPlayer", GlobalPlayer)
function PlacesDemoPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT then
        data.ticks = (data.ticks or 0) + 1
        if data.ticks == 60 then
)" + places + "    MapUtils.SetFrontTag(" + std::to_string(door.x) + ", " + std::to_string(door.y) + R"(, 1)
            print("[places-ready]")
        end
        return
    end
    if not p.isCurrentClientPlayer then return end
    data.ticks = (data.ticks or 0) + 1
    if data.ticks % 5 == 0 then print(string.format("[places-me] %.3f %.3f %d", p.x, p.y, p.stand and 1 or 0)) end
end
return PlacesDemoPlayer
)");
    KvTest::WriteAll(mod / "data" / "commands.json", R"([
        {"peek": {"gameMode": "adventure", "fromPlayer": true, "parameters": [], "script": {"path": "peek.lua"}}},
        {"wide": {"gameMode": "adventure", "fromPlayer": true, "parameters": [], "script": {"path": "wide.lua"}}},
        {"die": {"gameMode": "adventure", "fromPlayer": true, "parameters": [], "script": {"path": "die.lua"}}}])");
    const Placed& chest = kBlocks[0];
    KvTest::WriteAll(mod / "scripts" / "peek.lua", R"(
function RunCommandFromPlayer(player)
    local hook = GuiHookData()
    hook.blockEntityRef:SetRef(MapUtils.GetBlockEntity()" + std::to_string(chest.x) + ", " + std::to_string(chest.y) + R"())
    GuiUtils.OpenGui(player, "chest_peek", )" + std::to_string(chest.x) + ", " + std::to_string(chest.y) + R"(, hook)
end
)");
    KvTest::WriteAll(mod / "scripts" / "wide.lua", R"(
function RunCommandFromPlayer(player)
    local hook = GuiHookData()
    hook.playerRef:SetRef(player)
    GuiUtils.OpenGui(player, "menu_wide", math.floor((player.x + player.width / 2) / 16),
        math.floor((player.y + player.height / 2) / 16), hook)
end
)");
    KvTest::WriteAll(mod / "scripts" / "die.lua", R"(
function RunCommandFromPlayer(player)
    player:Strike(0, Attack(100000, 0, 0))
end
)");
}

struct MeLog {
    double x = 0, y = 0;
    int stand = 0;
};

std::vector<MeLog> MeLogs(const std::string& text)
{
    std::vector<MeLog> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[places-me] ")) {
        MeLog d;
        if (std::sscanf(line.c_str(), "%lf %lf %d", &d.x, &d.y, &d.stand) == 3) out.push_back(d);
    }
    return out;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// A form of the place log: its rectangle and the rectangles of what it draws.
struct Place {
    std::string name;
    Rect form;
    std::vector<Rect> parts;
};

// One line of the place log: the screen's size and every form drawn.
struct Places {
    int W = 0, H = 0;
    std::vector<Place> places;
    std::string text;

    const Place* Find(const std::string& name) const
    {
        for (const Place& p : places)
            if (p.name == name) return &p;
        return nullptr;
    }
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
};

bool ReadRect(const std::string& text, Rect& r)
{
    return std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) == 4;
}

std::vector<Places> PlaceLogs(const std::string& text)
{
    std::vector<Places> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[places] ")) {
        Places p;
        p.text = line;
        const size_t first = line.find(' ');
        if (first == std::string::npos || std::sscanf(line.c_str(), "%dx%d", &p.W, &p.H) != 2) continue;
        bool whole = true;
        for (size_t at = first + 1; at < line.size() && whole;) {
            const size_t end = line.find(';', at);
            if (end == std::string::npos) break;
            // "name x,y,w,h x,y,w,h/x,y,w,h"
            std::istringstream fields(line.substr(at, end - at));
            std::string name, form, parts;
            Place place;
            whole = static_cast<bool>(fields >> name >> form >> parts) && ReadRect(form, place.form);
            place.name = name;
            for (size_t from = 0; whole && from < parts.size();) {
                size_t slash = parts.find('/', from);
                if (slash == std::string::npos) slash = parts.size();
                Rect r;
                whole = ReadRect(parts.substr(from, slash - from), r);
                place.parts.push_back(r);
                from = slash + 1;
            }
            p.places.push_back(place);
            at = end + 1;
            while (at < line.size() && line[at] == ' ') ++at;
        }
        if (whole) out.push_back(p);
    }
    return out;
}

// What is wrong with the places: a form over the hot bar, two forms over each other, a form off
// the screen, a form over the health bar; empty when nothing is.
std::string Faults(const Places& p)
{
    std::string faults;
    if (!p.Has("hotbar")) faults += "no hot bar; ";
    for (size_t i = 0; i < p.places.size(); ++i) {
        const Place& a = p.places[i];
        for (const Rect& r : a.parts)
            if (r.x < 0 || r.y < 0 || r.x + r.w > p.W || r.y + r.h > p.H) {
                faults += a.name + " leaves the screen; ";
                break;
            }
        for (size_t j = i + 1; j < p.places.size(); ++j) {
            bool over = false;
            for (const Rect& r : a.parts)
                for (const Rect& o : p.places[j].parts) over = over || r.Overlaps(o);
            if (over) faults += a.name + " over " + p.places[j].name + "; ";
        }
        // The base mod's health and breath bars at the top right stay in sight; the map and the
        // advancements cover the whole game, its bars with it.
        const Rect bars{p.W - GuiManager::STATUS_BARS_WIDTH, 0, GuiManager::STATUS_BARS_WIDTH,
                        GuiManager::STATUS_BARS_BOTTOM};
        if (a.name != "map" && a.name != "advancements")
            for (const Rect& r : a.parts)
                if (r.Overlaps(bars)) {
                    faults += a.name + " over the health bar; ";
                    break;
                }
    }
    return faults;
}

// The program's output for a failure: its last lines, without the position, place and debug lines.
std::string Tail(Program& program)
{
    std::istringstream lines(program.Text());
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("[places-me]") == std::string::npos && line.find("[places] ") == std::string::npos &&
            line.find("[DEBUG]") == std::string::npos)
            kept.push_back(line);
    std::string out;
    for (size_t i = kept.size() > 60 ? kept.size() - 60 : 0; i < kept.size(); ++i) out += kept[i] + "\n";
    return out;
}

} // namespace

class WindowPlacesProgramTest : public ItemWindowsProgramTest {
protected:
    // Waits until the newest place line satisfies the test; that line.
    bool WaitPlaces(Program& program, const std::function<bool(const Places&)>& test, Places& seen, int timeoutMs = 20000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<Places> logs = PlaceLogs(program.Text());
                if (logs.empty() || !test(logs.back())) return false;
                seen = logs.back();
                return true;
            },
            timeoutMs);
    }
    // With the window (the form named) open on the 1080 x 540 window: it and every form beside it
    // keep clear of the hot bar and of each other; again once the window is made as small as the
    // game allows, and once more back at its size. A picture at each size.
    void CheckOpen(Window window, Program& program, const std::string& name, const std::string& picture)
    {
        SCOPED_TRACE(name);
        Places seen;
        ASSERT_TRUE(WaitPlaces(program, [&](const Places& p) { return p.W == kWidth && p.H == kHeight && p.Has(name); },
                               seen))
            << Snapshot(window, "places_" + picture + "_missing") << Tail(program);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WaitPlaces(program, [&](const Places& p) { return p.Has(name); }, seen);
        EXPECT_EQ(Faults(seen), "") << seen.text;
        Snapshot(window, "places_" + picture);
        // The smallest window: 128 x 128, shown as 1080 wide and as high as its shape makes it.
        display->Resize(window, 128, 128);
        ASSERT_TRUE(WaitPlaces(program, [&](const Places& p) { return p.W == kWidth && p.H == kWidth && p.Has(name); },
                               seen))
            << Tail(program);
        EXPECT_EQ(Faults(seen), "") << "at 128 x 128: " << seen.text;
        // The window keeps its last picture until the program draws at the new size. Not waited
        // on to settle: the death screen counts down, and the player would respawn meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SavePicture(display->Capture(window, 0, 0, 128, 128), "places_" + picture + "_smallest");
        display->Resize(window, kWidth, kHeight);
        ASSERT_TRUE(WaitPlaces(program, [&](const Places& p) { return p.W == kWidth && p.H == kHeight && p.Has(name); },
                               seen))
            << Tail(program);
        EXPECT_EQ(Faults(seen), "") << seen.text;
    }
    // Escape (or the key given), then the wait until the form is gone. Nothing when it is not
    // shown: the key would open the pause page instead.
    void CloseWith(Window window, Program& program, const std::string& name, KeySym key = XK_Escape)
    {
        const std::vector<Places> logs = PlaceLogs(program.Text());
        if (logs.empty() || !logs.back().Has(name)) return;
        display->PressKey(window, key, 200);
        Places seen;
        ASSERT_TRUE(WaitPlaces(program, [&](const Places& p) { return !p.Has(name); }, seen))
            << Snapshot(window, "places_" + name + "_stays") << Tail(program);
    }
    // A command typed into the chat box and sent.
    void Command(Window window, Program& program, const std::string& command)
    {
        Places seen;
        // T, again when the box has not shown after a few seconds (a key the window system did
        // not deliver is not what this test is about).
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open; ++attempt) {
            display->PressKey(window, XK_t, 200);
            open = WaitPlaces(program, [&](const Places& p) { return p.Has("chat"); }, seen, 4000);
        }
        ASSERT_TRUE(open) << Snapshot(window, "places_no_chat_for_" + command) << Tail(program);
        display->PressKey(window, XK_slash);
        display->TypeText(window, command);
        display->PressKey(window, XK_Return, 200);
        // Sent: the box closes.
        ASSERT_TRUE(WaitPlaces(program, [&](const Places& p) { return !p.Has("chat"); }, seen))
            << Snapshot(window, "places_chat_stays_for_" + command) << Tail(program);
    }
    Place Where(Program& program, const std::string& name)
    {
        Places seen;
        EXPECT_TRUE(WaitPlaces(program, [&](const Places& p) { return p.Has(name); }, seen)) << Tail(program);
        const Place* place = seen.Find(name);
        return place ? *place : Place();
    }
};

TEST_F(WindowPlacesProgramTest, EveryWindowKeepsClearOfTheHotBarAndOfEachOtherAtTheGamesSizes)
{
    WriteDirtWorld(DirtWorld{"places", 20261215, kSpawnX, kSurfaceRow, kNoon});
    WritePlayerFile("places", "alice",
                    {{1, {"grass_pickaxe", 1}}, {2, {"dirt", 20}}, {10, {"iron_ore", 3}}, {11, {"coal", 5}},
                     {12, {"glass_bottle", 2}}, {13, {"stone", 10}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "logPlaces": true, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WritePlacesMod(work);
    Program program(work, display->Name(), "places.txt");
    // After a failure the program's whole output is kept beside the pictures, for a look.
    struct KeepOutput {
        Program& program;
        ~KeepOutput()
        {
            if (testing::Test::HasFailure())
                KvTest::WriteAll(fs::path(KV_BUILD_ROOT) / "test_pictures" / "places_output.txt", program.Text());
        }
    } keep{program};
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    PlayItems(window, program);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("[places-ready]"); }, 30000)) << Tail(program);
    for (const Placed& b : kBlocks)
        EXPECT_TRUE(program.Logged(std::string("[places-block] ") + b.block + " true")) << b.block << Tail(program);
    const MeLog me = StandingStill(window, program, &MeLogs);
    Snapshot(window, "places_world");

    // The bare game: the hot bar alone.
    Places seen;
    ASSERT_TRUE(WaitPlaces(program, [](const Places& p) { return p.Has("hotbar"); }, seen)) << Tail(program);
    EXPECT_EQ(Faults(seen), "") << seen.text;

    // The backpack with the equipment and the own crafting grid over it.
    display->PressKey(window, XK_e, 200);
    CheckOpen(window, program, "backpack", "backpack");
    EXPECT_TRUE(Where(program, "equipment").form.w > 0);
    EXPECT_TRUE(Where(program, "owncrafting").form.w > 0);

    // The own crafting grid's question button, then an item of the backpack: the item browser and
    // the recipe lookup.
    const Place grid = Where(program, "owncrafting"), pack = Where(program, "backpack");
    Click(window, {grid.form.x + 176 + 18, grid.form.y + 150 + 18});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Click(window, {pack.form.x + 16 + 23, pack.form.y + 36 + 23});
    CheckOpen(window, program, "browser", "browser");
    EXPECT_TRUE(Where(program, "lookup").form.w > 0);
    CloseWith(window, program, "browser");

    // Each block's window, by a right click on the block.
    for (const Placed& b : kBlocks) {
        RightClick(window, ScreenOfPlayer(me, b.x, b.y));
        CheckOpen(window, program, b.window, b.block);
        CloseWith(window, program, b.window);
    }

    // The advancements (L), the pause page (Escape) and the settings from it.
    display->PressKey(window, XK_l, 200);
    CheckOpen(window, program, "advancements", "advancements");
    CloseWith(window, program, "advancements", XK_l);
    display->PressKey(window, XK_Escape, 200);
    CheckOpen(window, program, "pause", "pause");
    const Place pause = Where(program, "pause");
    Click(window, {pause.form.x + 225, pause.form.y + 60 + 24});
    CheckOpen(window, program, "settings", "settings");
    CloseWith(window, program, "settings");

    // The chat box over a full log: the local answer to "/help" fills it.
    Command(window, program, "help");
    display->PressKey(window, XK_t, 200);
    CheckOpen(window, program, "chat", "chat");
    EXPECT_TRUE(Where(program, "chatlog").form.h >= 200) << "the log shows its lines while the box is open";
    CloseWith(window, program, "chat");

    // The base mod's windows.
    Command(window, program, "menu");
    CheckOpen(window, program, "mod:menu", "mod_menu");
    CloseWith(window, program, "mod:menu");
    Command(window, program, "wide");
    CheckOpen(window, program, "mod:menu_wide", "mod_menu_wide");
    CloseWith(window, program, "mod:menu_wide");
    Command(window, program, "peek");
    CheckOpen(window, program, "mod:chest_peek", "mod_chest_peek");
    CloseWith(window, program, "mod:chest_peek");

    // Last, the death screen.
    Command(window, program, "die");
    CheckOpen(window, program, "death", "death");

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << Tail(program);
}
