#pragma once
// ClientChunkSync: the client's copy of the world near its player, as the server sends it.
// Announced chunks are made empty in the client's chunk manager, whole sections arrive
// compressed and are inflated on a worker, then applied on the main thread and acknowledged;
// withdrawn sections are emptied and withdrawn chunks removed. Single cells and liquid amounts
// are written in place.
//
// Nothing the server sends is trusted: chunks outside the 32-bit unit range are refused, a
// section block longer than any compressed section can be is refused, a section that does not
// inflate to exactly its 16,384 bytes is logged and skipped (not applied, not acknowledged), and
// liquid records outside their section are skipped. A chunk takes 16 MiB, so the client holds at
// most MAX_CHUNKS announced chunks, more than a server ever leaves a client at once.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/linkedpool.h"
#include "world/sectioncompressor.h"
#include "world/sectionpackets.h"
#include "world/sectionsynctable.h"

namespace WorldNS {

class ChunkManager;

class ClientChunkSync {
public:
    static constexpr int MAX_CHUNKS = 32;

    // Writes server-bound 4 for the section.
    using Acknowledge = std::function<void(int32_t sx, int32_t sy)>;

    // inflateOnCallerThread: sections are inflated as they are read, without the worker (for tools
    // that must be deterministic).
    ClientChunkSync(ChunkManager& chunks, Acknowledge acknowledge, bool inflateOnCallerThread = false);
    ClientChunkSync(const ClientChunkSync&) = delete;
    ClientChunkSync& operator=(const ClientChunkSync&) = delete;
    ~ClientChunkSync();

    // The block renderer's hooks: everything must be drawn again; one cell changed; the units
    // x..x+w-1, y..y+h-1 changed (a section arrived or was withdrawn, a chunk was announced). Without
    // the area hook, an area that changed has everything drawn again.
    void SetRedraw(std::function<void()> rebuildAll, std::function<void(int32_t x, int32_t y)> cellDirty,
                   std::function<void(int32_t x, int32_t y, int32_t w, int32_t h)> areaDirty = nullptr);

    // Reads client-bound 3, 10, 48, 49, 51 or 52 from its body; false for any other id (nothing
    // read). A short body throws the stream's overflow error, having changed nothing.
    bool ReadPacket(int32_t packetId, Kelvane::ByteStream& body);

    // The packets' effects, for decoded values.
    void ChunkLoaded(int32_t cx, int32_t cy);
    void ChunkUnloaded(int32_t cx, int32_t cy);
    void SectionData(int32_t sx, int32_t sy, const uint8_t* data, size_t size);
    void UnloadSection(int32_t sx, int32_t sy);
    void UnitChanged(int32_t x, int32_t y, const Unit& cell);
    void LiquidsChanged(int32_t sx, int32_t sy, const std::vector<LiquidRecord>& records);

    // Applies every inflated section, in arrival order, and acknowledges it (once per client update
    // in the joining, disconnected and in-game states).
    void ApplyReceivedSections();
    // Stops the worker, drops the sections still queued (unacknowledged) and empties the chunk
    // table. The sync can be used again afterwards.
    void Stop();

    SectionSyncTable& Table() { return m_table; }
    // The sections applied and not withdrawn, in order of first arrival, each once.
    std::vector<MapPos> ReceivedSections() const;
    int ReceivedCount() const { return m_received.LiveCount(); }
    SectionCompressor& Compressor() { return m_compressor; }

private:
    void RebuildAll()
    {
        if (m_rebuildAll) m_rebuildAll();
    }
    void AreaDirty(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        if (m_areaDirty) m_areaDirty(x, y, w, h);
        else RebuildAll();
    }
    static uint64_t Key(int32_t sx, int32_t sy) { return (uint64_t(uint32_t(sx)) << 32) | uint32_t(sy); }

    ChunkManager& m_chunks;
    Acknowledge m_acknowledge;
    SectionCompressor m_compressor;
    SectionSyncTable m_table;
    // The received sections in order, and where each lies in it: a lookup per section, not a walk.
    LinkedPool<MapPos> m_received;
    std::unordered_map<uint64_t, int> m_receivedAt;
    std::function<void()> m_rebuildAll;
    std::function<void(int32_t, int32_t)> m_cellDirty;
    std::function<void(int32_t, int32_t, int32_t, int32_t)> m_areaDirty;
};

} // namespace WorldNS
