// The world's layers of the view (sky, walls, entities, liquids, front blocks and the light map
// over them) kept between frames, as a player sees it in the game program on a display of the
// test's own. With "checkViewBack" the program draws those layers both ways every frame -- whole,
// as without keeping them, and through what it keeps -- and logs every frame whose two pictures
// differ by a single pixel. A test mod's script plays a scene on the server around the standing
// player: a block dug, a block placed, a wall placed, a torch set and taken away, the clock put to
// dusk, a cow walking by, a drop falling, water poured and flowing down, rain falling and ending,
// the clock run fast to dawn; then the test plays: a walk right and back, jumps, the backpack
// opened and shut, the window resized. Not one frame of it may differ; underground, where nothing
// of the sky moves, the kept picture is put back, whole or all but a box around what moved. And
// a scripted entity's drawing hook runs once for each frame drawn, the view kept or not.
#include "game/startup/playedworld.h"

namespace {

// The underground room: air from kRoomTop to the floor's row, walls behind it but for one unit
// the scene walls up, torches along it.
constexpr int kFloorRow = 600;
constexpr int kRoomTop = kFloorRow - 12;
constexpr int kRoomHalfWidth = 40;
constexpr int kGapX = kSpawnX + 6, kGapY = kFloorRow - 3;
// 18:30, the sun going down; 4:30, the night before the sun comes up.
constexpr int32_t kDusk = 12 * 3600 + 1800;
constexpr int32_t kBeforeDawn = 22 * 3600 + 1800;

struct ViewBackCase {
    const char* name;
    bool underground;
};

// The dirt world, with the underground room dug out and lit when asked.
void WriteRoomWorld(const std::string& name, bool underground)
{
    const DirtWorld world{name, 20261216, kSpawnX, kSurfaceRow, kNoon};
    WriteDirtWorld(
        world,
        [&](NameIdMapper& blocks, WorldNS::ChunkBuffer& chunk) {
            if (!underground) return;
            const uint32_t torch = static_cast<uint32_t>(blocks.Register("torch"));
            const uint32_t dirt = static_cast<uint32_t>(blocks.FindID("dirt"));
            for (int x = kSpawnX - kRoomHalfWidth; x <= kSpawnX + kRoomHalfWidth; ++x)
                for (int y = kRoomTop; y < kFloorRow; ++y) {
                    WorldNS::Unit& u = chunk.At(x, y);
                    u.WriteTileFront(0, 0);
                    if (x != kGapX || y != kGapY) u.WriteWall(dirt);
                }
            for (int x = kSpawnX - kRoomHalfWidth + 4; x <= kSpawnX + kRoomHalfWidth - 4; x += 8)
                chunk.At(x, kRoomTop + 4).WriteTileFront(torch, 0);
        },
        {});
}

// The scene's server ticks: each step once, then "[scene] done".
void WriteSceneMod(const fs::path& work, int floorRow, bool underground)
{
    const fs::path mod = work / "mods_src" / "SceneDemo";
    KvTest::WriteAll(mod / "package.json", R"({"id": "SceneDemo", "displayName": "SceneDemo", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["ScenePlayer"]})");
    const std::string x = std::to_string(kSpawnX), floor = std::to_string(floorRow);
    KvTest::WriteAll(mod / "player" / "ScenePlayer.lua", R"(
local ScenePlayer = class("ScenePlayer", GlobalPlayer)
local X, FLOOR, DOWN = )" + x + ", " + floor + ", " + (underground ? "true" : "false") + R"(
function ScenePlayer.Update(data)
    local p = data.player
    if netMode == NET_MODE_CLIENT then return end
    data.ticks = (data.ticks or 0) + 1
    local t = data.ticks
    -- The world spawns players on its surface: the room is reached by teleport.
    if t == 60 and DOWN then p:Teleport((X + 1) * 16, FLOOR * 16) print("[scene] down") end
    if t == 240 then print("[scene] dig " .. tostring(MapUtils.RemoveFront(X + 3, FLOOR))) end
    if t == 300 then print("[scene] place " .. tostring(MapUtils.SetFront(X - 3, FLOOR - 1, Reg.BlockID("dirt")))) end
    if t == 360 then
        print("[scene] wall " .. tostring(MapUtils.SetWall()" + std::to_string(kGapX) + ", " + std::to_string(kGapY) + R"(, Reg.BlockID("dirt"), true, true)))
    end
    if t == 420 then print("[scene] torch " .. tostring(MapUtils.SetFront(X - 6, FLOOR - 1, Reg.BlockID("torch")))) end
    if t == 460 then print("[scene] torch gone " .. tostring(MapUtils.RemoveFront(X - 6, FLOOR - 1))) end
    if t == 480 then MiscUtils.SetDayTime()" + std::to_string(kDusk) + R"() print("[scene] dusk") end
    if t == 540 then
        local cow = NpcUtils.Create(Reg.NpcID("cow"), (X + 12) * 16, FLOOR * 16 - 24)
        print("[scene] cow " .. tostring(cow ~= nil))
    end
    -- A drop falls from high up to the floor beside the player; water is poured above the floor
    -- and runs down and out.
    if t == 560 then ItemUtils.CreateDrop(Reg.ItemID("stone"), 2, (X + 4) * 16, (FLOOR - 9) * 16) print("[scene] drop") end
    if t == 570 then
        local poured = MapUtils.SetLiquid(X + 8, FLOOR - 8, Reg.LiquidID("water"), 63)
        MapUtils.TriggerLiquid(X + 8, FLOOR - 8)
        print("[scene] water " .. tostring(poured))
    end
    if t == 600 then MiscUtils.SetWeatherTime(30000) print("[scene] rain") end
    -- The rain's end (the event's last tick), then the clock run fast through the night to dawn.
    if t == 780 then MiscUtils.SetWeatherTime(1e9) print("[scene] rain stops") end
    if t == 840 then MiscUtils.SetDayTime()" + std::to_string(kBeforeDawn) + R"() MiscUtils.SetDaySpeed(40) print("[scene] dawn") end
    if t == 960 then MiscUtils.SetDaySpeed(1) print("[scene] clock") end
    if t == 1020 then print("[scene] done") end
    -- Then a beat each second, for the test's steps whose frames are not checked.
    if t > 1020 and t % 60 == 0 then print("[scene] beat") end
end
return ScenePlayer
)");
}

// The program's newest count of checked frames and the others ("checked N mismatched M kept K
// part P whole W untold U unsteady S rested R back kept BK part BP": the last two of the back of
// the view's own copy, in the frames the whole view was drawn).
struct ViewBackCounts {
    long checked = -1, mismatched = 0, kept = 0, part = 0, whole = 0, untold = 0, unsteady = 0, rested = 0;
    long backKept = 0, backPart = 0;
};
ViewBackCounts NewestCounts(const std::string& text)
{
    ViewBackCounts c;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[viewback] checked ")) {
        ViewBackCounts d;
        if (std::sscanf(line.c_str(),
                        "%ld mismatched %ld kept %ld part %ld whole %ld untold %ld unsteady %ld rested %ld back kept %ld "
                        "part %ld",
                        &d.checked, &d.mismatched, &d.kept, &d.part, &d.whole, &d.untold, &d.unsteady, &d.rested,
                        &d.backKept, &d.backPart) == 10)
            c = d;
    }
    return c;
}

class ViewBackProgramTest : public WorldPictureTest, public testing::WithParamInterface<ViewBackCase> {};

TEST_P(ViewBackProgramTest, EveryFrameOfTheSceneIsTheSameWithTheViewKept)
{
    const ViewBackCase& c = GetParam();
    const int floorRow = c.underground ? kFloorRow : kSurfaceRow;
    WriteRoomWorld("viewback", c.underground);
    const fs::path work = ProgramRun::WorkFolder();
    // The first frames that differ leave both pictures beside the test's others, for a look.
    const fs::path pictures = fs::path(KV_BUILD_ROOT) / "test_pictures" / c.name;
    fs::create_directories(pictures);
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "checkViewBack": true, "checkViewBackPictures": ")" +
                         pictures.string() + R"(", "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteSceneMod(work, floorRow, c.underground);
    Program program(work, display->Name(), std::string("viewback_") + c.name + ".txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldList(window, program);
    Click(window, kFirstWorld);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("[scene] done"); }, 180000)) << program.Text();
    // Then as the player plays: a second of frames after each step (the clock still runs fast).
    const auto frames = [&](long count) {
        const long from = NewestCounts(program.Text()).checked;
        return KvTest::WaitFor([&] { return NewestCounts(program.Text()).checked >= from + count; }, 60000);
    };
    ASSERT_TRUE(frames(60)) << program.Text();
    // Underground, the clock at its pace again, the layer is put back again (its rests from the
    // fast clock over) before the player's steps.
    // Only waited for, not asserted: at a pace under the world's ticks (a loaded machine drew 9
    // frames a second) every frame follows a tick and is drawn, so no frame is put back; what
    // holds at that pace is asserted at the end.
    bool putBackAgain = false;
    if (c.underground) {
        const long keptBefore = NewestCounts(program.Text()).kept;
        putBackAgain =
            KvTest::WaitFor([&] { return NewestCounts(program.Text()).kept >= keptBefore + 60; }, 60000);
    }
    // A walk right and back: the camera follows her, a part of a pixel at a time. Then jumps on
    // the spot.
    for (const KeySym key : {XK_d, XK_a, XK_space}) {
        display->SetKey(window, key, true);
        ASSERT_TRUE(frames(60)) << program.Text();
        display->SetKey(window, key, false);
    }
    ASSERT_TRUE(frames(30)) << program.Text();
    // The backpack opened over the view, and shut.
    display->PressKey(window, XK_e, 300);
    ASSERT_TRUE(frames(60)) << program.Text();
    display->PressKey(window, XK_e, 300);
    ASSERT_TRUE(frames(60)) << program.Text();
    // The window made smaller for two seconds (its view is then scaled, not kept), and given its
    // size back.
    int width = 0, height = 0;
    ASSERT_TRUE(display->Size(window, width, height));
    display->Resize(window, width - 200, height - 120);
    const size_t beats = ProgramRun::TaggedLines(program.Text(), "[scene] beat").size();
    ASSERT_TRUE(KvTest::WaitFor(
        [&] { return ProgramRun::TaggedLines(program.Text(), "[scene] beat").size() >= beats + 2; }, 60000))
        << program.Text();
    display->Resize(window, width, height);
    ASSERT_TRUE(frames(60)) << program.Text();
    Snapshot(window, std::string("viewback_") + c.name);
    const std::string text = program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << text;

    for (const char* step : {"[scene] dig true", "[scene] place true", "[scene] wall true", "[scene] torch true",
                             "[scene] torch gone true", "[scene] dusk", "[scene] cow true", "[scene] drop",
                             "[scene] water true", "[scene] rain", "[scene] rain stops", "[scene] dawn",
                             "[scene] clock"})
        EXPECT_NE(text.find(step), std::string::npos) << step << " was not played:\n" << text;
    const ViewBackCounts n = NewestCounts(text);
    std::printf("%s: %ld frames checked: %ld kept, %ld drawn in part, %ld drawn whole, %ld rested; the back alone %ld "
                "kept, %ld in part\n",
                c.name, n.checked, n.kept, n.part, n.whole, n.rested, n.backKept, n.backPart);
    const std::vector<std::string> differing = ProgramRun::TaggedLines(text, "[viewback] mismatch: ");
    EXPECT_TRUE(differing.empty()) << differing.size() << " frames differ, the first: " << differing.front();
    EXPECT_EQ(n.mismatched, 0);
    // The scene's seventeen seconds and the player's steps, checked frame by frame.
    EXPECT_GE(n.checked, 600);
    // How many frames are put back depends on how many the machine draws between two ticks of
    // the world (a view standing still between them is put back whole, one a tick changed is
    // drawn): only what holds at any pace is asserted here; how the rehearsal rests from a layer
    // that keeps changing is told frame by frame in the cache's own tests. Underground
    // something moving alone in it (the cow, the drop, the
    // water) draws a box again; and while the whole view is drawn (the fast clock lighting it
    // anew) its back, which the clock does not change underground, is put back.
    if (c.underground) {
        if (putBackAgain) {
            EXPECT_GE(n.part, 1);
        }
        EXPECT_GE(n.backKept, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewBackProgramTest,
                         testing::Values(ViewBackCase{"underground", true}, ViewBackCase{"surface", false}),
                         [](const testing::TestParamInfo<ViewBackCase>& info) { return std::string(info.param.name); });

// The drawing hooks of a scripted entity run once for each frame drawn, however the frame draws
// the view: kept and checked against a whole drawing, kept, or drawn whole every frame. The
// player's script counts its "OnRender" calls and draws its figure once more; it logs the frame
// count and its calls every 30 frames, and the test compares the two over a still view (whose
// tiles are put back) and over a walk (whose view moves).
struct DrawHookCase {
    const char* name;
    const char* config;
    bool checked;
    // The hook also draws a rectangle straight through the device, which no recording of the
    // sprite batcher holds: it runs again in the frame that finds so, and the next frames are
    // drawn in a single pass.
    bool pastBatcher;
};

void WriteHookCountingMod(const fs::path& work, bool pastBatcher)
{
    const fs::path mod = work / "mods_src" / "HookCount";
    KvTest::WriteAll(mod / "package.json", R"({"id": "HookCount", "displayName": "HookCount", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["CountingPlayer"]})");
    KvTest::WriteAll(mod / "player" / "CountingPlayer.lua", R"(
local CountingPlayer = class("CountingPlayer", GlobalPlayer)
local X, FLOOR, PAST = )" + std::to_string(kSpawnX) + ", " + std::to_string(kFloorRow) + ", " +
                                                             (pastBatcher ? "true" : "false") + R"(
function CountingPlayer.Update(data)
    if netMode == NET_MODE_CLIENT then return end
    data.ticks = (data.ticks or 0) + 1
    if data.ticks == 60 then data.player:Teleport((X + 1) * 16, FLOOR * 16) print("[scene] down") end
end
function CountingPlayer:OnRender()
    self.calls = (self.calls or 0) + 1
    local s = self.player:GetSkeleton()
    if s ~= nil then s:Draw() end
    if PAST then GraphicsDevice.drawRect2D(RectFloat(20, 20, 6, 6), Color(255, 0, 0, 255)) end
    local frame = Time.frameCount
    if frame % 30 == 0 then print("[hooks] frame " .. frame .. " calls " .. self.calls) end
end
return CountingPlayer
)");
}

struct HookCount {
    long frame = -1, calls = -1;
};
HookCount NewestHookCount(const std::string& text)
{
    HookCount c;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[hooks] frame ")) {
        HookCount d;
        if (std::sscanf(line.c_str(), "%ld calls %ld", &d.frame, &d.calls) == 2) c = d;
    }
    return c;
}

class DrawHookProgramTest : public WorldPictureTest, public testing::WithParamInterface<DrawHookCase> {};

TEST_P(DrawHookProgramTest, EachDrawingHookRunsOnceAFrame)
{
    const DrawHookCase& c = GetParam();
    WriteRoomWorld("drawhooks", true);
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", std::string(R"({"devMode": true, "menuSky": false, )") + c.config +
                                                     R"(, "assetsSources": [{"sourcePath": ")" +
                                                     (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"stopNpcSpawn": true})");
    WriteHookCountingMod(work, c.pastBatcher);
    Program program(work, display->Name(), std::string("drawhooks_") + c.name + ".txt");
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldList(window, program);
    Click(window, kFirstWorld);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("[scene] down"); }, 180000)) << program.Text();
    // The frames and calls over a span of at least 120 frames from now.
    const auto span = [&](HookCount& from, HookCount& to) {
        EXPECT_TRUE(KvTest::WaitFor([&] { return NewestHookCount(program.Text()).frame >= 0; }, 60000));
        from = NewestHookCount(program.Text());
        EXPECT_TRUE(KvTest::WaitFor([&] { return NewestHookCount(program.Text()).frame >= from.frame + 120; }, 60000));
        to = NewestHookCount(program.Text());
    };
    // Settled in the room first: the fall's last frames and the light's first ones.
    HookCount first, settled;
    span(first, settled);
    // Standing still: the view is put back.
    const ViewBackCounts beforeStill = NewestCounts(program.Text());
    HookCount stillFrom, stillTo;
    span(stillFrom, stillTo);
    const ViewBackCounts afterStill = NewestCounts(program.Text());
    // A walk right: the view moves with her every frame.
    display->SetKey(window, XK_d, true);
    HookCount walkFrom, walkTo;
    span(walkFrom, walkTo);
    display->SetKey(window, XK_d, false);
    const ViewBackCounts afterWalk = NewestCounts(program.Text());
    HookCount last, end;
    span(last, end);
    const std::string text = program.Text();
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0) << text;

    std::printf("%s: still %ld calls in %ld frames, walking %ld in %ld, all %ld in %ld\n", c.name,
                stillTo.calls - stillFrom.calls, stillTo.frame - stillFrom.frame, walkTo.calls - walkFrom.calls,
                walkTo.frame - walkFrom.frame, end.calls - first.calls, end.frame - first.frame);
    EXPECT_GE(stillTo.frame - stillFrom.frame, 120);
    EXPECT_GE(walkTo.frame - walkFrom.frame, 120);
    const std::vector<std::string> singlePass = ProgramRun::TaggedLines(text, "A drawing hook drew past");
    if (!c.pastBatcher) {
        EXPECT_EQ(stillTo.calls - stillFrom.calls, stillTo.frame - stillFrom.frame) << text;
        EXPECT_EQ(walkTo.calls - walkFrom.calls, walkTo.frame - walkFrom.frame) << text;
        EXPECT_EQ(end.calls - first.calls, end.frame - first.frame) << text;
        EXPECT_TRUE(singlePass.empty()) << text;
    } else {
        // Found (and told) once; then a frame in each single pass's end finds it again, running
        // it at most four times (drawn whole, rehearsed, drawn, rehearsed again); every other
        // frame runs it once.
        EXPECT_EQ(singlePass.size(), 1u) << text;
        const auto extra = [](const HookCount& from, const HookCount& to) {
            return (to.calls - to.frame) - (from.calls - from.frame);
        };
        const auto allowed = [](const HookCount& from, const HookCount& to) {
            return 3 * ((to.frame - from.frame) / 240 + 1);
        };
        EXPECT_GE(extra(stillFrom, stillTo), 0);
        EXPECT_LE(extra(stillFrom, stillTo), allowed(stillFrom, stillTo)) << text;
        EXPECT_GE(extra(walkFrom, walkTo), 0);
        EXPECT_LE(extra(walkFrom, walkTo), allowed(walkFrom, walkTo)) << text;
        EXPECT_LE(extra(first, end), allowed(first, end)) << text;
    }
    if (c.checked && !c.pastBatcher) {
        // The spans did what they are for: the still view was put back, the walk drew it again
        // (whole, in part, or resting from a rehearsal that could not pay); and every frame
        // looked as drawn whole.
        EXPECT_GE(afterStill.kept - beforeStill.kept, 60) << text;
        const auto drawn = [](const ViewBackCounts& n) { return n.whole + n.part + n.rested; };
        EXPECT_GE(drawn(afterWalk) - drawn(afterStill), 60) << text;
        EXPECT_EQ(NewestCounts(text).mismatched, 0) << text;
    }
    // A frame checked that differed is logged at once (the counts only every sixty checks).
    if (c.checked) {
        EXPECT_TRUE(ProgramRun::TaggedLines(text, "[viewback] mismatch: ").empty()) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, DrawHookProgramTest,
                         testing::Values(DrawHookCase{"kept_checked", R"("checkViewBack": true)", true, false},
                                         DrawHookCase{"kept", R"("keepViewBack": true)", false, false},
                                         DrawHookCase{"whole", R"("keepViewBack": false)", false, false},
                                         DrawHookCase{"past_batcher", R"("checkViewBack": true)", true, true}),
                         [](const testing::TestParamInfo<DrawHookCase>& info) { return std::string(info.param.name); });

} // namespace
