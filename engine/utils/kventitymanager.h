#pragma once
// EntityManager<T, 0>: a table of objects addressed by EntityID handles (an index plus a 64-bit
// version that exposes stale handles). Additions and removals are recorded at once but reach the
// iteration order only at the next Flush, so callbacks may add and remove entries while the table
// is being walked. Not thread-safe: each table belongs to one thread.
//
// Walking a table:
//     for (uint32_t i = table.Begin(); i != 0; i = table.Next(i)) {
//         T* object = table.Get(table.GetElement(i).entityID);
//         ...
//     }
// Hold the index only: the slot records may move when a callback adds entries.
#include <cstdint>
#include <functional>
#include <utility>

#include "utils/kvarraylist.h"
#include "utils/kvassert.h"
#include "utils/kvobjectpool.h"

namespace Kelvane {

// Handle of an EntityManager entry. Index 0 is never used, so EntityID() means "no entry".
struct EntityID {
    uint32_t index = 0;
    uint64_t version = 0;

    EntityID() = default;
    EntityID(uint32_t index_, uint64_t version_) : index(index_), version(version_) {}

    bool IsValid() const { return index != 0; }
    bool operator==(const EntityID& o) const { return index == o.index && version == o.version; }
    bool operator!=(const EntityID& o) const { return !(*this == o); }
};

// Flags: only the plain table (0) exists.
template <class T, int Flags = 0>
class EntityManager {
    static_assert(Flags == 0, "EntityManager: only the plain table is provided");

public:
    struct Element {
        T* pEntity = nullptr;
        EntityID entityID;
        uint32_t prev = 0;
        uint32_t next = 0;
        bool exist = false;
    };

    // Slot 0 is a placeholder so that index 0 can mean "none".
    EntityManager() { m_elements.Add(Element()); }
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;
    virtual ~EntityManager() { Clear(); }

    // Copies the value into the table's pool; it joins walks at the next Flush.
    EntityID Add(const T& value) { return AddEntity(m_pool.New(value)); }
    EntityID Add(T&& value) { return AddEntity(m_pool.New(std::move(value))); }

    // Registers an object made with GetPool().New(...); the table owns it from now on. Like Add,
    // the entry joins walks at the next Flush.
    EntityID AddEntity(T* object)
    {
        KV_ASSERT(object != nullptr && m_pool.Owns(object), "utils/kventitymanager");
        m_pendingAdds.Vector().reserve(m_pendingAdds.Vector().size() + 1);
        uint32_t index;
        if (m_freeIndexes.Count() == 0) {
            index = static_cast<uint32_t>(m_elements.Add(Element()));
        } else {
            index = m_freeIndexes.Vector().back();
            m_freeIndexes.Vector().pop_back();
        }
        const uint64_t version = m_versionCounter++;
        Element& element = m_elements[static_cast<int>(index)];
        KV_ASSERT(element.pEntity == nullptr, "utils/kventitymanager");
        KV_ASSERT(!element.exist, "utils/kventitymanager");
        KV_ASSERT(element.entityID == EntityID(), "utils/kventitymanager");
        element.pEntity = object;
        element.prev = 0;
        element.next = 0;
        element.exist = true;
        element.entityID = EntityID(index, version);
        ++m_total;
        m_pendingAdds.Add(element.entityID);
        return element.entityID;
    }

    // The object of a live id (its removal may be pending), or null for a stale, foreign or
    // empty id.
    T* Get(const EntityID& id)
    {
        const Element* element = Find(id);
        return element ? element->pEntity : nullptr;
    }
    const T* Get(const EntityID& id) const
    {
        const Element* element = Find(id);
        return element ? element->pEntity : nullptr;
    }

    // Requests the removal of a live entry: it is skipped by walks at once and released at the
    // next Flush. The whole id must match, so a stale id never removes the entry that now uses
    // its slot; an id that is already removed, stale or invalid is ignored (returns false).
    bool Remove(const EntityID& id)
    {
        Element* element = FindMutable(id);
        if (element == nullptr || !element->exist) return false;
        m_pendingRemoves.Vector().reserve(m_pendingRemoves.Vector().size() + 1);
        element->exist = false;
        m_pendingRemoves.Add(id);
        return true;
    }

    // Links pending additions at the tail, in order; then unlinks and releases pending removals.
    void Flush()
    {
        for (const EntityID& id : m_pendingAdds) Link(id.index);
        m_pendingAdds.Clear();
        // Taken out first: a destructor run by the release may request removals of its own.
        ArrayList<EntityID> removes(std::move(m_pendingRemoves));
        m_pendingRemoves.Clear();
        for (const EntityID& id : removes) {
            Unlink(id.index);
            Release(id.index);
        }
    }

    // First linked entry that still exists, or 0.
    uint32_t Begin() const
    {
        if (m_headIndex == 0) {
            KV_ASSERT(m_tailIndex == 0, "utils/kventitymanager");
            return 0;
        }
        return SkipRemoved(m_headIndex);
    }

    // The linked entry after index that still exists, or 0.
    uint32_t Next(uint32_t index) const
    {
        if (index == 0 || index >= static_cast<uint32_t>(m_elements.Count())) return 0;
        return SkipRemoved(m_elements[static_cast<int>(index)].next);
    }

    // The slot record of a used index (for its entityID).
    const Element& GetElement(uint32_t index) const
    {
        KV_ASSERT(index > 0 && index < static_cast<uint32_t>(m_elements.Count()), "utils/kventitymanager");
        return m_elements[static_cast<int>(index)];
    }

    // Removes and releases every entry.
    void Clear()
    {
        Flush();
        for (uint32_t i = Begin(); i != 0; i = Next(i)) {
            Element& element = m_elements[static_cast<int>(i)];
            element.exist = false;
            m_pendingRemoves.Add(element.entityID);
        }
        Flush();
    }

    // Calls f(const EntityID&, T&) for every existing linked entry, in order. Entries that f adds
    // are not visited; entries it removes before they are reached are skipped.
    template <class F>
    void ForEach(F&& f)
    {
        for (uint32_t i = Begin(); i != 0; i = Next(i)) {
            const EntityID id = m_elements[static_cast<int>(i)].entityID;
            if (T* object = Get(id)) f(id, *object);
        }
    }

    // Entries that hold an object: added and not yet released (pending additions included).
    unsigned Count() const { return m_total; }
    ObjectPool<T>& GetPool() { return m_pool; }
    const ObjectPool<T>& GetPool() const { return m_pool; }
    int ElementCount() const { return m_elements.Count(); }
    int FreeIndexCount() const { return m_freeIndexes.Count(); }
    int PendingAddCount() const { return m_pendingAdds.Count(); }
    int PendingRemoveCount() const { return m_pendingRemoves.Count(); }

private:
    const Element* Find(const EntityID& id) const
    {
        if (id.index == 0 || id.index >= static_cast<uint32_t>(m_elements.Count())) return nullptr;
        const Element& element = m_elements[static_cast<int>(id.index)];
        if (element.pEntity == nullptr || element.entityID != id) return nullptr;
        return &element;
    }
    Element* FindMutable(const EntityID& id) { return const_cast<Element*>(Find(id)); }

    uint32_t SkipRemoved(uint32_t index) const
    {
        while (index != 0 && !m_elements[static_cast<int>(index)].exist) index = m_elements[static_cast<int>(index)].next;
        return index;
    }

    void Link(uint32_t index)
    {
        Element& element = m_elements[static_cast<int>(index)];
        if (m_headIndex != 0) {
            element.prev = m_tailIndex;
            m_elements[static_cast<int>(m_tailIndex)].next = index;
        } else {
            KV_ASSERT(m_tailIndex == 0, "utils/kventitymanager");
            m_headIndex = index;
        }
        m_tailIndex = index;
    }

    void Unlink(uint32_t index)
    {
        Element& element = m_elements[static_cast<int>(index)];
        if (index == m_headIndex) {
            if (index == m_tailIndex) {
                m_headIndex = 0;
                m_tailIndex = 0;
            } else {
                m_headIndex = element.next;
                m_elements[static_cast<int>(m_headIndex)].prev = 0;
            }
        } else if (index == m_tailIndex) {
            m_tailIndex = element.prev;
            m_elements[static_cast<int>(m_tailIndex)].next = 0;
        } else {
            m_elements[static_cast<int>(element.prev)].next = element.next;
            m_elements[static_cast<int>(element.next)].prev = element.prev;
        }
        element.prev = 0;
        element.next = 0;
    }

    void Release(uint32_t index)
    {
        Element& element = m_elements[static_cast<int>(index)];
        KV_ASSERT(element.pEntity != nullptr, "utils/kventitymanager");
        KV_ASSERT(!element.exist, "utils/kventitymanager");
        T* object = element.pEntity;
        element = Element();
        m_freeIndexes.Add(index);
        KV_ASSERT(m_total > 0, "utils/kventitymanager");
        --m_total;
        m_pool.Delete(object);
    }

    ObjectPool<T> m_pool;
    ArrayList<Element> m_elements;
    ArrayList<EntityID> m_pendingAdds;
    ArrayList<EntityID> m_pendingRemoves;
    ArrayList<uint32_t> m_freeIndexes;
    uint32_t m_headIndex = 0;
    uint32_t m_tailIndex = 0;
    uint64_t m_versionCounter = 0;
    unsigned m_total = 0;
};

} // namespace Kelvane

namespace std {
template <>
struct hash<Kelvane::EntityID> {
    size_t operator()(const Kelvane::EntityID& id) const noexcept
    {
        return std::hash<uint64_t>()(id.version) ^ (static_cast<size_t>(id.index) * 0x9E3779B97F4A7C15ull);
    }
};
} // namespace std
