// One session's tree sync pass: segments coming into the view are created once, those leaving it
// removed once, a slot's new segment removed and created anew, and nothing is sent for a pass
// that changed nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "trees/treeserver.h"
#include "trees/treesync.h"
#include "world/chunkmanager.h"
#include "worldgen/treetypes.h"

namespace {

class RecordingTreeSync : public TreeNS::TreeSyncOut {
public:
    void Create(const TreeNS::Segment& s) override
    {
        log += "+" + std::to_string(s.index + 1) + "v" + std::to_string(s.version) + " ";
    }
    void Remove(int32_t id) override { log += "-" + std::to_string(id) + " "; }
    std::string Take()
    {
        std::string out;
        out.swap(log);
        return out;
    }
    std::string log;
};

class TreeSyncTest : public testing::Test {
protected:
    void SetUp() override
    {
        blocks.blocks.resize(2);
        blocks.At(1).treeId = 1;
        TreeNS::TreeServer::Links links;
        links.chunks = &chunks;
        links.blocks = &blocks;
        links.hash = [](int32_t, int32_t) { return 0.5; };
        server.reset(new TreeNS::TreeServer(links));
    }
    // A segment whose box starts at unit (ux, uy).
    void Add(int ux, int uy) { server->CreateSegment(1, ux, uy, 1, true, 0, true, 16 * ux - 8, 16 * uy - 8); }
    WorldNS::ViewRect View(int x, int y, int w, int h)
    {
        WorldNS::ViewRect v;
        v.x = x;
        v.y = y;
        v.w = w;
        v.h = h;
        return v;
    }
    std::string Pass(const WorldNS::ViewRect& view)
    {
        TreeNS::SyncTreesToSession(*server, view, known, out);
        return out.Take();
    }

    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    std::unique_ptr<TreeNS::TreeServer> server;
    TreeNS::KnownTrees known;
    RecordingTreeSync out;
};

TEST_F(TreeSyncTest, ComingGoingAndReusedSlots)
{
    Add(10, 10); // id 1
    Add(50, 10); // id 2
    Add(12, 11); // id 3
    EXPECT_EQ(Pass(View(0, 0, 20, 20)), "+1v1 +3v1 ");
    EXPECT_EQ(Pass(View(0, 0, 20, 20)), "") << "nothing new";
    EXPECT_TRUE(known.Knows(1, 1));
    EXPECT_FALSE(known.Knows(2, 1));
    // The view pans: 1 and 3 leave, 2 comes.
    EXPECT_EQ(Pass(View(40, 0, 20, 20)), "-1 +2v1 -3 ") << "in id order";
    // The box touching the view's edge counts; one pixel past it does not.
    EXPECT_EQ(Pass(View(0, 0, 10, 10)), "-2 ");
    EXPECT_EQ(Pass(View(0, 0, 11, 11)), "+1v1 ");
    // Slot 1 goes to another segment between two passes: withdrawn and sent anew.
    ASSERT_TRUE(server->RemoveSegment(1));
    Add(10, 10);
    EXPECT_EQ(Pass(View(0, 0, 11, 11)), "-1 +1v2 ");
    // Gone from the server: removed.
    ASSERT_TRUE(server->RemoveSegment(1));
    EXPECT_EQ(Pass(View(0, 0, 11, 11)), "-1 ");
    EXPECT_TRUE(known.Known().empty());
}

} // namespace
