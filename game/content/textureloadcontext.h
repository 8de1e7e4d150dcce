#pragma once
// TextureLoadContext: how the content loaders load their textures. A loader sets the asset folder
// of the mod it reads and the prefix its texture names are relative to ("textures/"), loads its
// textures by name, and resets the context afterwards, so a stale folder never leaks into the
// next loader. While skip is set nothing is loaded.
//
// Texture names come from mod data: a name that would lead out of the context's folder is refused
// with an error naming it. The one instance, g_textureLoadContext, is used by one thread at a
// time (the loading thread while it loads, the main thread before and after).
#include "graphics/texture.h"
#include "type/kvrect.h"
#include "type/kvstring.h"

class Mod;

class TextureLoadContext {
public:
    // Folder and prefix assigned, no mod, skip cleared.
    void Set(const Kelvane::IString& folder, const Kelvane::IString& prefix);
    // The texture of prefix + name (up to a zero byte) below the folder, at the given scale,
    // decoded asynchronously when first drawn. Leaves the location as it was while skip is set.
    // Throws std::runtime_error for a name that leaves the folder.
    void Load(Kelvane::TextureLocation& location, const Kelvane::IString& name, int scale) const;
    // The asset path Load would read for the name, or empty when the name leaves the folder.
    Kelvane::IString AssetPath(const Kelvane::IString& name) const;

    Mod* mod = nullptr;
    bool skip = false;
    Kelvane::IString prefix;
    Kelvane::IString folder;
};

extern TextureLoadContext g_textureLoadContext;

// The source rectangle of a texture or atlas region, in logical units.
Kelvane::Rect<int, unsigned int> GetTextureSourceRect(const Kelvane::TextureLocation& location);
