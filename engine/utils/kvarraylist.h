#pragma once
// ArrayList<T>: the engine's growable array, a thin class over std::vector.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kelvane {

template <class T>
class ArrayList {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    ArrayList() = default;
    ArrayList(std::initializer_list<T> init) : m_data(init) {}
    explicit ArrayList(std::vector<T> v) : m_data(std::move(v)) {}
    ArrayList(const ArrayList&) = default;
    ArrayList(ArrayList&& o) noexcept : m_data(std::move(o.m_data)) {}
    ArrayList& operator=(const ArrayList&) = default;
    ArrayList& operator=(ArrayList&& o) noexcept
    {
        m_data = std::move(o.m_data);
        return *this;
    }
    virtual ~ArrayList() = default;

    virtual void Resize(int count) { m_data.resize(CheckedCount(count)); }

    // Appends a copy (safe for an element of the list itself) and returns its index.
    int Add(const T& value)
    {
        m_data.push_back(value);
        return Count() - 1;
    }
    int Add(T&& value)
    {
        m_data.push_back(std::move(value));
        return Count() - 1;
    }

    // Removes the first element equal to the value, keeping the order of the rest.
    void Remove(const T& value)
    {
        auto it = std::find(m_data.begin(), m_data.end(), value);
        if (it != m_data.end()) m_data.erase(it);
    }
    void RemoveAt(int index)
    {
        CheckIndex(index);
        m_data.erase(m_data.begin() + index);
    }

    T& operator[](int index)
    {
        CheckIndex(index);
        return m_data[static_cast<size_t>(index)];
    }
    const T& operator[](int index) const
    {
        CheckIndex(index);
        return m_data[static_cast<size_t>(index)];
    }

    int Count() const { return static_cast<int>(m_data.size()); }
    void Clear() { m_data.clear(); }
    // Room for count more elements, so that the next count Adds cannot fail. The storage grows
    // geometrically: reserving before every Add keeps a run of Adds linear.
    void ReserveMore(size_t count)
    {
        const size_t need = m_data.size() + count;
        if (need <= m_data.capacity()) return;
        const size_t doubled = m_data.capacity() * 2;
        m_data.reserve(need > doubled ? need : doubled);
    }
    bool Contains(const T& value) const { return std::find(m_data.begin(), m_data.end(), value) != m_data.end(); }

    T* Data() { return m_data.data(); }
    const T* Data() const { return m_data.data(); }
    std::vector<T>& Vector() { return m_data; }
    const std::vector<T>& Vector() const { return m_data; }

    iterator begin() { return m_data.begin(); }
    iterator end() { return m_data.end(); }
    const_iterator begin() const { return m_data.begin(); }
    const_iterator end() const { return m_data.end(); }

    bool operator==(const ArrayList& o) const { return m_data == o.m_data; }
    bool operator!=(const ArrayList& o) const { return m_data != o.m_data; }

protected:
    void CheckIndex(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= m_data.size())
            throw std::out_of_range("invalid vector<T> subscript");
    }
    static size_t CheckedCount(int count)
    {
        if (count < 0) throw std::length_error("vector<T> too long");
        return static_cast<size_t>(count);
    }

    std::vector<T> m_data;
};

} // namespace Kelvane
