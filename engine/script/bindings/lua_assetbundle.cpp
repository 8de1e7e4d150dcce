// AssetBundle: an in-memory tree of files that scripts fill, read, list, copy and keep on disk.
// Paths on disk are script file paths (see luascriptpaths.h); a save that fails returns false and
// the reason, besides the log line.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luascriptpaths.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Binds AssetBundle as a value type: scripts make an empty bundle, fill it from disk, bytes or
// text, then query it or save it. The wrappers mostly convert arguments and forward to the bundle,
// with paths inside it passed as IString and paths on disk as ScriptFilePath. Functions that
// return a varying number of results or a list push them on the Lua stack themselves.
AssetBundle MakeEmpty() { return AssetBundle(); }

void LoadFromFileSystem(AssetBundle& b, ScriptFilePath path) { b.LoadFromFileSystem(path); }
Pushed SaveToFileSystem(lua_State* L, const AssetBundle& b, ScriptFilePath path)
{
    // Success gives the single value true; failure gives false and a message, so a script can
    // write local ok, reason = bundle:saveToFileSystem(path).
    if (b.SaveToFileSystem(path)) {
        lua_pushboolean(L, 1);
        return Pushed{1};
    }
    lua_pushboolean(L, 0);
    // Lua makes its own copy of the formatted text, so the message does not depend on path after
    // the call.
    lua_pushfstring(L, "Cannot save file path: %s", path.path.c_str());
    return Pushed{2};
}
void AddRange(AssetBundle& b, const char* path, const Bytes& data, unsigned offset, unsigned count)
{
    // Offset and count are passed on as given; no range test is made in this function.
    b.AddFileData(IString(path), data, offset, count);
}
void AddBytes(AssetBundle& b, const char* path, const Bytes& data) { b.AddFileData(IString(path), data); }
// The text arrives as a C string and so ends at its first zero byte: "ab\0cd" would store only
// "ab". Data with zero bytes in it belongs in the Bytes overload.
void AddText(AssetBundle& b, const char* path, const char* text) { b.AddFileData(IString(path), IString(text)); }
IString GetFileString(const AssetBundle& b, const char* path) { return b.GetFileString(IString(path)); }
Bytes GetFileBytes(const AssetBundle& b, const char* path) { return b.GetFileBytes(IString(path)); }
void Clear(AssetBundle& b) { b.Clear(); }
void FreeMemory(AssetBundle& b) { b.FreeMemory(); }
bool IsFileExist(const AssetBundle& b, const char* path) { return b.IsFileExist(IString(path)); }
bool IsFolderExist(const AssetBundle& b, const char* path) { return b.IsFolderExist(IString(path)); }
// Returning by value runs the bundle's copy constructor, and the script receives that new object.
AssetBundle Clone(const AssetBundle& b) { return b; }

Pushed GetAllSubFolders(lua_State* L, const AssetBundle& b, Opt<IString> path, Opt<bool> withFolderPath)
{
    // Both arguments may be left out. The path is taken through .value because the call needs the
    // IString itself.
    return PushNameList(L, b.GetAllSubFolders(path.value, withFolderPath));
}
Pushed GetAllFiles(lua_State* L, const AssetBundle& b, RequiredText folder, RequiredText extension,
                   Opt<bool, 1> removeExtension, Opt<bool> withFolderPath, Opt<bool> recursive)
{
    // Folder and extension must be given, while the three flags are optional. Only removeExtension
    // has 1 as its default, so a call with two arguments asks for names without extensions,
    // without folder paths and without recursion.
    return PushNameList(L, b.GetAllFiles(IString(folder.text), IString(extension.text), removeExtension,
                                         withFolderPath, recursive));
}

} // namespace

const MemberList* AssetBundleMembers()
{
    // The three addFileData rows are told apart by their arguments: bytes with a range, whole
    // bytes, or text.
    static const MemberList rows{
        Pure(Ctor<&MakeEmpty>()),
        Method<&LoadFromFileSystem>("loadFromFileSystem", "LoadFromFileSystem"),
        Method<&SaveToFileSystem>("saveToFileSystem", "SaveToFileSystem"),
        Method<&AddRange>("addFileData", "AddFileData"),
        Method<&AddBytes>("addFileData", "AddFileData"),
        Method<&AddText>("addFileData", "AddFileData"),
        Method<&GetFileString>("getFileString", "GetFileString"),
        Method<&GetFileBytes>("getFileBytes", "GetFileBytes"),
        Pure(Method<&Clear>("clear", "Clear")),
        Pure(Method<&FreeMemory>("freeMemory", "FreeMemory")),
        Pure(Method<&IsFileExist>("isFileExist", "IsFileExist")),
        Pure(Method<&IsFolderExist>("isFolderExist", "IsFolderExist")),
    };
    return &rows;
}

const MemberList* AssetBundleReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

const MemberList* AssetBundleExtension()
{
    static const MemberList rows{
        Pure(Static<&MakeEmpty>("new")),
        Pure(Method<&GetAllSubFolders>("getAllSubFolders", "GetAllSubFolders")),
        Pure(Method<&GetAllFiles>("getAllFiles", "GetAllFiles")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
