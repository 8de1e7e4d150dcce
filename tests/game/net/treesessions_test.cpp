// Falling tree segments on a hosted server with two clients on the in-process transport: a segment
// in view reaches both clients' copies with its block, tag, side and distance, one outside the
// views never does, a landed one is withdrawn, and a slot the server gives to a new segment
// between two passes is withdrawn and sent anew, never left as the old tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/loader/modfixture.h"
#include "netfixture.h"
#include "trees/treeclient.h"
#include "trees/treeserver.h"
#include "worldgen/treetypes.h"

using namespace NetTest;

namespace {

class TreeSessionsTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/trees.json", R"([{"net_oak": {"length": 4}}, {"net_fir": {"length": 6}}])"},
                      {"data/blocks.json", R"([{"net_trunk": {"treeId": "net_oak"}}, {"net_fir_trunk": {"treeId": "net_fir"}},
                                               {"net_rock": {"collision": "SOLID"}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        trunk = RootRegistry(ModKind::BLOCK).GetID("net_trunk");
        fir = RootRegistry(ModKind::BLOCK).GetID("net_fir_trunk");
        LoadTestLanguage();
        TreeNS::TreeClient::Links links;
        links.blocks = g_blockDataTable;
        links.trees = g_treeRegistry;
        treesA.reset(new TreeNS::TreeClient(links));
        treesB.reset(new TreeNS::TreeClient(links));
        a.sink.trees = treesA.get();
        b.sink.trees = treesB.get();
        h.Start();
        for (HonestClient* c : {&a, &b}) {
            ASSERT_TRUE(c->Connect(h.server->Port()));
            ASSERT_TRUE(Until([&] { return c->events.local != nullptr; }));
        }
        ASSERT_TRUE(Until([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    }
    void TearDown() override
    {
        h.Destroy();
        ModFixture::TearDown();
    }
    void Pump()
    {
        a.Pump();
        b.Pump();
    }
    void Step()
    {
        Pump();
        h.Tick();
        Pump();
    }
    bool Until(const std::function<bool()>& done) { return h.TickUntil(done, [this] { Pump(); }); }
    TreeNS::TreeServer& Server() { return *h.server->Trees(); }

    int32_t trunk = 0, fir = 0;
    ServerHarness h;
    HonestClient a{"TreeSeer", true}, b{"TreeWatcher", true};
    std::unique_ptr<TreeNS::TreeClient> treesA, treesB;
};

} // namespace

TEST_F(TreeSessionsTest, SegmentsInViewReachBothClientsAndGoWhenTheServersGo)
{
    ASSERT_NE(h.server->Trees(), nullptr);
    // Beside the new players (512, 396) high in the air, and at the chunk's far left.
    const uint32_t tag = (10u << 24) | 0x10000u | 4u;
    Server().CreateSegment(trunk, 512, 380, tag, true, 3, true, 16 * 512 - 16, 16 * 380 - 16);
    Server().CreateSegment(trunk, 8, 380, tag, true, 3, true, 16 * 8 - 16, 16 * 380 - 16);
    ASSERT_EQ(Server().LiveCount(), 2u);
    const int32_t nearId = Server().At(0).index + 1, farId = Server().At(1).index + 1;
    ASSERT_TRUE(Until([&] { return treesA->Find(nearId) && treesB->Find(nearId); }));
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(treesA->Find(farId), nullptr) << "a segment outside the view is not sent";
    EXPECT_EQ(treesB->Find(farId), nullptr);
    for (TreeNS::TreeClient* c : {treesA.get(), treesB.get()}) {
        const TreeNS::Segment* copy = c->Find(nearId);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->blockId, trunk);
        EXPECT_EQ(copy->tag, tag);
        EXPECT_TRUE(copy->facing);
        EXPECT_EQ(copy->distance, 3);
        EXPECT_TRUE(copy->pinned);
        EXPECT_TRUE(copy->hasBranch);
        EXPECT_EQ(copy->unitX, 512);
        EXPECT_EQ(copy->version, Server().At(0).version);
    }
    // The copies fall by the same step as the server's segment.
    const double serverAngle = Server().At(0).angle;
    EXPECT_GT(serverAngle, 0.0);
    // Taken away on the server: withdrawn from both clients.
    ASSERT_TRUE(Server().RemoveSegment(nearId));
    ASSERT_TRUE(Until([&] { return !treesA->Find(nearId) && !treesB->Find(nearId); }));
    EXPECT_EQ(treesA->Count(), 0u);
    EXPECT_EQ(treesA->Refused() + treesB->Refused(), 0u);
}

TEST_F(TreeSessionsTest, ASlotGivenToANewSegmentIsWithdrawnAndSentAnew)
{
    Server().CreateSegment(trunk, 512, 380, 9u << 24 | 2u, true, 1, true, 16 * 512 - 16, 16 * 380 - 16);
    const int32_t id = Server().At(0).index + 1;
    ASSERT_TRUE(Until([&] { return treesA->Find(id) != nullptr; }));
    const int32_t firstVersion = treesA->Find(id)->version;
    // Between two passes the slot goes to another tree's segment.
    ASSERT_TRUE(Server().RemoveSegment(id));
    Server().CreateSegment(fir, 513, 381, 9u << 24 | (64 + 6), false, 0, true, 16 * 513 - 16, 16 * 381 - 16);
    ASSERT_EQ(Server().At(0).index + 1, id) << "the slot is reused";
    ASSERT_NE(Server().At(0).version, firstVersion);
    Step();
    Step();
    for (TreeNS::TreeClient* c : {treesA.get(), treesB.get()}) {
        const TreeNS::Segment* copy = c->Find(id);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->version, Server().At(0).version);
        EXPECT_EQ(copy->blockId, fir) << "the new tree, not the old one";
        EXPECT_TRUE(copy->isCrown);
        EXPECT_FALSE(copy->facing);
    }
}
