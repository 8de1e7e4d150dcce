#pragma once
// ChunkEntityKeeper: the entity kinds that travel with their chunk (NPCs, drops, orbs). The chunk
// loader hands each chunk it saves to the keeper, which writes the chunk's entities into the
// save buffer's records (and, when the chunk unloads, takes them out of the world); a chunk that
// finished loading hands its records back. The server world implements it with its entity
// managers, which stand above the world.
#include <cstdint>

namespace WorldNS {

class ChunkBuffer;

class ChunkEntityKeeper {
public:
    virtual ~ChunkEntityKeeper() = default;
    // The records of the entities standing in chunk (buffer.cx, buffer.cy) into the buffer; with
    // removing, the chunk leaves the world and its entities with it.
    virtual void SaveChunkEntities(ChunkBuffer& buffer, bool removing) = 0;
    // A chunk left the world without being saved: its entities go with it.
    virtual void DropChunkEntities(int32_t cx, int32_t cy) = 0;
    // A loaded chunk joined the world: its records become entities again.
    virtual void RestoreChunkEntities(const ChunkBuffer& buffer) = 0;
    // A value that stays the same exactly while the records SaveChunkEntities would write for the
    // chunk stay the same, so that a chunk whose entities did not move is not saved again. Kinds
    // that keep nothing in chunks answer 0 always.
    virtual uint64_t ChunkEntityStamp(int32_t cx, int32_t cy)
    {
        (void)cx;
        (void)cy;
        return 0;
    }
};

} // namespace WorldNS
