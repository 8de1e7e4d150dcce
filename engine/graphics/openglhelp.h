#pragma once
// OpenGLHelp translates the engine's enumerations into OpenGL constants; GraphicsHelp does the
// vertex and byte arithmetic of draws and constant buffers. A value outside its table is
// reported and thrown ("Cannot find Blend" ...), except stencil operations, which fall back to
// GL_KEEP.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/renderstates.h"
#include "utils/kvenums.h"

namespace Kelvane {

class OpenGLHelp {
public:
    static int GetPrimitiveTypeOpenGL(PrimitiveType type);
    static int GetCompareFunctionOpenGL(CompareFunction function);
    static int GetBlendOpenGL(Blend blend);
    static int GetBlendFunctionOpenGL(BlendFunction function);
    static int GetStencilOperationOpenGL(StencilOperation operation);
    static int GetTextureMagFilterOpenGL(TextureMagFilter filter);
    static int GetTextureMinFilterOpenGL(TextureMinFilter filter);
};

class GraphicsHelp {
public:
    // Unsigned arithmetic: a strip with fewer vertices than it needs wraps around.
    static unsigned int GetPrimitiveCount(PrimitiveType type, unsigned int vertexCount);
    static unsigned int GetVertexCount(PrimitiveType type, unsigned int primitiveCount);
    static unsigned int GetConstantBufferByteSize(ConstantBufferFormat format);
    // Index i of a draw's indices in memory, indexSize (2 or 4) bytes each, whatever their
    // alignment.
    static uint32_t IndexAt(const void* indexData, size_t indexSize, unsigned int i)
    {
        const unsigned char* at = static_cast<const unsigned char*>(indexData) + size_t(i) * indexSize;
        if (indexSize == 2) {
            uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
};

} // namespace Kelvane
