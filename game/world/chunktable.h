#pragma once
// ChunkTable: the chunks of a chunk manager by their coordinates, in an open-addressed table
// that only adding and removing chunks write, so that a look-up depends on nothing a previous
// look-up changed.
#include <cstdint>
#include <cstring>
#include <vector>

namespace WorldNS {

class Chunk;

class ChunkTable {
public:
    // A chunk's two coordinates as one word, laid out as two int32 in memory (x first).
    static uint64_t Key(int cx, int cy)
    {
        const int32_t pair[2] = {cx, cy};
        uint64_t key;
        std::memcpy(&key, pair, sizeof key);
        return key;
    }

    Chunk* Find(uint64_t key) const
    {
        if (m_slots.empty()) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (s.key == key || !s.chunk) return s.chunk;
        }
    }
    // The key must not be in the table.
    void Add(uint64_t key, Chunk* chunk)
    {
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        Place(key, chunk);
        ++m_count;
    }
    void Remove(uint64_t key)
    {
        if (m_slots.empty()) return;
        size_t i = Home(key);
        while (m_slots[i].chunk && m_slots[i].key != key) i = (i + 1) & m_mask;
        if (!m_slots[i].chunk) return;
        m_slots[i] = Slot();
        --m_count;
        // The slots after the hole that would no longer be found are put back.
        for (size_t j = (i + 1) & m_mask; m_slots[j].chunk; j = (j + 1) & m_mask) {
            const Slot moved = m_slots[j];
            m_slots[j] = Slot();
            Place(moved.key, moved.chunk);
        }
    }
    void Clear()
    {
        m_slots.clear();
        m_mask = 0;
        m_count = 0;
    }

private:
    struct Slot {
        uint64_t key = 0;
        Chunk* chunk = nullptr; // null: empty
    };

    size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    void Place(uint64_t key, Chunk* chunk)
    {
        size_t i = Home(key);
        while (m_slots[i].chunk) i = (i + 1) & m_mask;
        m_slots[i] = Slot{key, chunk};
    }
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 16 : old.size() * 2);
        m_mask = m_slots.size() - 1;
        for (const Slot& s : old)
            if (s.chunk) Place(s.key, s.chunk);
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

} // namespace WorldNS
