#pragma once
// The render states: how primitives are blended (BlendState), depth- and stencil-tested
// (DepthStencilState), culled and clipped (RasterizerState). The device owns one editable
// instance of each and an applied copy that mirrors what OpenGL holds; Apply sends only what
// differs from that copy (everything when forced) and updates the copy. All of it runs on the
// thread that owns the OpenGL context.
#include "graphics/graphicsresource.h"
#include "type/kvcolor.h"
#include "utils/kvarray.h"
#include "utils/kvenums.h"

namespace Kelvane {

enum class PrimitiveType : int { TriangleList = 0, TriangleStrip = 1, LineList = 2, LineStrip = 3, PointList = 4 };
enum class TextureMagFilter : int { Nearest = 0, Linear = 1 };
enum class TextureMinFilter : int {
    Nearest = 0,
    Linear = 1,
    LinearMipmapNearest = 2,
    LinearMipmapLinear = 3,
    NearestMipmapLinear = 4,
    NearestMipmapNearest = 5,
};

struct TargetBlendState {
    BlendFunctionType alphaBlendFunction = BlendFunction::Add;
    BlendFunctionType colorBlendFunction = BlendFunction::Add;
    BlendType alphaSourceBlend = Blend::One;
    BlendType alphaDestinationBlend = Blend::Zero;
    BlendType colorSourceBlend = Blend::One;
    BlendType colorDestinationBlend = Blend::Zero;

    bool SameFunctions(const TargetBlendState& o) const
    {
        return alphaBlendFunction == o.alphaBlendFunction && colorBlendFunction == o.colorBlendFunction;
    }
    bool SameFactors(const TargetBlendState& o) const
    {
        return alphaSourceBlend == o.alphaSourceBlend && alphaDestinationBlend == o.alphaDestinationBlend &&
               colorSourceBlend == o.colorSourceBlend && colorDestinationBlend == o.colorDestinationBlend;
    }
};

// Only target 0 reaches OpenGL; targets 1-3 are kept for callers that describe them.
// The defaults blend opaque: source x 1 + destination x 0.
class BlendState : public GraphicsResource {
public:
    explicit BlendState(GraphicsDevice* device) : GraphicsResource(device), m_blendColor(255, 255, 255, 255) {}
    BlendState(const BlendState&) = default;
    BlendState& operator=(const BlendState&) = default;

    BlendFunctionType GetAlphaBlendFunction() const { return m_targets[0].alphaBlendFunction; }
    void SetAlphaBlendFunction(BlendFunctionType f) { m_targets[0].alphaBlendFunction = f; }
    BlendFunctionType GetColorBlendFunction() const { return m_targets[0].colorBlendFunction; }
    void SetColorBlendFunction(BlendFunctionType f) { m_targets[0].colorBlendFunction = f; }
    BlendType GetAlphaSourceBlend() const { return m_targets[0].alphaSourceBlend; }
    void SetAlphaSourceBlend(BlendType b) { m_targets[0].alphaSourceBlend = b; }
    BlendType GetAlphaDestinationBlend() const { return m_targets[0].alphaDestinationBlend; }
    void SetAlphaDestinationBlend(BlendType b) { m_targets[0].alphaDestinationBlend = b; }
    BlendType GetColorSourceBlend() const { return m_targets[0].colorSourceBlend; }
    void SetColorSourceBlend(BlendType b) { m_targets[0].colorSourceBlend = b; }
    BlendType GetColorDestinationBlend() const { return m_targets[0].colorDestinationBlend; }
    void SetColorDestinationBlend(BlendType b) { m_targets[0].colorDestinationBlend = b; }

    // Colour and alpha together.
    void SetSourceBlend(BlendType b)
    {
        m_targets[0].colorSourceBlend = b;
        m_targets[0].alphaSourceBlend = b;
    }
    void SetDestinationBlend(BlendType b)
    {
        m_targets[0].colorDestinationBlend = b;
        m_targets[0].alphaDestinationBlend = b;
    }
    void SetBlend(BlendType source, BlendType destination)
    {
        SetSourceBlend(source);
        SetDestinationBlend(destination);
    }
    void SetAlphaAndColorBlendFunction(BlendFunctionType f)
    {
        m_targets[0].alphaBlendFunction = f;
        m_targets[0].colorBlendFunction = f;
    }

    // The constant colour of the BlendFactor factors.
    Color GetBlendColor() const { return m_blendColor; }
    void SetBlendColor(Color color) { m_blendColor = color; }

    // Index 0-3; beyond raises "invalid array<T, N> subscript".
    TargetBlendState& GetAt(unsigned int index) { return m_targets[index > 3 ? 4 : static_cast<int>(index)]; }
    const TargetBlendState& GetAt(unsigned int index) const { return m_targets[index > 3 ? 4 : static_cast<int>(index)]; }

    // Sends what differs from the device's applied state (everything when forced). A state that
    // only replaces what it covers (One, Zero, Add for colour and alpha) turns blending off:
    // the same pixels, and a renderer need not read what lies beneath them.
    void Apply(bool force);
    // Whether the state replaces what it covers (see Apply).
    bool Replaces() const;

private:
    Color m_blendColor;
    Array<TargetBlendState, 4> m_targets;
    // On the device's applied state: whether blending is on.
    bool m_blending = true;
};

class DepthStencilState : public GraphicsResource {
public:
    explicit DepthStencilState(GraphicsDevice* device) : GraphicsResource(device) {}
    DepthStencilState(const DepthStencilState&) = default;
    DepthStencilState& operator=(const DepthStencilState&) = default;

    bool GetDepthBufferEnabled() const { return m_depthBufferEnabled; }
    void SetDepthBufferEnabled(bool v) { m_depthBufferEnabled = v; }
    bool GetDepthBufferWriteEnabled() const { return m_depthBufferWriteEnabled; }
    void SetDepthBufferWriteEnabled(bool v) { m_depthBufferWriteEnabled = v; }
    CompareFunctionType GetDepthBufferFunction() const { return m_depthBufferFunction; }
    void SetDepthBufferFunction(CompareFunctionType f) { m_depthBufferFunction = f; }
    bool GetStencilEnabled() const { return m_stencilEnabled; }
    void SetStencilEnabled(bool v) { m_stencilEnabled = v; }
    unsigned int GetStencilMask() const { return m_stencilMask; }
    void SetStencilMask(unsigned int v) { m_stencilMask = v; }
    unsigned int GetStencilWriteMask() const { return m_stencilWriteMask; }
    void SetStencilWriteMask(unsigned int v) { m_stencilWriteMask = v; }
    int GetStencilReference() const { return m_stencilReference; }
    void SetStencilReference(int v) { m_stencilReference = v; }
    CompareFunctionType GetStencilFunction() const { return m_stencilFunction; }
    void SetStencilFunction(CompareFunctionType f) { m_stencilFunction = f; }
    StencilOperationType GetStencilPass() const { return m_stencilPass; }
    void SetStencilPass(StencilOperationType o) { m_stencilPass = o; }
    StencilOperationType GetStencilFail() const { return m_stencilFail; }
    void SetStencilFail(StencilOperationType o) { m_stencilFail = o; }
    StencilOperationType GetStencilDepthBufferFail() const { return m_stencilDepthBufferFail; }
    void SetStencilDepthBufferFail(StencilOperationType o) { m_stencilDepthBufferFail = o; }

    // Every field to its default except the stencil reference.
    void SetDefault();
    void Apply(bool force);

private:
    bool m_depthBufferEnabled = true;
    bool m_depthBufferWriteEnabled = true;
    CompareFunctionType m_depthBufferFunction = CompareFunction::LessEqual;
    bool m_stencilEnabled = false;
    unsigned int m_stencilMask = 0xFFFFFFFFu;
    unsigned int m_stencilWriteMask = 0xFFFFFFFFu;
    int m_stencilReference = 0;
    CompareFunctionType m_stencilFunction = CompareFunction::Always;
    StencilOperationType m_stencilPass = StencilOperation::Keep;
    StencilOperationType m_stencilFail = StencilOperation::Keep;
    StencilOperationType m_stencilDepthBufferFail = StencilOperation::Keep;
};

class RasterizerState : public GraphicsResource {
public:
    explicit RasterizerState(GraphicsDevice* device) : GraphicsResource(device) {}
    RasterizerState(const RasterizerState&) = default;
    RasterizerState& operator=(const RasterizerState&) = default;

    CullModeType GetCullMode() const { return m_cullMode; }
    void SetCullMode(CullModeType mode) { m_cullMode = mode; }
    bool GetScissorTestEnabled() const { return m_scissorTestEnabled; }
    void SetScissorTestEnabled(bool v) { m_scissorTestEnabled = v; }

    // The cull mode to None; the scissor flag stays.
    void SetDefault() { m_cullMode = CullMode::None; }
    // The cull calls go out on every apply; the scissor flag only when it changed (or forced).
    void Apply(bool force);

private:
    CullModeType m_cullMode = CullMode::None;
    bool m_scissorTestEnabled = false;
};

// A parameter type of Sprite::Begin; it holds nothing.
class SamplerState {};

} // namespace Kelvane
