/*
 * Turns falling tree segments into lists of textured parts and draws them. DrawTreeSegments skips
 * segments far outside the view, lets TreeSegmentParts append the parts of the others to one
 * shared list, then draws that list in a single batch. Both take the camera position in pixels and
 * subtract it from the segment's.
 */
#include "render/treesegmentrenderer.h"

#include <cmath>

#include "blocks/blockdatatable.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "trees/treeclient.h"
#include "worldgen/treetypes.h"

namespace RenderNS {

namespace {

// Crown and branch images reach this far from their anchor.
constexpr double TREE_PART_REACH = 320.0;

Kelvane::Rect<int, unsigned int> TreeSource(int x, int y, unsigned int w, unsigned int h)
{
    return Kelvane::Rect<int, unsigned int>(x, y, w, h);
}

} // namespace

// Appends without clearing out, so that one list can gather many segments. The order of the add
// calls is the order of drawing, with leaves last.
void TreeSegmentParts(const TreeNS::Segment& s, const BlockDataTable& blocks, const TreeRegistry* trees,
                      double cameraX, double cameraY, std::vector<TreePartDraw>& out)
{
    if (s.hidden) return;
    const BlockData& block = blocks.Get(s.blockId);
    static const TreeNS::Data kNoTree;
    const TreeNS::Data& type = trees ? trees->Get(block.treeId) : kNoTree;
    // All parts but the trunk turn about this whole-pixel anchor: s.x 100 and cameraX 30.5 give
    // 77.
    const float sx = static_cast<float>(std::floor(s.x + 8 - cameraX));
    const float sy = static_cast<float>(std::floor(s.y + 8 - cameraY));
    const float v = static_cast<float>(s.variant);
    auto add = [&](const Kelvane::TextureLocation& t, const Kelvane::Rect<int, unsigned int>& source, float ax, float ay,
                   float ox, float oy) {
        if (t._id == 0) return;
        out.push_back(TreePartDraw{t, source, ax, ay, ox, oy, s.rotation});
    };
    // An entry outside 0 to 2 counts as no image, which also leaves out its leaves.
    const TreeNS::ImageEntry* branch =
        s.hasBranch && s.branchEntry >= 0 && s.branchEntry < 3 ? &type.branches[static_cast<size_t>(s.branchEntry)] : nullptr;
    const TreeNS::ImageEntry* crown =
        s.isCrown && s.crownEntry >= 0 && s.crownEntry < 3 ? &type.crowns[static_cast<size_t>(s.crownEntry)] : nullptr;
    if (branch && type.hasCrownOrBranch) add(branch->texture, TreeSource(0, 0, 280, 188), sx, sy, 140 - v, 140);
    if (crown) add(crown->texture, TreeSource(0, 0, 280, 188), sx, sy, 140 - v, 172);
    // The trunk sheet holds its variants down, as standing trunks read them.
    add(block.textureData, TreeSource(0, 32 * s.textureColumn, 32, 32), sx + v, sy, 16, 16);
    if (branch) {
        for (int i = 0; i < branch->count && i < TreeNS::ImageEntry::MAX_POINTS; ++i) {
            const auto& p = branch->points[static_cast<size_t>(i)];
            // Branches use leaf images 3 to 5, crowns 0 to 2. The pick depends only on i and the
            // hash, so it stays the same from frame to frame: with hash 0, point 1 gives 97 % 3 =
            // 1, image 4.
            const size_t leaf = 3 + static_cast<size_t>(static_cast<int64_t>((i + s.hash) * 97) % 3);
            // Puts the leaf's centre (64, 64) on point p of the branch image: 204 is the image's
            // origin 140 plus 64.
            add(type.leafs[leaf], TreeSource(0, 0, 128, 128), sx, sy, 204 - p[0] - v, static_cast<float>(204 - p[1]));
        }
    }
    if (crown) {
        for (int i = 0; i < crown->count && i < TreeNS::ImageEntry::MAX_POINTS; ++i) {
            const auto& p = crown->points[static_cast<size_t>(i)];
            const size_t leaf = static_cast<size_t>(static_cast<int64_t>((static_cast<float>(0.25 * i) + s.hash) * 150) % 3);
            // As for branches, but the crown's vertical origin is 172, hence 236.
            add(type.leafs[leaf], TreeSource(0, 0, 128, 128), sx, sy, 204 - p[0] - v, static_cast<float>(236 - p[1]));
        }
    }
}

void DrawTreeSegments(const TreeNS::TreeClient& trees, double cameraX, double cameraY, int32_t width, int32_t height)
{
    if (Kelvane::g_pGraphicsDevice == nullptr || trees.Count() == 0 || g_blockDataTable == nullptr) return;
    std::vector<TreePartDraw> parts;
    trees.ForEach([&](const TreeNS::Segment& s) {
        const double x = s.x - cameraX, y = s.y - cameraY;
        // The margin keeps segments whose anchor is off screen while their crown still shows: its
        // image alone reaches about 222 pixels from the pivot. Written as a negated test, it also
        // drops NaN positions.
        if (!(x > -TREE_PART_REACH && y > -TREE_PART_REACH && x < width + TREE_PART_REACH && y < height + TREE_PART_REACH))
            return;
        TreeSegmentParts(s, *g_blockDataTable, g_treeRegistry, cameraX, cameraY, parts);
    });
    if (parts.empty()) return;
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    // Unsorted, because grouping by texture would upset the overlap of trunk, crown and leaves.
    sprite.Begin(Kelvane::Sprite::Unsorted);
    for (const TreePartDraw& p : parts)
        sprite.Draw(p.texture, Kelvane::Vector2T<float>(p.anchorX, p.anchorY), p.source, Kelvane::Color(255, 255, 255, 255),
                    p.angle, Kelvane::Vector2T<float>(p.originX, p.originY), Kelvane::Vector2T<float>(1.0f, 1.0f), false,
                    false, 0.0f);
    sprite.End();
}

} // namespace RenderNS
