/*
 * Checks paths from scripts while arguments are read, throwing on a refusal, and hands accepted
 * ones back as they came: the fixed form serves only the file check.
 */
#include "script/bindings/luascriptpaths.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "utils/kvfile.h"
#include "utils/kvpath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

[[noreturn]] void Refuse(const IString& path)
{
    throw std::invalid_argument("Path leads out of its folder: " + path.Str());
}

// Whether the absolute path lies in root (or is root) without climbing out of it.
bool IsBeneath(const IString& root, const IString& path)
{
    // An empty or relative root holds nothing, so a missing data folder admits no path.
    return !root.Empty() && Path::IsAbsolute(root) && Path::IsRelativePath(root, path);
}

} // namespace

IString CheckScriptFilePath(IString path)
{
    const IString fixed = Path::FixFileSystemPath(path);
    if (!Path::IsAbsolute(fixed)) {
        if (!Path::IsRelativePath(IString(), fixed)) Refuse(path);
        return path;
    }
    // With an error code a failed lookup does not throw; the persistent data folder alone then
    // decides.
    std::error_code error;
    const IString workingFolder(std::filesystem::current_path(error).generic_string());
    if (!error && IsBeneath(workingFolder, fixed)) return path;
    if (IsBeneath(File::GetPersistentDataPath(), fixed)) return path;
    Refuse(path);
}

IString CheckScriptAssetPath(IString path)
{
    if (!Path::IsRelativePath(IString(), path)) Refuse(path);
    return path;
}

Pushed PushNameList(lua_State* L, const ArrayList<IString>& names)
{
    lua_createtable(L, names.Count(), 0);
    for (int i = 0; i < names.Count(); ++i) {
        lua_pushstring(L, names[i].c_str());
        // Pops the name, leaving the table on top again; names[0] goes to key 1.
        lua_rawseti(L, -2, i + 1);
    }
    return Pushed{1};
}

} // namespace LuaBind
} // namespace Kelvane
