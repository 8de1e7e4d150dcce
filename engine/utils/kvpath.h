#pragma once
// Path: the engine's path functions over IString. Paths use "/" separators with no leading
// or trailing separator.
#include "type/kvstring.h"

namespace Kelvane {

class Path {
public:
    // Doubled backslashes become one, backslashes become "/", then one leading and one
    // trailing "/" are dropped. Runs of "/" are kept as they are.
    static IString Fix(const IString& path)
    {
        IString r = path.Replace("\\\\", "\\");
        std::string s = r.Str();
        for (char& c : s)
            if (c == '\\') c = '/';
        if (!s.empty() && s.front() == '/') s.erase(0, 1);
        if (!s.empty() && s.back() == '/') s.pop_back();
        return IString(std::move(s));
    }

    // Both parts fixed and joined with one "/"; an empty part gives the other one fixed.
    static IString Join(const IString& first, const IString& second)
    {
        if (first.Empty() && second.Empty()) return IString();
        if (first.Empty()) return Fix(second);
        if (second.Empty()) return Fix(first);
        return IString("%s/%s", Fix(first).c_str(), Fix(second).c_str());
    }
};

} // namespace Kelvane
