#include "graphics/vertexbuffer.h"

#include <cstdint>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/vertexdeclaration.h"
#include "script/kvscripterror.h"
#include "utils/kvassert.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {

// Binds the buffer to target and gives it a store of bytes bytes with no data.
void SpecifyStore(GLenum target, GLuint buffer, uint64_t bytes, bool dynamic)
{
    if (bytes > 0x7FFFFFFFu) ReportAndThrow("Buffer of %llu bytes is too large", static_cast<unsigned long long>(bytes));
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

// The fewest elements of elementSize bytes that hold end bytes.
unsigned int ElementsFor(uint64_t end, unsigned int elementSize)
{
    const uint64_t count = (end + elementSize - 1) / elementSize;
    if (count > 0xFFFFFFFFu) ReportAndThrow("Buffer of %llu bytes is too large", static_cast<unsigned long long>(end));
    return static_cast<unsigned int>(count);
}

} // namespace

// ---- VertexBuffer -------------------------------------------------------------------------------

VertexBuffer::VertexBuffer(GraphicsDevice* device, VertexDeclaration* declaration, unsigned int count, bool dynamic)
    : GraphicsResource(device), m_dynamic(dynamic), m_declaration(declaration)
{
    PlatformResetCapacity(count);
}

void VertexBuffer::PlatformResetCapacity(unsigned int count)
{
    if (m_handle == 0) glGenBuffers(1, &m_handle);
    SpecifyStore(GL_ARRAY_BUFFER, m_handle, uint64_t(count) * m_declaration->GetVertexStride(), m_dynamic);
    m_capacity = count;
}

void VertexBuffer::PlatformSetup()
{
    if (m_handle == 0) PlatformResetCapacity(m_capacity);
}

void VertexBuffer::Resize(unsigned int count)
{
    if (count > m_capacity) PlatformResetCapacity(count);
}

void VertexBuffer::PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int,
                                          unsigned int elementCount, unsigned int elementSizeInBytes,
                                          unsigned int vertexStride, SetDataOption option)
{
    KV_ASSERT(data != nullptr, "graphics/vertexbufferopengl");
    PlatformSetup();
    const unsigned int stride = m_declaration->GetVertexStride();
    if (stride == 0) return;
    const uint64_t bytes = uint64_t(elementCount) * vertexStride;
    const uint64_t end = uint64_t(offsetInBytes) + bytes;
    if (option == SetDataOption::Discard || end > uint64_t(stride) * m_capacity)
        PlatformResetCapacity(ElementsFor(end, stride));
    if (elementSizeInBytes != vertexStride && (elementSizeInBytes == 0 || vertexStride % elementSizeInBytes != 0)) {
        Log::Error("Vertex upload refused: element size %u does not divide the stride %u", elementSizeInBytes,
                   vertexStride);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_handle);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offsetInBytes), static_cast<GLsizeiptr>(bytes), data);
}

// ---- IndexBuffer --------------------------------------------------------------------------------

IndexBuffer::IndexBuffer(GraphicsDevice* device, IndexElementSizeEnum size, unsigned int count, bool dynamic)
    : GraphicsResource(device), m_elementSize(size != SixteenBits ? 4 : 2), m_dynamic(dynamic)
{
    PlatformResetCapacity(count);
}

void IndexBuffer::PlatformResetCapacity(unsigned int count)
{
    if (m_handle == 0) glGenBuffers(1, &m_handle);
    SpecifyStore(GL_ELEMENT_ARRAY_BUFFER, m_handle, uint64_t(count) * m_elementSize, m_dynamic);
    m_capacity = count;
}

void IndexBuffer::PlatformSetup()
{
    if (m_handle == 0) PlatformResetCapacity(m_capacity);
}

void IndexBuffer::Resize(unsigned int count)
{
    if (count > m_capacity) PlatformResetCapacity(count);
}

void IndexBuffer::PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int,
                                         unsigned int elementCount, unsigned int elementSizeInBytes,
                                         SetDataOption option)
{
    KV_ASSERT(data != nullptr, "graphics/indexbufferopengl");
    PlatformSetup();
    const uint64_t bytes = uint64_t(elementCount) * elementSizeInBytes;
    const uint64_t end = uint64_t(offsetInBytes) + bytes;
    if (option == SetDataOption::Discard || end > uint64_t(m_elementSize) * m_capacity)
        PlatformResetCapacity(ElementsFor(end, m_elementSize));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_handle);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(offsetInBytes), static_cast<GLsizeiptr>(bytes), data);
}

// ---- managers -----------------------------------------------------------------------------------

unsigned int VertexBufferManager::LoadVertexBuffer(VertexDeclaration* declaration, unsigned int count, bool dynamic)
{
    return Load(std::make_shared<VertexBuffer>(m_pDevice, declaration, count, dynamic));
}

void VertexBufferManager::Unload(std::shared_ptr<VertexBuffer> buffer)
{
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
