/*
 * Draws skeletons bone by bone through the sprite batcher. PlaceBoneSprite turns a bone into a
 * source cell, a position and a pivot; DrawBone draws the layers with them or, for a bone that
 * names an item, passes them on to the icon drawing. DrawAt sets the mode for one skeleton and
 * puts it back. The active renderer is one global that ActiveScope sets and restores, so scopes
 * have to nest.
 */
#include "render/skeletonrenderer.h"

#include "render/enchantglow.h"
#include "render/itemslotrenderer.h"
#include "render/spriterender.h"

namespace {

SkeletonRenderer* g_activeSkeletonRenderer = nullptr;

} // namespace

BoneSprite PlaceBoneSprite(const SkeletonNS::Bone& bone, double cameraX, double cameraY)
{
    BoneSprite sprite;
    const int32_t w = bone.textureWidth * bone.textureCount;
    sprite.sourceX = bone.textureWidth * bone.textureBeginIndex;
    sprite.sourceWidth = w;
    sprite.sourceHeight = bone.textureHeight;
    // A mirrored bone's cell is measured from the other side of the bone: with width 20 and a cell
    // 8 wide at offset 2, t is 20 - 8 - 2 = 10 instead of 2.
    const int32_t t = bone.flip ? bone.width - w - bone.textureOffsetX : bone.textureOffsetX;
    // The batcher turns about the origin as an offset from the quad's corner and mirrors only the
    // texture within the quad, so the origin is the pivot's offset from the cell's corner on
    // either facing: the bone then turns about its pivot, mirrored or not.
    sprite.originX = static_cast<float>(bone.pivotX - t);
    sprite.originY = static_cast<float>(bone.pivotY - bone.textureOffsetY);
    sprite.angle = static_cast<float>(bone.absAngle);
    sprite.scale = bone.scale;
    sprite.flip = bone.flip != 0;
    sprite.x = static_cast<float>(bone.originX + t - cameraX);
    sprite.y = static_cast<float>(bone.originY + bone.textureOffsetY - cameraY);
    return sprite;
}

void SkeletonRenderer::DrawBone(const SkeletonNS::Bone& bone)
{
    // Layer 0 decides for the whole bone, a held item's icon included.
    if (bone.hidden || bone.layers[0].texture._id == 0) return;
    const BoneSprite sprite = PlaceBoneSprite(bone, screenMode ? 0.0 : cameraX, screenMode ? 0.0 : cameraY);
    if (sprite.sourceWidth <= 0 || sprite.sourceHeight <= 0) return;
    Kelvane::SpriteExData ex;
    ex.scaleRate = Kelvane::Vector2T<float>(sprite.scale, sprite.scale);
    ex.origin = Kelvane::Vector2T<float>(sprite.originX, sprite.originY);
    ex.angle = sprite.angle;
    ex.flipHorizontal = sprite.flip;
    const Kelvane::Rect<int, unsigned int> source(sprite.sourceX, sprite.sourceY,
                                                  static_cast<unsigned int>(sprite.sourceWidth),
                                                  static_cast<unsigned int>(sprite.sourceHeight));
    if (bone.itemId > 0) {
        DrawBoneItemIcon(bone, sprite, ex);
        return;
    }
    for (const SkeletonNS::Layer& layer : bone.layers)
        if (layer.texture._id != 0) SpriteRender::DrawEx(layer.texture, source, sprite.x, sprite.y, ex, layer.colour);
    // An enchanted item held by its own picture shimmers over it.
    if (bone.enchanted)
        SpriteRender::DrawEx(bone.layers[0].texture, source, sprite.x, sprite.y, ex, EnchantGlowColour(EnchantGlowFrameNow()));
}

void SkeletonRenderer::DrawBoneItemIcon(const SkeletonNS::Bone& bone, const BoneSprite& sprite,
                                        Kelvane::SpriteExData ex)
{
    // An item held by its icon: the icon's frame (and its overlay frame) fitted to the bone's box,
    // turned and mirrored with the bone.
    ItemIconLook look;
    if (!ItemIconLookOf(bone.itemId, look) || look.icon._id == 0) return;
    const int32_t side = look.width > 0 ? look.width : 32;
    const int32_t box = bone.textureWidth > 0 ? bone.textureWidth : 32;
    const float fit = static_cast<float>(box) / static_cast<float>(side);
    ex.scaleRate = Kelvane::Vector2T<float>(sprite.scale * fit, sprite.scale * fit);
    // The origin is divided by what the scale was multiplied with, so origin times scale, and with
    // it the pivot, stays where the bone's own cell had it. A 16 pixel icon in a 32 pixel box has
    // fit 2: the scale doubles and the origin halves.
    ex.origin = Kelvane::Vector2T<float>(sprite.originX / fit, sprite.originY / fit);
    const auto frame = [&](int row, uint32_t colour) {
        const Kelvane::Rect<int, unsigned int> source(0, row * side, static_cast<unsigned int>(side),
                                                      static_cast<unsigned int>(side));
        SpriteRender::DrawEx(look.icon, source, sprite.x, sprite.y, ex, colour);
    };
    if (look.hasOverlay && !look.overlayOnTop) frame(1, look.overlayColour);
    frame(0, look.colour);
    if (look.hasOverlay && look.overlayOnTop) frame(1, look.overlayColour);
    if (bone.enchanted) frame(0, EnchantGlowColour(EnchantGlowFrameNow()));
}

void SkeletonRenderer::DrawAt(SkeletonNS::Entity& skeleton, bool inScreenMode, double x, double y)
{
    const bool savedMode = screenMode;
    screenMode = inScreenMode;
    // The position is saved because the skeleton belongs to the caller. Each change of x and y is
    // followed by an Update, so the bones match the position both for this drawing and for whoever
    // draws the skeleton next.
    const double savedX = skeleton.x, savedY = skeleton.y;
    if (inScreenMode) {
        skeleton.x = x;
        skeleton.y = y;
        skeleton.Update();
    }
    skeleton.Draw(*this);
    if (inScreenMode) {
        skeleton.x = savedX;
        skeleton.y = savedY;
        skeleton.Update();
    }
    screenMode = savedMode;
}

SkeletonRenderer* SkeletonRenderer::Active() { return g_activeSkeletonRenderer; }

SkeletonRenderer::ActiveScope::ActiveScope(SkeletonRenderer& renderer) : m_previous(g_activeSkeletonRenderer)
{
    g_activeSkeletonRenderer = &renderer;
}

// The previous renderer comes back rather than null, so an inner scope hands over to the outer
// one.
SkeletonRenderer::ActiveScope::~ActiveScope() { g_activeSkeletonRenderer = m_previous; }
