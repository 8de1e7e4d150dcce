/*
 * Path normalising is handed on to Kelvane::Path::Fix, while splitting, the name tests and the
 * comparison work on the raw bytes without a locale. The functions share no state and leave their
 * arguments unchanged.
 */
#include "content/pathutils.h"

#include <cstring>

#include "utils/kvpath.h"

using Kelvane::IString;

IString NormalizePath(const IString& path) { return Kelvane::Path::Fix(path); }

std::vector<IString> SplitString(const IString& text, const char* separator)
{
    std::vector<IString> pieces;
    const std::string& s = text.Str();
    if (s.empty()) return pieces;
    const size_t sepLength = separator ? std::strlen(separator) : 0;
    if (sepLength == 0) {
        pieces.emplace_back(s);
        return pieces;
    }
    size_t start = 0;
    for (size_t at = s.find(separator, 0); at != std::string::npos; at = s.find(separator, start)) {
        pieces.emplace_back(s.substr(start, at - start));
        start = at + sepLength;
    }
    // With "/" as the separator, "a//b/" gives "a", "" and "b": after the last separator start
    // equals the size, so no empty last piece is added.
    if (start < s.size()) pieces.emplace_back(s.substr(start));
    return pieces;
}

bool IsValidFileName(const IString& name)
{
    const std::string& s = name.Str();
    if (s.empty() || s.back() == ' ') return false;
    // A name becomes one part of a path: "." and ".." would name the folder itself or its
    // parent, a zero byte would cut the name short, and no file system takes more than 255 bytes.
    if (s == "." || s == ".." || s.size() > MAX_FILE_NAME_BYTES) return false;
    // The length 11 is given because the last of these characters is the zero byte, where a plain
    // C string would end.
    return s.find_first_of(std::string("\"'*/:<>?\\|\0", 11)) == std::string::npos;
}

bool IsWellFormedPlayerName(const IString& name)
{
    const std::string& s = name.Str();
    if (s.empty()) return false;
    // Bytes outside ASCII match no range, so a name with an accented letter fails.
    for (const char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == ' ';
        if (!ok) return false;
    }
    return true;
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool EqualsIgnoreCase(const IString& a, const IString& b)
{
    const std::string& x = a.Str();
    const std::string& y = b.Str();
    // Two empty names do not count as equal.
    if (x.empty() || y.empty() || x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (AsciiLower(x[i]) != AsciiLower(y[i])) return false;
    return true;
}
