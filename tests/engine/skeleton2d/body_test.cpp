// Bodies: their own copies of the joints, the update with flip and animator, inverse kinematics,
// listeners that reach back into the body, and the Bone2D component holding a real body through
// the entity store's flushes and moves.
#include <gtest/gtest.h>

#include <cmath>

#include "ecs/kvecsentitymanager.h"
#include "engine/skeleton2d/skeletontest.h"
#include "skeleton2d/body.h"
#include "skeleton2d/handles.h"

using namespace Kelvane;
using namespace Kelvane::Skeleton2D;
using namespace SkeletonTest;

namespace {

// Builds a looping one-second clip whose only sample turns r.a to 1.5. With a single sample the
// tests can expect exactly 1.5 after an update, however much time has passed.
std::shared_ptr<ClipCollection> Clips(const std::shared_ptr<JointCollection>& joints)
{
    auto clips = std::make_shared<ClipCollection>(joints);
    clips->AddClip(J(R"({"name": "turn", "loop": true, "time": 1, "jointClips": [{"jointName": "r.a",
        "data": [{"samples": [{"value": 1.5}]}]}]})"));
    return clips;
}

// One layer with one state that finds its clip by name, so the name here must match the one given
// in Clips; a name the collection lacks makes SetAnimator throw.
std::shared_ptr<AnimatorData> TurnData()
{
    return std::make_shared<AnimatorData>(J(R"({"layers": [{"states": [{"name": "s", "clipName": "turn"}]}]})"));
}

} // namespace

TEST(Body, OwnsACopyOfTheJointsItIsMadeFrom)
{
    Tree t;
    // Set before the copy is made, to show that the flip flag does not travel with the joints.
    t.joints->SetFlip(true);
    Body body(t.joints);
    EXPECT_NE(body.GetJoints(), t.joints);
    EXPECT_FALSE(body.GetJoints()->IsFlip());
    EXPECT_EQ(body.GetAnimator(), nullptr);
    // These edits come after the body was built. Both a changed value and a new child must stay
    // out of its copy, so the copy has to be deep.
    t.a->GetTransform().rotation = 2.0f;
    t.r->AddChild(Vector2T<float>(), Named("late"));
    EXPECT_EQ(body.GetJoints()->GetJoint("r.a")->GetTransform().rotation, 0.0f);
    EXPECT_EQ(body.GetJoints()->GetJoint("r.late"), nullptr);
    // The same independence the other way round: hiding the body's joint leaves the source joint
    // visible.
    body.GetJoints()->GetJoint("r.b")->SetVisible(false);
    EXPECT_TRUE(t.b->Visible());
    EXPECT_EQ(ErrorOf([] { Body none(nullptr); }), "JointCollection is nullptr.");
    EXPECT_EQ(Body().GetJoints()->GetRoot(), nullptr) << "a default body has an empty collection";
}

TEST(Body, UpdateMirrorsTheRootByTheFlipFlag)
{
    Tree t;
    t.a->SetSize(Size<unsigned int>(4, 2));
    t.r->GetTransform().scale = Vector2T<float>(2.0f, 3.0f);
    // The scale was written straight into its field, so the matrices need an explicit rebuild to
    // match it.
    t.r->GetTransform().UpdateMatrix();
    Body body(t.joints);
    JointCollection& joints = *body.GetJoints();
    Joint& root = *joints.GetRoot();
    joints.SetFlip(true);
    body.Update();
    EXPECT_EQ(root.GetTransform().scale.x, -2.0f);
    EXPECT_EQ(root.GetTransform().scale.y, 3.0f);
    EXPECT_EQ(root.GetTransform().GetWorldMatrix()._11, -2.0);
    EXPECT_TRUE(joints.GetJoint("r.a")->IsWorldFlipped()) << "the world boxes follow";
    // The expected x is -6: -2, less half the box width of 4 after the horizontal scale of 2,
    // which is 4.
    EXPECT_EQ(joints.GetJoint("r.a")->GetWorldObb().x, -2.0 - 4.0 * 2 / 2);

    // With the sign already right nothing is rebuilt: a position set without a rebuild stays unseen.
    root.GetTransform().position = Vector2T<double>(50, 0);
    // scale.x is already -2 and the flag is still set, so Update has no sign to change and the
    // local matrix keeps its old x of 0.
    body.Update();
    EXPECT_EQ(root.GetTransform().GetLocalMatrix()._41, 0.0);
    // Clearing the flag makes the sign wrong again. The next Update turns -2 back to 2 and
    // rebuilds the matrix, which also brings in the position of 50 set earlier.
    joints.SetFlip(false);
    body.Update();
    EXPECT_EQ(root.GetTransform().scale.x, 2.0f);
    EXPECT_EQ(root.GetTransform().GetLocalMatrix()._41, 50.0);
    EXPECT_EQ(ErrorOf([] { Body().Update(); }), "JointCollection has no root.");
}

TEST(Body, TheAnimatorTurnsTheJointsAndTheWorldBoxesFollow)
{
    Tree t;
    t.a->SetSize(Size<unsigned int>(10, 0));
    Body body(t.joints);
    // The clips are built over the source collection, yet the animator must turn the body's own
    // joints; the check on t.a below would catch a mix-up.
    body.SetAnimator(Clips(t.joints), TurnData());
    ASSERT_NE(body.GetAnimator(), nullptr);
    Joint& a = *body.GetJoints()->GetJoint("r.a");
    body.Update(false);
    EXPECT_EQ(a.GetTransform().rotation, 0.0f) << "without animate the animator waits";
    body.Update();
    EXPECT_EQ(a.GetTransform().rotation, 1.5f);
    // The root is not rotated, so the world angle equals the joint's own 1.5. Boxes refreshed
    // before the animator ran would still show 0.
    EXPECT_NEAR(a.GetWorldObb().angle, 1.5f, 1e-6) << "refreshed after the animator";
    EXPECT_EQ(t.a->GetTransform().rotation, 0.0f) << "the collection the body came from is untouched";

    auto old = body.GetAnimator();
    // The clip name is not in the collection, so making the new animator throws. The body may let
    // go of the old one only after that step has succeeded.
    EXPECT_NE(ErrorOf([&] { body.SetAnimator(Clips(t.joints), std::make_shared<AnimatorData>(J(
        R"({"layers": [{"states": [{"name": "s", "clipName": "nope"}]}]})"))); }), "");
    EXPECT_EQ(body.GetAnimator(), old) << "a failed animator keeps the old one";
    EXPECT_EQ(ErrorOf([&] { body.SetAnimator(nullptr, TurnData()); }), "ClipCollection is nullptr.");
}

TEST(Body, ListenersMayReplaceTheAnimatorOrDropTheBodyButNotUpdateIt)
{
    Tree t;
    auto body = std::make_shared<Body>(t.joints);
    body->SetAnimator(Clips(t.joints), TurnData());
    // Placed at time 0 so that the first update already fires it.
    auto event = body->GetAnimator()->CreateEventAtTimePoint("turn", 0.0f);
    std::string nested;
    // Held weakly, so that this test does not itself keep the replaced animator alive and the
    // expiry check means something.
    std::weak_ptr<Animator> first = body->GetAnimator();
    std::shared_ptr<Body> holder = body;
    event->AddNativeListener([&] {
        // The nested call throws inside the listener and ErrorOf catches it there, so the outer
        // update carries on to its end.
        nested = ErrorOf([&] { holder->Update(); });
        holder->SetAnimator(Clips(t.joints), TurnData()); // replaces the animator being updated
        holder.reset();                                    // and drops its handle (the caller holds one)
    });
    body->Update();
    EXPECT_EQ(nested, "JointBody2D update failed: the body is updating already (an event listener may not update it).");
    EXPECT_TRUE(first.expired()) << "the replaced animator lived until the update ended";
    EXPECT_NE(body->GetAnimator(), nullptr);
    // The updating mark must be cleared by now or this call would throw. The listener must not run
    // again, since holder is empty; the event was created through the first animator, and the new
    // one has fresh clips and data.
    body->Update();
}

TEST(Body, ClonesHaveTheirOwnJointsAndACopyOfTheAnimator)
{
    Tree t;
    Body body(t.joints);
    body.SetAnimator(Clips(t.joints), TurnData());
    auto event = body.GetAnimator()->CreateEventAtTimePoint("turn", 0.5f);
    // Updating before the clone gives the body a pose of 1.5, so the copy can be seen to take over
    // the current pose.
    body.Update();
    auto copy = body.Clone();
    EXPECT_NE(copy->GetJoints(), body.GetJoints());
    EXPECT_NE(copy->GetAnimator(), body.GetAnimator());
    EXPECT_EQ(copy->GetAnimator()->TryGetEventAtTimePoint("turn", 0.5f), event) << "events are shared";
    EXPECT_EQ(copy->GetJoints()->GetJoint("r.a")->GetTransform().rotation, 1.5f);
    copy->GetJoints()->GetJoint("r.a")->GetTransform().rotation = 0.25f;
    EXPECT_EQ(body.GetJoints()->GetJoint("r.a")->GetTransform().rotation, 1.5f);
    EXPECT_EQ(Body().Clone()->GetAnimator(), nullptr);
}

TEST(BodyIK, ATwoJointChainTurnsItsTopTowardTheTarget)
{
    auto joints = std::make_shared<JointCollection>();
    auto root = Named("root"), child = Named("child");
    joints->SetRoot(root);
    root->AddChild(Vector2T<float>(1, 0), child);
    Body body(joints);
    auto r = body.GetJoints()->GetJoint("root"), c = body.GetJoints()->GetJoint("root.child");
    // The chain is one link of length 1 along x. Pointing it at (0, 1) takes a quarter turn of the
    // root, which puts the child on the target. The result is still false, so callers cannot read
    // it as a measure of success.
    EXPECT_FALSE(body.SolveIK(Vector2T<float>(0, 1), c, r)) << "false even when the target is reached";
    EXPECT_NEAR(r->GetTransform().rotation, kHalfPi, 1e-6);
    EXPECT_EQ(c->GetTransform().rotation, 0.0f) << "the end joint's own angle never changes";
    const Vector2T<double> end = c->GetTransform().ToWorld(0, 0);
    EXPECT_NEAR(end.x, 0, 1e-6);
    EXPECT_NEAR(end.y, 1, 1e-6) << "the matrices follow";

    // One joint: nothing to turn.
    EXPECT_FALSE(body.SolveIK(Vector2T<float>(5, 5), r, r));
    EXPECT_NEAR(r->GetTransform().rotation, kHalfPi, 1e-6);
    EXPECT_EQ(ErrorOf([&] { body.SolveIK(Vector2T<float>(), nullptr, r); }), "Joint2D is nullptr.");
}

TEST(BodyIK, LongerChainsReachOrPointAtTheTargetWithAnglesInRange)
{
    struct Case {
        Vector2T<float> target;
        bool reachable;
    };
    // Three links of length 1 reach at most 3 from the root. The first three targets lie about 2.1
    // to 2.3 away, the last two about 50 and 20.
    const Case cases[] = {{{1.5f, 1.5f}, true}, {{-1.0f, 2.0f}, true}, {{0.5f, -2.2f}, true}, {{30.0f, 40.0f}, false},
                          {{-20.0f, -1.0f}, false}};
    for (const Case& c : cases) {
        auto joints = std::make_shared<JointCollection>();
        auto j0 = Named("j0"), j1 = Named("j1"), j2 = Named("j2"), j3 = Named("j3");
        joints->SetRoot(j0);
        j0->AddChild(Vector2T<float>(1, 0), j1);
        j1->AddChild(Vector2T<float>(1, 0), j2);
        j2->AddChild(Vector2T<float>(1, 0), j3);
        Body body(joints);
        auto end = body.GetJoints()->GetJoint("j0.j1.j2.j3");
        body.SolveIK(c.target, end, body.GetJoints()->GetJoint("j0"));
        const Vector2T<double> e = end->GetTransform().ToWorld(0, 0);
        const double miss = std::hypot(e.x - c.target.x, e.y - c.target.y);
        if (c.reachable) {
            // A reachable target only has to be met to within 0.1; the extra 1e-4 leaves room for
            // rounding.
            EXPECT_LE(miss, 0.1 + 1e-4) << c.target.x << "," << c.target.y;
        } else {
            // Stretched toward it: the end lies on the line from the root to the target.
            const double along = (e.x * c.target.x + e.y * c.target.y) / std::hypot(c.target.x, c.target.y);
            EXPECT_NEAR(along, 3.0, 0.05) << c.target.x << "," << c.target.y;
        }
        // j3 is left out because it is the end joint, whose own angle the solver does not turn.
        for (const char* path : {"j0", "j0.j1", "j0.j1.j2"}) {
            const float angle = body.GetJoints()->GetJoint(path)->GetTransform().rotation;
            EXPECT_GT(angle, -3.1415925f) << path;
            EXPECT_LE(angle, 3.1415925f) << path;
        }
    }
}

TEST(BodyIK, AChainAcrossSkeletonsClimbsFromTheEndToItsRoot)
{
    Tree t;
    Tree other;
    Body body(t.joints);
    auto x = body.GetJoints()->GetJoint("r.a.x");
    // other.r is not an ancestor of x, so the climb through the parents never meets it and has to
    // stop at the root of x's own tree.
    body.SolveIK(Vector2T<float>(0, 3), x, other.r);
    EXPECT_NE(body.GetJoints()->GetJoint("r")->GetTransform().rotation, 0.0f) << "up to the end's own root";
    EXPECT_EQ(other.r->GetTransform().rotation, 0.0f);
}

TEST(Bone2D, HoldsABodyUntilDisposed)
{
    Bone2D bone;
    ASSERT_NE(bone.GetBodyPointer(), nullptr);
    EXPECT_EQ(bone.GetBodyPointer()->GetJoints()->GetRoot(), nullptr);
    // Copying the component shares the body, unlike Body::Clone, which makes new joints.
    Bone2D copy(bone);
    EXPECT_EQ(copy.GetBodyPointer(), bone.GetBodyPointer());
    std::weak_ptr<Body> body = bone.GetBodyPointer();
    bone.Dispose();
    // A second Dispose must be harmless and leave the component disposed.
    bone.Dispose();
    EXPECT_TRUE(bone.IsDisposed());
    EXPECT_FALSE(bone.GetBody().IsValid());
    EXPECT_FALSE(body.expired()) << "the copy still holds it";
    // The copy is the last holder, so giving it another body releases the first one.
    copy.SetBody(BodyWrapper(std::make_shared<Body>()));
    EXPECT_TRUE(body.expired());
}

TEST(Bone2D, AComponentKeepsItsBodyThroughFlushesAndMovesAndReleasesItWithItsEntity)
{
    using namespace Kelvane::ECS;
    ECS::EntityManager m;
    auto& buffer = static_cast<EntityCommandManager::ComponentArray<Bone2DComponent>&>(
        m.GetCommandBuffer().GetComponentArray(ComponentID::Bone2D));
    const Entity e = m.AddEntity();
    // This pointer leads to the buffered record. After a flush the record lives elsewhere, so the
    // checks below fetch the component again by entity.
    Bone2DComponent* bone = m.AddComponent<Bone2DComponent>(e);
    ASSERT_NE(bone, nullptr);
    std::weak_ptr<Body> body = bone->GetBodyPointer();
    ASSERT_FALSE(body.expired());
    Tree t;
    // Naming the root marks this body, so the later checks can tell that its contents survived the
    // moves too.
    bone->GetBodyPointer()->GetJoints()->SetRoot(Named("held"));
    EXPECT_EQ(buffer.LiveCount(), 1u);
    m.Flush();
    EXPECT_EQ(buffer.LiveCount(), 0u) << "the buffered record went into the archetype";
    EXPECT_EQ(m.GetComponent<Bone2DComponent>(e)->GetBodyPointer(), body.lock());
    // A further component type changes the entity's archetype, which forces the stored record to
    // be moved.
    m.AddComponent<CameraComponent>(e);
    m.Flush(); // the record moves to another archetype
    EXPECT_EQ(m.GetComponent<Bone2DComponent>(e)->GetBodyPointer(), body.lock());
    EXPECT_EQ(body.lock()->GetJoints()->GetRoot()->GetName(), IString("held"));
    // The pointers locked above were temporaries and are gone. A count of 2 would mean that a move
    // left a second owner behind.
    EXPECT_EQ(body.use_count(), 1) << "one holder: the component";

    // A second entity's component is dropped by removing the component.
    const Entity f = m.AddEntity();
    std::weak_ptr<Body> other = m.AddComponent<Bone2DComponent>(f)->GetBodyPointer();
    m.Flush();
    m.RemoveComponent<Bone2DComponent>(f);
    m.Flush();
    EXPECT_TRUE(other.expired());
    // Disposing the component releases the body at once; destroying the entity releases it too.
    const Entity g = m.AddEntity();
    Bone2DComponent* third = m.AddComponent<Bone2DComponent>(g);
    std::weak_ptr<Body> thirdBody = third->GetBodyPointer();
    // The component is still in the command buffer here, so the release does not wait for a flush.
    third->Dispose();
    EXPECT_TRUE(thirdBody.expired());
    m.RemoveEntity(e);
    m.Flush();
    EXPECT_TRUE(body.expired());
    // The disposed component of g went through the same flush, and no live record may remain in
    // the buffer after it.
    EXPECT_EQ(buffer.LiveCount(), 0u);
    // A clone gets a body of its own.
    const Entity h = m.AddEntity();
    m.AddComponent<Bone2DComponent>(h);
    m.Flush();
    const Entity clone = m.CloneEntity(h);
    m.Flush();
    // If the clone shared the body, posing one entity would move the other as well.
    EXPECT_NE(m.GetComponent<Bone2DComponent>(clone)->GetBodyPointer(), m.GetComponent<Bone2DComponent>(h)->GetBodyPointer());
}
