/*
 * Checks the camera's view and projection matrices, the settings it refuses or clamps, and who
 * holds its cached results. The view is computed from the transform passed to each call, so tests
 * move, swap or reparent transforms between calls to catch an answer kept too long. The projection
 * depends on field of view, clipping planes, viewport share and output size. Cache ownership is
 * followed through the shared CachesInUse count, compared with a starting value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ecs/kvcamera.h"
#include "engine/ecs/kvscenetest.h"
#include "input/kvgamewindow.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using KvSceneTest::AxisAngle;
using KvSceneTest::kHalfPi;
using KvSceneTest::MatrixNear;
using KvSceneTest::Vector3Near;

namespace {
// The view at the origin looking along +Z with +Y up: x turns to -x and z to -z.
const MatrixT<double> kViewAtOrigin(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
} // namespace

TEST(Camera, ViewDependsOnlyOnTheCurrentPose)
{
    // A fresh camera at the origin gets the real view of that pose, not the cache's initial
    // identity, and the same matrix as after going away and coming back.
    Transform transform;
    Camera fresh;
    EXPECT_EQ(fresh.GetViewMatrix(transform), kViewAtOrigin);

    Camera travelled;
    transform.SetPosition(Vector3T<double>(4, 5, 6));
    travelled.GetViewMatrix(transform);
    transform.SetPosition(Vector3T<double>(0, 0, 0));
    EXPECT_EQ(travelled.GetViewMatrix(transform), kViewAtOrigin);

    // The same camera asked about another transform answers for that one.
    Transform other(Vector3T<double>(0, 0, -3));
    // An eye at z -3 sees the world origin three units ahead, and ahead is negative z in the view.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(travelled.GetViewMatrix(other), 0, 0, 0), 0, 0, -3));
}

TEST(Camera, ViewLooksAlongTheRotatedZWithRotatedYUp)
{
    // Turned a quarter about Y, +Z becomes +X.
    Transform transform(Vector3T<double>(1, 2, 3), AxisAngle(0, 1, 0, kHalfPi));
    Camera camera;
    const MatrixT<double>& view = camera.GetViewMatrix(transform);
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(view, 1, 2, 3), 0, 0, 0)) << "the eye is the view origin";
    // From x 1 to x 6 is five units along the turned forward axis, so the depth is -5.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(view, 6, 2, 3), 0, 0, -5)) << "in front is down the view's -z";
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(view, 1, 3, 3), 0, 1, 0)) << "up is +y";
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(view, 1, 2, 2), -1, 0, 0)) << "world -z lies to the left";
}

TEST(Camera, ViewFollowsAParentThatMoved)
{
    KvSceneTest::TableLocator locator;
    Transform rig(Vector3T<double>(10, 0, 0));
    Transform eye(Vector3T<double>(0, 1, 0));
    locator.Place(rig);
    locator.Place(eye);
    eye.SetParent(rig);
    Camera camera;
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(camera.GetViewMatrix(eye), 10, 1, 0), 0, 0, 0));
    // Moving just the rig leaves the eye's local position untouched, so a view kept by local pose
    // alone would be stale. The new eye point is (-10 + 0, 0 + 1, 0).
    rig.SetPosition(Vector3T<double>(-10, 0, 0));
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(camera.GetViewMatrix(eye), -10, 1, 0), 0, 0, 0));
}

TEST(Camera, ProjectionOfTheDefaults)
{
    Camera camera;
    const MatrixT<float>& p = camera.GetProjectionMatrix(Size<unsigned int>(800, 600));
    EXPECT_NEAR(p._22, 1.7320508f, 1e-6);
    // The aspect is 800 / 600, and 1.7320508 / 1.3333 gives 1.2990381.
    EXPECT_NEAR(p._11, 1.2990381f, 1e-6);
    // With near 0.3 and far 10, the depth terms are 10 / (0.3 - 10) = -1.0309278 and 0.3 * 10 /
    // (0.3 - 10) = -0.3092783.
    EXPECT_NEAR(p._33, -1.0309278f, 1e-6);
    EXPECT_NEAR(p._43, -0.3092783f, 1e-6);
    EXPECT_EQ(p._34, -1.0f);
    EXPECT_EQ(p._44, 0.0f);

    // The viewport's share of the output sets the aspect; no height gives 1.
    camera.SetViewportRect(Rect<float, float>(0, 0, 0.5f, 1));
    EXPECT_NEAR(camera.GetProjectionMatrix(Size<unsigned int>(800, 600))._11, 1.7320508f / (400.0f / 600.0f), 1e-5);
    camera.SetViewportRect(Rect<float, float>(0, 0, 1, 0));
    EXPECT_NEAR(camera.GetProjectionMatrix(Size<unsigned int>(800, 600))._11, 1.7320508f, 1e-6);
    EXPECT_NEAR(camera.GetProjectionMatrix(Size<unsigned int>(800, 0))._11, 1.7320508f, 1e-6);

    // Without a size, the game window's.
    g_gameWindow.SetWindowSize(1000, 500);
    camera.SetViewportRect(Rect<float, float>(0, 0, 1, 1));
    EXPECT_NEAR(camera.GetProjectionMatrix()._11, 1.7320508f / 2, 1e-6);
}

TEST(Camera, SettingsThatMakeNoProjectionAreRefused)
{
    struct Case {
        const char* name;
        void (*set)(Camera&);
    };
    const Case refused[] = {
        {"near 0", [](Camera& c) { c.SetClippingPlaneNear(0); }},
        {"near negative", [](Camera& c) { c.SetClippingPlaneNear(-1); }},
        {"near at far", [](Camera& c) { c.SetClippingPlaneNear(10); }},
        {"near beyond far", [](Camera& c) { c.SetClippingPlaneNear(20); }},
        {"near NaN", [](Camera& c) { c.SetClippingPlaneNear(std::numeric_limits<float>::quiet_NaN()); }},
        {"far at near", [](Camera& c) { c.SetClippingPlaneFar(0.3f); }},
        {"far below near", [](Camera& c) { c.SetClippingPlaneFar(0.1f); }},
        {"far infinite", [](Camera& c) { c.SetClippingPlaneFar(std::numeric_limits<float>::infinity()); }},
        {"both reversed", [](Camera& c) { c.SetClippingPlanes(5, 1); }},
        {"both zero near", [](Camera& c) { c.SetClippingPlanes(0, 1); }},
        {"fov NaN", [](Camera& c) { c.SetFov(std::numeric_limits<float>::quiet_NaN()); }},
        {"display 8", [](Camera& c) { c.SetTargetDisplay(8); }},
        {"display huge", [](Camera& c) { c.SetTargetDisplay(0xFFFFFFFFu); }},
    };
    for (const Case& c : refused) {
        Camera camera;
        EXPECT_THROW(c.set(camera), Exception) << c.name;
        // Each case gets a new camera, so equality with the default data shows that nothing of the
        // refused value was kept.
        EXPECT_EQ(camera.Data(), CameraData()) << c.name << ": a refused setting changes nothing";
        // The camera still projects.
        EXPECT_NEAR(camera.GetProjectionMatrix(Size<unsigned int>(800, 600))._22, 1.7320508f, 1e-6) << c.name;
    }

    Camera camera;
    // Near 20 lies beyond the default far of 10, so the two planes must be judged as a pair here;
    // setting near alone would be refused.
    camera.SetClippingPlanes(20, 100);
    EXPECT_EQ(camera.GetClippingPlaneNear(), 20.0f);
    EXPECT_EQ(camera.GetClippingPlaneFar(), 100.0f);
    // Far has to go first: near 150 would be beyond the current far of 100.
    camera.SetClippingPlaneFar(200);
    camera.SetClippingPlaneNear(150);
    EXPECT_EQ(camera.GetClippingPlaneNear(), 150.0f);
    camera.SetTargetDisplay(7);
    EXPECT_EQ(camera.GetTargetDisplay(), 7u);
    camera.SetFov(0);
    // Finite angles out of range are clamped rather than refused: 0 becomes 0.0001 and 4 becomes
    // just under pi, which keeps the tangent of the half angle finite and above zero.
    EXPECT_EQ(camera.GetFov(), 0.0001f);
    camera.SetFov(4);
    EXPECT_EQ(camera.GetFov(), 3.1414926f);
    EXPECT_TRUE(std::isfinite(camera.GetProjectionMatrix(Size<unsigned int>(10, 10))._22));
}

TEST(Camera, CopiesKeepTheirOwnCache)
{
    const unsigned before = Camera::CachesInUse();
    Transform transform(Vector3T<double>(1, 0, 0));
    Camera a;
    a.SetFov(1.0f);
    a.SetDataIndexInTargetDisplay(4);
    a.GetViewMatrix(transform);
    EXPECT_EQ(Camera::CachesInUse(), before + 1);

    Camera copy(a);
    EXPECT_EQ(copy.Data(), a.Data());
    EXPECT_EQ(copy.GetDataIndexInTargetDisplay(), 4);
    EXPECT_FALSE(copy.HasCache());

    Camera moved(std::move(a));
    EXPECT_TRUE(moved.HasCache());
    EXPECT_FALSE(a.HasCache());
    // A move hands the cache over, so the count stays the same instead of rising.
    EXPECT_EQ(Camera::CachesInUse(), before + 1);

    Camera clone;
    moved.CloneTo(clone);
    EXPECT_EQ(clone.GetFov(), 1.0f) << "a clone has the settings";
    moved.Dispose();
    // Disposing twice must give the cache back once. The copy and the clone are still alive here,
    // so the final count also shows that neither holds a cache.
    moved.Dispose();
    EXPECT_EQ(Camera::CachesInUse(), before);
}
