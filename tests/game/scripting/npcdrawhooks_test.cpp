// The NPC draw hooks on the client through the script host: an NPC whose script has OnRender is
// drawn by it alone (the renderer's route), one whose script lacks it by its AI's routine; CanDraw
// answers as a boolean runner (junk and errors reported with mod and module, the NPC drawn on);
// OnRender that raises is reported and runs again next frame; with the client machine stopped the
// NPC falls back to its native drawing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "game/scripting/scriptfixture.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "render/npcrenderer.h"
#include "scripting/npcscripts.h"

using KvTest::Logged;
using KvTest::ScriptFixture;

namespace {

// The globals drawAnswer and renderRaises choose the answers; drawLog lists the calls.
const char* const kPainterScript = R"(
local Painter = class("Painter", ModNpc)
drawLog = drawLog or {}
local function answer(v)
    if v == "raise" then error("no answer") elseif v == "number" then return 5 elseif v == "table" then return {} end
    return v
end
function Painter:CanDraw() drawLog[#drawLog + 1] = "CanDraw" return answer(drawAnswer) end
function Painter:OnDraw() drawLog[#drawLog + 1] = "OnDraw" end
function Painter:OnRender()
    drawLog[#drawLog + 1] = "OnRender"
    if renderRaises then error("cannot paint") end
end
return Painter
)";

// A script that draws nothing itself.
const char* const kShyScript = R"(
local Shy = class("Shy", ModNpc)
function Shy:Update() end
return Shy
)";

class NpcDrawHooksTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteMod("Grovanthel", Package("Grovanthel"),
                 {{"data/npcs.json", R"([{"painted": {"ai": "painting", "width": 16, "height": 16, "health": 10},
                                          "shySheep": {"ai": "shy", "width": 16, "height": 16, "health": 10}}])"},
                  {"data/npc_config.json", R"({"ai": [{"painting": {"script": {"path": "npc/Painter.lua"}},
                                                      "shy": {"script": {"path": "npc/Shy.lua"},
                                                              "pDraw": "Sheep_Draw"}}]})"},
                  {"scripts/npc/Painter.lua", kPainterScript},
                  {"scripts/npc/Shy.lua", kShyScript}});
        LoadMods();
        StartVM(GameVM::CLIENT);
        lua_State* L = VM(GameVM::CLIENT).GetState();
        luaL_getmetatable(L, "NpcNS::Entity");
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known) tolua_usertype(L, "NpcNS::Entity");
        Run(GameVM::CLIENT, "drawAnswer = true renderRaises = false");
    }
    int32_t TypeId(const char* name) { return RootRegistry(ModKind::NPC).GetID(name); }
    std::string DrawLog()
    {
        const std::string text = Eval(GameVM::CLIENT, "table.concat(drawLog or {}, ' ')");
        Run(GameVM::CLIENT, "drawLog = {}");
        return text;
    }
};

} // namespace

TEST_F(NpcDrawHooksTest, AScriptWithOnRenderDrawsItsNpcAloneAndOneWithoutLeavesItToTheRoutine)
{
    NpcNS::Npc manager(false, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& painted = manager.Create(TypeId("painted"), 0, 0, 0, 0);
    NpcNS::Entity& shy = manager.Create(TypeId("shySheep"), 32, 0, 0, 0);
    ASSERT_NE(painted.scripts, nullptr);
    ASSERT_NE(shy.scripts, nullptr);
    EXPECT_TRUE(NpcNS::GetScriptHost().HasOnRender(painted));
    EXPECT_FALSE(NpcNS::GetScriptHost().HasOnRender(shy));
    NpcNS::Renderer renderer(&manager);
    renderer.SetView(EntityNS::RenderView{0, 0, 160, 128});
    EXPECT_EQ(renderer.RouteOf(painted), NpcNS::DrawRoute::SCRIPT);
    EXPECT_EQ(renderer.RouteOf(shy), NpcNS::DrawRoute::SHEEP);
    DrawLog();
    EXPECT_EQ(renderer.DrawAll(0, 0), 2);
    EXPECT_EQ(DrawLog(), "OnRender");

    // OnRender that raises is reported with mod and module; the next frame calls it again.
    Run(GameVM::CLIENT, "renderRaises = true");
    const std::string log = Logged([&] { renderer.DrawAll(0, 0); });
    EXPECT_NE(log.find("OnRender"), std::string::npos) << log;
    EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
    EXPECT_NE(log.find("npc.Painter"), std::string::npos) << log;
    Logged([&] { renderer.DrawAll(0, 0); });
    EXPECT_EQ(DrawLog(), "OnRender OnRender");
    EXPECT_EQ(renderer.Failures(), 0) << "a script's error is the script's, not a failed draw";

    // With the client machine stopped the hooks are gone: the NPC is drawn natively.
    Logged([] { GameVM::GetInstance().Stop(GameVM::CLIENT); });
    EXPECT_FALSE(NpcNS::GetScriptHost().HasOnRender(painted));
    EXPECT_EQ(renderer.RouteOf(painted), NpcNS::DrawRoute::DEFAULT);
    EXPECT_TRUE(NpcNS::GetScriptHost().RunCanDraw(painted));
}

TEST_F(NpcDrawHooksTest, CanDrawAnswersAsABooleanAndJunkOrErrorsAreReportedAndAgree)
{
    NpcNS::Npc manager(false, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& painted = manager.Create(TypeId("painted"), 0, 0, 0, 0);
    NpcNS::Entity& shy = manager.Create(TypeId("shySheep"), 32, 0, 0, 0);
    struct Row {
        const char* answer;
        bool expected;
        bool reported;
    };
    const Row rows[] = {
        {"true", true, false},     {"false", false, false},   {"nil", false, false},
        {"'raise'", true, true},   {"'number'", true, true},  {"'table'", true, true},
    };
    for (const Row& row : rows) {
        Run(GameVM::CLIENT, std::string("drawAnswer = ") + row.answer);
        DrawLog();
        bool answer = !row.expected;
        const std::string log = Logged([&] { answer = NpcNS::GetScriptHost().RunCanDraw(painted); });
        EXPECT_EQ(answer, row.expected) << row.answer;
        EXPECT_EQ(DrawLog(), "CanDraw") << row.answer;
        if (row.reported) {
            EXPECT_NE(log.find("CanDraw"), std::string::npos) << log;
            EXPECT_NE(log.find("Grovanthel"), std::string::npos) << log;
            EXPECT_NE(log.find("npc.Painter"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("CanDraw"), std::string::npos) << log;
        }
        // The NPC goes on: OnDraw still runs.
        NpcNS::GetScriptHost().RunOnDraw(painted);
        EXPECT_EQ(DrawLog(), "OnDraw") << row.answer;
    }
    // A script without CanDraw agrees; an NPC without scripts too.
    EXPECT_TRUE(NpcNS::GetScriptHost().RunCanDraw(shy));
    shy.scripts.reset();
    EXPECT_TRUE(NpcNS::GetScriptHost().RunCanDraw(shy));
    EXPECT_FALSE(NpcNS::GetScriptHost().HasOnRender(shy));
}

TEST_F(NpcDrawHooksTest, TheDrawStepRunsOnDrawOnlyWhereCanDrawAgreesAndSkipsScriptsWithoutEither)
{
    NpcNS::Npc manager(false, nullptr, nullptr, &NpcNS::GetScriptHost());
    NpcNS::Entity& painted = manager.Create(TypeId("painted"), 0, 0, 0, 0);
    NpcNS::Entity& shy = manager.Create(TypeId("shySheep"), 32, 0, 0, 0);
    struct Row {
        const char* answer;
        bool killed;
        const char* calls;
        bool reported;
    } rows[] = {
        {"true", false, "CanDraw OnDraw", false},
        {"false", false, "CanDraw", false},
        {"nil", false, "CanDraw", false},
        {"'raise'", false, "CanDraw OnDraw", true},
        {"true", true, "CanDraw", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.answer) + (row.killed ? " killed" : ""));
        Run(GameVM::CLIENT, std::string("drawAnswer = ") + row.answer);
        painted.SetState(EntityNS::STATE_KILLED, row.killed);
        DrawLog();
        const std::string log = Logged([&] { NpcNS::GetScriptHost().RunDrawHooks(painted); });
        EXPECT_EQ(DrawLog(), row.calls);
        EXPECT_EQ(log.find("CanDraw") != std::string::npos, row.reported) << log;
    }
    painted.SetState(EntityNS::STATE_KILLED, false);
    // A script with neither hook and an NPC without scripts: nothing runs, nothing is reported.
    Run(GameVM::CLIENT, "drawAnswer = 'raise'");
    DrawLog();
    EXPECT_EQ(Logged([&] { NpcNS::GetScriptHost().RunDrawHooks(shy); }), "");
    shy.scripts.reset();
    EXPECT_EQ(Logged([&] { NpcNS::GetScriptHost().RunDrawHooks(shy); }), "");
    EXPECT_EQ(DrawLog(), "");
}
