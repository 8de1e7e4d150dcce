/*
 * Sets up a chunk job's buffer in three ways: blank at given coordinates, from a removed chunk's
 * own storage, or as a copy of a loaded chunk.
 */
#include "world/chunkbuffer.h"

namespace WorldNS {

ChunkBuffer::ChunkBuffer(int32_t jobKind, int32_t x, int32_t y) : m_jobKind(jobKind)
{
    cx = x;
    cy = y;
}

ChunkBuffer::ChunkBuffer(Chunk& removed) : Chunk(removed, Spent()), m_jobKind(SAVE) {}

void ChunkBuffer::CaptureForSave(const Chunk& managed)
{
    CopyUnitsFrom(managed);
    // Must follow the cell copy, which would overwrite the entity links this writes into the
    // buffer's tags.
    managed.StoreLiveEntitiesInto(*this);
}

void ChunkBuffer::Reuse(int32_t x, int32_t y)
{
    cx = x;
    cy = y;
    m_jobKind = SAVE;
    m_ready.store(0, std::memory_order_release);
    m_failed = false;
    m_readFromFile = false;
    PackCells();
    savedNpcs.clear();
    savedDrops.clear();
    savedExperience.clear();
}

} // namespace WorldNS
