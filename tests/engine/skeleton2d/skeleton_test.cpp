// 2-D transforms, joints and joint collections: matrices and their rebuilds, paths and their
// registration, world boxes, texture slots, clones, and the consistency of moves and removals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ecs/kvscenetest.h"
#include "skeleton2d/joint.h"
#include "skeletontest.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;
using KvSceneTest::MatrixNear;
using SkeletonTest::kHalfPi;
using SkeletonTest::Named;
using SkeletonTest::Tree;

namespace {

// Checks 2-D transforms and the joint trees built on them. Position, rotation and scale are
// written as fields and take effect when the matrices are rebuilt, which also reaches the
// descendants; Update then derives the world boxes of visible joints from those matrices, so the
// tests rebuild first and update second. A JointCollection finds joints by full path, and its
// places have to stay in step with AddChild, RemoveChild and SetRoot. World maps a point in a
// joint's own space to world space, so (0, 0) gives where the joint sits.
Vector2T<double> World(const Joint& j, double x, double y) { return j.GetTransform().ToWorld(x, y); }

} // namespace

// ---- Transform2D --------------------------------------------------------------------------------

TEST(Transform2D, MatricesFollowTheWorkedValues)
{
    Transform2D t;
    // A new transform has valid matrices before any UpdateMatrix call; the tolerance of 0 asks for
    // the exact identity.
    EXPECT_TRUE(MatrixNear(t.GetLocalMatrix(), MatrixT<double>::Identity(), 0));
    EXPECT_TRUE(MatrixNear(t.GetWorldMatrix(), MatrixT<double>::Identity(), 0));
    t.position = Vector2T<double>(10, 20);
    t.UpdateMatrix();
    // The translation is in the fourth row, so points multiply the matrix from the left as row
    // vectors.
    EXPECT_EQ(t.GetLocalMatrix()._41, 10);
    EXPECT_EQ(t.GetLocalMatrix()._42, 20);
    t.origin = Vector2T<double>(5, 5);
    t.UpdateMatrix();
    // The origin is the pivot and is subtracted before the move: 10 - 5 = 5 and 20 - 5 = 15.
    EXPECT_EQ(t.GetLocalMatrix()._41, 5);
    EXPECT_EQ(t.GetLocalMatrix()._42, 15);
    t.rotation = static_cast<float>(kHalfPi);
    t.UpdateMatrix();
    // (1, 0) from the pivot lands at (0, 1) from where the pivot lands.
    const Vector2T<double> p = t.ToWorld(6, 5);
    // The quarter turn was rounded to float, which is off by about 4e-8, so these results cannot
    // be compared exactly.
    EXPECT_NEAR(p.x - 10, 0, 1e-6);
    EXPECT_NEAR(p.y - 20, 1, 1e-6);
}

TEST(Transform2D, TheLocalMatrixIsTheProductOfItsFactors)
{
    Transform2D t;
    t.origin = Vector2T<double>(3, -2);
    t.scale = Vector2T<float>(2.0f, -0.5f);
    t.rotation = 0.7f;
    t.position = Vector2T<double>(-4, 9);
    t.UpdateMatrix();
    // The angle goes through float because the transform stores it that way: 0.7f differs from 0.7
    // by about 1.2e-8, far more than the 1e-12 allowed below.
    const double c = std::cos(double(0.7f)), s = std::sin(double(0.7f));
    const MatrixT<double> translate(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 2, 0, 1);
    const MatrixT<double> scale(2, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const MatrixT<double> rotate(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const MatrixT<double> move(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4, 9, 0, 1);
    // With row vectors the leftmost factor acts first: pivot to zero, scale, rotate, then move.
    // The uneven, partly negative scale makes a swapped scale and rotation show up.
    EXPECT_TRUE(MatrixNear(t.GetLocalMatrix(), translate * scale * rotate * move, 1e-12));

    // Constructors: a position (and rotation) alone gives scale (1, 1).
    Transform2D positioned(Vector2T<double>(1, 2), 0.5f);
    EXPECT_EQ(positioned.scale, Vector2T<float>(1, 1));
    // No UpdateMatrix call comes before this, so the constructor itself has to build the matrix.
    EXPECT_EQ(positioned.GetLocalMatrix()._41, 1);
    Transform2D scaled(Vector2T<double>(1, 2), 0.0f, Vector2T<float>(3, 4));
    EXPECT_EQ(scaled.GetLocalMatrix()._11, 3);
    EXPECT_EQ(scaled.GetLocalMatrix()._22, 4);
}

TEST(Transform2D, AParentRebuildReachesEveryDescendantAndLinksFollowMovesAndEnds)
{
    Transform2D parent, child, grandchild;
    child.SetParent(&parent);
    grandchild.SetParent(&child);
    child.position = Vector2T<double>(1, 0);
    grandchild.position = Vector2T<double>(0, 2);
    parent.position = Vector2T<double>(10, 10);
    // The children's own positions were written without a rebuild, so this one call must work them
    // in from the top down: x is 10 + 1 + 0 = 11 and y is 10 + 0 + 2 = 12.
    parent.UpdateMatrix();
    EXPECT_EQ(grandchild.ToWorld(0, 0).x, 11);
    EXPECT_EQ(grandchild.ToWorld(0, 0).y, 12);

    // A move re-points both sides; the source is left unlinked.
    Transform2D moved(std::move(child));
    // Links are plain addresses, so after a move the parent's child list and each child's parent
    // pointer must name the new object, or they would point at the emptied source.
    EXPECT_EQ(moved.GetParent(), &parent);
    EXPECT_EQ(parent.GetChildren().front(), &moved);
    EXPECT_EQ(grandchild.GetParent(), &moved);
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_TRUE(child.GetChildren().empty());
    {
        Transform2D temporary;
        temporary.SetParent(&moved);
        EXPECT_EQ(moved.GetChildren().size(), 2u);
    }
    EXPECT_EQ(moved.GetChildren().size(), 1u) << "a transform that goes leaves its parent";
    // Held by pointer so that the parent can end before its child, the reverse of the scope above.
    auto owner = std::make_unique<Transform2D>();
    Transform2D orphan;
    orphan.SetParent(owner.get());
    owner.reset();
    EXPECT_EQ(orphan.GetParent(), nullptr) << "and unlinks its children";
}

TEST(Transform2D, TextForm)
{
    // The pivot does not appear in the text, and the type names show that position is held in
    // double and scale in float.
    EXPECT_EQ(Transform2D().ToString(), IString("{ pos:Vector2{ x:double(0.000000) y:double(0.000000) } rot:0.000000 "
                                                "scale:Vector2{ x:float(1.000000) y:float(1.000000) } }"));
}

// ---- paths and registration ---------------------------------------------------------------------

TEST(JointPaths, ChildrenAreFoundByRelativePathsAndRegisteredByFullOnes)
{
    Tree t;
    EXPECT_EQ(t.r->GetChild("a"), t.a);
    EXPECT_EQ(t.r->GetChild("a.x"), t.ax);
    EXPECT_EQ((*t.r)["b"], t.b);
    // Empty path parts match nothing, and a grandchild is not found by its bare name: x needs
    // "a.x".
    for (const char* none : {"", ".a", "a.", "a..x", "c", "a.y", "x"}) EXPECT_EQ(t.r->GetChild(none), nullptr) << none;
    EXPECT_EQ(t.r->GetChild(nullptr), nullptr);

    EXPECT_EQ(t.joints->GetJoint("r.a"), t.a);
    EXPECT_EQ(t.joints->GetJoint("r.a.x"), t.ax);
    EXPECT_EQ(t.joints->GetJoint("a"), nullptr) << "the collection knows full paths only";
    EXPECT_EQ(t.joints->GetJoint(nullptr), nullptr);
    const char* order[] = {"r", "r.a", "r.a.x", "r.b"};
    // Stops the test on a wrong count, since the loop below reads places 0 to 3.
    ASSERT_EQ(t.joints->GetJointCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.joints->GetJointNameAt(i), IString(order[i]));
        EXPECT_EQ(t.joints->GetJointIndex(order[i]), unsigned(i));
    }
    try {
        // An unknown path throws here, while GetJoint returns null for one; callers of the index
        // must be ready for the exception.
        t.joints->GetJointIndex("r.q");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "r.q not found!");
    }
}

TEST(JointPaths, SameNamesUnnamedJointsAndPlacement)
{
    Tree t;
    auto second = Named("a");
    t.r->AddChild(Vector2T<float>(5, 5), second);
    EXPECT_EQ(t.r->GetChild("a"), t.a) << "the first child of a name";
    EXPECT_EQ(t.joints->GetJoint("r.a"), t.a);
    EXPECT_EQ(t.joints->GetJointIndex("r.a"), 1u);
    // The tree fills places 0 to 3, so the second "r.a" takes place 4. It can be reached by
    // number, though the path still leads to place 1.
    EXPECT_EQ(t.joints->GetJointAt(4), second.get()) << "registered again, the lookup keeping the first";

    auto unnamed = std::make_shared<Joint>();
    const int before = t.joints->GetJointCount();
    t.b->AddChild(Vector2T<float>(3, 4), unnamed);
    EXPECT_EQ(t.joints->GetJointCount(), before) << "an unnamed joint is not registered";
    // The empty path does not find the unnamed child, although the child is in the list.
    EXPECT_EQ(t.b->GetChild(""), nullptr);
    EXPECT_EQ(t.b->GetChildren().size(), 1u);
    // Placement: positions are relative to the parent; the front flag is kept.
    EXPECT_EQ(World(*unnamed, 0, 0).x, 5);
    EXPECT_EQ(World(*unnamed, 0, 0).y, 4);
    // Added at (0, 0), which is where it already was: its world matrix still follows the parent.
    auto atOrigin = Named("o");
    t.b->AddChild(Vector2T<float>(0, 0), atOrigin);
    EXPECT_EQ(World(*atOrigin, 0, 0).x, 2);
    auto back = Named("back");
    t.r->AddChild(Vector2T<float>(0, 0), back, false);
    EXPECT_FALSE(back->IsFrontOfParent());
    EXPECT_TRUE(t.a->IsFrontOfParent());
}

TEST(JointPaths, RemovedAndMovedJointsLeaveNoStaleIndexOrLink)
{
    Tree t;
    auto c = Named("c");
    t.r->AddChild(Vector2T<float>(3, 0), c);
    // Removing a takes x out with it, so places 1 and 2 are both emptied.
    ASSERT_TRUE(t.r->RemoveChild(t.a));
    EXPECT_FALSE(t.r->RemoveChild(t.a)) << "no longer a child";
    EXPECT_EQ(t.r->GetChild("b"), t.b) << "later children move down, the name index follows";
    EXPECT_EQ(t.r->GetChild("c"), c);
    EXPECT_EQ(t.r->GetChildren().size(), 2u);
    EXPECT_EQ(t.a->GetParent(), nullptr);
    // The joint and its transform each hold a parent link, and both must be cut; a transform link
    // left behind would still follow r's rebuilds.
    EXPECT_EQ(t.a->GetTransform().GetParent(), nullptr);
    // The removed joints' places stay (numbers of the others do not move) but find nothing.
    EXPECT_EQ(t.joints->GetJoint("r.a"), nullptr);
    EXPECT_EQ(t.joints->GetJoint("r.a.x"), nullptr);
    EXPECT_EQ(t.joints->GetJointAt(1), nullptr);
    EXPECT_EQ(t.joints->GetJointAt(2), nullptr);
    // The number does not drop to 1 although two joints before it are gone, so stored indices of
    // the remaining joints stay valid.
    EXPECT_EQ(t.joints->GetJointIndex("r.b"), 3u);

    // Added again elsewhere: registered under the new paths, with the joints below it.
    t.b->AddChild(Vector2T<float>(0, 0), t.a);
    EXPECT_EQ(t.joints->GetJoint("r.b.a"), t.a);
    EXPECT_EQ(t.joints->GetJoint("r.b.a.x"), t.ax);
    EXPECT_EQ(t.joints->GetJoint("r.a"), nullptr);

    // Moving a joint straight to another parent takes it out of the first.
    c->AddChild(Vector2T<float>(0, 0), t.b);
    // b left without a RemoveChild call, so c is the only child r has left.
    EXPECT_EQ(t.r->GetChildren().size(), 1u);
    EXPECT_EQ(t.r->GetChild("b"), nullptr);
    EXPECT_EQ(t.b->GetParent(), c.get());
    EXPECT_EQ(t.joints->GetJoint("r.c.b.a.x"), t.ax);
    EXPECT_EQ(t.joints->GetJoint("r.b.a.x"), nullptr);
    // c sits at x = 3 and b and a were both added at 0, so x ends at 3; this also shows that
    // AddChild replaces a joint's earlier position.
    EXPECT_EQ(World(*t.ax, 0, 0).x, 3) << "the world matrices follow the new parent";
}

TEST(JointPaths, CyclesEmptyChildrenAndTreesWithoutCollectionAreRefused)
{
    Tree t;
    // Runs the call and looks for the text anywhere in the exception's message. A call that does
    // not throw is recorded as a failure, and the remaining cases still run.
    auto expectRefused = [](const std::function<void()>& f, const std::string& text) {
        try {
            f();
            ADD_FAILURE() << "not refused: " << text;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    // A joint counts as its own ancestor here. The next two calls try a grandparent and a direct
    // parent, since a cycle of any length would leave walks up or down the tree without an end.
    expectRefused([&] { t.a->AddChild(Vector2T<float>(), t.a); }, "its own ancestor");
    expectRefused([&] { t.ax->AddChild(Vector2T<float>(), t.r); }, "its own ancestor");
    expectRefused([&] { t.ax->AddChild(Vector2T<float>(), t.a); }, "its own ancestor");
    expectRefused([&] { t.a->AddChild(Vector2T<float>(), nullptr); }, "Joint2D is nullptr.");
    // The refusals must come before any unlinking: a joint already taken from its old parent would
    // be lost when the exception leaves AddChild.
    EXPECT_EQ(t.a->GetParent(), t.r.get()) << "nothing changed";
    EXPECT_EQ(t.r->GetChildren().size(), 2u);

    auto loose = Named("loose");
    expectRefused([&] { loose->AddChild(Vector2T<float>(), Named("n")); }, "no joint collection");
    // The refused child must not stay in the list, even though the joint it was added to is
    // otherwise usable.
    EXPECT_TRUE(loose->GetChildren().empty());
    auto unnamed = std::make_shared<Joint>();
    loose->AddChild(Vector2T<float>(), unnamed);
    EXPECT_EQ(loose->GetChildren().size(), 1u) << "unnamed joints need no collection";

    // A collection that goes unlinks its root: named children are refused from then on.
    auto root = Named("root");
    {
        // The root is owned outside this scope and outlives the collection, so its pointer back to
        // the collection has to be cleared when the collection ends.
        JointCollection temporary;
        temporary.SetRoot(root);
        EXPECT_EQ(root->GetJointCollection(), &temporary);
    }
    EXPECT_EQ(root->GetJointCollection(), nullptr);
    expectRefused([&] { root->AddChild(Vector2T<float>(), Named("n")); }, "no joint collection");
    expectRefused([&] { JointCollection().SetRoot(nullptr); }, "Joint2D is nullptr.");
    expectRefused([&] { JointCollection().RequireRoot(); }, "JointCollection has no root.");
}

TEST(JointPaths, ARootReplacedLeavesItsEntriesEmptyAndItsLink)
{
    Tree t;
    auto other = Named("r");
    t.joints->SetRoot(other);
    EXPECT_EQ(t.joints->GetRoot(), other);
    EXPECT_EQ(t.r->GetJointCollection(), nullptr);
    // The four joints of the old tree leave empty places 0 to 3, and the new root is appended as
    // place 4.
    EXPECT_EQ(t.joints->GetJointCount(), 5) << "earlier places stay";
    EXPECT_EQ(t.joints->GetJoint("r"), other);
    EXPECT_EQ(t.joints->GetJoint("r.a"), nullptr);
    t.joints->SetRoot(other);
    EXPECT_EQ(t.joints->GetJointCount(), 6) << "setting the same root registers it again";
    // The root now holds places 4 and 5, and the path keeps leading to the first one that is
    // filled.
    EXPECT_EQ(t.joints->GetJointIndex("r"), 4u);
}

TEST(JointPaths, ParentsThatGoLeaveTheirChildrenUnlinked)
{
    std::shared_ptr<Joint> kept;
    {
        Tree t;
        // Holding x alone does not keep a or r alive, so the end of the tree must clear x's links.
        kept = t.ax;
    }
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetTransform().GetParent(), nullptr);
    EXPECT_EQ(kept->FindJointCollection(), nullptr);
}

TEST(JointPaths, DeepChainsAreBuiltUpdatedClonedAndDestroyedWithoutRecursion)
{
    auto joints = std::make_shared<JointCollection>();
    auto root = std::make_shared<Joint>();
    joints->SetRoot(root);
    Joint* last = root.get();
    // One stack frame per level would be likely to overflow the stack at this depth. The joints
    // are unnamed, so none of them needs a registered path.
    for (int i = 0; i < 100000; ++i) {
        auto next = std::make_shared<Joint>();
        last->AddChild(Vector2T<float>(1, 0), next);
        last = next.get();
    }
    root->GetTransform().position = Vector2T<double>(5, 0);
    root->GetTransform().UpdateMatrix();
    // The root's 5 plus 100000 steps of 1; whole numbers of this size are exact in double.
    EXPECT_EQ(World(*last, 0, 0).x, 100005);
    root->Update();
    auto copy = joints->Clone();
    const Joint* end = copy->GetRoot().get();
    while (!end->GetChildren().empty()) end = end->GetChildren().front().get();
    EXPECT_EQ(World(*end, 0, 0).x, 100005);
    copy.reset();
    // The root is still held here, so the chain is only released by the last reset, which must
    // take it apart level by level without nesting destructors.
    joints.reset();
    root.reset();
}

// A top joint's update walks a cached list of its tree: every later change below it, however deep
// and however the cache came to be, reaches the next update.
TEST(JointPaths, ChangesBelowACachedTopReachItsNextUpdate)
{
    Tree t;
    Tree other;
    // The first updates build both cached lists, so each step below tests a list that already
    // exists.
    t.r->Update();
    other.r->Update();
    // Added under a joint two levels down.
    auto added = Named("n", 4, 2);
    t.ax->AddChild(Vector2T<float>(0, 0), added);
    t.r->Update();
    EXPECT_EQ(added->GetWorldObb().width, 4u);
    // Moved from one cached tree into another: the tree it joins updates it.
    auto moved = Named("m", 6, 2);
    t.b->AddChild(Vector2T<float>(0, 0), moved);
    t.r->Update();
    other.ax->AddChild(Vector2T<float>(0, 0), moved);
    // The size changes after the move, which tells the two trees apart: an update from the old top
    // must leave the width at 6, and one from the new top must make it 8.
    moved->SetSize(Size<unsigned int>(8, 2));
    t.r->Update();
    EXPECT_EQ(moved->GetWorldObb().width, 6u);
    other.r->Update();
    EXPECT_EQ(moved->GetWorldObb().width, 8u);
    // Shown again after an update that skipped it.
    auto hidden = Named("h", 5, 2);
    t.ax->AddChild(Vector2T<float>(0, 0), hidden);
    hidden->SetVisible(false);
    t.r->Update();
    // The box has never been calculated, so it still has its starting width of 0.
    EXPECT_EQ(hidden->GetWorldObb().width, 0u);
    hidden->SetVisible(true);
    t.r->Update();
    EXPECT_EQ(hidden->GetWorldObb().width, 5u);
}

// ---- world boxes ------------------------------------------------------------------------------

TEST(JointWorldBox, CentreSizeAngleAndMirrorOfTheRectangle)
{
    struct Case {
        unsigned w, h;
        Vector2T<double> position;
        float rotation;
        Vector2T<float> scale;
        // The expected centre, size and angle of the box. The angle is the direction in which the
        // rectangle's width edge points in world space.
        double cx, cy;
        unsigned bw, bh;
        float angle;
        bool flipped;
    };
    // In the second row the centre (5, 2) turns to (-2, 5) and moves by (5, 5) to (3, 10). In the
    // third, scale -1 takes it to (-5, 2) and points the width edge left, hence the angle pi. The
    // last two rows have no area, so they do not count as flipped even with a negative scale;
    // without a width there is no direction either, and the angle stays 0.
    const Case cases[] = {
        {10, 4, {5, 5}, 0.0f, {1, 1}, 10, 7, 10, 4, 0.0f, false},
        {10, 4, {5, 5}, float(kHalfPi), {1, 1}, 3, 10, 10, 4, float(kHalfPi), false},
        {10, 4, {0, 0}, 0.0f, {-1, 1}, -5, 2, 10, 4, float(M_PI), true},
        {10, 4, {0, 0}, 0.0f, {2, 3}, 10, 6, 20, 12, 0.0f, false},
        {0, 0, {7, 8}, 0.0f, {1, 1}, 7, 8, 0, 0, 0.0f, false},
        {0, 4, {0, 0}, 0.0f, {-1, 1}, 0, 2, 0, 4, 0.0f, false},
        {10, 0, {0, 0}, 0.0f, {-1, 1}, -5, 0, 10, 0, float(M_PI), false},
    };
    for (const Case& c : cases) {
        auto j = Named("j", c.w, c.h);
        j->GetTransform().position = c.position;
        j->GetTransform().rotation = c.rotation;
        j->GetTransform().scale = c.scale;
        j->GetTransform().UpdateMatrix();
        j->Update();
        const WorldBox& box = j->GetWorldObb();
        EXPECT_NEAR(box.x, c.cx, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(box.y, c.cy, 1e-5);
        EXPECT_EQ(box.width, c.bw);
        EXPECT_EQ(box.height, c.bh);
        // Pi and -pi are the same direction, but only the positive one passes here.
        EXPECT_NEAR(box.angle, c.angle, 1e-6);
        EXPECT_EQ(j->IsWorldFlipped(), c.flipped) << c.w << "x" << c.h << " scale " << c.scale.x;
    }
}

TEST(JointWorldBox, SizesFromNanOrHugeValuesSaturate)
{
    auto huge = Named("h", 4000000000u, 10);
    // The scaled width is about 4e39, beyond even the largest float. C++ leaves converting such a
    // value to unsigned undefined, so it has to be limited first.
    huge->GetTransform().scale = Vector2T<float>(1e30f, 1);
    huge->GetTransform().UpdateMatrix();
    huge->Update();
    EXPECT_EQ(huge->GetWorldObb().width, std::numeric_limits<unsigned>::max());
    EXPECT_EQ(huge->GetWorldObb().height, 10u);
    auto nan = Named("n", 10, 10);
    nan->GetTransform().rotation = std::numeric_limits<float>::quiet_NaN();
    nan->GetTransform().UpdateMatrix();
    nan->Update();
    // The NaN angle spreads through the rotation part of the matrix, so both lengths are NaN; they
    // must become 0 and not reach an integer conversion.
    EXPECT_EQ(nan->GetWorldObb().width, 0u);
    EXPECT_EQ(nan->GetWorldObb().height, 0u);
    EXPECT_FALSE(nan->IsWorldFlipped());
}

TEST(JointWorldBox, AnInvisibleJointHidesItsWholeSubtreeFromUpdates)
{
    Tree t;
    t.a->SetSize(Size<unsigned int>(4, 4));
    t.ax->SetSize(Size<unsigned int>(4, 4));
    // Only a is hidden; x keeps its own visible flag, so the walk has to skip the whole branch at
    // a.
    t.a->SetVisible(false);
    t.r->Update();
    EXPECT_EQ(t.ax->GetWorldObb().width, 0u) << "a visible joint below an invisible one is skipped";
    t.a->SetVisible(true);
    t.r->Update();
    EXPECT_EQ(t.ax->GetWorldObb().width, 4u);
    // x sits at (1, 1), and half of its 4 x 4 size puts the centre at (3, 3).
    EXPECT_EQ(t.ax->GetWorldObb().x, 3);
    EXPECT_EQ(t.ax->GetWorldObb().y, 3);
}

// Whole-tree walks from a top joint (matrix rebuilds, world-box updates) see every change of the
// tree since the last walk: joints added, removed, moved between trees, hidden and shown.
TEST(JointWorldBox, WalksFromATopJointFollowEveryChangeOfItsTree)
{
    Tree t;
    // Goes through the addresses of the tree's own pointers; each joint becomes 2 x 2, so an
    // unrotated box centre lies 1 past the joint's position.
    for (auto* j : {&t.r, &t.a, &t.ax, &t.b}) (*j)->SetSize(Size<unsigned int>(2, 2));
    t.r->Update();
    EXPECT_EQ(t.b->GetWorldObb().x, 3);

    // Added after the first walk.
    auto n = Named("n", 2, 2);
    t.b->AddChild(Vector2T<float>(0, 5), n);
    t.r->Update();
    EXPECT_EQ(n->GetWorldObb().y, 6) << "a joint added later is updated";

    // Hidden and shown again.
    t.a->SetVisible(false);
    t.r->GetTransform().position = Vector2T<double>(10, 0);
    // Rebuilds the hidden branch too, although Update skips it. That is why x needs no second
    // rebuild when it is shown again below and its box goes straight to 10 + 1 + 1 = 12.
    t.r->UpdateMatrices();
    t.r->Update();
    EXPECT_EQ(t.ax->GetWorldObb().x, 2) << "hidden: the box stays where the last update saw it";
    EXPECT_EQ(t.b->GetWorldObb().x, 13);
    t.a->SetVisible(true);
    t.r->Update();
    EXPECT_EQ(t.ax->GetWorldObb().x, 12);

    // Removed: the old tree's walks leave it, and it walks its own subtree as a top joint.
    ASSERT_TRUE(t.r->RemoveChild(t.b));
    t.r->GetTransform().position = Vector2T<double>(20, 0);
    t.r->UpdateMatrices();
    t.r->Update();
    // b's box keeps the value from when r stood at 10: 10 + 2 + 1 = 13. A walk that still included
    // b would have moved it.
    EXPECT_EQ(t.b->GetWorldObb().x, 13) << "no longer in r's tree";
    t.b->GetTransform().position = Vector2T<double>(-5, 0);
    t.b->UpdateMatrices();
    t.b->Update();
    EXPECT_EQ(t.b->GetWorldObb().x, -4);
    // n has x = 0 under b, so both centres are at -5 + 0 + 1 = -4.
    EXPECT_EQ(n->GetWorldObb().x, -4);

    // Moved under another joint: a former top joint is walked from its new top.
    t.ax->AddChild(Vector2T<float>(0, 0), t.b);
    t.r->GetTransform().rotation = 0.5f;
    t.r->UpdateMatrices();
    t.r->Update();
    // AddChild set b's position to (0, 0), and both boxes have the same size, so the centres agree
    // exactly under the rotation.
    EXPECT_EQ(t.b->GetWorldObb().x, t.ax->GetWorldObb().x) << "b sits at x's pivot";
    t.b->Update(); // no longer top: walks its subtree itself
    // The point (1, 1) is the middle of a 2 x 2 joint, so World gives the expected centre without
    // working out the rotation by hand.
    EXPECT_EQ(n->GetWorldObb().x, World(*n, 1, 1).x);

    // The root of another collection added under this tree: joints added below it are walked
    // from this tree's top.
    auto other = std::make_shared<JointCollection>();
    auto q = Named("q", 2, 2), w = Named("w", 2, 2);
    other->SetRoot(q);
    q->AddChild(Vector2T<float>(1, 1), w);
    // Makes q walk its tree as a top joint first, so whatever it cached has to give way once q is
    // placed under a.
    q->Update();
    t.a->AddChild(Vector2T<float>(3, 3), q);
    auto z = Named("z", 2, 2);
    w->AddChild(Vector2T<float>(0, 4), z);
    t.r->GetTransform().rotation = 0.0f;
    t.r->UpdateMatrices();
    t.r->Update();
    EXPECT_EQ(z->GetWorldObb().x, World(*z, 1, 1).x);
    EXPECT_EQ(z->GetWorldObb().y, World(*z, 1, 1).y);

    // A top joint's rebuild gives every transform of the tree what a rebuild through the
    // transforms gives.
    std::vector<std::shared_ptr<Joint>> all{t.r, t.a, t.ax, t.b, n, q, w, z};
    // Gives each joint its own angle, from 0.1 to 0.8, so a matrix taken from the wrong joint or
    // parent does not match.
    for (size_t i = 0; i < all.size(); ++i) all[i]->GetTransform().rotation = 0.1f * float(i + 1);
    t.r->UpdateMatrices();
    std::vector<MatrixT<double>> walked;
    for (const auto& j : all) walked.push_back(j->GetTransform().GetWorldMatrix());
    // Overwrites the matrices with another pose, so the second rebuild has to produce them anew
    // and cannot pass on values left from the first.
    for (const auto& j : all) j->GetTransform().rotation = 2.0f;
    t.r->UpdateMatrices();
    for (size_t i = 0; i < all.size(); ++i) all[i]->GetTransform().rotation = 0.1f * float(i + 1);
    t.r->GetTransform().UpdateMatrix();
    // Compared without a tolerance: both ways of rebuilding must give equal numbers, not just
    // close ones.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->GetTransform().GetWorldMatrix(), walked[i]) << i;
}

// ---- textures -----------------------------------------------------------------------------------

TEST(JointTextures, SlotsKeepTheirPlacesByName)
{
    Joint j;
    const TextureLocation tex(7, false, 1);
    j.ReserveTexture("a");
    j.ReserveTexture("b");
    // The slots are filled in the reverse of the order they were reserved in, so the places can
    // only come from the reservations.
    j.SetTexture("b", tex, Vector2T<float>(1, 2), Rect<int, unsigned int>(0, 0, 4, 4));
    j.SetTexture("a", tex, Vector2T<float>(3, 4), Rect<int, unsigned int>(1, 1, 2, 2));
    ASSERT_EQ(j.GetTextures().size(), 2u);
    EXPECT_EQ(j.GetTextures()[0].offset, Vector2T<float>(3, 4)) << "a keeps the first place";
    EXPECT_EQ(j.GetTextures()[1].offset, Vector2T<float>(1, 2));
    j.SetTexture("a", tex, Vector2T<float>(9, 9), Rect<int, unsigned int>(1, 1, 2, 2));
    EXPECT_EQ(j.GetTextures().size(), 2u) << "one slot per name";
    j.ReserveTexture("a");
    EXPECT_EQ(j.GetTextures()[0].offset, Vector2T<float>(9, 9)) << "reserving a known name changes nothing";
    j.ClearTexture("b");
    // Clearing empties the slot but does not remove it, so the indices of other slots stay valid.
    EXPECT_EQ(j.GetTextures()[1].location._id, 0u);
    EXPECT_EQ(j.GetTextures()[1].source, (Rect<int, unsigned int>()));
    j.ClearTexture("c");
    EXPECT_EQ(j.GetTextures().size(), 3u) << "clearing an unknown name adds an empty slot";
    EXPECT_EQ(j.GetTextureIndex("c"), 2);
}

// ---- clones -------------------------------------------------------------------------------------

TEST(JointCollectionClone, SameNamesAtSamePlacesOwnJointsNoFlip)
{
    Tree t;
    // Set on the source to show that a clone starts unflipped and does not take this state over.
    t.joints->SetFlip(true);
    t.a->GetTransform().rotation = 0.5f;
    t.a->GetTransform().UpdateMatrix();
    t.ax->SetTexture("skin", TextureLocation(3, false, 1), Vector2T<float>(1, 1), Rect<int, unsigned int>(0, 0, 2, 2));
    t.b->SetVisible(false);
    // Leaves place 3 without a joint while its path remains, which the loop below compares place
    // by place.
    t.r->RemoveChild(t.b); // an empty place is copied as one
    auto copy = t.joints->Clone();
    EXPECT_FALSE(copy->IsFlip());
    ASSERT_EQ(copy->GetJointCount(), t.joints->GetJointCount());
    for (int i = 0; i < copy->GetJointCount(); ++i) {
        EXPECT_EQ(copy->GetJointNameAt(i), t.joints->GetJointNameAt(i));
        EXPECT_EQ(copy->GetJointAt(i) == nullptr, t.joints->GetJointAt(i) == nullptr) << i;
        if (copy->GetJointAt(i)) {
            // The clone must hold joints of its own; a shared one would carry changes from one
            // side to the other.
            EXPECT_NE(copy->GetJointAt(i), t.joints->GetJointAt(i));
        }
    }
    EXPECT_EQ(copy->GetJoint("r.b"), nullptr);
    Joint& x = *copy->GetJoint("r.a.x");
    EXPECT_EQ(x.GetTextures().size(), 1u);
    EXPECT_EQ(copy->GetJoint("r.a")->GetTransform().rotation, 0.5f);
    EXPECT_NEAR(World(x, 0, 0).x, World(*t.ax, 0, 0).x, 1e-12);
    // Parent links have to lead to the copied joints, since a link into the source tree would make
    // the clone follow the source's rebuilds.
    EXPECT_EQ(x.GetParent(), copy->GetJoint("r.a").get());
    EXPECT_EQ(copy->GetRoot()->GetJointCollection(), copy.get());

    // Changes to either side stay there.
    x.ClearTexture("skin");
    // Only the clone's slot was cleared, so the source still holds its texture with id 3.
    EXPECT_NE(t.ax->GetTextures()[0].location._id, 0u);
    copy->GetJoint("r.a")->AddChild(Vector2T<float>(), Named("new"));
    // Registration is separate as well: the new path is known to the clone's collection alone.
    EXPECT_EQ(t.joints->GetJoint("r.a.new"), nullptr);
    EXPECT_NE(copy->GetJoint("r.a.new"), nullptr);
    // A collection without a root can be cloned and gives another one without a root; it does not
    // throw as RequireRoot does.
    EXPECT_EQ(JointCollection().Clone()->GetRoot(), nullptr);
}
