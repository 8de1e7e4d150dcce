/*
 * Gives each render target its colour texture, renderbuffers and framebuffer, and takes them apart
 * again. The constructor registers the texture with the device's texture manager and keeps just
 * its id, so GetTexture looks it up on every call. CreateRenderTargetHandle then has UpdateData
 * allocate the renderbuffers before it attaches them. Bind and UnBind leave the stack to the
 * device. Release clears every name it hands back, and the manager's Unload calls it once the
 * target is known not to be bound.
 */
#include "graphics/rendertarget.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/texturemanager.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace {

// The largest power of two not above n.
unsigned int FloorPowerOfTwo(unsigned int n)
{
    // The shifts copy the highest set bit into every bit below it, and taking away half leaves
    // that bit alone: 6 becomes 7, then 7 - 3 = 4. A power of two comes back unchanged (8: 15 - 7
    // = 8), and 0 gives 0.
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n - (n >> 1);
}

// Formats the colour texture cannot hold are replaced by the default format.
SurfaceFormat ColorFormat(SurfaceFormat format)
{
    // The swap is silent, so the texture's format can differ from the one the caller asked for.
    switch (format) {
    case 4: case 5: case 6: case 7: case 8: case 12: case 33: case 34: case 35: case 70: return 0;
    default: return format;
    }
}

} // namespace

RenderTarget::RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height)
    : RenderTarget(device, width, height, false, 0, DepthFormat::Depth24Stencil8, 0, RenderTargetUsage::DiscardContents)
{
}

RenderTarget::RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap,
                           SurfaceFormat format, DepthFormat depthFormat)
    : RenderTarget(device, width, height, mipmap, format, depthFormat, 0, RenderTargetUsage::DiscardContents)
{
}

RenderTarget::RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap,
                           SurfaceFormat format, DepthFormat depthFormat, unsigned int multiSampleCount,
                           RenderTargetUsage usage)
    : IRenderTarget(device, usage), m_depthFormat(depthFormat), m_width(width), m_height(height)
{
    // Requests of 0 and 1 leave the count at 0, which UpdateData takes as no colour renderbuffer.
    // A request of 6 is rounded down to 4 and then capped at the device's maximum.
    if (multiSampleCount >= 2)
        m_multiSampleCount = std::min(FloorPowerOfTwo(multiSampleCount), device->GetMaxMultiSampleCount());

    auto texture = std::make_shared<Texture>(device, width, height, mipmap, ColorFormat(format),
                                             Texture::RenderTargetColor);
    // The GL texture has to exist before CreateRenderTargetHandle, which attaches it by its
    // handle.
    texture->CreateTextureHandle(width, height, nullptr);
    // Its contents are drawn, not loaded: the collector must never take them.
    texture->SetGCEnabled(false);
    m_textureID = device->GetTextureManager()->Load(texture);
    try {
        CreateRenderTargetHandle();
    } catch (const std::exception& e) {
        // No destructor runs for an object whose constructor throws, so the registered texture and
        // the GL names must be handed back here.
        Release();
        ReportAndThrow("Failed to create render target: \n%s", e.what());
    }
}

void RenderTarget::CreateRenderTargetHandle()
{
    UpdateData();
    glGenFramebuffers(1, &m_handle);
    glBindFramebuffer(GL_FRAMEBUFFER, m_handle);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GetTexture()->GetHandle(), 0);
    // With DepthFormat::None m_depthBuffer is still 0, which leaves the attachment point empty.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    // The check looks at the framebuffer bound at this moment, so it comes before the device's own
    // target is bound again. The throw comes after that, so a failure does not leave the new
    // framebuffer bound.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    m_pDevice->BindTopStackRenderTarget();
    if (status != GL_FRAMEBUFFER_COMPLETE) ReportAndThrow(IString("glCheckFramebufferStatus failed!"));
}

// Runs at creation and again from SetSize. A name is generated only while it is 0; later calls
// give the same renderbuffer new storage, so the framebuffer's attachment stays in place, but the
// old contents are lost.
void RenderTarget::UpdateData()
{
    if (m_multiSampleCount > 0) {
        if (m_colorBuffer == 0) glGenRenderbuffers(1, &m_colorBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (m_depthFormat != DepthFormat::None) {
        GLenum internalFormat = GL_DEPTH24_STENCIL8;
        if (m_depthFormat == DepthFormat::Depth16) internalFormat = GL_DEPTH_COMPONENT16;
        else if (m_depthFormat == DepthFormat::Depth24) internalFormat = GL_DEPTH_COMPONENT24;
        if (m_depthBuffer == 0) glGenRenderbuffers(1, &m_depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, static_cast<GLsizei>(m_width),
                              static_cast<GLsizei>(m_height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // The stencil shares the depth renderbuffer's name. Release therefore disposes of the
        // depth name alone; disposing of both would hand over one object twice.
        if (m_depthFormat == DepthFormat::Depth24Stencil8) m_stencilBuffer = m_depthBuffer;
    }
}

void RenderTarget::Bind() { m_pDevice->PlatformBindRenderTarget(this); }

void RenderTarget::UnBind()
{
    KV_ASSERT(m_pDevice->HasRenderTargetBound(), "graphics/rendertarget");
    m_pDevice->PlatformUnBindRenderTarget();
}

void RenderTarget::SetSize(unsigned int width, unsigned int height)
{
    // UpdateData sizes the renderbuffers from these fields, so they change first.
    m_width = width;
    m_height = height;
    GetTexture()->SetSize(width, height);
    UpdateData();
}

std::shared_ptr<Texture> RenderTarget::GetTexture() const { return m_pDevice->GetTextureManager()->Get(m_textureID); }

void RenderTarget::Release()
{
    if (m_handle != 0) m_pDevice->DisposeFramebuffer(m_handle);
    if (m_colorBuffer != 0) m_pDevice->DisposeRenderbuffer(m_colorBuffer);
    if (m_depthBuffer != 0) m_pDevice->DisposeRenderbuffer(m_depthBuffer);
    m_handle = m_colorBuffer = m_depthBuffer = m_stencilBuffer = 0;
    if (m_textureID != 0) {
        TextureManager* textures = m_pDevice->GetTextureManager();
        // The texture may already have been unloaded through its own manager; then just the id is
        // dropped.
        if (std::shared_ptr<Texture> texture = textures->TryGet(m_textureID)) textures->Unload(texture);
        m_textureID = 0;
    }
}

unsigned int RenderTargetManager::LoadRenderTarget(unsigned int width, unsigned int height, bool mipmap,
                                                   SurfaceFormat format, DepthFormat depthFormat, int multiSampleCount,
                                                   RenderTargetUsage usage)
{
    // A negative count becomes 0 before the cast. Unclamped, -1 would turn into 4294967295 and end
    // up as the device's maximum.
    return Load(std::make_shared<RenderTarget>(m_pDevice, width, height, mipmap, format, depthFormat,
                                               static_cast<unsigned int>(std::max(multiSampleCount, 0)), usage));
}

void RenderTargetManager::Unload(std::shared_ptr<RenderTarget> target)
{
    if (!target || TryGet(target->GetID()) != target) return;
    // The refusal comes before Release, so a target that is still bound keeps all its GL objects.
    if (m_pDevice->IsRenderTargetBound(target->GetID()))
        ReportAndThrow("Render target %u is bound and cannot be unloaded", target->GetID());
    target->Release();
    ResourceManager<RenderTarget>::Unload(target);
}

} // namespace Kelvane
