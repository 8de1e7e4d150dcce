#pragma once
// The pictures behind the world, as mods define them in "data\backgrounds.json": the background
// pictures named under "backgrounds" and "walls" (biomes name them for their parallax layers,
// bands and wall backdrops), small and large clouds, stars, the sun and the moon.
//
// Filled on the loading thread (register, then initialize, for every mod); read-only afterwards
// by the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
struct ImageInfo;
}
class Mod;

namespace BgpNS {

// Which rows of a picture need blending. Rows above visibleTop are wholly transparent: drawing
// them changes nothing. Rows from opaqueTop to the bottom are wholly opaque: drawn over what lies
// beneath without reading it, they give the same pixels. A picture not looked at has every row
// blended. The rows count in the picture's pixels, of a picture height rows high (0: not known).
//
// The same holds column by column: for each strip of STRIP columns (the last may be narrower),
// its own first visible row and first row from which it is opaque to the bottom, so that the
// clear sky above a ridge is not drawn and the solid ground below it is not blended. Empty when
// not looked at.
struct PictureRows {
    static constexpr int32_t STRIP = 64;

    int32_t height = 0;
    int32_t visibleTop = 0;
    int32_t opaqueTop = INT32_MAX;
    std::vector<int32_t> stripVisibleTop;
    std::vector<int32_t> stripOpaqueTop;

    static PictureRows Of(const Kelvane::ImageInfo& image);
    bool operator==(const PictureRows& o) const
    {
        return height == o.height && visibleTop == o.visibleTop && opaqueTop == o.opaqueTop &&
               stripVisibleTop == o.stripVisibleTop && stripOpaqueTop == o.stripOpaqueTop;
    }
};

class BackgroundRegistry : public ContentStore {
public:
    static constexpr const char* FILE = "data\\backgrounds.json";

    BackgroundRegistry();
    ~BackgroundRegistry() override;

    // Names of the "walls" and then the "backgrounds" objects' members, in the mod's background
    // name table; failures read "data\backgrounds.json Register Error:\n<cause>".
    void Register(Mod& mod);
    // The pictures of the mod's file; failures read "data\backgrounds.json Initialize Error:\n<cause>".
    void Initialize(Mod& mod);
    void Clear();

    // Exactly count entries; new ones are empty locations.
    void ResizeBackgrounds(int count);
    // The picture of a background id; an id outside the table gives an empty location.
    const Kelvane::TextureLocation& Background(int id) const;
    // The rows of a background id's picture; an id outside the table gives every row blended.
    const PictureRows& Rows(int id) const;
    // The pixels of a background id's picture as read from its file (the "backgrounds", not the
    // walls), so that the sky can tint a copy of it ahead; null when not kept.
    std::shared_ptr<const Kelvane::ImageInfo> Pixels(int id) const;

    // Index 0 stays empty.
    std::vector<Kelvane::TextureLocation> backgrounds;
    // Beside backgrounds, of the same size.
    std::vector<PictureRows> backgroundRows;
    // Beside backgrounds, of the same size (or shorter: the rest keep none).
    std::vector<std::shared_ptr<const Kelvane::ImageInfo>> backgroundPixels;
    std::vector<Kelvane::TextureLocation> smallClouds;
    std::vector<Kelvane::TextureLocation> largeClouds;
    std::vector<Kelvane::TextureLocation> stars;
    Kelvane::TextureLocation sun;
    // Only its top-left quarter of the width and half of the height is drawn.
    Kelvane::TextureLocation moon;
};

} // namespace BgpNS

// The registry while the game's content stores exist, else null.
extern BgpNS::BackgroundRegistry* g_backgroundRegistry;
