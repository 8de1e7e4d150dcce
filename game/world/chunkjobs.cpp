#include "world/chunkjobs.h"

namespace WorldNS {

void FloorChunkGenerator::Generate(ChunkBuffer& buffer)
{
    if (ChunkOf(m_row) != buffer.cy) return;
    const int ly = LocalOf(m_row);
    for (int lx = 0; lx < CHUNK_UNITS; ++lx) buffer.At(lx, ly).WriteTileFront(m_blockId, 0);
}

} // namespace WorldNS
