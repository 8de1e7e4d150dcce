#pragma once
// The falling tree segments the server reports, drawn turned about their anchor: the branch or
// the crown image, the trunk segment from its block's sheet, and the leaves on the image's points.
#include <cstdint>
#include <vector>

#include "graphics/texture.h"
#include "type/kvrect.h"

namespace TreeNS {
class TreeClient;
struct Segment;
} // namespace TreeNS
class BlockDataTable;
class TreeRegistry;

namespace RenderNS {

// One image of a segment: the source pixel origin lands on the anchor, turned by angle.
struct TreePartDraw {
    Kelvane::TextureLocation texture;
    Kelvane::Rect<int, unsigned int> source;
    float anchorX = 0, anchorY = 0;
    float originX = 0, originY = 0;
    float angle = 0;
};

// The images of one segment in drawing order (none for a hidden one); parts whose image is not
// loaded are left out.
void TreeSegmentParts(const TreeNS::Segment& s, const BlockDataTable& blocks, const TreeRegistry* trees,
                      double cameraX, double cameraY, std::vector<TreePartDraw>& out);
// Every copy near the view, through the graphics device's sprite batch (nothing without one).
void DrawTreeSegments(const TreeNS::TreeClient& trees, double cameraX, double cameraY, int32_t width, int32_t height);

} // namespace RenderNS
