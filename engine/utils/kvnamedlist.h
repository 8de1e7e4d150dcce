#pragma once
// NamedList<T>: elements in insertion order, addressed by name through a StringKey map.
#include <utility>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvstringkey.h"

namespace Kelvane {

template <class T>
class NamedList {
public:
    struct Element {
        IString name;
        T value;
        bool operator==(const Element& o) const { return name == o.name; }
    };

    // Adds a named value; a name already present is replaced in place. Returns the index.
    int Add(const IString& name, T value)
    {
        if (auto* index = TryGet(m_index, name.c_str())) {
            m_elements[*index].value = std::move(value);
            return *index;
        }
        const int index = m_elements.Add(Element{name, std::move(value)});
        m_index.emplace(StringKey(name), index);
        return index;
    }

    T* Find(const char* name)
    {
        auto* index = TryGet(m_index, name);
        return index ? &m_elements[*index].value : nullptr;
    }
    const T* Find(const char* name) const { return const_cast<NamedList*>(this)->Find(name); }

    int Count() const { return m_elements.Count(); }
    Element& operator[](int index) { return m_elements[index]; }
    const Element& operator[](int index) const { return m_elements[index]; }
    void Clear()
    {
        m_elements.Clear();
        m_index.clear();
    }

private:
    ArrayList<Element> m_elements;
    StringKeyMap<int> m_index;
};

} // namespace Kelvane
