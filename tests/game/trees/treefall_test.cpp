// Felling and falling trees: the cut segment and those above it leave the map and fall to the
// side away from the nearest player (a coin without one or after a blast); the fall step turns a
// segment about its cut until it meets the ground, where it gives wood, saplings and fruit, a
// puff of smoke and goes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "blockactions/nativebehaviours.h"
#include "blockactions/treefeller.h"
#include "blocks/behaviours.h"
#include "content/enumnametables.h"
#include "content/gamerandom.h"
#include "effects/effectevent.h"
#include "game/blockactions/blockfixture.h"
#include "trees/treesegment.h"
#include "trees/treeserver.h"
#include "worldgen/treetypes.h"

using namespace BlockTest;

namespace {

constexpr int TRUNK = BLOCK_COUNT; // one past the fixture's blocks
constexpr int SAPLING_ITEM = APPLE + 100;
constexpr int TREE_X = 20, GROUND_Y = 40;

// The arguments of one CreateSegment call. RecordingFeller fills it by position, so the fields
// must stay in the parameters' order; several share a type, and a swap would compile unnoticed.
struct FellCall {
    int32_t blockId, unitX, unitY;
    uint32_t tag;
    bool facing;
    int32_t distance;
    bool pinned;
    int32_t pixelX, pixelY;
};

// Records the segments that the destroy behaviour asks for instead of letting them fall, so
// felling is tested apart from the fall. The order of the calls is kept, as the test relies on the
// crown coming first.
class RecordingFeller : public BlockNS::TreeFeller {
public:
    void CreateSegment(int32_t blockId, int32_t unitX, int32_t unitY, uint32_t tag, bool facing, int32_t distance,
                       bool pinned, int32_t pixelX, int32_t pixelY) override
    {
        calls.push_back({blockId, unitX, unitY, tag, facing, distance, pinned, pixelX, pixelY});
    }
    std::vector<FellCall> calls;
};

// Packs a trunk's tag: 9 in the top byte, the branch bit 0x10000 and the segment index in the low
// bits. The caller adds 64 to the index for a crown, so TrunkTag(64 + 3) is the crown at index 3.
uint32_t TrunkTag(uint32_t index, bool branch = false) { return (9u << 24) | (branch ? 0x10000u : 0u) | index; }

class TreeFallTest : public testing::Test, public BlockWorld {
protected:
    void SetUp() override
    {
        // A fixed seed makes the random draws, such as the side after a blast, the same on each
        // run.
        SeedGameRandom(99);
        BlockNS::RegisterServerBehaviours();
        // Growing the table may move its entries, so the reference to the trunk is taken only
        // afterwards.
        blocks.blocks.resize(TRUNK + 1);
        BlockData& trunk = Def(TRUNK);
        trunk.type = BlockNS::FURNITURE;
        trunk.width = trunk.height = 2;
        trunk.treeId = 1;
        trunk.itemId = LOG_ITEM;
        trunk.particleColor = 0xFF336699u;
        const int32_t* destroy = BlockNS::BehaviourNames(BlockNS::HookKind::DESTROY).Find("TreeDestroy");
        ASSERT_NE(destroy, nullptr) << "TreeDestroy is a named destroy behaviour";
        trunk.pOnDestroy = BlockNS::Hook{*destroy};
        TreeNS::Data oak;
        oak.length = 3;
        oak.woodId = LOG_ITEM;
        oak.saplingId = PEBBLE;
        oak.fruits = {APPLE};
        trees.SetRecord(1, oak);
        Row(DIRT, GROUND_Y, 0, 63);
        // Clears the eight rows the tree fills. One test calls SetUp again for each of its cases,
        // and what the last case left standing must go before the tree is planted anew.
        for (int y = GROUND_Y - 8; y < GROUND_Y; ++y)
            if (U(TREE_X, y).HasFront()) map.RemoveFront(TREE_X, y);
        // Base, two segments (the second with a branch) and the crown.
        map.SetFront(TREE_X, GROUND_Y - 1, TRUNK, TrunkTag(0), false);
        // Origins lie two rows apart because a segment is two units high. The origin is its lower
        // row: the base covers GROUND_Y - 1 and GROUND_Y - 2, the next one starts at GROUND_Y - 3.
        map.SetFront(TREE_X, GROUND_Y - 3, TRUNK, TrunkTag(1), false);
        map.SetFront(TREE_X, GROUND_Y - 5, TRUNK, TrunkTag(2, true), false);
        map.SetFront(TREE_X, GROUND_Y - 7, TRUNK, TrunkTag(64 + 3), false);
    }
    // Blocks counts units and a segment covers 2 x 2 of them, so the full tree gives 16 / 4 = 4.
    int Trunks() { return Blocks(TRUNK) / 4; }

    TreeRegistry trees;
    RecordingFeller feller;
};

TEST_F(TreeFallTest, TheCutSegmentAndThoseAboveFallAwayFromTheNearestPlayer)
{
    struct Case {
        const char* what;
        int playerX; // -1: no player
        int cutY;    // any unit of the cut segment
        bool boom;
        bool showEffect;
        std::vector<int> fallen; // origin rows of the segments made, top first
        int left;                // trunk segments left standing
    };
    const Case cases[] = {
        {"player on the left, cut at the base", TREE_X - 5, GROUND_Y - 1, false, true,
         {GROUND_Y - 7, GROUND_Y - 5, GROUND_Y - 3, GROUND_Y - 1}, 0},
        {"player on the right, cut in the middle (the left unit)", TREE_X + 5, GROUND_Y - 6, false, true,
         {GROUND_Y - 7, GROUND_Y - 5}, 2},
        {"a blast", TREE_X - 5, GROUND_Y - 3, true, true, {GROUND_Y - 7, GROUND_Y - 5, GROUND_Y - 3}, 1},
        {"no effect: the trunk goes without falling", TREE_X - 5, GROUND_Y - 1, false, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replants the tree for each case, on top of the run the test framework has already made.
        // SetUp does not touch the feller's calls, and the drops are emptied here too, so no count
        // carries over from the last case.
        SetUp();
        feller.calls.clear();
        drops.drops.clear();
        actions->SetTrees(&feller);
        PlayerNS::Entity* player = nullptr;
        if (c.playerX >= 0) player = &AddPlayerAt(c.playerX, GROUND_Y - 2);
        // Read just before the cut, so the random state is compared over the felling alone and not
        // over the setup.
        const uint32_t before = GameRandomState();
        BlockNS::DestroyParameter p;
        p.boom = c.boom;
        p.showEffect = c.showEffect;
        actions->DestroyFront(TREE_X, c.cutY, p);
        EXPECT_EQ(Trunks(), c.left);
        ASSERT_EQ(feller.calls.size(), c.fallen.size());
        for (size_t i = 0; i < c.fallen.size(); ++i) {
            const FellCall& f = feller.calls[i];
            EXPECT_EQ(f.blockId, TRUNK);
            EXPECT_EQ(f.unitX, TREE_X);
            EXPECT_EQ(f.unitY, c.fallen[i]);
            // Calls run from the top down while distance counts up from the cut: for the whole
            // tree the crown has 3 and the base 0.
            EXPECT_EQ(f.distance, static_cast<int32_t>(c.fallen.size() - 1 - i)) << "counted from the cut";
            EXPECT_EQ(f.pinned, !c.boom);
            // The pixel place is the segment's top left corner, one unit left of and above its
            // origin: 16 * 20 - 16 = 304 across, and 608 down for the base in row 39.
            EXPECT_EQ(f.pixelX, 16 * TREE_X - 16);
            EXPECT_EQ(f.pixelY, 16 * c.fallen[i] - 16);
            // After a blast the side is random, so facing has no fixed expected value.
            if (!c.boom) {
                EXPECT_EQ(f.facing, c.playerX < TREE_X) << "away from the player";
            }
        }
        if (!c.fallen.empty()) {
            EXPECT_EQ(feller.calls.front().tag, TrunkTag(64 + 3)) << "the crown comes first";
            EXPECT_EQ(drops.Count(LOG_ITEM), 0) << "a falling segment carries the drops";
        } else {
            EXPECT_EQ(drops.Count(LOG_ITEM), 4) << "without falling, each segment gives its item";
        }
        // A blast decides the side with one draw; a player's side takes none.
        if (c.boom) {
            EXPECT_NE(GameRandomState(), before);
        }
        // The world outlives the case. A player left behind could be the nearest one in the next
        // case and turn the expected side round.
        if (player) players.RemovePlayer(player->entityID);
    }
}

// No SetTrees call comes first, so there is nobody to take over the segments. The trunk must still
// leave the map, and since no falling segment carries the drops, each of the four gives its item
// at once.
TEST_F(TreeFallTest, ACutTrunkWithoutAFellerStillGoes)
{
    actions->DestroyFront(TREE_X, GROUND_Y - 1, BlockNS::DestroyParameter::Plain());
    EXPECT_EQ(Trunks(), 0);
    EXPECT_EQ(drops.Count(LOG_ITEM), 4);
}

TEST(TreeSegment, TagsGiveTheKindColumnAndEntries)
{
    BlockData block;
    block.particleColor = 0xFF112233u;
    TreeNS::Data type;
    type.saplingId = 5;
    type.woodId = 6;
    type.fruits = {7, 8, 9};
    struct Case {
        uint32_t tag;
        double r;
        bool base, branch, crown;
        int32_t column, index, branchEntry, crownEntry, variant;
    };
    // Entries come from r: a branch uses trunc(r * 172) mod 3, so 0.1 gives 17 and entry 2; a
    // crown uses trunc(r * 87) mod 3, so 0.3 gives 26 and entry 2. Variant is the top byte less 8.
    // The last row's low byte, 200, has the bit 64 set and is still no crown: it falls back to a
    // plain segment with index 0, so testing that bit alone would be wrong.
    const Case cases[] = {
        {(8u << 24) | 0, 0.9, true, false, false, 4, 0, -1, -1, 0},
        {(16u << 24) | 3, 0.5, false, false, false, 2, 3, -1, -1, 8},
        {(0u << 24) | 0x10000 | 4, 0.1, false, true, false, 0, 4, 17 % 3, -1, -8},
        {(12u << 24) | 0x10000 | 4, 1.0, false, true, false, 3, 4, 172 % 3, -1, 4},
        {(8u << 24) | (64 + 7), 0.3, false, false, true, 1, 7, -1, 26 % 3, 0},
        {(8u << 24) | 200, 0.3, false, false, false, 0, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The fruit draw is read above its low sixteen bits, so 2u << 16 picks entry 2 of the
        // list, which is 9.
        const TreeNS::Segment s =
            TreeNS::MakeSegment(block, type, 3, 10, 20, c.tag, true, 2, true, 144, 288, c.r, 2u << 16);
        EXPECT_EQ(s.isBase, c.base);
        EXPECT_EQ(s.hasBranch, c.branch);
        EXPECT_EQ(s.isCrown, c.crown);
        EXPECT_EQ(s.textureColumn, c.column);
        EXPECT_EQ(s.segmentIndex, c.index);
        EXPECT_EQ(s.branchEntry, c.branchEntry);
        EXPECT_EQ(s.crownEntry, c.crownEntry);
        EXPECT_EQ(s.variant, c.variant);
        EXPECT_EQ(s.fruitId, 9) << "draw 2 of three fruits";
        EXPECT_EQ(s.saplingId, 5);
        EXPECT_EQ(s.woodId, 6);
        EXPECT_EQ(s.particleColor, 0xFF112233u);
        // A segment's place lies 8 pixels in from the given corner: 144 + 8 = 152 and 288 + 8 =
        // 296.
        EXPECT_EQ(s.x, 152.0);
        EXPECT_EQ(s.y, 296.0);
        EXPECT_EQ(s.pivotX, 160);
        // The pivot is the cut: 24 below y is the segment's own lower edge, and each segment
        // between it and the cut adds 32, here 2 * 32 = 64.
        EXPECT_EQ(s.pivotY, 296 + 24 + 64);
    }
    // No fruit without a list; a distance past any trunk is bounded.
    type.fruits.clear();
    const TreeNS::Segment s = TreeNS::MakeSegment(block, type, 3, 0, 0, 0, false, 1 << 30, true, 0, 0, 0.5, 0);
    EXPECT_EQ(s.fruitId, 0);
    // Without the bound, 32 * distance would overflow an int32 for 1 << 30; at 127 it is 4064.
    EXPECT_EQ(s.distance, 127);
}

TEST(TreeSegment, AFallTurnsTowardsItsSideAndSlowsPastTheHorizontal)
{
    BlockData block;
    TreeNS::Data type;
    for (bool facing : {true, false}) {
        SCOPED_TRACE(facing);
        TreeNS::Segment s = TreeNS::MakeSegment(block, type, 1, 0, 0, 1, facing, 3, true, 0, 0, 0.5, 0);
        const int32_t pivotX = s.pivotX, pivotY = s.pivotY;
        double last = 0;
        bool passed = false;
        for (int i = 0; i < 400; ++i) {
            TreeNS::FallStep(s);
            // A fall to the left has negative angles; flipping the sign lets one set of checks
            // serve both sides.
            const double turned = facing ? s.angle : -s.angle;
            // The angle must grow with each step only up to the horizontal. Beyond it the segment
            // slows, so strict growth is no longer asked for.
            if (!passed) {
                EXPECT_GT(turned, last) << "step " << i;
            }
            last = turned;
            passed |= turned > 1.5707963267949;
            // Pinned: the segment stays on its circle about the pivot.
            const double radius = 32.0 * 3 + 16 + (s.slide ? static_cast<int>(s.slide * s.slide / 50.0) : 0);
            // The radius runs from the pivot to the segment's centre, hence the + 8: 3 * 32 + 16 =
            // 112 at first. Sliding adds slide * slide / 50 cut to whole pixels, so a slide of 10
            // makes it 114.
            EXPECT_NEAR(std::hypot(s.x + 8 - pivotX, s.y + 8 - pivotY), radius, 1e-6) << "step " << i;
            EXPECT_EQ(s.pivotY, pivotY);
            EXPECT_FLOAT_EQ(s.rotation, static_cast<float>(s.angle));
        }
        EXPECT_TRUE(passed);
        EXPECT_GT(s.slide, 0);
        // Both falls start at x 8, so the sign of x at the end tells the side.
        EXPECT_EQ((s.x > 0), facing) << "fell to its side";
    }
    // A loose segment falls as it turns.
    TreeNS::Segment loose = TreeNS::MakeSegment(block, type, 1, 0, 0, 1, true, 0, false, 0, 0, 0.5, 0);
    const int32_t start = loose.pivotY;
    for (int i = 0; i < 100; ++i) TreeNS::FallStep(loose);
    // Unlike the pinned segment, whose pivotY had to stay put, a loose one takes its pivot down
    // with it.
    EXPECT_GT(loose.pivotY, start + 100);
    EXPECT_GT(loose.speedY, 4.9);
}

TEST_F(TreeFallTest, FallingSegmentsMoveOverTicksThenLandAndGiveTheirDrops)
{
    TreeNS::TreeServer::Links links;
    links.chunks = &chunks;
    links.blocks = &blocks;
    links.trees = &trees;
    links.actions = actions.get();
    links.effects = &effects;
    // Depends on the row alone, so each segment gets the same variation on each run.
    links.hash = [](int32_t, int32_t y) { return y == GROUND_Y - 5 ? 0.2 : 0.6; };
    TreeNS::TreeServer server(links);
    // The real server takes the recording feller's place, so the cut below runs the whole path:
    // DestroyFront creates the segments in the server, and Tick moves and ends them.
    actions->SetTrees(&server);
    AddPlayerAt(TREE_X - 6, GROUND_Y - 2);
    actions->DestroyFront(TREE_X, GROUND_Y - 1, BlockNS::DestroyParameter::Plain());
    ASSERT_EQ(server.LiveCount(), 4u);
    EXPECT_EQ(Trunks(), 0);
    // An index may be reused, so a segment is known by index and version together; four different
    // pairs mean that no two segments share an identity.
    std::set<std::pair<int, int>> versions;
    for (size_t i = 0; i < server.SlotCount(); ++i) {
        ASSERT_TRUE(server.Live(i));
        versions.insert({server.At(i).index, server.At(i).version});
    }
    EXPECT_EQ(versions.size(), 4u);

    // Over the ticks the crown sweeps to the right, away from the player.
    const size_t crown = 0;
    ASSERT_TRUE(server.At(crown).isCrown);
    double lastX = server.At(crown).x;
    int moved = 0, ticks = 0;
    // The bound is twice the server's own limit, so the loop ends even if that limit fails; the
    // check on ticks afterwards tells a real landing from a segment ended by the limit.
    while (server.LiveCount() > 0 && ticks < 2 * TreeNS::TreeServer::MAX_FALL_TICKS) {
        server.Tick();
        ++ticks;
        // A slot is empty once its segment has ended, so Live is asked before At is read.
        if (server.Live(crown) && !server.At(crown).landed) {
            moved += server.At(crown).x > lastX;
            lastX = server.At(crown).x;
        }
    }
    EXPECT_EQ(server.LiveCount(), 0u);
    EXPECT_GT(moved, 20) << "the crown moved over many ticks";
    EXPECT_LT(ticks, TreeNS::TreeServer::MAX_FALL_TICKS) << "they landed on the ground, not by the limit";
    EXPECT_GT(lastX, 16.0 * TREE_X + 32);

    // Wood from each of the four, one to three; saplings from the crown; the effect for each.
    EXPECT_GE(drops.Count(LOG_ITEM), 4);
    EXPECT_LE(drops.Count(LOG_ITEM), 12);
    EXPECT_GE(drops.Count(PEBBLE), 1) << "a crown always gives a sapling";
    int smoke = 0;
    for (const EffectEvent& e : effects.Events()) smoke += e.kind == EffectEventKind::TREE_SMOKE;
    EXPECT_EQ(smoke, 4);
    for (const DropRecord& d : drops.drops) {
        EXPECT_GT(d.x, 16.0 * TREE_X) << "dropped where it landed";
        // The ground row spans pixels 640 to 656, so no drop may lie below it.
        EXPECT_LT(d.y, 16.0 * GROUND_Y + 16);
    }
}

TEST_F(TreeFallTest, SegmentsLeavingTheLoadedWorldGoWithoutDropsAndSlotsAreReused)
{
    TreeNS::TreeServer::Links links;
    links.chunks = &chunks;
    links.blocks = &blocks;
    links.trees = &trees;
    // Effects and hash stay unset here, so this test also runs the server without them.
    links.actions = actions.get();
    TreeNS::TreeServer server(links);
    // Beyond the left edge of the only loaded chunk.
    server.CreateSegment(TRUNK, -5, 10, TrunkTag(64 + 3), false, 0, true, -100, 144);
    ASSERT_EQ(server.LiveCount(), 1u);
    server.Tick();
    EXPECT_EQ(server.LiveCount(), 0u);
    EXPECT_TRUE(drops.drops.empty());
    // The slot is taken again with a new version.
    server.CreateSegment(TRUNK, 5, 10, TrunkTag(1), false, 0, true, 64, 144);
    ASSERT_EQ(server.SlotCount(), 1u);
    // The slot count is still 1, so both segments used index 0 and only the version tells them
    // apart.
    EXPECT_EQ(server.At(0).version, 2);
    // The pool is bounded.
    for (size_t i = 0; i < TreeNS::TreeServer::MAX_SEGMENTS + 10; ++i)
        server.CreateSegment(TRUNK, 5, 10, TrunkTag(1), false, 0, true, 64, 144);
    EXPECT_EQ(server.LiveCount(), TreeNS::TreeServer::MAX_SEGMENTS);
    // One segment was alive before the loop, so MAX_SEGMENTS - 1 of the MAX_SEGMENTS + 10 calls
    // find room and 11 are refused.
    EXPECT_EQ(server.Refused(), 11u);
}

} // namespace
