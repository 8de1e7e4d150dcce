#pragma once
// UnitCursor: the cells of a walk that moves to and fro among a few neighbouring chunks (light
// spreading, collision tests, a renderer's scan), through a chunk manager. It keeps the chunks
// it used last, one for each value of the low two bits of the chunk coordinates (so any 4 x 4
// block of chunks at once), and asks the manager for any other (GetUnit: its cache moves, and a
// missing chunk is logged and gives null, as there). A walk among kept chunks thus costs a
// plain array's index and one test, whatever order it takes. The manager empties its cursors
// when it removes chunks; a cursor belongs to its manager's thread and must not be used once
// the manager is gone.
#include <array>
#include <cstddef>
#include <cstdint>

#include "world/chunk.h"
#include "world/unit.h"

namespace WorldNS {

class ChunkManager;

class UnitCursor {
public:
    explicit UnitCursor(ChunkManager& manager);
    UnitCursor(const UnitCursor&) = delete;
    UnitCursor& operator=(const UnitCursor&) = delete;
    ~UnitCursor();

    // As ChunkManager::GetUnit.
    Unit* Get(int x, int y)
    {
        // The unit's offsets from the first unit of the chunk its slot keeps, modulo 2^32: both
        // below CHUNK_UNITS exactly when it lies in that chunk, and then the cell's column and row.
        const Slot& s = m_slots[SlotOf(x, y)];
        const uint32_t dx = static_cast<uint32_t>(x) - s.x0, dy = static_cast<uint32_t>(y) - s.y0;
        if (__builtin_expect((dx | dy) < static_cast<uint32_t>(CHUNK_UNITS), 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(s.bits, dx, dy), 1)) return s.units + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return s.chunk->UnitAt(dx, dy);
        }
        return Miss(x, y, true);
    }
    // As ChunkManager::FindUnit: no log line for a missing chunk.
    Unit* Find(int x, int y)
    {
        const Slot& s = m_slots[SlotOf(x, y)];
        const uint32_t dx = static_cast<uint32_t>(x) - s.x0, dy = static_cast<uint32_t>(y) - s.y0;
        if (__builtin_expect((dx | dy) < static_cast<uint32_t>(CHUNK_UNITS), 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(s.bits, dx, dy), 1)) return s.units + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return s.chunk->UnitAt(dx, dy);
        }
        return Miss(x, y, false);
    }

private:
    friend class ChunkManager;

    struct Slot {
        uint32_t x0; // the first unit of the chunk, in 32-bit coordinates
        uint32_t y0;
        Chunk* chunk;
        // The chunk's Reserve and ExpandedBits.
        Unit* units;
        const uint32_t* bits;
    };

    // By the low two bits of the chunk coordinates.
    static size_t SlotOf(int x, int y)
    {
        return (static_cast<uint32_t>(x) >> CHUNK_SHIFT & 3) | (static_cast<uint32_t>(y) >> (CHUNK_SHIFT - 2) & 12);
    }
    // Every slot holds the first unit of a chunk whose low bits send it to another slot: no unit
    // ever passes the test of an empty slot.
    void Empty();
    Unit* Miss(int x, int y, bool log);

    ChunkManager* m_manager;
    std::array<Slot, 16> m_slots;
};

} // namespace WorldNS
