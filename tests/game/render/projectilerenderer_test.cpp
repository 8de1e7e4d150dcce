// The projectiles' drawing: the general draw's sprite (position with the type's offsets and the
// camera, the frame, turn and tint), hidden projectiles and "Draw_Pet" draw nothing, and the
// pass draws only what is live, of the layer and in view.
#include <gtest/gtest.h>

#include <cmath>

#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "render/projectilerenderer.h"

namespace {

// Registers four projectile types that differ in one respect each and checks the sprites and
// counts the renderer gives for them. No graphics device is used.
class ProjectileRendererTest : public testing::Test {
protected:
    ProjectileRendererTest()
    {
        ProjectileNS::ProjectileAIData general;
        ProjectileNS::ProjectileAIData pet;
        pet.pDraw = ProjectileNS::DrawKind::PET;
        generalAI = registry.AddAI(general);
        petAI = registry.AddAI(pet);
        ProjectileNS::ProjectileTypeData type;
        type.ai = generalAI;
        // The box, the frame and the offsets all have different values, so a result that mixes
        // them up gives a wrong number.
        type.width = 8;
        type.height = 6;
        type.gfxWidth = 12;
        type.gfxHeight = 10;
        type.gfxOffsetX = -2;
        type.gfxOffsetY = -3;
        // Only an id to be found again in the sprite; no picture is uploaded for it.
        type.texture = Kelvane::TextureLocation(77, false, 1);
        arrow = registry.AddType(type);
        type.ai = petAI;
        pet_ = registry.AddType(type);
        // The same record is changed and registered again, so whatever one type sets must be put
        // back for the next: the AI here, and the texture after blank.
        type.ai = generalAI;
        type.texture = Kelvane::TextureLocation();
        blank = registry.AddType(type);
        type.texture = Kelvane::TextureLocation(77, false, 1);
        type.foreground = true;
        front = registry.AddType(type);
        // Covers x 100 to 740 and y 200 to 680 of the world.
        renderer.SetView(EntityNS::RenderView{100.0, 200.0, 640, 480});
    }
    // Takes the centre, not the corner: with a box 8 wide, 300.5 puts the left edge at 296.5.
    ProjectileNS::Entity& Make(int type, double cx, double cy)
    {
        ProjectileNS::Entity* p = client.Create(true, type, BaseAttack{}, true, true, 0, cx, cy, 0, 0);
        // EXPECT and not ASSERT, since a gtest ASSERT can only stand in a function returning void.
        EXPECT_NE(p, nullptr);
        return *p;
    }

    ProjectileRegistry registry;
    int generalAI = 0, petAI = 0, arrow = 0, pet_ = 0, blank = 0, front = 0;
    ProjectileNS::ProjectileClient client{ProjectileNS::ClientLinks{}, &registry};
    ProjectileNS::Renderer renderer{&client};
};

} // namespace

TEST_F(ProjectileRendererTest, TheGeneralDrawPlacesOneFrameWithTheTypesOffsets)
{
    ProjectileNS::Entity& p = Make(arrow, 300.5, 400.5);
    // Box at (296.5, 397.5); screen = floor(-2 + 296.5 - 100), floor(-3 + 397.5 - 200).
    std::vector<ProjectileNS::ProjectileSprite> sprites = renderer.GeneralSprites(p);
    ASSERT_EQ(sprites.size(), 1u);
    // Both sums come to 194.5 and are floored, so 194 also shows that the position is not rounded
    // up.
    EXPECT_FLOAT_EQ(sprites[0].x, 194.0f);
    EXPECT_FLOAT_EQ(sprites[0].y, 194.0f);
    EXPECT_EQ(sprites[0].texture._id, 77u);
    EXPECT_EQ(sprites[0].source.width, 12u) << "one frame of the type's size";
    EXPECT_EQ(sprites[0].source.height, 10u);
    // Half of the 12 x 10 frame, not half of the 8 x 6 box.
    EXPECT_FLOAT_EQ(sprites[0].ex.origin.x, 6.0f) << "turned about the frame's centre";
    EXPECT_FLOAT_EQ(sprites[0].ex.origin.y, 5.0f);
    EXPECT_EQ(sprites[0].colour, 0xFFFFFFFFu) << "opaque white until something tints it";

    // Added before the floor: 194.5 + 10 = 204.5, giving 204.
    p.spriteOffsetX = 10;
    p.cut.x = 24;
    p.rotateAngle = 0.5;
    client.AnimateFrame(p);
    sprites = renderer.GeneralSprites(p);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_FLOAT_EQ(sprites[0].x, 204.0f);
    EXPECT_FLOAT_EQ(sprites[0].ex.angle, 0.5f);

    // The projectile still has its texture and gave a sprite just above, so only this flag can
    // empty the list.
    p.hidden = true;
    EXPECT_TRUE(renderer.GeneralSprites(p).empty()) << "a projectile the prediction hid";
    EXPECT_TRUE(renderer.GeneralSprites(Make(blank, 300, 400)).empty()) << "no texture, nothing to draw";
}

TEST_F(ProjectileRendererTest, ThePassDrawsWhatIsLiveInViewAndOfTheLayer)
{
    Make(arrow, 300, 400);                // in view, layer 0
    Make(pet_, 310, 400);                 // in view, draws nothing but is handed to Draw
    Make(front, 320, 400);                // layer 1
    Make(arrow, 2000, 400);               // out of view
    ProjectileNS::Entity& dead = Make(arrow, 330, 400);
    // Placed in view and on layer 0, so only being inactive keeps it out of the count.
    dead.SetControl(EntityNS::CONTROL_INACTIVE, true);
    // The first arrow and the pet. The pet counts although it draws nothing, because the number is
    // of projectiles handed to Draw; the arrow at 2000 lies beyond 740.
    EXPECT_EQ(renderer.DrawAll(0, 0), 2);
    EXPECT_EQ(renderer.DrawAll(1, 0), 1);
    EXPECT_EQ(renderer.Failures(), 0);
}
