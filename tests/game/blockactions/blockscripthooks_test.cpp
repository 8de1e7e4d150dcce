// The server's block actions run a block's server script: OnPlaced after the block's entity,
// OnClicked before the entity's click and the native click, OnDestroy in place of the native
// destroy behaviour, OnRandomTick on the origin unit. A hook that fails is counted and skipped;
// a hook that changes its own block stops what would have acted on the block it was told of.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blockactions/blockentityhost.h"
#include "blockactions/nativebehaviours.h"
#include "content/gamerandom.h"
#include "game/blockactions/blockfixture.h"
#include "support/game/recordingblockscript.h"
#include "support/kvtestutil.h"

using namespace BlockTest;
using BlockNS::ScriptHook;
using KvTest::RecordingBlockScript;

namespace {

// Records what the actions ask of the block entities in a log shared with the script.
class ScriptOrderEntityHost : public BlockNS::BlockEntityHost {
public:
    // Keeps a reference, so the log must outlive the host.
    explicit ScriptOrderEntityHost(std::vector<std::string>& log) : m_log(log) {}
    bool PlaceEntity(int x, int y, int32_t, int32_t, const BlockNS::PlaceParameter&) override
    {
        m_log.push_back("PlaceEntity@" + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    void RemoveEntity(int x, int y, int32_t, const BlockNS::DestroyParameter&) override
    {
        m_log.push_back("RemoveEntity@" + std::to_string(x) + "," + std::to_string(y));
    }
    void SetShooterDirection(int x, int y, int32_t) override
    {
        m_log.push_back("SetShooterDirection@" + std::to_string(x) + "," + std::to_string(y));
    }
    int32_t ClickEntity(int x, int y, PlayerNS::Entity&, const BlockNS::ClickParameter&) override
    {
        m_log.push_back("ClickEntity@" + std::to_string(x) + "," + std::to_string(y));
        // Zero opens no window, so the window ClickFront reports in these tests comes from the
        // native click.
        return 0;
    }

private:
    std::vector<std::string>& m_log;
};

// Empties the log as it joins it, so each call returns only what was added since the last one;
// with nothing added it returns an empty string.
std::string JoinLog(std::vector<std::string>& log)
{
    std::string out;
    for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
    log.clear();
    return out;
}

class BlockScriptHooksTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        SeedGameRandom(4242);
        BlockNS::RegisterServerBehaviours();
        // A stone floor for the blocks placed at y 39: y grows downwards, and the torch and the
        // chest attach at the bottom.
        Row(STONE, 40, 0, 63);
    }
    // A script with the hooks on the block's server side, logging into the shared log.
    std::shared_ptr<RecordingBlockScript> Script(int block, std::set<ScriptHook> hooks)
    {
        auto script = KvTest::MakeRecordingScript(std::move(hooks));
        // The script hangs on the block's definition, so it serves each unit holding that block,
        // and a second call replaces it. The test keeps the same object and can set action and
        // failing on it afterwards.
        Def(block).serverVM = script;
        return script;
    }
    BlockNS::Hook Behaviour(BlockNS::HookKind kind, const char* name)
    {
        const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
        // A failed EXPECT does not end the test, so an unknown name goes on to the empty hook
        // below instead of a null dereference.
        EXPECT_NE(id, nullptr) << name;
        return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
    }
};

// ---- destroying ---------------------------------------------------------------------------------

TEST_F(BlockScriptHooksTest, AnOnDestroyHookTakesThePlaceOfTheNativeDestroyBehaviour)
{
    struct Case {
        const char* what;
        bool script;               // the block has a server script
        bool onDestroy;            // ... with OnDestroy
        bool fails;                // which raises
        bool replaces;             // which puts stone where the block was
        bool nativeBound;          // the native destroy is DefaultDestroy (else bound to nothing)
        bool gone;                 // the dirt is gone afterwards
        int drops;                 // dirt items dropped
        int failures;              // hook failures counted
        const char* heard;
    };
    // The rows with an unbound native destroy separate the two paths: without OnDestroy the dirt
    // stays, with it the dirt goes and drops once, so the default destruction there can only
    // follow from the hook.
    const Case cases[] = {
        {"no script, no native destroy: the block stays", false, false, false, false, false, false, 0, 0, ""},
        {"a script without OnDestroy leaves the native choice", true, false, false, false, false, false, 0, 0, ""},
        {"OnDestroy destroys a block whose native destroy is bound to nothing", true, true, false, false, false, true, 1, 0,
         "OnDestroy@10,39"},
        {"OnDestroy, then the default destruction once", true, true, false, false, true, true, 1, 0, "OnDestroy@10,39"},
        {"a raising OnDestroy is counted and the block still goes", true, true, true, false, false, true, 1, 1,
         "OnDestroy@10,39"},
        {"an OnDestroy that puts another block there keeps that block", true, true, false, true, false, true, 0, 0,
         "OnDestroy@10,39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Def(DIRT).pOnDestroy = c.nativeBound ? BlockNS::DEFAULT_DESTROY : BlockNS::Hook{};
        // The definition outlives one pass of the loop, so a script from the case before must not
        // be heard in this one.
        Def(DIRT).serverVM.reset();
        std::shared_ptr<RecordingBlockScript> script;
        if (c.script) {
            // Either way the script has one hook, so the case without OnDestroy still tests a
            // block with a script, not a bare one.
            script = Script(DIRT, c.onDestroy ? std::set<ScriptHook>{ScriptHook::ON_DESTROY}
                                              : std::set<ScriptHook>{ScriptHook::ON_CLICKED});
            if (c.fails) script->failing.insert(ScriptHook::ON_DESTROY);
            if (c.replaces) script->action = [&](ScriptHook, int x, int y) { map.SetFront(x, y, STONE, 0, false); };
        }
        map.SetFront(10, 39, DIRT, 0, false);
        drops.drops.clear();
        // The counter runs on through the cases, so each one compares the difference: the raising
        // case expects 1, the one after it 0 again.
        const int32_t failures = actions->HookFailures();
        KvTest::Logged([&] { actions->DestroyFront(10, 39, BlockNS::DestroyParameter::Plain()); });
        EXPECT_EQ(Front(10, 39) == DIRT, !c.gone);
        if (c.replaces) {
            EXPECT_EQ(Front(10, 39), STONE);
        }
        // In the replacing case the count is 0: the hook puts stone there through the map, which
        // drops nothing, and the destruction that would follow is held back from the new block.
        EXPECT_EQ(drops.Count(DIRT_ITEM), c.drops);
        EXPECT_EQ(actions->HookFailures() - failures, c.failures);
        EXPECT_EQ(script ? script->Take() : std::string(), c.heard);
        map.SetFront(10, 39, 0, 0, false);
    }
}

TEST_F(BlockScriptHooksTest, AnOnDestroyThatDestroysItsOwnBlockAgainEndsOnceWithOneDrop)
{
    auto script = Script(DIRT, {ScriptHook::ON_DESTROY});
    int depth = 0;
    script->action = [&](ScriptHook, int x, int y) {
        ++depth;
        // The limit keeps a hook that is heard at each level from recursing without end: depths 1
        // to 4 destroy again, depth 5 returns.
        if (depth < 5) actions->DestroyFront(x, y, BlockNS::DestroyParameter::Plain());
    };
    map.SetFront(12, 39, DIRT, 0, false);
    KvTest::Logged([&] { actions->DestroyFront(12, 39, BlockNS::DestroyParameter::Plain()); });
    EXPECT_EQ(Front(12, 39), 0);
    // The calls unwind from the inside: once one of them has destroyed the block, the outer ones
    // find it gone and must not drop it again.
    EXPECT_EQ(drops.Count(DIRT_ITEM), 1) << "the block went once";
    EXPECT_GE(depth, 2) << "the nested destroy heard the hook again";
}

TEST_F(BlockScriptHooksTest, ABrokenScriptedBlockFromDiggingDropsThroughTheDefaultDestruction)
{
    auto script = Script(DIRT, {ScriptHook::ON_DESTROY});
    map.SetFront(14, 39, DIRT, 0, false);
    // Dirt keeps the DEFAULT_DESTROY that MakeBlocks gave it, so a single drop also shows that the
    // native destroy did not add a second one to the script's path.
    actions->BreakFrontAt(14, 39, 0, 0);
    EXPECT_EQ(script->Take(), "OnDestroy@14,39");
    EXPECT_EQ(Front(14, 39), 0);
    EXPECT_EQ(drops.Count(DIRT_ITEM), 1);
}

// ---- placing ------------------------------------------------------------------------------------

TEST_F(BlockScriptHooksTest, OnPlacedRunsAfterTheBlocksEntityWasMadeAndBeforeItsNativeBehaviour)
{
    std::vector<std::string> log;
    ScriptOrderEntityHost host(log);
    actions->SetEntities(&host);
    Def(CHEST).hasEntity = true;
    Def(CHEST).entityKind = 1;
    auto script = Script(CHEST, {ScriptHook::ON_PLACED});
    // The script's own record cannot show its place among the entity calls, so the action writes
    // to the log the host uses.
    script->action = [&](ScriptHook hook, int x, int y) {
        log.push_back(std::string(BlockNS::ScriptHookName(hook)) + "@" + std::to_string(x) + "," + std::to_string(y));
    };
    ASSERT_TRUE(actions->PlaceFront(20, 39, CHEST, BlockNS::PLACE_RIGHT, false, true, true));
    EXPECT_EQ(JoinLog(log), "PlaceEntity@20,39 OnPlaced@20,39");
    // The number after the colon is the facing: PLACE_RIGHT arrives as 3, and the 0 passed in the
    // torch test is recorded as 0.
    EXPECT_EQ(script->Take(), "OnPlaced@20,39:3") << "with the placer's facing";

    // A raising hook is counted; the block stands all the same.
    script->failing.insert(ScriptHook::ON_PLACED);
    const int32_t failures = actions->HookFailures();
    // This chest covers columns 23 and 24 and so stays clear of the first at 19 and 20. An ASSERT
    // inside the lambda leaves only the lambda.
    KvTest::Logged([&] { ASSERT_TRUE(actions->PlaceFront(24, 39, CHEST, 0, false, true, true)); });
    EXPECT_EQ(actions->HookFailures(), failures + 1);
    EXPECT_EQ(Front(24, 39), CHEST);
    // The host is a local of this test while actions lives on in the fixture, so the pointer is
    // taken back before the host goes.
    actions->SetEntities(nullptr);
}

TEST_F(BlockScriptHooksTest, AnOnPlacedThatRemovesItsBlockKeepsTheNativePlacedBehaviourOffTheUnit)
{
    // The shooter's placed behaviour faces an entity: with the block gone it must not run.
    std::vector<std::string> log;
    ScriptOrderEntityHost host(log);
    actions->SetEntities(&host);
    // This behaviour is what would write SetShooterDirection to the log, so the empty log further
    // down shows that it was held back.
    Def(TORCH).pOnPlaced = Behaviour(BlockNS::HookKind::PLACED, "ShooterPlaced");
    auto script = Script(TORCH, {ScriptHook::ON_PLACED});
    script->action = [&](ScriptHook, int x, int y) { map.SetFront(x, y, 0, 0, false); };
    // PlaceFront still answers true: the block was placed, and its removal by the hook does not
    // turn that into a refusal.
    KvTest::Logged([&] { EXPECT_TRUE(actions->PlaceFront(30, 39, TORCH, 0, false, true, true)); });
    EXPECT_EQ(script->Take(), "OnPlaced@30,39:0");
    EXPECT_EQ(Front(30, 39), 0);
    EXPECT_EQ(JoinLog(log), "") << "no entity was made or faced for the block the script removed";
    // The same when the hook raised after removing the block.
    script->failing.insert(ScriptHook::ON_PLACED);
    KvTest::Logged([&] { EXPECT_TRUE(actions->PlaceFront(32, 39, TORCH, 0, false, true, true)); });
    EXPECT_EQ(script->Take(), "OnPlaced@32,39:0");
    EXPECT_EQ(Front(32, 39), 0);
    EXPECT_EQ(JoinLog(log), "");
    actions->SetEntities(nullptr);
}

// ---- clicking -----------------------------------------------------------------------------------

TEST_F(BlockScriptHooksTest, OnClickedRunsBeforeTheEntitysClickAndTheNativeClick)
{
    std::vector<std::string> log;
    ScriptOrderEntityHost host(log);
    actions->SetEntities(&host);
    Def(CHEST).hasEntity = true;
    Def(CHEST).entityKind = 1;
    Def(CHEST).pOnClicked = Behaviour(BlockNS::HookKind::CLICKED, "ClickCrafting");
    auto script = Script(CHEST, {ScriptHook::ON_CLICKED});
    script->action = [&](ScriptHook hook, int x, int y) {
        log.push_back(std::string(BlockNS::ScriptHookName(hook)) + "@" + std::to_string(x) + "," + std::to_string(y));
    };
    map.SetFront(20, 39, CHEST, 0, false);
    PlayerNS::Entity& ann = AddPlayerAt(18, 38);
    EXPECT_EQ(actions->ClickFront(20, 39, ann), BlockNS::ClickResult::CRAFT_TABLE);
    EXPECT_EQ(JoinLog(log), "OnClicked@20,39 ClickEntity@20,39");

    struct Case {
        const char* what;
        int x, y;
        bool removes;     // the hook removes the block
        bool fails;       // the hook raises
        int32_t window;
        const char* heard;
        const char* log;
    };
    const Case cases[] = {
        {"a sub-unit is not clicked", 19, 38, false, false, 0, "", ""},
        {"an empty unit", 40, 30, false, false, 0, "", ""},
        {"an unloaded chunk", 1100, 39, false, false, 0, "", ""},
        {"left of the loaded chunk", -1, 39, false, false, 0, "", ""},
        {"a hook that removes its block stops the entity and the native click", 20, 39, true, false, 0, "OnClicked@20,39",
         "OnClicked@20,39"},
        {"a raising hook is skipped: the entity and the native click answer", 20, 39, false, true,
         BlockNS::ClickResult::CRAFT_TABLE, "OnClicked@20,39", "OnClicked@20,39 ClickEntity@20,39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The removing case leaves no chest and the others leave one standing; clearing first
        // gives each case a freshly laid one.
        map.SetFront(20, 39, 0, 0, false);
        map.SetFront(20, 39, CHEST, 0, false);
        script->failing.clear();
        if (c.fails) script->failing.insert(ScriptHook::ON_CLICKED);
        // Built anew in each pass because it reads the case at hand. It logs before it removes, so
        // the call is seen even when the block goes.
        script->action = [&](ScriptHook hook, int x, int y) {
            log.push_back(std::string(BlockNS::ScriptHookName(hook)) + "@" + std::to_string(x) + "," + std::to_string(y));
            if (c.removes) map.SetFront(x, y, 0, 0, false);
        };
        // Drops what the script recorded earlier, such as the click made before the table, so Take
        // below returns this case's calls alone.
        script->Take();
        const int32_t failures = actions->HookFailures();
        // A value no case expects, so a click that stored no answer cannot pass for the 0 of an
        // ignored click.
        int32_t window = -1;
        KvTest::Logged([&] { window = actions->ClickFront(c.x, c.y, ann); });
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(script->Take(), c.heard);
        EXPECT_EQ(JoinLog(log), c.log);
        EXPECT_EQ(actions->HookFailures() - failures, c.fails ? 1 : 0);
    }
    actions->SetEntities(nullptr);
}

// ---- random ticks -------------------------------------------------------------------------------

TEST_F(BlockScriptHooksTest, TheRandomTickReachesOnRandomTickAtABlocksOriginOnly)
{
    auto script = Script(CHEST, {ScriptHook::ON_RANDOM_TICK});
    map.SetFront(20, 39, CHEST, 0, false); // units 19..20 x 38..39
    // After the origin come another unit of the same chest, an empty unit, two places outside the
    // loaded chunk, and the floor's stone at (0, 40), which has no script.
    const struct {
        int x, y;
        const char* heard;
    } cases[] = {{20, 39, "OnRandomTick@20,39"}, {19, 38, ""}, {40, 30, ""}, {1100, 39, ""}, {-1, 39, ""}, {0, 40, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        KvTest::Logged([&] { actions->RandomTickFront(c.x, c.y); });
        EXPECT_EQ(script->Take(), c.heard);
    }
    // A failing hook is counted.
    script->failing.insert(ScriptHook::ON_RANDOM_TICK);
    const int32_t failures = actions->HookFailures();
    KvTest::Logged([&] { actions->RandomTickFront(20, 39); });
    EXPECT_EQ(actions->HookFailures(), failures + 1);
}

} // namespace
