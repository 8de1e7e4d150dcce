/*
 * Wraps a built-in array of N elements so that operator[] throws on a bad index, while Data() and
 * the iterators hand out raw pointers without a check.
 */
#pragma once
// Array<T, N>: a fixed-capacity array with checked indexing.
#include <cstddef>
#include <stdexcept>

namespace Kelvane {

template <class T, size_t N>
class Array {
public:
    // The empty braces value-initialise the elements, so an array of numbers starts as zeros.
    Array() : m_data{} {}
    virtual ~Array() = default;
    Array(const Array&) = default;
    Array& operator=(const Array&) = default;

    T& operator[](int index)
    {
        Check(index);
        return m_data[index];
    }
    const T& operator[](int index) const
    {
        Check(index);
        return m_data[index];
    }
    static constexpr int Count() { return static_cast<int>(N); }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + N; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + N; }

private:
    static void Check(int index)
    {
        // The sign is tested first, so the cast sees only non-negative values.
        if (index < 0 || static_cast<size_t>(index) >= N) throw std::out_of_range("invalid array<T, N> subscript");
    }
    T m_data[N];
};

} // namespace Kelvane
