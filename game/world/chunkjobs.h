#pragma once
// What the chunk thread runs for each job: reading and saving through a ChunkSerializer, and
// generating through a ChunkGenerator. The server owns one of each and hands them to its chunk
// loader; only the chunk thread calls Load, Save and Generate, one job at a time.
//
// ChunkFiles (world/chunkfiles.h) reads and writes the chunk files of a world; NoChunkFiles says
// no chunk has a file and saves nothing. EmptyChunkGenerator leaves a generated chunk empty.
// FloorChunkGenerator lays one row of a block across every chunk, so that a player has ground to
// stand on where no terrain is generated.
#include <cstdint>
#include <string>
#include <vector>

#include "world/chunkbuffer.h"

namespace WorldNS {

class SaveUnit;
class ChunkGenerator;

// Chunks of this row and deeper are never written: they are generated again (as bedrock) whenever
// they are needed.
constexpr int32_t FIRST_UNSAVED_CHUNK_ROW = 3;

class ChunkSerializer {
public:
    virtual ~ChunkSerializer() = default;
    // Server thread: whether the chunk has a file, so that its job reads rather than generates.
    virtual bool HasFile(int32_t cx, int32_t cy) = 0;
    // Chunk thread: reads the chunk's file into the buffer. False when the chunk has no file that
    // can be read: the buffer is then empty and the chunk thread generates the chunk instead.
    virtual bool Load(ChunkBuffer& buffer) = 0;
    // Chunk thread, right after a Load that returned true: makes again, with the generator, what
    // that read could not take from the file (cell sections whose records were damaged).
    virtual void MendLost(ChunkBuffer&, ChunkGenerator&) {}
    // Chunk thread, right after a Load that returned true: whether that read found the file
    // damaged or missing, so that the chunk does not hold what its file holds and its next save
    // must write it even when nothing in it changes.
    virtual bool LastLoadMended() const { return false; }
    // Chunk thread: writes the buffer to the chunk's file.
    virtual void Save(ChunkBuffer& buffer) = 0;
    // Chunk thread: writes the unit's chunks and files; true when every one of them is saved. This
    // one saves each chunk, then each file whole, one after the other; ChunkFiles writes them as
    // one unit that a kill leaves all old or all new.
    virtual bool WriteUnit(SaveUnit& unit);
    // Server thread, before the chunk thread starts: finishes or throws away what a save killed
    // half-way left behind.
    virtual void FinishInterruptedSave() {}
    // Any thread: the server's chunk-log switch, which the chunk thread passes on at every tick.
    virtual void SetChunkLog(bool) {}
    // Server thread: what the reads found damaged and made again since the last call (a chunk
    // generated in place of its damaged file), one line each for the players, oldest first.
    virtual std::vector<std::string> TakeRepairs() { return {}; }
};

class NoChunkFiles final : public ChunkSerializer {
public:
    bool HasFile(int32_t, int32_t) override { return false; }
    bool Load(ChunkBuffer&) override { return false; }
    void Save(ChunkBuffer&) override {}
};

class ChunkGenerator {
public:
    virtual ~ChunkGenerator() = default;
    // On the chunk thread before its first job and after its last (the world-generation machine
    // lives between the two).
    virtual void ThreadStarted() {}
    virtual void ThreadStopping() {}
    // Chunk thread: fills the zeroed buffer.
    virtual void Generate(ChunkBuffer& buffer) = 0;
};

class EmptyChunkGenerator final : public ChunkGenerator {
public:
    void Generate(ChunkBuffer&) override {}
};

class FloorChunkGenerator final : public ChunkGenerator {
public:
    // Every unit of world row `row` gets the tile front `blockId` (tag 0).
    FloorChunkGenerator(int32_t row, uint32_t blockId) : m_row(row), m_blockId(blockId) {}
    void Generate(ChunkBuffer& buffer) override;

private:
    int32_t m_row;
    uint32_t m_blockId;
};

} // namespace WorldNS
