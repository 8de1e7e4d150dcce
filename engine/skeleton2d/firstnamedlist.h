#pragma once
// FirstNamedList<T>: entries {name, value} in the order they were appended, with a lookup by name
// that keeps the first entry appended under a name. Unlike NamedList, a name already present does
// not replace anything: the new entry is appended and its position is its number.
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/kvscriptnotify.h"
#include "type/kvstring.h"
#include "utils/kvstringkey.h"

namespace Kelvane {
namespace Skeleton2D {

template <class T>
class FirstNamedList {
public:
    struct Entry {
        IString name;
        T value;
    };

    // Appends the entry and returns its position.
    int Append(const IString& name, T value)
    {
        const int position = static_cast<int>(m_entries.size());
        m_entries.push_back(Entry{name, std::move(value)});
        m_index.emplace(StringKey(name), position);
        return position;
    }

    // The position of the first entry of the name, or -1.
    int IndexOf(const char* name) const
    {
        if (name == nullptr) return -1;
        auto it = m_index.find(StringKey(name));
        return it == m_index.end() ? -1 : it->second;
    }
    // The same; a name not present is reported and thrown as "%s not found!".
    int GetIndex(const char* name) const
    {
        const int position = IndexOf(name);
        if (position < 0) ReportAndThrow("%s not found!", name ? name : "(null)");
        return position;
    }
    T* Find(const char* name)
    {
        const int position = IndexOf(name);
        return position < 0 ? nullptr : &m_entries[static_cast<size_t>(position)].value;
    }
    const T* Find(const char* name) const { return const_cast<FirstNamedList*>(this)->Find(name); }

    // Points every name at its first entry for which live(entry) holds; names without one find
    // nothing.
    template <class Live>
    void RebuildLookup(Live&& live)
    {
        m_index.clear();
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (live(m_entries[i])) m_index.emplace(StringKey(m_entries[i].name), static_cast<int>(i));
        }
    }

    int Count() const { return static_cast<int>(m_entries.size()); }
    Entry& operator[](int position) { return m_entries[Checked(position)]; }
    const Entry& operator[](int position) const { return m_entries[Checked(position)]; }
    std::vector<Entry>& Entries() { return m_entries; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    void Clear()
    {
        m_entries.clear();
        m_index.clear();
    }

private:
    size_t Checked(int position) const
    {
        if (position < 0 || static_cast<size_t>(position) >= m_entries.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return static_cast<size_t>(position);
    }

    std::vector<Entry> m_entries;
    StringKeyMap<int> m_index;
};

} // namespace Skeleton2D
} // namespace Kelvane
