#pragma once
// SpritePass: the sprite batcher's pass. It keeps an orthographic projection for the current
// resolution (the top of a stack of render-target sizes, else the window's), and a transform
// that world-space canvases set; it uploads orthographic x transform into its first constant
// buffer. Coordinates are units of the current target, origin top-left, y down.
#include <memory>

#include "graphics/shaderpass.h"
#include "type/kvmatrix.h"
#include "type/kvsize.h"
#include "utils/kvstack.h"

namespace Kelvane {

class SpritePass : public ShaderPass {
public:
    // The "Sprite" configuration, and "SpriteUntinted" beside it; the default resolution is the
    // game window's size.
    explicit SpritePass(GraphicsDevice* device);
    ~SpritePass() override;

    void OnApply() override;
    // After Apply: binds the shaders for quads whose colour is opaque white at every corner
    // (true), which leave the colour out, or the pass's own again (false). The picture is the same.
    void UseUntinted(bool untinted);
    // The pass whose shaders UseUntinted binds (its own constant buffers are not used).
    ShaderPass& GetUntinted() { return *m_untinted; }
    void SetResolution(const Size<unsigned int>& size);
    // The default resolution (not the top of the stack).
    Size<unsigned int> GetResolution() const { return m_defaultResolution; }
    // The resolution in force: the top of the stack, else the default.
    Size<unsigned int> GetCurrentResolution()
    {
        return m_resolutionStack.Count() > 0 ? m_resolutionStack.Top() : m_defaultResolution;
    }
    void PushResolution(const Size<unsigned int>& size);
    Size<unsigned int> PopResolution();
    void SetTransformMatrix(const MatrixT<float>& transform);
    // Back to the default transform, which mirrors x (the sprite shader mirrors it back).
    void ResetTransformMatrix();

    const MatrixT<float>& GetOrthographicMatrix() const { return m_orthographicMatrix; }
    const MatrixT<float>& GetTransformMatrix() const { return m_transformMatrix; }
    // The orthographic matrix for a resolution: (0, 0) -> (-1, 1), (w, h) -> (1, -1).
    static MatrixT<float> Orthographic(unsigned int width, unsigned int height);
    static const MatrixT<float>& DefaultTransform();

private:
    void CheckOrthographicCache();

    // Only its shaders are bound, with this pass's constant buffers.
    std::unique_ptr<ShaderPass> m_untinted;
    bool m_resultDirty = true;
    MatrixT<float> m_resultMatrix;
    MatrixT<float> m_transformMatrix;
    MatrixT<float> m_orthographicMatrix;
    Size<unsigned int> m_defaultResolution;
    Stack<Size<unsigned int>> m_resolutionStack;
    float m_cache[4] = {0, 0, 0, 0};
};

} // namespace Kelvane
