/*
 * Maps engine enumerations to the OpenGL constants that the render states pass on, and converts
 * between vertex counts, primitive counts and byte sizes. The functions keep no state; each is a
 * switch without a default label, so a value that matches no case drops out of it. The statement
 * after the switch then decides the outcome. An enumerator added to one of these enumerations
 * therefore needs its case here before a state or draw uses it.
 */
#include "graphics/openglhelp.h"

#include <epoxy/gl.h>

#include "core/kvscriptnotify.h"

namespace Kelvane {

int OpenGLHelp::GetPrimitiveTypeOpenGL(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::PointList: return GL_POINTS;
    }
    // No return follows this call, so the function relies on ReportAndThrow not coming back. The
    // same holds for the other functions here that end this way.
    ReportAndThrow(IString("Cannot find PrimitiveType"));
}

// Serves both the depth test and the stencil test in DepthStencilState::Apply, so a changed
// mapping alters both.
int OpenGLHelp::GetCompareFunctionOpenGL(CompareFunction function)
{
    switch (function) {
    case CompareFunction::Always: return GL_ALWAYS;
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    }
    ReportAndThrow(IString("Cannot find CompareFunction"));
}

int OpenGLHelp::GetBlendOpenGL(Blend blend)
{
    switch (blend) {
    case Blend::One: return GL_ONE;
    case Blend::Zero: return GL_ZERO;
    case Blend::SourceColor: return GL_SRC_COLOR;
    case Blend::InverseSourceColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SourceAlpha: return GL_SRC_ALPHA;
    case Blend::InverseSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestinationColor: return GL_DST_COLOR;
    case Blend::InverseDestinationColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::DestinationAlpha: return GL_DST_ALPHA;
    case Blend::InverseDestinationAlpha: return GL_ONE_MINUS_DST_ALPHA;
    // The constant in this factor and its inverse is the colour that BlendState::Apply hands to
    // glBlendColor.
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InverseBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::SourceAlphaSaturation: return GL_SRC_ALPHA_SATURATE;
    }
    ReportAndThrow(IString("Cannot find Blend"));
}

int OpenGLHelp::GetBlendFunctionOpenGL(BlendFunction function)
{
    switch (function) {
    case BlendFunction::Add: return GL_FUNC_ADD;
    case BlendFunction::Subtract: return GL_FUNC_SUBTRACT;
    case BlendFunction::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    // With GL_MIN and GL_MAX OpenGL ignores the blend factors, so the factors set alongside have
    // no effect.
    case BlendFunction::Min: return GL_MIN;
    case BlendFunction::Max: return GL_MAX;
    }
    ReportAndThrow(IString("Cannot find BlendFunction"));
}

int OpenGLHelp::GetStencilOperationOpenGL(StencilOperation operation)
{
    switch (operation) {
    case StencilOperation::Keep: return GL_KEEP;
    case StencilOperation::Zero: return GL_ZERO;
    case StencilOperation::Replace: return GL_REPLACE;
    // The plain names wrap and the saturating ones clamp: in an 8-bit stencil buffer Increment
    // takes 255 to 0, while IncrementSaturation leaves it at 255. The shorter GL_INCR is the
    // clamping one, so the pairs must not be swapped.
    case StencilOperation::Increment: return GL_INCR_WRAP;
    case StencilOperation::Decrement: return GL_DECR_WRAP;
    case StencilOperation::IncrementSaturation: return GL_INCR;
    case StencilOperation::DecrementSaturation: return GL_DECR;
    case StencilOperation::Invert: return GL_INVERT;
    }
    return GL_KEEP;
}

int OpenGLHelp::GetTextureMagFilterOpenGL(TextureMagFilter filter)
{
    switch (filter) {
    case TextureMagFilter::Nearest: return GL_NEAREST;
    case TextureMagFilter::Linear: return GL_LINEAR;
    }
    ReportAndThrow(IString("Cannot find TextureMagFilter"));
}

int OpenGLHelp::GetTextureMinFilterOpenGL(TextureMinFilter filter)
{
    switch (filter) {
    case TextureMinFilter::Nearest: return GL_NEAREST;
    case TextureMinFilter::Linear: return GL_LINEAR;
    // The first word is the filter within a mipmap level, the last the choice of level:
    // LinearMipmapNearest blends texels of the one nearest level, NearestMipmapLinear takes a
    // texel from each of two levels and blends those.
    case TextureMinFilter::LinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureMinFilter::LinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
    case TextureMinFilter::NearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
    case TextureMinFilter::NearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
    }
    ReportAndThrow(IString("Cannot find TextureMinFilter"));
}

// Lists divide and drop an incomplete last primitive: 7 vertices make 2 triangles. In strips each
// vertex after the first ones adds a primitive, so 5 vertices make 3 triangles or 4 lines.
unsigned int GraphicsHelp::GetPrimitiveCount(PrimitiveType type, unsigned int vertexCount)
{
    switch (type) {
    case PrimitiveType::TriangleList: return vertexCount / 3;
    case PrimitiveType::TriangleStrip: return vertexCount - 2;
    case PrimitiveType::LineList: return vertexCount / 2;
    case PrimitiveType::LineStrip: return vertexCount - 1;
    case PrimitiveType::PointList: return vertexCount;
    }
    ReportAndThrow(IString("GetPrimitiveCount() failed! Cannot find primitive type"));
}

// Gives the vertices needed for a count of primitives: 4 triangles take 12 as a list and 6 as a
// strip. A strip of 0 primitives still yields 2 or 1, not 0.
unsigned int GraphicsHelp::GetVertexCount(PrimitiveType type, unsigned int primitiveCount)
{
    switch (type) {
    case PrimitiveType::TriangleList: return primitiveCount * 3;
    case PrimitiveType::TriangleStrip: return primitiveCount + 2;
    case PrimitiveType::LineList: return primitiveCount * 2;
    case PrimitiveType::LineStrip: return primitiveCount + 1;
    case PrimitiveType::PointList: return primitiveCount;
    }
    ReportAndThrow(IString("GetVertexCount() failed! Cannot find primitive type"));
}

// Counts 4 bytes per component with no padding, so Float3 is 12, not 16, and a Matrix of 16 floats
// is 64. Alignment within a buffer is not included.
unsigned int GraphicsHelp::GetConstantBufferByteSize(ConstantBufferFormat format)
{
    switch (format) {
    case ConstantBufferFormat::Float:
    case ConstantBufferFormat::Int:
    case ConstantBufferFormat::UInt: return 4;
    case ConstantBufferFormat::Float2:
    case ConstantBufferFormat::Int2:
    case ConstantBufferFormat::UInt2: return 8;
    case ConstantBufferFormat::Float3:
    case ConstantBufferFormat::Int3:
    case ConstantBufferFormat::UInt3: return 12;
    case ConstantBufferFormat::Float4:
    case ConstantBufferFormat::Int4:
    case ConstantBufferFormat::UInt4: return 16;
    case ConstantBufferFormat::Matrix: return 64;
    }
    ReportAndThrow(IString("GetConstantBufferByteSize() failed! Cannot find format"));
}

} // namespace Kelvane
