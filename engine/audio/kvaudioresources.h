#pragma once
// AudioResourceTable<T>: the table that owns loaded sounds or music through shared pointers and
// addresses them by 1-based ids. A freed id is reused, the last freed first; the table never
// shrinks.
#include <memory>
#include <stdexcept>

#include "utils/kvarraylist.h"

namespace Kelvane {

template <class T>
class AudioResourceTable {
public:
    // Registers the element, writes its id into it and returns the id.
    unsigned int Load(std::shared_ptr<T> element)
    {
        if (!element) throw std::invalid_argument("pElement");
        unsigned int id;
        if (m_freeIds.Count() == 0) {
            id = static_cast<unsigned int>(m_elements.Add(element) + 1);
        } else {
            id = m_freeIds.Vector().back();
            m_freeIds.Vector().pop_back();
            m_elements[static_cast<int>(id - 1)] = element;
        }
        element->SetID(id);
        return id;
    }

    // The element of a live id. An id outside the table raises "invalid vector<T> subscript";
    // a freed id raises std::out_of_range as well, since ids come from scripts and data.
    std::shared_ptr<T> Get(unsigned int id) const
    {
        const std::shared_ptr<T>& p = Slot(id);
        if (!p) throw std::out_of_range("Audio resource id is not loaded.");
        return p;
    }

    bool IsLoaded(unsigned int id) const
    {
        return id >= 1 && id <= static_cast<unsigned int>(m_elements.Count()) && m_elements[static_cast<int>(id - 1)];
    }

    // Frees the slot of the element's id when the table holds that very element there; unloading
    // twice frees the id once.
    void Unload(const std::shared_ptr<T>& element)
    {
        if (!element) return;
        const unsigned int id = element->GetID();
        if (!IsLoaded(id) || m_elements[static_cast<int>(id - 1)] != element) return;
        m_elements[static_cast<int>(id - 1)].reset();
        m_freeIds.Add(id);
    }

    // Every loaded element in id order.
    template <class F>
    void ForEachLoaded(F&& f) const
    {
        for (const std::shared_ptr<T>& p : m_elements)
            if (p) f(p);
    }

    int SlotCount() const { return m_elements.Count(); }

private:
    const std::shared_ptr<T>& Slot(unsigned int id) const
    {
        if (id == 0 || id > static_cast<unsigned int>(m_elements.Count()))
            throw std::out_of_range("invalid vector<T> subscript");
        return m_elements[static_cast<int>(id - 1)];
    }

    ArrayList<std::shared_ptr<T>> m_elements;
    ArrayList<unsigned int> m_freeIds;
};

} // namespace Kelvane
