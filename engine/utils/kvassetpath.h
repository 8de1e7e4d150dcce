#pragma once
// Checks for paths and names that come from data (index files, packs, package files, scripts):
// such a path may only name something below the folder it belongs to.
#include <cstring>

#include "type/kvstring.h"

namespace Kelvane {

class AssetPath {
public:
    // One path part usable as a file or folder name: not empty, not "." or "..", and free of
    // separators and zero bytes.
    static bool IsPlainName(const IString& name)
    {
        const std::string& s = name.Str();
        if (s.empty() || s == "." || s == "..") return false;
        for (char c : s)
            if (c == '/' || c == '\\' || c == '\0') return false;
        return true;
    }

    // A fixed relative path ("/"-separated) whose every part is a plain name. The empty path is
    // accepted only when allowEmpty is set (it then names the folder itself).
    static bool IsSafeRelative(const IString& fixedPath, bool allowEmpty = false)
    {
        const std::string& s = fixedPath.Str();
        if (s.empty()) return allowEmpty;
        size_t start = 0;
        while (true) {
            const size_t slash = s.find('/', start);
            const std::string part = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!IsPlainName(IString(part))) return false;
            if (slash == std::string::npos) return true;
            start = slash + 1;
        }
    }

    // A digest that names an object of the store: 32 lowercase hexadecimal digits.
    static bool IsObjectHash(const IString& hash)
    {
        // A table instead of range tests: digits and letters come in no predictable order.
        static const struct HexTable {
            bool hex[256] = {};
            HexTable()
            {
                for (int c = '0'; c <= '9'; ++c) hex[c] = true;
                for (int c = 'a'; c <= 'f'; ++c) hex[c] = true;
            }
        } table;
        const std::string& s = hash.Str();
        if (s.size() != 32) return false;
        unsigned ok = 1;
        for (char c : s) ok &= table.hex[static_cast<unsigned char>(c)];
        return ok != 0;
    }
};

} // namespace Kelvane
