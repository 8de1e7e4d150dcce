#pragma once
// AssetNameIndex: the name maps of an asset folder -- where each name stands in the folder's
// list of files or of sub-folders. It keeps positions, not names, and compares the list's own
// names: an entry costs no copy of its name and no allocation of its own, and the index stays
// right when its folder is copied or moved along with the list.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace Kelvane {

class AssetNameIndex {
public:
    static constexpr unsigned NotFound = ~0u;

    AssetNameIndex() = default;
    AssetNameIndex(const AssetNameIndex&) = default;
    AssetNameIndex& operator=(const AssetNameIndex&) = default;
    // A moved-from index is empty, as its moved-from list is.
    AssetNameIndex(AssetNameIndex&& other) noexcept : m_slots(std::move(other.m_slots)), m_count(other.m_count)
    {
        other.Clear();
    }
    AssetNameIndex& operator=(AssetNameIndex&& other) noexcept
    {
        if (this != &other) {
            m_slots = std::move(other.m_slots);
            m_count = other.m_count;
            other.Clear();
        }
        return *this;
    }

    void Clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    size_t Count() const { return m_count; }

    // Room for count names without growing.
    void Reserve(size_t count)
    {
        if (count * 2 > m_slots.size()) Grow(count * 2);
    }

    // Maps the name of items[position] to position, unless that name is mapped already: of two
    // equal names the first one placed keeps the map.
    template <class T>
    void Insert(unsigned position, const std::vector<T>& items)
    {
        const std::string_view name = items[position].name.Str();
        if ((m_count + 1) * 2 > m_slots.size()) Grow((m_count + 1) * 2);
        const uint32_t tag = Tag(name);
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = tag & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == 0) {
                m_slots[slot] = (uint64_t(tag) << 32) | (uint64_t(position) + 1);
                ++m_count;
                return;
            }
            if (Matches(entry, tag, name, items)) return;
        }
    }

    // The position mapped for name, or NotFound.
    template <class T>
    unsigned Find(std::string_view name, const std::vector<T>& items) const
    {
        if (m_count == 0) return NotFound;
        const uint32_t tag = Tag(name);
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = tag & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == 0) return NotFound;
            if (Matches(entry, tag, name, items)) return Position(entry);
        }
    }

private:
    // Names are short: eight bytes at a time, each mixed in by one multiplication.
    static uint32_t Tag(std::string_view name)
    {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        const char* p = name.data();
        size_t n = name.size();
        uint64_t h = n * kMul;
        uint64_t word;
        for (; n >= 8; n -= 8, p += 8) {
            std::memcpy(&word, p, 8);
            h = (h ^ word) * kMul;
            h ^= h >> 29;
        }
        word = 0;
        if (n > 0) std::memcpy(&word, p, n);
        h = (h ^ word) * kMul;
        h ^= h >> 32;
        return static_cast<uint32_t>(h);
    }
    static unsigned Position(uint64_t entry) { return static_cast<unsigned>((entry & 0xFFFFFFFFu) - 1); }

    // A position past the list's end (the list was emptied behind the index's back) names nothing.
    template <class T>
    static bool Matches(uint64_t entry, uint32_t tag, std::string_view name, const std::vector<T>& items)
    {
        if (static_cast<uint32_t>(entry >> 32) != tag) return false;
        const unsigned position = Position(entry);
        return position < items.size() && std::string_view(items[position].name.Str()) == name;
    }

    // Slots: a power of two, at least twice the names. The tag alone places an entry, so the
    // entries move without their names being looked at.
    void Grow(size_t atLeast)
    {
        size_t size = 8;
        while (size < atLeast) size *= 2;
        std::vector<uint64_t> old;
        old.swap(m_slots);
        m_slots.assign(size, 0);
        const size_t mask = size - 1;
        for (uint64_t entry : old) {
            if (entry == 0) continue;
            size_t slot = static_cast<uint32_t>(entry >> 32) & mask;
            while (m_slots[slot] != 0) slot = (slot + 1) & mask;
            m_slots[slot] = entry;
        }
    }

    std::vector<uint64_t> m_slots; // tag << 32 | (position + 1); 0 is empty
    size_t m_count = 0;
};

} // namespace Kelvane
