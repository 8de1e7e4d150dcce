// Skeletons drawn and read back: texture slots placed by the world matrices in drawing order,
// skipped slots and hidden subtrees, mirrored joints, debug outlines, and whole collections drawn
// through an ECS camera of a running game framework.
#include <gtest/gtest.h>

#include "ecs/kvecsentitymanager.h"
#include "ecs/kvgameframework.h"
#include "engine/skeleton2d/skeletontest.h"
#include "support/kvgraphicstest.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using SkeletonTest::Named;

namespace {

const Color kBlack(0, 0, 0, 255);

// 4 x 4 texels that all differ.
Color Texel(unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); }

class SkeletonRenderTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        DeviceTest::SetUp();
        texture = Upload(MakeImage(4, 4, Texel));
        red = Upload(MakeImage(4, 4, [](unsigned, unsigned) { return Color(255, 0, 0, 255); }));
        green = Upload(MakeImage(4, 4, [](unsigned, unsigned) { return Color(0, 255, 0, 255); }));
    }
    void Draw(const std::function<void()>& f)
    {
        device->Clear(kBlack);
        g_pSprite->Begin();
        f();
        g_pSprite->End();
    }
    static void Skin(Joint& j, const TextureLocation& t, float x = 0, float y = 0)
    {
        j.SetTexture("skin", t, Vector2T<float>(x, y), Rect<int, unsigned int>(0, 0, 4, 4));
    }
    // The 4 x 4 texels drawn with their top-left corner at (x, y), one pixel each.
    ::testing::AssertionResult TexelsAt(int x, int y, bool mirrored = false)
    {
        for (unsigned ty = 0; ty < 4; ++ty)
            for (unsigned tx = 0; tx < 4; ++tx) {
                const int px = mirrored ? x - 1 - int(tx) : x + int(tx);
                auto r = Near(Pixel(px, y + int(ty)), Texel(tx, ty), 0, false);
                if (!r) return r << " at texel " << tx << "," << ty;
            }
        return ::testing::AssertionSuccess();
    }

    TextureLocation texture, red, green;
};

} // namespace

TEST_F(SkeletonRenderTest, SlotsArePlacedByTheWorldMatricesInDrawingOrder)
{
    auto joints = std::make_shared<JointCollection>();
    auto root = Named("r", 4, 4), back = Named("back"), front = Named("front"), hidden = Named("hidden");
    joints->SetRoot(root);
    root->GetTransform().position = Vector2T<double>(20, 30);
    root->GetTransform().UpdateMatrix();
    Skin(*root, texture);
    Skin(*back, red, 2, 0); // overlaps the root's right half, drawn before it
    Skin(*front, green, 0, 2); // overlaps its bottom half, drawn after it
    root->AddChild(Vector2T<float>(0, 0), back, false);
    root->AddChild(Vector2T<float>(0, 0), front);
    root->AddChild(Vector2T<float>(40, 0), hidden);
    Skin(*hidden, texture);
    hidden->SetVisible(false);
    root->ClearTexture("empty"); // id 0: skipped
    root->SetTexture("nothing", texture, Vector2T<float>(10, 0), Rect<int, unsigned int>()); // source 0: skipped

    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    for (int x = 0; x < 4; ++x) {
        EXPECT_TRUE(Near(Pixel(20 + x, 30), Texel(unsigned(x), 0), 0, false)) << "the root over its back child: " << x;
        EXPECT_TRUE(Near(Pixel(20 + x, 33), Color(0, 255, 0, 255), 0, false)) << "the front child over the root: " << x;
    }
    EXPECT_TRUE(Near(Pixel(25, 30), Color(255, 0, 0, 255), 0, false)) << "the back child where the root does not cover";
    EXPECT_TRUE(Near(Pixel(30, 30), kBlack, 0, false)) << "the slot without source";
    EXPECT_TRUE(Near(Pixel(60, 30), kBlack, 0, false)) << "the hidden child";

    // An offset moves every vertex; a mirrored root draws its texels mirrored.
    Draw([&] { root->Render(Vector2T<float>(50, 40)); });
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(Near(Pixel(70 + x, 70), Texel(unsigned(x), 0), 0, false)) << x;
    root->GetTransform().scale = Vector2T<float>(-1, 1);
    root->GetTransform().UpdateMatrix();
    front->SetVisible(false);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(TexelsAt(20, 30, true));
    root->SetVisible(false);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(18, 31), kBlack, 0, false)) << "an invisible root draws nothing";
}

// A top joint draws from a list of its tree's slots: each drawing sees the slots, children,
// drawing sides and visibility as they are, and matrices changed since the last drawing.
TEST_F(SkeletonRenderTest, DrawingFollowsEveryChangeOfTheTree)
{
    auto joints = std::make_shared<JointCollection>(), holding = std::make_shared<JointCollection>();
    auto root = Named("r", 4, 4), child = Named("c");
    joints->SetRoot(root);
    root->GetTransform().position = Vector2T<double>(20, 30);
    root->GetTransform().UpdateMatrix();
    Skin(*root, texture);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(TexelsAt(20, 30));

    // A child added after the first drawing, in front, then moved behind.
    Skin(*child, red);
    root->AddChild(Vector2T<float>(2, 0), child);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(23, 30), Color(255, 0, 0, 255), 0, false)) << "in front of the root";
    EXPECT_TRUE(Near(Pixel(25, 30), Color(255, 0, 0, 255), 0, false));
    root->AddChild(Vector2T<float>(2, 0), child, false);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(23, 30), Texel(3, 0), 0, false)) << "behind the root";
    EXPECT_TRUE(Near(Pixel(25, 30), Color(255, 0, 0, 255), 0, false));

    // A slot changed, one added, one cleared.
    Skin(*child, green);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(25, 30), Color(0, 255, 0, 255), 0, false)) << "the changed slot";
    child->SetTexture("second", red, Vector2T<float>(0, 4), Rect<int, unsigned int>(0, 0, 4, 4));
    root->ClearTexture("skin");
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(21, 30), kBlack, 0, false)) << "the cleared slot";
    EXPECT_TRUE(Near(Pixel(23, 30), Color(0, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(23, 34), Color(255, 0, 0, 255), 0, false)) << "the added slot";

    // Matrices changed without any change of the tree, and the child hidden, shown, removed.
    root->GetTransform().position = Vector2T<double>(40, 50);
    root->UpdateMatrices();
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(43, 50), Color(0, 255, 0, 255), 0, false));
    child->SetVisible(false);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(43, 50), kBlack, 0, false));
    child->SetVisible(true);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(43, 50), Color(0, 255, 0, 255), 0, false));
    ASSERT_TRUE(root->RemoveChild(child));
    Skin(*root, texture);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(TexelsAt(40, 50)) << "the removed child is not drawn";
    EXPECT_TRUE(Near(Pixel(44, 50), kBlack, 0, false));

    // Drawn from a joint below the top (which walks its subtree), the same as from the top.
    auto holder = Named("h");
    holding->SetRoot(holder);
    holder->AddChild(Vector2T<float>(40, 50), root);
    root->AddChild(Vector2T<float>(2, 0), child);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(43, 50), Color(0, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(41, 50), Texel(1, 0), 0, false));
    Draw([&] { holder->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(43, 50), Color(0, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(41, 50), Texel(1, 0), 0, false));
}

// The list keeps each slot's corners in world space, kept up by every write of the joint's world
// matrix: a whole transform assigned, and joints that leave the tree or outlive its top joint and
// change afterwards (which must not reach a list that is gone).
TEST_F(SkeletonRenderTest, CornersFollowAssignedTransformsAndJointsThatLeaveTheTree)
{
    auto joints = std::make_shared<JointCollection>();
    auto root = Named("r", 4, 4), child = Named("c");
    joints->SetRoot(root);
    Skin(*root, texture);
    Skin(*child, red);
    root->AddChild(Vector2T<float>(10, 0), child);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(TexelsAt(0, 0));
    EXPECT_TRUE(Near(Pixel(11, 1), Color(255, 0, 0, 255), 0, false));

    // An assignment writes the world matrix without a rebuild.
    const Transform2D placed(Vector2T<double>(60, 70));
    root->GetTransform() = placed;
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(TexelsAt(60, 70)) << "the assigned placement";
    EXPECT_TRUE(Near(Pixel(1, 1), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(11, 1), Color(255, 0, 0, 255), 0, false)) << "the child is rebuilt by its own writes only";

    // A child taken out keeps changing; the tree it left and the tree it joins draw it as they are.
    ASSERT_TRUE(root->RemoveChild(child));
    child->GetTransform().position = Vector2T<double>(30, 5);
    child->UpdateMatrices();
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(31, 6), kBlack, 0, false)) << "no longer drawn by its old tree";
    Draw([&] { child->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(31, 6), Color(255, 0, 0, 255), 0, false)) << "drawn as a top joint of its own";
    root->AddChild(Vector2T<float>(2, 2), child);
    Draw([&] { root->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(63, 73), Color(255, 0, 0, 255), 0, false)) << "back under the root";
    // Drawn from the child itself, now below the top, the same.
    Draw([&] { child->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(63, 73), Color(255, 0, 0, 255), 0, false));

    // The top joint goes while the child is held elsewhere; the child changes and draws alone.
    joints.reset();
    root.reset();
    ASSERT_EQ(child->GetParent(), nullptr);
    child->GetTransform().position = Vector2T<double>(40, 40);
    child->UpdateMatrices();
    Draw([&] { child->Render(Vector2T<float>(0, 0)); });
    EXPECT_TRUE(Near(Pixel(41, 41), Color(255, 0, 0, 255), 0, false));
}

TEST_F(SkeletonRenderTest, DebugDrawingOutlinesPivotsAndCorners)
{
    auto j = Named("j", 20, 10);
    j->GetTransform().position = Vector2T<double>(40, 40);
    j->GetTransform().UpdateMatrix();
    j->Update();
    device->Clear(kBlack);
    j->RenderDebug(Vector2T<float>(0, 0));
    // W(0, 0) = (40, 40): red 2 x 2 from (39, 39); W(0, h) = (40, 50): green; W(w, h/2) = (60, 45): blue.
    EXPECT_TRUE(Near(Pixel(39, 39), Color(255, 0, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(39, 49), Color(0, 255, 0, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(59, 44), Color(0, 0, 255, 255), 0, false));
    // The outline's top edge runs along y = 40 between the corners.
    int white = 0;
    for (int x = 44; x < 56; ++x) white += Near(Pixel(x, 40), Color(255, 255, 255, 255), 0, false) ? 1 : 0;
    EXPECT_GE(white, 10);
    EXPECT_TRUE(Near(Pixel(50, 45), kBlack, 0, false)) << "hollow";
}

TEST_F(SkeletonRenderTest, CollectionsDrawWhereTheCameraSeesTheirRoot)
{
    auto joints = std::make_shared<JointCollection>();
    auto root = Named("r", 4, 4);
    joints->SetRoot(root);
    Skin(*root, texture);
    root->GetTransform().position = Vector2T<double>(30, 20);
    root->GetTransform().UpdateMatrix();

    // A camera the camera system has not recorded, or no framework: the offset of a camera at the
    // origin, (0, 0).
    Camera unrecorded;
    EXPECT_EQ(JointCollection::GetRenderOffset(unrecorded, 30, 20), Vector2T<float>(0, 0));
    Draw([&] { joints->Render(unrecorded); });
    EXPECT_TRUE(TexelsAt(30, 20));

    ECS::EntityManager& world = ECS::EntityManager::GetInstance();
    world.RemoveAll();
    GameFramework framework;
    GameFramework::SetCurrent(&framework);
    framework.Init();
    const ECS::Entity cameraEntity = world.AddEntity(ECS::ArchetypeMask{ECS::ComponentID::Camera});
    const ECS::Entity second = world.AddEntity(ECS::ArchetypeMask{ECS::ComponentID::Camera});
    world.Flush();
    world.GetComponent<ECS::TransformComponent>(cameraEntity)->SetPosition(Vector3T<double>(25, -10, -5));
    world.GetComponent<ECS::CameraComponent>(second)->SetTargetDisplay(3);
    framework.Update();
    Camera& camera = *world.GetComponent<ECS::CameraComponent>(cameraEntity);
    ASSERT_EQ(camera.GetDataIndexInTargetDisplay(), 0);
    EXPECT_EQ(JointCollection::GetRenderOffset(camera, 30, 20), Vector2T<float>(-25, 10));
    Draw([&] { joints->Render(camera); });
    EXPECT_TRUE(TexelsAt(5, 30)) << "moved by the camera's offset";
    Draw([&] { joints->RenderDebug(camera); });
    Camera& other = *world.GetComponent<ECS::CameraComponent>(second);
    EXPECT_EQ(JointCollection::GetRenderOffset(other, 30, 20), Vector2T<float>(0, 0)) << "another display, another offset";

    // A recorded index past its display's list, or a display above 7: out of range, not drawn.
    Camera stale(camera);
    stale.SetDataIndexInTargetDisplay(5);
    EXPECT_EQ(SkeletonTest::ErrorOf([&] { joints->Render(stale); }), "invalid vector<T> subscript");
    EXPECT_EQ(SkeletonTest::ErrorOf([&] { JointCollection().Render(camera); }), "JointCollection has no root.");

    GameFramework::SetCurrent(nullptr);
    framework.Exit();
    world.RemoveAll();
}
