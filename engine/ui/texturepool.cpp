/*
 * Keeps two hash maps under one mutex, name to location and location to name, so that a picture
 * can be looked up from either side. Register fills both maps, and RegisterFromFileSystem ends in
 * Register once it has a texture id. Several names may share one location, but a location answers
 * with a single name. Look-ups hand out copies, so nothing a caller holds points into the maps.
 */
#include "ui/texturepool.h"

#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/renderthread.h"
#include "graphics/texturemanager.h"
#include "ui/rttpool.h"
#include "utils/kvstringkey.h"

namespace Kelvane {

UI::TexturePool g_uiTexturePool;

namespace UI {

namespace {
constexpr size_t kBuckets = 8;
[[noreturn]] void MissingKey() { throw std::runtime_error("Cannot get key from dictionary."); }
} // namespace

size_t TexturePool::NameHash::operator()(const std::string& name) const { return StringKey::Hash(name.c_str()); }

TexturePool::TexturePool() : m_names(kBuckets), m_locations(kBuckets)
{
    m_names.max_load_factor(1.0f);
    m_locations.max_load_factor(1.0f);
}

TexturePool::TexturePool(const TexturePool& other)
{
    // Only the source is locked: no other thread can know the object under construction yet.
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_names = other.m_names;
    m_locations = other.m_locations;
}

TexturePool::TexturePool(TexturePool&& other) noexcept
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_names = std::move(other.m_names);
    m_locations = std::move(other.m_locations);
}

TexturePool& TexturePool::operator=(const TexturePool& other)
{
    // Must come before the lock: m_mutex is not recursive, and self-assignment would lock it
    // twice.
    if (this == &other) return *this;
    // Takes both mutexes without deadlock, even while another thread assigns the same two pools
    // the other way round.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_names = other.m_names;
    m_locations = other.m_locations;
    return *this;
}

TexturePool& TexturePool::operator=(TexturePool&& other) noexcept
{
    if (this == &other) return *this;
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_names = std::move(other.m_names);
    m_locations = std::move(other.m_locations);
    return *this;
}

void TexturePool::Register(const char* name, const TextureLocation& location)
{
    ListenForDeviceRelease();
    const std::string key = name ? name : "";
    std::lock_guard<std::mutex> lock(m_mutex);
    // emplace leaves an existing key alone. With "a" and then "b" registered at one location, both
    // names find it, while GetName answers "a".
    m_locations.emplace(location, IString(key));
    m_names.emplace(key, location);
}

void TexturePool::Unregister(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_names.find(name ? name : "");
    if (it == m_names.end()) MissingKey();
    // The location goes first because it->second lives in the name's entry; after erasing that
    // entry the reference would dangle.
    m_locations.erase(it->second);
    m_names.erase(it);
}

TextureLocation TexturePool::Get(const char* name) const
{
    const std::string key = name ? name : "";
    {
        // The inner scope releases the lock before the failure is reported, so reporting never
        // runs with the pool locked.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_names.find(key);
        if (it != m_names.end()) return it->second;
    }
    ReportAndThrow("Failed to get TextureLocation (%s): \n%s", key.c_str(), "Cannot get key from dictionary.");
}

IString TexturePool::GetName(const TextureLocation& location) const
{
    IString name;
    if (!TryGetName(location, name)) MissingKey();
    return name;
}

bool TexturePool::TryGetName(const TextureLocation& location, IString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_locations.find(location);
    if (it == m_locations.end()) return false;
    name = it->second;
    return true;
}

bool TexturePool::Contains(const char* name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names.count(name ? name : "") != 0;
}

void TexturePool::RegisterFromFileSystem(const char* name, const char* path)
{
    GraphicsDevice* device = g_pGraphicsDevice;
    if (device == nullptr) ReportAndThrow(IString("Cannot register a UI texture from a file without a graphics device."));
    // Decoding comes before any texture is made, so a bad file leaves nothing behind.
    ImageInfo image = Image::LoadPNGFromFile(IString(path ? path : ""), false);
    TextureManager& textures = *device->GetTextureManager();
    unsigned int id;
    if (device->IsDeviceThread()) {
        id = textures.LoadTextureFromImageInfo(image, TextureMagFilter::Nearest, TextureMinFilter::Nearest);
    } else {
        // Another thread (a mod loading) makes no OpenGL call: the texture is made now and its
        // pixels go up on the main thread's next pass of the render queue.
        const std::shared_ptr<Texture> texture = std::make_shared<Texture>(device, image.width, image.height);
        id = textures.Load(texture);
        // Moves the pixels out of image, so its width and height had to be read for the texture
        // before this.
        RenderOpParam op = RenderOpParam::CreateLoadingTextureParam(id, std::move(image));
        op.texture = texture;
        g_renderThread.AddOp(std::move(op));
    }
    // Off the device thread the name is usable before the pixels have gone up.
    Register(name, TextureLocation(id, false, 1));
}

size_t TexturePool::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names.size();
}

void TexturePool::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.clear();
    m_locations.clear();
}

} // namespace UI
} // namespace Kelvane
