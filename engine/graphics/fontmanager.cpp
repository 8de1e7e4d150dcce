/*
 * Turns a font file from disk, an asset bundle or the asset store into a Font with an id, and maps
 * names to those ids. The loaders all end in Register, which creates the font and records its
 * name. Lookups go from name to id to font, so a name can outlast its font unless Unload removes
 * both. Asset loads also share file bytes between fonts through weak references.
 */
#include "graphics/fontmanager.h"

#include <stdexcept>

#include "core/kvscriptnotify.h"
#include "platform/kvmappedfile.h"
#include "utils/kvassetmanager.h"
#include "utils/kvfilewrapper.h"

namespace Kelvane {

FontManager g_fontManager;

unsigned int FontManager::Register(const IString& name, FontFile file, unsigned int face)
{
    // The font is loaded before its name is recorded, so a load that throws leaves no name behind.
    // A name already taken keeps its old id, though the new id is still returned.
    const unsigned int id = Load(std::make_shared<Font>(name, std::move(file), face));
    m_names.emplace(name.Str(), id);
    return id;
}

unsigned int FontManager::LoadThrough(const FileWrapper& files, const IString& path, const IString& name,
                                      unsigned int face)
{
    Bytes bytes;
    if (!files.Open(path, bytes)) ReportAndThrow(IString("Cannot load font: %s", path.c_str()));
    return Register(name, FontFile::Of(std::make_shared<const Bytes>(std::move(bytes))), face);
}

unsigned int FontManager::LoadFontFromFileSystem(const IString& path, const IString& name, unsigned int face)
{
    return LoadThrough(FileWrapper(), path, name, face);
}

unsigned int FontManager::LoadFontFromAssetBundle(const AssetBundle& bundle, const IString& path, const IString& name,
                                                  unsigned int face)
{
    return LoadThrough(FileWrapper(&bundle), path, name, face);
}

unsigned int FontManager::LoadFontFromAsset(const IString& path, const IString& name, unsigned int face)
{
    KnownFile& known = m_assetFiles[path.Str()];
    FontFile file;
    // The raw pointer in the entry is valid only while the owner lives. Locking proves that and
    // keeps the bytes alive until the new font holds them; a new or expired entry takes the other
    // branch.
    if (std::shared_ptr<const void> owner = known.owner.lock()) {
        file.data = known.data;
        file.size = known.size;
        file.owner = std::move(owner);
    } else {
        IString disk;
        size_t size = 0;
        std::shared_ptr<const Platform::MappedFile> mapped;
        if (AssetManager::FindPlainFile(path, disk, size)) mapped = Platform::MappedFile::Open(disk.Str());
        // A file of another size than the store's index gives is read as any other asset is.
        if (mapped && (size == AssetManager::kAnySize || mapped->Size() == size)) file = FontFile::Of(std::move(mapped));
        else file = FontFile::Of(std::make_shared<const Bytes>(AssetManager::ReadAsBytes(path)));
        known.data = file.data;
        known.size = file.size;
        // Held weakly, so this map does not keep a file in memory after its last font is gone.
        known.owner = file.owner;
    }
    return Register(name, std::move(file), face);
}

unsigned int FontManager::GetIDFromName(const char* name) const
{
    auto found = m_names.find(name ? name : "");
    if (found == m_names.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return found->second;
}

bool FontManager::HasFontByName(const char* name) const { return m_names.count(name ? name : "") != 0; }

std::shared_ptr<Font> FontManager::GetFontOrDefault(const IString& name)
{
    if (!name.Empty()) {
        auto found = m_names.find(name.Str());
        if (found != m_names.end()) {
            std::shared_ptr<Font> font = TryGet(found->second);
            if (font) return font;
        }
    }
    std::shared_ptr<Font> first = TryGet(1);
    if (!first) ReportAndThrow(IString("The default font is not exist."));
    return first;
}

void FontManager::Unload(std::shared_ptr<Font> font)
{
    // Comparing the font itself, not just the id, keeps a font this manager does not hold from
    // removing another one's names.
    if (!font || TryGet(font->GetID()) != font) return;
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->second == font->GetID()) it = m_names.erase(it);
        else ++it;
    }
    ResourceManager<Font>::Unload(font);
}

} // namespace Kelvane
