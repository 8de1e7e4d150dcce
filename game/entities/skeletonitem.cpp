// A held item on a skeleton's bone: the picture, the hand and fire points and the box of the item
// type.
#include "entities/skeleton.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"

#include <stdexcept>

namespace SkeletonNS {

namespace {

// The box of a held item: where the hand grips it, where shots leave it, its size and where its
// picture sits relative to the bone.
struct HeldBox {
    int32_t handX = 16, handY = 16;
    int32_t fireX = 16, fireY = 16;
    int32_t width = 32, height = 32;
    int32_t offsetX = 0, offsetY = 0;
};

HeldBox HeldBoxOf(const ItemTypeData& row)
{
    HeldBox box;
    // Only tools and hand lights say how they are held; every other item is a 32 x 32 picture
    // gripped at its centre. One whose data give no box would be held invisible: it keeps the
    // default box too.
    if (row.type != TOOLS && !row.isHandLight) return box;
    if (row.entityWidth <= 0 || row.entityHeight <= 0) return box;
    box.handX = row.handX;
    box.handY = row.handY;
    box.fireX = row.fireX;
    box.fireY = row.fireY;
    box.width = row.entityWidth;
    box.height = row.entityHeight;
    box.offsetX = row.entityOffsetX;
    box.offsetY = row.entityOffsetY;
    return box;
}

} // namespace

void Entity::SetItemJoint(int32_t jointId, const SPIE& item, int32_t offsetX, int32_t offsetY)
{
    SetItemJoint(jointId, item.IsEmpty() ? 0 : SPIE::ItemId(item), offsetX, offsetY);
    BoneById(jointId).enchanted = SPIE::IsEnchanted(item) ? 1 : 0;
}

void Entity::SetItemJoint(int32_t jointId, const ItemStack* stack, int32_t offsetX, int32_t offsetY)
{
    SetItemJoint(jointId, stack ? stack->ItemId() : 0, offsetX, offsetY);
    BoneById(jointId).enchanted = stack && stack->GetEnchantments().Count() > 0 ? 1 : 0;
}

void Entity::SetItemJoint(int32_t jointId, int32_t itemId, int32_t offsetX, int32_t offsetY)
{
    Bone& bone = BoneById(jointId);
    // The attach point is point 0: a bone without one cannot hold anything (and is left as it is).
    if (bone.points.empty()) throw std::out_of_range("invalid vector<T> subscript");
    bone.hidden = 1;
    bone.enchanted = 0;
    if (g_itemRegistry == nullptr || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return;
    const ItemTypeData& row = g_itemRegistry->Row(itemId);
    bone.itemId = 0;
    if (row.texture._id != 0) {
        bone.layers[0].texture = row.texture;
    } else {
        bone.layers[0].texture = row.iconTexture;
        bone.itemId = itemId;
    }
    bone.layers[0].colour = 0xFFFFFFFFu;
    bone.scale = 1.0f;
    const HeldBox box = HeldBoxOf(row);
    Point& grip = bone.points.front();
    grip.x = static_cast<double>(offsetX) + box.handX;
    grip.y = static_cast<double>(offsetY) + box.handY;
    Point& fire = bone.points.back();
    fire.x = box.fireX;
    fire.y = box.fireY;
    bone.width = bone.textureWidth = box.width;
    bone.height = bone.textureHeight = box.height;
    bone.textureOffsetX = -box.offsetX;
    bone.textureOffsetY = -box.offsetY;
    bone.hidden = 0;
}

} // namespace SkeletonNS
