#pragma once
// AtlasTextureManager: the atlas pages the asset system's atlas builder wrote ("atlas_res"),
// read once at device start. Every page is a texture that loads on its first draw; every packed
// image is an AtlasRegion of a page, found by its asset path.
#include <memory>
#include <string>
#include <unordered_map>

#include "graphics/graphicsresource.h"
#include "graphics/texture.h"

namespace Kelvane {

class TextureManager;

class AtlasRegion : public GraphicsResource {
public:
    AtlasRegion(std::shared_ptr<Texture> page, unsigned int x, unsigned int y, unsigned int width, unsigned int height)
        : m_page(std::move(page)), m_x(x), m_y(y), m_width(width), m_height(height)
    {
    }

    Texture* GetTexture() const { return m_page.get(); }
    const std::shared_ptr<Texture>& GetTexturePtr() const { return m_page; }
    unsigned int GetX() const { return m_x; }
    unsigned int GetY() const { return m_y; }
    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }

private:
    std::shared_ptr<Texture> m_page;
    unsigned int m_x;
    unsigned int m_y;
    unsigned int m_width;
    unsigned int m_height;
};

class AtlasTextureManager {
public:
    // Pages a description may declare.
    static constexpr int MAX_PAGES = 4096;

    AtlasTextureManager(GraphicsDevice* device, TextureManager* textures);
    virtual ~AtlasTextureManager() = default;

    // Reads "atlas_res/base.json" (no file: no atlas) and each atlas it names. A description
    // that cannot be used is logged and skipped, as is an element whose page or rectangle does
    // not exist; a path listed twice keeps its first region.
    void InitAssets();
    bool HasPath(const char* path) const;
    // A path not held raises std::runtime_error "Cannot get key from dictionary.".
    unsigned int GetRegionIDByName(const char* path) const;
    TextureLocation GetTextureLocationByName(const char* path) const;
    std::shared_ptr<AtlasRegion> GetRegion(unsigned int id) { return m_regions.Get(id); }
    GraphicsResourceManager<AtlasRegion>& GetRegionManager() { return m_regions; }
    // Forgets every region.
    void Release();

private:
    void LoadAtlas(const IString& name);

    TextureManager* m_pTextureManager;
    GraphicsResourceManager<AtlasRegion> m_regions;
    std::unordered_map<std::string, unsigned int> m_paths;
};

} // namespace Kelvane
