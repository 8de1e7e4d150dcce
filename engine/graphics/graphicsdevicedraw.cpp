// The device's draw calls: from buffers, from memory through the cached dynamic buffers, and the
// 2-D debug shapes in single colours.
#include "graphics/graphicsdevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <epoxy/gl.h>

#include "graphics/drawprobe.h"
#include "graphics/openglhelp.h"
#include "graphics/shader.h"
#include "graphics/vertextypes.h"
#include "utils/kvassert.h"

namespace Kelvane {

// Turns draw requests into OpenGL calls, from ready buffers or from the caller's own memory. The
// memory draws copy their vertices, and indices if there are some, to the start of a cached
// dynamic buffer and then go on through the buffer draws, while the 2-D shapes build small vertex
// arrays and enter through the memory draws. ApplyState comes before the buffers are bound, since
// it carries out a waiting clear and picks the program that the vertex declaration is matched to.
// While m_probe is set, a draw is only reported to the probe and nothing reaches OpenGL.
void GraphicsDevice::DrawIndexedPrimitives(PrimitiveType type, const VertexBuffer* vertexBuffer,
                                           const IndexBuffer* indexBuffer, unsigned int firstIndex,
                                           unsigned int primitiveCount)
{
    ++m_drawRequests;
    // What a buffer holds is not known here.
    if (m_probe) {
        m_probe->AddUnknown();
        return;
    }
    ApplyState(true);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer->GetHandle());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->GetHandle());
    vertexBuffer->GetVertexDeclaration()->Apply(this, m_vertexShader, m_currentProgram->GetSerial());
    // An element size other than 2 is taken as 4. The last argument of glDrawElements is a byte
    // offset into the bound index buffer, so firstIndex 6 gives 12 with 16-bit indices and 24 with
    // 32-bit ones.
    const size_t elementSize = indexBuffer->GetElementSize() == 2 ? 2 : 4;
    glDrawElements(OpenGLHelp::GetPrimitiveTypeOpenGL(type),
                   static_cast<GLsizei>(GraphicsHelp::GetVertexCount(type, primitiveCount)),
                   elementSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(size_t(firstIndex) * elementSize));
    CountDraw(primitiveCount);
}

// Starts at vertex 0 of the buffer in each case, which is why _DrawPrimitives copies its range of
// vertices to the buffer's beginning.
void GraphicsDevice::DrawPrimitives(PrimitiveType type, const VertexBuffer* vertexBuffer, unsigned int primitiveCount)
{
    ++m_drawRequests;
    if (m_probe) {
        m_probe->AddUnknown();
        return;
    }
    ApplyState(true);
    // OpenGL attribute pointers take the buffer bound to GL_ARRAY_BUFFER at the time they are set,
    // so this binding has to come before the declaration is applied.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer->GetHandle());
    vertexBuffer->GetVertexDeclaration()->Apply(this, m_vertexShader, m_currentProgram->GetSerial());
    glDrawArrays(OpenGLHelp::GetPrimitiveTypeOpenGL(type), 0,
                 static_cast<GLsizei>(GraphicsHelp::GetVertexCount(type, primitiveCount)));
    CountDraw(primitiveCount);
}

namespace {
// What a dynamic buffer grows to for a draw of count elements: the next power of two from the
// first capacity, so that draws growing little by little do not re-make the store each time.
unsigned int BatchCapacity(unsigned int count)
{
    // A count at or below the first capacity, zero included, gets that first capacity. The loop's
    // bound stops the doubling before it would wrap round to 0 in 32 bits.
    unsigned int capacity = GraphicsDevice::VERTEX_BATCH_COUNT;
    while (capacity < count && capacity <= 0x7FFFFFFFu) capacity *= 2;
    // Reached with too small a capacity only when doubling had to stop: for a count of 0x90000000
    // the loop ends at 0x80000000, and the count itself is returned.
    return capacity < count ? count : capacity;
}
} // namespace

// Finds the cache's buffer for this declaration, or makes and records one on first use. The caller
// gets a plain pointer it does not own, and must resize the buffer to its draw before filling it.
VertexBuffer* GraphicsDevice::DynamicVertexBuffer(ArrayList<VertexBufferCache>& cache, VertexDeclaration& declaration)
{
    // Declarations are matched by address, not by content: two equal ones at different addresses
    // get a buffer each, and a declaration has to stay where it is while its entry is in the
    // cache.
    for (const VertexBufferCache& entry : cache)
        if (entry.declaration == &declaration) return m_vertexBufferManager->Get(entry.id).get();
    const unsigned int id = m_vertexBufferManager->LoadVertexBuffer(&declaration, VERTEX_BATCH_COUNT, true);
    cache.Add({&declaration, id});
    return m_vertexBufferManager->Get(id).get();
}

IndexBuffer* GraphicsDevice::DynamicIndexBuffer(IndexBuffer::IndexElementSizeEnum size)
{
    // Whatever is not SixteenBits is filed as ThirtyTwoBits, so the cache holds at most two
    // buffers.
    const IndexBuffer::IndexElementSizeEnum key = size == IndexBuffer::SixteenBits ? size : IndexBuffer::ThirtyTwoBits;
    for (const IndexBufferCache& entry : m_indexBufferCache)
        if (entry.size == key) return m_indexBufferManager->Get(entry.id).get();
    const unsigned int id = m_indexBufferManager->LoadIndexBuffer(key, VERTEX_BATCH_COUNT, true);
    m_indexBufferCache.Add({key, id});
    return m_indexBufferManager->Get(id).get();
}

void GraphicsDevice::_DrawPrimitives(PrimitiveType type, const unsigned char* vertexData, unsigned int vertexStart,
                                     unsigned int vertexCount, unsigned int primitiveCount,
                                     VertexDeclaration& declaration)
{
    ++m_drawRequests;
    if (m_probe) {
        ProbeMemoryDraw(type, vertexData, vertexStart, vertexCount, nullptr, IndexBuffer::ThirtyTwoBits, primitiveCount,
                        declaration);
        return;
    }
    // A missing shader stops the draw before any buffer is touched.
    ApplyState(true);
    VertexBuffer* buffer = DynamicVertexBuffer(m_vertexBufferCache, declaration);
    // BatchCapacity never returns less than vertexCount, so the copy below fits.
    buffer->Resize(BatchCapacity(vertexCount));
    const unsigned int stride = declaration.GetVertexStride();
    // vertexStart counts vertices and the copy wants bytes: start 10 with a stride of 16 reads
    // from byte 160. The data lands at byte 0 of the buffer.
    buffer->PlatformSetDataInBytes(0, vertexData, vertexStart * stride, vertexCount, stride, stride,
                                   SetDataOption::None);
    // DrawPrimitives raises m_drawRequests again, so a draw from memory adds two to it, or one
    // under a probe. It is not a count of OpenGL draws.
    DrawPrimitives(type, buffer, primitiveCount);
}

// True only when the box surely touches no pixel of the scissor rectangle; false also stands for
// "cannot tell", and the caller then keeps the triangle.
bool GraphicsDevice::ScissorExcludes(float x0, float y0, float x1, float y1) const
{
    // The scissor counts from the target's corner, positions from the viewport's: told only where
    // the two are one.
    if (!m_rasterizerState->GetScissorTestEnabled() || m_viewport.bound.x != 0 || m_viewport.bound.y != 0)
        return false;
    // A pixel is drawn when its centre lies inside a primitive: a box that ends at the rectangle's
    // edge reaches none of its pixels. A pixel to spare all the same, as the probe gives.
    const float left = static_cast<float>(m_scissorRect.x), top = static_cast<float>(m_scissorRect.y);
    const float right = left + static_cast<float>(m_scissorRect.width);
    const float bottom = top + static_cast<float>(m_scissorRect.height);
    // With a scissor from x 100 to 150, a box ending at 98 is excluded (99 < 100), but one ending
    // at 99 is kept (100 is not below 100).
    return x1 + 1.0f < left || x0 - 1.0f > right || y1 + 1.0f < top || y0 - 1.0f > bottom;
}

// The unnamed parameter is not read; the number of indices follows from the type and
// primitiveCount. Indices count from vertexStart, not from the start of vertexData.
void GraphicsDevice::_DrawIndexedPrimitives(PrimitiveType type, const unsigned char* vertexData,
                                            unsigned int vertexStart, unsigned int vertexCount, const void* indexData,
                                            IndexBuffer::IndexElementSizeEnum elementSize, unsigned int,
                                            unsigned int primitiveCount, VertexDeclaration& declaration)
{
    ++m_drawRequests;
    KV_ASSERT(indexData != nullptr, "graphics/indexbufferopengl");
    if (m_probe) {
        // The probe is given the whole mesh, before the scissor leaves out triangles.
        ProbeMemoryDraw(type, vertexData, vertexStart, vertexCount, indexData, elementSize, primitiveCount,
                        declaration);
        return;
    }
    // Under the scissor, the triangles it leaves no pixel of are left out (in their order, the
    // rest): a mesh over the view drawn again inside a small box costs that box.
    if (type == PrimitiveType::TriangleList && m_rasterizerState->GetScissorTestEnabled() &&
        PositionsArePixels(declaration)) {
        const unsigned int stride = declaration.GetVertexStride();
        const unsigned char* first = vertexData + size_t(vertexStart) * stride;
        const unsigned int indexCount = GraphicsHelp::GetVertexCount(type, primitiveCount);
        const size_t indexSize = elementSize == IndexBuffer::SixteenBits ? 2 : 4;
        // A member, so its storage is reused between draws, and it outlives this block: indexData
        // may point into it until the indices are copied further down.
        m_scissoredIndices.clear();
        bool told = true;
        for (unsigned int t = 0; told && t + 3 <= indexCount; t += 3) {
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            uint32_t corner[3];
            for (unsigned int k = 0; k < 3; ++k) {
                corner[k] = GraphicsHelp::IndexAt(indexData, indexSize, t + k);
                // An index past the vertices is the driver's to judge: the draw goes as it is.
                if (corner[k] >= vertexCount) {
                    // The break leaves only the corner loop; the cleared flag then ends the outer
                    // loop and keeps the caller's indices in use.
                    told = false;
                    break;
                }
                float x, y;
                // The position's x and y are the vertex's first two floats: with a stride of 16,
                // corner 3 has x at byte 48 and y at 52. memcpy is used because the bytes need not
                // be aligned for a float.
                std::memcpy(&x, first + size_t(corner[k]) * stride, sizeof(float));
                std::memcpy(&y, first + size_t(corner[k]) * stride + sizeof(float), sizeof(float));
                // The first corner starts the box; growing it from the zeros above would stretch
                // it to the origin and keep triangles that lie outside.
                if (k == 0) x0 = x1 = x, y0 = y1 = y;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            if (told && !ScissorExcludes(x0, y0, x1, y1))
                m_scissoredIndices.insert(m_scissoredIndices.end(), corner, corner + 3);
        }
        if (told) {
            // Leaves before ApplyState, so a waiting clear goes on waiting. A draw of no triangles
            // ends here too.
            if (m_scissoredIndices.empty()) return;
            // The new list is used only if something was dropped. Of 4 triangles with one left
            // out, 9 of 12 indices remain and primitiveCount becomes 3.
            if (m_scissoredIndices.size() < indexCount) {
                indexData = m_scissoredIndices.data();
                // The kept indices are stored as uint32_t whatever the caller's size was, so the
                // size must change with the pointer, before the index buffer is chosen.
                elementSize = IndexBuffer::ThirtyTwoBits;
                primitiveCount = static_cast<unsigned int>(m_scissoredIndices.size() / 3);
            }
        }
    }
    ApplyState(true);
    // Indexed draws have their own cache, so a declaration used both ways has two separate
    // buffers.
    VertexBuffer* vertices = DynamicVertexBuffer(m_indexedVertexBufferCache, declaration);
    IndexBuffer* indices = DynamicIndexBuffer(elementSize);
    const unsigned int stride = declaration.GetVertexStride();
    vertices->Resize(BatchCapacity(vertexCount));
    // The vertices go up in full even when triangles were dropped, because the kept indices still
    // have their old numbers.
    vertices->PlatformSetDataInBytes(0, vertexData, vertexStart * stride, vertexCount, stride, stride,
                                     SetDataOption::None);
    // Counted afresh, as primitiveCount may have shrunk above.
    const unsigned int indexCount = GraphicsHelp::GetVertexCount(type, primitiveCount);
    indices->Resize(BatchCapacity(indexCount));
    indices->PlatformSetDataInBytes(0, static_cast<const unsigned char*>(indexData), 0, indexCount,
                                    indices->GetElementSize(), SetDataOption::None);
    DrawIndexedPrimitives(type, vertices, indices, primitiveCount);
}

// ---- 2-D debug shapes ------------------------------------------------------------------------------

namespace {
VertexPositionColor V(float x, float y, float z, Color color) { return VertexPositionColor(Vector3T<float>(x, y, z), color); }
const unsigned char* AsBytes(const VertexPositionColor* v) { return reinterpret_cast<const unsigned char*>(v); }
} // namespace

void GraphicsDevice::DrawLine2D(const Vector2T<float>& from, const Vector2T<float>& to, Color color, float z)
{
    const VertexPositionColor v[2] = {V(from.x, from.y, z, color), V(to.x, to.y, z, color)};
    // The pass comes before the draw: ApplyState, called inside it, reports and throws when a
    // shader is missing.
    ApplyNormalColorPass();
    _DrawPrimitives(PrimitiveType::LineList, AsBytes(v), 0, 2, 1, VertexPositionColor::vertexDeclaration);
}

// Sets no pass of its own: the point is drawn with the shaders the device already holds, as are
// those of DrawPointList2D.
void GraphicsDevice::DrawPoint2D(const Vector2T<float>& point, Color color, float z)
{
    const VertexPositionColor v[1] = {V(point.x, point.y, z, color)};
    _DrawPrimitives(PrimitiveType::PointList, AsBytes(v), 0, 1, 1, VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawPointList2D(const VertexPositionColor* vertices, unsigned int count)
{
    _DrawPrimitives(PrimitiveType::PointList, AsBytes(vertices), 0, count, count, VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawRect2D(const Rect<float, unsigned int>& r, Color color, float z)
{
    const unsigned int c = color.ToPacked();
    const unsigned int colors[4] = {c, c, c, c};
    DrawRect2D(r, colors, z);
}

// colors must hold four packed values, ordered by column: top left, bottom left, top right, bottom
// right.
void GraphicsDevice::DrawRect2D(const Rect<float, unsigned int>& r, const unsigned int* colors, float z)
{
    const float right = r.x + static_cast<float>(r.width);
    const float bottom = r.y + static_cast<float>(r.height);
    // The strip needs its corners row by row, so colours 1 and 2 change places here. Its 4
    // vertices make the 2 triangles of the rectangle.
    const VertexPositionColor v[4] = {
        V(r.x, r.y, z, Color::FromPacked(colors[0])), V(right, r.y, z, Color::FromPacked(colors[2])),
        V(r.x, bottom, z, Color::FromPacked(colors[1])), V(right, bottom, z, Color::FromPacked(colors[3]))};
    ApplyNormalColorPass();
    _DrawPrimitives(PrimitiveType::TriangleStrip, AsBytes(v), 0, 4, 2, VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawRectHollow2D(const Rect<float, unsigned int>& r, Color color, float z)
{
    const float right = r.x + static_cast<float>(r.width);
    const float bottom = r.y + static_cast<float>(r.height);
    // The first corner is repeated to close the outline: 5 points give 4 lines.
    const VertexPositionColor v[5] = {V(r.x, r.y, z, color), V(right, r.y, z, color), V(right, bottom, z, color),
                                      V(r.x, bottom, z, color), V(r.x, r.y, z, color)};
    ApplyNormalColorPass();
    _DrawPrimitives(PrimitiveType::LineStrip, AsBytes(v), 0, 5, 4, VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawObbHollow2D(const OBB<float, unsigned int>& box, Color color, float z)
{
    // Halves are made signed before they are negated below, since negating an unsigned value would
    // wrap. Halving rounds down, and taking w - hw for the far side keeps the full size: width 5
    // runs from -2 to 3.
    const int hw = static_cast<int>(box.width / 2);
    const int hh = static_cast<int>(box.height / 2);
    const int w = static_cast<int>(box.width);
    const int h = static_cast<int>(box.height);
    const int corners[5][2] = {{-hw, -hh}, {w - hw, -hh}, {w - hw, h - hh}, {-hw, h - hh}, {-hw, -hh}};
    const double c = std::cos(static_cast<double>(box.angle));
    const double s = std::sin(static_cast<double>(box.angle));
    VertexPositionColor v[5];
    for (int i = 0; i < 5; ++i) {
        const double dx = corners[i][0];
        const double dy = corners[i][1];
        // Turns the corner about the box's centre (box.x, box.y) by an angle in radians, from +x
        // towards +y: at a quarter turn the offset (3, 0) becomes (0, 3). The sum is done in
        // double and narrowed once at the end.
        v[i] = V(static_cast<float>(box.x + dx * c - dy * s), static_cast<float>(box.y + dx * s + dy * c), z, color);
    }
    ApplyNormalColorPass();
    _DrawPrimitives(PrimitiveType::LineStrip, AsBytes(v), 0, 5, 4, VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawObbHollow2D(const OBB<double, unsigned int>& box, Color color, float z)
{
    DrawObbHollow2D(OBB<float, unsigned int>(static_cast<float>(box.x), static_cast<float>(box.y), box.width,
                                             box.height, static_cast<float>(box.angle)),
                    color, z);
}

void GraphicsDevice::DrawLines(const VertexPositionColor* vertices, unsigned int start, unsigned int count)
{
    // One point makes no line, and for a count of 0 the count - 1 below would wrap to 4294967295.
    if (count < 2) return;
    ApplyNormalColorPass();
    _DrawPrimitives(PrimitiveType::LineStrip, AsBytes(vertices), start, count, count - 1,
                    VertexPositionColor::vertexDeclaration);
}

void GraphicsDevice::DrawLines(const ArrayList<VertexPositionColor>& vertices)
{
    // An empty or one-element list is turned away by the count check in the other overload, before
    // its data is read.
    DrawLines(vertices.Data(), 0, static_cast<unsigned int>(vertices.Count()));
}

} // namespace Kelvane
