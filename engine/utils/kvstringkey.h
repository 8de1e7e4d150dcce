#pragma once
// StringKey: the key of the engine's name-keyed hash maps. A lookup key borrows the caller's
// characters (no copy); a stored key owns its copy.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "type/kvstring.h"

namespace Kelvane {

class StringKey {
public:
    StringKey(const char* borrowed) : m_borrowed(borrowed ? borrowed : "") {}
    StringKey(const std::string& owned) : m_owned(owned) {}
    StringKey(const IString& owned) : m_owned(owned.Str()) {}
    StringKey(const StringKey& o) : m_borrowed(o.m_borrowed), m_owned(o.m_owned) {}
    StringKey(StringKey&& o) noexcept : m_borrowed(o.m_borrowed), m_owned(std::move(o.m_owned)) {}
    StringKey& operator=(const StringKey& o)
    {
        m_borrowed = o.m_borrowed;
        m_owned = o.m_owned;
        return *this;
    }

    const char* Text() const { return m_borrowed ? m_borrowed : m_owned.c_str(); }
    bool IsBorrowed() const { return m_borrowed != nullptr; }

    bool operator==(const StringKey& o) const { return std::strcmp(Text(), o.Text()) == 0; }
    bool operator!=(const StringKey& o) const { return !(*this == o); }

    // 32-bit FNV-1a over the text up to its first zero byte.
    static uint32_t Hash(const char* text)
    {
        uint32_t h = 2166136261u;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            h ^= *p;
            h *= 16777619u;
        }
        return h;
    }

    struct Hasher {
        size_t operator()(const StringKey& k) const noexcept { return Hash(k.Text()); }
    };

private:
    const char* m_borrowed = nullptr;
    std::string m_owned;
};

template <class V>
using StringKeyMap = std::unordered_map<StringKey, V, StringKey::Hasher>;

// Looks a name up without copying it; null when absent.
template <class Map>
auto TryGet(Map& map, const char* name) -> decltype(&map.begin()->second)
{
    auto it = map.find(StringKey(name));
    return it == map.end() ? nullptr : &it->second;
}

// The dictionary check of every name-keyed getter.
template <class T>
T* CheckDictionaryValue(T* found)
{
    if (!found) throw std::runtime_error("Cannot get key from dictionary.");
    return found;
}

// Borrowing key, TryGet, dictionary check, value.
template <class Map>
auto GetByName(Map& map, const char* name) -> decltype(*&map.begin()->second)
{
    return *CheckDictionaryValue(TryGet(map, name));
}

} // namespace Kelvane
