#pragma once
// ChunkManager: the loaded chunks of one side of the game and the way to the cell of any unit.
// Lookups go through a small cache: the chunk of the last lookup, then four recently used ones,
// and only then the list of chunks. Even a lookup writes the cache, so one manager is used by
// one thread only. The cell edits here mark every written unit changed; a missing chunk is
// logged and the edit leaves that unit alone, it never throws.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/chunk.h"
#include "world/unit.h"

namespace WorldNS {

class ChunkManager {
public:
    struct CacheEntry {
        int32_t cx = 0;
        int32_t cy = 0;
        Chunk* chunk = nullptr;
    };

    ChunkManager() = default;
    ChunkManager(const ChunkManager&) = delete;
    ChunkManager& operator=(const ChunkManager&) = delete;
    ~ChunkManager() { Reset(); }

    // ---- the list -----------------------------------------------------------------------
    // Links the chunk at the tail and takes it over; a chunk at the same coordinates is refused
    // (returns null and the chunk is dropped).
    Chunk* AddChunk(std::unique_ptr<Chunk> chunk);
    // Clears every cache entry naming the chunk, unlinks and destroys it; false when not loaded.
    bool RemoveChunk(int cx, int cy);
    // Destroys every chunk and empties the cache.
    void Reset();
    // A new empty chunk (cx, cy) at the tail; null when one is loaded there already.
    Chunk* AddChunk(int cx, int cy);
    // Destroys every chunk (as Reset).
    void Clear() { Reset(); }
    int ChunkCount() const { return m_count; }
    Chunk* FirstChunk() const { return m_head; }

    // ---- lookups ------------------------------------------------------------------------
    Chunk* GetChunk(int cx, int cy)
    {
        if (m_current.chunk && m_current.cx == cx && m_current.cy == cy) return m_current.chunk;
        return GetChunkSlow(cx, cy);
    }
    // The cell of unit (x, y); null (after logging) when its chunk is not loaded.
    Unit* GetUnit(int x, int y)
    {
        if (Unit* u = HotUnit(x, y)) return u;
        Chunk* c = GetChunkSlow(ChunkOf(x), ChunkOf(y));
        if (!c) return MissingUnit(x, y);
        return c->Units() + CellIndex(LocalOf(x), LocalOf(y));
    }
    // The same without a log line, for callers that test presence.
    Unit* FindUnit(int x, int y)
    {
        if (Unit* u = HotUnit(x, y)) return u;
        Chunk* c = GetChunkSlow(ChunkOf(x), ChunkOf(y));
        return c ? c->Units() + CellIndex(LocalOf(x), LocalOf(y)) : nullptr;
    }
    bool IsUnitLoaded(int x, int y) { return GetChunk(ChunkOf(x), ChunkOf(y)) != nullptr; }
    // Every chunk from that of (x, y) to that of (x + w, y + h) inclusive is loaded.
    bool IsAreaLoaded(int x, int y, int w, int h);
    void MarkUnitChanged(int x, int y);
    void MarkLiquidChanged(int x, int y);

    // ---- cell edits (each marks the units it writes) ------------------------------------
    void SetFrontTag(int x, int y, uint32_t tag);
    void RemoveFrontAt(int x, int y);
    // Exchanges the fronts of two units: id, slope and tag travel together, so no unit keeps a tag
    // that belonged to the other's block.
    void SwapFronts(int x1, int y1, int x2, int y2);
    // A furniture of w x h whose origin (x, y) sits in the bottom row at column w / 2. Overlaps
    // are logged and written anyway; callers that must not overlap check first.
    void PlaceFurniture(int x, int y, uint32_t id, uint32_t tag, int w, int h);
    // A liquid id outside 0..127 does not fit the cell and is refused (logged, nothing written).
    void SetLiquidAt(int x, int y, int id, int amount);
    void RemoveLiquidAt(int x, int y);
    void SwapLiquids(int x1, int y1, int x2, int y2);
    void SetWire(int x, int y, int colour);
    void RemoveWireAt(int x, int y);

    // ---- reads and edits without marks --------------------------------------------------
    bool IsFrontEmpty(int x, int y);
    bool IsAreaFrontEmpty(int x, int y, int w, int h);
    // (x, y), or the origin one link away when the unit is a furniture sub-unit.
    void GetOrigin(int x, int y, int& ox, int& oy);
    bool ResolveOriginUnit(int& x, int& y);
    void GetLiquidIDAmount(int x, int y, int& id, int& amount);
    void GetLiquidID(int x, int y, int& id);
    // Writes a front into a bare chunk cell array (chunk-local, no mark).
    static void SetFrontInUnits(Unit* cells, int lx, int ly, uint32_t id, uint32_t tag, bool slope);

    // Empties the change lists of every loaded chunk (after a synchronisation pass).
    void ResetChangeLists();

    // ---- sections and tickets -----------------------------------------------------------
    // Section (sx, sy) in world section coordinates; null (logged) when its chunk is not loaded.
    Section* GetSection(int sx, int sy);
    // The ticket of the section holding unit (x, y); 0 (logged) when its chunk is not loaded.
    int GetTicket(int x, int y);

    const CacheEntry& Current() const { return m_current; }
    const std::array<CacheEntry, 4>& Recent() const { return m_recent; }
    int Rotation() const { return m_rotation; }
    // Chunk list entries visited by lookups that missed the cache (for tests of the cache).
    uint64_t ListWalks() const { return m_listWalks; }

private:
    // The current chunk's first unit, and its cells. The offsets of a unit from it, taken in 64
    // bits, are both below 1024 exactly when the unit lies in that chunk: one test, and the offsets
    // are the cell's column and row. With no current chunk the origin lies where no 32-bit unit
    // can reach.
    static constexpr int64_t NO_ORIGIN = int64_t(1) << 40;
    Unit* HotUnit(int x, int y) const
    {
        const uint64_t dx = static_cast<uint64_t>(static_cast<int64_t>(x) - m_hotX);
        const uint64_t dy = static_cast<uint64_t>(static_cast<int64_t>(y) - m_hotY);
        if ((dx | dy) >= static_cast<uint64_t>(CHUNK_UNITS)) return nullptr;
        return m_hotUnits + ((dx << CHUNK_SHIFT) + dy);
    }
    // Mirrors m_current for HotUnit.
    void SyncHot()
    {
        m_hotX = m_current.chunk ? static_cast<int64_t>(m_current.cx) * CHUNK_UNITS : NO_ORIGIN;
        m_hotY = m_current.chunk ? static_cast<int64_t>(m_current.cy) * CHUNK_UNITS : NO_ORIGIN;
        m_hotUnits = m_current.chunk ? m_current.chunk->Units() : nullptr;
    }
    Chunk* GetChunkSlow(int cx, int cy);
    Unit* MissingUnit(int x, int y);

    int64_t m_hotX = NO_ORIGIN;
    int64_t m_hotY = NO_ORIGIN;
    Unit* m_hotUnits = nullptr;
    CacheEntry m_current;
    std::array<CacheEntry, 4> m_recent{};
    int32_t m_rotation = 0;
    Chunk* m_head = nullptr;
    Chunk* m_tail = nullptr;
    int32_t m_count = 0;
    uint64_t m_listWalks = 0;
};

} // namespace WorldNS
