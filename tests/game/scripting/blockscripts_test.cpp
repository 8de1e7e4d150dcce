// Block scripts in the real machines: a preset's "script" gives the blocks that take it one
// script per side, shared; the hooks bind when the side's machine starts and go when it stops;
// the runners hand the script its arguments (the parameter records as copies of their types);
// a raising hook is reported and answered FAILED; and a script with only "UpdateScreen" runs in
// the client's scan and in nothing the server does to the block.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "blockactions/actionserver.h"
#include "blockactions/clickparameter.h"
#include "blocks/blockdatatable.h"
#include "blocks/blockscript.h"
#include "client/actionclient.h"
#include "client/clientcamera.h"
#include "content/modkind.h"
#include "game/scripting/scriptfixture.h"
#include "integrate/kvintegratedenv.h"
#include "script/luainterrupt.h"
#include "players/playerclient.h"
#include "players/playerentity.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using BlockNS::HookRun;
using BlockNS::ScriptHook;
using KvTest::ScriptFixture;

namespace {

// Logs what it hears in the global `heard`; `raise` makes OnRandomTick raise, `spin` loop forever.
const char* const kLampScript = R"(
local Lamp = {}
heard = heard or {}
local function log(s) heard[#heard + 1] = s end
function Lamp.OnClicked(x, y, click) log("OnClicked:" .. x .. "," .. y .. ":" .. type(click)) end
function Lamp.OnPlaced(x, y, p) log("OnPlaced:" .. x .. "," .. y .. ":" .. p.placeDir) end
function Lamp.OnDestroy(x, y, p)
    log("OnDestroy:" .. tostring(p.boom) .. ":" .. p.fortune)
    p.fortune = 99
    kept = p
end
function Lamp.OnPlayerCollide(x, y, player, side) log("OnPlayerCollide:" .. side .. ":" .. type(player)) end
function Lamp.OnPlayerOverlap(x, y, player) log("OnPlayerOverlap:" .. x .. "," .. y) end
function Lamp.OnRandomTick(x, y)
    if raise then error("the lamp broke") end
    if spin then while true do end end
    log("OnRandomTick:" .. x .. "," .. y)
end
function Lamp.UpdateScreen(x, y, frame) log("UpdateScreen:" .. x .. "," .. y .. ":" .. frame) end
function Lamp.PostRenderFurniture(x, y, frame) log("PostRenderFurniture:" .. frame) end
return Lamp
)";

// Only a screen hook.
const char* const kScreenScript = R"(
local Screen = {}
heard = heard or {}
function Screen.UpdateScreen(x, y, frame) heard[#heard + 1] = "UpdateScreen:" .. x .. "," .. y .. ":" .. frame end
return Screen
)";

// Tests here start the machines themselves, since when a hook gets bound is part of what they
// check. Blocks come from the loaded mod through `g_blockDataTable`, in contrast to tests that
// build a table by hand.
class BlockScriptsTest : public ScriptFixture {
protected:
    void TearDown() override
    {
        // The base class tears down with the thread marked as the client's, whichever side the
        // test left it on.
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        ScriptFixture::TearDown();
    }
    // Presets come from two places: `lit` and `quiet` from the block configuration, `screenOnly`
    // from a file in the preset folder. The script paths resolve differently: "blocks/Lamp.lua" is
    // found under `scripts`, while "Screen" names a file beside its preset and leaves out the
    // extension. `lamp` and `lamp2` take the same preset, and `plain` takes one without a script.
    void WriteBlockMod()
    {
        WriteMod("Grovanthel", Package("Grovanthel", R"("objectFolders": {"block_presets": "block_presets"})"),
                 {{"data/blocks.json", R"([{"lamp": {"preset": "lit", "collision": "SOLID"}},
                                           {"lamp2": {"preset": "lit", "type": "FURNITURE", "width": 2, "height": 2}},
                                           {"screen": {"preset": "screenOnly"}},
                                           {"plain": {"preset": "quiet"}},
                                           {"stone": {"collision": "SOLID"}}])"},
                  {"data/block_config.json", R"({"presets": [{"lit": {"script": {"path": "blocks/Lamp.lua"}}},
                                                             {"quiet": {"isTrigger": true}}]})"},
                  {"block_presets/screenOnly.json", R"({"screenOnly": {"script": {"path": "Screen"}}})"},
                  {"scripts/blocks/Lamp.lua", kLampScript},
                  {"block_presets/Screen.lua", kScreenScript}});
        LoadMods();
    }
    // The reference points into the global block table, so it holds as long as the mods are not
    // loaded again.
    static const BlockData& Named(const char* name)
    {
        return g_blockDataTable->Get(RootRegistry(ModKind::BLOCK).FindID(name));
    }
    static int IdOf(const char* name) { return RootRegistry(ModKind::BLOCK).FindID(name); }
    // Reads what the scripts of one machine logged and empties it, so each call covers the time
    // since the last one. A machine where nothing was logged gives "".
    std::string Heard(GameVM::VMIndex index)
    {
        const std::string text = Eval(index, "table.concat(heard or {}, ' ')");
        Run(index, "heard = {}");
        return text;
    }
};

TEST_F(BlockScriptsTest, BlocksOfOnePresetShareItsScriptsWhoseHooksLiveWhileTheirSidesMachineRuns)
{
    WriteBlockMod();
    const BlockData& lamp = Named("lamp");
    const BlockData& lamp2 = Named("lamp2");
    ASSERT_TRUE(lamp.serverVM && lamp.clientVM);
    // Pointer equality is meant here: two blocks of one preset hold the same script object per
    // side, so whatever happens to a hook through one block holds for the other too.
    EXPECT_EQ(lamp.serverVM, lamp2.serverVM);
    EXPECT_EQ(lamp.clientVM, lamp2.clientVM);
    EXPECT_NE(lamp.serverVM, lamp.clientVM);
    EXPECT_FALSE(Named("plain").serverVM || Named("plain").clientVM) << "a preset without a script";
    EXPECT_TRUE(Named("plain").isTrigger);
    EXPECT_FALSE(Named("stone").serverVM || Named("stone").clientVM);
    // While the game data load no machine runs: no hook is there yet.
    EXPECT_FALSE(lamp.hasPostRenderHook);
    for (int h = 0; h < BlockNS::SCRIPT_HOOK_COUNT; ++h) {
        EXPECT_FALSE(lamp.clientVM->HasHook(static_cast<ScriptHook>(h))) << h;
        EXPECT_FALSE(lamp.serverVM->HasHook(static_cast<ScriptHook>(h))) << h;
    }

    StartVM(GameVM::CLIENT);
    // The `defined` column mirrors the functions in kLampScript, which has no OnSignal,
    // RenderFurniture or PreRenderFurniture. Adding a function to the script means changing its
    // row here.
    const struct {
        ScriptHook hook;
        bool defined;
    } hooks[] = {{ScriptHook::ON_PLAYER_COLLIDE, true}, {ScriptHook::ON_PLAYER_OVERLAP, true},
                 {ScriptHook::UPDATE_SCREEN, true},      {ScriptHook::RENDER_FURNITURE, false},
                 {ScriptHook::PRE_RENDER_FURNITURE, false}, {ScriptHook::POST_RENDER_FURNITURE, true},
                 {ScriptHook::ON_RANDOM_TICK, true},     {ScriptHook::ON_PLACED, true},
                 {ScriptHook::ON_CLICKED, true},         {ScriptHook::ON_SIGNAL, false},
                 {ScriptHook::ON_DESTROY, true}};
    for (const auto& h : hooks) {
        SCOPED_TRACE(BlockNS::ScriptHookName(h.hook));
        EXPECT_EQ(lamp.clientVM->HasHook(h.hook), h.defined);
        EXPECT_FALSE(lamp.serverVM->HasHook(h.hook)) << "the server's machine does not run";
    }
    // Running a hook whose machine is stopped answers ABSENT, the same as for a hook the script
    // doesn't define, so a caller needs no check of its own.
    EXPECT_EQ(lamp.serverVM->RunClicked(1, 2, BlockNS::ClickParameter{}), HookRun::ABSENT);

    StartVM(GameVM::SERVER);
    for (const auto& h : hooks) EXPECT_EQ(lamp.serverVM->HasHook(h.hook), h.defined) << BlockNS::ScriptHookName(h.hook);

    // Stopping one side must unbind that side alone: the client's hooks are gone while the
    // server's OnClicked stays bound.
    KvTest::Logged([] { GameVM::GetInstance().Stop(GameVM::CLIENT); });
    EXPECT_FALSE(lamp.clientVM->HasHook(ScriptHook::UPDATE_SCREEN));
    EXPECT_EQ(lamp.clientVM->RunFrameHook(ScriptHook::UPDATE_SCREEN, 1, 2, 3), HookRun::ABSENT);
    EXPECT_TRUE(lamp.serverVM->HasHook(ScriptHook::ON_CLICKED));
    // A restart binds them again.
    StartVM(GameVM::CLIENT);
    EXPECT_TRUE(lamp.clientVM->HasHook(ScriptHook::UPDATE_SCREEN));
}

TEST_F(BlockScriptsTest, TheRunnersHandTheHookItsArgumentsAndARaisingHookIsReported)
{
    WriteBlockMod();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    BlockNS::BlockScript& server = *Named("lamp").serverVM;
    BlockNS::BlockScript& client = *Named("lamp").clientVM;
    PlayerNS::Entity player;

    BlockNS::PlaceParameter place;
    place.placeDir = 2;
    BlockNS::DestroyParameter destroy;
    destroy.boom = true;
    destroy.fortune = 3;
    EXPECT_EQ(server.RunPlaced(5, 6, place), HookRun::DONE);
    EXPECT_EQ(server.RunClicked(7, 8, BlockNS::ClickParameter{}), HookRun::DONE);
    // The script logs fortune 3, then sets it to 99 on the record it was given. The C++ record
    // still says 3, which shows that the script works on a copy.
    EXPECT_EQ(server.RunDestroy(9, 10, destroy), HookRun::DONE);
    EXPECT_EQ(destroy.fortune, 3) << "the script wrote into its own copy";
    EXPECT_EQ(server.RunPlayerCollide(1, 2, player, BlockNS::COLLIDE_BOTTOM), HookRun::DONE);
    EXPECT_EQ(server.RunRandomTick(11, 12), HookRun::DONE);
    EXPECT_EQ(server.RunSignal(1, 1, true), HookRun::ABSENT) << "no OnSignal";
    // The entries appear in call order. OnSignal leaves none, since the script lacks it, and
    // COLLIDE_BOTTOM reaches the script as the number 1.
    EXPECT_EQ(Heard(GameVM::SERVER), "OnPlaced:5,6:2 OnClicked:7,8:userdata OnDestroy:true:3 "
                                     "OnPlayerCollide:1:userdata OnRandomTick:11,12");
    // A record kept past its call is still readable.
    EXPECT_EQ(Eval(GameVM::SERVER, "kept.fortune"), "99");

    EXPECT_EQ(client.RunFrameHook(ScriptHook::UPDATE_SCREEN, 4, 5, 17), HookRun::DONE);
    EXPECT_EQ(client.RunFrameHook(ScriptHook::POST_RENDER_FURNITURE, 4, 5, 18), HookRun::DONE);
    // The script does define OnClicked, so ABSENT here comes from RunFrameHook refusing hooks that
    // don't take a frame count.
    EXPECT_EQ(client.RunFrameHook(ScriptHook::ON_CLICKED, 4, 5, 19), HookRun::ABSENT) << "not a frame hook";
    EXPECT_EQ(client.RunPlayerOverlap(3, 4, player), HookRun::DONE);
    EXPECT_EQ(Heard(GameVM::CLIENT), "UpdateScreen:4,5:17 PostRenderFurniture:18 OnPlayerOverlap:3,4");
    EXPECT_EQ(Heard(GameVM::SERVER), "") << "each side's script runs in its own machine";

    Run(GameVM::SERVER, "raise = true");
    // Starts as DONE so that FAILED can only come from the call inside the lambda.
    HookRun run = HookRun::DONE;
    const std::string log = KvTest::Logged([&] { run = server.RunRandomTick(1, 1); });
    EXPECT_EQ(run, HookRun::FAILED);
    EXPECT_NE(log.find("the lamp broke"), std::string::npos) << log;
    Run(GameVM::SERVER, "raise = false");
    EXPECT_EQ(server.RunRandomTick(2, 2), HookRun::DONE) << "the hook stays bound after an error";
    // The raise comes before the hook's log line, so the failed tick at (1, 1) leaves no entry and
    // only the second tick is heard.
    EXPECT_EQ(Heard(GameVM::SERVER), "OnRandomTick:2,2");
}

TEST_F(BlockScriptsTest, AScreenOnlyScriptRunsInTheClientsScanAndInNothingTheServerDoes)
{
    WriteBlockMod();
    StartVM(GameVM::CLIENT);
    StartVM(GameVM::SERVER);
    const int screen = IdOf("screen");
    ASSERT_GT(screen, 0);
    ASSERT_TRUE(Named("screen").clientVM);

    // The server places, clicks, ticks and destroys the block: its script hears nothing.
    {
        WorldNS::ChunkManager chunks;
        WorldNS::WorldMap map{chunks, *g_blockDataTable};
        chunks.AddChunk(0, 0);
        map.SetFront(30, 41, IdOf("stone"), 0, false);
        BlockNS::ActionServer::Services services;
        // The map is the only service given to this action server; placing, clicking, ticking and
        // destroying a front block are done here with the others unset.
        services.map = &map;
        BlockNS::ActionServer actions(services);
        PlayerNS::Entity player;
        KvTest::Logged([&] {
            EXPECT_TRUE(actions.PlaceFront(30, 40, screen, 0, true, false, false));
            actions.ClickFront(30, 40, player);
            actions.RandomTickFront(30, 40);
            actions.DestroyFront(30, 40, BlockNS::DestroyParameter::Plain());
        });
        // A hook the script doesn't have is not counted as a failure. Both machines are asked,
        // since the server's actions must not reach the client's script either.
        EXPECT_EQ(actions.HookFailures(), 0);
        EXPECT_EQ(Heard(GameVM::SERVER), "");
        EXPECT_EQ(Heard(GameVM::CLIENT), "");
    }

    // The client's scan lists it (the hook is asked now that the machine runs) and calls it once a
    // frame with the frame count.
    WorldNS::ChunkManager chunks;
    WorldNS::WorldMap map{chunks, *g_blockDataTable};
    chunks.AddChunk(0, 0);
    map.SetFront(80, 90, screen, 0, false);
    ClientCamera camera{1080, 540};
    // 540 and 270 are half the camera's size, so with this point in the middle the view starts at
    // (1024, 1024), which is block (64, 64). The screen block at (80, 90) lies at (1280, 1440),
    // inside the 1080 by 540 view, so the scan can find it.
    camera.JumpTo(64 * 16 + 540, 64 * 16 + 270);
    PlayerNS::PlayerClient players;
    BlockNS::ActionClient actions{map};
    actions.SetManagers(&camera, &players, nullptr);
    // Two updates give two calls, with frame counts 0 and 1.
    actions.Update(true);
    actions.Update(false);
    ASSERT_EQ(actions.ScreenUnitCount(), 1);
    EXPECT_EQ(Heard(GameVM::CLIENT), "UpdateScreen:80,90:0 UpdateScreen:80,90:1");
    EXPECT_EQ(Heard(GameVM::SERVER), "");
    EXPECT_EQ(actions.ScreenHookFailures(), 0);
}

} // namespace

// A block hook that loops forever is stopped at the thread's budget once and switched off for the
// preset's script: the blocks act as without it (absent), the script's other hooks run on, and
// one line is logged and told.
TEST_F(BlockScriptsTest, ARandomTickThatLoopsForeverIsSwitchedOffAndTheOtherHooksRunOn)
{
    WriteBlockMod();
    StartVM(GameVM::SERVER);
    BlockNS::BlockScript& server = *Named("lamp").serverVM;
    // The budget of 100 ms holds for this thread while `budget` is in scope. The script's loop has
    // no end of its own, so without a budget the call below would not return.
    Kelvane::LuaInterrupt::BudgetScope budget(100);
    // Takes away notices left from before, so the single one counted later belongs to this test.
    GameVM::GetInstance().TakeRunawayNotices(true);
    Run(GameVM::SERVER, "spin = true");
    const unsigned stops = Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount();
    HookRun run = HookRun::DONE;
    const std::string log = KvTest::Logged([&] { run = server.RunRandomTick(1, 1); });
    EXPECT_EQ(run, HookRun::FAILED);
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
    // The report names the script by its module path, which follows from the file:
    // scripts/blocks/Lamp.lua in the mod Grovanthel.
    EXPECT_NE(log.find("The OnRandomTick hook of the script Grovanthel.scripts.blocks.Lamp of the mod Grovanthel ran "
                       "past its time budget of 100 ms"),
              std::string::npos)
        << log;
    EXPECT_EQ(GameVM::GetInstance().TakeRunawayNotices(true).size(), 1u);
    // `spin` is still true, so a hook that was still bound would loop again. ABSENT from both
    // lamps, an empty log and an unchanged count of stops together show that it isn't entered at
    // all, while OnPlaced of the same script runs.
    const std::string later = KvTest::Logged([&] {
        EXPECT_EQ(server.RunRandomTick(2, 2), HookRun::ABSENT);
        EXPECT_EQ(Named("lamp2").serverVM->RunRandomTick(3, 3), HookRun::ABSENT) << "the preset's script is shared";
        EXPECT_EQ(server.RunPlaced(5, 6, BlockNS::PlaceParameter{}), HookRun::DONE);
    });
    EXPECT_EQ(later, "");
    EXPECT_EQ(Kelvane::LuaInterrupt::CurrentThreadOverBudgetCount(), stops + 1);
    EXPECT_EQ(Heard(GameVM::SERVER), "OnPlaced:5,6:0");
    EXPECT_TRUE(GameVM::GetInstance().TakeRunawayNotices(true).empty());
}
