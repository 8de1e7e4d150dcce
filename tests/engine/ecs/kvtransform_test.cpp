/*
 * Checks transforms alone and in hierarchies: how local position, rotation and scale become
 * matrices, and how world values follow changes anywhere up the chain. Parent links are kept by a
 * locator under integer locations, so a transform is placed before it is linked, and the locator
 * has to outlive the transforms placed in it. World data is cached and brought up to date when
 * read, which is why many tests change one link and then ask another. The locator's own rules on
 * links and reuse are tested directly with bare locations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ecs/kvtransform.h"
#include "engine/ecs/kvscenetest.h"
#include "support/kvtestutil.h"
#include "type/kvquaternion.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using KvSceneTest::AxisAngle;
using KvSceneTest::kHalfPi;
using KvSceneTest::MatrixNear;
using KvSceneTest::TableLocator;
using KvSceneTest::Vector3Near;

// The transform is neither placed nor linked, so world queries have to work without a locator.
TEST(Transform, DefaultWorldDataIsTheIdentity)
{
    Transform t;
    EXPECT_EQ(t.GetWorldTRS(), TRS());
    EXPECT_EQ(t.GetWorldRotation(), Vector4T<float>(0, 0, 0, 1));
    EXPECT_EQ(t.GetWorldScale(), Vector3T<float>(1, 1, 1));
    EXPECT_EQ(t.GetLocalMatrix(), MatrixT<double>::Identity());
    EXPECT_EQ(t.GetLocalToWorldMatrix(), MatrixT<double>::Identity());
    EXPECT_EQ(t.GetWorldToLocalMatrix(), MatrixT<double>::Identity());
}

TEST(Transform, LocalMatrixScalesThenRotatesThenTranslates)
{
    Transform t(Vector3T<double>(5, 0, 0), AxisAngle(0, 0, 1, kHalfPi), Vector3T<float>(2, 3, 4));
    const MatrixT<double>& m = t.GetLocalMatrix();
    // Row points: x is scaled by 2, turned onto +y, then moved by 5 along x.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(m, 1, 0, 0), 5, 2, 0));
    // Scaled by 3 to (0, 3, 0), turned onto -x as (-3, 0, 0), then moved by 5, which ends at x =
    // 2.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(m, 0, 1, 0), 5 - 3, 0, 0));
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(m, 0, 0, 1), 5, 0, 4));
    EXPECT_TRUE(MatrixNear(m * t.GetWorldToLocalMatrix(), MatrixT<double>::Identity()));
    EXPECT_EQ(t.GetWorldTRS().position, Vector3T<double>(5, 0, 0)) << "a root's world values are its local ones";
}

TEST(Transform, RotationIsStoredAsGivenAndReadNormalised)
{
    Transform t;
    // A half turn about Z with length 2. The raw value stays visible in the local TRS, while the
    // getters and the matrix use the unit form.
    t.SetRotation(Vector4T<float>(0, 0, 2, 0));
    EXPECT_EQ(t.GetLocalTRS().rotation, Vector4T<float>(0, 0, 2, 0));
    EXPECT_EQ(t.GetRotation(), Vector4T<float>(0, 0, 1, 0));
    EXPECT_EQ(t.GetWorldRotation(), Vector4T<float>(0, 0, 1, 0));
    // The matrix is that of the unit rotation: no scaling sneaks in through a long quaternion.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(t.GetLocalToWorldMatrix(), 1, 0, 0), -1, 0, 0));

    t.SetRotation(Vector4T<float>(0, 0, 0, 0));
    EXPECT_EQ(t.GetRotation(), Vector4T<float>(0, 0, 0, 1)) << "a zero quaternion names no rotation";
    EXPECT_EQ(t.GetLocalToWorldMatrix(), MatrixT<double>::Identity());
    EXPECT_EQ(Transform(Vector3T<double>(), Vector4T<float>(0, 3, 0, 0)).GetLocalTRS().rotation,
              Vector4T<float>(0, 1, 0, 0))
        << "the constructor normalises";
}

TEST(Transform, EulerAnglesRoundTrip)
{
    // The y angles stay within a quarter turn either way, while x and z go beyond it. Outside that
    // range for y, the same rotation can come back as a different but equivalent triple.
    const Vector3T<float> cases[] = {
        {0, 0, 0}, {0.5f, 0, 0}, {0, -0.7f, 0}, {0, 0, 2.5f}, {0.3f, 0.4f, -1.2f}, {-2.0f, 1.2f, 3.0f},
    };
    for (const Vector3T<float>& angles : cases) {
        Transform t;
        t.SetEulerAngles(angles);
        EXPECT_TRUE(Vector3Near(t.GetEulerAngles(), angles.x, angles.y, angles.z, 1e-4)) << angles.ToString().c_str();
    }
    // Angle z alone turns about Z.
    Transform t;
    t.SetEulerAngles(Vector3T<float>(0, 0, kHalfPi));
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(t.GetLocalToWorldMatrix(), 1, 0, 0), 0, 1, 0));
}

TEST(TransformHierarchy, ChildFollowsItsParentWhenAskedFirst)
{
    TableLocator locator;
    Transform root(Vector3T<double>(10, 0, 0));
    Transform child(Vector3T<double>(1, 0, 0));
    Transform grandchild(Vector3T<double>(0, 1, 0));
    // Placing comes before linking, because a link joins two locations in the same locator.
    locator.Place(root);
    locator.Place(child);
    locator.Place(grandchild);
    child.SetParent(root);
    grandchild.SetParent(child);
    // Positions add up along the chain: 10 + 1 + 0 in x and 1 from the grandchild in y.
    EXPECT_TRUE(Vector3Near(grandchild.GetWorldPosition(), 11, 1, 0));

    // The parent moves; the children's own values do not change and they are asked before it.
    root.SetPosition(Vector3T<double>(20, 0, 0));
    EXPECT_TRUE(Vector3Near(grandchild.GetWorldPosition(), 21, 1, 0));
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 21, 0, 0));
    // The child's scale applies to the grandchild's offset, so its y goes from 1 to 2, while the
    // child itself stays where it was.
    child.SetScale(Vector3T<float>(2, 2, 2));
    EXPECT_TRUE(Vector3Near(grandchild.GetWorldPosition(), 21, 2, 0)) << "a middle link's change reaches below";
    EXPECT_EQ(grandchild.GetWorldScale(), Vector3T<float>(2, 2, 2));

    root.SetPosition(Vector3T<double>(0, 0, 5));
    // Bringing the root up to date first must not hide its change from the descendants, which are
    // read only afterwards.
    root.EnsureWorldData(false);
    EXPECT_TRUE(Vector3Near(grandchild.GetWorldPosition(), 1, 2, 5));
}

TEST(TransformHierarchy, ReparentingAndUnlinkingFollowTheNewParents)
{
    TableLocator locator;
    Transform a(Vector3T<double>(100, 0, 0)), b(Vector3T<double>(0, 100, 0)), child(Vector3T<double>(1, 1, 1));
    locator.Place(a);
    locator.Place(b);
    locator.Place(child);
    child.SetParent(a);
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 101, 1, 1));
    // Reparenting keeps the local values, not the world position: (1, 1, 1) is now added to b's
    // (0, 100, 0).
    child.SetParent(b);
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 1, 101, 1));
    EXPECT_FALSE(locator.HasChild(a.GetLocation()));
    child.RemoveFromParent();
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 1, 1, 1));

    // A parent that leaves its locator leaves its children as roots.
    child.SetParent(a);
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 101, 1, 1));
    // The child had been read under a just before, so its cached world position of (101, 1, 1) has
    // to be dropped when the link goes.
    a.Dispose();
    EXPECT_FALSE(locator.HasParent(child.GetLocation()));
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 1, 1, 1));
}

TEST(TransformHierarchy, RotationsComposeLikeTheMatrices)
{
    TableLocator locator;
    Transform parent(Vector3T<double>(3, 0, 0), AxisAngle(0, 0, 1, kHalfPi), Vector3T<float>(1, 1, 1));
    Transform child(Vector3T<double>(1, 0, 0), AxisAngle(1, 0, 0, kHalfPi), Vector3T<float>(1, 1, 1));
    locator.Place(parent);
    locator.Place(child);
    child.SetParent(parent);

    const MatrixT<double>& world = child.GetLocalToWorldMatrix();
    // The child's local x axis is turned onto +y by the parent, and its position likewise.
    EXPECT_TRUE(Vector3Near(child.GetWorldPosition(), 3, 1, 0));
    // The world rotation is the rotation the matrix applies (the local one first, then the
    // parent's), not the other order.
    MatrixT<double> rotationOnly = world;
    rotationOnly._41 = rotationOnly._42 = rotationOnly._43 = 0;
    EXPECT_TRUE(MatrixNear(MatrixT<double>(MatrixT<float>::CreateFromQuaternion(child.GetWorldRotation())), rotationOnly));
    // Local +y is turned by X onto +z, which Z leaves alone.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(rotationOnly, 0, 1, 0), 0, 0, 1));
}

TEST(TransformHierarchy, WorldToLocalInvertsLocalToWorldAlongAChain)
{
    TableLocator locator;
    Transform a(Vector3T<double>(1, 2, 3), AxisAngle(0, 1, 0, 0.7f), Vector3T<float>(2, 2, 2));
    Transform b(Vector3T<double>(-4, 0, 1), AxisAngle(1, 0, 0, -1.1f), Vector3T<float>(0.5f, 1, 3));
    Transform c(Vector3T<double>(0, 5, 0), AxisAngle(0, 0, 1, 2.0f), Vector3T<float>(1, 1, 1));
    locator.Place(a);
    locator.Place(b);
    locator.Place(c);
    b.SetParent(a);
    c.SetParent(b);
    EXPECT_TRUE(MatrixNear(c.GetLocalToWorldMatrix() * c.GetWorldToLocalMatrix(), MatrixT<double>::Identity(), 1e-9));
    // With row points the child's matrix stands on the left: c is applied first, then b, then a.
    EXPECT_TRUE(MatrixNear(c.GetLocalToWorldMatrix(), c.GetLocalMatrix() * b.GetLocalMatrix() * a.GetLocalMatrix(), 1e-9));
    // World scale is the product per component, whatever the rotations between: 2 * 0.5 * 1, 2 * 1
    // * 1 and 2 * 3 * 1.
    EXPECT_EQ(c.GetWorldScale(), Vector3T<float>(1, 2, 6));
}

TEST(TransformHierarchy, DeepChainsNeedNoDeepStack)
{
    // Far deeper than recursion over the chain would survive on a normal stack.
    const int depth = 50000;
    TableLocator locator;
    // The locator stores raw pointers, so each transform gets its own allocation and keeps its
    // address. Declared after the locator, the chain is destroyed before it.
    std::vector<std::unique_ptr<Transform>> chain;
    chain.reserve(depth);
    for (int i = 0; i < depth; ++i) {
        chain.push_back(std::make_unique<Transform>(Vector3T<double>(1, 0, 0)));
        locator.Place(*chain.back());
        if (i > 0) chain.back()->SetParent(*chain[i - 1]);
    }
    EXPECT_DOUBLE_EQ(chain.back()->GetWorldPosition().x, depth);
    // The front moves from 1 to 11, so every x below rises by 10. Element 25000 has 25000 links of
    // length 1 above it and ends at 11 + 25000 = 25011.
    chain.front()->SetPosition(Vector3T<double>(11, 0, 0));
    chain.front()->EnsureWorldData(false);
    EXPECT_DOUBLE_EQ(chain[depth / 2]->GetWorldPosition().x, 10 + depth / 2 + 1);
    EXPECT_DOUBLE_EQ(chain.back()->GetWorldPosition().x, depth + 10);
}

TEST(TransformLocator, LocationsLinksAndReuse)
{
    TableLocator locator;
    const int a = locator.Request(), b = locator.Request(), c = locator.Request();
    locator.SetParent(b, a);
    locator.SetParent(c, a);
    EXPECT_EQ(locator.GetChildren(a).Vector(), (std::vector<int>{b, c}));
    locator.SetParent(b, a);
    EXPECT_EQ(locator.GetChildren(a).Vector(), (std::vector<int>{c, b})) << "relinking appends";

    // Removing a parent unlinks its children but leaves their locations in use.
    locator.Remove(a);
    EXPECT_FALSE(locator.HasParent(b));
    EXPECT_FALSE(locator.HasParent(c));
    EXPECT_EQ(locator.Request(), a) << "the freed location comes back first, emptied";
    EXPECT_FALSE(locator.HasChild(a));
    // Freed in the order c, b, so b is handed out next.
    locator.Remove(c);
    locator.Remove(b);
    EXPECT_EQ(locator.Request(), b) << "most recently freed first";

    // Locations outside the table, too high or negative, are rejected with an exception.
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { locator.SetParent(99, a); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { locator.Remove(-2); }), "invalid vector<T> subscript");
}

TEST(TransformLocator, RefusesLinksThatMakeAnAncestorOfItself)
{
    TableLocator locator;
    const int a = locator.Request(), b = locator.Request(), c = locator.Request();
    // Builds the chain a, b, c from the top down. Putting a under c would close it into a loop,
    // and a walk up the parents would not end.
    locator.SetParent(b, a);
    locator.SetParent(c, b);
    EXPECT_THROW(locator.SetParent(a, c), Exception);
    EXPECT_THROW(locator.SetParent(b, b), Exception);
    EXPECT_FALSE(locator.HasParent(a));
    EXPECT_EQ(locator.GetParent(b), a) << "a refused link changes nothing";
    EXPECT_EQ(locator.GetParent(c), b);
    // Only descendants are refused as parents. Here a is already above c, so the move merely skips
    // b.
    locator.SetParent(c, a);
    EXPECT_EQ(locator.GetParent(c), a) << "moving to an ancestor is fine";
}

TEST(Transform, PlacementCacheAndDisposal)
{
    // The count is shared by all transforms, so the checks compare against its starting value
    // instead of zero.
    const unsigned cachesBefore = Transform::CachesInUse();
    TableLocator locator;
    {
        Transform parent(Vector3T<double>(1, 0, 0));
        Transform t(Vector3T<double>(2, 0, 0));
        locator.Place(parent);
        locator.Place(t);
        t.SetParent(parent);
        // The result is not needed. After this read both the child and its parent hold a cache,
        // hence the two extra.
        t.GetWorldPosition();
        EXPECT_EQ(Transform::CachesInUse(), cachesBefore + 2);

        // Moving hands the placement and the cache over.
        const int location = t.GetLocation();
        Transform moved(std::move(t));
        EXPECT_FALSE(t.IsPlaced());
        EXPECT_FALSE(t.HasCache());
        EXPECT_EQ(moved.GetLocation(), location);
        EXPECT_TRUE(moved.HasCache());
        EXPECT_EQ(Transform::CachesInUse(), cachesBefore + 2);

        // Gives back one location and one cache; the cache still counted is the parent's.
        moved.Dispose();
        EXPECT_FALSE(moved.IsPlaced());
        EXPECT_FALSE(locator.HasChild(parent.GetLocation())) << "disposal leaves the locator";
        EXPECT_EQ(Transform::CachesInUse(), cachesBefore + 1);
        moved.Dispose();
        EXPECT_EQ(Transform::CachesInUse(), cachesBefore + 1) << "a second Dispose does nothing";
        EXPECT_EQ(locator.FreeCount(), 1);
    }
    // The parent's destructor has returned its location and cache. The transform moved from and
    // the one already disposed of add nothing, so two locations are free, not more.
    EXPECT_EQ(Transform::CachesInUse(), cachesBefore);
    EXPECT_EQ(locator.FreeCount(), 2);
}

TEST(Transform, TextFormAndClone)
{
    Transform t(Vector3T<double>(1, 2, 3));
    Transform copy;
    // Only local values are carried over. The copy gets no place in a locator.
    t.CloneTo(copy);
    EXPECT_EQ(copy.GetLocalTRS(), t.GetLocalTRS());
    EXPECT_FALSE(copy.IsPlaced());
    EXPECT_EQ(t.ToString(), IString("Transform{ local:") + t.GetLocalTRS().ToString() + " world:" +
                                t.GetWorldTRS().ToString() + " }");
    EXPECT_TRUE(t.ToString().StartsWith("Transform{ local:TRS{ position:Vector3{ x:double(1.000000)"));
}
