#pragma once
// Textures: TextureLocation, the value by which every other part names a drawable image; the
// texture classes; and their loading life cycle: Disabled (no GL texture) -> Loading (a decode
// is under way) -> Loaded -> Disabled again when the collector frees an idle texture that can
// be loaded again from its asset source.
#include <atomic>
#include <cstdint>

#include "graphics/graphicsresource.h"
#include "graphics/renderstates.h"
#include "type/kvimageinfo.h"
#include "type/kvstring.h"
#include "utils/kvenums.h"

namespace Kelvane {

// A pixel format number; every texture made here is RGBA8 (format 0).
using SurfaceFormat = int;

struct TextureLocation {
    enum Kind : int { TEXTURE = 0, ATLAS_AREA = 1 };

    // A texture id, or an atlas region id; 0 names no image.
    unsigned int _id = 0;
    bool isAtlasArea = false;
    // Logical units per texel, at least 1.
    int scale = 1;

    TextureLocation() = default;
    TextureLocation(unsigned int id, bool atlasArea, int scale_) : _id(id), isAtlasArea(atlasArea), scale(scale_) {}
    bool operator==(const TextureLocation& o) const
    {
        return _id == o._id && isAtlasArea == o.isAtlasArea && scale == o.scale;
    }
    bool operator!=(const TextureLocation& o) const { return !(*this == o); }
};

class ITexture : public GraphicsResource {
public:
    ITexture(GraphicsDevice* device, SurfaceFormat format, unsigned int levelCount);
    ITexture(const ITexture& o);
    ITexture& operator=(const ITexture& o);

    SurfaceFormat GetFormat() const { return m_format; }
    unsigned int GetLevelCount() const { return m_levelCount; }
    unsigned int GetTargetGL() const { return m_targetGL; }
    TextureMinFilter GetMinFilter() const { return m_minFilter; }
    void SetMinFilter(TextureMinFilter filter) { m_minFilter = filter; }
    TextureMagFilter GetMagFilter() const { return m_magFilter; }
    void SetMagFilter(TextureMagFilter filter) { m_magFilter = filter; }
    LoadingState GetLoadingState() const { return m_loadingState.load(); }
    void SetLoadingState(LoadingState state) { m_loadingState.store(state); }
    const IString& GetAssetSource() const { return m_assetSource; }
    void SetAssetSource(IString source) { m_assetSource = std::move(source); }
    void SetGCEnabled(bool enabled) { m_gcEnabled = enabled; }
    bool CanGC() const { return m_gcEnabled; }
    // Only a texture with an asset source can come back after the collector freed it.
    bool CanReload() const { return !m_assetSource.Empty(); }
    unsigned int GetContentVersion() const { return m_contentVersion; }
    unsigned int GetSortKey() const { return m_sortKey; }
    int GetIdleCount() const { return m_idleCount; }

    bool Available() const { return GetLoadingState() == LoadingState::Loaded; }
    // Marks a loaded texture as used since the last collector pass.
    void KeepAlive();
    // -1 when not loaded, or when it was used (which clears the mark); otherwise the idle
    // count after incrementing it.
    int CheckAliveForUnload();

    // 1 plus how often the largest of the three can be halved before it reaches 1.
    static unsigned int CalculateMipLevels(unsigned int a, unsigned int b, unsigned int c);

protected:
    SurfaceFormat m_format;
    unsigned int m_levelCount;
    unsigned int m_targetGL = 0;
    TextureMinFilter m_minFilter = TextureMinFilter::Nearest;
    TextureMagFilter m_magFilter = TextureMagFilter::Nearest;
    bool m_gcEnabled = true;
    bool m_alive = false;
    int m_idleCount = 0;
    IString m_assetSource;
    // Written by the thread that wakes the texture and by the main thread.
    std::atomic<LoadingState> m_loadingState{LoadingState::Disabled};
    unsigned int m_contentVersion = 0;
    unsigned int m_sortKey;

    static std::atomic<unsigned int> sSortKey;
};

class Texture : public ITexture {
public:
    enum SurfaceType : unsigned int { Normal = 0, RenderTargetColor = 1 };

    // Sides from 1 to the largest texture side; other sizes are reported and thrown.
    Texture(GraphicsDevice* device, unsigned int width, unsigned int height);
    Texture(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap, SurfaceFormat format,
            SurfaceType surfaceType = Normal);
    Texture(const Texture&) = default;
    Texture& operator=(const Texture&) = default;

    unsigned int GetWidth() const { return m_width; }
    unsigned int GetHeight() const { return m_height; }
    float GetTexelWidth() const { return m_texelWidth; }
    float GetTexelHeight() const { return m_texelHeight; }
    SurfaceType GetSurfaceType() const { return m_surfaceType; }
    TextureLocation GetTextureLocation() const { return TextureLocation(GetID(), false, 1); }

    // Creates the GL texture (RGBA8, level 0) from width x height x 4 bytes of pixels, or with
    // no data when pixels is null; a GL texture it had before goes to deferred disposal. A
    // failure is reported and thrown as "Failed to create texture: \n<cause>".
    void CreateTextureHandle(unsigned int width, unsigned int height, const unsigned char* pixels);
    // The image must be RGBA and hold width x height x 4 bytes.
    void CreateTextureHandle(const ImageInfo& image);
    // Creates a coverage texture without data: one byte a texel, sampled as white with that byte
    // as alpha. It shows what an RGBA texture of white pixels with coverage alpha shows (a font's
    // glyph page) in a quarter of the memory. UpdateRegion takes RGBA pixels still and keeps their
    // alpha. Failures as CreateTextureHandle's.
    void CreateCoverageTextureHandle(unsigned int width, unsigned int height);
    bool IsCoverage() const { return m_coverage; }
    // Replaces a width x height rectangle of a loaded texture's level 0 at (x, y) with the same
    // rectangle of an RGBA image whose rows are rowLength pixels long (pixels is the image's
    // first pixel); a rectangle outside the texture, or a texture not loaded, is reported and
    // thrown.
    void UpdateRegion(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                      const unsigned char* pixels, unsigned int rowLength);
    // A new GL texture from the image; the old one goes to deferred disposal.
    void SetData(const ImageInfo& image, unsigned int, unsigned int);
    // The box of texels [x0, x1) x [y0, y1) outside which every texel is fully transparent: found
    // when the texture is made from pixels, the whole texture when it is made without them, drawn
    // into or changed in part since. Empty (x0 == x1) when every texel is transparent.
    struct TexelBox {
        unsigned int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    const TexelBox& GetVisibleTexels() const { return m_visible; }
    // Whether every texel is fully opaque: found when the texture is made from pixels; false when
    // made without them, drawn into or changed in part since. Drawn opaquely under an opaque
    // colour, such a texture replaces what it covers whether blended or not.
    bool IsOpaque() const { return m_opaque; }
    // Stores the size; a loaded texture's level 0 is re-specified without data.
    void SetSize(unsigned int width, unsigned int height);
    // Starts loading from the asset source: only a Disabled texture with a source is woken.
    // With immediately the decode and the GL texture happen now on this thread (the main
    // thread); otherwise the decode runs on the render thread's worker and the GL texture is
    // made when the main thread drains the render operations.
    void Awake(bool immediately);
    // Deletes the GL texture now; the texture becomes Disabled.
    void FreeTextureHandle();

private:
    void CreateHandle(unsigned int width, unsigned int height, const unsigned char* pixels);
    void SetSizeFields(unsigned int width, unsigned int height);
    void PlatformUpdateSize();

    unsigned int m_width = 0;
    unsigned int m_height = 0;
    float m_texelWidth = 0;
    float m_texelHeight = 0;
    SurfaceType m_surfaceType = Normal;
    bool m_coverage = false;
    TexelBox m_visible;
    bool m_opaque = false;
};

// A cube texture's description; nothing creates a GL texture for it.
class TextureCube : public ITexture {
public:
    TextureCube(GraphicsDevice* device, unsigned int size);
    TextureCube(GraphicsDevice* device, unsigned int size, bool mipmap, SurfaceFormat format);
    TextureCube(GraphicsDevice* device, unsigned int size, bool mipmap, SurfaceFormat format, bool);
    unsigned int GetSize() const { return m_size; }

private:
    unsigned int m_size;
};

} // namespace Kelvane
