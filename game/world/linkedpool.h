#pragma once
// LinkedPool: a growable table of entries linked in a doubly linked live list, with a free list
// that is reused first. Indexes stay stable while an entry lives, so others may keep them
// (block-entity slots, updating block entities, buff timers).
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T>
class LinkedPool {
public:
    struct Entry {
        T value{};
        int32_t prev = -1;
        int32_t next = -1;
        uint8_t alive = 0;
    };

    // Takes the first free entry, else appends one; links it at the tail; returns its index.
    int Add(T value)
    {
        int index;
        if (m_freeHead != -1) {
            index = m_freeHead;
            m_freeHead = m_entries[index].next;
        } else {
            if (m_entries.size() >= static_cast<size_t>(INT32_MAX)) throw std::length_error("vector<T> too long");
            if (m_entries.size() == m_entries.capacity())
                m_entries.reserve(m_entries.empty() ? 4 : m_entries.capacity() * 2);
            index = static_cast<int>(m_entries.size());
            m_entries.emplace_back();
        }
        Entry& e = m_entries[index];
        e.value = std::move(value);
        e.alive = 1;
        e.next = -1;
        e.prev = m_tail;
        if (m_tail != -1) m_entries[m_tail].next = index;
        else m_head = index;
        m_tail = index;
        ++m_live;
        return index;
    }

    // Unlinks a live entry and puts it on the free list; false for an index that names none.
    bool Remove(int index)
    {
        if (!IsAlive(index)) return false;
        Entry& e = m_entries[index];
        if (e.prev != -1) m_entries[e.prev].next = e.next;
        else m_head = e.next;
        if (e.next != -1) m_entries[e.next].prev = e.prev;
        else m_tail = e.prev;
        e.value = T{};
        e.alive = 0;
        e.prev = -1;
        e.next = m_freeHead;
        m_freeHead = index;
        --m_live;
        return true;
    }

    void Clear()
    {
        std::vector<Entry>().swap(m_entries);
        m_head = m_tail = m_freeHead = -1;
        m_live = 0;
    }

    bool IsAlive(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_entries.size() && m_entries[index].alive;
    }
    T& operator[](int index) { return m_entries.at(static_cast<size_t>(index)).value; }
    const T& operator[](int index) const { return m_entries.at(static_cast<size_t>(index)).value; }
    const Entry& EntryAt(int index) const { return m_entries.at(static_cast<size_t>(index)); }

    int Head() const { return m_head; }
    int Tail() const { return m_tail; }
    int FreeHead() const { return m_freeHead; }
    int Next(int index) const { return m_entries[index].next; }
    int LiveCount() const { return m_live; }
    int Count() const { return static_cast<int>(m_entries.size()); }

    // Visits the live entries in list order: f(index, value).
    template <class F>
    void ForEach(F f)
    {
        for (int i = m_head; i != -1; i = m_entries[i].next) f(i, m_entries[i].value);
    }

private:
    std::vector<Entry> m_entries;
    int32_t m_head = -1;
    int32_t m_tail = -1;
    int32_t m_freeHead = -1;
    int32_t m_live = 0;
};
