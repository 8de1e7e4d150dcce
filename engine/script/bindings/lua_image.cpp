// Image: PNG decoding into new ImageInfo values and encoding them into byte arrays, files and asset
// bundles. Ranges, file paths and undecodable data are refused with the engine's error.
#include "graphics/image.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luascriptpaths.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

ImageInfo FromMemory(const Bytes& bytes, unsigned offset, unsigned size, Opt<bool> flip)
{
    return Image::LoadPNGFromMemory(bytes, offset, size, flip);
}
ImageInfo FromFile(ScriptFilePath path, Opt<bool> flip) { return Image::LoadPNGFromFile(path, flip); }
ImageInfo FromBundle(const AssetBundle& bundle, IString path, Opt<bool> flip)
{
    return Image::LoadPNGFromAssetBundle(bundle, path, flip);
}
void ToMemory(const ImageInfo& image, Bytes& bytes) { Image::SaveAsPNGToMemory(image, bytes); }
void ToFile(const ImageInfo& image, ScriptFilePath path) { Image::SaveAsPNGToFile(image, path); }
void ToBundle(const ImageInfo& image, AssetBundle& bundle, IString path)
{
    Image::SaveAsPNGToAssetBundle(image, bundle, path);
}

} // namespace

const MemberList* ImageMembers()
{
    static const MemberList rows{
        Static<&FromMemory>("loadPngFromMemory", "LoadPNGFromMemory"),
        Static<&FromFile>("loadPngFromFileSystem", "LoadPNGFromFile"),
        Static<&FromBundle>("loadPngFromAssetBundle", "LoadPNGFromAssetBundle"),
        Static<&ToMemory>("saveAsPngToMemory", "SaveAsPNGToMemory"),
        Static<&ToFile>("saveAsPngToFileSystem", "SaveAsPNGToFile"),
        Static<&ToBundle>("saveAsPngToAssetBundle", "SaveAsPNGToAssetBundle"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
