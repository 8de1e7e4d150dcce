/*
 * Creates, sizes and fills the OpenGL buffers behind vertex and index data. A constructor
 * allocates the store at once, so a context must be current by then. An upload first goes through
 * PrepareStore, which re-specifies the store when told to or when the data would not fit, and then
 * through SubData, which copies the bytes. PlatformResetCapacity is where the store is allocated
 * and m_capacity updated. Unloading passes the GL handle to the device before the id is given up.
 */
#include "graphics/vertexbuffer.h"

#include <cstdint>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/vertexdeclaration.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"
#include "utils/kvlog.h"

namespace Kelvane {


// ---- shared ---------------------------------------------------------------------------------------

void BufferObject::PlatformResetCapacity(unsigned int count)
{
    if (m_handle == 0) glGenBuffers(1, &m_handle);
    // The product is taken in 64 bits: 400,000,000 elements of 16 bytes are 6,400,000,000, which
    // in 32 bits would wrap to 2,105,032,704 and slip under the limit on the next line.
    const uint64_t bytes = uint64_t(count) * m_elementSize;
    if (bytes > 0x7FFFFFFFu) ReportAndThrow("Buffer of %llu bytes is too large", static_cast<unsigned long long>(bytes));
    glBindBuffer(m_target, m_handle);
    glBufferData(m_target, static_cast<GLsizeiptr>(bytes), nullptr, m_dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    // Set last, so a count refused above leaves the old capacity in place.
    m_capacity = count;
}

void BufferObject::PlatformSetup()
{
    if (m_handle == 0) PlatformResetCapacity(m_capacity);
}

void BufferObject::Grow(unsigned int count)
{
    if (count > m_capacity) PlatformResetCapacity(count);
}

void BufferObject::PrepareStore(unsigned int offset, uint64_t bytes, SetDataOption option)
{
    PlatformSetup();
    // A zero element size would divide by zero below.
    if (m_elementSize == 0) return;
    const uint64_t end = uint64_t(offset) + bytes;
    // A plain upload that fits keeps the store and the bytes around it. Otherwise the capacity
    // becomes just what this upload needs: with 12-byte elements and end at 100, (100 + 11) / 12
    // gives 9 elements, 108 bytes. After a discard that can be fewer than before.
    if (option != SetDataOption::Discard && end <= uint64_t(m_elementSize) * m_capacity) return;
    // The fewest elements that hold end bytes.
    const uint64_t count = (end + m_elementSize - 1) / m_elementSize;
    if (count > 0xFFFFFFFFu) ReportAndThrow("Buffer of %llu bytes is too large", static_cast<unsigned long long>(end));
    PlatformResetCapacity(static_cast<unsigned int>(count));
}

void BufferObject::SubData(unsigned int offset, const unsigned char* data, uint64_t bytes)
{
    glBindBuffer(m_target, m_handle);
    glBufferSubData(m_target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
}

// ---- VertexBuffer -------------------------------------------------------------------------------

VertexBuffer::VertexBuffer(GraphicsDevice* device, VertexDeclaration* declaration, unsigned int count, bool dynamic)
    : BufferObject(device, GL_ARRAY_BUFFER, declaration->GetVertexStride(), dynamic), m_declaration(declaration)
{
    PlatformResetCapacity(count);
}

void VertexBuffer::PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int,
                                          unsigned int elementCount, unsigned int elementSizeInBytes,
                                          unsigned int vertexStride, SetDataOption option)
{
    KV_ASSERT(data != nullptr, "graphics/vertexbufferopengl");
    const uint64_t bytes = uint64_t(elementCount) * vertexStride;
    PrepareStore(offsetInBytes, bytes, option);
    if (m_elementSize == 0) return;
    // With a stride of 24, sizes 24, 12 and 8 pass, while 10 is refused because 24 % 10 leaves 4.
    // Zero is tested before the modulo, which would otherwise divide by it.
    if (elementSizeInBytes != vertexStride && (elementSizeInBytes == 0 || vertexStride % elementSizeInBytes != 0)) {
        Log::Error("Vertex upload refused: element size %u does not divide the stride %u", elementSizeInBytes,
                   vertexStride);
        return;
    }
    SubData(offsetInBytes, data, bytes);
}

// ---- IndexBuffer --------------------------------------------------------------------------------

IndexBuffer::IndexBuffer(GraphicsDevice* device, IndexElementSizeEnum size, unsigned int count, bool dynamic)
    : BufferObject(device, GL_ELEMENT_ARRAY_BUFFER, size != SixteenBits ? 4 : 2, dynamic)
{
    PlatformResetCapacity(count);
}

void IndexBuffer::PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int,
                                         unsigned int elementCount, unsigned int elementSizeInBytes,
                                         SetDataOption option)
{
    KV_ASSERT(data != nullptr, "graphics/indexbufferopengl");
    // The byte count uses the caller's element size, while PrepareStore counts capacity in
    // m_elementSize. Six 2-byte indices are 12 bytes in both views.
    const uint64_t bytes = uint64_t(elementCount) * elementSizeInBytes;
    PrepareStore(offsetInBytes, bytes, option);
    SubData(offsetInBytes, data, bytes);
}

// ---- managers -----------------------------------------------------------------------------------

unsigned int VertexBufferManager::LoadVertexBuffer(VertexDeclaration* declaration, unsigned int count, bool dynamic)
{
    return Load(std::make_shared<VertexBuffer>(m_pDevice, declaration, count, dynamic));
}

void VertexBufferManager::Unload(std::shared_ptr<VertexBuffer> buffer)
{
    // Goes on only if the manager holds this very buffer under its id, so a handle is not given to
    // the device for a buffer the manager does not own.
    if (!buffer || TryGet(buffer->GetID()) != buffer) return;
    m_pDevice->DisposeBuffer(buffer->GetHandle());
    ResourceManager<VertexBuffer>::Unload(buffer);
}

unsigned int IndexBufferManager::LoadIndexBuffer(IndexBuffer::IndexElementSizeEnum size, unsigned int count,
                                                 bool dynamic)
{
    return Load(std::make_shared<IndexBuffer>(m_pDevice, size, count, dynamic));
}

void IndexBufferManager::Unload(std::shared_ptr<IndexBuffer> buffer)
{
    if (!buffer || TryGet(buffer->GetID()) != buffer) return;
    m_pDevice->DisposeBuffer(buffer->GetHandle());
    ResourceManager<IndexBuffer>::Unload(buffer);
}

} // namespace Kelvane
