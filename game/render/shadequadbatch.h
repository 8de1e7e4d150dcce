#pragma once
// ShadeQuadBatch: squares of one tile (16 x 16 pixels) with a colour at each corner, with which
// the block drawer darkens the corners of tiles. The owner fills the index array once
// (FillIndices), empties the batch before each rebuild, appends squares and draws them with the
// device's coloured-vertex drawing. At most MAX_QUADS squares: a square past that is refused, so
// no index ever names a vertex that is not there.
#include <cstdint>

#include "type/kvcolor.h"
#include "utils/kvarraylist.h"
#include "graphics/vertextypes.h"

namespace Kelvane {
class GraphicsDevice;
}

class ShadeQuadBatch {
public:
    struct AABB {
        float x = 0.0f, y = 0.0f;
        int32_t width = 0, height = 0;
    };
    static constexpr int QUAD_PIXELS = 16;
    static constexpr int MAX_QUADS = 65536;
    static constexpr int MAX_INDICES = MAX_QUADS * 6;

    ShadeQuadBatch();

    // Appends one square at (x, y): colours are top-left, bottom-left, top-right, bottom-right.
    // False (nothing appended) when the batch is full.
    bool AddQuad(float x, float y, const Kelvane::Color colours[4]);
    // For square q the six indices 4q, 4q + 1, 4q + 2, 4q, 4q + 2, 4q + 3.
    void FillIndices();
    // Empties the squares (the indices stay).
    void Clear();
    int QuadCount() const { return rects.Count(); }
    // Draws the squares as triangles through the device's coloured-vertex pass, shifted by the
    // offset (the camera's move since the squares were built). Nothing when empty.
    void Draw(Kelvane::GraphicsDevice& device, float offsetX = 0.0f, float offsetY = 0.0f);

    Kelvane::ArrayList<Kelvane::VertexPositionColor> vertices;
    Kelvane::ArrayList<AABB> rects;
    Kelvane::ArrayList<int32_t> indices;
    double originX = 0.0, originY = 0.0;
    int32_t count0 = 0, count1 = 0;
    bool dirty = false;

private:
    Kelvane::ArrayList<Kelvane::VertexPositionColor> m_shifted;
};
