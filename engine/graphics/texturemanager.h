#pragma once
// TextureManager: owns every texture of the device by 1-based id and loads them from assets
// (immediately, asynchronously, or on first draw), files, bundles, memory or decoded images.
// Once every 64 frames its collector frees the GL textures of up to 10 textures that have not
// been used for 11 passes -- only of textures that can come back from their asset source.
// Registration, removal and the collector's scan are serialised by the manager's mutex, so
// textures may be registered from any thread; GL work stays on the main thread.
#include <atomic>
#include <memory>
#include <mutex>

#include "graphics/graphicsresource.h"
#include "graphics/texture.h"
#include "type/kvimageinfo.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetBundle;

class TextureManager : public GraphicsResourceManager<Texture> {
public:
    static constexpr unsigned int GC_FRAME_INTERVAL = 64;
    static constexpr int GC_IDLE_PASSES = 10;
    static constexpr int GC_MAX_PER_PASS = 10;

    explicit TextureManager(GraphicsDevice* device);

    // Registers a texture made elsewhere (a render target's colour texture), under the mutex.
    unsigned int Load(std::shared_ptr<Texture> texture);

    // The size comes from the PNG header at once (a path naming no PNG, or a size outside 1 to
    // the largest side, is reported and thrown and registers nothing); the pixels follow by the
    // style. The id is valid at once in every style.
    unsigned int LoadTextureFromAsset(const IString& path, LoadingStyle style);
    unsigned int LoadTextureFromFile(const IString& path);
    unsigned int LoadTextureFromAssetBundle(const AssetBundle& bundle, const IString& path);
    unsigned int LoadTextureFromMemory(const Bytes& data);
    unsigned int LoadTextureFromMemory(const Bytes& data, unsigned int offset, unsigned int size);
    unsigned int LoadTextureFromMemory(const unsigned char* data, unsigned int offset, unsigned int size);
    TextureLocation LoadTextureLocationFromFile(const IString& path);
    TextureLocation LoadTextureLocationFromAssetBundle(const AssetBundle& bundle, const IString& path);
    TextureLocation LoadTextureLocationFromMemory(const Bytes& data);
    TextureLocation LoadTextureLocationFromMemory(const Bytes& data, unsigned int offset, unsigned int size);
    TextureLocation LoadTextureLocationFromMemory(const unsigned char* data, unsigned int offset, unsigned int size);
    // A texture of the image's size made at once with the two filters.
    unsigned int LoadTextureFromImageInfo(const ImageInfo& image, TextureMagFilter mag, TextureMinFilter min);

    // A loaded texture's GL name goes to deferred disposal; then the id is freed.
    void Unload(std::shared_ptr<Texture> texture) override;
    // Counts frames; every 64th runs a collector pass.
    void RunGC();
    void SetGCEnabled(bool enabled) { m_gcEnabled = enabled; }
    bool IsGCEnabled() const { return m_gcEnabled; }

    // Incremented by every unload: a cache of textures by id is stale once this moves.
    unsigned int GetUnloadGeneration() const { return m_unloadGeneration.load(); }

private:
    unsigned int _EmLoadTextureFromImageInfo(ImageInfo&& image);

    bool m_gcEnabled = true;
    unsigned int m_frameCounter = 0;
    std::mutex m_mutex;
    std::atomic<unsigned int> m_unloadGeneration{0};
};

} // namespace Kelvane
