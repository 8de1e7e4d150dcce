// The OpenGL tables and the vertex arithmetic at their edges: values outside a table are
// reported by name (stencil operations fall back to keeping), and strips with too few vertices
// wrap as unsigned numbers do.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "graphics/openglhelp.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

namespace {

// The tables are probed just past their last entry where the number shows it, such as 5 for
// PrimitiveType, or far outside, such as 99. A negative cast is tried too, because a check of the
// upper end alone would let -1 through.
TEST(OpenGLHelp, ValuesOutsideTheTablesAreRefusedByName)
{
    // The stencil lookup answers an unknown value with GL_KEEP and does not throw, so it stands
    // apart from the list of throwing cases below.
    EXPECT_EQ(OpenGLHelp::GetStencilOperationOpenGL(static_cast<StencilOperation>(99)), GL_KEEP);
    EXPECT_EQ(OpenGLHelp::GetStencilOperationOpenGL(StencilOperation::Increment), GL_INCR_WRAP);
    EXPECT_EQ(OpenGLHelp::GetBlendOpenGL(Blend::BlendFactor), GL_CONSTANT_COLOR);
    // The call is wrapped so that it throws inside ThrownText, and the whole text is compared, not
    // just its start.
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { OpenGLHelp::GetBlendOpenGL(static_cast<Blend>(99)); }, "Cannot find Blend"},
        {[] { OpenGLHelp::GetBlendFunctionOpenGL(static_cast<BlendFunction>(-1)); }, "Cannot find BlendFunction"},
        {[] { OpenGLHelp::GetCompareFunctionOpenGL(static_cast<CompareFunction>(8)); }, "Cannot find CompareFunction"},
        {[] { OpenGLHelp::GetPrimitiveTypeOpenGL(static_cast<PrimitiveType>(5)); }, "Cannot find PrimitiveType"},
        {[] { OpenGLHelp::GetTextureMinFilterOpenGL(static_cast<TextureMinFilter>(6)); }, "Cannot find TextureMinFilter"},
        {[] { OpenGLHelp::GetTextureMagFilterOpenGL(static_cast<TextureMagFilter>(2)); }, "Cannot find TextureMagFilter"},
        {[] { GraphicsHelp::GetVertexCount(static_cast<PrimitiveType>(7), 1); },
         "GetVertexCount() failed! Cannot find primitive type"},
        {[] { GraphicsHelp::GetPrimitiveCount(static_cast<PrimitiveType>(7), 1); },
         "GetPrimitiveCount() failed! Cannot find primitive type"},
        {[] { GraphicsHelp::GetConstantBufferByteSize(static_cast<ConstantBufferFormat>(13)); },
         "GetConstantBufferByteSize() failed! Cannot find format"},
    };
    for (const auto& c : cases) EXPECT_EQ(KvTest::ThrownText(c.call), c.text);
}

TEST(GraphicsHelp, VertexArithmeticIsUnsigned)
{
    // A strip of n triangles takes n + 2 vertices, so 2 give 4.
    EXPECT_EQ(GraphicsHelp::GetVertexCount(PrimitiveType::TriangleStrip, 2), 4u);
    // Five vertices make two lines; the division drops the odd one.
    EXPECT_EQ(GraphicsHelp::GetPrimitiveCount(PrimitiveType::LineList, 5), 2u);
    // One vertex gives 1 - 2, which wraps to 4294967295. Code that loops over this count must
    // first make sure of two vertices.
    EXPECT_EQ(GraphicsHelp::GetPrimitiveCount(PrimitiveType::TriangleStrip, 1), 0xFFFFFFFFu);
    // Three 4-byte numbers, with no padding up to 16.
    EXPECT_EQ(GraphicsHelp::GetConstantBufferByteSize(ConstantBufferFormat::UInt3), 12u);
    EXPECT_EQ(GraphicsHelp::GetConstantBufferByteSize(ConstantBufferFormat::Matrix), 64u);
}

} // namespace
