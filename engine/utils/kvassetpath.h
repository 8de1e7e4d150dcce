#pragma once
// Checks for paths and names that come from data (index files, packs, package files, scripts):
// such a path may only name something below the folder it belongs to.
#include <cstdint>
#include <cstring>

#include "type/kvstring.h"
#include "utils/kvassethash.h"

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
        // Eight bytes at a time (an index checks tens of thousands of names); the last word is
        // padded with a byte that is allowed.
        const char* p = s.data();
        size_t left = n;
        for (; left >= 8; left -= 8, p += 8)
            if (HasSeparatorOrZero(Word(p, 8))) return false;
        return left == 0 || !HasSeparatorOrZero(Word(p, left));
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
    static bool IsObjectHash(const AssetHash& hash) { return hash.IsDigest(); }

private:
    static uint64_t Word(const char* p, size_t count)
    {
        uint64_t word = 0x6161616161616161ull; // "aaaaaaaa"
        std::memcpy(&word, p, count);
        return word;
    }
    // Whether a byte of the word is '/', '\\' or zero.
    static bool HasSeparatorOrZero(uint64_t word)
    {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        const auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
        return hasZero(word) || hasZero(word ^ (kOnes * '/')) || hasZero(word ^ (kOnes * '\\'));
    }
};

} // namespace Kelvane
