// File and AssetManager: the disk and the asset store by path. Paths from scripts are checked
// first (luascriptpaths.h). Saves that fail return their failure as well as logging it: saveString
// gives nil and the reason instead of its text, saveBytes false and the reason.
#include <cstdint>
#include <stdexcept>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luascriptpaths.h"
#include "script/bindings/luavalues.h"
#include "utils/kvassetmanager.h"
#include "utils/kvfile.h"
#include "utils/kvpath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// The results of a failed save: nil or false, then the reason.
Pushed SaveFailed(lua_State* L, const IString& path, bool asNil)
{
    // The first result mirrors what the caller gives on success: SaveString returns text, so it
    // fails with nil, while SaveBytes returns true, so it fails with false. Both count as false in
    // a Lua condition.
    if (asNil) lua_pushnil(L);
    else lua_pushboolean(L, 0);
    // The path shown is the one FixFileSystemPath returns, which may differ from what the script
    // wrote. Lua makes its own copy of the text, so the temporary string only has to last until
    // the end of this statement.
    lua_pushfstring(L, "Cannot save file path: %s", Path::FixFileSystemPath(path).c_str());
    // The number must match the values pushed above, here the nil or false and the reason.
    return Pushed{2};
}

Pushed SaveString(lua_State* L, ScriptFilePath path, Opt<IString> text)
{
    // Success gives back the text itself rather than true. Saving an empty text is still told
    // apart from a failure, because an empty string counts as true in Lua and only nil or false
    // does not.
    if (File::Save(path, text.value)) {
        lua_pushstring(L, text.value.c_str());
        return Pushed{1};
    }
    return SaveFailed(L, path, true);
}
Pushed SaveBytes(lua_State* L, ScriptFilePath path, const Bytes& bytes)
{
    if (!File::Save(path, bytes)) return SaveFailed(L, path, false);
    lua_pushboolean(L, 1);
    return Pushed{1};
}
// A range outside the array is refused before anything is written.
Pushed SaveBytesRange(lua_State* L, ScriptFilePath path, const Bytes& bytes, unsigned offset, unsigned count)
{
    // The sum is made in 64 bits because a 32-bit one could wrap: offset 4294967295 with count 2
    // would come to 1 and pass. The end may equal the array's size: for 10 bytes, offset 4 with
    // count 6 is accepted and count 7 is refused.
    if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(bytes.Count()))
        throw std::out_of_range("invalid vector<T> subscript");
    // A bad range has already thrown by now, so false and a reason mean that the save itself
    // failed.
    if (!File::Save(path, bytes, offset, count)) return SaveFailed(L, path, false);
    lua_pushboolean(L, 1);
    return Pushed{1};
}
// The path's check hangs on the parameter type: ScriptFilePath for the disk here, ScriptAssetPath
// for the asset store below. A new function that takes a script's path needs one of the two, not a
// plain IString.
IString ReadAsString(ScriptFilePath path) { return File::ReadAsString(path); }
Bytes ReadAsBytes(ScriptFilePath path) { return File::ReadAsBytes(path, false, 0, 0); }
FileTimeType GetLastWriteTime(ScriptFilePath path) { return File::GetLastWriteTime(path); }
bool IsPathExist(ScriptFilePath path) { return File::IsPathExist(path); }
void OpenFolderWindow(ScriptFilePath path) { File::OpenFolderWindow(path); }
void MakeFolder(ScriptFilePath path) { File::CheckAndMakeFolder(path); }
Pushed FileSubFolders(lua_State* L, ScriptFilePath path, Opt<bool> withFolderPath)
{
    return PushNameList(L, File::GetAllSubFolders(path, withFolderPath));
}
// Only the folder is a checked path; the extension is an ordinary string handed on as it is.
Pushed FileFiles(lua_State* L, ScriptFilePath folder, IString extension, Opt<bool, 1> removeExtension,
                 Opt<bool> withFolderPath, Opt<bool> recursive)
{
    return PushNameList(L, File::GetAllFiles(folder, extension, removeExtension, withFolderPath, recursive));
}

IString AssetReadAsString(ScriptAssetPath path) { return AssetManager::ReadAsString(path); }
Bytes AssetReadAsBytes(ScriptAssetPath path) { return AssetManager::ReadAsBytes(path, false, 0, 0); }
bool AssetIsPathExist(ScriptAssetPath path) { return AssetManager::IsPathExist(path); }
FileTimeType AssetGetLastWriteTime(ScriptAssetPath path) { return AssetManager::GetLastWriteTime(path); }
// Works across both stores, so each root has its own path type: the source is on disk and the
// target root is in the asset store. Swapping the two would apply the wrong check to each.
IString GenPackFromSource(ScriptFilePath sourceRoot, const char* folderName, ScriptAssetPath assetRootPath)
{
    return AssetManager::GenPackFromSource(sourceRoot, IString(folderName), assetRootPath);
}
Pushed AssetSubFolders(lua_State* L, ScriptAssetPath path, Opt<bool> withFolderPath)
{
    return PushNameList(L, AssetManager::GetAllSubFolders(path, withFolderPath));
}
Pushed AssetFiles(lua_State* L, ScriptAssetPath folder, IString extension, Opt<bool, 1> removeExtension,
                  Opt<bool> withFolderPath, Opt<bool> recursive)
{
    return PushNameList(L, AssetManager::GetAllFiles(folder, extension, removeExtension, withFolderPath, recursive));
}

} // namespace

const MemberList* FileMembers()
{
    // Two rows share the name saveBytes, one for the whole array and one with an offset and a
    // count. The list is built on the first call and lives until the program ends, so the returned
    // pointer stays valid.
    static const MemberList rows{
        Static<&SaveString>("saveString"),
        Static<&SaveBytes>("saveBytes"),
        Static<&SaveBytesRange>("saveBytes"),
        Static<&ReadAsString>("readAsString"),
        Static<&ReadAsBytes>("readAsBytes"),
        Static<&GetLastWriteTime>("getLastWriteTime"),
        Static<&IsPathExist>("isPathExist"),
        Static<&OpenFolderWindow>("openFolderWindow"),
        Static<&MakeFolder>("makeFolder"),
    };
    return &rows;
}

const MemberList* FileExtension()
{
    // Both functions hand their names to PushNameList, which makes the Lua result.
    static const MemberList rows{
        Static<&FileSubFolders>("getAllSubFolders"),
        Static<&FileFiles>("getAllFiles"),
    };
    return &rows;
}

const MemberList* AssetManagerMembers()
{
    // The read and query names match those of File, so a script uses either store in the same way,
    // but no row here saves text or bytes.
    static const MemberList rows{
        Static<&AssetReadAsString>("readAsString"),
        Static<&AssetReadAsBytes>("readAsBytes"),
        Static<&AssetIsPathExist>("isPathExist"),
        Static<&AssetGetLastWriteTime>("getLastWriteTime"),
        Static<&GenPackFromSource>("genPackFromSource"),
    };
    return &rows;
}

const MemberList* AssetManagerExtension()
{
    static const MemberList rows{
        Static<&AssetSubFolders>("getAllSubFolders"),
        Static<&AssetFiles>("getAllFiles"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
