#pragma once
// NormalColorPass: the pass of the device's untextured 2-D debug drawing, with a projection
// that follows the device's viewport.
#include "graphics/shaderpass.h"
#include "type/kvmatrix.h"
#include "type/kvsize.h"

namespace Kelvane {

class NormalColorPass : public ShaderPass {
public:
    // The "NormalColor" configuration; the window size is the game window's.
    explicit NormalColorPass(GraphicsDevice* device);

    void OnApply() override;
    // Stores the size; the matrix follows at the next apply.
    void SetResolution(const Size<unsigned int>& size) { m_windowSize = size; }
    const MatrixT<float>& GetOrthographicMatrix() const { return m_orthographicMatrix; }

private:
    MatrixT<float> m_orthographicMatrix;
    Size<unsigned int> m_windowSize;
    Size<unsigned int> m_builtSize;
};

} // namespace Kelvane
