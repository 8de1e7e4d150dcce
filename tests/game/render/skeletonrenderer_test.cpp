// Skeleton drawing: where a bone's sprite goes on either facing (its pivot stays put whatever it
// turns), screen-mode drawing leaving the skeleton placed as it was, the player pass's visibility
// rules and hooks, and the default skin's figure drawn into a window: its shirt, trousers, eye
// and hair where the figure says, mirrored after turning.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "players/player.h"
#include "players/playerskeleton.h"
#include "render/boneobject.h"
#include "render/playerpass.h"
#include "render/skeletonrenderer.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestpaths.h"

namespace PlayerBone = PlayerNS::PlayerBone;

namespace {

SkeletonNS::Bone OneBone(bool flip, double pivotX, double pivotY)
{
    SkeletonNS::Bone b;
    b.width = 12;
    b.height = 16;
    b.textureOffsetX = -16;
    b.textureOffsetY = -14;
    b.textureWidth = 48;
    b.textureHeight = 48;
    b.textureBeginIndex = 2;
    b.textureCount = 1;
    b.originX = 100;
    b.originY = 50;
    b.pivotX = pivotX;
    b.pivotY = pivotY;
    b.flip = flip;
    b.absAngle = 0.5;
    return b;
}

struct Players : PlayerNS::Player {
    Players() : Player(false, nullptr) {}
    void TickPlayer(PlayerNS::Entity&) override {}
};

} // namespace

TEST(SkeletonRenderer, ABoneSpriteTurnsAboutThePivotOnEitherFacing)
{
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "unflipped");
        const SkeletonNS::Bone b = OneBone(flip, 6, 15);
        const BoneSprite s = PlaceBoneSprite(b, 30, 10);
        EXPECT_EQ(s.sourceX, 96);
        EXPECT_EQ(s.sourceY, 0);
        EXPECT_EQ(s.sourceWidth, 48);
        EXPECT_EQ(s.sourceHeight, 48);
        EXPECT_EQ(s.flip, flip);
        EXPECT_FLOAT_EQ(s.angle, 0.5f);
        // Unflipped the cell lies at the offset; flipped it is measured from the bone's right edge.
        EXPECT_FLOAT_EQ(s.x, flip ? 100 + 12 - 48 + 16 - 30 : 100 - 16 - 30);
        EXPECT_FLOAT_EQ(s.y, 50 - 14 - 10);
        // The origin is the pivot's place in the quad, so the batcher turns the bone about it.
        EXPECT_FLOAT_EQ(s.x + s.originX, 100 + 6 - 30);
        EXPECT_FLOAT_EQ(s.y + s.originY, 50 + 15 - 10);
    }
}

TEST(SkeletonRenderer, ScreenModeLeavesTheSkeletonPlacedAsItWas)
{
    auto s = PlayerNS::BuildPlayerSkeleton(1);
    s->x = 300;
    s->y = 200;
    s->Update();
    const double headX = s->BoneById(PlayerBone::HEAD).originX;
    struct Counting : SkeletonRenderer {
        std::vector<double> originsX;
        void DrawBone(const SkeletonNS::Bone& bone) override { originsX.push_back(bone.originX); }
    } renderer;
    renderer.DrawAt(*s, true, 10, 20);
    // Drawn where asked: the body's origin at (10 + 8, 20 + 12); the body is the 8th bone drawn.
    ASSERT_EQ(renderer.originsX.size(), 11u);
    EXPECT_EQ(renderer.originsX[7], 18.0);
    EXPECT_EQ(s->x, 300.0);
    EXPECT_EQ(s->BoneById(PlayerBone::HEAD).originX, headX);
    EXPECT_FALSE(renderer.screenMode);
}

TEST(PlayerPass, VisibilityFollowsDeathInvisibilityAndBlinking)
{
    struct Case {
        const char* what;
        uint8_t dying;
        int32_t deathTimer;
        uint8_t invisible, invincible;
        int32_t time;
        bool skeleton;
        bool visible;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, true, true},
        {"no skeleton", 0, 0, 0, 0, 0, false, false},
        {"invisible", 0, 0, 1, 0, 0, true, false},
        {"invincible at tick 5", 0, 0, 0, 1, 5, true, true},
        {"invincible at tick 3", 0, 0, 0, 1, 3, true, false},
        {"invincible at tick 8", 0, 0, 0, 1, 8, true, false},
        {"invincible at tick 12", 0, 0, 0, 1, 12, true, true},
        {"dying, timer 600", 1, 600, 0, 0, 0, true, true},
        {"dying, timer 541", 1, 541, 0, 0, 0, true, true},
        {"dying, timer 540", 1, 540, 0, 0, 0, true, false},
        {"dying remote, timer 0", 1, 0, 0, 0, 0, true, false},
        {"dying and invisible", 1, 600, 1, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerNS::Entity p;
        p.dying = c.dying;
        p.deathTimer = c.deathTimer;
        p.isInvisibility = c.invisible;
        p.isInvincible = c.invincible;
        p.time = c.time;
        if (c.skeleton) p.skeleton = PlayerNS::BuildPlayerSkeleton(1);
        EXPECT_EQ(IsPlayerVisible(p), c.visible);
    }
    // A dying local player shows for exactly 60 ticks: timer 600 down to 541.
    PlayerNS::Entity p;
    p.skeleton = PlayerNS::BuildPlayerSkeleton(1);
    p.dying = 1;
    int shown = 0;
    for (p.deathTimer = 600; p.deathTimer > 0; --p.deathTimer) shown += IsPlayerVisible(p);
    EXPECT_EQ(shown, 60);
}

TEST(PlayerPass, HooksRunForVisiblePlayersInTableOrderWithTheRendererActive)
{
    Players players;
    Account account;
    account.Reset();
    const int32_t a = players.CreatePlayer(10, 20, account);
    const int32_t b = players.CreatePlayer(30, 40, account);
    const int32_t c = players.CreatePlayer(50, 60, account);
    players.GetPlayer(b)->isInvisibility = 1;
    std::vector<double> rendered;
    std::vector<int32_t> asked;
    SkeletonRenderer renderer;
    PlayerRenderHooks hooks;
    hooks.canRender = [&](PlayerNS::Entity& p) {
        asked.push_back(p.entityID);
        return p.entityID != c;
    };
    hooks.onRender = [&](PlayerNS::Entity& p) {
        EXPECT_EQ(SkeletonRenderer::Active(), &renderer);
        // Placed at the player before its hooks run.
        EXPECT_EQ(p.skeleton->BoneById(PlayerBone::BODY).originX, p.x + 8);
        rendered.push_back(p.x);
    };
    EXPECT_EQ(SkeletonRenderer::Active(), nullptr);
    DrawPlayers(players, renderer, hooks);
    EXPECT_EQ(SkeletonRenderer::Active(), nullptr);
    EXPECT_EQ(asked, (std::vector<int32_t>{a, c}));
    EXPECT_EQ(rendered, (std::vector<double>{10}));
}

// ---- the default skin in a window ------------------------------------------------------------

class SkinPixels : public GraphicsTest::DeviceTest {
protected:
    Kelvane::TextureLocation Strip(const std::string& name)
    {
        const std::string path = std::string(KV_SOURCE_ROOT) + "/mods/Grovanthel/textures/skins/skin_22/" + name;
        const Kelvane::ImageInfo image = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(path), false);
        EXPECT_GT(image.width, 0u) << path;
        Kelvane::TextureLocation location = Upload(image);
        // Loaded as the skins are: one texel covers 2 x 2 pixels.
        location.scale = 2;
        return location;
    }

    // Draws the default skin's figure with the box's top-left at (60, 40).
    void DrawFigure(bool flip)
    {
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        auto s = PlayerNS::BuildPlayerSkeleton(0);
        PlayerNS::ApplySkeletonTextures(*s, Strip("head.png"), Strip("body.png"), Strip("legs.png"), Strip("hair.png"));
        s->SetFlip(flip);
        s->x = 60;
        s->y = 40;
        s->Update();
        SkeletonRenderer renderer;
        Kelvane::g_pSprite->Begin(Kelvane::Sprite::Unsorted);
        renderer.DrawAt(*s, false, 0, 0);
        Kelvane::g_pSprite->End();
    }
};

TEST_F(SkinPixels, TheDefaultSkinsColoursSitWhereTheFigureSaysAndMirrorWhenItTurns)
{
    const Kelvane::Color shirt(224, 32, 192, 255), trousers(255, 136, 0, 255), eye(30, 30, 60, 255),
        hair(120, 40, 20, 255);
    DrawFigure(false);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(76, 58), shirt, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(72, 79), trousers, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(79, 43), eye, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(67, 43), hair, 2));
    // Nothing outside the figure.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(20, 20), Kelvane::Color(0, 0, 0, 255), 2));
    // Turned, the front arm covers the torso's right side: the shirt shows left of it.
    DrawFigure(true);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(72, 58), shirt, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(72, 79), trousers, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(69, 43), eye, 2));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(79, 43), hair, 2));
}

// ---- the menus' bone figure ------------------------------------------------------------------

TEST(BoneObject, ThePreviewFigureStandsLikeThePlayersAndHidesWhatIsHidden)
{
    PlayerNS::Bone bone(1);
    EXPECT_EQ(bone.figure.parts.size(), 11u);
    EXPECT_GE(bone.figure.parts.capacity(), 11u);
    EXPECT_TRUE(bone.figure.parts[PlayerNS::Bone::ITEM].hidden);
    bone.SetPosition(200, 100);
    bone.figure.Update();
    auto skeleton = PlayerNS::BuildPlayerSkeleton(1);
    skeleton->x = 200;
    skeleton->y = 100;
    skeleton->Update();
    const std::pair<int32_t, int32_t> same[] = {
        {PlayerNS::Bone::HEAD, PlayerBone::HEAD},
        {PlayerNS::Bone::BODY, PlayerBone::BODY},
        {PlayerNS::Bone::ARM_A_LOWER, PlayerBone::ARM_A_LOWER},
        {PlayerNS::Bone::ARM_B_LOWER, PlayerBone::ARM_B_LOWER},
        {PlayerNS::Bone::LEG_B_LOWER, PlayerBone::LEG_B_LOWER},
    };
    for (const auto& pair : same) {
        SCOPED_TRACE(pair.first);
        EXPECT_EQ(bone.figure.parts[static_cast<size_t>(pair.first)].x, skeleton->BoneById(pair.second).originX);
        EXPECT_EQ(bone.figure.parts[static_cast<size_t>(pair.first)].y, skeleton->BoneById(pair.second).originY);
    }
    // The head's point (8, 13) on the body's (6, -3).
    const BonePart& body = bone.figure.parts[PlayerNS::Bone::BODY];
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::HEAD].x, body.x + 6 - 8);
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::HEAD].y, body.y - 3 - 13);
    // A hidden part is not moved, nor are its children.
    const double armX = bone.figure.parts[PlayerNS::Bone::ARM_A_LOWER].x;
    bone.figure.parts[PlayerNS::Bone::ARM_A_UPPER].hidden = 1;
    bone.SetPosition(300, 100);
    bone.figure.Update();
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::ARM_A_LOWER].x, armX);
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::BODY].x, 308.0);
    // ResetPose hides the item and straightens every part.
    bone.figure.parts[PlayerNS::Bone::BODY].angle = 0.4;
    bone.figure.parts[PlayerNS::Bone::ITEM].hidden = 0;
    bone.ResetPose();
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::BODY].angle, 0.0);
    EXPECT_TRUE(bone.figure.parts[PlayerNS::Bone::ITEM].hidden);
    // A mirrored figure mirrors every part's points; a joint naming no part is skipped.
    bone.figure.mirror = 1;
    bone.figure.parts[PlayerNS::Bone::BODY].joints.push_back({0, 99, 0, 1, 1});
    bone.figure.Update();
    EXPECT_EQ(bone.figure.parts[PlayerNS::Bone::BODY].points[0].placedX, body.x + 12 - 6);
}
