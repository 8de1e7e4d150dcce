#pragma once
// Body: one animated skeleton instance: its own joint collection (a deep copy of the one it is
// made from), optionally an animator, and the scratch lists of inverse kinematics. The body
// update mirrors the root by the collection's flip flag, refreshes the world boxes and runs the
// animator; SolveIK turns a chain of joints so that its end reaches toward a target point by
// cyclic coordinate descent (at most 10 passes, tolerance 0.1).
#include <memory>
#include <vector>

#include "skeleton2d/animator.h"
#include "skeleton2d/bone2d.h"
#include "skeleton2d/joint.h"

namespace Kelvane {
namespace Skeleton2D {

struct BoneData {
    float x = 0.0f, y = 0.0f; // the joint's position from its parent's pivot
    float angle = 0.0f;       // its rotation
};

struct WorldBoneData {
    float x = 0.0f, y = 0.0f; // the joint's pivot in the chain's frame
    float angle = 0.0f;       // the sum of the angles from the top bone down to this one
    float cos = 1.0f, sin = 0.0f;
};

class Body {
public:
    // An empty joint collection and no animator.
    Body();
    // A deep copy of joints ("JointCollection is nullptr." for an empty pointer), no animator.
    explicit Body(const std::shared_ptr<JointCollection>& joints);
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // A body over a copy of this body's joints, with a copy of its animator when it has one.
    std::shared_ptr<Body> Clone() const;
    // A new animator from the clips and data replaces any earlier one; a failure keeps the old.
    void SetAnimator(std::shared_ptr<ClipCollection> clips, std::shared_ptr<AnimatorData> data);

    // One frame: mirror the root by the flip flag, then the animator's update when animate is set
    // and there is one, then refresh the world boxes. The collection must have a root ("JointCollection
    // has no root."); an update from inside one (an animation event's listener) is refused.
    // The joints and the animator are held for the whole update, whatever listeners do.
    void Update(bool animate = true);

    // Turns the chain from end up through its parents to top (or to a joint without parent) so
    // that end reaches toward target, given in the frame of top's parent. Always false.
    bool SolveIK(const Vector2T<float>& target, const std::shared_ptr<Joint>& end, const std::shared_ptr<Joint>& top);

    const std::shared_ptr<JointCollection>& GetJoints() const { return m_joints; }
    const std::shared_ptr<Animator>& GetAnimator() const { return m_animator; }

private:
    enum class Step { NoProgress, Progress, Reached };
    Step SolveStep(float tolerance, const Vector2T<float>& target);

    std::shared_ptr<JointCollection> m_joints;
    std::shared_ptr<Animator> m_animator;
    std::vector<Joint*> m_chain;
    std::vector<BoneData> m_bones;
    std::vector<WorldBoneData> m_worldBones;
    bool m_updating = false;
};

} // namespace Skeleton2D
} // namespace Kelvane
