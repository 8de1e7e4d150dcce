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
    CopySavedEntitiesFrom(managed);
}

} // namespace WorldNS
