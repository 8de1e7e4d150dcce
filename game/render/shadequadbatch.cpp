/*
 * Collects coloured squares, four vertices and one rectangle each, and draws them in one indexed
 * call. The indices are filled once for the full capacity, so adding and clearing leave them
 * alone, and the rectangle count decides how many of them a draw uses.
 */
#include "render/shadequadbatch.h"

#include "graphics/graphicsdevice.h"

ShadeQuadBatch::ShadeQuadBatch() { FillIndices(); }

bool ShadeQuadBatch::AddQuad(float x, float y, const Kelvane::Color colours[4])
{
    if (rects.Count() >= MAX_QUADS) return false;
    rects.Add(AABB{x, y, QUAD_PIXELS, QUAD_PIXELS});
    const float r = x + QUAD_PIXELS, b = y + QUAD_PIXELS;
    using V = Kelvane::VertexPositionColor;
    // Vertices run clockwise from the top left while colours come column by column, hence the
    // order 0, 2, 3, 1.
    vertices.Add(V(Kelvane::Vector3T<float>(x, y, 0.0f), colours[0]));
    vertices.Add(V(Kelvane::Vector3T<float>(r, y, 0.0f), colours[2]));
    vertices.Add(V(Kelvane::Vector3T<float>(r, b, 0.0f), colours[3]));
    vertices.Add(V(Kelvane::Vector3T<float>(x, b, 0.0f), colours[1]));
    dirty = true;
    return true;
}

void ShadeQuadBatch::FillIndices()
{
    indices.Clear();
    indices.ReserveMore(MAX_INDICES);
    for (int32_t q = 0; q < MAX_QUADS; ++q) {
        const int32_t v = 4 * q;
        // Square 2 starts at vertex 8 and gives 8, 9, 10 and 8, 10, 11, two triangles sharing a
        // diagonal.
        for (const int32_t i : {v, v + 1, v + 2, v, v + 2, v + 3}) indices.Add(i);
    }
}

void ShadeQuadBatch::Clear()
{
    vertices.Clear();
    rects.Clear();
}

void ShadeQuadBatch::Draw(Kelvane::GraphicsDevice& device, float offsetX, float offsetY)
{
    const int quads = rects.Count();
    if (quads == 0 || indices.Count() < quads * 6) return;
    const Kelvane::ArrayList<Kelvane::VertexPositionColor>* source = &vertices;
    if (offsetX != 0.0f || offsetY != 0.0f) {
        // A copy is shifted instead of the stored vertices, so offsets of repeated draws do not
        // add up.
        m_shifted = vertices;
        for (int i = 0; i < m_shifted.Count(); ++i) {
            m_shifted[i].position.x += offsetX;
            m_shifted[i].position.y += offsetY;
        }
        source = &m_shifted;
    }
    device.ApplyNormalColorPass();
    device._DrawIndexedPrimitives(Kelvane::PrimitiveType::TriangleList,
                                  reinterpret_cast<const unsigned char*>(&(*source)[0]), 0,
                                  static_cast<unsigned int>(source->Count()), &indices[0],
                                  Kelvane::IndexBuffer::ThirtyTwoBits, 0, static_cast<unsigned int>(quads * 2),
                                  Kelvane::VertexPositionColor::vertexDeclaration);
}
