// The block-contact step of the player tick: a block script hears OnPlayerCollide for the units
// each side of the player's box touches (solid blocks on every side, platforms only from above)
// and OnPlayerOverlap twice a tick for every unit the box overlaps, whatever the block's
// collision; the client's contact report is used up; units of unloaded chunks, boxes at
// non-finite positions and the other side's scripts are left alone.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "entities/active.h"
#include "game/blockactions/blockfixture.h"
#include "support/game/recordingblockscript.h"

using BlockNS::ScriptHook;

namespace {

class BlockContactsTest : public testing::Test, public BlockTest::BlockWorld {
protected:
    void SetUp() override
    {
        Def(BlockTest::SOFT).collision = BlockNS::PLATFORM;
        Def(BlockTest::GRASS).collision = BlockNS::COLLISION_NONE;
    }
};

TEST_F(BlockContactsTest, EachSideOfTheBoxCallsTheHookOfTheBlocksItTouches)
{
    // The box spans pixels x 160..188 and y 593..639: columns 10..11, rows 37..39; its right side
    // looks at column 11, its left at 9, its feet at row 40 and its head at row 37.
    struct Case {
        const char* what;
        uint8_t bits;      // collision state bits after the move
        uint8_t contact;   // the client's contact report (0 none, 1 landed, 2 ceiling)
        int block, x, y;   // the one block placed
        bool serverScript; // the script is the server's (else only the client has one)
        std::set<ScriptHook> hooks;
        const char* heard;
    };
    const std::set<ScriptHook> collide{ScriptHook::ON_PLAYER_COLLIDE};
    const std::set<ScriptHook> overlap{ScriptHook::ON_PLAYER_OVERLAP};
    const Case cases[] = {
        {"standing on a solid block", EntityNS::STATE_STAND, 0, BlockTest::DIRT, 10, 40, true, collide, "OnPlayerCollide@10,40:1"},
        {"standing on a platform", EntityNS::STATE_STAND, 0, BlockTest::SOFT, 11, 40, true, collide, "OnPlayerCollide@11,40:1"},
        {"a wall on the right", EntityNS::STATE_COL_RIGHT, 0, BlockTest::DIRT, 11, 38, true, collide, "OnPlayerCollide@11,38:0"},
        {"a platform on the right is not touched", EntityNS::STATE_COL_RIGHT, 0, BlockTest::SOFT, 11, 38, true, collide, ""},
        {"a ceiling", EntityNS::STATE_COL_TOP, 0, BlockTest::DIRT, 10, 37, true, collide, "OnPlayerCollide@10,37:2"},
        {"a platform overhead is not touched", EntityNS::STATE_COL_TOP, 0, BlockTest::SOFT, 10, 37, true, collide, ""},
        {"a wall on the left", EntityNS::STATE_COL_LEFT, 0, BlockTest::DIRT, 9, 38, true, collide, "OnPlayerCollide@9,38:3"},
        {"a non-solid block touched by a side is not collided with", EntityNS::STATE_COL_LEFT, 0, BlockTest::GRASS, 9, 38, true,
         collide, ""},
        {"nothing touched without the state bits", 0, 0, BlockTest::DIRT, 10, 40, true, collide, ""},
        {"a plant overlapped: twice a tick", 0, 0, BlockTest::GRASS, 10, 38, true, overlap,
         "OnPlayerOverlap@10,38 OnPlayerOverlap@10,38"},
        {"a solid block overlapped too", 0, 0, BlockTest::DIRT, 11, 39, true, overlap,
         "OnPlayerOverlap@11,39 OnPlayerOverlap@11,39"},
        {"a unit beside the box is not overlapped", 0, 0, BlockTest::GRASS, 12, 38, true, overlap, ""},
        {"the client's landing report", 0, 1, BlockTest::DIRT, 11, 40, true, collide, "OnPlayerCollide@11,40:1"},
        {"the landing report and standing: both passes", EntityNS::STATE_STAND, 1, BlockTest::DIRT, 11, 40, true, collide,
         "OnPlayerCollide@11,40:1 OnPlayerCollide@11,40:1"},
        {"the client's ceiling report", 0, 2, BlockTest::DIRT, 10, 36, true, collide, "OnPlayerCollide@10,36:2"},
        {"the server's players do not run client scripts", EntityNS::STATE_STAND, 0, BlockTest::DIRT, 10, 40, false, collide, ""},
    };
    PlayerNS::Entity& ann = AddPlayerAt(10, 38);
    WorldNS::Chunk& chunk = *chunks.GetChunk(0, 0);
    // Each case on sections in both forms; the compact ones are only read, and stay compact (the
    // units around every player are looked at twice a tick).
    for (const bool compact : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compact ? ", compact" : ""));
            auto script = KvTest::MakeRecordingScript(c.hooks);
            Def(c.block).serverVM.reset();
            Def(c.block).clientVM.reset();
            (c.serverScript ? Def(c.block).serverVM : Def(c.block).clientVM) = script;
            map.SetFront(c.x, c.y, c.block, 0, false);
            if (compact)
                for (int sx = 0; sx < WorldNS::SECTIONS_PER_SIDE; ++sx) chunk.CompactSectionColumn(sx);
            ann.x = 160.0;
            ann.y = 593.0;
            ann.stateBits = c.bits;
            ann.contactKind = c.contact;
            // The report lies where the box is; the ceiling report one row higher.
            ann.contactY = c.contact == 2 ? ann.y - 16.0 : ann.y;
            players.RunBlockCollisionHooks(ann, map);
            EXPECT_EQ(script->Take(), c.heard);
            EXPECT_EQ(ann.contactKind, 0) << "the report is used up";
            if (compact) {
                EXPECT_EQ(chunk.ExpandedSectionCount(), 0);
            }
            map.SetFront(c.x, c.y, 0, 0, false);
            Def(c.block).serverVM.reset();
            Def(c.block).clientVM.reset();
        }
    }
}

TEST_F(BlockContactsTest, UnloadedUnitsAndBoxesAtNoNumberCallNothing)
{
    auto script = KvTest::MakeRecordingScript({ScriptHook::ON_PLAYER_COLLIDE, ScriptHook::ON_PLAYER_OVERLAP});
    Def(BlockTest::DIRT).serverVM = script;
    Row(BlockTest::DIRT, 40, 1000, 1023);
    PlayerNS::Entity& ann = AddPlayerAt(10, 38);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double x, y;
    } cases[] = {
        {"at the edge of the loaded chunk, standing on the unloaded one", 1023 * 16.0 + 4, 593.0},
        {"in an unloaded chunk", 20000.0, 593.0},
        {"left of the loaded chunk", -100.0, 593.0},
        {"x not a number", nan, 593.0},
        {"y infinite", 160.0, inf},
        {"far past any world", 1e300, -1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ann.x = c.x;
        ann.y = c.y;
        ann.stateBits = EntityNS::STATE_STAND | EntityNS::STATE_COL_RIGHT;
        players.RunBlockCollisionHooks(ann, map);
        if (c.x != 1023 * 16.0 + 4) {
            EXPECT_EQ(script->Take(), "");
        } else {
            EXPECT_EQ(script->Take(), "OnPlayerCollide@1023,40:1") << "the loaded unit under the box only";
        }
    }
}

} // namespace
