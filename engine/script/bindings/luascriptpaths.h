#pragma once
// Paths that scripts hand to the file system and to the asset store, and the lists of names that
// come back. A script's path never leads out of the folder it belongs to: a file path is relative
// (to the working folder, which holds the data folder) or lies inside the per-user data folder or
// the working folder, and an asset path is relative; in both, ".." parts must not climb above
// where the path starts. Anything else is refused with "Path leads out of its folder: <path>"
// before the file system or the asset store sees it.
#include "script/bindings/luabind.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"

namespace Kelvane {
namespace LuaBind {

// Checked paths, as parameter kinds: a string, a number or nil (the empty path), like any text.
struct ScriptFilePath {
    IString path;
    operator const IString&() const { return path; }
};
struct ScriptAssetPath {
    IString path;
    operator const IString&() const { return path; }
};

// The path when a script may use it; throws std::invalid_argument otherwise.
IString CheckScriptFilePath(IString path);
IString CheckScriptAssetPath(IString path);

template <>
struct ArgKind<ScriptFilePath> {
    using Stored = ScriptFilePath;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::String(L, i, e); }
    static ScriptFilePath Get(lua_State* L, int i) { return ScriptFilePath{CheckScriptFilePath(IString(lua_tostring(L, i)))}; }
};
template <>
struct ArgKind<ScriptAssetPath> {
    using Stored = ScriptAssetPath;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::String(L, i, e); }
    static ScriptAssetPath Get(lua_State* L, int i)
    {
        return ScriptAssetPath{CheckScriptAssetPath(IString(lua_tostring(L, i)))};
    }
};

// Pushes a new table with the names at keys 1 to n.
Pushed PushNameList(lua_State* L, const ArrayList<IString>& names);

} // namespace LuaBind
} // namespace Kelvane
