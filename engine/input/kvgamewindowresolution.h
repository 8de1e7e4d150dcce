#pragma once
// GameWindowResolution: a size scaled by a fixed factor; canvases use it to size themselves from
// the window.
#include "type/kvsize.h"

namespace Kelvane {

struct GameWindowResolution {
    unsigned int width = 0;
    unsigned int height = 0;
    float scale = 1.0f;

    explicit GameWindowResolution(float scale_) : scale(scale_) {}

    // Each side times the scale, computed in float and truncated.
    void Fix(unsigned int w, unsigned int h)
    {
        width = static_cast<unsigned int>(static_cast<float>(w) * scale);
        height = static_cast<unsigned int>(static_cast<float>(h) * scale);
    }
    Size<unsigned int> GetResolution() const { return Size<unsigned int>(width, height); }
    float GetScale() const { return scale; }
};

} // namespace Kelvane
