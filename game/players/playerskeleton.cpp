/*
 * Builds the player's figure from two constant tables, one of bones and one of joints, and dresses
 * it by writing textures into the bones' layers. The build adds the bones with their points, ties
 * them together with the joints and puts the textures on last, through the same functions that
 * re-dress a finished figure. Each dressing function first checks that the skeleton has the whole
 * set of bones and otherwise changes nothing. The bone table drives the build, the check and the
 * choice of texture alike, so a row added there affects all three.
 */
#include "players/playerskeleton.h"

#include <vector>

#include "players/skinregistry.h"

namespace PlayerNS {

namespace {


constexpr int32_t CELL = 48;
constexpr int32_t PERIOD = 8;

// The bones with their layers: which skin texture each one wears.
enum class Dress { BODY, HEAD, LEGS, NONE };

struct BoneRow {
    int32_t id;
    Dress dress;
    int32_t width, height, offsetX, offsetY, cellWidth, cellHeight, cell;
    // Points; pivotPoint marks the bone's pivot point (-1 none).
    std::vector<std::pair<int32_t, int32_t>> points;
    // An index into points, not an id: the body's 5 picks its last point, {6, 15}.
    int32_t pivotPoint;
};

// Built once, on the first call, and shared by reference afterwards.
const std::vector<BoneRow>& Bones()
{
    static const std::vector<BoneRow> rows = {
        {PlayerBone::ARM_A_UPPER, Dress::BODY, 8, 10, -12, -16, CELL, CELL, 1, {{5, 4}, {5, 9}}, -1},
        {PlayerBone::ARM_A_LOWER, Dress::BODY, 8, 14, -14, -24, CELL, CELL, 2, {{3, 1}, {4, 9}}, -1},
        {PlayerBone::HEAD, Dress::HEAD, 16, 16, -16, -14, CELL, CELL, 0, {{8, 13}}, -1},
        {PlayerBone::BODY, Dress::BODY, 12, 16, -16, -14, CELL, CELL, 0,
         {{6, -3}, {1, 6}, {11, 6}, {3, 15}, {7, 15}, {6, 15}}, 5},
        {PlayerBone::LEG_A_UPPER, Dress::LEGS, 8, 8, -20, -16, CELL, CELL, 0, {{3, -1}, {7, 6}}, -1},
        {PlayerBone::LEG_A_LOWER, Dress::LEGS, 10, 12, -20, -22, CELL, CELL, 1, {{7, 0}, {7, 12}}, -1},
        {PlayerBone::LEG_B_UPPER, Dress::LEGS, 8, 8, -20, -16, CELL, CELL, 0, {{3, -1}, {7, 6}}, -1},
        {PlayerBone::LEG_B_LOWER, Dress::LEGS, 10, 12, -20, -22, CELL, CELL, 1, {{7, 0}, {7, 12}}, -1},
        {PlayerBone::ITEM, Dress::NONE, 32, 32, 0, 0, 32, 32, 0, {{0, 0}, {0, 0}}, -1},
        {PlayerBone::ARM_B_UPPER, Dress::BODY, 8, 10, -22, -14, CELL, CELL, 3, {{3, 4}, {3, 9}}, -1},
        {PlayerBone::ARM_B_LOWER, Dress::BODY, 8, 14, -22, -22, CELL, CELL, 4, {{3, 1}, {4, 9}}, -1},
    };
    return rows;
}

// parentPoint and childPoint index the points of the two bones' rows. Joint 1, for example, ties
// the body's point 1, {1, 6}, to point 0 of ARM_A_UPPER, {5, 4}; reordering a row's points
// therefore moves its joints.
struct JointRow {
    int32_t joint, parent, parentPoint, child, childPoint;
    bool addAngle, useRotated;
};

// The ids run to 10 with a gap at 9, so PLAYER_JOINT_COUNT is the highest id plus one, not the
// number of rows.
constexpr JointRow JOINTS[] = {
    {0, PlayerBone::BODY, 0, PlayerBone::HEAD, 0, true, true},
    {1, PlayerBone::BODY, 1, PlayerBone::ARM_A_UPPER, 0, true, true},
    {2, PlayerBone::BODY, 2, PlayerBone::ARM_B_UPPER, 0, true, true},
    {3, PlayerBone::BODY, 3, PlayerBone::LEG_A_UPPER, 0, false, false},
    {4, PlayerBone::BODY, 4, PlayerBone::LEG_B_UPPER, 0, false, false},
    {5, PlayerBone::ARM_A_UPPER, 1, PlayerBone::ARM_A_LOWER, 0, true, true},
    {6, PlayerBone::ARM_B_UPPER, 1, PlayerBone::ARM_B_LOWER, 0, true, true},
    {7, PlayerBone::LEG_A_UPPER, 1, PlayerBone::LEG_A_LOWER, 0, true, true},
    {8, PlayerBone::LEG_B_UPPER, 1, PlayerBone::LEG_B_LOWER, 0, true, true},
    {10, PlayerBone::ARM_B_LOWER, 1, PlayerBone::ITEM, 0, true, true},
};

// Null only while there is no skin registry; the caller borrows the skin and does not own it.
const Skin* SkinOf(int64_t skinId) { return g_skinRegistry ? &g_skinRegistry->Get(skinId) : nullptr; }

void SetLayer(SkeletonNS::Entity& skeleton, int32_t boneId, int layer, const Kelvane::TextureLocation& texture)
{
    SkeletonNS::Layer& target = skeleton.BoneById(boneId).layers[static_cast<size_t>(layer)];
    target.texture = texture;
    // Full white again at each dressing: a colour set on this layer earlier is lost.
    target.colour = 0xFFFFFFFFu;
}

// Only the bones of a player skeleton are dressed: another figure is left as it is.
bool IsPlayerSkeleton(const SkeletonNS::Entity& skeleton)
{
    // Bone ids alone decide, ITEM included; sizes, points and joints are not compared.
    for (const BoneRow& row : Bones())
        if (!skeleton.HasBone(row.id)) return false;
    return true;
}

} // namespace

std::shared_ptr<SkeletonNS::Entity> BuildPlayerSkeleton(int64_t skinId)
{
    auto skeleton = std::make_shared<SkeletonNS::Entity>();
    skeleton->Init(28, 46, PlayerBone::ID_COUNT, PLAYER_JOINT_COUNT);
    for (const BoneRow& row : Bones()) {
        skeleton->AddBone(row.id, Kelvane::TextureLocation(0, false, 1), row.width, row.height, row.offsetX,
                          row.offsetY, row.cellWidth, row.cellHeight, row.cell, 1, PERIOD);
        // Points are added in row order, because the joints refer to them by that index.
        for (size_t i = 0; i < row.points.size(); ++i)
            skeleton->AddBonePoint(row.id, row.points[i].first, row.points[i].second,
                                   static_cast<int32_t>(i) == row.pivotPoint);
    }
    skeleton->root = skeleton->boneIds[PlayerBone::BODY];
    skeleton->rootOffsetX = 8;
    skeleton->rootOffsetY = 12;
    for (const JointRow& joint : JOINTS)
        skeleton->AddJoint(joint.joint, joint.parent, joint.parentPoint, joint.child, joint.childPoint, joint.addAngle,
                           joint.useRotated);
    SkeletonNS::Bone& item = skeleton->BoneById(PlayerBone::ITEM);
    // Pi / 2 rounded to single precision first, about 1.57079637, then widened; the sign follows
    // the bone's flip.
    const double quarter = static_cast<float>(1.5707963267948966);
    item.angle = item.flip ? -quarter : quarter;
    // Nothing is held until items are: the item bone stays hidden.
    item.hidden = 1;
    // Must come after the bones are added: on an incomplete skeleton the dressing does nothing.
    ApplySkinTextures(*skeleton, skinId);
    return skeleton;
}

void ApplySkinTextures(SkeletonNS::Entity& skeleton, int64_t skinId)
{
    // Without a registry the figure keeps the textures it already has.
    const Skin* skin = SkinOf(skinId);
    if (!skin) return;
    ApplySkeletonTextures(skeleton, skin->headTexture, skin->bodyTexture, skin->legTexture, skin->hairTexture);
}

void ApplySkeletonTextures(SkeletonNS::Entity& skeleton, const Kelvane::TextureLocation& head,
                           const Kelvane::TextureLocation& body, const Kelvane::TextureLocation& legs,
                           const Kelvane::TextureLocation& hair)
{
    if (!IsPlayerSkeleton(skeleton)) return;
    // The head is left to the two calls below, since it takes two textures; ITEM is Dress::NONE
    // and gets none. Layer 1 of the body and leg bones is not touched here, so cloth and pants put
    // there earlier stay.
    for (const BoneRow& row : Bones()) {
        if (row.dress == Dress::BODY) SetLayer(skeleton, row.id, 0, body);
        if (row.dress == Dress::LEGS) SetLayer(skeleton, row.id, 0, legs);
    }
    SetLayer(skeleton, PlayerBone::HEAD, 0, head);
    SetLayer(skeleton, PlayerBone::HEAD, 1, hair);
}

void ApplySkinOverlays(SkeletonNS::Entity& skeleton, const Skin& skin)
{
    // Checked here as well, because ApplySkeletonTextures does not report a refusal and the layers
    // below are written directly.
    if (!IsPlayerSkeleton(skeleton)) return;
    ApplySkeletonTextures(skeleton, skin.headTexture, skin.bodyTexture, skin.legTexture, skin.hairTexture);
    for (const BoneRow& row : Bones()) {
        if (row.dress == Dress::BODY) SetLayer(skeleton, row.id, 1, skin.clothTexture);
        if (row.dress == Dress::LEGS) SetLayer(skeleton, row.id, 1, skin.pantTexture);
    }
    // The hair already fills the head's layer 1, so its third layer is the one reset, to the
    // texture every bone is built with.
    SetLayer(skeleton, PlayerBone::HEAD, 2, Kelvane::TextureLocation(0, false, 1));
}

} // namespace PlayerNS
