// The client's falling tree copies: a segment written by the server's writer comes back whole; a
// packet naming no tree block, a place beyond the world, a distance past any trunk, a short or
// long body, an id of 0 or one copy too many is refused whole; copies fall until a solid unit
// stops them; the parts a segment is drawn with follow its kind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "blocks/blockdatatable.h"
#include "render/treesegmentrenderer.h"
#include "trees/treeclient.h"
#include "utils/kvbytestream.h"
#include "worldgen/treetypes.h"

namespace {

// TC_COUNT is the highest id, not the table's size: entry 0 is no block, so the table is given
// TC_COUNT + 1 entries.
enum TreeClientBlock : int { TC_ROCK = 1, TC_TRUNK = 2, TC_COUNT = 2 };

// The fields of one create packet, with defaults the client accepts. A test changes a single
// field, so a refusal can only come from that change. The place matches the unit: 16 * 30 - 16 =
// 464 and 16 * 40 - 16 = 624.
struct TreePacket {
    uint32_t id = 1, version = 1;
    int32_t block = TC_TRUNK, ux = 30, uy = 40;
    // The low part 3 is a segment index; with neither the branch bit 0x10000 nor the crown's 64
    // added, this is a plain trunk segment.
    uint32_t tag = (8u << 24) | 3u;
    double x = 464, y = 624;
    bool facing = true;
    int32_t distance = 2;
    bool pinned = true;
    // Runs after the last field, to append bytes that make the body too long.
    std::function<void(Kelvane::ByteStream&)> extra;
    bool cut = false; // the body ends before its last field
};

// Writes the fields one by one in the order ReadCreatePacket takes them, without building a
// Segment first, so a body can carry values no real segment would hold. The order here must follow
// the packet's.
Kelvane::ByteStream Body(const TreePacket& p)
{
    Kelvane::ByteStream out;
    out.WriteVarUInt(p.id);
    out.WriteVarUInt(p.version);
    out.WriteVarInt(p.block);
    out.WriteVarInt(p.ux);
    out.WriteVarInt(p.uy);
    out.WriteVarUInt(p.tag);
    out.WriteDouble(p.x);
    out.WriteDouble(p.y);
    out.WriteBoolean(p.facing);
    out.WriteVarInt(p.distance);
    if (!p.cut) out.WriteBoolean(p.pinned);
    if (p.extra) p.extra(out);
    return out;
}

class TreeClientTest : public testing::Test {
protected:
    // Sets up one solid block that grows no tree and one trunk tied to tree record 1. The hash is
    // constant, so what a copy derives from it is the same on each run; solid stays unset until a
    // test needs ground.
    void SetUp() override
    {
        blocks.blocks.resize(TC_COUNT + 1);
        blocks.At(TC_ROCK).collision = BlockNS::SOLID;
        blocks.At(TC_TRUNK).treeId = 1;
        blocks.At(TC_TRUNK).width = blocks.At(TC_TRUNK).height = 2;
        TreeNS::Data oak;
        oak.woodId = 3;
        trees.SetRecord(1, oak);
        links.blocks = &blocks;
        links.trees = &trees;
        links.hash = [](int32_t, int32_t) { return 0.5; };
    }
    BlockDataTable blocks;
    TreeRegistry trees;
    // Holds pointers to the two tables above, so a client built from it must not outlive the
    // fixture.
    TreeNS::TreeClient::Links links;
};

TEST_F(TreeClientTest, TheServersSegmentComesBackWhole)
{
    TreeNS::TreeClient client(links);
    BlockData block;
    TreeNS::Segment s = TreeNS::MakeSegment(blocks.At(TC_TRUNK), trees.Get(1), TC_TRUNK, 30, 40, (12u << 24) | 0x10000 | 6,
                                            false, 5, false, 464, 624, 0.5, 0);
    // The index counts slots from 0 while the packet's id is one higher, which is why the copy is
    // looked up as 7. That leaves 0 free to be refused as no id.
    s.index = 6;
    s.version = 3;
    // A segment part-way through its fall is described from where it began.
    for (int i = 0; i < 30; ++i) TreeNS::FallStep(s);
    Kelvane::ByteStream body;
    TreeNS::WriteCreatePacket(s, body);
    ASSERT_TRUE(client.ReadCreatePacket(body));
    const TreeNS::Segment* copy = client.Find(7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->version, 3);
    EXPECT_EQ(copy->blockId, TC_TRUNK);
    EXPECT_EQ(copy->tag, s.tag);
    EXPECT_EQ(copy->distance, 5);
    EXPECT_FALSE(copy->pinned);
    EXPECT_FALSE(copy->facing);
    EXPECT_TRUE(copy->hasBranch);
    // The variant is the tag's top byte less 8, so 12 gives 4.
    EXPECT_EQ(copy->variant, 4);
    // The thirty steps have moved and turned s itself, so these values match only if the packet
    // carries the start and not the current place; the copy then begins its own fall upright.
    EXPECT_EQ(copy->startX, 464);
    EXPECT_EQ(copy->startY, 624);
    EXPECT_EQ(copy->angle, 0.0);
    EXPECT_EQ(copy->fruitId, 0) << "fruit is the server's";

    Kelvane::ByteStream remove;
    TreeNS::WriteRemovePacket(7, remove);
    EXPECT_TRUE(client.ReadRemovePacket(remove));
    EXPECT_EQ(client.Count(), 0u);
    Kelvane::ByteStream again;
    TreeNS::WriteRemovePacket(7, again);
    // Removing an unknown id returns false but is not a refusal: the body was well formed, so the
    // counter checked next stays at 0.
    EXPECT_FALSE(client.ReadRemovePacket(again)) << "nothing to remove";
    EXPECT_EQ(client.Refused(), 0u);
}

// Client-bound 33 moves a copy and gives it the value as its tag; an id with no copy changes
// nothing, and a place beyond the world or a body of the wrong length is refused whole.
TEST_F(TreeClientTest, AnUpdateMovesTheCopyAndSetsItsTag)
{
    TreeNS::TreeClient client(links);
    Kelvane::ByteStream body = Body(TreePacket());
    ASSERT_TRUE(client.ReadCreatePacket(body));
    // Builds an update body: a negative extraBytes leaves out the value, 0 gives the exact length
    // and a positive number appends that many zero bytes.
    const auto update = [](uint32_t id, double x, double y, int32_t value, int extraBytes) {
        Kelvane::ByteStream out;
        out.WriteVarUInt(id);
        out.WriteDouble(x);
        out.WriteDouble(y);
        if (extraBytes >= 0) out.WriteInt32(value);
        for (int i = 0; i < extraBytes; ++i) out.Write<uint8_t>(0);
        return out;
    };
    const struct {
        const char* what;
        uint32_t id;
        double x, y;
        int32_t value;
        int extraBytes; // -1: the value is missing
        // Two separate flags, because an unknown id is neither applied nor refused.
        bool applied, refused;
    } rows[] = {
        {"a move", 1, 500.5, 700.0, -3, 0, true, false},
        {"an id with no copy", 9, 1.0, 2.0, 5, 0, false, false},
        {"a place beyond the world", 1, 1e300, 2.0, 5, 0, false, true},
        {"a place without a value", 1, std::numeric_limits<double>::quiet_NaN(), 2.0, 5, 0, false, true},
        {"a body cut short", 1, 1.0, 2.0, 5, -1, false, true},
        {"a body too long", 1, 1.0, 2.0, 5, 2, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A copy by value, since the client may change the segment behind the pointer. The rows
        // share one client, so after the first row the expected place is 500.5, 700 and no longer
        // the one it was created with.
        const TreeNS::Segment before = *client.Find(1);
        // The counter runs on over the rows, so only its growth within a row is compared.
        const uint64_t refused = client.Refused();
        Kelvane::ByteStream in = update(r.id, r.x, r.y, r.value, r.extraBytes);
        EXPECT_EQ(client.ReadUpdatePacket(in), r.applied);
        EXPECT_EQ(client.Refused() - refused, r.refused ? 1u : 0u);
        const TreeNS::Segment& now = *client.Find(1);
        if (r.applied) {
            EXPECT_EQ(now.x, r.x);
            EXPECT_EQ(now.y, r.y);
            // The signed value is taken over bit for bit: -3 becomes the tag 0xFFFFFFFD.
            EXPECT_EQ(now.tag, static_cast<uint32_t>(r.value));
        } else {
            EXPECT_EQ(now.x, before.x);
            EXPECT_EQ(now.y, before.y);
            EXPECT_EQ(now.tag, before.tag);
        }
    }
}

TEST_F(TreeClientTest, BadPacketsAreRefusedWhole)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(TreePacket&)> change;
    };
    // Some rows sit right at a limit: distance 128 is one past the 127 that a segment can hold,
    // and id 0x80000001 no longer fits a positive int32. Block 99 lies outside a table of three
    // entries, so it must be refused before it is used as an index.
    const Case cases[] = {
        {"id 0", [](TreePacket& p) { p.id = 0; }},
        {"an id past int32", [](TreePacket& p) { p.id = 0x80000001u; }},
        {"block 0", [](TreePacket& p) { p.block = 0; }},
        {"a block past the table", [](TreePacket& p) { p.block = 99; }},
        {"a negative block", [](TreePacket& p) { p.block = -2; }},
        {"a block that grows no tree", [](TreePacket& p) { p.block = TC_ROCK; }},
        {"x infinite", [&](TreePacket& p) { p.x = inf; }},
        {"y NaN", [](TreePacket& p) { p.y = std::nan(""); }},
        {"x beyond the world", [](TreePacket& p) { p.x = 1e300; }},
        {"a negative distance", [](TreePacket& p) { p.distance = -1; }},
        {"a distance past any trunk", [](TreePacket& p) { p.distance = 128; }},
        {"a short body", [](TreePacket& p) { p.cut = true; }},
        {"a long body", [](TreePacket& p) { p.extra = [](Kelvane::ByteStream& out) { out.WriteVarInt(5); }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client for each row, already holding copy 9. The bad packet uses the default id 1,
        // except where the id is the change, so a partly applied packet would show up as a second
        // copy.
        TreeNS::TreeClient client(links);
        TreePacket good;
        good.id = 9;
        Kelvane::ByteStream first = Body(good);
        ASSERT_TRUE(client.ReadCreatePacket(first));
        TreePacket p;
        c.change(p);
        Kelvane::ByteStream body = Body(p);
        EXPECT_FALSE(client.ReadCreatePacket(body));
        EXPECT_EQ(client.Refused(), 1u);
        EXPECT_EQ(client.Count(), 1u) << "nothing made, nothing lost";
        EXPECT_NE(client.Find(9), nullptr);
    }
    // Removal bodies too.
    TreeNS::TreeClient client(links);
    Kelvane::ByteStream empty;
    EXPECT_FALSE(client.ReadRemovePacket(empty));
    Kelvane::ByteStream longer;
    // Two ids where one is expected. No copy 1 exists, but an unknown id alone would not be
    // counted, so the second refusal below must come from the leftover byte.
    longer.WriteVarUInt(1);
    longer.WriteVarUInt(1);
    EXPECT_FALSE(client.ReadRemovePacket(longer));
    EXPECT_EQ(client.Refused(), 2u);
    // A client without blocks takes no tree at all.
    TreeNS::TreeClient::Links none;
    // The same default body is accepted by a client with tables; without a block table the trunk
    // cannot be looked up, so the packet is refused.
    TreeNS::TreeClient blind(none);
    Kelvane::ByteStream body = Body(TreePacket());
    EXPECT_FALSE(blind.ReadCreatePacket(body));
}

TEST_F(TreeClientTest, CopiesAreBoundedAndAReusedIdReplacesTheOldCopy)
{
    TreeNS::TreeClient client(links);
    // Ids start at 1 because 0 is refused, and the loop stops with the client exactly full.
    for (size_t i = 1; i <= TreeNS::TreeClient::MAX_COPIES; ++i) {
        TreePacket p;
        p.id = static_cast<uint32_t>(i);
        Kelvane::ByteStream body = Body(p);
        ASSERT_TRUE(client.ReadCreatePacket(body));
    }
    TreePacket more;
    more.id = static_cast<uint32_t>(TreeNS::TreeClient::MAX_COPIES + 1);
    Kelvane::ByteStream body = Body(more);
    EXPECT_FALSE(client.ReadCreatePacket(body));
    EXPECT_EQ(client.Count(), TreeNS::TreeClient::MAX_COPIES);
    // A known id may be described again: the new segment takes its place.
    TreePacket again;
    again.id = 5;
    again.version = 2;
    // The old copy 5 was a plain segment. Adding 64 makes the new one a crown, so isCrown below
    // proves that the whole segment was replaced and not just its version.
    again.tag = (8u << 24) | (64 + 4);
    Kelvane::ByteStream replace = Body(again);
    // This succeeds while the client is full: a known id needs no further room, so the bound must
    // not be tested before the id is looked up.
    EXPECT_TRUE(client.ReadCreatePacket(replace));
    EXPECT_EQ(client.Find(5)->version, 2);
    EXPECT_TRUE(client.Find(5)->isCrown);
    EXPECT_EQ(client.Count(), TreeNS::TreeClient::MAX_COPIES);
}

TEST_F(TreeClientTest, CopiesFallUntilASolidUnitStopsThem)
{
    // Solid from row 41 down.
    links.solid = [](int32_t, int32_t uy) { return uy >= 41; };
    TreeNS::TreeClient client(links);
    TreePacket p;
    p.ux = 30;
    p.uy = 39;
    // The same rule as the defaults in TreePacket: unit 30, 39 gives pixel 464, 608, which is
    // above the first solid row at 16 * 41 = 656.
    p.x = 16 * 30 - 16;
    p.y = 16 * 39 - 16;
    p.distance = 1;
    Kelvane::ByteStream body = Body(p);
    ASSERT_TRUE(client.ReadCreatePacket(body));
    double last = client.Find(1)->x;
    int ticks = 0;
    // The tick bound turns a copy that never lands into a failed check instead of an endless loop.
    while (!client.Find(1)->landed && ticks < 1000) {
        client.Tick();
        ++ticks;
        // The default facing turns the segment towards larger x, so x may not shrink while it
        // falls. The landing tick is left out of this check.
        if (!client.Find(1)->landed) {
            EXPECT_GE(client.Find(1)->x, last);
        }
        last = client.Find(1)->x;
    }
    ASSERT_TRUE(client.Find(1)->landed);
    EXPECT_LT(ticks, 1000);
    // Taken by value, so the ten further ticks cannot change what the copy is compared with.
    const TreeNS::Segment landed = *client.Find(1);
    for (int i = 0; i < 10; ++i) client.Tick();
    EXPECT_EQ(client.Find(1)->x, landed.x) << "a landed copy stays";
    // Larger y is lower, and the solid row begins at 656, so y must have passed 640 when the copy
    // stopped.
    EXPECT_GT(landed.y + 16, 16.0 * 41) << "it stopped in touch with the ground";
}

TEST_F(TreeClientTest, TheDrawnPartsFollowTheSegmentsKind)
{
    TreeNS::Data oak;
    // Each leaf texture gets its own id, 100 plus its index, so the ids collected below tell which
    // leaf was picked.
    for (size_t i = 0; i < oak.leafs.size(); ++i) oak.leafs[i] = Kelvane::TextureLocation(100 + static_cast<unsigned>(i), false, 2);
    oak.crowns[1].texture = Kelvane::TextureLocation(50, false, 2);
    // The number of points decides how many leaves are drawn: two for this crown and one for the
    // branch.
    oak.crowns[1].count = 2;
    oak.crowns[1].points[0] = {140, 60};
    oak.crowns[1].points[1] = {100, 90};
    oak.branches[0].texture = Kelvane::TextureLocation(60, false, 2);
    oak.branches[0].count = 1;
    oak.branches[0].points[0] = {60, 110};
    oak.hasCrownOrBranch = true;
    trees.SetRecord(1, oak);
    blocks.At(TC_TRUNK).textureData = Kelvane::TextureLocation(7, false, 2);
    struct Case {
        const char* what;
        uint32_t tag;
        double r;
        // The crown or branch comes first, the trunk (7) covers it and the leaves go on top;
        // comparing whole vectors checks this order as well as the set of parts.
        std::vector<unsigned> textures; // in drawing order
    };
    const Case cases[] = {
        {"the base", 8u << 24, 0.5, {7}},
        {"a plain segment", (8u << 24) | 2, 0.5, {7}},
        // r 0.0: branch entry 0; its leaf 3 + trunc(0.0 * 97) mod 3 = 3.
        {"a branch", (8u << 24) | 0x10000 | 2, 0.0, {60, 7, 103}},
        // r 0.02: crown entry trunc(1.74) mod 3 = 1; leaves trunc(3) mod 3 = 0 and trunc(40.5) mod 3 = 1.
        {"the crown", (8u << 24) | (64 + 4), 0.02, {50, 7, 100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TreeNS::Segment s = TreeNS::MakeSegment(blocks.At(TC_TRUNK), oak, TC_TRUNK, 0, 0, c.tag, true, 0, true,
                                                      100, 200, c.r, 0);
        std::vector<RenderNS::TreePartDraw> parts;
        RenderNS::TreeSegmentParts(s, blocks, &trees, 10, 20, parts);
        std::vector<unsigned> got;
        for (const RenderNS::TreePartDraw& p : parts) got.push_back(p.texture._id);
        EXPECT_EQ(got, c.textures);
        for (const RenderNS::TreePartDraw& p : parts) {
            // All parts hang from one anchor row. A segment made at pixel 200 has y 208, so with
            // the view at 20 the anchor is 208 + 8 - 20 = 196.
            EXPECT_EQ(p.anchorY, std::floor(s.y + 8 - 20));
        }
        // The trunk's row of the sheet: the base's is the fifth.
        for (const RenderNS::TreePartDraw& p : parts)
            if (p.texture._id == 7) {
                // Rows are 32 pixels high: the base has textureColumn 4, so its source starts at
                // 128.
                EXPECT_EQ(p.source.y, 32 * s.textureColumn);
            }
    }
    TreeNS::Segment hidden = TreeNS::MakeSegment(blocks.At(TC_TRUNK), oak, TC_TRUNK, 0, 0, 0, true, 0, true, 0, 0, 0.5, 0);
    // The tag is valid and would give a trunk part, so the empty list can only come from this
    // flag.
    hidden.hidden = true;
    std::vector<RenderNS::TreePartDraw> parts;
    RenderNS::TreeSegmentParts(hidden, blocks, &trees, 0, 0, parts);
    EXPECT_TRUE(parts.empty());
}

} // namespace
