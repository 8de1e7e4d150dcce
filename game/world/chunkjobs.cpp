/*
 * Saves a unit piece by piece, going on to the next file when one fails, and lays a floor row in
 * the chunks it crosses.
 */
#include "world/chunkjobs.h"

#include "utils/kvfile.h"
#include "world/saveunit.h"
#include "world/savefiles.h"

namespace WorldNS {

bool ChunkSerializer::WriteUnit(SaveUnit& unit)
{
    for (SaveUnitChunk& c : unit.chunks) Save(*c.buffer);
    Kelvane::FileSaveBatch batch;
    bool saved = true;
    for (SaveUnitFile& f : unit.files) {
        const Kelvane::IString folder(unit.worldFolder + "/" + f.folder);
        try {
            EnsureFolder(folder);
        } catch (const std::exception&) {
            saved = false;
            continue;
        }
        if (!Kelvane::File::Save(Kelvane::IString(folder.Str() + "/" + f.name), f.bytes)) saved = false;
    }
    // Finish stands first so that it runs even after a file has failed; the other order would skip
    // it.
    return batch.Finish() && saved;
}

void FloorChunkGenerator::Generate(ChunkBuffer& buffer)
{
    // Chunks above or below the one holding the row are left untouched.
    if (ChunkOf(m_row) != buffer.cy) return;
    const int ly = LocalOf(m_row);
    for (int lx = 0; lx < CHUNK_UNITS; ++lx) buffer.At(lx, ly).WriteTileFront(m_blockId, 0);
}

} // namespace WorldNS
