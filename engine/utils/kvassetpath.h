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
        const size_t n = s.size();
        if (n == 0 || (n <= 2 && s.front() == '.' && s.back() == '.')) return false; // "", ".", ".."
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
        const std::string& s = hash.Str();
        if (s.size() != 32) return false;
        // A fixed count of branch-free tests, which the compiler runs many characters at a time.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
        unsigned bad = 0;
        for (size_t i = 0; i < 32; ++i) {
            const unsigned char c = p[i];
            bad |= static_cast<unsigned>(static_cast<unsigned char>(c - '0') > 9) &
                   static_cast<unsigned>(static_cast<unsigned char>(c - 'a') > 5);
        }
        return bad == 0;
    }
};

} // namespace Kelvane
