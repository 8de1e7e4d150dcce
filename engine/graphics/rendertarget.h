#pragma once
// RenderTarget: an off-screen surface -- a framebuffer whose colour attachment is an engine
// Texture (registered with the texture manager, so it draws like any texture) and whose depth
// attachment is a renderbuffer. Drawing goes into it between Bind and UnBind; binds nest on the
// device's render-target stack. Unloading a target through its manager releases the
// framebuffer, the renderbuffers and the colour texture.
#include <memory>

#include "graphics/graphicsresource.h"
#include "graphics/texture.h"
#include "utils/kvenums.h"

namespace Kelvane {

class IRenderTarget : public GraphicsResource {
public:
    IRenderTarget(GraphicsDevice* device, RenderTargetUsage usage) : GraphicsResource(device), m_usage(usage) {}

    RenderTargetUsage GetRenderTargetUsage() const { return m_usage; }
    unsigned int GetColorBufferGL() const { return m_colorBuffer; }
    void SetColorBufferGL(unsigned int name) { m_colorBuffer = name; }
    unsigned int GetDepthBufferGL() const { return m_depthBuffer; }
    void SetDepthBufferGL(unsigned int name) { m_depthBuffer = name; }
    unsigned int GetStencilBufferGL() const { return m_stencilBuffer; }
    void SetStencilBufferGL(unsigned int name) { m_stencilBuffer = name; }

protected:
    RenderTargetUsageType m_usage;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthBuffer = 0;
    unsigned int m_stencilBuffer = 0;
};

class RenderTarget : public IRenderTarget {
public:
    // No mipmaps, format 0, Depth24Stencil8, no multisampling, DiscardContents.
    RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height);
    RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap, SurfaceFormat format,
                 DepthFormat depthFormat);
    // A failure is reported and thrown as "Failed to create render target: \n<cause>"; whatever
    // was made for the target by then is released again.
    RenderTarget(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap, SurfaceFormat format,
                 DepthFormat depthFormat, unsigned int multiSampleCount, RenderTargetUsage usage);

    // Pushes the target on the device's stack and draws into it.
    void Bind();
    // Pops the innermost target, whichever it is; the stack must not be empty.
    void UnBind();
    // New size for the colour texture and the renderbuffers; the names stay.
    void SetSize(unsigned int width, unsigned int height);
    std::shared_ptr<Texture> GetTexture() const;
    unsigned int GetTextureID() const { return m_textureID; }
    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }
    DepthFormat GetDepthFormat() const { return m_depthFormat; }
    unsigned int GetMultiSampleCount() const { return m_multiSampleCount; }

    void CreateRenderTargetHandle();
    void UpdateData();
    // Hands the framebuffer and renderbuffers to deferred disposal and unloads the colour
    // texture; the target can no longer be bound.
    void Release();

private:
    unsigned int m_textureID = 0;
    DepthFormatType m_depthFormat;
    unsigned int m_multiSampleCount = 0;
    unsigned int m_width;
    unsigned int m_height;
};

class RenderTargetManager : public GraphicsResourceManager<RenderTarget> {
public:
    explicit RenderTargetManager(GraphicsDevice* device) : GraphicsResourceManager<RenderTarget>(device) {}
    unsigned int LoadRenderTarget(unsigned int width, unsigned int height, bool mipmap, SurfaceFormat format,
                                  DepthFormat depthFormat, int multiSampleCount, RenderTargetUsage usage);
    // Releases the target's GL objects and colour texture, then frees the id. A target bound on
    // the device's stack is refused (reported and thrown).
    void Unload(std::shared_ptr<RenderTarget> target) override;
};

} // namespace Kelvane
