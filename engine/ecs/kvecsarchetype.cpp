/*
 * Lays out and maintains the packed records of one component set. The constructor fixes offsets,
 * record size and capacity; afterwards records are appended at the end and removed by moving the
 * last one into the gap, so slots stay dense but an entity's slot can change. Callers must follow
 * the handle RemoveRecord returns to keep their own slot numbers right.
 */
#include "ecs/kvecsarchetype.h"

#include <cstring>
#include <stdexcept>

#include "utils/kvassert.h"

namespace Kelvane {
namespace ECS {

Archetype::Archetype(uint32_t index, const ArchetypeMask& mask) : m_index(index), m_mask(mask)
{
    uint32_t offset = sizeof(Entity);
    for (int n = 0; n < kComponentKindCount; ++n) {
        const ComponentID id = static_cast<ComponentID>(n);
        if (!mask.Test(id)) continue;
        const ComponentKind& kind = GetComponentKind(id);
        // Rounds up to a multiple of 8: a 20-byte component at offset 8 ends at 28, so the next
        // one starts at 32.
        offset = (offset + 7u) & ~7u;
        m_offsets[n] = offset;
        offset += kind.byteSize;
    }
    m_elementSize = (offset + 7u) & ~7u;
    KV_ASSERT(m_elementSize > 0, "ecs/kvecsarchetype");
    KV_ASSERT(m_elementSize <= Chunk::k_Size, "ecs/kvecsarchetype");
    // The remainder of a chunk stays unused: records of 200 bytes give 327 per chunk and leave 136
    // bytes.
    m_capacity = Chunk::k_Size / m_elementSize;
    m_entityCountInCurrentChunk = m_capacity; // the first record takes a chunk
}

// Removing from the end moves no record. The emptied chunks are deleted or become the spare, which
// goes last.
Archetype::~Archetype()
{
    while (m_total > 0) RemoveRecord(m_total - 1, true);
    delete m_spare;
}

uint32_t Archetype::GetOffset(ComponentID id) const
{
    if (!m_mask.Test(id)) throw std::runtime_error("Cannot get key from dictionary.");
    return m_offsets[static_cast<uint32_t>(id)];
}

unsigned char* Archetype::GetRecord(uint32_t slot)
{
    if (slot >= m_total) throw std::out_of_range("invalid vector<T> subscript");
    // With a capacity of 327, slot 700 lies in chunk 2 at position 46.
    return m_chunks[static_cast<int>(slot / m_capacity)]->bytes + (slot % m_capacity) * m_elementSize;
}

Entity Archetype::GetEntity(uint32_t slot)
{
    Entity e;
    std::memcpy(&e, GetRecord(slot), sizeof e);
    return e;
}

uint32_t Archetype::GetRecordsInChunk(int chunk) const
{
    // Chunks before the last are full, because removal takes records from the end.
    return chunk + 1 < m_chunks.Count() ? m_capacity : m_entityCountInCurrentChunk;
}

uint32_t Archetype::AddRecord(const Entity& entity, bool construct)
{
    if (m_entityCountInCurrentChunk == m_capacity) {
        // Growing the list first means that appending the chunk needs no allocation that could
        // fail and lose it.
        m_chunks.Vector().reserve(m_chunks.Vector().size() + 1);
        Chunk* chunk = m_spare != nullptr ? m_spare : new Chunk();
        m_spare = nullptr;
        m_chunks.Add(chunk);
        m_entityCountInCurrentChunk = 0;
    }
    // The counters rise before GetRecord is called, since it rejects a slot that is not below the
    // total.
    const uint32_t slot = m_total;
    ++m_entityCountInCurrentChunk;
    ++m_total;
    unsigned char* record = GetRecord(slot);
    std::memcpy(record, &entity, sizeof entity);
    if (construct) {
        for (int n = 0; n < kComponentKindCount; ++n)
            if (m_mask.Test(static_cast<ComponentID>(n)))
                GetComponentKind(static_cast<ComponentID>(n)).construct(record + m_offsets[n]);
    }
    return slot;
}

Entity Archetype::RemoveRecord(uint32_t slot, bool release)
{
    unsigned char* record = GetRecord(slot);
    if (release) {
        for (int n = 0; n < kComponentKindCount; ++n)
            if (m_mask.Test(static_cast<ComponentID>(n)))
                GetComponentKind(static_cast<ComponentID>(n)).destroy(record + m_offsets[n]);
    }
    KV_ASSERT(m_entityCountInCurrentChunk > 0, "ecs/kvecsarchetype");
    const uint32_t lastSlot = m_total - 1;
    unsigned char* last = GetRecord(lastSlot);
    Entity moved;
    // The target's components are already destroyed here, so the last record is move-constructed
    // into raw storage and its emptied originals are then destroyed.
    if (lastSlot != slot) {
        std::memcpy(&moved, last, sizeof moved);
        std::memcpy(record, last, sizeof moved);
        for (int n = 0; n < kComponentKindCount; ++n) {
            if (!m_mask.Test(static_cast<ComponentID>(n))) continue;
            const ComponentKind& kind = GetComponentKind(static_cast<ComponentID>(n));
            kind.moveConstruct(record + m_offsets[n], last + m_offsets[n]);
            kind.destroy(last + m_offsets[n]);
        }
    }
    std::memset(last, 0, m_elementSize);
    --m_entityCountInCurrentChunk;
    --m_total;
    if (m_entityCountInCurrentChunk == 0) {
        Chunk* chunk = m_chunks[m_chunks.Count() - 1];
        m_chunks.RemoveAt(m_chunks.Count() - 1);
        if (m_spare == nullptr) m_spare = chunk;
        else delete chunk;
        // Either the previous chunk is full or no chunk is left; both are written as a full count,
        // which makes the next AddRecord take a chunk.
        m_entityCountInCurrentChunk = m_capacity;
    }
    return moved;
}

} // namespace ECS
} // namespace Kelvane
