/*
 * Poses a tree of sprite parts and paints it. Joints link the parts by index; Update walks them
 * from the root and writes the place, pivot and total angle of each part it reaches, and Draw only
 * reads those results. So a changed angle, position or joint shows after the next Update, not
 * before. PlayerNS::Bone builds its figure on top of this from two constant tables, one row per
 * part and one per joint.
 */
#include "render/boneobject.h"

#include <cmath>

#include "players/skinregistry.h"
#include "render/spriterender.h"

int32_t BoneObject::AddPart(const Kelvane::TextureLocation& texture, int32_t width, int32_t height, int32_t offsetX,
                            int32_t offsetY, int32_t cellWidth, int32_t cellHeight, int32_t cell)
{
    BonePart part;
    part.layers[0].texture = texture;
    part.width = width;
    part.height = height;
    part.offsetX = offsetX;
    part.offsetY = offsetY;
    part.cellWidth = cellWidth;
    part.cellHeight = cellHeight;
    part.cell = cell;
    // Grows by doubling, at least 4 entries.
    if (parts.size() == parts.capacity()) parts.reserve(parts.capacity() < 2 ? 4 : parts.capacity() * 2);
    // Growth moves the parts, so hold on to the returned index and not to a reference, which the
    // next AddPart may invalidate.
    parts.push_back(std::move(part));
    return static_cast<int32_t>(parts.size()) - 1;
}

void BoneObject::Update()
{
    if (rootIndex < 0 || static_cast<size_t>(rootIndex) >= parts.size()) return;
    UpdatePart(rootIndex, -1, false, x + rootOffsetX, y + rootOffsetY, 0.0, 0);
}

// parentPoint indexes this part's own points: that point is put on (px, py), which the caller took
// from the parent. For the root it is -1, and the top left corner goes to (px, py) instead. A
// parent is finished before its children, which need its points and total angle.
void BoneObject::UpdatePart(int32_t index, int32_t parentPoint, bool addParentAngle, double px, double py,
                            double inherited, int32_t depth)
{
    // A tree is never deeper than its parts; a joint list that loops stops there.
    if (depth > static_cast<int32_t>(parts.size())) return;
    BonePart& part = parts[static_cast<size_t>(index)];
    // Returning here also skips the joints, so parts hung below a hidden one keep the places of
    // the last Update that reached them.
    if (part.hidden) return;
    // Reflects an x within the part: at width 12, point 1 becomes 11. This reads the figure's
    // mirror flag, while Draw reads the part's own.
    const auto mx = [&](double v) { return mirror ? part.width - v : v; };
    if (parentPoint < 0) {
        part.x = px;
        part.y = py;
        if (part.pivotPoint >= 0 && static_cast<size_t>(part.pivotPoint) < part.points.size()) {
            part.pivotX = mx(part.points[static_cast<size_t>(part.pivotPoint)].x);
            part.pivotY = part.points[static_cast<size_t>(part.pivotPoint)].y;
        } else {
            part.pivotX = part.pivotY = 0;
        }
    } else {
        if (static_cast<size_t>(parentPoint) >= part.points.size()) return;
        const BonePart::Point& p = part.points[static_cast<size_t>(parentPoint)];
        // Puts the point exactly on (px, py): for an attachment at x 100 and a point at 5, the
        // part starts at 95. The pivot is the same point, so turning the part does not pull it off
        // its joint.
        part.x = px - mx(p.x);
        part.y = py - p.y;
        part.pivotX = mx(p.x);
        part.pivotY = p.y;
    }
    part.totalAngle = addParentAngle ? part.angle + inherited : part.angle;
    const double c = std::cos(part.totalAngle), s = std::sin(part.totalAngle);
    for (BonePart::Point& q : part.points) {
        const double qx = mx(q.x), qy = q.y;
        // Subtracts the pivot, rotates, and adds the pivot and the part's place back. With y
        // growing downwards, a quarter turn takes a point 9 right of the pivot to 9 below it.
        q.rotatedX = c * (qx - part.pivotX) - s * (qy - part.pivotY) + part.pivotX + part.x;
        q.rotatedY = s * (qx - part.pivotX) + c * (qy - part.pivotY) + part.y + part.pivotY;
        q.placedX = part.x + qx;
        q.placedY = part.y + qy;
    }
    const int32_t hw = part.width / 2, hh = part.height / 2;
    part.centreX = c * (hw - part.pivotX) - s * (hh - part.pivotY) + part.pivotX + part.x;
    part.centreY = s * (hw - part.pivotX) + c * (hh - part.pivotY) + part.y + part.pivotY;
    const size_t count = part.joints.size();
    for (size_t i = 0; i < count; ++i) {
        const BonePart& self = parts[static_cast<size_t>(index)];
        const BonePart::Joint joint = self.joints[i];
        if (joint.pointIndex < 0 || static_cast<size_t>(joint.pointIndex) >= self.points.size()) continue;
        if (joint.childIndex < 0 || static_cast<size_t>(joint.childIndex) >= parts.size()) continue;
        const BonePart::Point& at = self.points[static_cast<size_t>(joint.pointIndex)];
        // Passing the total angle on makes angles add up along a chain: 0.1, 0.2 and 0.3 with
        // addParentAngle set give 0.6 on the third part.
        UpdatePart(joint.childIndex, joint.childPointIndex, joint.addParentAngle != 0,
                   joint.useRotatedPoint ? at.rotatedX : at.placedX, joint.useRotatedPoint ? at.rotatedY : at.placedY,
                   self.totalAngle, depth + 1);
    }
}

void BoneObject::Draw(double cameraX, double cameraY) const
{
    // Walking backwards leaves lower indices in front: ARM_A_UPPER covers the body, and
    // ARM_B_LOWER is painted before either.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const BonePart& part = *it;
        // Layer 0 decides for the whole part: without a texture there, the upper layers are not
        // drawn either.
        if (part.hidden || part.layers[0].texture._id == 0) continue;
        const int32_t w = part.cellWidth * part.cellSpan;
        if (w <= 0 || part.cellHeight <= 0) continue;
        const Kelvane::Rect<int, unsigned int> source(part.cellWidth * part.cell, 0, static_cast<unsigned int>(w),
                                                      static_cast<unsigned int>(part.cellHeight));
        // Left edge of the quad relative to the part, reflected about the part's middle when
        // mirrored. For width 8, offset -12 and a quad 48 wide, the span -12 to 36 becomes -28 to
        // 20.
        const int32_t t = part.mirror ? part.width - part.offsetX - w : part.offsetX;
        Kelvane::SpriteExData ex;
        // The batcher mirrors the texture within the quad only: the pivot's place in the quad
        // is the origin on either facing.
        ex.origin = Kelvane::Vector2T<float>(static_cast<float>(part.pivotX - t),
                                             static_cast<float>(part.pivotY - part.offsetY));
        ex.angle = static_cast<float>(part.totalAngle);
        ex.flipHorizontal = part.mirror != 0;
        const float sx = static_cast<float>(part.x + t - cameraX);
        const float sy = static_cast<float>(part.y + part.offsetY - cameraY);
        for (const BonePart::Layer& layer : part.layers)
            if (layer.texture._id != 0)
                SpriteRender::DrawEx(layer.texture, source, sx, sy, ex, static_cast<uint32_t>(layer.colour));
    }
}

namespace PlayerNS {

namespace {

struct PartRow {
    int32_t skinTexture; // 0 body, 1 head, 2 legs, -1 none
    int32_t width, height, offsetX, offsetY, cellSize, cell;
    std::vector<std::pair<int32_t, int32_t>> points;
};

const std::vector<PartRow>& Rows()
{
    // Row order must match Bone::Part, since AddPart hands out indices in this order and the
    // joints use the enum. Body points 0 to 4 carry the head, arms and legs, and point 5 is its
    // pivot.
    static const std::vector<PartRow> rows = {
        {0, 8, 10, -12, -16, 48, 1, {{5, 4}, {5, 9}}},
        {0, 8, 14, -14, -24, 48, 2, {{3, 1}, {4, 9}}},
        {1, 16, 16, -16, -14, 48, 0, {{8, 13}}},
        {0, 12, 16, -16, -14, 48, 0, {{6, -3}, {1, 6}, {11, 6}, {3, 15}, {7, 15}, {6, 15}}},
        {2, 8, 8, -20, -16, 48, 0, {{3, -1}, {7, 6}}},
        {2, 10, 12, -20, -22, 48, 1, {{7, 0}, {7, 12}}},
        {2, 8, 8, -20, -16, 48, 0, {{3, -1}, {7, 6}}},
        {2, 10, 12, -20, -22, 48, 1, {{7, 0}, {7, 12}}},
        {-1, 32, 32, 0, 0, 32, 0, {{0, 0}, {0, 0}}},
        {0, 8, 10, -22, -14, 48, 3, {{3, 4}, {3, 9}}},
        {0, 8, 14, -22, -22, 48, 4, {{3, 1}, {4, 9}}},
    };
    return rows;
}

struct JointRow {
    int32_t parent, parentPoint, child, childPoint;
    bool both;
};
// The last column sets addParentAngle and useRotatedPoint together. It is false for the upper
// legs, so leaning the body neither tilts them nor moves the points they hang from.
constexpr JointRow JOINTS[] = {
    {Bone::BODY, 0, Bone::HEAD, 0, true},         {Bone::BODY, 1, Bone::ARM_A_UPPER, 0, true},
    {Bone::BODY, 2, Bone::ARM_B_UPPER, 0, true},  {Bone::BODY, 3, Bone::LEG_A_UPPER, 0, false},
    {Bone::BODY, 4, Bone::LEG_B_UPPER, 0, false}, {Bone::ARM_A_UPPER, 1, Bone::ARM_A_LOWER, 0, true},
    {Bone::ARM_B_UPPER, 1, Bone::ARM_B_LOWER, 0, true}, {Bone::LEG_A_UPPER, 1, Bone::LEG_A_LOWER, 0, true},
    {Bone::LEG_B_UPPER, 1, Bone::LEG_B_LOWER, 0, true}, {Bone::ARM_B_LOWER, 1, Bone::ITEM, 0, true},
};

const Kelvane::TextureLocation& SkinTexture(const Skin& skin, int32_t which)
{
    static const Kelvane::TextureLocation none;
    switch (which) {
    case 0: return skin.bodyTexture;
    case 1: return skin.headTexture;
    case 2: return skin.legTexture;
    default: return none;
    }
}

} // namespace

Bone::Bone(int64_t skinIndex)
{
    static const Skin empty;
    const Skin& skin = g_skinRegistry ? g_skinRegistry->Get(skinIndex) : empty;
    for (const PartRow& row : Rows()) {
        const int32_t index = figure.AddPart(SkinTexture(skin, row.skinTexture), row.width, row.height, row.offsetX,
                                             row.offsetY, row.cellSize, row.cellSize, row.cell);
        for (const auto& p : row.points) {
            BonePart::Point point;
            point.x = p.first;
            point.y = p.second;
            figure.parts[static_cast<size_t>(index)].points.push_back(point);
        }
    }
    figure.rootIndex = BODY;
    // Point 5 is (6, 15), near the bottom of the 16 high body, so the torso leans from its lower
    // end.
    figure.parts[BODY].pivotPoint = 5;
    figure.rootOffsetX = 8;
    figure.rootOffsetY = 12;
    for (const JointRow& j : JOINTS) {
        BonePart::Joint joint;
        joint.pointIndex = j.parentPoint;
        joint.childIndex = j.child;
        joint.childPointIndex = j.childPoint;
        joint.addParentAngle = joint.useRotatedPoint = j.both ? 1 : 0;
        figure.parts[static_cast<size_t>(j.parent)].joints.push_back(joint);
    }
    BonePart& item = figure.parts[ITEM];
    const float quarter = static_cast<float>(1.5707963267948966);
    item.angle = item.mirror ? -quarter : quarter;
    item.hidden = 1;
}

void Bone::SetPosition(double px, double py)
{
    x = figure.x = px;
    y = figure.y = py;
}

void Bone::ResetPose()
{
    figure.parts[ITEM].hidden = 1;
    // This clears the item's quarter turn from the constructor as well.
    for (BonePart& part : figure.parts) part.angle = 0;
}

void Bone::Dress(const Skin& skin)
{
    const auto set = [&](int32_t part, const Kelvane::TextureLocation& base, const Kelvane::TextureLocation& over) {
        BonePart& p = figure.parts[static_cast<size_t>(part)];
        // The item is in none of the lists below, so it keeps its own layers.
        p.layers[0] = {base, -1};
        p.layers[1] = {over, -1};
    };
    set(HEAD, skin.headTexture, skin.hairTexture);
    figure.parts[HEAD].layers[2] = BonePart::Layer();
    for (int32_t part : {BODY, ARM_A_UPPER, ARM_A_LOWER, ARM_B_UPPER, ARM_B_LOWER})
        set(part, skin.bodyTexture, skin.clothTexture);
    for (int32_t part : {LEG_A_UPPER, LEG_A_LOWER, LEG_B_UPPER, LEG_B_LOWER}) set(part, skin.legTexture, skin.pantTexture);
}

} // namespace PlayerNS
