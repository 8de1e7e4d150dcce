#pragma once
// Collection<T>: each distinct element once, in an ordered set (shared pointers order by address).
#include <set>
#include <utility>

namespace Kelvane {

template <class T>
class Collection {
public:
    virtual ~Collection() = default;
    bool Add(const T& v) { return m_data.insert(v).second; }
    bool Remove(const T& v) { return m_data.erase(v) > 0; }
    bool Contains(const T& v) const { return m_data.count(v) > 0; }
    int Count() const { return static_cast<int>(m_data.size()); }
    void Clear() { m_data.clear(); }
    typename std::set<T>::const_iterator begin() const { return m_data.begin(); }
    typename std::set<T>::const_iterator end() const { return m_data.end(); }

private:
    std::set<T> m_data;
};

} // namespace Kelvane
