#pragma once
// ChunkBuffer: the record a chunk job works on -- a chunk's cells read from its file, generated,
// or copied from a loaded chunk to be saved -- with the job's kind and the flag by which the
// chunk thread says the job is done. While a job runs the buffer belongs to the chunk thread;
// the server's thread touches it again only after seeing the flag set.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "utils/kvjson.h"
#include "world/chunk.h"

namespace WorldNS {

class ChunkBuffer : public Chunk {
public:
    enum JobKind : int32_t { LOAD = 0, SAVE = 1 };

    // A zero-filled chunk (cx, cy) for a job of that kind; the ready flag clear.
    ChunkBuffer(int32_t jobKind, int32_t cx, int32_t cy);
    // A save job's buffer made of a chunk that is being removed: its cells and stored block
    // entities are taken over, not copied, and the chunk is left spent (see Chunk::TakeFrom).
    explicit ChunkBuffer(Chunk& removed);

    // Copies the loaded chunk's cells (and coordinates) into the buffer, to be saved, with the
    // block entities its sections keep in stored form.
    void CaptureForSave(const Chunk& managed);
    // Makes a buffer whose job is done (a save's, or a removed chunk's once written) the buffer of a
    // new save job for chunk (cx, cy): its cells, to be copied over, go back to the compact form
    // where they fit (a section copied into an expanded one would stay expanded); the entity
    // records are emptied and the flags cleared.
    void Reuse(int32_t cx, int32_t cy);
    // The chunk to be loaded, made of the buffer's cells and stored block entities: the cell block
    // itself rather than a copy of its 16 MiB. The buffer is spent afterwards; its coordinates and
    // failed mark stay readable. The stored block entity records go with the chunk, whose loader
    // makes them live (Chunk::AdoptSavedEntities).
    std::unique_ptr<Chunk> TakeLoaded() { return Chunk::TakeFrom(*this); }

    int32_t JobKind() const { return m_jobKind; }
    // Set by the chunk thread when the job on this buffer has finished; read by the server.
    bool IsReady() const { return m_ready.load(std::memory_order_acquire) != 0; }
    void SetReady() { m_ready.exchange(1, std::memory_order_acq_rel); }
    // The job threw; the buffer holds what it held before the job (cells of a failed read are
    // zeroed again, so the chunk comes up empty).
    bool Failed() const { return m_failed; }
    void SetFailed(bool failed) { m_failed = failed; }
    // A load job read the cells from the chunk's file (rather than generating them): the file holds
    // the chunk as it comes up.
    bool ReadFromFile() const { return m_readFromFile; }
    void SetReadFromFile(bool read) { m_readFromFile = read; }

    // The NPCs, drops and experience orbs that stood in the chunk, as their saved JSON records,
    // between the world and the chunk file. The chunk loader's entity keeper fills them for a
    // save and brings a loaded chunk's back into the world.
    std::vector<Kelvane::Json> savedNpcs;
    std::vector<Kelvane::Json> savedDrops;
    std::vector<Kelvane::Json> savedExperience;

private:
    int32_t m_jobKind;
    std::atomic<uint8_t> m_ready{0};
    bool m_failed = false;
    bool m_readFromFile = false;
};

} // namespace WorldNS
