// The in-game frame draws the moving things in their order: falling tree segments behind all of
// them, then NPCs, players and projectiles, then drops, then orbs. Where two overlap, the later
// one is the one seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "client/clientworld.h"
#include "drops/dropclient.h"
#include "graphics/renderthread.h"
#include "game/items/itemfixture.h"
#include "items/item.h"
#include "orbs/orbclient.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "support/kvgraphicstest.h"
#include "trees/treeclient.h"
#include "utils/kvbytestream.h"
#include "worldgen/treetypes.h"

using Kelvane::Color;

namespace {

const Color kTreeColour(230, 200, 20, 255), kDropColour(220, 30, 30, 255), kShotColour(30, 60, 230, 255),
    kOrbColour(30, 220, 60, 255);

Kelvane::ImageInfo Plain(unsigned w, unsigned h, const Color& c)
{
    return GraphicsTest::MakeImage(w, h, [&](unsigned, unsigned) { return c; });
}

class ClientWorldDrawOrder : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The orbs' picture, read from the assets folder when the world is made.
        GraphicsTest::WriteAsset("assets/textures/experience/exp.png", GraphicsTest::PngBytes(Plain(16, 16, kOrbColour)));
        // A trunk block (its sheet, one colour in every column a segment may take, given once the
        // world has read the block textures).
        blocks.blocks.resize(2);
        blocks.At(1).treeId = 1;
        trees.SetRecord(1, TreeNS::Data());
        g_blockDataTable = &blocks;
        g_treeRegistry = &trees;
        // An item whose icon is one colour.
        Item& gem = const_cast<Item&>(*items.Get(KvTest::TestItems::GEM));
        gem.iconTextureLocation = Upload(Plain(16, 16, kDropColour));
        gem.iconColor = 0xFFFFFFFFu;
        // A projectile type drawn in one colour.
        ProjectileNS::ProjectileAIData ai;
        ProjectileNS::ProjectileTypeData shot;
        shot.ai = projectiles.AddAI(ai);
        shot.width = shot.height = shot.gfxWidth = shot.gfxHeight = 16;
        shot.texture = Upload(Plain(16, 16, kShotColour));
        shotType = projectiles.AddType(shot);
        g_projectileRegistry = &projectiles;
        world = std::make_unique<ClientWorld>(int32_t(kWidth), int32_t(kHeight), ClientWorld::Application());
        blocks.At(1).textureData = Upload(Plain(32, 160, kTreeColour));
        world->Camera().JumpTo(512 * 16, 400 * 16);
        left = world->Camera().viewLeft;
        top = world->Camera().viewTop;
    }
    void TearDown() override
    {
        world.reset();
        g_projectileRegistry = nullptr;
        g_treeRegistry = nullptr;
        g_blockDataTable = nullptr;
        DeviceTest::TearDown();
    }

    enum Kind { NOTHING, TREE, SHOT, DROP, ORB };
    static Color ColourOf(Kind kind)
    {
        switch (kind) {
        case TREE: return kTreeColour;
        case SHOT: return kShotColour;
        case DROP: return kDropColour;
        case ORB: return kOrbColour;
        default: return GraphicsTest::kBlack;
        }
    }
    // A falling tree segment's copy centred on the view's (x, y), as client-bound 32 makes it;
    // false when the copy was refused.
    bool Tree(int32_t id, double x, double y)
    {
        Kelvane::ByteStream b;
        b.WriteVarUInt(static_cast<uint32_t>(id));
        b.WriteVarUInt(1);
        for (int32_t v : {1, 512, 400}) b.WriteVarInt(v);
        b.WriteVarUInt(8u << 24);
        b.WriteDouble(left + x - 8);
        b.WriteDouble(top + y - 8);
        b.WriteBoolean(true);
        b.WriteVarInt(0);
        b.WriteBoolean(true);
        return world->Trees()->ReadCreatePacket(b);
    }
    // A thing of the kind centred on the view's (x, y).
    void Put(Kind kind, double x, double y)
    {
        const int32_t id = ++made;
        if (kind == TREE) {
            ASSERT_TRUE(Tree(id, x, y));
        } else if (kind == SHOT) {
            ASSERT_NE(world->Projectiles()->Create(true, shotType, BaseAttack{}, true, true, 0, left + x, top + y, 0, 0), nullptr);
        } else if (kind == DROP) {
            ASSERT_NE(world->Drops()->CreateFromPacket(id, 1, items.Stack(KvTest::TestItems::GEM, 1), left + x, top + y, 0, 0),
                      nullptr);
        } else if (kind == ORB) {
            ASSERT_NE(world->Orbs()->CreateFromPacket(id, 1, false, left + x, top + y, 0, 0), nullptr);
        }
    }

    BlockDataTable blocks;
    TreeRegistry trees;
    KvTest::TestItems items;
    ProjectileRegistry projectiles;
    int32_t shotType = 0;
    int32_t made = 0;
    std::unique_ptr<ClientWorld> world;
    double left = 0, top = 0;
};

} // namespace

TEST_F(ClientWorldDrawOrder, LaterKindsOfThingsAreDrawnOverEarlierOnes)
{
    // Pairs, one at each place, and things alone. An orb is drawn a little see-through and
    // greyed: the place shows the colour of the thing on top, not of the thing under it.
    const struct {
        const char* what;
        int x, y;
        Kind under, top;
    } places[] = {{"a drop over a tree segment", 24, 24, TREE, DROP},
                  {"a drop over a projectile", 64, 24, SHOT, DROP},
                  {"an orb over a projectile", 104, 24, SHOT, ORB},
                  {"an orb over a drop", 24, 80, DROP, ORB},
                  {"a projectile over a tree segment", 64, 80, TREE, SHOT},
                  {"a tree segment alone", 104, 80, NOTHING, TREE},
                  {"a projectile alone", 140, 80, NOTHING, SHOT},
                  {"an orb alone", 140, 24, NOTHING, ORB}};
    for (const auto& p : places) {
        Put(p.under, p.x, p.y);
        Put(p.top, p.x, p.y);
    }
    world->Orbs()->Prepare();
    // The orbs' picture is decoded off the main thread: the frame is drawn once it is there.
    ASSERT_TRUE(KvTest::PumpUntil([] { Kelvane::g_renderThread.ProcessOpQueue(); },
                                  [&] {
                                      device->Clear(Color(0, 0, 0, 255));
                                      world->OrbRenderer().DrawAll(*world->Orbs(), left, top, int32_t(kWidth), int32_t(kHeight));
                                      return Pixel(140, 24).green > 100;
                                  }));
    device->Clear(Color(0, 0, 0, 255));
    world->Render(*device, int32_t(kWidth), int32_t(kHeight));
    const auto distance = [](const Color& a, const Color& b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        const Color seen = Pixel(p.x, p.y);
        EXPECT_LT(distance(seen, ColourOf(p.top)), distance(seen, ColourOf(p.under))) << seen.ToString().c_str();
        EXPECT_LT(distance(seen, ColourOf(p.top)), 200) << seen.ToString().c_str();
    }
}

// The client world is made before the game data load: the falling tree copies take the block and
// tree tables when the content is bound, or every segment the server reports would be refused.
// Made after them, it leaves the loaded block table the loaded one.
TEST_F(ClientWorldDrawOrder, FallingTreesAreShownOnceTheContentIsBound)
{
    EXPECT_EQ(g_blockDataTable, &blocks) << "making the world left the loaded table the loaded one";
    world.reset();
    g_blockDataTable = nullptr;
    g_treeRegistry = nullptr;
    world = std::make_unique<ClientWorld>(int32_t(kWidth), int32_t(kHeight), ClientWorld::Application());
    EXPECT_FALSE(Tree(1, 24, 24)) << "no tables yet: no tree";
    g_blockDataTable = &blocks;
    g_treeRegistry = &trees;
    world->BindContent();
    EXPECT_TRUE(Tree(2, 24, 24));
    EXPECT_EQ(world->Trees()->Count(), 1u);
}

// A frame reports its view's parts to an observer in the order it draws them, each once it is
// drawn: a projectile shows first at the entities' report, not before.
TEST_F(ClientWorldDrawOrder, AFrameReportsEachPartOfItsViewOnceDrawn)
{
    using Part = ClientWorld::FramePart;
    Put(SHOT, 64, 24);
    std::vector<Part> parts;
    std::vector<bool> shotShown;
    world->SetFramePartObserver([&](Part part) {
        parts.push_back(part);
        const Color seen = Pixel(64, 24);
        shotShown.push_back(seen.red == kShotColour.red && seen.green == kShotColour.green &&
                            seen.blue == kShotColour.blue);
    });
    device->Clear(Color(0, 0, 0, 255));
    world->Render(*device, int32_t(kWidth), int32_t(kHeight));
    const std::vector<Part> expected = {Part::BEGIN,   Part::SKY,    Part::BLOCKS, Part::FURNITURE,
                                        Part::BLOCKS,  Part::ENTITIES, Part::BLOCKS, Part::WEATHER,
                                        Part::BLOCKS,  Part::ENTITIES, Part::BLOCKS, Part::LIGHT,
                                        Part::OVERLAYS};
    ASSERT_EQ(parts, expected);
    EXPECT_FALSE(shotShown[4]) << "drawn before the entities' part ended";
    EXPECT_TRUE(shotShown[5]) << "not drawn by the entities' part";

    // Without an observer, a frame reports nothing more.
    world->SetFramePartObserver(nullptr);
    world->Render(*device, int32_t(kWidth), int32_t(kHeight));
    EXPECT_EQ(parts.size(), expected.size());
}
