#pragma once
// FontManager: loads fonts by name from files, assets and asset bundles, and hands out a font by
// name, falling back to the first font loaded. One global instance, g_fontManager. Main thread.
#include <memory>
#include <string>
#include <unordered_map>

#include "graphics/font.h"
#include "type/kvstring.h"
#include "utils/kvresourcemanager.h"

namespace Kelvane {

class AssetBundle;
class FileWrapper;

class FontManager : public ResourceManager<Font> {
public:
    // Where the engine's default font lies in the asset store, and the face of that collection
    // that is monospaced ("WenQuanYi Micro Hei Mono": half-width glyphs half an em wide, the
    // others a whole em), for text laid out on a grid of cells.
    static constexpr const char* DEFAULT_FONT_PATH = "Builtin/Fonts/wqy-microhei.ttc";
    static constexpr unsigned int DEFAULT_FONT_MONO_FACE = 1;

    // "Cannot load font: <path>" when the file cannot be read; "Failed to init font." when it is
    // not a font (or the collection has no such face). The first font loaded under a name keeps
    // the name. face picks a font of a collection; a single font is face 0.
    unsigned int LoadFontFromFileSystem(const IString& path, const IString& name, unsigned int face = 0);
    unsigned int LoadFontFromAssetBundle(const AssetBundle& bundle, const IString& path, const IString& name,
                                         unsigned int face = 0);
    // A path naming no asset gives no bytes, refused as "Failed to init font.". Faces of an asset
    // already loaded share its bytes (a collection is megabytes). An asset that lies plainly in a
    // file of its own is mapped rather than read: only the parts of it the glyphs drawn need take
    // memory.
    unsigned int LoadFontFromAsset(const IString& path, const IString& name, unsigned int face = 0);

    // "Cannot get key from dictionary." for an unknown name.
    unsigned int GetIDFromName(const char* name) const;
    bool HasFontByName(const char* name) const;
    // The named font when the name is known, else the font with id 1; "The default font is not
    // exist." when there is none.
    std::shared_ptr<Font> GetFontOrDefault(const IString& name);

    // Frees the font's id and forgets the names that led to it.
    void Unload(std::shared_ptr<Font> font) override;

private:
    unsigned int Register(const IString& name, FontFile file, unsigned int face);
    unsigned int LoadThrough(const FileWrapper& files, const IString& path, const IString& name, unsigned int face);

    std::unordered_map<std::string, unsigned int> m_names;
    // The file of each asset a loaded font was made from, while some font holds it.
    struct KnownFile {
        const unsigned char* data = nullptr;
        size_t size = 0;
        std::weak_ptr<const void> owner;
    };
    std::unordered_map<std::string, KnownFile> m_assetFiles;
};

extern FontManager g_fontManager;

} // namespace Kelvane
