// The smart cursor's target highlighted in the real program: a test mod's player script aims the
// held pickaxe's smart search at the ground beside the player while hot-bar cell 1 is held; the
// unit it finds gets a white frame over the lit world, which fades in while the target holds still
// and is gone once another cell is held.
#include "game/startup/playedworld.h"

namespace {

// The client's own player each tick: its box corner, standing, the held cell, and the smart
// cursor's state (found, target unit).
struct SmartAimLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, found = 0, tx = 0, ty = 0;
};

std::vector<SmartAimLog> SmartAimLogs(const std::string& text)
{
    std::vector<SmartAimLog> out;
    const std::string tag = "[smartaim] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        SmartAimLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d %d %d", &d.x, &d.y, &d.stand, &d.held, &d.found,
                        &d.tx, &d.ty) == 7)
            out.push_back(d);
    }
    return out;
}

// With aim, the mod's player script aims the held pickaxe itself (below); without, it only logs
// what the base mod's tool script aimed.
void WriteSmartAimMod(const fs::path& work, bool aim = true)
{
    const fs::path mod = work / "mods_src" / "SmartAim";
    KvTest::WriteAll(mod / "package.json", R"({"id": "SmartAim", "displayName": "SmartAim", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["SmartAimPlayer"]})");
    KvTest::WriteAll(mod / "player" / "SmartAimPlayer.lua", std::string(R"(
local SmartAimPlayer = class("SmartAimPlayer", GlobalPlayer)
function SmartAimPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local cell = p.backpackInventory:GetSlot(p.heldSlotIndex)
    if not )" + std::string(aim ? "true" : "false") + R"( then
        -- the base mod's aim stands
    elseif p.heldSlotIndex == 0 and cell.hasStack then
        -- Down and to the right of the player's feet: the ground beside it.
        local tx = math.floor((p.x + p.width / 2) / 16) + 2
        local ty = math.floor((p.y + p.height) / 16) + 1
        local stack = cell:GetStack()
        p:SetSmartMode(2, tx, ty, false, stack, stack:GetItem().toolType)
    else
        p:SetSmartMode(0)
    end
    local x, y = p:GetSmartPosition()
    print(string.format("[smartaim] %.3f %.3f %d %d %d %d %d", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
        p.isSmartPositionFound and 1 or 0, x, y))
end
return SmartAimPlayer
)"));
}

// A pixel every channel of which is near white.
bool NearWhite(uint32_t pixel) { return ((pixel >> 16) & 0xFF) >= 235 && ((pixel >> 8) & 0xFF) >= 235 && (pixel & 0xFF) >= 235; }

} // namespace

class HighlightProgramTest : public ItemWindowsProgramTest {
protected:
    // The near-white pixels of the frame's rows and columns around a unit's centre (a pixel of
    // slack each way for the camera's rounding).
    int WhiteFramePixels(Window window, Point centre)
    {
        const X11Test::Picture p = display->Capture(window, centre.x - 10, centre.y - 10, 20, 20);
        int white = 0;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                const bool edge = i <= 3 || i >= 16 || j <= 3 || j >= 16;
                if (edge && NearWhite(p.At(i, j))) ++white;
            }
        return white;
    }
};

TEST_F(HighlightProgramTest, TheHeldPickaxesSmartTargetIsFramedInWhiteWhileItHoldsAndNotOtherwise)
{
    WriteLitWorld("highlight", kNoon, false);
    WritePlayerFile("highlight", "alice", {{0, {"grass_pickaxe", 1}}, {10, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteSmartAimMod(work);
    Program program(work, display->Name(), "highlight.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !SmartAimLogs(program.Text()).empty(); });
    // The pointer off the world, over the sky's corner.
    display->MovePointer(window, 4, 4);

    // The pickaxe held: the search finds the ground beside the player; after a second the frame
    // stands there in full white.
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 0 && d.found; })))
        << program.Text();
    const SmartAimLog aimed = StandingStill(window, program, SmartAimLogs);
    ASSERT_TRUE(aimed.found) << program.Text();
    EXPECT_GE(aimed.ty, kSurfaceRow) << "the ground";
    EXPECT_GT(aimed.tx * 16.0, aimed.x) << "beside the player, on the side aimed at";
    const Point target = ScreenOfPlayer(aimed, aimed.tx, aimed.ty);
    // Two of the frame's sides at least (the frame is 2 pixels wide, 16 long), once faded in: the
    // fade counts the client's frames, which a busy machine draws slowly.
    int framed = 0;
    EXPECT_TRUE(KvTest::WaitFor([&] { return (framed = WhiteFramePixels(window, target)) >= 40; }, 20000))
        << framed << " white; " << Snapshot(window, "framed") << program.Text();
    // A unit of the same ground two to the left is not framed.
    EXPECT_LT(WhiteFramePixels(window, ScreenOfPlayer(aimed, aimed.tx - 2, aimed.ty)), 4)
        << Snapshot(window, "framed");

    // Another cell held: no target, no frame.
    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 1 && !d.found; })))
        << program.Text();
    EXPECT_TRUE(KvTest::WaitFor([&] { return WhiteFramePixels(window, target) < 4; }, 20000))
        << Snapshot(window, "unframed") << program.Text();

    // The pickaxe again: the frame fades back in.
    display->PressKey(window, XK_1, 200);
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 0 && d.found; })))
        << program.Text();
    EXPECT_TRUE(KvTest::WaitFor([&] { return WhiteFramePixels(window, target) >= 40; }, 20000))
        << Snapshot(window, "framed again") << program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}

// The base mod's own aim: a held tool aims towards the pointer, a held block item does not.
TEST_F(HighlightProgramTest, TheBaseModsToolAimsTheSmartCursorTowardsThePointer)
{
    WriteLitWorld("aim", kNoon, false);
    WritePlayerFile("aim", "alice", {{0, {"grass_pickaxe", 1}}, {1, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteSmartAimMod(work, false);
    Program program(work, display->Name(), "aim.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !SmartAimLogs(program.Text()).empty(); });
    display->MovePointer(window, 4, 4);
    const SmartAimLog start = StandingStill(window, program, SmartAimLogs);

    // The pointer on the ground three units right of the player's feet: the pickaxe's target is
    // ground on that side, and it is framed.
    const int feetX = static_cast<int>(std::floor((start.x + 8) / 16));
    const Point pointer = ScreenOfPlayer(start, feetX + 3, kSurfaceRow + 1);
    display->MovePointer(window, pointer.x, pointer.y);
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 0 && d.found; })))
        << Snapshot(window, "not aimed") << program.Text();
    const SmartAimLog aimed = SmartAimLogs(program.Text()).back();
    EXPECT_GE(aimed.ty, kSurfaceRow) << "the ground";
    EXPECT_GT(aimed.tx, feetX) << "on the pointer's side";
    const Point target = ScreenOfPlayer(aimed, aimed.tx, aimed.ty);
    EXPECT_TRUE(KvTest::WaitFor([&] { return WhiteFramePixels(window, target) >= 40; }, 20000))
        << Snapshot(window, "aim_framed") << program.Text();
    Snapshot(window, "aim_framed");

    // The pointer over the sky above the player: nothing a pickaxe digs lies that way.
    const Point sky = ScreenOfPlayer(start, feetX, kSurfaceRow - 12);
    display->MovePointer(window, sky.x, sky.y);
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 0 && !d.found; })))
        << program.Text();

    // Back on the ground with the dirt held: a block item aims nothing.
    display->MovePointer(window, pointer.x, pointer.y);
    display->PressKey(window, XK_2, 200);
    ASSERT_TRUE(WaitNewest(program, SmartAimLogs, std::function<bool(const SmartAimLog&)>(
                                                      [](const SmartAimLog& d) { return d.held == 1 && !d.found; })))
        << program.Text();
    EXPECT_TRUE(KvTest::WaitFor([&] { return WhiteFramePixels(window, target) < 4; }, 20000))
        << Snapshot(window, "aim_unframed") << program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}

namespace {

// The units of the dig test: the pointer's, in the ground down and right of the player beyond the
// smart search's 96 pixels but within the tool's reach, so the search never targets it; and a
// dirt block floating up and left of the player, within reach, with nothing the search could
// find on the way to it.
constexpr int kDeepX = kSpawnX + 5, kDeepY = kSurfaceRow + 3;
constexpr int kFloatX = kSpawnX - 6, kFloatY = kSurfaceRow - 8;

// What the dig test's player script logs each tick of the client's own player: its box corner,
// standing, the smart cursor (found, target), the first target it found while the pointer was on
// the deep unit (latched, -1 -1 before), and the fronts at that target, at the deep unit and at the
// floating block (-1 where the map cannot be read).
struct SmartDigLog {
    double x = 0, y = 0;
    int stand = 0, found = 0, tx = 0, ty = 0, lx = 0, ly = 0, latched = 0, deep = 0, floating = 0;
};

std::vector<SmartDigLog> SmartDigLogs(const std::string& text)
{
    std::vector<SmartDigLog> out;
    const std::string tag = "[smartdig] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        SmartDigLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d %d %d %d %d %d %d", &d.x, &d.y, &d.stand,
                        &d.found, &d.tx, &d.ty, &d.lx, &d.ly, &d.latched, &d.deep, &d.floating) == 11)
            out.push_back(d);
    }
    return out;
}

void WriteSmartDigMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "SmartDig";
    KvTest::WriteAll(mod / "package.json", R"({"id": "SmartDig", "displayName": "SmartDig", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["SmartDigPlayer"]})");
    const std::string deep = std::to_string(kDeepX) + ", " + std::to_string(kDeepY);
    const std::string floating = std::to_string(kFloatX) + ", " + std::to_string(kFloatY);
    KvTest::WriteAll(mod / "player" / "SmartDigPlayer.lua", R"(
local SmartDigPlayer = class("SmartDigPlayer", GlobalPlayer)
local latchX, latchY = -1, -1
local function front(x, y)
    local ok, id = pcall(MapUtils.GetFrontID, x, y)
    return ok and id or -1
end
function SmartDigPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local position = Input.mouse.normalizedPosition
    local mx = math.floor((MiscUtils.screenX + position.x * MiscUtils.screenWidth) / 16)
    local my = math.floor((MiscUtils.screenY + position.y * MiscUtils.screenHeight) / 16)
    local x, y = p:GetSmartPosition()
    if latchX < 0 and p.isSmartPositionFound and mx == )" + std::to_string(kDeepX) + R"( and my == )" +
                                                                 std::to_string(kDeepY) + R"( then
        latchX, latchY = x, y
    end
    print(string.format("[smartdig] %.3f %.3f %d %d %d %d %d %d %d %d %d", p.x, p.y, p.stand and 1 or 0,
        p.isSmartPositionFound and 1 or 0, x, y, latchX, latchY, latchX < 0 and -1 or front(latchX, latchY),
        front()" + deep + R"(), front()" + floating + R"()))
end
return SmartDigPlayer
)");
}

} // namespace

// The held pickaxe digs the block the smart cursor frames, not the one under the pointer: pointed
// at ground beyond the search's range, the framed ground beside the player is dug and the ground
// under the pointer stays. Pointed at a block in reach that the search cannot frame (nothing on
// the way), the block under the pointer is dug.
TEST_F(HighlightProgramTest, TheHeldPickaxeDigsTheFramedBlockAndWithoutAFrameTheOneUnderThePointer)
{
    WriteDirtWorld({"smartdig", 20261213, kSpawnX, kSurfaceRow, kNoon}, [](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
        chunk.At(kFloatX, kFloatY).WriteTileFront(static_cast<uint32_t>(blocks.FindID("dirt")), 0);
    });
    WritePlayerFile("smartdig", "alice", {{0, {"grass_pickaxe", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteSmartDigMod(work);
    Program program(work, display->Name(), "smartdig.txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !SmartDigLogs(program.Text()).empty(); });
    display->MovePointer(window, 4, 4);
    const SmartDigLog start = StandingStill(window, program, SmartDigLogs);
    ASSERT_GT(start.deep, 0) << "dirt under the pointer-to-be; " << program.Text();
    ASSERT_GT(start.floating, 0) << "the floating dirt; " << program.Text();

    // On the deep unit: the search frames ground nearer the player.
    const Point deep = ScreenOfPlayer(start, kDeepX, kDeepY);
    display->MovePointer(window, deep.x, deep.y);
    ASSERT_TRUE(WaitNewest(program, SmartDigLogs,
                           std::function<bool(const SmartDigLog&)>([](const SmartDigLog& d) { return d.latched > 0; })))
        << Snapshot(window, "smartdig_not_framed") << program.Text();
    const SmartDigLog framed = SmartDigLogs(program.Text()).back();
    ASSERT_FALSE(framed.lx == kDeepX && framed.ly == kDeepY) << program.Text();
    Snapshot(window, "smartdig_framed");

    // Held down: the framed block goes, the one under the pointer stays.
    display->Button(window, deep.x, deep.y, Button1, true);
    const bool dug = WaitNewest(program, SmartDigLogs,
                                std::function<bool(const SmartDigLog&)>([](const SmartDigLog& d) { return d.latched == 0; }));
    const std::string afterDig = Snapshot(window, "smartdig_dug");
    display->Button(window, deep.x, deep.y, Button1, false);
    ASSERT_TRUE(dug) << afterDig << program.Text();
    const SmartDigLog after = StandingStill(window, program, SmartDigLogs);
    EXPECT_GT(after.deep, 0) << "the block under the pointer was dug; " << afterDig;

    // On the floating block: nothing framed, and the block under the pointer is dug.
    const Point floating = ScreenOfPlayer(after, kFloatX, kFloatY);
    display->MovePointer(window, floating.x, floating.y);
    ASSERT_TRUE(KvTest::WaitFor(
        [&] {
            const std::vector<SmartDigLog> logs = SmartDigLogs(program.Text());
            return logs.size() > 10 && !logs.back().found && !logs[logs.size() - 10].found;
        },
        20000))
        << Snapshot(window, "smartdig_float_framed") << program.Text();
    display->Button(window, floating.x, floating.y, Button1, true);
    const bool floatDug = WaitNewest(
        program, SmartDigLogs, std::function<bool(const SmartDigLog&)>([](const SmartDigLog& d) { return d.floating == 0; }));
    const std::string afterFloat = Snapshot(window, "smartdig_float_dug");
    display->Button(window, floating.x, floating.y, Button1, false);
    EXPECT_TRUE(floatDug) << afterFloat << program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
}
