#pragma once
// EntityNS::HandleTable<T>: the entries of one entity manager. An entry's index never changes
// while its entity lives, so the handle {index + 1, uniqueID} stays good until the entity is
// freed; the uniqueID stamped at insertion exposes a handle kept past that.
//
// Used entries form a doubly linked list in insertion order; free entries a singly linked free
// list through their next index, reused last freed first. States: ADDED entries wait for the next
// Flush before walks see them, REMOVED ones are skipped at once and freed by the next Flush, so
// walks may add and remove entities freely. T has the handle fields entityID and uniqueID.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "entities/uniqueentity.h"

namespace EntityNS {

enum EntryState : int32_t {
    ENTRY_REMOVED = 0, // waiting for the next Flush
    ENTRY_ADDED = 1,   // not yet seen by walks
    ENTRY_LIVE = 2,
};

template <class T>
class HandleTable {
public:
    struct Entry {
        T* object = nullptr;
        int32_t state = ENTRY_REMOVED;
        int32_t prev = -1;
        int32_t next = -1;
        uint8_t alive = 0; // entry in use
    };

    // The highest entry count: entityID = index + 1 must fit an int32.
    static constexpr int32_t MAX_ENTRIES = 0x7FFFFFFE;

    // Takes the newest free entry, else appends one; links it at the tail in the given state,
    // stamps the next uniqueID and writes the handle into the object. Throws std::length_error
    // when the table is full (nothing changed then).
    UNIQUE_ENTITY Insert(T* object, int32_t state)
    {
        int32_t index;
        if (m_freeHead != -1) {
            index = m_freeHead;
            m_freeHead = m_entries[static_cast<size_t>(index)].next;
        } else {
            if (m_len >= MAX_ENTRIES) throw std::length_error("entity handle table is full");
            Reserve(m_len + 1);
            index = m_len++;
        }
        Entry& e = m_entries[static_cast<size_t>(index)];
        e.object = object;
        e.state = state;
        e.prev = m_tail;
        e.next = -1;
        e.alive = 1;
        if (m_tail != -1) m_entries[static_cast<size_t>(m_tail)].next = index;
        else m_head = index;
        m_tail = index;
        ++m_liveCount;
        // A live uniqueID is never 0xFFFFFFFF.
        if (++m_uniqueCounter == 0xFFFFFFFFu) m_uniqueCounter = 0;
        object->entityID = index + 1;
        object->uniqueID = m_uniqueCounter;
        return UNIQUE_ENTITY{index + 1, m_uniqueCounter};
    }

    // Frees every REMOVED entry (release gets its object, then the entry is unlinked), then makes
    // every ADDED entry LIVE.
    void Flush(const std::function<void(T*)>& release)
    {
        for (int32_t i = m_head; i != -1;) {
            Entry& e = m_entries[static_cast<size_t>(i)];
            const int32_t next = e.next;
            if (e.state == ENTRY_REMOVED) {
                T* object = e.object;
                e.object = nullptr;
                Unlink(i);
                if (object) release(object);
            }
            i = next;
        }
        for (int32_t i = m_head; i != -1; i = m_entries[static_cast<size_t>(i)].next)
            if (m_entries[static_cast<size_t>(i)].state == ENTRY_ADDED) m_entries[static_cast<size_t>(i)].state = ENTRY_LIVE;
    }

    // A walk over the LIVE entries in insertion order. cursor starts at 0; each call moves it to
    // the next LIVE entry's index + 1 and returns true, or returns false at the end. Entities
    // added or marked removed during the walk do not disturb it; an entry unlinked under the
    // cursor (an immediate removal) ends it.
    bool Next(int32_t& cursor) const
    {
        for (;;) {
            int32_t index;
            if (cursor == 0) {
                index = m_head;
            } else {
                if (cursor < 1 || cursor > m_len) return false;
                index = m_entries[static_cast<size_t>(cursor - 1)].next;
            }
            cursor = index + 1;
            if (index == -1) return false;
            if (index < 0 || index >= m_len) continue;
            const Entry& e = m_entries[static_cast<size_t>(index)];
            if (!e.alive || e.state != ENTRY_LIVE) continue;
            return true;
        }
    }

    // Takes the entry out of the used list and pushes it on the free list.
    void Unlink(int32_t index)
    {
        Entry& e = m_entries[static_cast<size_t>(index)];
        if (!e.alive) return;
        if (e.prev != -1) m_entries[static_cast<size_t>(e.prev)].next = e.next;
        else m_head = e.next;
        if (e.next != -1) m_entries[static_cast<size_t>(e.next)].prev = e.prev;
        else m_tail = e.prev;
        e.alive = 0;
        e.prev = -1;
        e.object = nullptr;
        e.state = ENTRY_REMOVED;
        e.next = m_freeHead;
        m_freeHead = index;
        --m_liveCount;
    }

    // Room for count entries: capacity grows to max(count, capacity + max(capacity, 4)). Count 0
    // forgets the entries (and frees them when releaseWhenZero).
    void Reserve(int32_t count, bool releaseWhenZero = false)
    {
        if (count <= 0) {
            m_len = 0;
            if (releaseWhenZero) std::vector<Entry>().swap(m_entries);
            return;
        }
        const int64_t capacity = static_cast<int64_t>(m_entries.size());
        if (capacity >= count) return;
        int64_t grown = capacity + (capacity > 4 ? capacity : 4);
        if (grown < count) grown = count;
        if (grown > 0x7FFFFFFF) grown = 0x7FFFFFFF;
        m_entries.resize(static_cast<size_t>(grown));
    }

    // The entry of an entityID that is in use and ADDED or LIVE, or null.
    const Entry* FindInUse(int32_t entityID) const
    {
        if (entityID < 1 || entityID > m_len) return nullptr;
        const Entry& e = m_entries[static_cast<size_t>(entityID - 1)];
        if (!e.alive || (e.state != ENTRY_ADDED && e.state != ENTRY_LIVE) || e.object == nullptr) return nullptr;
        return &e;
    }
    // The server's resolution: the object while its entry is in use and its uniqueID matches.
    T* Resolve(const UNIQUE_ENTITY& handle) const
    {
        const Entry* e = FindInUse(handle.entityID);
        return e && e->object->uniqueID == handle.uniqueID ? e->object : nullptr;
    }
    bool IsValid(const UNIQUE_ENTITY& handle) const { return Resolve(handle) != nullptr; }
    // The same without the uniqueID comparison.
    bool IsSlotAlive(int32_t entityID) const { return FindInUse(entityID) != nullptr; }
    T* ObjectInUse(int32_t entityID) const
    {
        const Entry* e = FindInUse(entityID);
        return e ? e->object : nullptr;
    }

    // Marks the entry of entityID REMOVED; false when it is not in use.
    bool MarkRemoved(int32_t entityID)
    {
        if (!FindInUse(entityID)) return false;
        m_entries[static_cast<size_t>(entityID - 1)].state = ENTRY_REMOVED;
        return true;
    }

    // Frees every entry at once: release gets each object still held; then the table is empty.
    void ReleaseAll(const std::function<void(T*)>& release)
    {
        for (int32_t i = m_head; i != -1;) {
            Entry& e = m_entries[static_cast<size_t>(i)];
            const int32_t next = e.next;
            T* object = e.object;
            e.object = nullptr;
            if (object) release(object);
            i = next;
        }
        std::vector<Entry>().swap(m_entries);
        m_len = 0;
        m_head = m_tail = m_freeHead = -1;
        m_liveCount = 0;
    }

    const Entry& EntryAt(int32_t index) const { return m_entries.at(static_cast<size_t>(index)); }
    int32_t Length() const { return m_len; }
    int32_t Capacity() const { return static_cast<int32_t>(m_entries.size()); }
    // Entries in use (any state).
    int32_t LiveCount() const { return m_liveCount; }
    int32_t Head() const { return m_head; }
    int32_t Tail() const { return m_tail; }
    int32_t FreeHead() const { return m_freeHead; }
    uint32_t UniqueCounter() const { return m_uniqueCounter; }
    void SetUniqueCounter(uint32_t value) { m_uniqueCounter = value; }

private:
    std::vector<Entry> m_entries; // size() is the capacity
    int32_t m_head = -1, m_tail = -1, m_freeHead = -1;
    int32_t m_len = 0; // entries used so far (high-water mark)
    int32_t m_liveCount = 0;
    uint32_t m_uniqueCounter = 0;
};

} // namespace EntityNS
