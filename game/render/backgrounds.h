#pragma once
// The pictures behind the world, as mods define them in "data\backgrounds.json": the background
// pictures named under "backgrounds" and "walls" (biomes name them for their parallax layers,
// bands and wall backdrops), small and large clouds, stars, the sun and the moon.
//
// Filled on the loading thread (register, then initialize, for every mod); read-only afterwards
// by the main thread.
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
}
class Mod;

namespace BgpNS {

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

    // Index 0 stays empty.
    std::vector<Kelvane::TextureLocation> backgrounds;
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
