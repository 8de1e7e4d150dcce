#pragma once
// VertexBuffer and IndexBuffer: OpenGL buffer objects with a capacity counted in elements,
// created through their managers and addressed by 1-based id. Uploads are in bytes at a byte
// offset; a store too small for an upload is re-specified large enough first, which discards
// what it held. All calls run on the thread that owns the context.
#include <memory>

#include "graphics/graphicsresource.h"

namespace Kelvane {

class VertexDeclaration;

// Upload options: 1 re-specifies the store before the upload; any other value writes into it.
enum class SetDataOption : int { None = 0, Discard = 1 };

class VertexBuffer : public GraphicsResource {
public:
    VertexBuffer(GraphicsDevice* device, VertexDeclaration* declaration, unsigned int count, bool dynamic);
    VertexBuffer(const VertexBuffer&) = default;
    VertexBuffer& operator=(const VertexBuffer&) = default;

    // Grows the store to count vertices (never shrinks); growing discards the contents.
    void Resize(unsigned int count);
    unsigned int GetVertexCount() const { return m_capacity; }
    VertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    bool IsDynamic() const { return m_dynamic; }

    // Writes elementCount vertices of vertexStride bytes from data at offsetInBytes. dataLength
    // is not used. An element size that is neither the stride nor a divisor of it is refused.
    void PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int dataLength,
                                unsigned int elementCount, unsigned int elementSizeInBytes, unsigned int vertexStride,
                                SetDataOption option);

private:
    void PlatformSetup();
    void PlatformResetCapacity(unsigned int count);

    unsigned int m_capacity = 0;
    bool m_dynamic;
    VertexDeclaration* m_declaration;
};

class IndexBuffer : public GraphicsResource {
public:
    // 0: 16-bit indices; anything else: 32-bit.
    enum IndexElementSizeEnum : unsigned int { SixteenBits = 0, ThirtyTwoBits = 1 };

    IndexBuffer(GraphicsDevice* device, IndexElementSizeEnum size, unsigned int count, bool dynamic);
    IndexBuffer(const IndexBuffer&) = default;
    IndexBuffer& operator=(const IndexBuffer&) = default;

    void Resize(unsigned int count);
    unsigned int GetIndexCount() const { return m_capacity; }
    IndexElementSizeEnum GetElementSizeEnum() const { return m_elementSize == 2 ? SixteenBits : ThirtyTwoBits; }
    unsigned int GetElementSize() const { return m_elementSize; }

    void PlatformSetDataInBytes(unsigned int offsetInBytes, const unsigned char* data, unsigned int dataLength,
                                unsigned int elementCount, unsigned int elementSizeInBytes, SetDataOption option);

private:
    void PlatformSetup();
    void PlatformResetCapacity(unsigned int count);

    unsigned int m_capacity = 0;
    unsigned int m_elementSize;
    bool m_dynamic;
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
