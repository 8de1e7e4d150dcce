#pragma once
// ChunkManager: the loaded chunks of one side of the game and the way to the cell of any unit.
// Lookups go through a small cache: the chunk of the last lookup, then four recently used ones,
// and only then every loaded chunk (a table by coordinates stands for the walk of the list, which
// keeps their order). Even a lookup writes the cache, so one manager is used by one thread only.
// The cell edits here mark every written unit changed; a missing chunk is logged and the edit
// leaves that unit alone, it never throws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/chunk.h"
#include "world/chunktable.h"
#include "world/unit.h"

namespace WorldNS {

class UnitCursor;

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
    ~ChunkManager();

    // ---- the list -----------------------------------------------------------------------
    // Links the chunk at the tail and takes it over; a chunk at the same coordinates, or one that
    // no unit with 32-bit coordinates lies in, is refused (returns null and the chunk is dropped).
    Chunk* AddChunk(std::unique_ptr<Chunk> chunk);
    // Chunk coordinates of units with 32-bit coordinates: -2^21 to 2^21 - 1.
    static bool HoldsUnits(int cx, int cy)
    {
        constexpr uint32_t REACH = uint32_t(1) << (31 - CHUNK_SHIFT);
        return static_cast<uint32_t>(cx) + REACH < 2 * REACH && static_cast<uint32_t>(cy) + REACH < 2 * REACH;
    }
    // Clears every cache entry naming the chunk, unlinks and destroys it; false when not loaded.
    bool RemoveChunk(int cx, int cy);
    // Destroys every chunk and empties the cache.
    void Reset();
    // A new empty chunk (cx, cy) at the tail; null when one is loaded there already or no unit
    // with 32-bit coordinates lies there.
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
        const uint32_t dx = static_cast<uint32_t>(x) - m_hotX;
        const uint32_t dy = static_cast<uint32_t>(y) - m_hotY;
        if (__builtin_expect((dx | dy) < m_hotSide, 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(m_hotBits, dx, dy), 1)) return m_hotUnits + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return m_current.chunk->UnitAt(dx, dy);
        }
        return GetUnitSlow(x, y);
    }
    // The same without a log line, for callers that test presence.
    Unit* FindUnit(int x, int y)
    {
        const uint32_t dx = static_cast<uint32_t>(x) - m_hotX;
        const uint32_t dy = static_cast<uint32_t>(y) - m_hotY;
        if (__builtin_expect((dx | dy) < m_hotSide, 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(m_hotBits, dx, dy), 1)) return m_hotUnits + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return m_current.chunk->UnitAt(dx, dy);
        }
        return FindUnitSlow(x, y);
    }
    // The cell of unit (x, y) for reading: its section keeps its form (a write through a
    // GetUnit pointer would expand it). Null (after logging) when its chunk is not loaded.
    const Unit* ReadUnit(int x, int y)
    {
        const uint32_t dx = static_cast<uint32_t>(x) - m_hotX;
        const uint32_t dy = static_cast<uint32_t>(y) - m_hotY;
        if (__builtin_expect((dx | dy) < m_hotSide, 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(m_hotBits, dx, dy), 1)) return m_hotUnits + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return m_current.chunk->ReadAt(dx, dy);
        }
        return ReadUnitSlow(x, y, true);
    }
    // The same without a log line.
    const Unit* PeekUnit(int x, int y)
    {
        const uint32_t dx = static_cast<uint32_t>(x) - m_hotX;
        const uint32_t dy = static_cast<uint32_t>(y) - m_hotY;
        if (__builtin_expect((dx | dy) < m_hotSide, 1)) {
            if (__builtin_expect(Chunk::IsExpandedIn(m_hotBits, dx, dy), 1)) return m_hotUnits + (static_cast<size_t>(dx) << CHUNK_SHIFT | dy);
            return m_current.chunk->ReadAt(dx, dy);
        }
        return ReadUnitSlow(x, y, false);
    }
    // A run of cells for walks down a column: the cell of (x, y) and those below it that lie one
    // after another (at most want of them, want >= 1): to the end of the run of expanded sections
    // the unit's (expanded by the lookup) starts. count receives how many there are; null (after GetUnit's log
    // line) when the chunk is not loaded.
    Unit* GetColumnRun(int x, int y, int want, int& count)
    {
        Unit* u = GetUnit(x, y);
        // A lookup that found the chunk made it the current one.
        const int left = u ? m_current.chunk->ColumnRunLeft(LocalOf(x), LocalOf(y)) : 0;
        count = want < left ? want : left;
        return u;
    }
    // The same without a log line.
    Unit* FindColumnRun(int x, int y, int want, int& count)
    {
        Unit* u = FindUnit(x, y);
        const int left = u ? m_current.chunk->ColumnRunLeft(LocalOf(x), LocalOf(y)) : 0;
        count = want < left ? want : left;
        return u;
    }
    // The same for reading: no section changes form. The cells of a compact section's column are
    // decoded into the manager's own scratch (at most to the section's end), which the next run
    // read overwrites: a run is used before the next is asked for.
    const Unit* ReadColumnRun(int x, int y, int want, int& count) { return ReadRun(x, y, want, count, true); }
    const Unit* PeekColumnRun(int x, int y, int want, int& count) { return ReadRun(x, y, want, count, false); }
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

    // ---- entity locator grids (kind n: LocatorKind; another n throws std::out_of_range) --
    // Empties grid n of every loaded chunk, keeping its storage.
    void ClearLocatorGrid(int n);
    // Inserts the entity's box into grid n of every loaded chunk whose square it overlaps.
    void AddToLocator(int n, LocatorHandle handle, int w, int h, double x, double y);
    // out = the handles of the entities of kind n whose boxes overlap the box, each once: those
    // inside one chunk in the order of the chunk list, then those reaching across a border.
    void SearchByRect(int n, std::vector<LocatorHandle>& out, int w, int h, double x, double y);
    // The same for a w x h rectangle centred on (cx, cy) and turned by the angle (radians).
    void SearchByRotatedRect(int n, std::vector<LocatorHandle>& out, int w, int h, double cx, double cy, double angle);
    // A walk over the kind's entities that leaves grid n as ClearLocatorGrid and AddToLocator in
    // the walk's order would: BeginLocatorWalk, PlaceInLocator for each entity, EndLocatorWalk.
    // The grid is carried from the last walk: an entity at the same place in the order, with the
    // same size and chunks, only has its position changed and its cells relinked where they
    // differ; the first that is not, and all after it, are listed afresh (the grid rebuilt).
    void BeginLocatorWalk(int n);
    void PlaceInLocator(int n, LocatorHandle handle, int w, int h, double x, double y);
    void EndLocatorWalk(int n);

    // ---- sections and tickets -----------------------------------------------------------
    // Section (sx, sy) in world section coordinates; null (logged) when its chunk is not loaded.
    Section* GetSection(int sx, int sy);
    // The ticket of the section holding unit (x, y); 0 (logged) when its chunk is not loaded.
    int GetTicket(int x, int y);

    const CacheEntry& Current() const { return m_current; }
    const std::array<CacheEntry, 4>& Recent() const { return m_recent; }
    int Rotation() const { return m_rotation; }
    // Lookups of loaded chunks that the cache did not answer (for tests of the cache).
    uint64_t CacheMisses() const { return m_cacheMisses; }

private:
    friend class UnitCursor;

    // The current chunk's first unit in 32-bit coordinates (every loaded chunk has them). A unit's
    // offsets from that unit, taken modulo 2^32, are both below m_hotSide exactly when the unit
    // lies in the chunk: one test, and the offsets are the cell's column and row. m_hotSide is
    // CHUNK_UNITS with a current chunk, else 0 (nothing passes).
    // Mirrors m_current for the fast test of GetUnit and FindUnit.
    void SyncHot()
    {
        m_hotX = static_cast<uint32_t>(m_current.cx) << CHUNK_SHIFT;
        m_hotY = static_cast<uint32_t>(m_current.cy) << CHUNK_SHIFT;
        m_hotSide = m_current.chunk ? CHUNK_UNITS : 0;
        m_hotUnits = m_current.chunk ? m_current.chunk->Reserve() : nullptr;
        m_hotBits = m_current.chunk ? m_current.chunk->ExpandedBits() : nullptr;
    }
    // GetChunk past the current entry: the recent entries, then every loaded chunk (the table
    // stands for the walk of the list; the cache moves as that walk's hit would move it).
    Chunk* GetChunkSlow(int cx, int cy);
    // The recent entry with the key made current (the current one takes its place), or null.
    Chunk* TakeRecent(uint64_t key);
    Chunk* TakeLoaded(int cx, int cy, uint64_t key);
    // GetUnit past the cache (logging a missing chunk when asked).
    Unit* GetUnitLoaded(int x, int y, bool log);
    // The cache misses of GetUnit and FindUnit, kept out of line so that the hit stays small.
    Unit* GetUnitSlow(int x, int y);
    Unit* FindUnitSlow(int x, int y);
    Unit* MissingUnit(int x, int y);
    const Unit* ReadUnitSlow(int x, int y, bool log);
    const Unit* ReadRun(int x, int y, int want, int& count, bool log);
    // The query over grid n of every chunk its box overlaps.
    void SearchLocators(int n, std::vector<LocatorHandle>& out, const LocatorQuery& query);

    // Where the last walk listed an entity: its box, and per chunk it overlaps (in the list's
    // order; more than four are never carried) the entry and the cells.
    struct LocatorPlace {
        LocatorHandle handle = 0;
        int32_t w = 0, h = 0;
        double x = 0.0, y = 0.0;
        int32_t count = 0;
        std::array<Chunk*, 4> chunks{};
        std::array<int32_t, 4> entries{};
        std::array<LocatorGrid::CellRange, 4> ranges{};
    };
    struct LocatorWalk {
        std::vector<LocatorPlace> places;
        size_t at = 0;
        // The grid holds exactly the places (no other insertion, no chunk came or went since).
        bool valid = false;
        bool rebuilding = true;
        uint64_t epoch = 0;
    };
    void EmptyLocatorGrids(int n);
    void AddPlace(int n, LocatorWalk& walk, LocatorHandle handle, int w, int h, double x, double y);
    bool KeepPlace(int n, LocatorPlace& place, double x, double y);
    void RelistWalk(int n, LocatorWalk& walk);
    std::array<LocatorWalk, LOCATOR_KINDS> m_walks;
    // Counts changes of the chunk list: a walk's chunk pointers hold only within one count.
    uint64_t m_listEpoch = 0;

    uint32_t m_hotX = 0;
    uint32_t m_hotY = 0;
    uint32_t m_hotSide = 0;
    CacheEntry m_current;
    std::array<CacheEntry, 4> m_recent{};
    int32_t m_rotation = 0;
    Chunk* m_head = nullptr;
    Chunk* m_tail = nullptr;
    int32_t m_count = 0;
    // The current chunk's reserve and section bits (Chunk::Reserve, ExpandedBits).
    Unit* m_hotUnits = nullptr;
    const uint32_t* m_hotBits = nullptr;
    std::array<Unit, SECTION_UNITS> m_runScratch{};
    uint64_t m_cacheMisses = 0;
    // The cursors over this manager, emptied when chunks go.
    std::vector<UnitCursor*> m_cursors;
    // Every loaded chunk by its coordinates: lookups past the cache, and the duplicate check.
    ChunkTable m_table;
    // The border-crossing entities one locator search has found so far.
    std::vector<LocatorHandle> m_locatorScratch;
};

} // namespace WorldNS
