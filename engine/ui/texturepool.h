#pragma once
// TexturePool: the names under which UI pictures are known. Scripts and mods register texture
// locations (or PNG files) under names; sprites and the UI's JSON refer to textures by those names.
// One process-wide instance, g_uiTexturePool. Every operation takes the pool's lock, so mods may
// register from the loading thread while the main thread draws. The pool forgets every name when
// the graphics device ends (the texture ids die with it).
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "graphics/texture.h"
#include "type/kvstring.h"

namespace Kelvane {
namespace UI {

class TexturePool {
public:
    TexturePool();
    TexturePool(const TexturePool& other);
    TexturePool(TexturePool&& other) noexcept;
    TexturePool& operator=(const TexturePool& other);
    TexturePool& operator=(TexturePool&& other) noexcept;

    // An entry that exists in a map stays unchanged: a registered name keeps its location and a
    // named location keeps its name. A null name counts as the empty one.
    void Register(const char* name, const TextureLocation& location);
    // A name that is not registered throws std::runtime_error "Cannot get key from dictionary.".
    void Unregister(const char* name);
    // A name that is not registered is reported and thrown as Exception
    // "Failed to get TextureLocation (<name>): \nCannot get key from dictionary.".
    TextureLocation Get(const char* name) const;
    // A location without a name throws std::runtime_error "Cannot get key from dictionary.".
    IString GetName(const TextureLocation& location) const;
    bool TryGetName(const TextureLocation& location, IString& name) const;
    bool Contains(const char* name) const;
    // Reads and decodes the PNG file at path, makes a texture of it and registers the name. A
    // file that cannot be read throws the loader's error and registers nothing.
    void RegisterFromFileSystem(const char* name, const char* path);
    size_t Count() const;
    void Clear();

private:
    struct LocationHash {
        size_t operator()(const TextureLocation& l) const { return std::hash<unsigned int>()(l._id) * 2u + (l.isAtlasArea ? 1u : 0u); }
    };
    // Locations are the same picture when their id and kind are.
    struct LocationEqual {
        bool operator()(const TextureLocation& a, const TextureLocation& b) const
        {
            return a._id == b._id && a.isAtlasArea == b.isAtlasArea;
        }
    };
    struct NameHash {
        size_t operator()(const std::string& name) const;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, TextureLocation, NameHash> m_names;
    std::unordered_map<TextureLocation, IString, LocationHash, LocationEqual> m_locations;
};

} // namespace UI

extern UI::TexturePool g_uiTexturePool;

} // namespace Kelvane
