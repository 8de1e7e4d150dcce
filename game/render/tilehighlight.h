#pragma once
// The tile highlight: a white frame over the unit the smart cursor targets, fading in as the target
// holds still. Its image is "textures/ui\tile_highlight.png" of the "assets" root; without it
// (no graphics device, a missing file) nothing is drawn. Main thread only.
#include <cstdint>

#include "graphics/texture.h"
#include "type/kvrect.h"

namespace RenderNS {

class TileHighlight {
public:
    static constexpr const char* IMAGE = "textures/ui\\tile_highlight.png";

    struct Placed {
        float x = 0, y = 0;
        Kelvane::Rect<int, unsigned int> source;
        uint32_t colour = 0;
    };

    // Loads the image (logged when it cannot be); false without one.
    bool Load();
    bool IsLoaded() const { return m_image._id != 0; }
    // Where and how the highlight of unit (x, y) lies on a view whose top-left pixel is (left, top):
    // at (floor(x * 16 - left), floor(y * 16 - top)), the image's 16 x 16 pixels from (0, 0), white
    // with the alpha.
    static Placed Place(int32_t x, int32_t y, uint8_t alpha, double left, double top);
    // One sprite batch of the highlight (nothing without an image or a sprite drawer).
    void Draw(int32_t x, int32_t y, uint8_t alpha, double left, double top) const;

private:
    Kelvane::TextureLocation m_image;
};

} // namespace RenderNS
