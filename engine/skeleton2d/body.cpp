/*
 * Runs one skeleton instance through a frame and bends joint chains toward a target. The frame
 * update settles the root's mirroring first, lets the animator turn the joints, and refreshes from
 * the root last. Inverse kinematics copies a chain of joints into flat scratch lists, iterates on
 * those numbers alone, and writes the angles back to the joints when the passes are over. The
 * scratch lists are members shared by SolveIK and SolveStep, so SolveStep relies on SolveIK having
 * filled m_bones from the top down. The bone at the end is a counted reference to such a body.
 */
#include "skeleton2d/body.h"

#include <cmath>

#include "core/kvscriptnotify.h"
#include "skeleton2d/handles.h"

namespace Kelvane {
namespace Skeleton2D {

// These arrays serve as template arguments of the wrappers in handles.h. Its extern declarations
// must be seen before this point, because a const object at namespace scope otherwise has internal
// linkage and other sources would not link to it.
const char kJointInvalidText[] = "Joint2D is nullptr.";
const char kJointCollectionInvalidText[] = "JointCollection is nullptr.";
const char kClipCollectionInvalidText[] = "ClipCollection is nullptr.";
const char kAnimatorDataInvalidText[] = "AnimatorData is nullptr.";
const char kAnimatorInvalidText[] = "Animator is nullptr.";
const char kBodyInvalidText[] = "JointBody2D is nullptr.";

namespace {

// Clears the flag in its destructor, so an update that leaves by an exception (a missing root, a
// failing animator) does not lock the body against later updates.
struct BodyBusyFlag {
    explicit BodyBusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BodyBusyFlag() { m_flag = false; }
    bool& m_flag;
};

constexpr float kTwoPi = 6.283185f;
constexpr float kPi = 3.1415925f;

} // namespace

// ---- body ---------------------------------------------------------------------------------------

Body::Body() : m_joints(std::make_shared<JointCollection>()) {}

Body::Body(const std::shared_ptr<JointCollection>& joints)
{
    if (!joints) ReportAndThrow(IString(kJointCollectionInvalidText));
    m_joints = joints->Clone();
}

std::shared_ptr<Body> Body::Clone() const
{
    // The constructor already makes the deep copy of the joints, so m_joints is passed as it is.
    // The copied animator keeps sharing its clips, data and events with this one.
    auto copy = std::make_shared<Body>(m_joints);
    if (m_animator) copy->m_animator = std::make_shared<Animator>(*m_animator);
    return copy;
}

void Body::SetAnimator(std::shared_ptr<ClipCollection> clips, std::shared_ptr<AnimatorData> data)
{
    // The new animator is fully built before the assignment, so an exception from its constructor
    // leaves m_animator untouched.
    m_animator = std::make_shared<Animator>(std::move(clips), std::move(data));
}

void Body::Update(bool animate)
{
    // Tested before the flag object exists: a refused nested call must not run its destructor,
    // which would clear the flag of the outer update.
    if (m_updating) ReportAndThrow(IString("JointBody2D update failed: the body is updating already (an event listener may not update it)."));
    BodyBusyFlag updating(m_updating);
    // Held here: a listener may replace the animator or drop its handles on the body meanwhile.
    const std::shared_ptr<JointCollection> joints = m_joints;
    const std::shared_ptr<Animator> animator = m_animator;
    Joint& root = joints->RequireRoot();
    Transform2D& t = root.GetTransform();
    // The sign comes from the flip flag alone and the size is kept: a scale.x of -2 becomes 2
    // without flip and stays -2 with it. Taking the absolute value first keeps the root from
    // flipping back and forth on successive frames.
    float x = std::fabs(t.scale.x);
    if (joints->IsFlip()) x = -x;
    if (x != t.scale.x || std::isnan(t.scale.y)) {
        t.scale.x = x;
        root.UpdateMatrices();
    }
    // With an animator the world boxes are refreshed once, after it has turned the joints: a
    // refresh before it would be overwritten unseen.
    const bool animating = animate && animator;
    if (!animating) {
        root.Update();
        return;
    }
    animator->Update(*joints);
    root.Update();
}

// ---- inverse kinematics -----------------------------------------------------------------------

bool Body::SolveIK(const Vector2T<float>& target, const std::shared_ptr<Joint>& end, const std::shared_ptr<Joint>& top)
{
    if (!end || !top) ReportAndThrow(IString(kJointInvalidText));
    m_chain.clear();
    m_bones.clear();
    // Walks from end toward the root. A top that is not an ancestor of end never matches, so the
    // walk then stops at the joint without a parent.
    for (Joint* q = end.get();;) {
        m_chain.push_back(q);
        const Transform2D& t = q->GetTransform();
        Joint* parent = q->GetParent();
        BoneData bone;
        bone.angle = t.rotation;
        if (parent == nullptr) {
            bone.x = static_cast<float>(t.position.x);
            bone.y = static_cast<float>(t.position.y);
            m_bones.push_back(bone);
            break;
        }
        // Subtracting the parent's origin makes the offset start at the parent's pivot, the point
        // SolveStep rotates it about.
        const Vector2T<double>& o = parent->GetTransform().origin;
        bone.x = static_cast<float>(t.position.x - o.x);
        bone.y = static_cast<float>(t.position.y - o.y);
        m_bones.push_back(bone);
        if (q == top.get()) break;
        q = parent;
    }
    // m_bones now runs from the top down while m_chain still runs from end up, hence the mirrored
    // index count - 1 - k in the write-back below.
    std::reverse(m_bones.begin(), m_bones.end());

    for (int step = 0; step < 10; ++step) {
        if (SolveStep(0.1f, target) != Step::Progress) break;
    }

    const size_t count = m_chain.size();
    bool changed = false;
    for (size_t k = 0; k < count; ++k) {
        Joint* joint = m_chain[count - 1 - k];
        float& rotation = joint->GetTransform().rotation;
        if (rotation != m_bones[k].angle) {
            rotation = m_bones[k].angle;
            changed = true;
        }
    }
    // One rebuild from the top of the chain covers every joint that turned.
    if (changed) m_chain.back()->UpdateMatrices();
    // m_chain holds raw pointers, so it is emptied before returning rather than left pointing at
    // joints that may be destroyed later. The vectors keep their capacity for the next call.
    m_chain.clear();
    m_bones.clear();
    m_worldBones.clear();
    return false;
}

// One pass: places the pivots by accumulating angles from the top down, then turns the bones from
// the one above the end up to the top. A chain of one joint has nothing to turn and gives
// NoProgress.
Body::Step Body::SolveStep(float tolerance, const Vector2T<float>& target)
{
    const size_t n = m_bones.size();
    if (n == 0) return Step::NoProgress;
    m_worldBones.resize(n);
    {
        WorldBoneData& w = m_worldBones[0];
        w.x = m_bones[0].x;
        w.y = m_bones[0].y;
        w.angle = m_bones[0].angle;
        w.cos = std::cos(w.angle);
        w.sin = std::sin(w.angle);
    }
    for (size_t i = 1; i < n; ++i) {
        const WorldBoneData& p = m_worldBones[i - 1];
        WorldBoneData& w = m_worldBones[i];
        const float bx = m_bones[i].x, by = m_bones[i].y;
        w.x = p.x + (bx * p.cos - by * p.sin);
        w.y = p.y + (bx * p.sin + by * p.cos);
        w.angle = p.angle + m_bones[i].angle;
        w.cos = std::cos(w.angle);
        w.sin = std::sin(w.angle);
    }
    float ex = m_worldBones[n - 1].x, ey = m_worldBones[n - 1].y;
    bool changed = false;
    // Starts at n - 2, since turning the last bone would not move its own pivot. Going upward
    // keeps the stored pivots usable: turning a bone moves just what lies below it, and of that
    // only the end point is still needed, tracked in ex and ey.
    for (size_t i = n - 1; i-- > 0;) {
        const float px = m_worldBones[i].x, py = m_worldBones[i].y;
        const float dx = ex - px, dy = ey - py;
        const float gx = target.x - px, gy = target.y - py;
        // The signed angle from pivot-to-end to pivot-to-target, from their cross and dot
        // products. With d = (1, 0) and g = (0, 2) these are 2 and 0, giving a quarter turn. An
        // end lying on the pivot gives 0, so no division or length check is needed.
        const double delta = std::atan2(static_cast<double>(dx) * gy - static_cast<double>(dy) * gx,
                                        static_cast<double>(dx) * gx + static_cast<double>(dy) * gy);
        // fmod leaves a value within one full turn of zero, so a single correction brings it into
        // the half-turn range: 3.0 + 1.0 = 4.0 becomes about -2.283.
        float angle = static_cast<float>(std::fmod(static_cast<double>(m_bones[i].angle) + delta, static_cast<double>(kTwoPi)));
        if (angle <= -kPi) angle += kTwoPi;
        else if (angle > kPi) angle -= kTwoPi;
        m_bones[i].angle = angle;
        const float c = static_cast<float>(std::cos(delta)), s = static_cast<float>(std::sin(delta));
        ex = px + (dx * c - dy * s);
        ey = py + (dx * s + dy * c);
        const float rx = target.x - ex, ry = target.y - ey;
        // Compares squares to avoid a root. Returning here leaves the bones further up as they
        // were, and SolveIK still writes back the turns made so far.
        if (rx * rx + ry * ry <= tolerance * tolerance) return Step::Reached;
        // Measures the arc the end travelled, distance times angle, so a pass of negligible turns
        // ends the iteration early.
        if (!changed && std::sqrt(dx * dx + dy * dy) * std::fabs(static_cast<float>(delta)) > 0.00001f) changed = true;
    }
    return changed ? Step::Progress : Step::NoProgress;
}

// ---- bone ---------------------------------------------------------------------------------------

Bone2D::Bone2D() : m_body(std::make_shared<Body>()) {}

Bone2D::Bone2D(const Bone2D& other) = default;

Bone2D& Bone2D::operator=(const Bone2D& other) = default;

// The named parameter is an lvalue, so the two bases are copied from it and only the body pointer
// is moved.
Bone2D::Bone2D(Bone2D&& other) noexcept : IDisposable(other), ICloneable(other), m_body(std::move(other.m_body))
{
    other.m_body.reset();
}

Bone2D::~Bone2D() { Dispose(); }

void Bone2D::Dispose()
{
    if (IsDisposed()) return;
    SetDisposed();
    // Drops this bone's reference; the body lives on while other bones or wrappers share it.
    m_body.reset();
}

BodyWrapper Bone2D::GetBody() const { return BodyWrapper(m_body); }

// An empty wrapper leaves the bone without a body.
void Bone2D::SetBody(const BodyWrapper& body) { m_body = body.object; }

} // namespace Skeleton2D
} // namespace Kelvane
