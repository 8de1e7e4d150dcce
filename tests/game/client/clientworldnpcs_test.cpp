// The client world's NPC renderer: built with the world, its bar texture read from the assets
// folder with its size, and the in-game frame drawing the NPCs of the manager attached with a
// health bar over the rest of the view.
#include <gtest/gtest.h>

#include <memory>

#include "client/clientworld.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "npcs/npcaiclient.h"
#include "npcs/npcclient.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "render/npcrenderer.h"
#include "support/kvgraphicstest.h"

using Kelvane::Color;

namespace {

// Fixture and tests for how a client world shows NPCs. SetUp writes a bar picture and registers
// one NPC type with 100 health, but leaves the world to each test, so a test can change the assets
// or globals that the world meets when it is made. The tests then put NPCs into the fixture's own
// manager, attach it to the world and check the renderer's state or the pixels of a frame. The
// last test goes through the world's NPC AI instead, and counts the effects its flame service
// adds.
class ClientWorldNpcs : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The bar: a white fill above a frame, 24 x 6.
        GraphicsTest::WriteAsset("assets/textures/ui/hp_bar.png",
                                 GraphicsTest::PngBytes(GraphicsTest::MakeImage(24, 6, [](unsigned, unsigned) {
                                     return Color(255, 255, 255, 255);
                                 })));
        NpcTypeRecord walker;
        walker.width = walker.height = 16;
        walker.health = 100;
        walkerId = registry.AddType(walker, NpcAIRecord());
    }
    void TearDown() override
    {
        // The world goes first: after AttachNpcs its renderer points at npcs, and the graphics
        // device must still be up while the world is destroyed.
        world.reset();
        npcs.Clear();
        DeviceTest::TearDown();
    }

    NpcRegistry registry;
    // Takes the address of registry, so registry has to stay declared above it: built earlier,
    // destroyed later.
    NpcNS::Npc npcs{false, nullptr, &registry, nullptr};
    std::unique_ptr<ClientWorld> world;
    int32_t walkerId = 0;
};

} // namespace

TEST_F(ClientWorldNpcs, TheFrameDrawsTheAttachedNpcsBarsOverTheView)
{
    world = std::make_unique<ClientWorld>(int32_t(kWidth), int32_t(kHeight), ClientWorld::Application());
    NpcNS::Renderer& renderer = world->NpcRenderer();
    EXPECT_NE(renderer.HealthBarTexture()._id, 0u) << "read from the assets folder at set-up";
    EXPECT_EQ(renderer.Manager(), static_cast<NpcNS::Npc*>(world->Npcs())) << "the world's own NPC copies are drawn until others are attached";

    world->Camera().JumpTo(512 * 16, 400 * 16);
    const double left = world->Camera().viewLeft, top = world->Camera().viewTop;
    NpcNS::Entity& npc = npcs.Create(walkerId, left + 40, top + 30, 0, 0);
    // Half of the type's 100 health, so 12 of the bar's 24 pixels are filled: x from 36 up to 48.
    npc.health = 50;
    world->AttachNpcs(&npcs);
    EXPECT_EQ(renderer.Manager(), &npcs);
    // A texture that is there now (the file's is decoded when first drawn), of the same size.
    renderer.SetHealthBarTexture(Upload(GraphicsTest::MakeImage(24, 6, [](unsigned, unsigned) {
                                     return Color(255, 255, 255, 255);
                                 })),
                                 24, 6);
    world->Render(*device, int32_t(kWidth), int32_t(kHeight));
    EXPECT_EQ(renderer.View().x, left) << "the frame hands the renderer its view";
    // The bar's left edge at 40 + 8 - 12 = 36, its top at 30 + 16 + 8 = 54; half of 24 filled.
    const Color fill = Pixel(37, 55);
    // x 58 lies in the unfilled half, 48 to 60, and x 37 in the filled one. Both samples are on
    // the bar's second row, one below its top at 54.
    const Color frame = Pixel(58, 55);
    EXPECT_GT(fill.green, 40) << fill.ToString().c_str();
    EXPECT_GT(frame.red, 150) << frame.ToString().c_str();
    EXPECT_GT(frame.red, fill.red + 40) << "the fill covers the frame's left half";
}

TEST_F(ClientWorldNpcs, AMissingBarTextureLeavesTheGameWithoutBars)
{
    // SetUp has already written the picture, so it must be removed before the world is made, which
    // is when the texture is looked up.
    std::filesystem::remove(GraphicsTest::AssetFolder() / "assets/textures/ui/hp_bar.png");
    KvTest::Logged([&] { world = std::make_unique<ClientWorld>(int32_t(kWidth), int32_t(kHeight), ClientWorld::Application()); });
    EXPECT_EQ(world->NpcRenderer().HealthBarTexture()._id, 0u);
    NpcNS::Entity& npc = npcs.Create(walkerId, 0, 0, 0, 0);
    npc.health = 50;
    world->AttachNpcs(&npcs);
    EXPECT_TRUE(world->NpcRenderer().HealthBarSprites().empty());
}

TEST_F(ClientWorldNpcs, TheNpcAIsFlamesBecomeEffectsWhereTheViewSeesThem)
{
    EffectRegistry effects;
    EffectType flame;
    flame.width = flame.height = 8;
    flame.disappearTime = 20;
    g_effects.fireFlame = effects.AddType(flame);
    world = std::make_unique<ClientWorld>(int32_t(kWidth), int32_t(kHeight), ClientWorld::Application());
    world->Camera().JumpTo(512 * 16, 400 * 16);
    const double left = world->Camera().viewLeft, top = world->Camera().viewTop;
    const auto& spawnFlame = world->NpcAI().Services().spawnFlame;
    ASSERT_TRUE(static_cast<bool>(spawnFlame)) << "the client AI has its flame service";
    const unsigned before = world->Effects().Count();
    // The position is in world coordinates, 100 right of and 80 below the view's corner, hence
    // inside the view.
    spawnFlame(left + 100, top + 80, 1.0, -1.0, 0.8f);
    EXPECT_EQ(world->Effects().Count(), before + 1);
    spawnFlame(left - 50000, top + 80, 1.0, -1.0, 0.8f);
    EXPECT_EQ(world->Effects().Count(), before + 1) << "far out of view: none";
    // The effects registry is local to this test and is gone before TearDown runs, so the world is
    // destroyed here while the registry still exists.
    world.reset();
    // The id is global and would outlive the registry that gave it, reaching later tests.
    g_effects.fireFlame = 0;
}
