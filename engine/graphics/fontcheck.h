#pragma once
// FontCheck: what the TrueType rasteriser reads from a font file, checked before it reads it. The
// rasteriser trusts its input; a font from a mod must not make it read outside the file, loop,
// recurse without end or allocate without bound. The font as a whole is checked once (the font
// header, the table directory, every table the rasteriser reads lying inside the file, the
// character map it will use, the metrics and the glyph locations); each glyph is checked before
// it is first drawn (its outline data inside the file, components that name existing glyphs
// without cycles). Points outside a glyph's box are allowed: the font sizes the glyph's bitmap to
// hold them all.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "type/kvstring.h"

namespace Kelvane {

class FontCheck {
public:
    // Composite glyphs nest at most this deep, and a glyph's outline has at most this many points
    // in all its components.
    static constexpr int MAX_COMPONENT_DEPTH = 8;
    static constexpr unsigned int MAX_GLYPH_POINTS = 65536;

    // Where the checked tables lie (file offsets), for the glyph checks.
    struct Layout {
        uint32_t fontStart = 0;
        uint32_t glyf = 0;
        uint32_t glyfEnd = 0;
        uint32_t loca = 0;
        int indexToLocFormat = 0;
        int numGlyphs = 0;
    };

    // Checks the whole font (of a collection, the font of the face index; a single font is face
    // 0); false with the reason in error.
    static bool CheckFont(const unsigned char* data, size_t size, Layout& layout, IString& error,
                          unsigned int face = 0);
    // Checks one glyph's outline; false with the reason in error. simpleCosts, when given, holds
    // one entry per glyph of the font, first all 0, and is kept between checks of the same font:
    // a simple glyph that passed is then not read again when it is met as another's component.
    static bool CheckGlyph(const unsigned char* data, size_t size, const Layout& layout, int glyph, IString& error,
                           std::vector<uint32_t>* simpleCosts = nullptr);
};

} // namespace Kelvane
