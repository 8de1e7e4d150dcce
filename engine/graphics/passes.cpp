// The sprite pass and the colour pass.
#include "graphics/normalcolorpass.h"
#include "graphics/spritepass.h"

#include "core/kvscriptnotify.h"
#include "graphics/shader.h"
#include "input/kvgamewindow.h"

namespace Kelvane {

// Maps pixels with the origin at the top left to clip space, with the offsets in the fourth row.
// For 800 by 600, x = 800 gives 0.0025 * 800 - 1 = 1, and y = 600 gives -2 / 600 * 600 + 1 = -1.
// Both sizes are divisors and must not be zero.
MatrixT<float> SpritePass::Orthographic(unsigned int width, unsigned int height)
{
    MatrixT<float> m;
    m._11 = static_cast<float>(2.0 / static_cast<double>(static_cast<float>(width)));
    m._22 = static_cast<float>(-2.0 / static_cast<double>(static_cast<float>(height)));
    m._33 = 1.0f;
    m._41 = -1.0f;
    m._42 = 1.0f;
    m._44 = 1.0f;
    return m;
}

// The identity except for a first diagonal element of -1, which flips the sign of x. It is built
// once, on the first call, and the reference stays valid afterwards.
const MatrixT<float>& SpritePass::DefaultTransform()
{
    static const MatrixT<float> transform(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return transform;
}

SpritePass::SpritePass(GraphicsDevice* device)
    : ShaderPass(device, "Sprite"), m_untinted(std::make_unique<ShaderPass>(device, "SpriteUntinted"))
{
    // The untinted shaders are bound with this pass's buffers, by their own stage tables.
    const auto sameTables = [](const Shader* a, const Shader* b) {
        // Order counts as well as content: {0, 1} and {1, 0} are different tables.
        const ArrayList<int>& x = a->GetCBuffers();
        const ArrayList<int>& y = b->GetCBuffers();
        if (x.Count() != y.Count()) return false;
        for (int i = 0; i < x.Count(); ++i)
            if (x[i] != y[i]) return false;
        return true;
    };
    // UseUntinted swaps only the shaders and keeps m_constantBuffers, so both configurations must
    // agree on the buffers; otherwise construction fails here.
    if (!sameTables(m_vertexShader, m_untinted->GetVertexShader()) ||
        !sameTables(m_pixelShader, m_untinted->GetPixelShader()) ||
        m_constantBuffers.Count() != m_untinted->GetConstantBuffers().Count())
        ReportAndThrow(IString("Shader config SpriteUntinted: its constant buffers differ from Sprite's"));
    SetResolution(Size<unsigned int>(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight()));
    ResetTransformMatrix();
}

SpritePass::~SpritePass() = default;

void SpritePass::UseUntinted(bool untinted)
{
    if (untinted) BindShaders(m_untinted->GetVertexShader(), m_untinted->GetPixelShader());
    else BindShaders(m_vertexShader, m_pixelShader);
}

// While a pushed resolution is on the stack it takes precedence, so a new default shows only once
// the stack is empty.
void SpritePass::SetResolution(const Size<unsigned int>& size)
{
    if (size == m_defaultResolution) return;
    m_defaultResolution = size;
    CheckOrthographicCache();
}

void SpritePass::PushResolution(const Size<unsigned int>& size)
{
    m_resolutionStack.Push(size);
    CheckOrthographicCache();
}

// Leaves the matrix of the removed size in place; the check in OnApply rebuilds it. After a push
// of 256 by 256 over 800 by 600, the matrix stays at 256 until then.
Size<unsigned int> SpritePass::PopResolution() { return m_resolutionStack.Pop(); }

void SpritePass::CheckOrthographicCache()
{
    const Size<unsigned int> size = m_resolutionStack.Count() > 0 ? m_resolutionStack.Top() : m_defaultResolution;
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    // A hit returns without clearing m_resultDirty, since a changed transform may still be waiting
    // for OnApply.
    if (m_cache[0] == 0.0f && m_cache[1] == w && m_cache[2] == h && m_cache[3] == 0.0f) return;
    m_cache[0] = 0.0f;
    m_cache[1] = w;
    m_cache[2] = h;
    m_cache[3] = 0.0f;
    m_orthographicMatrix = Orthographic(size.width, size.height);
    m_resultDirty = true;
}

// Only marks the product as stale, so several changes between two applies cost one multiplication.
void SpritePass::SetTransformMatrix(const MatrixT<float>& transform)
{
    // Element by element, so a NaN always counts as a change.
    if (transform == m_transformMatrix) return;
    m_transformMatrix = transform;
    m_resultDirty = true;
}

void SpritePass::ResetTransformMatrix() { SetTransformMatrix(DefaultTransform()); }

void SpritePass::OnApply()
{
    // Must come before the test of m_resultDirty, because a rebuild here sets that flag.
    CheckOrthographicCache();
    if (m_resultDirty) {
        m_resultDirty = false;
        m_resultMatrix = m_orthographicMatrix * m_transformMatrix;
    }
    m_constantBuffers[0]->SetMatrix(m_resultMatrix);
}

NormalColorPass::NormalColorPass(GraphicsDevice* device)
    : ShaderPass(device, "NormalColor"),
      m_windowSize(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight())
{
}

void NormalColorPass::OnApply()
{
    // m_builtSize is the size the matrix was last built for, so repeated resizes between applies
    // cost one rebuild.
    if (m_windowSize != m_builtSize) {
        m_orthographicMatrix = SpritePass::Orthographic(m_windowSize.width, m_windowSize.height);
        m_builtSize = m_windowSize;
    }
    m_constantBuffers[0]->SetMatrix(m_orthographicMatrix);
}

} // namespace Kelvane
