/*
 * Walks named definitions and hands each to a callback, keeping the surroundings right while the
 * callback runs. ReadDataFile and ReadFolderIn point the texture context at the mod, step the
 * loading counts and reword failures with their source; LoadTexture, called from inside such a
 * callback, depends on that context. The caller owns the done counter and passes it from the
 * file's walk to the folder's, so both count toward one total.
 */
#include "blocks/blockfiles.h"

#include <exception>
#include <stdexcept>

#include "graphics/graphicsdevice.h"
#include "content/textureloadcontext.h"
#include "content/contentkinds.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/topodata.h"
#include "utils/kvassetmanager.h"

namespace ContentFiles {

namespace {

// Resets the texture context however the reading ends.
struct TextureScope {
    TextureScope(const Kelvane::IString& folder, const Kelvane::IString& prefix) { g_textureLoadContext.Set(folder, prefix); }
    // Clears the context instead of restoring an earlier one, so these scopes must not nest: the
    // end of an inner one would leave the outer without a folder.
    ~TextureScope() { g_textureLoadContext.Set("", ""); }
};

} // namespace

void LoadTexture(Kelvane::TextureLocation& location, const Kelvane::IString& name, int scale)
{
    if (g_textureLoadContext.skip || name.Empty()) return;
    // An empty result marks a name that leads out of the context's folder.
    const Kelvane::IString path = g_textureLoadContext.AssetPath(name);
    if (path.Empty())
        throw std::runtime_error(Kelvane::IString("The texture \"%s\" lies outside its folder \"%s\".",
                                                  (g_textureLoadContext.prefix + name).c_str(),
                                                  g_textureLoadContext.folder.c_str())
                                     .Str());
    // Checked before the graphics device is looked at, so a wrong name fails in a program that
    // draws nothing too.
    if (!Kelvane::AssetManager::IsPathExist(path))
        throw std::runtime_error(Kelvane::IString("Cannot find the texture \"%s\".", path.c_str()).Str());
    if (Kelvane::g_pGraphicsDevice) g_textureLoadContext.Load(location, name, scale);
}

// An array of two objects with 2 and 1 members gives 3. Elements that are not objects are passed
// over, so the size of a nested array does not enter the total.
int CountDefinitions(const Kelvane::Json& file)
{
    int n = 0;
    for (const Kelvane::Json& element : file.Elements())
        if (element.IsObject()) n += element.Size();
    return n;
}

void ForEachDefinition(const Kelvane::Json& file, const DefinitionFn& fn)
{
    for (const Kelvane::Json& element : file.Elements())
        for (const Kelvane::Json::Member& member : element.Members()) fn(member.first, member.second);
}

void ReadDataFile(Mod& mod, const char* file, const char* wording, int& done, int following, const DefinitionFn& fn)
{
    try {
        const Kelvane::Json json = ReadModDataFileStrict(mod, file);
        // Returns before done or the loading counts are touched, so a folder read afterwards
        // starts from the same number.
        if (json.IsNull()) return;
        const int total = done + CountDefinitions(json) + following;
        // Lives inside the try, so the context is already cleared when the handler rethrows.
        TextureScope scope(mod.modPath, "textures/");
        ForEachDefinition(json, [&](const std::string& name, const Kelvane::Json& definition) {
            fn(name, definition);
            SetLoadingCounts(++done, total);
        });
    } catch (const std::exception& e) {
        ThrowReaderError(file, wording, e);
    }
}

void RegisterNames(Mod& mod, const char* file, const TopoData& container,
                   const std::function<void(const std::string& name)>& registerName)
{
    int done = 0;
    try {
        const Kelvane::Json json = ReadModDataFileStrict(mod, file);
        const int total = CountDefinitions(json) + static_cast<int>(container.ordered.size());
        for (const Kelvane::Json& element : json.Elements()) {
            for (const Kelvane::Json::Member& member : element.Members()) registerName(member.first);
            SetLoadingCounts(++done, total);
        }
    } catch (const std::exception& e) {
        ThrowReaderError(file, "Register", e);
    }
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        try {
            // The element's id serves as its name here and again in ReadFolderIn, which is why the
            // second phase finds what the first registered.
            registerName(element->id);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
}

void ReadFolder(Mod& mod, const TopoData& container, const char* wording, int& done, const DefinitionFn& fn)
{
    ReadFolderIn(mod, container, wording, done,
                 [&](const std::string& name, const Kelvane::Json& definition, const std::string&) { fn(name, definition); });
}

void ReadFolderIn(Mod& mod, const TopoData& container, const char* wording, int& done, const FolderDefinitionFn& fn)
{
    // With 4 definitions already done and 3 in the folder this gives 7, the total ReadDataFile
    // showed when told that 3 would follow.
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        try {
            // One scope per element, because each definition names its textures relative to its
            // own folder. It ends before the next element begins.
            TextureScope scope(mod.modPath, element->folder);
            fn(element->id, element->json, element->folder.Str());
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), wording, e);
        }
        SetLoadingCounts(++done, total);
    }
}

} // namespace ContentFiles
