#pragma once
// SpritePass: the sprite batcher's pass. It keeps an orthographic projection for the current
// resolution (the top of a stack of render-target sizes, else the window's), and a transform
// that world-space canvases set; it uploads orthographic x transform into its first constant
// buffer. Coordinates are units of the current target, origin top-left, y down.
#include "graphics/shaderpass.h"
#include "type/kvmatrix.h"
#include "type/kvsize.h"
#include "utils/kvstack.h"

namespace Kelvane {

class SpritePass : public ShaderPass {
public:
    // The "Sprite" configuration; the default resolution is the game window's size.
    explicit SpritePass(GraphicsDevice* device);

    void OnApply() override;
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

    bool m_resultDirty = true;
    MatrixT<float> m_resultMatrix;
    MatrixT<float> m_transformMatrix;
    MatrixT<float> m_orthographicMatrix;
    Size<unsigned int> m_defaultResolution;
    Stack<Size<unsigned int>> m_resolutionStack;
    float m_cache[4] = {0, 0, 0, 0};
};

} // namespace Kelvane
