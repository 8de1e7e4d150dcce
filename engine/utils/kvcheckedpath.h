#pragma once
// Paths that are checked once, where a name enters from data or a script, and then handed on as
// they are: every later step (the folder it is joined to, the asset store) trusts the value instead
// of fixing and checking the text again.
//
// CheckedPath: a name relative to a folder (a mod's data file, a script's file), fixed with
// Path::Fix and tested with Path::IsSafeRelativePath. A refused name stays a value, so the place
// that uses it says so in its own words.
// FixedPath: an asset path in the form the store looks it up in (Path::Fix applied); the store's
// overloads that take one do not fix it again.
#include <string>
#include <string_view>
#include <utility>

#include "type/kvstring.h"
#include "utils/kvpath.h"

namespace Kelvane {

class FixedPath {
public:
    FixedPath() = default;
    // The path as the store fixes what it is handed.
    static FixedPath Of(const IString& path) { return FixedPath(Path::Fix(path)); }

    const IString& Str() const { return m_path; }
    const char* c_str() const { return m_path.c_str(); }
    bool Empty() const { return m_path.Empty(); }

private:
    friend class CheckedPath;
    explicit FixedPath(IString fixed) : m_path(std::move(fixed)) {}
    IString m_path;
};

class CheckedPath {
public:
    CheckedPath() = default;
    static CheckedPath Check(const IString& name)
    {
        CheckedPath path;
        path.m_given = name;
        path.m_fixed = Path::Fix(name);
        // Separators are fixed first: only where the path leads counts.
        path.m_inside = Path::IsSafeRelativePath(path.m_fixed);
        return path;
    }

    // False when the name would leave the folder it is joined to (or is empty): nothing is read.
    bool IsInside() const { return m_inside; }
    // The name as it was given, for messages.
    const IString& Given() const { return m_given; }
    // The name fixed.
    const IString& Fixed() const { return m_fixed; }

    // The asset path of the name below folder, as Path::Join(folder, name) and then the store
    // would make it; empty for a refused name.
    FixedPath In(const IString& folder) const
    {
        if (!m_inside) return FixedPath();
        if (folder.Empty()) return FixedPath::Of(m_fixed);
        // A folder in fixed form already (as a mod's folder is) is taken as it is, since fixing it
        // would give it back unchanged: loading asks this for every data file of every kind in
        // every mod, most of which the mod does not have.
        const std::string& given = folder.Str();
        std::string joined;
        if (IsFixedForm(given)) {
            joined.reserve(given.size() + 1 + m_fixed.Length());
            joined = given;
        } else {
            joined = Path::Fix(folder).Str();
        }
        joined += '/';
        joined += m_fixed.Str();
        // An absolute folder stays absolute, as Path::Join keeps it.
        if (Path::IsAbsolute(folder) && joined.front() != '/') joined.insert(0, 1, '/');
        // Both parts are fixed already (no backslash, nothing after a zero byte): fixing the
        // whole again only drops one leading and one trailing "/". Loading asks this for every
        // data file of every kind in every mod.
        if (!joined.empty() && joined.front() == '/') joined.erase(0, 1);
        if (!joined.empty() && joined.back() == '/') joined.pop_back();
        return FixedPath(IString(std::move(joined)));
    }

private:
    // Whether Path::Fix gives the text back as it is: no backslash, no zero byte, no "/" at
    // either end.
    static bool IsFixedForm(const std::string& text)
    {
        return !text.empty() && text.front() != '/' && text.back() != '/' &&
               text.find_first_of(std::string_view("\\\0", 2)) == std::string::npos;
    }

    IString m_given;
    IString m_fixed;
    bool m_inside = false;
};

} // namespace Kelvane
