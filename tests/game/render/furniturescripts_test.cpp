// The furniture pass runs the client scripts of the furniture it draws: "PreRenderFurniture"
// before any furniture is drawn, "RenderFurniture" in place of the native drawing (an animation
// still wins), "PostRenderFurniture" after the whole pass; each with the origin unit and the
// drawer's frame counter, and only while the block's script has the hook. A failing hook is
// counted and the pass goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/render/blockrenderfixture.h"
#include "render/scriptsprite.h"
#include "support/game/recordingblockscript.h"

using BlockNS::ScriptHook;
using KvTest::DrawnSprite;
using RenderNS::BlockPass;

namespace {

class FurnitureScriptsTest : public KvTest::BlockRenderFixture {
protected:
    // The hooks heard with the number of sprites drawn before each.
    std::vector<std::string> order;
    std::vector<uint32_t> colours;
    std::shared_ptr<KvTest::RecordingBlockScript> Script(std::set<ScriptHook> hooks)
    {
        auto script = KvTest::MakeRecordingScript(std::move(hooks));
        script->action = [this](ScriptHook hook, int, int) {
            order.push_back(std::string(BlockNS::ScriptHookName(hook)) + "#" + std::to_string(out.sprites.size()));
            // Each hook finds the default drawing settings, whatever the hook before left.
            colours.push_back(SharedScriptSprite().colour.ToPacked());
            SharedScriptSprite().colour = Kelvane::Color::FromPacked(0xFF0000FFu);
            SharedScriptSprite().source.width = 5;
        };
        return script;
    }
    size_t Count(const std::vector<DrawnSprite>& drawn, int block)
    {
        size_t n = 0;
        for (const DrawnSprite& s : drawn) n += s.texture == unsigned(block + 100);
        return n;
    }
};

TEST_F(FurnitureScriptsTest, EachHookRunsInItsPlaceOfThePassWithTheOriginAndTheFrameCounter)
{
    const int cx = 480 * 16, cy = 480 * 16;
    auto altarScript = Script({ScriptHook::PRE_RENDER_FURNITURE, ScriptHook::RENDER_FURNITURE,
                               ScriptHook::POST_RENDER_FURNITURE});
    BlockData altarData = Furniture(3, 2);
    altarData.clientVM = altarScript;
    const int altar = AddBlock(altarData);
    PlaceFurniture(500, 505, altar);

    // An animation is drawn natively even with a render hook.
    auto lanternScript = Script({ScriptHook::RENDER_FURNITURE});
    BlockData lanternData = Furniture(1, 1);
    lanternData.animation = BlockNS::DeepPtr<BlockNS::AnimationData>(std::make_shared<BlockNS::AnimationData>());
    lanternData.animation->main.frameCount = 1;
    lanternData.clientVM = lanternScript;
    const int lantern = AddBlock(lanternData);
    PlaceFurniture(505, 500, lantern);

    // A plain table that only draws after the pass.
    auto tableScript = Script({ScriptHook::POST_RENDER_FURNITURE});
    BlockData tableData = Furniture(2, 1);
    tableData.clientVM = tableScript;
    const int table = AddBlock(tableData);
    PlaceFurniture(510, 500, table);

    // The loaded flag says post-render, the script no longer has it: no call.
    auto staleScript = Script({});
    BlockData staleData = Furniture(1, 1);
    staleData.clientVM = staleScript;
    staleData.hasPostRenderHook = true;
    const int stale = AddBlock(staleData);
    PlaceFurniture(512, 500, stale);

    Tick(480, 480);
    renderer->SetFrameCounter(7);
    SharedScriptSprite().colour = Kelvane::Color::FromPacked(0x11223344u);
    const std::vector<DrawnSprite> drawn = Pass(BlockPass::FURNITURE, cx, cy);
    EXPECT_EQ(altarScript->Take(),
              "PreRenderFurniture@500,505:7 RenderFurniture@500,505:7 PostRenderFurniture@500,505:7");
    EXPECT_EQ(lanternScript->Take(), "") << "the animation draws it";
    EXPECT_EQ(tableScript->Take(), "PostRenderFurniture@510,500:7");
    EXPECT_EQ(staleScript->Take(), "");
    EXPECT_EQ(Count(drawn, altar), 0u) << "the render hook draws it, not the native drawing";
    EXPECT_EQ(Count(drawn, lantern), 1u);
    EXPECT_EQ(Count(drawn, table), 1u);
    EXPECT_EQ(Count(drawn, stale), 1u);
    // Before anything is drawn; after the animation; after everything.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "PreRenderFurniture#0");
    EXPECT_EQ(order[1], "RenderFurniture#1");
    const std::string last = "#" + std::to_string(drawn.size());
    EXPECT_EQ(order[2], "PostRenderFurniture" + last);
    EXPECT_EQ(order[3], "PostRenderFurniture" + last);
    EXPECT_EQ(renderer->Drawer().ScriptHookFailures(), 0);
    EXPECT_EQ(colours, std::vector<uint32_t>(4, 0xFFFFFFFFu));

    // Failing hooks are counted; every other hook and sprite still comes.
    altarScript->failing = {ScriptHook::PRE_RENDER_FURNITURE, ScriptHook::POST_RENDER_FURNITURE};
    renderer->SetFrameCounter(8);
    const std::vector<DrawnSprite> again = Pass(BlockPass::FURNITURE, cx, cy);
    EXPECT_EQ(altarScript->Take(),
              "PreRenderFurniture@500,505:8 RenderFurniture@500,505:8 PostRenderFurniture@500,505:8");
    EXPECT_EQ(tableScript->Take(), "PostRenderFurniture@510,500:8");
    EXPECT_EQ(again.size(), drawn.size());
    EXPECT_EQ(renderer->Drawer().ScriptHookFailures(), 2);
}

} // namespace
