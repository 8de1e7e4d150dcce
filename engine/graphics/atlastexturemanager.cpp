/*
 * Builds the lookup from an image's asset path to its atlas region. InitAssets reads the list of
 * names and passes each valid one to LoadAtlas, which registers the pages with the texture
 * manager, checks every element against its page, and stores the region in m_regions and its id in
 * m_paths. The queries by path go through m_paths, so they find nothing before InitAssets has run
 * or after Release.
 */
#include "graphics/atlastexturemanager.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "graphics/texturemanager.h"
#include "type/kvrect.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {
const char* const kAtlasFolder = "atlas_res";
}

// Reads no assets. The texture manager is held by plain pointer and not owned, so it must still
// exist when InitAssets runs.
AtlasTextureManager::AtlasTextureManager(GraphicsDevice* device, TextureManager* textures)
    : m_pTextureManager(textures), m_regions(device)
{
}

void AtlasTextureManager::InitAssets()
{
    const IString basePath = Path::Join(kAtlasFolder, "base.json");
    if (!AssetManager::IsPathExist(basePath)) return;
    const Json names = Json::Load(AssetManager::ReadAsString(basePath));
    if (!names.IsArray()) {
        Log::Error("%s is not a list of atlas names", basePath.c_str());
        return;
    }
    for (const Json& entry : names.Elements()) {
        const IString name = entry.ToIString();
        // A name becomes a file name inside the atlas folder.
        if (!entry.IsString() || !Path::IsValidFileName(name)) {
            Log::Error("%s: invalid atlas name \"%s\"", basePath.c_str(), name.c_str());
            continue;
        }
        // Caught per atlas, so one bad description does not stop the rest. Regions stored before
        // the exception stay usable.
        try {
            LoadAtlas(name);
        } catch (const std::exception& e) {
            Log::Error("Cannot load atlas %s: %s", name.c_str(), e.what());
        }
    }
}

void AtlasTextureManager::LoadAtlas(const IString& name)
{
    const Json description = Json::Load(AssetManager::ReadAsString(Path::Join(kAtlasFolder, name + ".json")));
    const Json* countValue = description.TryGetMember("atlasCount");
    const int count = countValue ? countValue->ToInt() : 0;
    // Checked before the loop, since each page counted costs a texture registration. A missing
    // "atlasCount" gives 0, and then every element fails the index check below.
    if (count < 0 || count > MAX_PAGES) {
        Log::Error("Atlas %s: invalid page count %d", name.c_str(), count);
        return;
    }
    std::vector<std::shared_ptr<Texture>> pages;
    for (int i = 0; i < count; ++i) {
        // Must match the file names of the atlas folder: atlas "ui" has the pages "ui___0.png",
        // "ui___1.png" and so on.
        const IString pagePath = Path::Join(kAtlasFolder, IString("%s___%d.png", name.c_str(), i));
        const unsigned int id = m_pTextureManager->LoadTextureFromAsset(pagePath, LoadingStyle::AsynchronousWhenAwake);
        pages.push_back(m_pTextureManager->Get(id));
    }
    const Json* elements = description.TryGetMember("elements");
    if (elements == nullptr || !elements->IsObject()) return;
    for (const auto& member : elements->Members()) {
        const std::string& path = member.first;
        // m_paths is shared by all atlases, so the earlier atlas in the list wins. Testing first
        // avoids creating a region that no path leads to.
        if (m_paths.count(path) != 0) continue;
        const Json* indexValue = member.second.TryGetMember("index");
        const int index = indexValue ? indexValue->ToInt() : 0;
        Rect<int, unsigned int> area;
        if (const Json* areaValue = member.second.TryGetMember("area")) area.FromJson(*areaValue);
        if (index < 0 || index >= count) {
            Log::Error("Atlas %s: %s names page %d of %d", name.c_str(), path.c_str(), index, count);
            continue;
        }
        const Texture& page = *pages[static_cast<size_t>(index)];
        // The sums are made in 64 bits: x = 16 with width 4294967290 would wrap to 10 in 32 bits
        // and pass.
        if (area.x < 0 || area.y < 0 || uint64_t(area.x) + area.width > page.GetWidth() ||
            uint64_t(area.y) + area.height > page.GetHeight()) {
            Log::Error("Atlas %s: the area of %s lies outside its page", name.c_str(), path.c_str());
            continue;
        }
        const unsigned int id = m_regions.Load(std::make_shared<AtlasRegion>(
            pages[static_cast<size_t>(index)], static_cast<unsigned int>(area.x), static_cast<unsigned int>(area.y),
            area.width, area.height));
        m_paths.emplace(path, id);
    }
}

bool AtlasTextureManager::HasPath(const char* path) const { return m_paths.count(path) != 0; }

unsigned int AtlasTextureManager::GetRegionIDByName(const char* path) const
{
    const auto it = m_paths.find(path);
    if (it == m_paths.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return it->second;
}

TextureLocation AtlasTextureManager::GetTextureLocationByName(const char* path) const
{
    return TextureLocation(GetRegionIDByName(path), true, 1);
}

void AtlasTextureManager::Release()
{
    // m_paths holds ids of m_regions, so both are emptied together; a path left behind would lead
    // to an unloaded region.
    m_regions.UnloadAll();
    m_paths.clear();
}

} // namespace Kelvane
