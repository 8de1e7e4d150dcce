#pragma once
// Path: the engine's path functions over IString. Paths use "/" separators with no leading
// or trailing separator; on this platform a leading "/" that marks an absolute file-system path
// is kept where the functions say so, because without it the path would name another place.
#include <string>

#include "type/kvstring.h"

namespace Kelvane {

class Path {
public:
    // Doubled backslashes become one, backslashes become "/", then one leading and one
    // trailing "/" are dropped. Runs of "/" are kept as they are. A zero byte ends the path, as
    // it does for the file system: a check made here and the file opened agree.
    static IString Fix(const IString& path)
    {
        IString r = IString(UpToZero(path)).Replace("\\\\", "\\");
        std::string s = r.Str();
        for (char& c : s)
            if (c == '\\') c = '/';
        if (!s.empty() && s.front() == '/') s.erase(0, 1);
        if (!s.empty() && s.back() == '/') s.pop_back();
        return IString(std::move(s));
    }

    // Both parts fixed and joined with one "/"; an empty part gives the other one fixed.
    // A first part that is an absolute path (it starts with "/") stays absolute.
    static IString Join(const IString& first, const IString& second)
    {
        if (first.Empty() && second.Empty()) return IString();
        IString joined;
        if (first.Empty()) return Fix(second);
        if (second.Empty()) joined = Fix(first);
        else joined = IString("%s/%s", Fix(first).c_str(), Fix(second).c_str());
        return KeepRoot(first, std::move(joined));
    }

    // The three parts joined with "/"; empty parts are skipped.
    static IString Join(const IString& first, const IString& second, const IString& third)
    {
        if (!first.Empty() && !second.Empty() && !third.Empty())
            return KeepRoot(first,
                            IString("%s/%s/%s", Fix(first).c_str(), Fix(second).c_str(), Fix(third).c_str()));
        return Join(Join(first, second), third);
    }

    // Fix for a path handed to the file system: as Fix, but a leading "/" (the root of an
    // absolute path) is kept. A leading backslash is data's own spelling and is still dropped.
    static IString FixFileSystemPath(const IString& path) { return KeepRoot(path, Fix(path)); }

    static bool IsAbsolute(const IString& path) { return !path.Empty() && path.Str().front() == '/'; }

    // True when path is root itself or lies below it. A path whose ".." parts climb back out
    // of root is not below it, whatever its first characters are.
    static bool IsRelativePath(const IString& root, const IString& path)
    {
        const std::string r = Fix(root).Str();
        const std::string p = Fix(path).Str();
        if (r.empty()) return StaysInside(p);
        if (p.compare(0, r.size(), r) != 0) return false;
        if (p.size() == r.size()) return true;
        return p[r.size()] == '/' && StaysInside(p.substr(r.size() + 1));
    }

    // path relative to root; empty when path is root itself, is not below root, or climbs out
    // of it through "..".
    static IString GetRelativePath(const IString& root, const IString& path)
    {
        const std::string r = Fix(root).Str();
        const std::string p = Fix(path).Str();
        if (r.empty()) return StaysInside(p) ? IString(p) : IString();
        if (p.size() <= r.size() || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/') return IString();
        const std::string rest = p.substr(r.size() + 1);
        if (!StaysInside(rest)) return IString();
        return Fix(IString(rest));
    }

    // The path without its last part; empty when it has a single part.
    static IString GetParentDirectory(const IString& path)
    {
        if (path.Empty()) return IString();
        const std::string p = Fix(path).Str();
        const size_t at = p.find_last_of("/\\");
        if (at == std::string::npos) return IString();
        return IString(p.substr(0, at));
    }

    static IString GetFileName(const IString& path)
    {
        if (path.Empty()) return IString();
        const std::string p = Fix(path).Str();
        const size_t at = p.find_last_of("/\\");
        return at == std::string::npos ? IString(p) : IString(p.substr(at + 1));
    }

    static IString GetFileNameWithoutExtension(const IString& path)
    {
        const std::string name = GetFileName(path).Str();
        const size_t dot = name.rfind('.');
        return dot == std::string::npos ? IString(name) : IString(name.substr(0, dot));
    }

    // From the last "." of the whole path as given (not normalised, but ended by a zero byte),
    // the "." included.
    static IString GetExtension(const IString& path)
    {
        const std::string s = UpToZero(path);
        const size_t dot = s.rfind('.');
        return dot == std::string::npos ? IString() : IString(s.substr(dot));
    }

    // A single name of a file or folder that may be created inside a folder: not empty, not
    // "." or "..", and without separators or zero bytes.
    static bool IsValidFileName(const IString& name)
    {
        const std::string& s = name.Str();
        if (s.empty() || s == "." || s == "..") return false;
        return s.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    }

    // A path taken from data that may be joined to the folder it belongs to: not empty, not
    // absolute (no leading "/" or "\\", no drive letter), no zero bytes, and no ".." part that
    // climbs above its start.
    static bool IsSafeRelativePath(const IString& path)
    {
        const std::string& s = path.Str();
        if (s.empty() || s.front() == '/' || s.front() == '\\') return false;
        if (s.find('\0') != std::string::npos) return false;
        if (s.size() >= 2 && s[1] == ':') return false;
        const std::string fixed = Fix(path).Str();
        return !fixed.empty() && StaysInside(fixed);
    }

private:
    static std::string UpToZero(const IString& path)
    {
        const std::string& s = path.Str();
        return s.substr(0, s.find('\0'));
    }

    static IString KeepRoot(const IString& original, IString fixed)
    {
        if (IsAbsolute(original) && !IsAbsolute(fixed)) return IString("/" + fixed.Str());
        return fixed;
    }

    // Walks the "/"-separated parts: ".." leaves the part before it, and climbing above the
    // start means the path leaves its folder.
    static bool StaysInside(const std::string& relative)
    {
        int depth = 0;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            const std::string part = relative.substr(start, end - start);
            if (part == "..") {
                if (--depth < 0) return false;
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            start = end + 1;
        }
        return true;
    }
};

} // namespace Kelvane
