#pragma once
// AssetHash: the content hash an asset index keeps per file. Almost every one is an MD5 digest
// written as 32 lowercase hexadecimal digits; those are held as their 16 bytes, so that an index of
// tens of thousands of files makes no allocation per hash. Any other text (packs and caches written
// by other tools may hold one) is kept as it was given, so that the text always reads back exactly.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "type/kvstring.h"

namespace Kelvane {

class AssetHash {
public:
    AssetHash() = default;
    explicit AssetHash(std::string_view text) { Assign(text); }
    AssetHash(const AssetHash& other) { *this = other; }
    AssetHash(AssetHash&& other) noexcept = default;
    AssetHash& operator=(const AssetHash& other)
    {
        if (this != &other) {
            std::memcpy(m_digest, other.m_digest, sizeof m_digest);
            m_form = other.m_form;
            m_other = other.m_other ? std::make_unique<std::string>(*other.m_other) : nullptr;
        }
        return *this;
    }
    AssetHash& operator=(AssetHash&& other) noexcept = default;
    AssetHash& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }
    AssetHash& operator=(const std::string& text) { return *this = std::string_view(text); }
    AssetHash& operator=(const IString& text) { return *this = std::string_view(text.Str()); }
    AssetHash& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }

    // Takes the text: a digest's 16 bytes, or the text itself.
    void Assign(std::string_view text);

    // Whether the text is 32 lowercase hexadecimal digits: the only hashes that name an object of
    // the store.
    bool IsDigest() const { return m_form == DIGEST; }
    bool Empty() const { return m_form == EMPTY; }
    // The digest's bytes; meaningful only when IsDigest().
    const uint8_t* Digest() const { return m_digest; }

    // The text as given.
    std::string Str() const;
    IString Text() const { return IString(Str()); }
    // Appends the text to out, with no string of its own on the way.
    void AppendTo(std::string& out) const;

    bool operator==(const AssetHash& other) const;
    bool operator!=(const AssetHash& other) const { return !(*this == other); }

private:
    enum Form : uint8_t { EMPTY = 0, DIGEST = 1, OTHER = 2 };

    uint8_t m_digest[16] = {};
    uint8_t m_form = EMPTY;
    std::unique_ptr<std::string> m_other; // the text when it is not a digest
};

} // namespace Kelvane
