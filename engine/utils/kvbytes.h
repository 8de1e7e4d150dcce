/*
 * A growable byte array that adds range-checked block operations to the list it derives from.
 * Storage and element count belong to the base, and the methods here work on the same m_data.
 * Block appends funnel into AddRaw, which grows the array first and then copies into the new tail.
 * Indexes and ranges are tested before bytes move, so a refused call throws and leaves the
 * contents as they were.
 */
#pragma once
// Bytes: the engine's byte array, an ArrayList<char> with byte operations.
#include <cstring>
#include <stdexcept>
#include <string>

#include "utils/kvarraylist.h"

namespace Kelvane {

class Bytes : public ArrayList<char> {
public:
    Bytes() = default;
    explicit Bytes(int count) { ArrayList<char>::Resize(count); }
    Bytes(const char* data, int count)
    {
        ArrayList<char>::Resize(count);
        // The guard keeps a null data pointer with count 0 away from memcpy.
        if (count > 0) std::memcpy(m_data.data(), data, static_cast<size_t>(count));
    }
    Bytes(const Bytes&) = default;
    Bytes(Bytes&& o) noexcept : ArrayList<char>(std::move(o)) {}
    Bytes& operator=(const Bytes&) = default;
    Bytes& operator=(Bytes&& o) noexcept
    {
        ArrayList<char>::operator=(std::move(o));
        return *this;
    }

    // Inserts before the byte at index; index == Count() appends.
    void Insert(int index, char value)
    {
        if (index < 0 || index > Count()) throw std::out_of_range("invalid vector<T> subscript");
        m_data.insert(m_data.begin() + index, value);
    }

    int Capacity() const { return static_cast<int>(m_data.capacity()); }
    bool Empty() const { return m_data.empty(); }

    void SetCount(int count) { Resize(count); }
    // Only bytes added by growth take fill; the ones already present keep their values.
    void SetCount(int count, char fill) { m_data.resize(CheckedCount(count), fill); }
    void SetCapacity(int capacity)
    {
        // Tested before the cast, since -1 as size_t would be an enormous request. A capacity at
        // or below the present one changes nothing, so this never shrinks storage.
        if (capacity < 0) throw std::length_error("vector<T> too long");
        if (static_cast<size_t>(capacity) > m_data.capacity()) m_data.reserve(static_cast<size_t>(capacity));
    }
    void FreeMemory()
    {
        m_data.clear();
        // clear alone keeps the capacity; this asks for the memory back.
        m_data.shrink_to_fit();
    }
    void Swap(Bytes& other)
    {
        if (this != &other) m_data.swap(other.m_data);
    }

    char& operator[](int index)
    {
        CheckIndex(index);
        return m_data[static_cast<size_t>(index)];
    }
    const char& operator[](int index) const
    {
        CheckIndex(index);
        return m_data[static_cast<size_t>(index)];
    }

    void AddBytes(const Bytes& other) { AddBytes(other, 0, other.Count()); }

    // Appends count bytes of other from offset; the range must lie inside other.
    void AddBytes(const Bytes& other, int offset, int count)
    {
        CheckRange(other, offset, count);
        AddRaw(other.m_data.data() + offset, count);
    }

    // Appends count bytes from memory (count may be 0).
    void AddRaw(const void* data, int count)
    {
        if (count < 0) throw std::out_of_range("invalid vector<T> subscript");
        if (count == 0) return;
        const int old = Count();
        Resize(old + count);
        std::memcpy(m_data.data() + old, data, static_cast<size_t>(count));
    }

    // Copies sourceCount bytes of source over this array; both ranges must lie inside their arrays.
    void Overwrite(int startOverwriteOffset, const Bytes& source, int sourceOffset, int sourceCount)
    {
        CheckRange(*this, startOverwriteOffset, sourceCount);
        CheckRange(source, sourceOffset, sourceCount);
        // memmove, because source may be this same array with overlapping ranges.
        if (sourceCount > 0)
            std::memmove(m_data.data() + startOverwriteOffset, source.m_data.data() + sourceOffset,
                         static_cast<size_t>(sourceCount));
    }

    std::string ToStdString() const { return std::string(m_data.data(), m_data.size()); }

    // "(count)[b0, b1, ...]" with every byte unsigned.
    std::string ToString() const
    {
        std::string s = "(" + std::to_string(Count()) + ")[";
        for (size_t i = 0; i < m_data.size(); ++i) {
            if (i) s += ", ";
            // Through unsigned char first: a byte 0xFF prints as 255, where a signed char would
            // widen to 4294967295.
            s += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(m_data[i])));
        }
        s += "]";
        return s;
    }

private:
    static void CheckRange(const Bytes& b, int offset, int count)
    {
        // The sum is made in 64 bits, so offset 2147483647 with count 1 is refused instead of
        // wrapping negative. An empty range at the very end passes.
        if (offset < 0 || count < 0 || static_cast<long long>(offset) + count > b.Count())
            throw std::out_of_range("invalid vector<T> subscript");
    }
};

} // namespace Kelvane
