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
// Walks may add and remove entries: step by index, and fetch the object again after a callback.
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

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
    EntityManager()
    {
        m_elements.AddSlot();
        ::new (static_cast<void*>(&m_elements[0])) Element();
    }
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;
    virtual ~EntityManager() { Clear(); }

    // Copies the value into the table's pool; it joins walks at the next Flush.
    EntityID Add(const T& value)
    {
        ReserveForAdd();
        return Register(m_pool.New(value));
    }
    EntityID Add(T&& value)
    {
        ReserveForAdd();
        return Register(m_pool.New(std::move(value)));
    }

    // Registers an object made with GetPool().New(...); the table owns it from now on. Like Add,
    // the entry joins walks at the next Flush.
    EntityID AddEntity(T* object)
    {
        KV_ASSERT(object != nullptr && m_pool.Owns(object), "utils/kventitymanager");
        return Register(object);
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
        m_pendingRemoves.ReserveMore(1);
        if (!IsLinked(id.index, *element)) ++m_removedBeforeLink;
        element->exist = false;
        m_pendingRemoves.Add(id.index);
        return true;
    }

    // Links pending additions at the tail, in order; then unlinks and releases pending removals.
    // An entry added and removed since the last flush is never visited, so it is released without
    // being linked at all.
    void Flush()
    {
        // Nothing pending is the common case of every event fired: two tests, inline.
        if (m_pendingAdds.Vector().empty() && m_pendingRemoves.Vector().empty()) return;
        FlushPending();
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

    // Walking by record: the first linked entry that still exists and the one after it, or null.
    // Records never move (the slots grow by new segments), so a record may be held across a
    // callback that adds or removes entries; its next link is read after the callback returns.
    const Element* FirstLinked() const { return LinkedFrom(m_headIndex); }
    const Element* NextLinked(const Element& element) const { return LinkedFrom(element.next); }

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
            m_pendingRemoves.Add(i);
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
    __attribute__((noinline)) void FlushPending()
    {
        // When every pending addition was removed again (a burst of adds and removes), there is
        // nothing to link.
        if (m_removedBeforeLink < static_cast<unsigned>(m_pendingAdds.Count())) {
            for (uint32_t index : m_pendingAdds) {
                if (m_elements[static_cast<int>(index)].exist) Link(index);
            }
        }
        m_pendingAdds.Clear();
        m_removedBeforeLink = 0;
        // Taken out first: a destructor run by the release may request removals of its own.
        ArrayList<uint32_t> removes;
        removes.Vector().swap(m_pendingRemoves.Vector());
        m_freeIndexes.ReserveMore(static_cast<size_t>(removes.Count()));
        for (uint32_t index : removes) {
            Unlink(index);
            Release(index);
        }
        // The list keeps its room for the next burst, unless releases requested removals.
        if (m_pendingRemoves.Count() == 0) {
            removes.Clear();
            removes.Vector().swap(m_pendingRemoves.Vector());
        }
    }

    // Room for one more entry, taken before anything changes: an addition either fails with the
    // table untouched or completes.
    void ReserveForAdd()
    {
        m_pendingAdds.ReserveMore(1);
        if (m_freeIndexes.Count() == 0) m_elements.ReserveOne();
    }

    // Fills a slot for an object of the pool and records the pending addition.
    EntityID Register(T* object)
    {
        ReserveForAdd();
        const uint64_t version = m_versionCounter++;
        uint32_t index;
        if (m_freeIndexes.Count() == 0) {
            index = static_cast<uint32_t>(m_elements.Count());
            m_elements.AddSlot();
        } else {
            index = m_freeIndexes.Vector().back();
            m_freeIndexes.Vector().pop_back();
            const Element& element = m_elements[static_cast<int>(index)];
            KV_ASSERT(element.pEntity == nullptr, "utils/kventitymanager");
            KV_ASSERT(!element.exist, "utils/kventitymanager");
            KV_ASSERT(element.entityID == EntityID(), "utils/kventitymanager");
        }
        // Written field by field, straight into the slot.
        ::new (static_cast<void*>(&m_elements[static_cast<int>(index)])) Element{object, EntityID(index, version), 0, 0, true};
        ++m_total;
        m_pendingAdds.Add(index);
        return EntityID(index, version);
    }

    const Element* Find(const EntityID& id) const
    {
        if (id.index == 0 || id.index >= static_cast<uint32_t>(m_elements.Count())) return nullptr;
        const Element& element = m_elements[static_cast<int>(id.index)];
        if (element.pEntity == nullptr || element.entityID != id) return nullptr;
        return &element;
    }
    Element* FindMutable(const EntityID& id) { return const_cast<Element*>(Find(id)); }

    // The linked entry at index, or the first after it, that still exists; null at the end.
    const Element* LinkedFrom(uint32_t index) const
    {
        while (index != 0) {
            const Element& element = m_elements[static_cast<int>(index)];
            if (element.exist) return &element;
            index = element.next;
        }
        return nullptr;
    }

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

    // Every linked entry but the head has a previous one; an entry whose addition is pending has
    // none.
    bool IsLinked(uint32_t index, const Element& element) const { return index == m_headIndex || element.prev != 0; }

    void Unlink(uint32_t index)
    {
        Element& element = m_elements[static_cast<int>(index)];
        if (!IsLinked(index, element)) return;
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

    // The slot records, in segments that double in size (8, 16, 32, ...): growing never copies a
    // record, which keeps a burst of additions cheap, and a small table stays small. A record is
    // constructed when it is added, so fresh memory is written once.
    class Slots {
    public:
        Slots() = default;
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        ~Slots()
        {
            for (Element* segment : m_segments) ::operator delete(static_cast<void*>(segment));
        }

        int Count() const { return static_cast<int>(m_count); }
        Element& operator[](int index) { return At(static_cast<uint32_t>(index)); }
        const Element& operator[](int index) const { return const_cast<Slots*>(this)->At(static_cast<uint32_t>(index)); }
        // Room for one more record, so that the next AddSlot cannot fail.
        void ReserveOne()
        {
            if (m_count == m_capacity) AddSegment();
        }
        // Counts one more slot; the caller constructs its record.
        void AddSlot()
        {
            ReserveOne();
            ++m_count;
        }

    private:
        static_assert(std::is_trivially_destructible<Element>::value, "records are dropped without destruction");
        static constexpr uint32_t kFirst = 8;
        static constexpr size_t kMaxSegments = 27; // below 2^30 records: counts stay ints
        void AddSegment()
        {
            if (m_segments.size() >= kMaxSegments) throw std::length_error("EntityManager: too many entries");
            m_segments.reserve(kMaxSegments);
            const uint32_t count = kFirst << m_segments.size();
            m_segments.push_back(static_cast<Element*>(::operator new(count * sizeof(Element))));
            m_capacity += count;
        }
        Element* Place(uint32_t index) const
        {
            // Most tables (listener sets) fit in the first segment.
            if (index < kFirst) return m_segments[0] + index;
            const unsigned k = 31u - static_cast<unsigned>(__builtin_clz(index / kFirst + 1));
            return m_segments[k] + (index - kFirst * ((uint32_t(1) << k) - 1));
        }
        Element& At(uint32_t index)
        {
            KV_ASSERT(index < m_count, "utils/kventitymanager");
            return *Place(index);
        }

        std::vector<Element*> m_segments;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
    };

    ObjectPool<T> m_pool;
    Slots m_elements;
    // Slot indexes of the pending additions and removals, in order: a slot keeps its entry until
    // the flush that releases it, so the index alone names the entry.
    ArrayList<uint32_t> m_pendingAdds;
    ArrayList<uint32_t> m_pendingRemoves;
    ArrayList<uint32_t> m_freeIndexes;
    uint32_t m_headIndex = 0;
    uint32_t m_tailIndex = 0;
    uint64_t m_versionCounter = 0;
    unsigned m_total = 0;
    // Pending additions whose removal was requested before they were linked.
    unsigned m_removedBeforeLink = 0;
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
