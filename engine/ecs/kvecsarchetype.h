#pragma once
// Archetype: the store of every entity that has one set of components. Records are packed back
// to back in 64 KB chunks: a record is the entity handle (index, version) followed by each present
// component in ascending id, each at an 8-byte step. Records 0 .. total-1 are dense; record n lies
// in chunk n / capacity.
#include <array>
#include <cstdint>

#include "ecs/kvecscomponents.h"
#include "ecs/kvecstypes.h"
#include "utils/kvarraylist.h"

namespace Kelvane {
namespace ECS {

struct Chunk {
    static constexpr uint32_t k_Size = 0x10000;
    alignas(16) unsigned char bytes[k_Size];
};

class Archetype {
public:
    static constexpr uint32_t kNoOffset = 0;

    Archetype(uint32_t index, const ArchetypeMask& mask);
    // Destroys the records still held.
    ~Archetype();
    Archetype(const Archetype&) = delete;
    Archetype& operator=(const Archetype&) = delete;

    uint32_t GetIndex() const { return m_index; }
    const ArchetypeMask& GetMask() const { return m_mask; }
    uint32_t GetElementSize() const { return m_elementSize; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetTotal() const { return m_total; }
    int GetChunkCount() const { return m_chunks.Count(); }
    uint32_t GetEntityCountInCurrentChunk() const { return m_entityCountInCurrentChunk; }
    bool Empty() const { return m_chunks.Count() == 0; }

    // The byte offset of a component in a record; a kind the archetype lacks throws
    // std::runtime_error "Cannot get key from dictionary.".
    uint32_t GetOffset(ComponentID id) const;
    // kNoOffset when the archetype lacks the kind.
    uint32_t TryGetOffset(ComponentID id) const { return m_offsets[static_cast<uint32_t>(id) & 7u]; }

    // The record at a slot below the total ("invalid vector<T> subscript" otherwise).
    unsigned char* GetRecord(uint32_t slot);
    Entity GetEntity(uint32_t slot);
    void* GetComponent(uint32_t slot, ComponentID id) { return GetRecord(slot) + GetOffset(id); }

    // Appends a record for the entity, its components default-constructed when construct is set
    // (otherwise the caller constructs each of them); returns its slot.
    uint32_t AddRecord(const Entity& entity, bool construct);
    // Removes the record at a slot: its components are destroyed first when release is set (else
    // the caller has destroyed them already), then the last record moves into the slot. Returns
    // the entity that moved, or the invalid handle when the removed record was the last.
    Entity RemoveRecord(uint32_t slot, bool release);

    // Raw access for walking: the bytes of chunk i and the records it holds.
    unsigned char* GetChunkBytes(int chunk) { return m_chunks[chunk]->bytes; }
    uint32_t GetRecordsInChunk(int chunk) const;

private:
    uint32_t m_index;
    ArchetypeMask m_mask;
    std::array<uint32_t, kComponentKindCount> m_offsets{};
    uint32_t m_elementSize = 0;
    uint32_t m_capacity = 0;
    ArrayList<Chunk*> m_chunks;
    uint32_t m_entityCountInCurrentChunk = 0;
    uint32_t m_total = 0;
    // An emptied chunk kept for the next one needed, so that a count going up and down across a
    // chunk boundary does not allocate each time.
    Chunk* m_spare = nullptr;
};

} // namespace ECS
} // namespace Kelvane
