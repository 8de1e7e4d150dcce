#include "world/chunkbuffer.h"

namespace WorldNS {

ChunkBuffer::ChunkBuffer(int32_t jobKind, int32_t x, int32_t y) : m_jobKind(jobKind)
{
    cx = x;
    cy = y;
}

void ChunkBuffer::CaptureForSave(const Chunk& managed)
{
    CopyUnitsFrom(managed);
    CopySavedEntitiesFrom(managed);
}

void ChunkBuffer::AdoptLoaded(Chunk& managed) const
{
    managed.CopyUnitsFrom(*this);
    managed.CopySavedEntitiesFrom(*this);
}

} // namespace WorldNS
