/*
 * Sends blend, depth, stencil and rasterizer settings to OpenGL, skipping most that have not
 * changed. The device holds one applied state of each kind as a record of what OpenGL was last
 * given; Apply compares against it, issues the calls that differ and then updates the record. The
 * comparison holds only while the record matches the context, so a setting changed by other means
 * needs an Apply with force, which sends everything. A state without a device applies nothing.
 */
#include "graphics/renderstates.h"

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/openglhelp.h"

namespace Kelvane {

void BlendState::Apply(bool force)
{
    if (m_pDevice == nullptr) return;
    BlendState& applied = *m_pDevice->GetAppliedBlendState();
    // Target 0 alone decides what OpenGL gets, as the calls below set one equation and one pair of
    // factors for all draw buffers. A difference only in targets 1 to 3 triggers neither a call
    // nor a copy.
    const TargetBlendState& t = m_targets[0];
    if (force || !t.SameFunctions(applied.m_targets[0])) {
        // An unknown function throws while the arguments are evaluated, before the call and the
        // copy, so the record keeps its old values.
        glBlendEquationSeparate(OpenGLHelp::GetBlendFunctionOpenGL(t.colorBlendFunction),
                                OpenGLHelp::GetBlendFunctionOpenGL(t.alphaBlendFunction));
        for (int i = 0; i < 4; ++i) {
            applied.m_targets[i].colorBlendFunction = m_targets[i].colorBlendFunction;
            applied.m_targets[i].alphaBlendFunction = m_targets[i].alphaBlendFunction;
        }
    }
    if (force || !t.SameFactors(applied.m_targets[0])) {
        glBlendFuncSeparate(OpenGLHelp::GetBlendOpenGL(t.colorSourceBlend), OpenGLHelp::GetBlendOpenGL(t.colorDestinationBlend),
                            OpenGLHelp::GetBlendOpenGL(t.alphaSourceBlend),
                            OpenGLHelp::GetBlendOpenGL(t.alphaDestinationBlend));
        for (int i = 0; i < 4; ++i) {
            applied.m_targets[i].colorSourceBlend = m_targets[i].colorSourceBlend;
            applied.m_targets[i].colorDestinationBlend = m_targets[i].colorDestinationBlend;
            applied.m_targets[i].alphaSourceBlend = m_targets[i].alphaSourceBlend;
            applied.m_targets[i].alphaDestinationBlend = m_targets[i].alphaDestinationBlend;
        }
    }
    // Blending is derived from the functions and factors rather than set by the user. Source alpha
    // with inverse source alpha, for example, turns it on.
    const bool blending = !Replaces();
    if (force || blending != applied.m_blending) {
        if (blending) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        applied.m_blending = blending;
    }
    // The constant colour of the BlendFactor factors reaches OpenGL like every other setting.
    if (force || m_blendColor != applied.m_blendColor) {
        // Channels run from 0 to 255 and OpenGL takes 0 to 1, so 51 becomes 0.2. The float divisor
        // matters: integer division would turn everything below 255 into 0.
        glBlendColor(m_blendColor.red / 255.0f, m_blendColor.green / 255.0f, m_blendColor.blue / 255.0f,
                     m_blendColor.alpha / 255.0f);
        applied.m_blendColor = m_blendColor;
    }
}

// True when the result is source * 1 + destination * 0, the plain source, so that blending can be
// off without changing the picture. Colour and alpha must both qualify; an alpha destination
// factor of One is enough to make it false.
bool BlendState::Replaces() const
{
    const TargetBlendState& t = m_targets[0];
    return t.colorBlendFunction == BlendFunction::Add && t.alphaBlendFunction == BlendFunction::Add &&
           t.colorSourceBlend == Blend::One && t.colorDestinationBlend == Blend::Zero &&
           t.alphaSourceBlend == Blend::One && t.alphaDestinationBlend == Blend::Zero;
}

// Resets everything but the device and the stencil reference, which is saved first because the
// assignment overwrites it. OpenGL sees the change at the next Apply.
void DepthStencilState::SetDefault()
{
    const int reference = m_stencilReference;
    *this = DepthStencilState(m_pDevice);
    m_stencilReference = reference;
}

void DepthStencilState::Apply(bool force)
{
    if (m_pDevice == nullptr) return;
    DepthStencilState& a = *m_pDevice->GetAppliedDepthStencilState();
    if (force || m_depthBufferEnabled != a.m_depthBufferEnabled) {
        if (m_depthBufferEnabled) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        a.m_depthBufferEnabled = m_depthBufferEnabled;
    }
    if (force || m_depthBufferFunction != a.m_depthBufferFunction) {
        glDepthFunc(OpenGLHelp::GetCompareFunctionOpenGL(m_depthBufferFunction));
        a.m_depthBufferFunction = m_depthBufferFunction;
    }
    if (force || m_depthBufferWriteEnabled != a.m_depthBufferWriteEnabled) {
        // OpenGL writes no depth while the depth test is disabled, whatever this mask says.
        glDepthMask(m_depthBufferWriteEnabled ? GL_TRUE : GL_FALSE);
        a.m_depthBufferWriteEnabled = m_depthBufferWriteEnabled;
    }
    if (force || m_stencilEnabled != a.m_stencilEnabled) {
        if (m_stencilEnabled) glEnable(GL_STENCIL_TEST);
        else glDisable(GL_STENCIL_TEST);
        a.m_stencilEnabled = m_stencilEnabled;
    }
    // One call takes function, reference and mask together, so a change in any of them resends all
    // three. This mask applies to the comparison; m_stencilWriteMask below limits which bits are
    // written.
    if (force || m_stencilFunction != a.m_stencilFunction || m_stencilReference != a.m_stencilReference ||
        m_stencilMask != a.m_stencilMask) {
        glStencilFunc(OpenGLHelp::GetCompareFunctionOpenGL(m_stencilFunction), m_stencilReference, m_stencilMask);
        a.m_stencilFunction = m_stencilFunction;
        a.m_stencilReference = m_stencilReference;
        a.m_stencilMask = m_stencilMask;
    }
    if (force || m_stencilFail != a.m_stencilFail || m_stencilDepthBufferFail != a.m_stencilDepthBufferFail ||
        m_stencilPass != a.m_stencilPass) {
        // The argument order is fixed by OpenGL: stencil test failed, stencil passed but depth
        // failed, both passed.
        glStencilOp(OpenGLHelp::GetStencilOperationOpenGL(m_stencilFail),
                    OpenGLHelp::GetStencilOperationOpenGL(m_stencilDepthBufferFail),
                    OpenGLHelp::GetStencilOperationOpenGL(m_stencilPass));
        a.m_stencilFail = m_stencilFail;
        a.m_stencilDepthBufferFail = m_stencilDepthBufferFail;
        a.m_stencilPass = m_stencilPass;
    }
    if (force || m_stencilWriteMask != a.m_stencilWriteMask) {
        glStencilMask(m_stencilWriteMask);
        a.m_stencilWriteMask = m_stencilWriteMask;
    }
}

void RasterizerState::Apply(bool force)
{
    if (m_pDevice == nullptr) return;
    RasterizerState& a = *m_pDevice->GetAppliedRasterizerState();
    // Culling is sent on every Apply, whatever force and the record say; only the scissor test
    // below is compared.
    if (m_cullMode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // Back faces are the ones dropped, so the mode is expressed through the winding that
        // counts as front. CullClockwiseFace makes counter-clockwise the front, which leaves
        // clockwise triangles as back faces; the other culling mode does the reverse.
        glFrontFace(m_cullMode == CullMode::CullClockwiseFace ? GL_CCW : GL_CW);
    }
    a.m_cullMode = m_cullMode;
    // Only the switch is handled here; the scissor rectangle is not part of this call.
    if (force || m_scissorTestEnabled != a.m_scissorTestEnabled) {
        if (m_scissorTestEnabled) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
        a.m_scissorTestEnabled = m_scissorTestEnabled;
    }
}

} // namespace Kelvane
