/*
 * Builds, poses and places a figure of bones. Building has an order: Init sizes the id and joint
 * tables, AddBone fills ids, AddBonePoint gives the bones points, and AddJoint links two points
 * that already exist. The posing calls here change only angles, flips and the hidden flag; world
 * positions stay as they were until Update walks the links from the root and works them out again.
 * Ids lead through boneIds to an index in bones, and links store such indices too, so erasing or
 * reordering bones would break both.
 */
#include "entities/skeleton.h"

#include <cmath>
#include <stdexcept>

namespace SkeletonNS {

namespace {

[[noreturn]] void ThrowSubscript() { throw std::out_of_range("invalid vector<T> subscript"); }

// With three elements, 0 to 2 pass while -1 and 3 throw; an empty list refuses every index.
template <class T>
T& CheckedAt(std::vector<T>& list, int64_t index)
{
    if (index < 0 || static_cast<uint64_t>(index) >= list.size()) ThrowSubscript();
    return list[static_cast<size_t>(index)];
}

template <class T>
const T& CheckedAt(const std::vector<T>& list, int64_t index)
{
    if (index < 0 || static_cast<uint64_t>(index) >= list.size()) ThrowSubscript();
    return list[static_cast<size_t>(index)];
}

} // namespace

// The member defaults in the header are the reset state, so changing one also changes what AddBone
// starts from.
void Bone::Reset() { *this = Bone(); }

// Angles are compared as plain numbers without wrapping, so going from 3.0 to -3.0 turns back
// through 0. With angle 0.5, target 0.25 and step 0.0625, calls give 0.4375, 0.375, 0.3125 and
// then 0.25. The stored angle is mirrored while flip and prevFlip differ, which lasts until the
// next SetFlip.
void Bone::TurnToAngle(double target, double step, bool keepSign)
{
    if (!keepSign && flip) target = -target;
    double a = angle;
    // The stored angle was posed for the other facing: mirror it once.
    if (flip != prevFlip) a = -a;
    if (std::fabs(a - target) < step)
        angle = static_cast<float>(target);
    else
        angle = target < a ? a - step : a + step;
}

void Entity::Init(int32_t boxWidth, int32_t boxHeight, int32_t boneIdCount, int32_t jointCount)
{
    // Checked before Clear, so refused counts leave the old figure untouched.
    if (boneIdCount < 0 || boneIdCount > MAX_BONE_IDS || jointCount < 0 || jointCount > MAX_JOINTS)
        throw std::length_error("vector<T> too long");
    Clear();
    width = boxWidth;
    height = boxHeight;
    x = y = 0.0;
    root = 0;
    rootOffsetX = rootOffsetY = 0;
    flip = prevFlip = 0;
    boneIds.assign(static_cast<size_t>(boneIdCount), NO_BONE);
    joints.assign(static_cast<size_t>(jointCount), Joint());
}

int32_t Entity::AddBone(int32_t id, const Kelvane::TextureLocation& texture, int32_t boneWidth, int32_t boneHeight,
                        int32_t textureOffsetX, int32_t textureOffsetY, int32_t textureWidth, int32_t textureHeight,
                        int32_t textureBeginIndex, int32_t textureCount, int32_t texturePeriod)
{
    // The id is checked before anything is appended, so a bad one leaves bones unchanged. The
    // reference points into boneIds, which the push_back on bones does not move; references to a
    // Bone held by a caller may dangle after it. An id added again names the newer bone, and the
    // older one stays in the list.
    int32_t& slot = CheckedAt(boneIds, id);
    Bone bone;
    bone.layers[0].texture = texture;
    bone.width = boneWidth;
    bone.height = boneHeight;
    bone.textureOffsetX = textureOffsetX;
    bone.textureOffsetY = textureOffsetY;
    bone.textureWidth = textureWidth;
    bone.textureHeight = textureHeight;
    bone.textureBeginIndex = textureBeginIndex;
    bone.textureCount = textureCount;
    bone.texturePeriod = texturePeriod;
    bones.push_back(std::move(bone));
    slot = static_cast<int32_t>(bones.size()) - 1;
    return slot;
}

int32_t Entity::AddBonePoint(int32_t boneId, double px, double py, bool isPivot)
{
    Bone& bone = BoneById(boneId);
    if (bone.points.size() >= static_cast<size_t>(MAX_POINTS)) throw std::length_error("vector<T> too long");
    Point point;
    point.x = px;
    point.y = py;
    bone.points.push_back(point);
    const int32_t index = static_cast<int32_t>(bone.points.size()) - 1;
    // A later pivot replaces an earlier one. Only the root's placement reads it; other bones turn
    // about their attach point.
    if (isPivot) bone.pivotPoint = index;
    return index;
}

void Entity::AddJoint(int32_t jointIndex, int32_t parentBoneId, int32_t parentPointIndex, int32_t childBoneId,
                      int32_t childPointIndex, bool addAngle, bool useRotated)
{
    Joint& joint = CheckedAt(joints, jointIndex);
    const int32_t parent = IndexOf(parentBoneId);
    const int32_t child = IndexOf(childBoneId);
    // These two calls are made only for their throw: both points are proved to exist before any
    // link is stored.
    CheckedAt(bones[static_cast<size_t>(parent)].points, parentPointIndex);
    CheckedAt(bones[static_cast<size_t>(child)].points, childPointIndex);
    // The update recurses down the links: a child that reaches its parent would never end.
    std::vector<int32_t> pending{child};
    // Marks bones already walked, so one reachable by several paths is expanded once. With links 0
    // to 1 and 1 to 2, hanging 0 from 2 starts at 0, reaches 2, the parent, and throws; a bone
    // hung from itself is caught on the first pass.
    std::vector<uint8_t> seen(bones.size(), 0);
    while (!pending.empty()) {
        const int32_t at = pending.back();
        pending.pop_back();
        if (at == parent) throw std::invalid_argument("a joint may not hang a bone from its own descendant");
        if (seen[static_cast<size_t>(at)]) continue;
        seen[static_cast<size_t>(at)] = 1;
        for (const Link& link : bones[static_cast<size_t>(at)].links) pending.push_back(link.childIndex);
    }
    Bone& parentBone = bones[static_cast<size_t>(parent)];
    Link link;
    link.pointIndex = parentPointIndex;
    link.childIndex = child;
    link.childPointIndex = childPointIndex;
    link.addAngle = addAngle ? 1 : 0;
    link.useRotated = useRotated ? 1 : 0;
    parentBone.links.push_back(link);
    joint.boneIndex = parent;
    joint.linkIndex = static_cast<int32_t>(parentBone.links.size()) - 1;
}

void Entity::Clear()
{
    joints.clear();
    parameters.clear();
    boneIds.clear();
    for (Bone& bone : bones) bone.Clear();
    bones.clear();
}

void Entity::Update()
{
    if (root < 0 || static_cast<size_t>(root) >= bones.size()) return;
    UpdateBone(root, -1, false, rootOffsetX + x, rootOffsetY + y, 0.0, 0);
}

void Entity::UpdateBone(int32_t index, int32_t attachPoint, bool addAngle, double ax, double ay, double parentAngle,
                        int32_t depth)
{
    // AddJoint refuses cycles; the bound keeps a figure edited through the public lists finite.
    if (depth > static_cast<int32_t>(bones.size())) return;
    Bone& bone = bones[static_cast<size_t>(index)];
    // Returning here leaves the whole branch below at its previous positions, not just this bone.
    if (bone.hidden) return;
    const bool mirror = flip != 0;
    if (attachPoint < 0) {
        bone.originX = ax;
        bone.originY = ay;
        if (bone.pivotPoint < 0 || static_cast<size_t>(bone.pivotPoint) >= bone.points.size()) {
            bone.pivotX = bone.pivotY = 0.0;
        } else {
            const Point& pivot = bone.points[static_cast<size_t>(bone.pivotPoint)];
            bone.pivotX = bone.MirroredX(pivot.x, mirror);
            bone.pivotY = pivot.y;
        }
    } else {
        if (static_cast<size_t>(attachPoint) >= bone.points.size()) return;
        const Point& at = bone.points[static_cast<size_t>(attachPoint)];
        // The origin is chosen so that the attach point falls on the parent's point, and the pivot
        // becomes that same point, so turning the bone never pulls it off its parent. For width
        // 32, attach point (4, 10) and parent point (100, 50), the origin is (96, 40) and the
        // pivot (4, 10); mirrored, they are (72, 40) and (28, 10).
        bone.originX = ax - bone.MirroredX(at.x, mirror);
        bone.originY = ay - at.y;
        bone.pivotX = ax - bone.originX;
        bone.pivotY = ay - bone.originY;
    }
    bone.absAngle = addAngle ? bone.angle + parentAngle : bone.angle;
    const double c = std::cos(bone.absAngle);
    const double s = std::sin(bone.absAngle);
    for (Point& point : bone.points) {
        const double mx = bone.MirroredX(point.x, mirror);
        // Turns the point about the pivot, then shifts it into the world. With origin (100, 50),
        // pivot (0, 0) and a quarter turn, point (10, 0) has its rotated position at (100, 60) and
        // its placed one at (110, 50).
        point.rotatedX = c * (mx - bone.pivotX) - s * (point.y - bone.pivotY) + bone.pivotX + bone.originX;
        point.rotatedY = s * (mx - bone.pivotX) + c * (point.y - bone.pivotY) + bone.originY + bone.pivotY;
        point.placedX = bone.originX + mx;
        point.placedY = bone.originY + point.y;
    }
    // Whole-number halves: a width of 33 counts as 16. The half is not mirrored, since the middle
    // of an even width maps to itself.
    const int32_t hw = bone.width / 2;
    const int32_t hh = bone.height / 2;
    bone.centreX = c * (hw - bone.pivotX) - s * (hh - bone.pivotY) + bone.pivotX + bone.originX;
    bone.centreY = s * (hw - bone.pivotX) + c * (hh - bone.pivotY) + bone.originY + bone.pivotY;
    // Indices, not references: the children are other elements of the same list.
    const size_t linkCount = bone.links.size();
    for (size_t i = 0; i < linkCount; ++i) {
        const Bone& self = bones[static_cast<size_t>(index)];
        const Link link = self.links[i];
        if (link.pointIndex < 0 || static_cast<size_t>(link.pointIndex) >= self.points.size()) continue;
        if (link.childIndex < 0 || static_cast<size_t>(link.childIndex) >= bones.size()) continue;
        const Point& point = self.points[static_cast<size_t>(link.pointIndex)];
        const double px = link.useRotated ? point.rotatedX : point.placedX;
        const double py = link.useRotated ? point.rotatedY : point.placedY;
        UpdateBone(link.childIndex, link.childPointIndex, link.addAngle != 0, px, py, self.absAngle, depth + 1);
    }
}

void Entity::SetFlip(bool value)
{
    // Calling this again with the same value makes prevFlip equal flip, which ends the mirroring
    // in TurnToAngle. From 0, SetFlip(true) gives prevFlip 0 and flip 1, and a second call gives 1
    // and 1, so two calls with no turn between them lose the change of facing.
    prevFlip = flip;
    flip = value ? 1 : 0;
    for (Bone& bone : bones) {
        bone.prevFlip = bone.flip;
        bone.flip = flip;
    }
}

void Entity::FixJointAngle(int32_t jointId, double angle, bool keepSign)
{
    Bone& bone = BoneById(jointId);
    bone.angle = (!keepSign && bone.flip) ? -angle : angle;
}

void Entity::FixJointToAngle(int32_t jointId, double target, double step, bool keepSign)
{
    BoneById(jointId).TurnToAngle(target, step, keepSign);
}

void Entity::ResetAngles()
{
    for (Bone& bone : bones) bone.angle = bone.flip ? -0.0 : 0.0;
}

void Entity::ClearItemJoint(int32_t jointId) { BoneById(jointId).hidden = 1; }

int32_t Entity::GetParameter(int64_t n) const
{
    if (n < 1 || static_cast<uint64_t>(n) > parameters.size()) return 0;
    return parameters[static_cast<size_t>(n - 1)];
}

void Entity::Draw(BoneDrawer& drawer) const
{
    // Hidden bones are handed over as well, so the drawer has to look at the flag itself.
    for (auto it = bones.rbegin(); it != bones.rend(); ++it) drawer.DrawBone(*it);
}

int32_t Entity::IndexOf(int32_t boneId) const
{
    const int32_t index = CheckedAt(boneIds, boneId);
    // Catches an id in range that no bone was added with, whose entry is still NO_BONE.
    if (index < 0 || static_cast<size_t>(index) >= bones.size()) ThrowSubscript();
    return index;
}

bool Entity::HasBone(int32_t boneId) const
{
    // Makes the same tests as IndexOf without throwing, so true means BoneById will find the bone.
    if (boneId < 0 || static_cast<size_t>(boneId) >= boneIds.size()) return false;
    const int32_t index = boneIds[static_cast<size_t>(boneId)];
    return index >= 0 && static_cast<size_t>(index) < bones.size();
}

Bone& Entity::BoneById(int32_t boneId) { return bones[static_cast<size_t>(IndexOf(boneId))]; }

const Bone& Entity::BoneById(int32_t boneId) const { return bones[static_cast<size_t>(IndexOf(boneId))]; }

Point& Entity::PointOf(int32_t boneId, int32_t pointIndex) { return CheckedAt(BoneById(boneId).points, pointIndex); }

const Point& Entity::PointOf(int32_t boneId, int32_t pointIndex) const
{
    return CheckedAt(BoneById(boneId).points, pointIndex);
}

const Joint& Entity::JointAt(int32_t jointIndex) const { return CheckedAt(joints, jointIndex); }

} // namespace SkeletonNS
