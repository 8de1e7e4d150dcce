#pragma once
// SkeletonNS::Entity: a jointed 2-D figure of textured rectangles, the bones, each hanging from a
// point of its parent bone. Players (and later NPCs) hold one by shared pointer. One recursive
// update places every bone from the root at the skeleton's position, turning each bone about its
// pivot and mirroring the whole figure while it faces left; drawing hands the bones, last to
// first, to a BoneDrawer that the client's renderer implements. The skeleton does no animation:
// its owners and their scripts pose it.
//
// Bones are addressed by bone id (a small number the builder chose, mapped to the bone's index in
// `bones`); the joint ids of the posing operations are bone ids too. Every operation checks the
// ids and point indices it is given and throws std::out_of_range ("invalid vector<T> subscript")
// for one that names nothing, so numbers from scripts or data never write outside the skeleton.
//
// A skeleton belongs to one side's entity; every operation runs on the main thread.
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/texture.h"

struct SPIE;
class ItemStack;

namespace SkeletonNS {

// One texture layer of a bone: the picture and the tint it is drawn with (0xAABBGGRR).
struct Layer {
    Kelvane::TextureLocation texture;
    uint32_t colour = 0xFFFFFFFFu;
};

struct Point {
    // In the bone's own unmirrored pixel frame, as added.
    double x = 0.0, y = 0.0;
    // World position after the bone's rotation.
    double rotatedX = 0.0, rotatedY = 0.0;
    // World position without rotation.
    double placedX = 0.0, placedY = 0.0;
};

// A child bone hanging from a point of its parent.
struct Link {
    int32_t pointIndex = 0;      // the parent's point
    int32_t childIndex = 0;      // the child's index in `bones`
    int32_t childPointIndex = 0; // the child's point attached there
    uint8_t addAngle = 0;        // the child's angle is relative to the parent's
    uint8_t useRotated = 0;      // the child hangs from the rotated point, not the placed one
};

struct Bone {
    static constexpr int LAYER_COUNT = 4;

    // Layer 0 is the bone's own picture; layers 1-3 are drawn over it when they hold a texture.
    std::array<Layer, LAYER_COUNT> layers;
    std::vector<Point> points;
    std::vector<Link> links;
    // World position of the top-left corner before rotation.
    double originX = 0.0, originY = 0.0;
    // Rotation centre relative to the origin, in the mirrored frame.
    double pivotX = 0.0, pivotY = 0.0;
    // World position of the centre after rotation.
    double centreX = 0.0, centreY = 0.0;
    int32_t width = 0, height = 0;
    double angle = 0.0;    // own angle (radians), set by posing
    double absAngle = 0.0; // the angle drawn with, worked out by the update
    float scale = 1.0f;
    int32_t textureOffsetX = 0, textureOffsetY = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t textureBeginIndex = 0, textureCount = 0;
    int32_t texturePeriod = 0; // stored for scripts; the skeleton does not use it
    int32_t pivotPoint = -1;   // the root's rotation centre, -1 none
    int32_t itemId = 0;        // an item whose icon replaces layer 0; 0 none
    uint8_t enchanted = 0;     // the held item holds an enchantment: its picture shimmers
    uint8_t flip = 0, prevFlip = 0;
    uint8_t hidden = 0; // neither updated nor drawn

    // Empty white layers, no points or links, positions and angles 0, scale 1, no pivot point,
    // no item, flags clear.
    void Reset();
    void Clear()
    {
        points.clear();
        links.clear();
    }
    // x mirrored under a flip: width - x when set.
    double MirroredX(double x, bool mirror) const { return mirror ? width - x : x; }
    // Turns `angle` toward target by at most step (mirroring the target on a flipped bone unless
    // keepSign, and the stored angle once after a change of facing); within one step it lands on
    // the target at single precision.
    void TurnToAngle(double target, double step, bool keepSign);
};

// Where a joint was made: the parent bone and the position of its link there.
struct Joint {
    int32_t boneIndex = 0;
    int32_t linkIndex = 0;
};

// What draws bones: the client's skeleton renderer, or a test's recorder.
class BoneDrawer {
public:
    virtual ~BoneDrawer() = default;
    virtual void DrawBone(const Bone& bone) = 0;
};

class Entity {
public:
    // Upper limits of what a builder may ask for: bone ids and joints of a figure, points of a
    // bone. Figures of data and scripts stay far below them.
    static constexpr int32_t MAX_BONE_IDS = 1024;
    static constexpr int32_t MAX_JOINTS = 1024;
    static constexpr int32_t MAX_POINTS = 1024;

    Entity() = default;
    ~Entity() { Clear(); }

    // ---- building (native callers)
    // Empties the skeleton; keeps the owner's box size; position, root, offsets and flip 0;
    // boneIdCount ids naming no bone and jointCount empty joints. Counts outside 0..the limits
    // throw std::length_error.
    void Init(int32_t boxWidth, int32_t boxHeight, int32_t boneIdCount, int32_t jointCount);
    // Appends a bone in the reset state with layer 0 = texture and the given sizes, and maps the
    // id to it; returns its index.
    int32_t AddBone(int32_t id, const Kelvane::TextureLocation& texture, int32_t boneWidth, int32_t boneHeight,
                    int32_t textureOffsetX, int32_t textureOffsetY, int32_t textureWidth, int32_t textureHeight,
                    int32_t textureBeginIndex, int32_t textureCount, int32_t texturePeriod);
    // Appends a point to the bone of the id (the bone's pivot point when isPivot); returns its
    // index.
    int32_t AddBonePoint(int32_t boneId, double px, double py, bool isPivot);
    // Hangs the bone childBoneId (its point childPointIndex) from point parentPointIndex of the
    // bone parentBoneId and records joint jointIndex. Both points must exist; a link that would
    // make the child an ancestor of its parent (a cycle) is refused with std::invalid_argument.
    void AddJoint(int32_t jointIndex, int32_t parentBoneId, int32_t parentPointIndex, int32_t childBoneId,
                  int32_t childPointIndex, bool addAngle, bool useRotated);
    // Empties joints, parameters, bone ids and every bone.
    void Clear();

    // ---- posing and updating
    // Places every bone from the root (a skeleton without bones does nothing).
    void Update();
    // prevFlip = flip, flip = value, on the skeleton and on every bone.
    void SetFlip(bool value);
    // The bone's angle = angle, negated on a flipped bone unless keepSign.
    void FixJointAngle(int32_t jointId, double angle, bool keepSign = false);
    // Bone::TurnToAngle of the bone.
    void FixJointToAngle(int32_t jointId, double target, double step = 0.0625, bool keepSign = false);
    // Every bone's angle 0 (negative zero on a flipped bone).
    void ResetAngles();
    // Hides the bone.
    void ClearItemJoint(int32_t jointId);
    // Hangs an item on the bone (skeletonitem.cpp): the bone shows the item's own picture (its
    // "textureData"), or, without one, its icon (itemId set, drawn through the item icon drawing),
    // held at its hand point (offset by offsetX, offsetY) with its fire point as the bone's last
    // point and its box as the bone's size. An empty slot, or an id naming no item, leaves the
    // bone hidden. The bone needs a point (its attach point); one without throws out_of_range.
    void SetItemJoint(int32_t jointId, const SPIE& item, int32_t offsetX = 0, int32_t offsetY = 0);
    void SetItemJoint(int32_t jointId, int32_t itemId, int32_t offsetX = 0, int32_t offsetY = 0);
    // The same for a stack (null: the bone hidden); an enchanted stack marks the bone enchanted.
    void SetItemJoint(int32_t jointId, const ItemStack* stack, int32_t offsetX = 0, int32_t offsetY = 0);
    // parameters[n - 1] for 1 <= n <= their count, else 0.
    int32_t GetParameter(int64_t n) const;

    // ---- drawing: every bone from the last to the first (earlier bones end up on top)
    void Draw(BoneDrawer& drawer) const;

    // ---- checked access
    // Whether the id names a bone.
    bool HasBone(int32_t boneId) const;
    Bone& BoneById(int32_t boneId);
    const Bone& BoneById(int32_t boneId) const;
    Point& PointOf(int32_t boneId, int32_t pointIndex);
    const Point& PointOf(int32_t boneId, int32_t pointIndex) const;
    const Joint& JointAt(int32_t jointIndex) const;
    int32_t BoneIdCount() const { return static_cast<int32_t>(boneIds.size()); }
    int32_t JointCount() const { return static_cast<int32_t>(joints.size()); }

    std::vector<Bone> bones;
    // Bone id -> index in `bones`; NO_BONE for an id no bone was added with.
    static constexpr int32_t NO_BONE = -1;
    std::vector<int32_t> boneIds;
    std::vector<int32_t> parameters;
    std::vector<Joint> joints;
    double x = 0.0, y = 0.0; // the owner's top-left corner, world pixels
    int32_t width = 0, height = 0; // the owner's box
    int32_t root = 0;
    int32_t rootOffsetX = 0, rootOffsetY = 0;
    uint8_t flip = 0, prevFlip = 0;

private:
    int32_t IndexOf(int32_t boneId) const;
    void UpdateBone(int32_t index, int32_t attachPoint, bool addAngle, double ax, double ay, double parentAngle,
                    int32_t depth);
};

} // namespace SkeletonNS
