/*
 * Registers each cursor with its manager and fills the cursor's slots when a lookup misses them. A
 * miss goes to the manager, and a unit found there leaves its chunk in the slot for later lookups.
 */
#include "world/unitcursor.h"

#include "world/chunkmanager.h"

namespace WorldNS {

UnitCursor::UnitCursor(ChunkManager& manager) : m_manager(&manager)
{
    Empty();
    manager.m_cursors.push_back(this);
}

UnitCursor::~UnitCursor()
{
    if (!m_manager) return;
    std::vector<UnitCursor*>& cursors = m_manager->m_cursors;
    for (size_t i = 0; i < cursors.size(); ++i) {
        if (cursors[i] == this) {
            // The last entry fills the gap, so the order of the cursors is not kept.
            cursors[i] = cursors.back();
            cursors.pop_back();
            break;
        }
    }
}

void UnitCursor::Empty()
{
    // Slot 0 gets x0 = 1024, a chunk belonging to slot 1, so unit 0 yields a huge unsigned offset
    // and misses.
    for (uint32_t i = 0; i < m_slots.size(); ++i)
        m_slots[i] = Slot{((i & 3) ^ 1) << CHUNK_SHIFT, (i >> 2) << CHUNK_SHIFT, nullptr, nullptr, nullptr};
}

Unit* UnitCursor::Miss(int x, int y, bool log)
{
    if (!m_manager) return nullptr; // the manager is gone: nothing left to give
    Unit* u = log ? m_manager->GetUnit(x, y) : m_manager->FindUnit(x, y);
    if (u) {
        const uint32_t cx = static_cast<uint32_t>(ChunkOf(x)), cy = static_cast<uint32_t>(ChunkOf(y));
        // The lookup that found the unit made its chunk the manager's current one.
        Chunk* c = m_manager->m_current.chunk;
        m_slots[SlotOf(x, y)] = Slot{cx << CHUNK_SHIFT, cy << CHUNK_SHIFT, c, c->Reserve(), c->ExpandedBits()};
    }
    return u;
}

} // namespace WorldNS
