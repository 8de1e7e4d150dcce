#pragma once
// VertexBuffer and IndexBuffer: OpenGL buffer objects with a capacity counted in elements,
// created through their managers and addressed by 1-based id. Uploads are in bytes at a byte
// offset; a store too small for an upload is re-specified large enough first, which discards
// what it held. All calls run on the thread that owns the context.
#include <cstdint>
#include <memory>

#include "graphics/graphicsresource.h"

namespace Kelvane {

class VertexDeclaration;

// Upload options: 1 re-specifies the store before the upload; any other value writes into it.
enum class SetDataOption : int { None = 0, Discard = 1 };

// What vertex and index buffers share: a GL buffer object bound to one target, holding a
// capacity of elements of one size.
class BufferObject : public GraphicsResource {
public:
    BufferObject(const BufferObject&) = default;
    BufferObject& operator=(const BufferObject&) = default;

protected:
    BufferObject(GraphicsDevice* device, unsigned int target, unsigned int elementSize, bool dynamic)
        : GraphicsResource(device), m_target(target), m_elementSize(elementSize), m_dynamic(dynamic)
    {
    }
    // Re-specifies the store for count elements (making the GL buffer first when needed); the
    // contents are gone.
    void PlatformResetCapacity(unsigned int count);
    void PlatformSetup();
    void Grow(unsigned int count);
    // Makes the store able to take bytes at offset: re-specified with option 1, or when too small.
    void PrepareStore(unsigned int offset, uint64_t bytes, SetDataOption option);
    void SubData(unsigned int offset, const unsigned char* data, uint64_t bytes);

    unsigned int m_capacity = 0;
    unsigned int m_target;
    unsigned int m_elementSize;
    bool m_dynamic;
};

class VertexBuffer : public BufferObject {
public:
    VertexBuffer(GraphicsDevice* device, VertexDeclaration* declaration, unsigned int count, bool dynamic);

    // Grows the store to count vertices (never shrinks); growing discards the contents.
    void Resize(unsigned int count) { Grow(count); }
    unsigned int GetVertexCount() const { return m_capacity; }
    VertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    bool IsDynamic() const { return m_dynamic; }

    // Writes elementCount vertices of vertexStride bytes from data at offsetInBytes. dataLength
    // is not used. An element size that is neither the stride nor a divisor of it is refused.
    void PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int dataLength,
                                unsigned int elementCount, unsigned int elementSizeInBytes, unsigned int vertexStride,
                                SetDataOption option);

private:
    VertexDeclaration* m_declaration;
};

class IndexBuffer : public BufferObject {
public:
    // 0: 16-bit indices; anything else: 32-bit.
    enum IndexElementSizeEnum : unsigned int { SixteenBits = 0, ThirtyTwoBits = 1 };

    IndexBuffer(GraphicsDevice* device, IndexElementSizeEnum size, unsigned int count, bool dynamic);

    void Resize(unsigned int count) { Grow(count); }
    unsigned int GetIndexCount() const { return m_capacity; }
    IndexElementSizeEnum GetElementSizeEnum() const { return m_elementSize == 2 ? SixteenBits : ThirtyTwoBits; }
    unsigned int GetElementSize() const { return m_elementSize; }

    void PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int dataLength,
                                unsigned int elementCount, unsigned int elementSizeInBytes, SetDataOption option);
};

class VertexBufferManager : public GraphicsResourceManager<VertexBuffer> {
public:
    explicit VertexBufferManager(GraphicsDevice* device) : GraphicsResourceManager<VertexBuffer>(device) {}
    unsigned int LoadVertexBuffer(VertexDeclaration* declaration, unsigned int count, bool dynamic);
    // Hands the buffer to the device's deferred disposal, then frees the id.
    void Unload(std::shared_ptr<VertexBuffer> buffer) override;
};

class IndexBufferManager : public GraphicsResourceManager<IndexBuffer> {
public:
    explicit IndexBufferManager(GraphicsDevice* device) : GraphicsResourceManager<IndexBuffer>(device) {}
    unsigned int LoadIndexBuffer(IndexBuffer::IndexElementSizeEnum size, unsigned int count, bool dynamic);
    void Unload(std::shared_ptr<IndexBuffer> buffer) override;
};

} // namespace Kelvane
