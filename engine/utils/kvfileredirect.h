#pragma once
// FileRedirect: the named roots through which a Lua virtual machine finds its script and resource
// files. A request names the root it comes from, the file that asks and the path it wants; the
// file is looked for beside the asking file, under the root, under a root named by the path's
// first part, and as a plain path, in that order. Existence tests and reads go through the asset
// manager, so a file may lie in the asset store as well as in a development source folder.
// Used by the thread of the virtual machine that owns it; not locked.
#include <string>
#include <unordered_map>

#include "type/kvstring.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class FileRedirect {
public:
    // Where a file was found: the root's name (empty for a plain path) and the path below it.
    struct RedirectPathInfo {
        IString rootName;
        IString resPath;
    };

    // Binds name to the fixed folder; a name already bound keeps its first folder.
    void AddPath(const IString& name, const IString& folder);
    // The folder bound to name, or empty.
    IString GetPath(const IString& name) const;
    bool HasPath(const IString& name) const;
    void RemovePath(const IString& name);

    // Locates the file; throws "Cannot redirect file: %s (From (%s) at %s)" when no strategy
    // finds it, or when path or from climb out of their folder through "..".
    void GetResPath(const IString& root, const IString& from, const IString& path, RedirectPathInfo& info) const;
    // Locates the file and reads it whole (an unknown asset reads as empty).
    void GetFileDataAndResPath(const IString& root, const IString& from, const IString& path, RedirectPathInfo& info,
                               Bytes& out) const;
    void GetFileDataAndResPath(const IString& root, const IString& from, const IString& path, RedirectPathInfo& info,
                               IString& out) const;
    void GetFileData(const IString& root, const IString& from, const IString& path, Bytes& out) const;
    void GetFileData(const IString& root, const IString& from, const IString& path, IString& out) const;

private:
    void Location(const IString& root, const IString& from, const IString& path, RedirectPathInfo& info) const;
    bool LocationBySameFolder(const IString& root, const IString& from, const IString& path,
                              RedirectPathInfo& info) const;
    bool LocationByRootFolder(const IString& root, const IString& path, RedirectPathInfo& info) const;
    bool LocationByAllBaseFolder(const IString& path, RedirectPathInfo& info) const;
    const std::string* FindFolder(const IString& name) const;

    std::unordered_map<std::string, std::string> m_paths;
};

} // namespace Kelvane
