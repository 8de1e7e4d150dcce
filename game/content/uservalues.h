#pragma once
// The storage of a mod user-data value's int and double fields (UserVar) and a 32-bit flags word
// (BitFlags). Scripts index both from 1. A UserVar holds a fixed number of values, set by the
// user-data type that owns it: the first four inline, the fifth and later in a list.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

template <class T>
class UserVar {
public:
    static constexpr int32_t INLINE = 4;

    explicit UserVar(int32_t count = 0)
    {
        if (count > INLINE) m_rest.resize(static_cast<size_t>(count - INLINE));
    }
    int32_t Count() const { return INLINE + static_cast<int32_t>(m_rest.size()); }
    // Index 1-4 is an inline value, 5 and above the list's index - 5; anything else throws
    // std::out_of_range.
    T& At(int32_t index)
    {
        if (index >= 1 && index <= INLINE) return m_inline[static_cast<size_t>(index - 1)];
        if (index > INLINE && static_cast<int64_t>(index) - INLINE <= static_cast<int64_t>(m_rest.size()))
            return m_rest[static_cast<size_t>(index - INLINE - 1)];
        throw std::out_of_range("invalid vector<T> subscript");
    }
    const T& At(int32_t index) const { return const_cast<UserVar*>(this)->At(index); }

private:
    std::array<T, INLINE> m_inline{};
    std::vector<T> m_rest;
};

struct BitFlags {
    uint32_t bits = 0;

    // Bit index - 1; false for an index outside 1-32.
    bool Get(int32_t index) const { return index >= 1 && index <= 32 && ((bits >> (index - 1)) & 1u) != 0; }
    // Sets or clears bit index - 1; an index outside 1-32 changes nothing.
    void Set(int32_t index, bool on)
    {
        if (index < 1 || index > 32) return;
        const uint32_t mask = 1u << (index - 1);
        bits = on ? (bits | mask) : (bits & ~mask);
    }
};
