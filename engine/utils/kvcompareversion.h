#pragma once
// Version strings ("1.2", "1.10.3") compared numerically, part by part. Shared by the mod packs
// and the game's mod loader, so both agree on which version is newer.
#include <cctype>
#include <climits>

#include "type/kvstring.h"

namespace Kelvane {

namespace VersionDetail {
// The number at the start of a part, read the way atoi reads it (blanks, an optional sign, then
// digits; anything else ends it), but saturated instead of overflowing.
inline long long LeadingNumber(const IString& part)
{
    const char* p = part.c_str();
    const char* end = p + part.Length();
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (value > (LLONG_MAX - 9) / 10) {
            value = LLONG_MAX;
            break;
        }
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}
} // namespace VersionDetail

// -1 when a is older than b, 1 when newer, 0 when equal. Missing parts count as 0 ("1.0" equals
// "1"), a part counts by its leading number ("2b" is 2, "x" is 0), so "1.10" is newer than "1.9"
// and "2.0" is newer than "1.5".
inline int CompareVersion(const IString& a, const IString& b)
{
    const auto pa = a.Split(".");
    const auto pb = b.Split(".");
    const size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
    for (size_t i = 0; i < n; ++i) {
        const long long x = i < pa.size() ? VersionDetail::LeadingNumber(pa[i]) : 0;
        const long long y = i < pb.size() ? VersionDetail::LeadingNumber(pb[i]) : 0;
        if (x < y) return -1;
        if (x > y) return 1;
    }
    return 0;
}

// True when version satisfies the lowest required version.
inline bool IsVersionAtLeast(const IString& version, const IString& required)
{
    return CompareVersion(version, required) >= 0;
}

// The rule a mod's dependency is held to, packed or not: why the mod modName cannot load when it
// needs dependName at version required or newer and available is the version present (null: none
// present); empty when it can.
inline IString UnmetDependency(const IString& modName, const IString& dependName, const IString& required,
                               const IString* available)
{
    if (available == nullptr) return IString("Dependency not found: %s -> %s", modName.c_str(), dependName.c_str());
    if (!IsVersionAtLeast(*available, required))
        return IString("Dependency version incompatibility: %s -> %s (version %s is required, but only has version %s)",
                       modName.c_str(), dependName.c_str(), required.c_str(), available->c_str());
    return IString();
}

} // namespace Kelvane
