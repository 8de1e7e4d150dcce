// The device on a real context: what it sends to OpenGL and when, the render-target stack,
// deferred deletion, shader configurations and programs, and the release of every OpenGL object
// it made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/normalcolorpass.h"
#include "graphics/rendertarget.h"
#include "graphics/shader.h"
#include "graphics/shaderpass.h"
#include "graphics/texturecollection.h"
#include "graphics/vertextypes.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using GraphicsTest::kBlack;
using GraphicsTest::kBlue;
using GraphicsTest::kGreen;
using GraphicsTest::kRed;
using GraphicsTest::kWhite;
using GraphicsTest::WriteAsset;
using IRect = Rect<int, unsigned>;

namespace {

// Shaders whose vertices are already in clip space.
std::string VertexSource(int positionLocation, int colorLocation, int variant)
{
    // The variant number ends up in a trailing GLSL comment, so two variants behave alike yet
    // differ as text, which gives them different input to Shader::HashSource. The explicit
    // locations let a test move the attributes away from 0 and 1.
    return "#version 330 core\n"
           "layout(location = " + std::to_string(positionLocation) + ") in vec3 a_position;\n"
           "layout(location = " + std::to_string(colorLocation) + ") in vec4 a_color;\n"
           "out vec4 v_color;\n"
           "void main() { gl_Position = vec4(a_position, 1.0); v_color = a_color; }\n// " + std::to_string(variant) + "\n";
}
// The rgb text is pasted in as three components, so "1.0, 0.0, 0.0" gives vec4(1.0, 0.0, 0.0,
// 1.0). The shader reads no v_color, so the colour of the vertices has no effect and the pixel
// tells which program drew it.
std::string FixedColorSource(const char* rgb, int variant)
{
    return std::string("#version 330 core\nout vec4 f;\nvoid main() { f = vec4(") + rgb + ", 1.0); }\n// " +
           std::to_string(variant) + "\n";
}
// The input must keep the name v_color, because the linker matches it by name with the output of
// VertexSource.
std::string VertexColorSource(int variant)
{
    return "#version 330 core\nin vec4 v_color;\nout vec4 f;\nvoid main() { f = v_color; }\n// " +
           std::to_string(variant) + "\n";
}

// The attribute names have to match those in VertexSource. Usage and usage index tie each of them
// to an element of the vertex declaration, so the locations need not appear here.
ShaderConfig PositionColorConfig()
{
    ShaderConfig config;
    config.FromJson(R"({"vertexAttributes": [
        {"name": "a_position", "format": "Vector3", "usage": "Position", "usageIndex": 0},
        {"name": "a_color", "format": "Color", "usage": "Color", "usageIndex": 0}]})");
    return config;
}

class DeviceGLTest : public GraphicsTest::DeviceTest {
protected:
    // A shader pair of these sources, linked and bound on the device.
    std::pair<Shader*, Shader*> Bind(const std::string& vertex, const std::string& pixel)
    {
        // Both sources go through the shader manager, which keeps the shaders. The raw pointers
        // returned to the caller own nothing.
        ShaderManager* shaders = device->GetShaderManager();
        Shader* v = shaders->Get(shaders->LoadVertexShader(vertex)).get();
        Shader* p = shaders->Get(shaders->LoadPixelShader(pixel)).get();
        // The program is loaded explicitly because this call takes the attribute description,
        // while SetShaders takes only the two shaders.
        device->GetShaderProgramManager()->Load(v, p, PositionColorConfig());
        device->SetShaders(v, p);
        return {v, p};
    }

    // A triangle covering the whole target, in clip space, in one colour.
    void DrawCoveringTriangle(Color color)
    {
        // The long side of the triangle runs along x + y = 2 and touches the clip square only at
        // its corner (1, 1), so the whole target lies inside. It draws with whatever shaders are
        // set, so Bind comes first.
        const VertexPositionColor v[3] = {{Vector3T<float>(-1, -1, 0), color}, {Vector3T<float>(3, -1, 0), color},
                                          {Vector3T<float>(-1, 3, 0), color}};
        device->_DrawPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(v), 0, 3, 1,
                                VertexPositionColor::vertexDeclaration);
    }

    static GLint Get(GLenum name)
    {
        // There is room for one integer only. A name that yields several, such as GL_SCISSOR_BOX
        // with its four, needs an array of its own, as the scissor test has.
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
};

TEST_F(DeviceGLTest, StatesSendOnlyWhatChanged)
{
    BlendState* blend = device->GetBlendState();
    // Brings OpenGL into step with the state first, so that the next unforced apply has nothing
    // left to send.
    blend->Apply(false);
    // Changed behind the device's back: an unchanged state sends nothing and so leaves it.
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT);
    // GL_ONE differs from the source factor the state holds, which shows up as GL_SRC_ALPHA once
    // the factors are really sent. A needless send would therefore be seen.
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    blend->Apply(false);
    EXPECT_EQ(Get(GL_BLEND_SRC_RGB), GL_ONE);
    // Only the alpha destination changes: the factors go out again, the equation does not.
    blend->SetAlphaDestinationBlend(Blend::Zero);
    blend->Apply(false);
    EXPECT_EQ(Get(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(Get(GL_BLEND_DST_ALPHA), GL_ZERO);
    EXPECT_EQ(Get(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);
    // A forced apply sends the equation although the state never changed it, and so overwrites the
    // planted GL_FUNC_SUBTRACT.
    blend->Apply(true);
    EXPECT_EQ(Get(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);

    DepthStencilState* depth = device->GetDepthStencilState();
    depth->SetStencilFunction(CompareFunction::Equal);
    depth->SetStencilMask(0x0F);
    // Sends Equal and 0x0F once, so that afterwards only the reference differs from what was last
    // sent.
    depth->Apply(false);
    glStencilFunc(GL_NEVER, 0, 0xFF); // behind its back again
    // glStencilFunc takes function, reference and mask in a single call. A change of the reference
    // alone must therefore carry the other two along, replacing the planted GL_NEVER and 0xFF.
    depth->SetStencilReference(3);
    depth->Apply(false);
    EXPECT_EQ(Get(GL_STENCIL_FUNC), GL_EQUAL) << "function and mask go out with the reference";
    EXPECT_EQ(Get(GL_STENCIL_REF), 3);
    EXPECT_EQ(Get(GL_STENCIL_VALUE_MASK), 0x0F);
    // Returning to the defaults resets the function to Always but leaves the reference at 3. Code
    // that relies on a reference of zero has to set it.
    depth->SetDefault();
    EXPECT_EQ(depth->GetStencilReference(), 3);
    EXPECT_EQ(depth->GetStencilFunction(), CompareFunction::Always);

    RasterizerState* raster = device->GetRasterizerState();
    raster->SetCullMode(CullMode::CullClockwiseFace);
    raster->Apply(false);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Get(GL_CULL_FACE_MODE), GL_BACK);
    // Unlike the blend state above, an unchanged rasterizer state is expected to repair this
    // planted value without being forced.
    glFrontFace(GL_CW);
    raster->Apply(false);
    EXPECT_EQ(Get(GL_FRONT_FACE), GL_CCW) << "the cull calls go out on every apply";
    raster->SetCullMode(CullMode::None);
    raster->Apply(false);
}

TEST_F(DeviceGLTest, BlendColourReachesOpenGL)
{
    // Source x blend colour + destination x 0: the blend colour scales the quad's colour.
    BlendState* blend = device->GetBlendState();
    blend->SetBlend(Blend::BlendFactor, Blend::Zero);
    blend->SetBlendColor(Color(128, 64, 255, 255));
    device->DrawRect2D(Rect<float, unsigned>(0, 0, 20, 20), Color(200, 200, 200, 255), 0.0f);
    // Each channel is multiplied by the blend colour over 255: 200 x 128 / 255 is about 100, 200 x
    // 64 / 255 about 50, and 200 x 255 / 255 stays 200. The tolerance of 1 absorbs rounding.
    EXPECT_TRUE(Near(Pixel(10, 10), Color(100, 50, 200, 255), 1, false));
    GLfloat sent[4] = {};
    glGetFloatv(GL_BLEND_COLOR, sent);
    EXPECT_NEAR(sent[0], 128 / 255.0, 1e-6);
}

TEST_F(DeviceGLTest, AStateThatOnlyReplacesTurnsBlendingOffWithTheSamePixels)
{
    BlendState* blend = device->GetBlendState();
    struct Case {
        const char* name;
        BlendType source, destination;
        BlendFunctionType function;
        // The alpha factors, when they differ from the colour's.
        bool alphaAdds;
        bool blending;
    };
    // One, zero and add gives source x 1 + destination x 0, which is the source itself, so
    // blending can be off. Subtract with the same factors would yield the same pixels but is still
    // expected to blend. In the last case the colour is replaced while the alpha is summed, so
    // blending has to stay on.
    const Case cases[] = {
        {"one, zero, add", Blend::One, Blend::Zero, BlendFunction::Add, false, false},
        {"source alpha over", Blend::SourceAlpha, Blend::InverseSourceAlpha, BlendFunction::Add, false, true},
        {"additive", Blend::One, Blend::One, BlendFunction::Add, false, true},
        {"one, zero, subtract", Blend::One, Blend::Zero, BlendFunction::Subtract, false, true},
        {"one, zero with alpha added", Blend::One, Blend::Zero, BlendFunction::Add, true, true},
    };
    for (const Case& c : cases) {
        *blend = BlendState(device);
        // The alpha destination is set after this call, so that nothing SetBlend does to the alpha
        // factors can undo the special case.
        blend->SetBlend(c.source, c.destination);
        blend->SetAlphaAndColorBlendFunction(c.function);
        if (c.alphaAdds) blend->SetAlphaDestinationBlend(Blend::One);
        EXPECT_EQ(blend->Replaces(), !c.blending) << c.name;
        blend->Apply(false);
        // The unforced apply must already switch GL_BLEND to match. As the cases alternate between
        // replacing and blending at the start of the table, the switch is seen in both directions.
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blending) << c.name;
        // Changed behind the device's back: a forced apply sends it again.
        if (c.blending) glDisable(GL_BLEND);
        else glEnable(GL_BLEND);
        blend->Apply(true);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blending) << c.name << ", forced";
    }
    // A half-transparent quad drawn by a replacing state leaves its own colour, not a mix with
    // the green beneath, as blending one and zero would; the state drawn after it blends again.
    device->Clear(Color(10, 200, 30, 255));
    *blend = BlendState(device);
    // A freshly constructed state is a replacing one. Mixing by source alpha would have given a
    // red of about 105, from 200 x 128 / 255 + 10 x 127 / 255, instead of 200.
    device->DrawRect2D(Rect<float, unsigned>(0, 0, 20, 20), Color(200, 100, 50, 128), 0.0f);
    EXPECT_TRUE(Near(Pixel(10, 10), Color(200, 100, 50, 128), 1, false));
    blend->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
    device->DrawRect2D(Rect<float, unsigned>(20, 0, 20, 20), Color(200, 100, 50, 255), 0.0f);
    // With source alpha 0 the result is 0 x 0 + destination x 1, so the quad beneath survives. If
    // blending had stayed off after the replacing draw, this one would have left black.
    device->DrawRect2D(Rect<float, unsigned>(20, 0, 20, 20), Color(0, 0, 0, 0), 0.0f);
    EXPECT_TRUE(Near(Pixel(30, 10), Color(200, 100, 50, 255), 1, false)) << "a clear quad over it changes nothing";
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(DeviceGLTest, ScissorRectangleCountsRowsFromTheTopOnTheWindowAndInTargets)
{
    device->GetRasterizerState()->SetScissorTestEnabled(true);
    // The rectangle starts at (10, 20) and is 100 wide and 50 high, so it covers columns 10 to 109
    // and rows 20 to 69.
    device->SetScissorRect(Rect<int, unsigned>(10, 20, 100, 50));
    device->ApplyState(false);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // OpenGL counts the rows of the window from the bottom, so the lower edge of the box is the
    // window height less the 20 rows above the rectangle and its own 50.
    EXPECT_EQ(box[1], int(kHeight) - 50 - 20);
    device->DrawRect2D(Rect<float, unsigned>(0, 0, kWidth, kHeight), kRed, 0.0f);
    // The quad covers the whole window, so a pixel it leaves black was cut by the scissor. The
    // first two probes are opposite corners just inside the rectangle; the other three lie one
    // pixel to the left, above and below it.
    EXPECT_TRUE(Near(Pixel(10, 20), kRed, 0, false));
    EXPECT_TRUE(Near(Pixel(109, 69), kRed, 0, false));
    EXPECT_TRUE(Near(Pixel(9, 20), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(10, 19), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(10, 70), kBlack, 0, false));

    const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(64, 128, false, 0, DepthFormat::Depth24Stencil8,
                                                                           0, RenderTargetUsage::DiscardContents);
    RenderTarget& target = *device->GetRenderTargetManager()->Get(id);
    target.Bind();
    // glClear obeys the scissor test, so the test is off while the whole target is made black and
    // on again for the draw.
    device->GetRasterizerState()->SetScissorTestEnabled(false);
    device->Clear(kBlack);
    device->GetRasterizerState()->SetScissorTestEnabled(true);
    // This has to follow Bind, because binding a target replaces the scissor rectangle with one
    // covering that target.
    device->SetScissorRect(Rect<int, unsigned>(10, 20, 30, 50));
    device->DrawRect2D(Rect<float, unsigned>(0, 0, 64, 128), kGreen, 0.0f);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // Inside a target the row goes out unflipped. The window's formula would have given 128 - 50 -
    // 20 = 58 here.
    EXPECT_EQ(box[1], 20);
    EXPECT_TRUE(Near(Pixel(10, 20), kGreen, 0, false));
    EXPECT_TRUE(Near(Pixel(10, 19), kBlack, 0, false));
    target.UnBind();
    device->GetRasterizerState()->SetScissorTestEnabled(false);
}

TEST_F(DeviceGLTest, NestedTargetsRestoreViewportScissorAndFramebufferInTurn)
{
    RenderTargetManager* targets = device->GetRenderTargetManager();
    // The two targets and the window all differ in size, so restoring the wrong level of the stack
    // cannot go unnoticed. The second target also has no depth buffer.
    RenderTarget& a = *targets->Get(targets->LoadRenderTarget(64, 32, false, 0, DepthFormat::Depth24Stencil8, 0,
                                                              RenderTargetUsage::DiscardContents));
    RenderTarget& b = *targets->Get(targets->LoadRenderTarget(16, 8, false, 0, DepthFormat::None, 0,
                                                              RenderTargetUsage::DiscardContents));
    // An unusual rectangle set before the first Bind, so that the last UnBind has something
    // recognisable to bring back.
    device->SetScissorRect(Rect<int, unsigned>(1, 2, 3, 4));
    const Viewport window = device->GetViewport();
    a.Bind();
    b.Bind();
    EXPECT_EQ(device->GetViewport(), Viewport(0, 0, 16, 8, 0, 1));
    EXPECT_EQ(Get(GL_FRAMEBUFFER_BINDING), int(b.GetHandle()));
    b.UnBind();
    EXPECT_EQ(device->GetViewport(), Viewport(0, 0, 64, 32, 0, 1));
    // Going back to the outer target gives a scissor covering that target, 64 by 32. The rectangle
    // set for the window returns only when the last target is unbound.
    EXPECT_EQ(device->GetScissorRect(), IRect(0, 0, 64, 32));
    EXPECT_EQ(Get(GL_FRAMEBUFFER_BINDING), int(a.GetHandle()));
    a.UnBind();
    EXPECT_EQ(device->GetViewport(), window);
    EXPECT_EQ(device->GetScissorRect(), IRect(1, 2, 3, 4));
    EXPECT_EQ(Get(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_FALSE(device->HasRenderTargetBound());
    // The sprite pass projects for the window again.
    device->GetSprite()->GetSpritePass().Apply();
    EXPECT_EQ(device->GetSprite()->GetSpritePass().GetOrthographicMatrix(), SpritePass::Orthographic(kWidth, kHeight));
}

// A lazy clear waits for the first use of what is being drawn into: a draw, a read, binding another
// target or unbinding this one carries it out; a clear made first takes its place. Each counts as
// one write.
TEST_F(DeviceGLTest, ALazyClearWaitsForTheFirstUseAndAClearTakesItsPlace)
{
    RenderTargetManager* targets = device->GetRenderTargetManager();
    RenderTarget& a = *targets->Get(targets->LoadRenderTarget(16, 16, false, 0, DepthFormat::Depth24Stencil8, 0,
                                                              RenderTargetUsage::DiscardContents));
    RenderTarget& b = *targets->Get(targets->LoadRenderTarget(8, 8, false, 0, DepthFormat::None, 0,
                                                              RenderTargetUsage::DiscardContents));
    Bind(VertexSource(0, 1, 0), VertexColorSource(0));
    // What target a holds at a pixel, read behind the device's back.
    auto held = [&](int x, int y) {
        // Pixel() would carry out the waiting clear, as the read case below shows, so this asks
        // OpenGL directly. Only the read binding is changed, and it is put back so that the device
        // goes on with the binding it expects.
        GLint bound = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, a.GetHandle());
        unsigned char p[4] = {};
        // The row is passed on as it is, without flipping. That makes no difference here, since
        // the area around (12, 12) has a single colour.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
        return Color(p[0], p[1], p[2], p[3]);
    };
    const struct {
        const char* use;
        std::function<void()> run;
        Color expected;   // at (12, 12), away from the corner triangle
        uint64_t writes;  // the clear, and the draw when there is one
    } cases[] = {
        {"a draw", [&] {
             // The legs are 0.5 long in clip space, and 0.5 / 2 x 16 makes 4 pixels. The triangle
             // stays in one corner, and (12, 12) shows only what the clear left.
             const VertexPositionColor v[3] = {{Vector3T<float>(-1, -1, 0), kGreen}, {Vector3T<float>(-0.5f, -1, 0), kGreen},
                                               {Vector3T<float>(-1, -0.5f, 0), kGreen}};
             device->_DrawPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(v), 0, 3, 1,
                                     VertexPositionColor::vertexDeclaration);
         }, kRed, 2},
        {"a read", [&] { EXPECT_TRUE(Near(Pixel(12, 12), kRed, 0)); }, kRed, 1},
        {"binding another target", [&] { b.Bind(); b.UnBind(); }, kRed, 1},
        {"unbinding it", [&] { a.UnBind(); a.Bind(); }, kRed, 1},
        {"a clear first", [&] { device->Clear(kGreen); }, kGreen, 1},
    };
    // Bound once for all the cases, so each case has to leave this target bound: unbinding b
    // returns to it, and the unbinding case binds it again itself.
    a.Bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        // An ordinary clear acts at once and gives a known black. Without it, red left by the
        // previous case could pass for a clear that had been carried out.
        device->Clear(kBlack);
        device->ClearLazily(kRed);
        EXPECT_TRUE(device->IsClearWaiting());
        EXPECT_TRUE(Near(held(12, 12), kBlack, 0)) << "nothing cleared yet";
        // Read after both clears have been requested, so the black one is not counted. The draw
        // case then adds 2, the red clear and the triangle, while the case that clears to green
        // adds 1 because the red clear never happens.
        const uint64_t before = device->GetWriteCount();
        c.run();
        EXPECT_FALSE(device->IsClearWaiting());
        EXPECT_TRUE(Near(held(12, 12), c.expected, 0));
        EXPECT_EQ(device->GetWriteCount() - before, c.writes);
    }
    a.UnBind();
}

TEST_F(DeviceGLTest, RenderTargetsRoundMultisamplingAndKeepNamesWhenResized)
{
    RenderTargetManager* targets = device->GetRenderTargetManager();
    const unsigned max = device->GetMaxMultiSampleCount();
    const struct {
        int requested;
        unsigned expected;
    } cases[] = {{6, std::min(4u, max)}, {1, 0}, {0, 0}, {64, std::min(64u, max)}};
    // A request is rounded down to a power of two and limited by the device, and 1 counts as no
    // multisampling. With a maximum of 8, a request for 6 gives 4, 64 gives 8, and 1 and 0 both
    // give 0.
    for (const auto& c : cases) {
        RenderTarget& t = *targets->Get(
            targets->LoadRenderTarget(8, 8, false, 4, DepthFormat::Depth24, c.requested, RenderTargetUsage::DiscardContents));
        EXPECT_EQ(t.GetMultiSampleCount(), c.expected) << c.requested;
        EXPECT_EQ(t.GetTexture()->GetFormat(), 0) << "format 4 becomes the default";
    }
    RenderTarget& t = *targets->Get(targets->LoadRenderTarget(8, 8, false, 0, DepthFormat::Depth24Stencil8, 0,
                                                              RenderTargetUsage::DiscardContents));
    // Both names are noted before the resize for comparison afterwards. With Depth24Stencil8 a
    // single renderbuffer serves as depth and stencil, so the two getters return the same name.
    const unsigned framebuffer = t.GetHandle(), depth = t.GetDepthBufferGL();
    EXPECT_EQ(t.GetStencilBufferGL(), depth);
    // The storage changes size under the same OpenGL names, so whoever holds the framebuffer or
    // depth name can keep using it.
    t.SetSize(32, 16);
    EXPECT_EQ(t.GetTexture()->GetWidth(), 32u);
    EXPECT_EQ(t.GetTexture()->GetHeight(), 16u);
    EXPECT_EQ(t.GetHandle(), framebuffer);
    EXPECT_EQ(t.GetDepthBufferGL(), depth);
    // A resize must also leave the target's texture exempt from collection, since the target still
    // draws into it.
    EXPECT_FALSE(t.GetTexture()->CanGC());
}

TEST_F(DeviceGLTest, BuffersGrowForWhatTheyAreGivenAndRefuseMisfitStrides)
{
    // Reads the bytes back from OpenGL itself, so the checks do not depend on what the buffer
    // object believes it holds. The buffer stays bound to the given target afterwards.
    auto stored = [](GLenum target, const BufferObject& b, size_t bytes) {
        std::vector<unsigned char> out(bytes);
        glBindBuffer(target, b.GetHandle());
        glGetBufferSubData(target, 0, GLsizeiptr(bytes), out.data());
        return out;
    };
    VertexBufferManager& vertices = *device->GetVertexBufferManager();
    VertexBuffer& vb = *vertices.Get(vertices.LoadVertexBuffer(&VertexPositionColor::vertexDeclaration, 100, true));
    // 150 vertices of 16 bytes, 12 for the position and 4 for the colour, against a buffer made
    // for 100. The write fits only if the buffer grows.
    std::vector<unsigned char> data(150 * 16);
    // Multiplying by 7 makes neighbouring bytes differ, and the pattern repeats only every 256
    // bytes, so data written a few bytes off its place would not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    vb.PlatformSetDataInBytes(0, data.data(), 0, 150, 16, 16, SetDataOption::None);
    EXPECT_EQ(vb.GetVertexCount(), 150u);
    EXPECT_EQ(stored(GL_ARRAY_BUFFER, vb, data.size()), data);
    // Resize only ever enlarges here: asking for 20 leaves the 150 vertices in place.
    vb.Resize(20);
    EXPECT_EQ(vb.GetVertexCount(), 150u);
    // With Discard the count follows the data, and 10 vertices bring it down from 150 to 10.
    vb.PlatformSetDataInBytes(0, data.data(), 0, 10, 16, 16, SetDataOption::Discard);
    EXPECT_EQ(vb.GetVertexCount(), 10u);

    VertexBuffer& wide = *vertices.Get(vertices.LoadVertexBuffer(&VertexPositionColorTexture::vertexDeclaration, 4, true));
    // 48 bytes are two vertices of this format, each with 12 bytes of position, 4 of colour and 8
    // of texture coordinates.
    const std::vector<unsigned char> before = stored(GL_ARRAY_BUFFER, wide, 48);
    // 24 divided by 16 leaves 8, so the write is refused. The refusal is logged and not thrown,
    // and the stored bytes must be the same as before.
    const std::string log = KvTest::Logged([&] { wide.PlatformSetDataInBytes(0, data.data(), 0, 2, 16, 24, SetDataOption::None); });
    EXPECT_NE(log.find("element size 16 does not divide the stride 24"), std::string::npos);
    EXPECT_EQ(stored(GL_ARRAY_BUFFER, wide, 48), before);
    wide.PlatformSetDataInBytes(0, data.data(), 0, 2, 24, 24, SetDataOption::None);
    EXPECT_EQ(stored(GL_ARRAY_BUFFER, wide, 48), std::vector<unsigned char>(data.begin(), data.begin() + 48));

    IndexBufferManager& indices = *device->GetIndexBufferManager();
    IndexBuffer& wideIndices = *indices.Get(indices.LoadIndexBuffer(IndexBuffer::ThirtyTwoBits, 3, false));
    EXPECT_EQ(wideIndices.GetElementSizeEnum(), IndexBuffer::ThirtyTwoBits);
    EXPECT_EQ(wideIndices.GetElementSize(), 4u);
    // Five indices of 4 bytes go into a buffer made for three, so index buffers have to grow in
    // the same way as vertex buffers.
    wideIndices.PlatformSetDataInBytes(0, data.data(), 0, 5, 4, SetDataOption::None);
    EXPECT_EQ(wideIndices.GetIndexCount(), 5u);
    vertices.Unload(nullptr);
    indices.Unload(nullptr);
}

TEST_F(DeviceGLTest, ObjectsDisposedDuringAFrameGoAtTheEndOfTheNext)
{
    ShaderManager* shaders = device->GetShaderManager();
    const unsigned id = shaders->LoadPixelShader(FixedColorSource("1.0, 0.0, 0.0", 0));
    // The OpenGL name is noted now, because after the unload the manager can no longer be asked
    // for it.
    const unsigned name = shaders->Get(id)->GetHandle();
    device->RenderEnd(); // whatever the start left is gone
    device->RenderStart();
    // Unloading only queues the OpenGL object. The RenderEnd of this frame keeps it and the
    // RenderEnd of the following one deletes it, so work already issued in the current frame can
    // still refer to it.
    shaders->UnloadByID(id);
    device->RenderEnd();
    EXPECT_TRUE(glIsShader(name)) << "still there at the end of the frame it was disposed in";
    device->RenderStart();
    device->RenderEnd();
    EXPECT_FALSE(glIsShader(name));
}

TEST_F(DeviceGLTest, FrameCountersMoveToLastFrameAtRenderStart)
{
    device->RenderStart();
    device->DrawRect2D(Rect<float, unsigned>(0, 0, 4, 4), kRed, 0.0f);
    device->DrawRectHollow2D(Rect<float, unsigned>(0, 0, 4, 4), kRed, 0.0f);
    EXPECT_EQ(device->GetDrawCalls(), 2u);
    // Two draws and six primitives, which fits two triangles for the filled rectangle and four
    // lines for the outline.
    EXPECT_EQ(device->GetPrimitiveCount(), 6u);
    // The second start moves 2 and 6 into the last-frame counters and sets the running draw count
    // back to zero. Last-frame values are therefore only meaningful after a RenderStart.
    device->RenderStart();
    EXPECT_EQ(device->GetDrawCallsLastFrame(), 2u);
    EXPECT_EQ(device->GetPrimitiveCountLastFrame(), 6u);
    EXPECT_EQ(device->GetDrawCalls(), 0u);
}

TEST_F(DeviceGLTest, DrawingWithoutShadersIsRefusedBeforeAnythingIsDrawn)
{
    device->SetShaders(nullptr, nullptr);
    // Resets the draw count, so the zero checked at the end speaks for the refused draw alone.
    device->RenderStart();
    EXPECT_EQ(KvTest::ThrownText([&] { device->ApplyState(true); }), "Vertex shader is missing.");
    const VertexPositionColor v[1] = {};
    EXPECT_EQ(KvTest::ThrownText([&] {
                  device->DrawPoint2D(Vector2T<float>(1, 1), kRed, 0);
              }),
              "Vertex shader is missing.");
    // The exception has to come before the draw is counted, or the frame's numbers would include a
    // draw that never reached OpenGL.
    EXPECT_EQ(device->GetDrawCalls(), 0u);
    (void)v;
}

TEST_F(DeviceGLTest, ChangingAStagesShaderEmptiesItsConstantBuffers)
{
    auto pair = Bind(VertexSource(0, 1, 0), FixedColorSource("1.0, 0.0, 0.0", 0));
    // This buffer lives on the stack while the collection holds a plain pointer to it. The shader
    // change further down empties the slot before the buffer goes out of scope.
    ConstantBuffer buffer(device, "u", ConstantBufferFormat::Float, 1, {}, {});
    device->GetVertexConstantBufferCollection()->SetConstantBuffer(3, &buffer);
    // Setting the same pair again is not a change, so slot 3 must keep its buffer.
    device->SetShaders(pair.first, pair.second);
    EXPECT_EQ(device->GetVertexConstantBufferCollection()->GetConstantBuffer(3), &buffer);
    // Variant 1 alters only the source text of the vertex shader, which is enough to make it
    // another shader and so to empty the stage.
    auto other = Bind(VertexSource(0, 1, 1), FixedColorSource("1.0, 0.0, 0.0", 0));
    (void)other;
    EXPECT_EQ(device->GetVertexConstantBufferCollection()->GetConstantBuffer(3), nullptr);
    EXPECT_EQ(device->GetVertexConstantBufferCollection()->GetMask(), 0u);
}

TEST_F(DeviceGLTest, AttributesAreBoundAtTheLocationsTheProgramHas)
{
    // Locations 3 and 5 differ from the order of the elements in the declaration. Code that simply
    // assigned 0 and 1 would feed the shader nothing useful and the green would be missing.
    Bind(VertexSource(3, 5, 0), VertexColorSource(0));
    DrawCoveringTriangle(kGreen);
    EXPECT_TRUE(Near(Pixel(50, 50), kGreen, 0, false));
    const ArrayList<unsigned> enabled = device->GetEnabledVertexAttributes();
    EXPECT_TRUE(enabled.Contains(3u) && enabled.Contains(5u));
    // Exactly two may be enabled: an attribute array left on from an earlier draw would be counted
    // here as well.
    EXPECT_EQ(enabled.Count(), 2);
}

// Drawing from memory: the device's buffer for a vertex format starts small and grows to the next
// power of two that holds a larger draw, whose last triangle is drawn too.
TEST_F(DeviceGLTest, DrawsFromMemoryGrowTheirBufferByPowersOfTwo)
{
    Bind(VertexSource(0, 1, 0), VertexColorSource(0));
    // Collects the size of each live buffer of this one vertex format. Comparing with a list of
    // one element therefore checks the size and also that growing has not left a second buffer
    // behind.
    const auto capacities = [&] {
        std::vector<unsigned> counts;
        for (const auto& b : device->GetVertexBufferManager()->GetElements())
            if (b && b->GetVertexDeclaration() == &VertexPositionColor::vertexDeclaration) counts.push_back(b->GetVertexCount());
        return counts;
    };
    DrawCoveringTriangle(kBlack);
    EXPECT_EQ(capacities(), std::vector<unsigned>{GraphicsDevice::VERTEX_BATCH_COUNT});
    // Degenerate triangles, then one covering the target in green.
    const unsigned count = (GraphicsDevice::VERTEX_BATCH_COUNT + 1) * 3;
    // All the vertices start at one point, so these triangles have no area and draw no red. Only
    // the last three are moved to cover the target, which makes a lost tail of the data visible.
    std::vector<VertexPositionColor> v(count, VertexPositionColor(Vector3T<float>(0, 0, 0), kRed));
    v[count - 3] = VertexPositionColor(Vector3T<float>(-1, -1, 0), kGreen);
    v[count - 2] = VertexPositionColor(Vector3T<float>(3, -1, 0), kGreen);
    v[count - 1] = VertexPositionColor(Vector3T<float>(-1, 3, 0), kGreen);
    device->_DrawPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(v.data()), 0, count,
                            count / 3, VertexPositionColor::vertexDeclaration);
    EXPECT_TRUE(Near(Pixel(50, 50), kGreen, 0, false));
    // With a batch count of N the draw needs 3N + 3 vertices, which is more than 2N and fits in
    // 4N. For an N of 1024 that would be 3075 vertices and a buffer of 4096.
    EXPECT_EQ(capacities(), std::vector<unsigned>{GraphicsDevice::VERTEX_BATCH_COUNT * 4});
    DrawCoveringTriangle(kBlack);
    EXPECT_TRUE(Near(Pixel(50, 50), kBlack, 0, false));
    EXPECT_EQ(capacities(), std::vector<unsigned>{GraphicsDevice::VERTEX_BATCH_COUNT * 4}) << "never shrinks";
}

// Two shader pairs whose hash codes combine to the same 32-bit value must still draw with their
// own programs and their own attribute locations.
TEST_F(DeviceGLTest, ShaderPairsWithCollidingHashesKeepTheirOwnPrograms)
{
    // Pixel shaders of other colours whose hashes OR with the vertex shader's to one value.
    const std::string vertex = VertexSource(0, 1, 0);
    const uint32_t vh = Shader::HashSource(vertex);
    std::unordered_map<uint32_t, int> reds;
    // Combining with OR hides each bit already set in the vertex hash, so far fewer than 32 bits
    // can still differ. The 4096 red variants are indexed by combined value, and the green ones
    // are then looked up until one of them meets a red.
    for (int i = 0; i < 4096; ++i) reds.emplace(vh | Shader::HashSource(FixedColorSource("1.0, 0.0, 0.0", i)), i);
    int red = -1, green = -1;
    for (int j = 0; j < 4096 && red < 0; ++j) {
        const auto it = reds.find(vh | Shader::HashSource(FixedColorSource("0.0, 1.0, 0.0", j)));
        if (it != reds.end()) red = it->second, green = j;
    }
    // A search without a match leaves -1, and the draws below would then compare two pairs that do
    // not collide at all. The test has to stop here.
    ASSERT_GE(red, 0);
    Bind(vertex, FixedColorSource("1.0, 0.0, 0.0", red));
    // The vertices are black but the pixel shaders ignore them, so red or green on the target
    // names the program that was used.
    DrawCoveringTriangle(kBlack);
    EXPECT_TRUE(Near(Pixel(50, 50), kRed, 0, false));
    Bind(vertex, FixedColorSource("0.0, 1.0, 0.0", green));
    DrawCoveringTriangle(kBlack);
    EXPECT_TRUE(Near(Pixel(50, 50), kGreen, 0, false));

    // Vertex shaders with attributes at other locations whose pair hashes XOR to one value:
    // the declaration's attribute matches are kept per program, not per combined hash.
    std::unordered_map<uint32_t, std::pair<int, int>> low;
    // 512 x 512 gives 262144 combined values, and the search below tries as many again. That is
    // 2^36 pairings for 2^32 possible values, or about 16 expected matches if the hashes are well
    // spread.
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 512; ++j)
            low.emplace(Shader::HashSource(VertexSource(0, 1, i)) ^ Shader::HashSource(VertexColorSource(j)), std::make_pair(i, j));
    std::pair<int, int> a{-1, -1}, b{-1, -1};
    for (int k = 0; k < 512 && a.first < 0; ++k) {
        const uint32_t kh = Shader::HashSource(VertexSource(6, 2, k));
        for (int l = 0; l < 512; ++l) {
            const auto it = low.find(kh ^ Shader::HashSource(VertexColorSource(l)));
            // With the same pixel variant on both sides, equal XOR values would require the two
            // vertex hashes themselves to be equal. Demanding different ones ensures that only the
            // combination collides. The break leaves the inner loop, and the outer one ends
            // because a.first is now set.
            if (it != low.end() && it->second.second != l) {
                a = it->second;
                b = {k, l};
                break;
            }
        }
    }
    ASSERT_GE(a.first, 0);
    Bind(VertexSource(0, 1, a.first), VertexColorSource(a.second));
    DrawCoveringTriangle(kRed);
    EXPECT_TRUE(Near(Pixel(50, 50), kRed, 0, false));
    // This pair has its position at 6 and its colour at 2. Attribute matches remembered from the
    // previous pair would point at 0 and 1, and no green triangle would appear.
    Bind(VertexSource(6, 2, b.first), VertexColorSource(b.second));
    DrawCoveringTriangle(kGreen);
    EXPECT_TRUE(Near(Pixel(50, 50), kGreen, 0, false));
}

TEST_F(DeviceGLTest, ShaderConfigurationsAreReadSafely)
{
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetShaderConfig("Missing"); }),
              "Cannot find shader config: Builtin/Shaders/Missing.json");
    // The name itself is rejected here with a message of its own, instead of being reported as a
    // file that cannot be found.
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetShaderConfig("../Secrets"); }), "Invalid shader config name: ../Secrets");
    WriteAsset("Builtin/Shaders/Climbing.json", R"({"glsl": {"vertexShaderFileName": "../../../etc/passwd",
                                                          "pixelShaderFileName": "Sprite.frag"}})");
    // The configuration file exists and is read; it is the shader path inside it that is refused.
    // Names in the JSON are thus checked separately from the name of the configuration.
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetShaderConfig("Climbing"); }),
              "Shader config Climbing names an invalid GLSL file: \"../../../etc/passwd\"");
    WriteAsset("Builtin/Shaders/Uneven.json", R"({"glsl": {"vertexShaderFileName": "Sprite.vert",
        "pixelShaderFileName": "Sprite.frag"}, "constantBuffers": [{"name": "u_matrix", "format": "Matrix", "count": 1}],
        "vertexShaderCBuffers": [0], "pixelShaderCBuffers": [0]})");
    // One vertex slot and one pixel slot make two for a single constant buffer. The slot lists
    // together must account for the buffers one to one.
    EXPECT_EQ(KvTest::ThrownText([&] { ShaderPass pass(device, "Uneven"); }),
              "Shader config Uneven: 1 vertex and 1 pixel constant buffer slots for 1 constant buffers");
    WriteAsset("Builtin/Shaders/Huge.json", R"({"glsl": {"vertexShaderFileName": "Sprite.vert",
        "pixelShaderFileName": "Sprite.frag"}, "constantBuffers": [{"name": "u_matrix", "format": "Matrix", "count": 100000000}],
        "vertexShaderCBuffers": [0]})");
    // 100000000 matrices of 64 bytes come to 6.4 billion bytes, more than a 32-bit size can hold.
    // Only part of the message is compared, so the rest of its wording may change.
    EXPECT_NE(KvTest::ThrownText([&] { ShaderPass pass(device, "Huge"); }).find("too large"), std::string::npos);

    // A valid configuration comes back with the shader source already loaded from the file it
    // names, not just with the file name.
    const ShaderConfig sprite = device->GetShaderConfig("Sprite");
    EXPECT_NE(sprite.glsl.vertexShaderCode.Str().find("u_matrix"), std::string::npos);
    EXPECT_EQ(sprite.constantBuffers.Count(), 1);
}

TEST_F(DeviceGLTest, LightingShadersUseEveryConstantBufferTheyDeclare)
{
    ShaderPass pass(device, "BaseLighting");
    ArrayList<std::shared_ptr<ConstantBuffer>>& b = pass.GetConstantBuffers();
    // An ASSERT, because the lines below index up to 12 and must not run on a shorter list.
    ASSERT_EQ(b.Count(), 15);
    // With identity matrices the vertex positions reach clip space unchanged, so the triangle
    // below covers the whole target.
    b[0]->SetMatrix(MatrixT<float>::Identity());
    b[1]->SetMatrix(MatrixT<float>::Identity());
    b[3]->SetFloat(32);
    b[5]->SetFloat(1);
    b[12]->SetVector3(Vector3T<float>(1, 1, 1)); // directional ambient: the albedo itself
    b[11]->SetVector3(Vector3T<float>(0, 0, -1));
    // One texel makes the texture coordinates irrelevant. With an ambient factor of 1 this colour
    // should come out as it went in, and the black second texture adds nothing to it.
    const TextureLocation white = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(255, 128, 64, 255); }));
    const TextureLocation black = Upload(MakeImage(1, 1, [](unsigned, unsigned) { return Color(0, 0, 0, 255); }));
    device->GetTextureCollection()->SetTexture(0, device->GetTexture(white));
    device->GetTextureCollection()->SetTexture(1, device->GetTexture(black));
    pass.Apply();
    const VertexPositionNormalTexture v[3] = {
        {Vector3T<float>(-1, -1, 0), Vector3T<float>(0, 0, 1), Vector2T<float>(0, 0)},
        {Vector3T<float>(3, -1, 0), Vector3T<float>(0, 0, 1), Vector2T<float>(0, 0)},
        {Vector3T<float>(-1, 3, 0), Vector3T<float>(0, 0, 1), Vector2T<float>(0, 0)}};
    device->_DrawPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(v), 0, 3, 1,
                            VertexPositionNormalTexture::vertexDeclaration);
    EXPECT_TRUE(Near(Pixel(40, 40), Color(255, 128, 64, 255), 1, false));
}

TEST_F(DeviceGLTest, TextureRequestsByPathShareOneEntryWhateverTheSlashes)
{
    WriteAsset("pics/one.png", GraphicsTest::PngBytes(MakeImage(2, 2, [](unsigned, unsigned) { return kRed; })));
    // The backslash form comes first, so the entry is created under that spelling and has to be
    // found again by the other one.
    const TextureLocation first = device->LoadTextureFromAsset("pics\\one.png", LoadingStyle::Immediately, 2);
    const TextureLocation second = device->LoadTextureFromAsset("pics/one.png", LoadingStyle::Immediately, 3);
    EXPECT_EQ(first, second);
    // The second request asks for scale 3 but gets the existing entry with the scale it was first
    // loaded at. The source rectangle agrees: 2 pixels x 2 gives 4 on each side.
    EXPECT_EQ(second.scale, 2);
    EXPECT_EQ(device->GetTextureLocationSourceRect(first), IRect(0, 0, 4, 4));
    EXPECT_EQ(device->GetTextureManager()->LiveCount(), 1);
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetTexture(TextureLocation()); }),
              "Texture location names no texture (id 0)");
}

// Everything the device made is gone once it is released: counted through the managers and
// asked of OpenGL name by name.
TEST_F(DeviceGLTest, StartDrawEndReleasesEveryOpenGLObject)
{
    // The red value reaches 7 x 30 = 210 at the last column and so stays within a byte.
    const TextureLocation picture = Upload(MakeImage(8, 8, [](unsigned x, unsigned) { return Color(int(x) * 30, 0, 0, 255); }));
    RenderTargetManager* targets = device->GetRenderTargetManager();
    RenderTarget& target = *targets->Get(targets->LoadRenderTarget(32, 32, false, 0, DepthFormat::Depth24Stencil8, 0,
                                                                   RenderTargetUsage::DiscardContents));
    Sprite& sprite = *device->GetSprite();
    device->RenderStart();
    target.Bind();
    sprite.Begin();
    sprite.SnapShotBegin(0);
    sprite.Draw(picture, Vector2T<float>(0, 0), Rect<int, unsigned>(), Color(255, 255, 255, 255), 0.0f);
    sprite.End();
    sprite.SnapShotEnd();
    target.UnBind();
    // The snapshot is drawn after the target is unbound, so both the target and the window receive
    // sprite drawing before the release.
    sprite.DrawBySnapShot(1);
    device->DrawLine2D(Vector2T<float>(0, 0), Vector2T<float>(10, 10), kRed, 0.0f);
    const unsigned short indices[3] = {0, 1, 2};
    const VertexPositionColor v[3] = {};
    // Drawing indexed from memory makes the device create its index cache next to the vertex
    // cache, so both kinds are there to be released.
    device->_DrawIndexedPrimitives(PrimitiveType::TriangleList, reinterpret_cast<const unsigned char*>(v), 0, 3, indices,
                                   IndexBuffer::SixteenBits, 0, 1, VertexPositionColor::vertexDeclaration);
    device->Present();
    device->RenderEnd();
    g_renderThread.ProcessOpQueue();

    // The names are collected before the release, because the managers are empty afterwards and
    // could no longer supply them. Empty slots are skipped.
    std::vector<GLuint> textures, buffers, programs, shaders;
    for (const auto& t : device->GetTextureManager()->GetElements()) if (t) textures.push_back(t->GetHandle());
    for (const auto& b : device->GetVertexBufferManager()->GetElements()) if (b) buffers.push_back(b->GetHandle());
    for (const auto& b : device->GetIndexBufferManager()->GetElements()) if (b) buffers.push_back(b->GetHandle());
    for (const auto& p : device->GetShaderProgramManager()->GetElements()) if (p) programs.push_back(p->GetHandle());
    for (const auto& s : device->GetShaderManager()->GetElements()) if (s) shaders.push_back(s->GetHandle());
    // Copied out for the same reason: the target reference must not be used once its manager has
    // been released.
    const GLuint framebuffer = target.GetHandle();
    const GLuint renderbuffer = target.GetDepthBufferGL();
    // The uploaded picture and the colour texture of the render target.
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_GE(buffers.size(), 5u) << "sprite vertices and indices, a snapshot, two draw caches";
    EXPECT_EQ(programs.size(), 3u) << "the sprite pass's two and the colour pass's";
    // Three programs with a vertex and a pixel shader each.
    EXPECT_EQ(shaders.size(), 6u);

    device->ReleaseResources();
    EXPECT_EQ(device->GetTextureManager()->LiveCount(), 0);
    EXPECT_EQ(device->GetVertexBufferManager()->LiveCount(), 0);
    EXPECT_EQ(device->GetIndexBufferManager()->LiveCount(), 0);
    EXPECT_EQ(device->GetShaderProgramManager()->LiveCount(), 0);
    EXPECT_EQ(device->GetShaderManager()->LiveCount(), 0);
    EXPECT_EQ(device->GetRenderTargetManager()->LiveCount(), 0);
    // The release cannot leave anything to the delayed deletion used between frames, since no
    // further RenderEnd follows to carry it out.
    EXPECT_EQ(device->PendingDisposalCount(), 0u);
    // The managers' counts show only their own bookkeeping. Asking OpenGL for each name also finds
    // an object that was dropped from a manager without being deleted.
    for (GLuint name : textures) EXPECT_FALSE(glIsTexture(name)) << name;
    for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name)) << name;
    for (GLuint name : programs) EXPECT_FALSE(glIsProgram(name)) << name;
    for (GLuint name : shaders) EXPECT_FALSE(glIsShader(name)) << name;
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
}

} // namespace
