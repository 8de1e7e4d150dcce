/*
 * Registers textures under ids, loads them from several sources and frees the GL side of idle
 * ones. Asset textures are registered first and filled through Awake, so their id exists before
 * their pixels; the other loaders decode and create the GL texture first, and register it last.
 * Unload removes a texture for good, whereas RunGC frees just its GL texture and leaves it
 * registered. The mutex guards the element list and is not recursive, so code holding it must not
 * call Load or Unload of this class.
 */
#include "graphics/texturemanager.h"

#include <exception>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/texturecollection.h"

namespace Kelvane {

TextureManager::TextureManager(GraphicsDevice* device) : GraphicsResourceManager<Texture>(device)
{
    // Textures are registered from loader threads as well as the main thread.
    SetLoadingThreadEnabled(true);
}

unsigned int TextureManager::Load(std::shared_ptr<Texture> texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ResourceManager<Texture>::Load(std::move(texture));
}

unsigned int TextureManager::LoadTextureFromAsset(const IString& path, LoadingStyle style)
{
    unsigned int width = 0;
    unsigned int height = 0;
    // Reads the size alone; a failure here or in the constructor leaves nothing registered.
    Image::GetPNGSizeFromAsset(path, width, height);
    auto texture = std::make_shared<Texture>(m_pDevice, width, height);
    texture->SetAssetSource(path);
    // Must come before Awake, which captures the texture's id for the render operation. With any
    // style other than the two below, the texture stays Disabled until something wakes it.
    const unsigned int id = Load(texture);
    try {
        if (style == LoadingStyle::Immediately) texture->Awake(true);
        else if (style == LoadingStyle::Asynchronous) texture->Awake(false);
    } catch (const std::exception&) {
        // A failed immediate load takes its registration back, so the caller gets the exception
        // and no stray id remains.
        Unload(texture);
        throw;
    }
    return id;
}

// The shared end of the file, bundle and memory loaders. The GL texture is created on the calling
// thread, and if that throws, no id has been handed out.
unsigned int TextureManager::_EmLoadTextureFromImageInfo(ImageInfo&& image)
{
    auto texture = std::make_shared<Texture>(m_pDevice, image.width, image.height);
    texture->CreateTextureHandle(image);
    return Load(texture);
}

unsigned int TextureManager::LoadTextureFromImageInfo(const ImageInfo& image, TextureMagFilter mag, TextureMinFilter min)
{
    auto texture = std::make_shared<Texture>(m_pDevice, image.width, image.height);
    // Both filters are set before the handle is created, because CreateHandle is what passes them
    // to GL.
    texture->SetMagFilter(mag);
    texture->SetMinFilter(min);
    texture->CreateTextureHandle(image);
    return Load(texture);
}

unsigned int TextureManager::LoadTextureFromFile(const IString& path)
{
    return _EmLoadTextureFromImageInfo(Image::LoadPNGFromFile(path, false));
}

unsigned int TextureManager::LoadTextureFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return _EmLoadTextureFromImageInfo(Image::LoadPNGFromAssetBundle(bundle, path, false));
}

unsigned int TextureManager::LoadTextureFromMemory(const Bytes& data)
{
    return _EmLoadTextureFromImageInfo(Image::LoadPNG(data, false));
}

unsigned int TextureManager::LoadTextureFromMemory(const Bytes& data, unsigned int offset, unsigned int size)
{
    return _EmLoadTextureFromImageInfo(Image::LoadPNGFromMemory(data, offset, size, false));
}

unsigned int TextureManager::LoadTextureFromMemory(const unsigned char* data, unsigned int offset, unsigned int size)
{
    return _EmLoadTextureFromImageInfo(Image::LoadPNGFromMemory(data, offset, size, false));
}

TextureLocation TextureManager::LoadTextureLocationFromFile(const IString& path)
{
    return TextureLocation(LoadTextureFromFile(path), false, 1);
}

TextureLocation TextureManager::LoadTextureLocationFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return TextureLocation(LoadTextureFromAssetBundle(bundle, path), false, 1);
}

TextureLocation TextureManager::LoadTextureLocationFromMemory(const Bytes& data)
{
    return TextureLocation(LoadTextureFromMemory(data), false, 1);
}

TextureLocation TextureManager::LoadTextureLocationFromMemory(const Bytes& data, unsigned int offset, unsigned int size)
{
    return TextureLocation(LoadTextureFromMemory(data, offset, size), false, 1);
}

TextureLocation TextureManager::LoadTextureLocationFromMemory(const unsigned char* data, unsigned int offset,
                                                              unsigned int size)
{
    return TextureLocation(LoadTextureFromMemory(data, offset, size), false, 1);
}

void TextureManager::Unload(std::shared_ptr<Texture> texture)
{
    if (!texture) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Makes a second unload harmless: if the id is free or belongs to another texture by now,
    // nothing is disposed.
    if (TryGet(texture->GetID()) != texture) return;
    if (texture->GetHandle() != 0) {
        m_pDevice->DisposeTexture(texture->GetHandle(), false);
        // Holders that outlive the unload must not bind the disposed name.
        texture->SetHandle(0);
        texture->SetLoadingState(LoadingState::Disabled);
    }
    // The collection keeps raw pointers, so the slots are emptied before the manager lets go of
    // its reference.
    if (TextureCollection* collection = m_pDevice->GetTextureCollection()) collection->Forget(texture.get());
    ResourceManager<Texture>::Unload(texture);
    ++m_unloadGeneration;
}

void TextureManager::RunGC()
{
    if (!m_gcEnabled) return;
    // While the collector is switched off, frames are not counted either.
    if (++m_frameCounter < GC_FRAME_INTERVAL) return;
    m_frameCounter = 0;

    std::vector<std::shared_ptr<Texture>> candidates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::shared_ptr<Texture>& texture : m_elements) {
            // Decoded images, font pages and render targets have no source to come back from.
            if (!texture || !texture->CanGC() || !texture->CanReload()) continue;
            // The call also ages the texture or clears its mark, so it belongs after the filters
            // above. A count above 10 is first reached on the 11th idle pass, about 11 x 64 = 704
            // frames after the pass that cleared the mark.
            if (texture->CheckAliveForUnload() > GC_IDLE_PASSES) candidates.push_back(texture);
            // Textures after this point are not aged in this pass; they wait for a later one.
            if (static_cast<int>(candidates.size()) == GC_MAX_PER_PASS) break;
        }
    }
    // The rest runs without the lock; the shared pointers in candidates keep the textures alive
    // meanwhile.
    TextureCollection* collection = m_pDevice->GetTextureCollection();
    for (const std::shared_ptr<Texture>& texture : candidates) {
        // A texture still in a slot is spared. Its idle count stays high, so it is a candidate
        // again next pass unless it gets used.
        if (collection != nullptr && collection->HasTexture(texture.get())) continue;
        texture->FreeTextureHandle();
    }
}

} // namespace Kelvane
