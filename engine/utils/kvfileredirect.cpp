/*
 * Resolves a request (root name, asking file, wanted path) in Location, which takes the first of
 * three strategies whose joined path exists for the asset manager. The strategies share the
 * name-to-folder map m_paths, so a root has to be bound with AddPath before a request can use it.
 * The result keeps root name and relative path apart, and the reading methods join them again to
 * load the bytes.
 */
#include "utils/kvfileredirect.h"

#include "core/kvscriptnotify.h"
#include "utils/kvassetmanager.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {

// A path of a request may not climb above the folder it is resolved in.
bool ClimbsOut(const IString& path)
{
    // Whole parts are compared, so a name such as "a..b" passes.
    for (const IString& part : Path::Fix(path).Split("/"))
        if (part == "..") return true;
    return false;
}

} // namespace

void FileRedirect::AddPath(const IString& name, const IString& folder)
{
    // Rebinding a name takes a RemovePath first, since emplace leaves an existing entry as it is.
    m_paths.emplace(name.Str(), Path::Fix(folder).Str());
}

IString FileRedirect::GetPath(const IString& name) const
{
    const std::string* folder = FindFolder(name);
    return folder ? IString(*folder) : IString();
}

bool FileRedirect::HasPath(const IString& name) const { return FindFolder(name) != nullptr; }

void FileRedirect::RemovePath(const IString& name) { m_paths.erase(name.Str()); }

// The pointer leads into m_paths and is valid until that entry is erased; adding other names does
// not move it.
const std::string* FileRedirect::FindFolder(const IString& name) const
{
    auto it = m_paths.find(name.Str());
    return it == m_paths.end() ? nullptr : &it->second;
}

bool FileRedirect::LocationBySameFolder(const IString& root, const IString& from, const IString& path,
                                        RedirectPathInfo& info) const
{
    if (root.Empty() || from.Empty()) return false;
    const std::string* folder = FindFolder(root);
    if (!folder) return false;
    const IString fromFolder = Path::GetParentDirectory(from);
    if (!AssetManager::IsPathExist(Path::Join(IString(*folder), fromFolder, path))) return false;
    info.rootName = root;
    // Relative to the root, not to the asking file: "util.lua" asked for by "ui/main.lua" becomes
    // "ui/util.lua".
    info.resPath = Path::Join(fromFolder, path);
    return true;
}

bool FileRedirect::LocationByRootFolder(const IString& root, const IString& path, RedirectPathInfo& info) const
{
    if (root.Empty()) return false;
    const std::string* folder = FindFolder(root);
    if (!folder) return false;
    if (!AssetManager::IsPathExist(Path::Join(IString(*folder), path))) return false;
    info.rootName = root;
    info.resPath = Path::Fix(path);
    return true;
}

bool FileRedirect::LocationByAllBaseFolder(const IString& path, RedirectPathInfo& info) const
{
    const IString fixed = Path::Fix(path);
    const std::string& s = fixed.Str();
    const size_t slash = s.find('/');
    // Both sides of the first slash are needed: "ui/main.lua" splits at 2 into root "ui" and rest
    // "main.lua", while a path with nothing after the slash is tried only as a plain path.
    if (slash != std::string::npos && slash + 1 < s.size()) {
        const IString first(s.substr(0, slash));
        const IString rest(s.substr(slash + 1));
        if (const std::string* folder = FindFolder(first)) {
            if (AssetManager::IsPathExist(Path::Join(IString(*folder), rest))) {
                info.rootName = first;
                info.resPath = rest;
                return true;
            }
        }
    }
    // Also reached when the first part names a root that lacks the file; the whole path, first
    // part included, is then tested.
    if (!AssetManager::IsPathExist(fixed)) return false;
    info.rootName = IString();
    info.resPath = fixed;
    return true;
}

void FileRedirect::Location(const IString& root, const IString& from, const IString& path,
                            RedirectPathInfo& info) const
{
    // A local result leaves the caller's info untouched when the request fails.
    RedirectPathInfo found;
    // The ".." checks come first, so a refused request never reaches an existence test. The asking
    // file is checked too, because its folder becomes part of the joined path.
    if (!ClimbsOut(path) && !ClimbsOut(from) &&
        (LocationBySameFolder(root, from, path, found) || LocationByRootFolder(root, path, found) ||
         LocationByAllBaseFolder(path, found))) {
        info = std::move(found);
        return;
    }
    ReportAndThrow("Cannot redirect file: %s (From (%s) at %s)", path.c_str(),
                   root.Empty() ? "File system" : root.c_str(), from.c_str());
}

void FileRedirect::GetResPath(const IString& root, const IString& from, const IString& path,
                              RedirectPathInfo& info) const
{
    Location(root, from, path, info);
}

void FileRedirect::GetFileDataAndResPath(const IString& root, const IString& from, const IString& path,
                                         RedirectPathInfo& info, Bytes& out) const
{
    Location(root, from, path, info);
    // An empty root name marks a plain path, whose resPath is already complete.
    const std::string* folder = info.rootName.Empty() ? nullptr : FindFolder(info.rootName);
    const IString file = folder ? Path::Join(IString(*folder), info.resPath) : info.resPath;
    out = AssetManager::ReadAsBytes(file, false, 0, 0);
}

void FileRedirect::GetFileDataAndResPath(const IString& root, const IString& from, const IString& path,
                                         RedirectPathInfo& info, IString& out) const
{
    Bytes bytes;
    GetFileDataAndResPath(root, from, path, info, bytes);
    // Zero bytes give an empty string without a call to FromBytes.
    out = bytes.Count() > 0 ? IString::FromBytes(bytes.Data(), static_cast<size_t>(bytes.Count())) : IString();
}

void FileRedirect::GetFileData(const IString& root, const IString& from, const IString& path, Bytes& out) const
{
    RedirectPathInfo info;
    GetFileDataAndResPath(root, from, path, info, out);
}

void FileRedirect::GetFileData(const IString& root, const IString& from, const IString& path, IString& out) const
{
    RedirectPathInfo info;
    GetFileDataAndResPath(root, from, path, info, out);
}

} // namespace Kelvane
