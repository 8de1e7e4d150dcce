// Skeletons: building, the recursive update (pivots, mirroring, inherited angles, hidden bones),
// posing (flip, fixed and stepped angles, reset), parameters, drawing order, and the checks that
// keep ids, points and joints from scripts or data inside the skeleton.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "entities/skeleton.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"

using SkeletonNS::Bone;
using SkeletonNS::Entity;

namespace {

const Kelvane::TextureLocation TEX(7, false, 1);

// A root bone 12 x 16 (id 0) with a child 8 x 10 (id 1) hanging from its point (6, -3) by its
// point (4, 9); the child's own angle is relative to the root's.
Entity TwoBones(bool rootPivot, bool addAngle = true, bool useRotated = true)
{
    Entity s;
    s.Init(28, 46, 3, 2);
    s.AddBone(0, TEX, 12, 16, -16, -14, 48, 48, 0, 1, 8);
    s.AddBone(1, TEX, 8, 10, -12, -16, 48, 48, 1, 1, 8);
    s.AddBonePoint(0, 6, -3, false);
    if (rootPivot) s.AddBonePoint(0, 6, 15, true);
    s.AddBonePoint(1, 4, 9, false);
    s.AddBonePoint(1, 1, 1, false);
    s.AddJoint(0, 0, 0, 1, 0, addAngle, useRotated);
    return s;
}

struct Recorder : SkeletonNS::BoneDrawer {
    std::vector<int32_t> widths;
    void DrawBone(const Bone& bone) override { widths.push_back(bone.width); }
};

} // namespace

TEST(Skeleton, InitBuildsEmptyIdAndJointTablesAndRefusesHugeCounts)
{
    Entity s;
    s.x = 5;
    s.flip = 1;
    s.Init(28, 46, 12, 11);
    EXPECT_EQ(s.width, 28);
    EXPECT_EQ(s.height, 46);
    EXPECT_EQ(s.BoneIdCount(), 12);
    EXPECT_EQ(s.JointCount(), 11);
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(s.flip, 0);
    for (int32_t id = 0; id < 12; ++id) EXPECT_FALSE(s.HasBone(id));
    EXPECT_THROW(s.Init(0, 0, -1, 0), std::length_error);
    EXPECT_THROW(s.Init(0, 0, 0, Entity::MAX_JOINTS + 1), std::length_error);
    EXPECT_THROW(s.Init(0, 0, Entity::MAX_BONE_IDS + 1, 0), std::length_error);
}

TEST(Skeleton, AddBoneMapsItsIdAndStartsReset)
{
    Entity s;
    s.Init(0, 0, 4, 0);
    EXPECT_EQ(s.AddBone(3, TEX, 10, 12, -1, -2, 32, 30, 2, 1, 8), 0);
    EXPECT_EQ(s.AddBone(1, TEX, 4, 4, 0, 0, 8, 8, 0, 1, 8), 1);
    const Bone& b = s.BoneById(3);
    EXPECT_EQ(b.layers[0].texture, TEX);
    EXPECT_EQ(b.layers[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(b.layers[1].texture, Kelvane::TextureLocation());
    EXPECT_EQ(b.width, 10);
    EXPECT_EQ(b.textureOffsetY, -2);
    EXPECT_EQ(b.textureBeginIndex, 2);
    EXPECT_EQ(b.pivotPoint, -1);
    EXPECT_EQ(b.scale, 1.0f);
    EXPECT_EQ(s.AddBonePoint(3, 1, 2, false), 0);
    EXPECT_EQ(s.AddBonePoint(3, 5, 6, true), 1);
    EXPECT_EQ(s.BoneById(3).pivotPoint, 1);
    EXPECT_EQ(s.PointOf(3, 1).x, 5.0);
}

// Numbers from scripts and data: every operation refuses what names nothing, and nothing changes.
TEST(Skeleton, IdsPointsAndJointsOutsideTheSkeletonAreRefused)
{
    Entity s = TwoBones(true);
    const auto refused = [&](const char* what, const std::function<void()>& f) {
        SCOPED_TRACE(what);
        try {
            f();
            ADD_FAILURE() << "not refused";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    };
    refused("bone id -1", [&] { s.FixJointAngle(-1, 1.0); });
    refused("bone id past the table", [&] { s.FixJointAngle(3, 1.0); });
    refused("bone id with no bone", [&] { s.FixJointToAngle(2, 1.0); });
    refused("a huge id", [&] { s.ClearItemJoint(2147483647); });
    refused("a point past the bone's", [&] { s.PointOf(0, 2); });
    refused("a negative point", [&] { s.PointOf(1, -1); });
    refused("a bone added under a bad id", [&] { s.AddBone(9, TEX, 1, 1, 0, 0, 1, 1, 0, 1, 8); });
    refused("a point on no bone", [&] { s.AddBonePoint(2, 0, 0, false); });
    refused("a joint past the table", [&] { s.AddJoint(2, 0, 0, 1, 0, true, true); });
    refused("a joint from a missing point", [&] { s.AddJoint(1, 0, 7, 1, 0, true, true); });
    refused("a joint to a missing point", [&] { s.AddJoint(1, 0, 0, 1, 5, true, true); });
    refused("a joint record past the table", [&] { s.JointAt(2); });
    EXPECT_EQ(s.bones.size(), 2u);
    EXPECT_EQ(s.BoneById(0).links.size(), 1u);
    EXPECT_EQ(s.BoneById(0).angle, 0.0);
}

TEST(Skeleton, AJointThatWouldCloseALoopIsRefused)
{
    Entity s = TwoBones(false);
    // The root hanging from its own child, and a bone from itself.
    EXPECT_THROW(s.AddJoint(1, 1, 1, 0, 0, true, true), std::invalid_argument);
    EXPECT_THROW(s.AddJoint(1, 1, 1, 1, 0, true, true), std::invalid_argument);
    EXPECT_EQ(s.BoneById(1).links.size(), 0u);
    // Still a tree that updates.
    s.Update();
    // A loop made behind the builder's back (the public lists) still ends.
    s.bones[1].links.push_back({1, 0, 0, 1, 1});
    s.Update();
    SUCCEED();
}

TEST(Skeleton, ARootTurnsAboutItsCornerOrItsPivotPoint)
{
    for (bool pivot : {false, true}) {
        SCOPED_TRACE(pivot ? "pivot (6, 15)" : "no pivot");
        Entity s = TwoBones(pivot);
        s.x = 100;
        s.y = 200;
        s.rootOffsetX = 8;
        s.rootOffsetY = 12;
        s.BoneById(0).angle = M_PI / 2;
        s.Update();
        const Bone& root = s.BoneById(0);
        EXPECT_EQ(root.originX, 108.0);
        EXPECT_EQ(root.originY, 212.0);
        EXPECT_EQ(root.pivotX, pivot ? 6.0 : 0.0);
        EXPECT_EQ(root.pivotY, pivot ? 15.0 : 0.0);
        // The point (6, -3) turned a quarter about the pivot.
        const double px = pivot ? 6 : 0, py = pivot ? 15 : 0;
        EXPECT_NEAR(s.PointOf(0, 0).rotatedX, -(-3 - py) + px + 108, 1e-9);
        EXPECT_NEAR(s.PointOf(0, 0).rotatedY, (6 - px) + 212 + py, 1e-9);
        EXPECT_EQ(s.PointOf(0, 0).placedX, 114.0);
        EXPECT_EQ(s.PointOf(0, 0).placedY, 209.0);
    }
}

TEST(Skeleton, AChildHangsByItsPointFromItsParentsPoint)
{
    Entity s = TwoBones(false);
    s.Update();
    // Angles 0: the child's point (4, 9) lies on the root's (6, -3).
    const Bone& child = s.BoneById(1);
    EXPECT_EQ(child.originX, 6.0 - 4.0);
    EXPECT_EQ(child.originY, -3.0 - 9.0);
    EXPECT_EQ(child.pivotX, 4.0);
    EXPECT_EQ(child.pivotY, 9.0);
    EXPECT_EQ(s.PointOf(1, 0).rotatedX, 6.0);
    EXPECT_EQ(s.PointOf(1, 0).rotatedY, -3.0);
}

TEST(Skeleton, LinksChooseInheritedAnglesAndRotatedOrPlacedPoints)
{
    struct Case {
        bool addAngle, useRotated;
        double absAngle;
        double attachX, attachY;
    };
    // Root turned a quarter about its corner: its point (6, -3) turns to (3, 6).
    const Case cases[] = {
        {true, true, 0.5 + M_PI / 2, 3.0, 6.0},
        {false, true, 0.5, 3.0, 6.0},
        {true, false, 0.5 + M_PI / 2, 6.0, -3.0},
        {false, false, 0.5, 6.0, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.addAngle) + std::to_string(c.useRotated));
        Entity s = TwoBones(false, c.addAngle, c.useRotated);
        s.BoneById(0).angle = M_PI / 2;
        s.BoneById(1).angle = 0.5;
        s.Update();
        EXPECT_NEAR(s.BoneById(1).absAngle, c.absAngle, 1e-12);
        // The child's attach point stays on the attach position whatever its angle.
        EXPECT_NEAR(s.PointOf(1, 0).rotatedX, c.attachX, 1e-9);
        EXPECT_NEAR(s.PointOf(1, 0).rotatedY, c.attachY, 1e-9);
    }
}

TEST(Skeleton, AFlippedFigureMirrorsEveryPointInItsBone)
{
    Entity s = TwoBones(true);
    s.SetFlip(true);
    s.Update();
    const Bone& root = s.BoneById(0);
    EXPECT_EQ(root.pivotX, 12.0 - 6.0);
    EXPECT_EQ(s.PointOf(0, 0).placedX, 12.0 - 6.0);
    const Bone& child = s.BoneById(1);
    // The child's point (4, 9) mirrored to (4, 9) in a bone 8 wide: its origin moves the other way.
    EXPECT_EQ(child.originX, 6.0 - (8.0 - 4.0));
    EXPECT_EQ(s.PointOf(1, 1).placedX, child.originX + 8.0 - 1.0);
}

TEST(Skeleton, TheCentreUsesIntegerHalves)
{
    Entity s;
    s.Init(0, 0, 1, 0);
    s.AddBone(0, TEX, 7, 5, 0, 0, 7, 5, 0, 1, 8);
    s.Update();
    EXPECT_EQ(s.BoneById(0).centreX, 3.0);
    EXPECT_EQ(s.BoneById(0).centreY, 2.0);
}

TEST(Skeleton, AHiddenBoneAndItsChildrenKeepTheirLastPlaces)
{
    Entity s = TwoBones(false);
    s.Update();
    const double before = s.BoneById(1).originX;
    s.x = 50;
    s.ClearItemJoint(1);
    s.Update();
    EXPECT_EQ(s.BoneById(0).originX, 50.0);
    EXPECT_EQ(s.BoneById(1).originX, before);
    // Hiding the root stops the whole figure.
    s.BoneById(1).hidden = 0;
    s.BoneById(0).hidden = 1;
    s.x = 90;
    s.Update();
    EXPECT_EQ(s.BoneById(0).originX, 50.0);
}

TEST(Skeleton, FlipAnglesAndSteps)
{
    Entity s = TwoBones(false);
    // FixJointAngle mirrors on a flipped bone unless keepSign.
    s.SetFlip(true);
    s.FixJointAngle(1, 1.0);
    EXPECT_EQ(s.BoneById(1).angle, -1.0);
    s.FixJointAngle(1, 1.0, true);
    EXPECT_EQ(s.BoneById(1).angle, 1.0);
    // After a change of facing the stored angle is mirrored once; a second SetFlip(true) ends that.
    EXPECT_EQ(s.prevFlip, 0);
    s.SetFlip(true);
    EXPECT_EQ(s.prevFlip, 1);
    EXPECT_EQ(s.BoneById(1).prevFlip, 1);

    struct Case {
        bool flip, prevFlip, keepSign;
        double angle, target, step, expected;
    };
    const Case cases[] = {
        {false, false, false, 0.0, 1.0, 0.25, 0.25},          // a step toward
        {false, false, false, 1.0, 0.0, 0.25, 0.75},          // a step back
        {false, false, false, 0.75, 1.0, 0.25, 1.0},          // exactly one step away: moves by the step
        {false, false, false, 0.9, 1.0, 0.25, static_cast<float>(1.0)}, // within: lands on it
        {false, false, false, 0.0, 0.1, 0.25, static_cast<float>(0.1)}, // at single precision
        {true, true, false, 0.0, 1.0, 0.25, -0.25},           // flipped: the target is mirrored
        {true, true, true, 0.0, 1.0, 0.25, 0.25},             // unless keepSign
        {true, false, false, 0.5, -1.0, 0.25, -0.25},         // facing changed: the angle is mirrored first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " -> " + std::to_string(c.target));
        Bone& b = s.BoneById(1);
        b.flip = c.flip;
        b.prevFlip = c.prevFlip;
        b.angle = c.angle;
        s.FixJointToAngle(1, c.target, c.step, c.keepSign);
        EXPECT_EQ(b.angle, c.expected);
    }
}

TEST(Skeleton, ResetAnglesGivesNegativeZeroOnFlippedBones)
{
    Entity s = TwoBones(false);
    s.BoneById(0).angle = 1;
    s.BoneById(1).angle = 2;
    s.BoneById(1).flip = 1;
    s.ResetAngles();
    EXPECT_EQ(s.BoneById(0).angle, 0.0);
    EXPECT_FALSE(std::signbit(s.BoneById(0).angle));
    EXPECT_TRUE(std::signbit(s.BoneById(1).angle));
}

TEST(Skeleton, ParametersCountFromOne)
{
    Entity s;
    s.parameters = {7, 8};
    EXPECT_EQ(s.GetParameter(0), 0);
    EXPECT_EQ(s.GetParameter(1), 7);
    EXPECT_EQ(s.GetParameter(2), 8);
    EXPECT_EQ(s.GetParameter(3), 0);
    EXPECT_EQ(s.GetParameter(-1), 0);
    EXPECT_EQ(s.GetParameter(int64_t(1) << 40), 0);
}

TEST(Skeleton, DrawsFromTheLastBoneToTheFirstAndClearEmptiesAll)
{
    Entity s = TwoBones(false);
    Recorder r;
    s.Draw(r);
    EXPECT_EQ(r.widths, (std::vector<int32_t>{8, 12}));
    s.parameters = {1};
    s.Clear();
    EXPECT_TRUE(s.bones.empty());
    EXPECT_TRUE(s.joints.empty());
    EXPECT_TRUE(s.boneIds.empty());
    EXPECT_TRUE(s.parameters.empty());
    s.Update(); // nothing to place
}

namespace {

// An item table: 1 a sword (a tool with its own picture and box), 2 an apple (an icon only), 3 a
// torch (a hand light with a picture and box), 5 a lantern (a hand light without a box).
struct HeldItemTable {
    ItemRegistry items;
    ItemRegistry* previous = g_itemRegistry;
    HeldItemTable()
    {
        items.rows.resize(6);
        ItemTypeData& sword = items.rows[1];
        sword.type = TOOLS;
        sword.texture = Kelvane::TextureLocation(41, false, 1);
        sword.iconTexture = Kelvane::TextureLocation(42, false, 1);
        sword.handX = 5, sword.handY = 30, sword.fireX = 40, sword.fireY = 2;
        sword.entityWidth = 48, sword.entityHeight = 36, sword.entityOffsetX = 3, sword.entityOffsetY = -4;
        ItemTypeData& apple = items.rows[2];
        apple.type = MATERIALS;
        apple.iconTexture = Kelvane::TextureLocation(43, false, 1);
        // Box values of an item that is neither a tool nor a light are not read.
        apple.handX = 99, apple.entityWidth = 99;
        ItemTypeData& torch = items.rows[3];
        torch.type = BLOCKS;
        torch.isHandLight = true;
        torch.texture = Kelvane::TextureLocation(44, false, 1);
        torch.handX = 2, torch.handY = 14, torch.fireX = 4, torch.fireY = 0;
        torch.entityWidth = 8, torch.entityHeight = 16;
        ItemTypeData& lantern = items.rows[5];
        lantern.type = BLOCKS;
        lantern.isHandLight = true;
        lantern.texture = Kelvane::TextureLocation(45, false, 1);
        lantern.handX = 3, lantern.fireX = 3;
        g_itemRegistry = &items;
    }
    ~HeldItemTable() { g_itemRegistry = previous; }
};

} // namespace

TEST(Skeleton, SetItemJointDressesTheBoneFromTheItemsRowOrHidesIt)
{
    HeldItemTable table;
    struct Case {
        const char* what;
        int32_t itemId, offsetX, offsetY;
        bool shown;
        unsigned texture;
        int32_t iconItem;
        double gripX, gripY, fireX, fireY;
        int32_t width, height, textureOffsetX, textureOffsetY;
    };
    const Case cases[] = {
        {"a tool: its picture, points and box", 1, 0, 0, true, 41, 0, 5, 30, 40, 2, 48, 36, -3, 4},
        {"a tool with offsets moves the grip only", 1, 2, -6, true, 41, 0, 7, 24, 40, 2, 48, 36, -3, 4},
        {"an icon-only material: the icon, a 32 box gripped at its centre", 2, 0, 0, true, 43, 2, 16, 16, 16, 16, 32,
         32, 0, 0},
        {"a hand light reads its box though it is a block", 3, 1, 1, true, 44, 0, 3, 15, 4, 0, 8, 16, 0, 0},
        {"a hand light without a box keeps the default one", 5, 0, 0, true, 45, 0, 16, 16, 16, 16, 32, 32, 0, 0},
        {"no item", 0, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"an id past the table", 6, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a negative id", -7, 0, 0, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity s = TwoBones(false);
        // Shown and wearing something else first: a refused item must still hide it.
        s.BoneById(1).hidden = 0;
        s.BoneById(1).itemId = 9;
        s.SetItemJoint(1, c.itemId, c.offsetX, c.offsetY);
        const Bone& b = s.BoneById(1);
        EXPECT_EQ(b.hidden, c.shown ? 0 : 1);
        if (!c.shown) continue;
        EXPECT_EQ(b.layers[0].texture._id, c.texture);
        EXPECT_EQ(b.layers[0].colour, 0xFFFFFFFFu);
        EXPECT_EQ(b.itemId, c.iconItem);
        EXPECT_EQ(b.points.front().x, c.gripX);
        EXPECT_EQ(b.points.front().y, c.gripY);
        EXPECT_EQ(b.points.back().x, c.fireX);
        EXPECT_EQ(b.points.back().y, c.fireY);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.textureWidth, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(b.textureHeight, c.height);
        EXPECT_EQ(b.textureOffsetX, c.textureOffsetX);
        EXPECT_EQ(b.textureOffsetY, c.textureOffsetY);
        // The grip is the attach point: after an update it lies on the parent's point.
        s.Update();
        EXPECT_NEAR(b.points.front().rotatedX, s.BoneById(0).points[0].rotatedX, 1e-9);
        EXPECT_NEAR(b.points.front().rotatedY, s.BoneById(0).points[0].rotatedY, 1e-9);
    }
}

TEST(Skeleton, SetItemJointTakesALegacySlotAndRefusesBadBones)
{
    HeldItemTable table;
    Entity s = TwoBones(false);
    SPIE slot;
    s.SetItemJoint(1, slot);
    EXPECT_EQ(s.BoneById(1).hidden, 1) << "an empty slot holds nothing";
    slot.item = std::make_shared<ItemNS::ItemMaterialEntity>();
    slot.item->id = 1;
    s.SetItemJoint(1, slot);
    EXPECT_EQ(s.BoneById(1).hidden, 0);
    EXPECT_EQ(s.BoneById(1).layers[0].texture._id, 41u);
    // A bone without an attach point, and ids that name no bone, are refused and change nothing.
    s.BoneById(0).points.clear();
    EXPECT_THROW(s.SetItemJoint(0, 1), std::out_of_range);
    EXPECT_EQ(s.BoneById(0).layers[0].texture._id, TEX._id);
    EXPECT_EQ(s.BoneById(0).hidden, 0);
    EXPECT_THROW(s.SetItemJoint(2, 1), std::out_of_range);
    EXPECT_THROW(s.SetItemJoint(-1, 1), std::out_of_range);
}

TEST(Skeleton, AnEnchantedStackMarksTheHeldPictureAndAnythingElseClearsTheMark)
{
    HeldItemTable table;
    Item sword;
    sword.id = 1;
    const std::shared_ptr<ItemStack> plain = ItemStack::Create(&sword, 1);
    const std::shared_ptr<ItemStack> enchanted = ItemStack::Create(&sword, 1);
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    list.Add({3, 2});
    enchanted->SetEnchantments(list);
    SPIE enchantedSlot;
    enchantedSlot.item = std::make_shared<ItemNS::ItemToolEntity>();
    enchantedSlot.item->id = 1;
    static_cast<ItemNS::ItemToolEntity&>(*enchantedSlot.item).enchantments.Add({3, 2});
    Entity s = TwoBones(false);
    struct Step {
        const char* what;
        std::function<void()> hold;
        uint8_t hidden, marked;
    };
    const Step steps[] = {
        {"an enchanted stack", [&] { s.SetItemJoint(1, enchanted.get()); }, 0, 1},
        {"a plain stack of the same item", [&] { s.SetItemJoint(1, plain.get()); }, 0, 0},
        {"the enchanted stack again", [&] { s.SetItemJoint(1, enchanted.get()); }, 0, 1},
        {"the item by its id", [&] { s.SetItemJoint(1, 1); }, 0, 0},
        {"an enchanted legacy slot", [&] { s.SetItemJoint(1, enchantedSlot); }, 0, 1},
        {"no stack", [&] { s.SetItemJoint(1, static_cast<const ItemStack*>(nullptr)); }, 1, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.hold();
        EXPECT_EQ(s.BoneById(1).hidden, st.hidden);
        EXPECT_EQ(s.BoneById(1).enchanted, st.marked);
        if (!st.hidden) {
            EXPECT_EQ(s.BoneById(1).layers[0].texture._id, 41u) << "the same picture either way";
        }
    }
}
