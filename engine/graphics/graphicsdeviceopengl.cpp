// The device's OpenGL side: start, clearing, applying state, the viewport and scissor, the
// attribute arrays and the render-target stack.
#include "graphics/graphicsdevice.h"

#include <algorithm>
#include <vector>

#include <epoxy/gl.h>

#include "graphics/drawprobe.h"
#include "graphics/normalcolorpass.h"
#include "graphics/rendertarget.h"
#include "graphics/shader.h"
#include "graphics/sprite.h"
#include "graphics/texturecollection.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace {
IString GLText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return IString(text ? reinterpret_cast<const char*>(text) : "");
}
} // namespace

void GraphicsDevice::PlatformStart()
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &value);
    m_maxTextureSlots = static_cast<unsigned int>(std::max(value, 1));
    value = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    m_maxMultiSampleCount = static_cast<unsigned int>(std::max(value, 0));
    // The largest render target: a side the texture, the renderbuffer and the viewport all take.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    m_maxRenderTargetSize = static_cast<unsigned int>(std::max(0, std::min({texture, renderbuffer, viewport[0], viewport[1]})));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    // The one vertex array object every draw uses.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    m_vendorName = GLText(GL_VENDOR);
    m_rendererName = GLText(GL_RENDERER);
}

void GraphicsDevice::Clear(const Color& color) { ClearNow(color); }

void GraphicsDevice::ClearLazily(const Color& color)
{
    ++m_drawRequests;
    // A rehearsed clear leaves nothing waiting for the real drawing that follows.
    if (m_probe) {
        m_probe->AddUnknown();
        return;
    }
    m_clearWaiting = true;
    m_waitingClearColor = color;
}

void GraphicsDevice::ClearNow(const Color& color)
{
    ++m_drawRequests;
    // Nothing that sets the state a clear obeys (scissor, write masks) runs between a waiting
    // clear and the moment it is carried out: states are sent just before drawing, after it.
    m_clearWaiting = false;
    if (m_probe) {
        m_probe->AddUnknown();
        return;
    }
    glClearColor(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, color.alpha / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ++m_writes;
}

bool GraphicsDevice::CopyRenderTarget(const RenderTarget& source)
{
    const unsigned int w = source.GetWidth(), h = source.GetHeight();
    const unsigned int viewW = m_viewport.bound.width, viewH = m_viewport.bound.height;
    if (w == 0 || h == 0 || w > viewW || h > viewH || source.GetHandle() == 0) return false;
    // Targets hold their rows top first, the window bottom first: into the window the rows turn.
    BlitToFrame(source, !HasRenderTargetBound());
    return true;
}

bool GraphicsDevice::FillsViewport(const RenderTarget& target) const
{
    return target.GetWidth() == m_viewport.bound.width && target.GetHeight() == m_viewport.bound.height &&
           m_viewport.bound.x == 0 && m_viewport.bound.y == 0 && target.GetHandle() != 0;
}

void GraphicsDevice::BlitToFrame(const RenderTarget& source, bool turnRows)
{
    ++m_drawRequests;
    if (m_probe) {
        m_probe->AddUnknown();
        return;
    }
    // A waiting clear goes first, and the scissor state is the one a draw would obey.
    ApplyState(false);
    const GLint w = GLint(source.GetWidth()), h = GLint(source.GetHeight());
    const GLint x0 = m_viewport.bound.x, y0 = m_viewport.bound.y, viewH = GLint(m_viewport.bound.height);
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.GetHandle());
    if (turnRows)
        glBlitFramebuffer(0, 0, w, h, x0, y0 + viewH, x0 + w, y0 + viewH - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitFramebuffer(0, 0, w, h, x0, y0, x0 + w, y0 + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    ++m_writes;
}

namespace {

// The part of box inside target, as corners [x0, x1) x [y0, y1); false when nothing is left.
bool ClipToTarget(const RenderTarget& target, const Rect<int, unsigned int>& box, int& x0, int& y0, int& x1, int& y1)
{
    x0 = std::max(box.x, 0);
    y0 = std::max(box.y, 0);
    x1 = std::min(box.x + static_cast<int>(box.width), static_cast<int>(target.GetWidth()));
    y1 = std::min(box.y + static_cast<int>(box.height), static_cast<int>(target.GetHeight()));
    return box.width != 0 && box.height != 0 && x1 > x0 && y1 > y0;
}

// Copies the rectangle (sx0, sy0)-(sx1, sy1) of framebuffer from to (dx0, dy0)-(dx1, dy1) of what
// is drawn into, every pixel whatever the scissor (on when scissor says so).
void BlitFromFramebuffer(GLuint from, bool scissor, GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0,
                         GLint dx1, GLint dy1)
{
    if (scissor) glDisable(GL_SCISSOR_TEST);
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

} // namespace

bool GraphicsDevice::KeepFrameIn(const RenderTarget& target, const Rect<int, unsigned int>& box)
{
    if (!FillsViewport(target)) return false;
    const int h = static_cast<int>(target.GetHeight());
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!ClipToTarget(target, box, x0, y0, x1, y1)) return true;
    if (m_probe) {
        m_probe->AddUnknown();
        return true;
    }
    // What is kept is what was drawn: a waiting clear first. The copy takes every pixel of the
    // box, whatever the scissor.
    FlushWaitingClear();
    const bool scissor = m_appliedRasterizerState->GetScissorTestEnabled();
    if (scissor) glDisable(GL_SCISSOR_TEST);
    GLint drawn = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.GetHandle());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawn));
    // From a target the rows go as they lie. From the window they turn in OpenGL's terms: the
    // target then holds them top first, as the renderer holds the window's, and the copy is one of
    // memory (RestoreFrom turns them back).
    if (HasRenderTargetBound()) {
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glBlitFramebuffer(x0, h - y1, x1, h - y0, x0, y1, x1, y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    return true;
}

bool GraphicsDevice::RestoreFrom(const RenderTarget& target)
{
    if (!FillsViewport(target)) return false;
    // The rows as KeepFrameIn laid them.
    BlitToFrame(target, !HasRenderTargetBound());
    return true;
}

bool GraphicsDevice::RestoreFrom(const RenderTarget& target, const Rect<int, unsigned int>& box)
{
    if (!FillsViewport(target)) return false;
    const int h = static_cast<int>(target.GetHeight());
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!ClipToTarget(target, box, x0, y0, x1, y1)) return true;
    ++m_drawRequests;
    if (m_probe) {
        m_probe->AddUnknown();
        return true;
    }
    // What was drawn before goes first: a clear still waiting, the states a draw would apply.
    ApplyState(false);
    const bool scissor = m_appliedRasterizerState->GetScissorTestEnabled();
    // The rows as KeepFrameIn laid them.
    if (HasRenderTargetBound())
        BlitFromFramebuffer(target.GetHandle(), scissor, x0, y0, x1, y1, x0, y0, x1, y1);
    else
        BlitFromFramebuffer(target.GetHandle(), scissor, x0, y0, x1, y1, x0, h - y0, x1, h - y1);
    ++m_writes;
    return true;
}

bool GraphicsDevice::CopyInsideTarget(const Rect<int, unsigned int>& box, int toX, int toY)
{
    if (!HasRenderTargetBound() || box.width == 0 || box.height == 0) return false;
    const std::shared_ptr<RenderTarget> target = m_renderTargetManager->TryGet(m_renderTargetStack.back().renderTargetID);
    if (!target || target->GetHandle() == 0) return false;
    const int64_t w = target->GetWidth(), h = target->GetHeight(), bw = box.width, bh = box.height;
    const auto inside = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x + bw <= w && y + bh <= h; };
    if (!inside(box.x, box.y) || !inside(toX, toY)) return false;
    const bool apart = toX >= box.x + bw || box.x >= toX + bw || toY >= box.y + bh || box.y >= toY + bh;
    if (!apart) return false;
    ++m_drawRequests;
    if (m_probe) {
        m_probe->AddUnknown();
        return true;
    }
    // What was drawn before goes first: a clear still waiting, the states a draw would apply.
    ApplyState(false);
    // A target's rows lie as they are named: no turn.
    const GLint x0 = box.x, y0 = box.y, x1 = GLint(box.x + bw), y1 = GLint(box.y + bh);
    BlitFromFramebuffer(target->GetHandle(), m_appliedRasterizerState->GetScissorTestEnabled(), x0, y0, x1, y1, toX,
                        toY, GLint(toX + bw), GLint(toY + bh));
    ++m_writes;
    return true;
}

ImageInfo GraphicsDevice::ReadPixels(int x, int y, unsigned int width, unsigned int height)
{
    ImageInfo image(width, height, 4);
    if (width == 0 || height == 0) return image;
    FlushWaitingClear();
    // Render targets hold their rows top first; the window's framebuffer bottom first.
    const bool target = HasRenderTargetBound();
    const int glY = target ? y : static_cast<int>(m_viewport.bound.height) - y - static_cast<int>(height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, glY, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 image.data.Data());
    if (!target) {
        const size_t row = size_t(width) * 4;
        std::vector<char> swap(row);
        for (unsigned int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            char* a = image.data.Data() + top * row;
            char* b = image.data.Data() + bottom * row;
            std::copy(a, a + row, swap.data());
            std::copy(b, b + row, a);
            std::copy(swap.data(), swap.data() + row, b);
        }
    }
    return image;
}

void GraphicsDevice::ApplyState(bool applyShaders)
{
    FlushWaitingClear();
    m_blendState->Apply(false);
    m_depthStencilState->Apply(false);
    m_rasterizerState->Apply(false);

    if (m_scissorDirty) {
        // The window's framebuffer counts rows from the bottom; render targets are drawn flipped.
        const int y = HasRenderTargetBound()
                          ? m_scissorRect.y
                          : static_cast<int>(m_viewport.bound.height) - static_cast<int>(m_scissorRect.height) -
                                m_scissorRect.y;
        glScissor(m_scissorRect.x, y, static_cast<GLsizei>(m_scissorRect.width),
                  static_cast<GLsizei>(m_scissorRect.height));
        m_scissorDirty = false;
    }
    if (!applyShaders) return;

    if (m_vertexShader == nullptr) ReportAndThrow(IString("Vertex shader is missing."));
    if (m_pixelShader == nullptr) ReportAndThrow(IString("Pixel shader is missing."));
    if (m_vertexShaderDirty || m_pixelShaderDirty) {
        const std::shared_ptr<ShaderProgram> program = m_shaderProgramManager->GetByShader(m_vertexShader, m_pixelShader);
        if (program.get() != m_currentProgram) {
            m_currentProgram = program.get();
            glUseProgram(m_currentProgram->GetHandle());
        }
        m_vertexShaderDirty = false;
        m_pixelShaderDirty = false;
    }
    m_vertexConstantBuffers->SetConstantBuffers(m_currentProgram);
    m_pixelConstantBuffers->SetConstantBuffers(m_currentProgram);

    const int posFix = m_currentProgram->GetUniformLocation("pos_fix");
    if (posFix != -1) {
        const float value[2] = {1.0f, HasRenderTargetBound() ? -1.0f : 1.0f};
        glUniform2fv(posFix, 1, value);
    }
    m_textureCollection->SetTextures();
}

void GraphicsDevice::RestoreCurrentProgram() { glUseProgram(m_currentProgram ? m_currentProgram->GetHandle() : 0); }

void GraphicsDevice::SetViewport(const Viewport& viewport)
{
    if (viewport == m_viewport) return;
    m_viewport = viewport;
    PlatformSetViewport(viewport);
    if (m_normalColorPass) m_normalColorPass->SetResolution(Size<unsigned int>(viewport.bound.width, viewport.bound.height));
}

void GraphicsDevice::PlatformSetViewport(const Viewport& viewport)
{
    glViewport(viewport.bound.x, viewport.bound.y, static_cast<GLsizei>(viewport.bound.width),
               static_cast<GLsizei>(viewport.bound.height));
}

void GraphicsDevice::SetVertexAttributeArray(const ArrayList<int>& locations)
{
    for (int i = m_enabledVertexAttributes.Count() - 1; i >= 0; --i) {
        const unsigned int location = m_enabledVertexAttributes[i];
        if (locations.Contains(static_cast<int>(location))) continue;
        glDisableVertexAttribArray(location);
        m_enabledVertexAttributes.RemoveAt(i);
    }
    for (int location : locations) {
        if (location < 0 || m_enabledVertexAttributes.Contains(static_cast<unsigned int>(location))) continue;
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        m_enabledVertexAttributes.Add(static_cast<unsigned int>(location));
    }
}

// ---- render-target stack --------------------------------------------------------------------------

void GraphicsDevice::PlatformBindRenderTarget(RenderTarget* target)
{
    FlushWaitingClear();
    m_renderTargetStack.push_back({target->GetID(), m_viewport, m_scissorRect});
    BindTopStackRenderTarget();
    SetViewport(Viewport(0, 0, target->GetWidth(), target->GetHeight(), 0.0f, 1.0f));
    SetScissorRect(Rect<int, unsigned int>(0, 0, target->GetWidth(), target->GetHeight()));
    // Inside a target rows are not flipped: the same rectangle goes out differently.
    m_scissorDirty = true;
    m_sprite->GetSpritePass().PushResolution(Size<unsigned int>(target->GetWidth(), target->GetHeight()));
}

void GraphicsDevice::PlatformUnBindRenderTarget()
{
    KV_ASSERT(!m_renderTargetStack.empty(), "graphics/graphicsdeviceopengl");
    FlushWaitingClear();
    const RenderTargetCache entry = m_renderTargetStack.back();
    m_renderTargetStack.pop_back();
    BindTopStackRenderTarget();
    SetViewport(entry.viewport);
    SetScissorRect(entry.scissorRect);
    m_scissorDirty = true;
    m_sprite->GetSpritePass().PopResolution();
}

void GraphicsDevice::BindTopStackRenderTarget()
{
    if (m_renderTargetStack.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    const std::shared_ptr<RenderTarget> target = m_renderTargetManager->Get(m_renderTargetStack.back().renderTargetID);
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetHandle());
}

} // namespace Kelvane
